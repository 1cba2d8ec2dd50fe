#!/usr/bin/env bash
# Starts the real application over settings and saved states that hang or
# crash JUCE's XML reader (hostile_xml.py): as the wrapper's settings file,
# as the program's own settings file, inside a value the wrapper reads as
# XML, and as the saved state the wrapper hands back. Every start must open
# the window and close cleanly; a settings file that cannot be read gives the
# defaults and is kept aside, byte for byte, under "-unreadable".
# Usage: hostile_settings_start.sh <app> <output dir>
set -uo pipefail
app="$1"
out="$2"
test_name="app_hostile_settings"
source "$(dirname "${BASH_SOURCE[0]}")/session.sh"
command -v python3 >/dev/null 2>&1 || fail "python3 is needed to write the documents"
start_platform
# No sound card names a device, so a start without an audio set-up finds the
# JACK server alone.
: >"$work/alsa.conf"
export ALSA_CONFIG_PATH="$work/alsa.conf"

# A home of its own for each start.
fresh_home() { rm -rf "$work/home"; use_fresh_home; }
fresh_settings() { rm -rf "$work/home"; write_settings "$@"; }

# Starts the app, waits for its editor, closes it.
start_and_close() {
    start_app "$app"
    wait_for_editor "$out/hostile_settings_$1.png"
    close_app
}

# $1 the settings file, $2 the bytes it held: moved aside whole.
kept_aside() {
    local aside="$1-unreadable"
    [ -f "$aside" ] || fail "$(basename "$1") was not moved aside ($3)"
    cmp -s "$aside" "$2" || fail "$(basename "$1") moved aside is not the file as it was ($3)"
}

user_settings_name="Vesmar Granular.settings"
whats=("" "a processing instruction inside an element" "an entity that refers to itself"
       "200,000 elements nested inside an entity" "one large entity used 21,845 times")
for number in 1 2 3 4; do
    what="${whats[$number]}"
    python3 "$here/hostile_xml.py" "$number" PROPERTIES "$work/settings_$number" || fail "could not write document $number"
    python3 "$here/hostile_xml.py" "$number" PARAMETERS "$work/state_$number.xml" || fail "could not write document $number"

    # Both settings files at once.
    fresh_home
    user_settings="$(dirname "$settings_file")/$user_settings_name"
    cp "$work/settings_$number" "$settings_file"
    cp "$work/settings_$number" "$user_settings"
    start_and_close "settings_$number"
    kept_aside "$settings_file" "$work/settings_$number" "$what"
    kept_aside "$user_settings" "$work/settings_$number" "$what"
    grep -q "audioSetup" "$settings_file" || fail "no new Session.settings after a start over one that was kept aside ($what)"
    say "settings with $what: the defaults, both files kept aside"

    # The saved session state inside good settings.
    state="$(python3 "$here/audio_check.py" state "$work/state_$number.xml")" || fail "could not encode state $number"
    fresh_settings "<VALUE name=\"filterState\" val=\"$state\"/>"
    start_and_close "state_$number"
    python3 "$here/audio_check.py" unstate "$settings_file" | grep -q 'stateVersion=' \
        || fail "the state saved on exit after a saved state with $what is not the program's own"
    [ ! -e "$settings_file-unreadable" ] || fail "good settings holding a bad saved state were moved aside"
    say "a saved state with $what: refused, the session starts afresh"
done

# The wrapper reads its audio set-up as XML through JUCE's reader itself.
fresh_settings
sed -i 's|<VALUE name="audioSetup">|<VALUE name="audioSetup" val="\&lt;DEVICESETUP\&gt;\&lt;??\&gt;t\&lt;/DEVICESETUP\&gt;"/>\n  <VALUE name="unused">|' "$settings_file"
cp "$settings_file" "$work/setup_settings"
start_and_close "audio_setup"
kept_aside "$settings_file" "$work/setup_settings" "an audio set-up holding a processing instruction"
say "an audio set-up holding a processing instruction: the defaults, the file kept aside"
say "passed"
