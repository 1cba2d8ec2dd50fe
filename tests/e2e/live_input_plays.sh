#!/usr/bin/env bash
# Live input in the real application, under Xvfb with a dummy JACK server: the
# app starts with its grain engine playing (a saved state) and nothing on its
# inputs, so every track's record buffer fills with silence; then a JACK source
# (jack_metro, 240 BPM clicks of 880 Hz) is connected to the app's in_1 and
# in_2 and Options > "Live Input" is chosen: the outputs must sound at the
# source's pitch, and the window must stay maximised. Then Live Input is left
# and chosen again with the source connected only after the choice: it sounds
# once the grains reach the new input. A second start, un-maximised, checks
# the window's title and icon, which the wrapper's own "Options" button
# covered. Usage: live_input_plays.sh <app> <output dir>
set -uo pipefail
app="$1"
out="$2"
test_name="app_live_input"
source "$(dirname "${BASH_SOURCE[0]}")/session.sh"
command -v python3 >/dev/null 2>&1 || fail "python3 is needed to measure the sound"
command -v jack_metro >/dev/null 2>&1 || fail "jack_metro (jackd2's example clients) is needed as the source"
rm -f "$out"/live_*.png

cat >"$work/state.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<PARAMETERS activeTrackIndex="0">
  <PARAM id="grainEnginePlaying" value="1.0"/>
</PARAMETERS>
XML
state="$(python3 "$here/audio_check.py" state "$work/state.xml")" || fail "could not encode the saved state"

# Measures $2 seconds of the app's outputs into rms_db, peak_db, pitch_hz and
# clipped, naming the step $1 in the log.
hear() {
    record_outputs "$work/$1.wav" "$2"
    cp "$work/$1.wav" "$out/live_$1.wav"
    local measured
    measured="$(python3 "$here/audio_check.py" measure "$work/$1.wav" 0.5)" || fail "could not measure the recording of $1"
    eval "$measured"
    say "$1: $measured"
}
sounding() {
    awk -v r="$rms_db" 'BEGIN { exit !(r > -40 && r < -3) }' \
        || fail "$1: output level ${rms_db} dBFS RMS is outside -40..-3 dBFS"
    [ "$clipped" -eq 0 ] || fail "$1: ${clipped} recorded samples are at full scale"
    awk -v p="$pitch_hz" 'BEGIN { exit !(p > 870 && p < 890) }' \
        || fail "$1: the outputs sound at ${pitch_hz} Hz, not at the source's 880 Hz"
}
# The window's icon (the orange logo) shows at the left of its title bar.
icon_shows() {
    shot "$work/title.png" || fail "screenshot failed"
    eval "$(xdotool getwindowgeometry --shell "$window")"
    convert "$work/title.png" -crop "50x24+${X}+${Y}" +repage -depth 8 txt:- \
        | awk -F'[(),]' 'NR > 1 && $3 - $5 > 100 { n++ } END { exit !(n > 20) }'
}
options_menu() {
    xdotool mousemove "$(( editor_x + 147 ))" "$(( editor_y + 18 ))" click 1; sleep 0.8
}
# Options > "Live Input", the second item of the menu.
choose_live_input() {
    options_menu
    xdotool key Down; sleep 0.1; xdotool key Down; sleep 0.3
    shot "$out/$1" || fail "screenshot failed"
    xdotool key Return
}

start_platform
write_settings "<VALUE name=\"filterState\" val=\"$state\"/>"
start_app "$app"
wait_for_editor "$out/live_01_editor.png"
client="$(app_client)" || fail "the app has no JACK ports"
icon_shows || { cp "$work/title.png" "$out/live_no_icon.png"; fail "the title bar shows no icon (the wrapper's Options button covers it)"; }

# 1. Nothing on the inputs: silence. Every track's record buffer has been
# filling since the first block; its first 16-second pass is still running
# when the steps below have heard the outputs, so a Live Input that played
# the buffer from before its choice would play this silence.
hear no_source 1.5
awk -v r="$rms_db" 'BEGIN { exit !(r < -60) }' || fail "the app sounds (${rms_db} dBFS RMS) with nothing on its inputs"
silent_rms="$rms_db"

# 2. The source on the app's inputs, then Options > "Live Input".
jack_metro -b 240 -n vesmar_metro >"$work/metro.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do jack_lsp 2>/dev/null | grep -q '^vesmar_metro:' && break; sleep 0.2; done
source_port="$(jack_lsp 2>/dev/null | grep '^vesmar_metro:' | head -1)"
[ -n "$source_port" ] || { cat "$work/metro.log" >&2; fail "jack_metro did not start"; }
for port in in_1 in_2; do jack_connect "$source_port" "${client}:${port}" || fail "could not connect the source to ${port}"; done
before="$(xdotool getwindowgeometry "$window" | tr -s ' ')"
choose_live_input live_02_options_menu.png
sleep 1.5
after="$(xdotool getwindowgeometry "$window" | tr -s ' ')"
hear live_input 3
shot "$out/live_03_live_input.png" || fail "screenshot failed"
sounding "Live Input with the source connected before the choice"
live_rms="$rms_db"
[ "$before" = "$after" ] || fail "choosing Live Input moved or resized the window (${before} -> ${after})"

# The source on its own, for the log.
timeout 20 jack_rec -f "$work/source.wav" -d 2 -b 16 "$source_port" >"$work/jack_rec.log" 2>&1 || fail "could not record the source"
eval "$(python3 "$here/audio_check.py" measure "$work/source.wav" 0.5)"
say "the source on its own: rms_db=${rms_db} peak_db=${peak_db} pitch_hz=${pitch_hz}"
source_rms="$rms_db"

# 3. Live Input left and chosen again, the source connected after the choice.
# (The unmuted input took the wrapper's notice bar away: the editor moved up.)
wait_for_editor "$work/editor_again.png"
for port in in_1 in_2; do jack_disconnect "$source_port" "${client}:${port}"; done
choose_live_input live_04_leave_menu.png
sleep 1
choose_live_input live_05_enter_menu.png
sleep 1
for port in in_1 in_2; do jack_connect "$source_port" "${client}:${port}" || fail "could not connect the source to ${port}"; done
sleep 8
hear connected_after 3
sounding "Live Input with the source connected after the choice"
after_rms="$rms_db"
close_app

# 4. Started un-maximised, the window is dressed at once: its name, and its
# icon free of the wrapper's button.
mkdir -p "$HOME/.config/Vesmar Granular"
printf '%s\n' '<?xml version="1.0" encoding="UTF-8"?>' '<PROPERTIES>' \
    '  <VALUE name="windowMaximised" val="0"/>' '</PROPERTIES>' >"$HOME/.config/Vesmar Granular/Vesmar Granular.settings"
start_app "$app"
wait_for_editor "$out/live_06_unmaximised.png"
name="$(xdotool getwindowname "$window")"
[ "$name" = "VESMAR GRANULAR" ] || fail "the un-maximised window is titled \"${name}\", not dressed"
icon_shows || { cp "$work/title.png" "$out/live_no_icon.png"; fail "the un-maximised window's title bar shows no icon"; }
close_app
say "passed (dBFS RMS: the source alone ${source_rms}; the outputs with nothing on the inputs ${silent_rms}, in Live Input ${live_rms}, with the source connected after the choice ${after_rms})"
