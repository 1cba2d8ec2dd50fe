#!/usr/bin/env bash
# Starts the real application as a user would, under Xvfb with a dummy JACK
# server, and checks that its window opens, its JACK ports exist, its audio
# callbacks run and it closes cleanly.  Usage: app_starts.sh <app> <output dir>
set -uo pipefail
app="$1"
out="$2"
mkdir -p "$out"
work="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    [ -f "$work/app.log" ] && cp "$work/app.log" "$out/app.log"
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "app_end_to_end: $*" >&2; [ -f "$work/app.log" ] && tail -50 "$work/app.log" >&2; exit 1; }

# A display and a JACK server of our own, so parallel runs and a user's
# session are never touched.
display_number=$(( 90 + RANDOM % 400 ))
while [ -e "/tmp/.X${display_number}-lock" ]; do display_number=$(( display_number + 1 )); done
export DISPLAY=":${display_number}"
Xvfb "$DISPLAY" -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export JACK_DEFAULT_SERVER="vesmar_e2e_$$"
export JACK_NO_AUDIO_RESERVATION=1
jackd -n "$JACK_DEFAULT_SERVER" -r -d dummy -r 48000 -p 256 >"$work/jack.log" 2>&1 &
pids+=($!)

for _ in $(seq 50); do
    xdpyinfo >/dev/null 2>&1 && jack_lsp >/dev/null 2>&1 && break
    sleep 0.2
done
xdpyinfo >/dev/null 2>&1 || fail "Xvfb did not start"
jack_lsp >/dev/null 2>&1 || { cat "$work/jack.log" >&2; fail "jackd did not start"; }

# A fresh home whose standalone settings choose the JACK device.
export HOME="$work/home"
mkdir -p "$HOME/.config"
cat >"$HOME/.config/Vesmar Granular.settings" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
                 audioDeviceRate="48000.0" audioDeviceBufferSize="256"/>
  </VALUE>
</PROPERTIES>
XML

# VESMAR_APP_PRELOAD: libraries the app (only) keeps loaded from the start, for
# the sanitizer lane (see .ci/sanitizers/lsan.supp).
LD_PRELOAD="${VESMAR_APP_PRELOAD:-}" "$app" >"$work/app.log" 2>&1 &
app_pid=$!
pids+=($app_pid)

window=""
for _ in $(seq 100); do
    window="$(xdotool search --name '^Vesmar Granular$' 2>/dev/null | head -1)"
    [ -n "$window" ] && break
    kill -0 "$app_pid" 2>/dev/null || fail "the app exited before its window opened"
    sleep 0.2
done
[ -n "$window" ] || fail "no window titled Vesmar Granular"
# The editor: the three pages, and a drag on a knob that turns it. A
# sanitizer build paints its first frame much later, so look again for up to
# 60 s until the editor shows.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
command -v python3 >/dev/null 2>&1 || fail "python3 is needed to find the editor in the screenshot"
shot() { xwd -root -silent | convert xwd:- "$1"; }
points=""
for _ in $(seq 1 60); do
    sleep 1
    shot "$out/app_window.png" || fail "screenshot failed"
    points="$(convert "$out/app_window.png" -strip ppm:- | python3 "$here/editor_points.py" 2>/dev/null)" && break
    points=""
    kill -0 "$app_pid" 2>/dev/null || fail "the app exited before its editor showed"
done
echo "app_end_to_end: screenshot in $out/app_window.png"
[ -n "$points" ] || fail "could not find the editor's page buttons in the screenshot"
eval "$points"
echo "app_end_to_end: editor at ${editor_x},${editor_y} ${editor_w}x${editor_h}, page buttons at y ${page_y}"
rest_x=$(( editor_x + 4 )); rest_y=$(( editor_y + editor_h - 4 ))
knob_crop="80x80+$(( knob_x - 40 ))+$(( knob_y - 50 ))"
xdotool mousemove "$rest_x" "$rest_y"; sleep 0.5
shot "$out/page_fx.png" || fail "screenshot failed"
convert "$out/page_fx.png" -crop "$knob_crop" +repage "$work/knob_before.png"
xdotool mousemove "$knob_x" "$knob_y" mousedown 1
for step in $(seq 1 12); do xdotool mousemove "$knob_x" "$(( knob_y - 5 * step ))"; sleep 0.02; done
xdotool mouseup 1 mousemove "$rest_x" "$rest_y"; sleep 0.5
shot "$work/after_drag.png" || fail "screenshot failed"
convert "$work/after_drag.png" -crop "$knob_crop" +repage "$work/knob_after.png"
cp "$work/knob_before.png" "$out/knob_before_drag.png"; cp "$work/knob_after.png" "$out/knob_after_drag.png"
changed="$(compare -metric AE "$work/knob_before.png" "$work/knob_after.png" null: 2>&1 | cut -d' ' -f1)"
[ "${changed%.*}" -gt 20 ] 2>/dev/null || fail "dragging the Position knob did not turn it (${changed} pixels changed)"
echo "app_end_to_end: the knob drag turned the Position knob (${changed} pixels changed)"
for page in modulation sequence; do
    eval "x=\$${page}_x"
    xdotool mousemove "$x" "$page_y" click 1 mousemove "$rest_x" "$rest_y"; sleep 0.8
    shot "$out/page_${page}.png" || fail "screenshot failed"
    other="$(compare -metric AE "$out/page_fx.png" "$out/page_${page}.png" null: 2>&1 | cut -d' ' -f1)"
    [ "${other%.*}" -gt 1000 ] 2>/dev/null || fail "clicking the ${page} page button changed nothing"
    echo "app_end_to_end: ${page} page in $out/page_${page}.png"
done
xdotool mousemove "$fx_x" "$page_y" click 1; sleep 0.3

ports="$(jack_lsp)"
for port in in_1 in_2 out_1 out_2; do
    grep -q ":${port}\$" <<<"$ports" || { echo "$ports" >&2; fail "no JACK port ${port}"; }
done

# JACK calls the client's process thread once per period (48000/256 = 187.5 Hz);
# that thread waits between callbacks, so its voluntary switches count callbacks.
switches() {
    local total=0 n
    for f in /proc/"$app_pid"/task/*/status; do
        n="$(awk '/^voluntary_ctxt_switches/ {print $2}' "$f" 2>/dev/null)"
        echo "${f%/status} ${n:-0}"
    done
}
before="$(switches)"
sleep 1
after="$(switches)"
busiest="$(join <(sort <<<"$before") <(sort <<<"$after") | awk '{d=$3-$2; if (d>m) m=d} END {print m+0}')"
[ "$busiest" -ge 100 ] || fail "no thread woke 100 times in a second (busiest: $busiest): audio callbacks are not running"
echo "app_end_to_end: audio thread woke $busiest times in one second"

# Press the window's close button, as a user would: it sits at the right end
# of the title bar the window draws itself.
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove "$(( X + WIDTH - 14 ))" "$(( Y + 11 ))" click 1 || fail "could not click the close button"
for _ in $(seq 100); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$app_pid" 2>/dev/null; then fail "the app did not exit after its window was closed"; fi
wait "$app_pid"
status=$?
[ "$status" -eq 0 ] || fail "the app exited with status $status"
# A debug build reports JUCE assertions on stderr; a clean run has none. The
# exit-time leak report of cached glyphs (the look-and-feel's typeface outlives
# the leak detector) is known and not counted.
if grep "JUCE Assertion failure" "$work/app.log" | grep -qv "juce_LeakedObjectDetector.h"; then
    fail "the app hit a JUCE assertion"
fi
grep -q "audioSetup" "$HOME/.config/Vesmar Granular.settings" || fail "the wrapper did not save its settings"
echo "app_end_to_end: passed"
