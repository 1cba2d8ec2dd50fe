#!/usr/bin/env bash
# Measures the real app's share of a core under Xvfb and a dummy JACK server:
# once idle (no samples, nothing playing) and once with four tracks playing a
# sample each. The CPU time comes from /proc/<pid>/stat over the measured span,
# per thread from /proc/<pid>/task/*/stat: the message thread is the one whose
# id is the process id. Not a test: it prints figures and fails only when the
# app cannot be started. Screenshots of both runs go to the output folder.
# The display refreshes at 60 Hz, as a desktop's does (Xvfb alone reports no
# rate and JUCE then repaints at 100 Hz); VESMAR_DISPLAY_HZ sets another rate,
# 0 leaves Xvfb as it is. VESMAR_APP_HELPERS sets the render helpers of the
# four-track run as the CPU-core menu does: 0 for none, 1 for two cores, 3 for
# all; unset leaves the app's default (two cores from four cores on).
# Usage: app_cpu.sh <app> <output dir> [seconds, default 30]
set -uo pipefail
app="$1"
out="$2"
seconds="${3:-30}"
test_name="app_cpu"
source "$(dirname "${BASH_SOURCE[0]}")/../tests/e2e/session.sh"
command -v python3 >/dev/null 2>&1 || fail "python3 is needed to make the samples and the state"
ticks="$(getconf CLK_TCK)"

# utime + stime of a /proc stat file, in clock ticks (the name field may hold
# spaces, so the fields are counted from its closing parenthesis).
cpu_ticks() { sed -e 's/^.*) //' "$1" 2>/dev/null | awk '{ print $12 + $13 }'; }

thread_table() {
    local task
    for task in /proc/"$app_pid"/task/*; do
        echo "$(basename "$task") $(cpu_ticks "$task/stat") $(cat "$task/comm" 2>/dev/null | tr ' ' '_')"
    done
}

# Prints the whole app's and each busy thread's share of a core over $seconds.
measure() {
    local label="$1" before after whole0 whole1
    before="$(thread_table)"
    whole0="$(cpu_ticks "/proc/$app_pid/stat")"
    sleep "$seconds"
    whole1="$(cpu_ticks "/proc/$app_pid/stat")"
    after="$(thread_table)"
    awk -v t="$ticks" -v s="$seconds" -v w0="$whole0" -v w1="$whole1" -v label="$label" -v main="$app_pid" '
        NR == FNR { start[$1] = $2; next }
        { used = $2 - ($1 in start ? start[$1] : 0); share = 100 * used / (t * s)
          if ($1 == main) { msg = share } else if (share >= 0.5) { rest = rest sprintf(" %s=%.1f%%", $3, share) } }
        END { printf "%s: app %.1f%% of a core, message thread %.1f%%;%s\n", label, 100 * (w1 - w0) / (t * s), msg, rest }
    ' <(echo "$before") <(echo "$after")
}

# The app's own settings: the CPU-core choice of VESMAR_APP_HELPERS.
write_helper_settings() {
    local two multiple
    case "${VESMAR_APP_HELPERS:-}" in
        "") return ;;
        0) two=0 multiple=0 ;;
        1) two=1 multiple=0 ;;
        3) two=0 multiple=1 ;;
        *) fail "VESMAR_APP_HELPERS is 0, 1 or 3" ;;
    esac
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="useTwoCpuCores" val="%s"/>\n  <VALUE name="useMultipleCpuCores" val="%s"/>\n</PROPERTIES>\n' \
        "$two" "$multiple" >"$XDG_CONFIG_HOME/Vesmar Granular/Vesmar Granular.settings"
}

run() {
    local label="$1"
    write_settings "${@:2}"
    [ "$label" = four_tracks ] && write_helper_settings
    start_app "$app"
    wait_for_editor "$out/app_cpu_${label}.png"
    sleep 3
    measure "$label"
    shot "$out/app_cpu_${label}_end.png"
    close_app
}

start_platform
display_hz="${VESMAR_DISPLAY_HZ:-60}"
[ "$display_hz" = 0 ] || give_display_refresh_rate "$display_hz"
run idle

mkdir -p "$work/samples"
xml_path() { sed -e 's/&/\&amp;/g' -e 's/"/\&quot;/g' -e 's/</\&lt;/g' <<<"$1"; }
attributes=""
children=""
for t in 0 1 2 3; do
    sample="$work/samples/tone $t.wav"
    python3 "$here/audio_check.py" swells "$sample" "$(( 220 + 110 * t ))" 44100 4 3 || fail "could not write a sample"
    attributes+=" track${t}LoadedSamplePath=\"$(xml_path "$sample")\" track${t}LoadedSampleName=\"tone $t.wav\""
    [ "$t" -gt 0 ] && children+="<PARAMETERS trackSlot=\"$t\"><PARAM id=\"grainEnginePlaying\" value=\"1.0\"/></PARAMETERS>"
done
cat >"$work/state.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<PARAMETERS activeTrackIndex="0"$attributes>
  <PARAM id="grainEnginePlaying" value="1.0"/>
  $children
</PARAMETERS>
XML
state="$(python3 "$here/audio_check.py" state "$work/state.xml")" || fail "could not encode the saved state"
run four_tracks "<VALUE name=\"filterState\" val=\"$state\"/>"
