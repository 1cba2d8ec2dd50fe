#!/usr/bin/env bash
# Starts the real application as a user would, under Xvfb with a dummy JACK
# server, and checks that its window opens, its JACK ports exist, its audio
# callbacks run and it closes cleanly.  Usage: app_starts.sh <app> <output dir>
set -uo pipefail
app="$1"
out="$2"
test_name="app_end_to_end"
source "$(dirname "${BASH_SOURCE[0]}")/session.sh"
start_platform
write_settings
start_app "$app"
# The editor: the three pages, and a drag on a knob that turns it.
wait_for_editor "$out/app_window.png"
echo "app_end_to_end: screenshot in $out/app_window.png"
echo "app_end_to_end: editor at ${editor_x},${editor_y} ${editor_w}x${editor_h}, page buttons at y ${page_y}"
red="$(status_text_pixels "$out/app_window.png" "$work/menu_row.png")"
[ "${red:-0}" -lt 20 ] || { cp "$work/menu_row.png" "$out/"; fail "a status text shows in the menu row with the JACK device open"; }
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

close_app
grep -q "audioSetup" "$settings_file" || fail "the wrapper did not save its settings in $settings_file"
[ ! -e "$HOME/.config/Vesmar Granular.settings" ] || fail "the wrapper wrote its settings loose in ~/.config"
echo "app_end_to_end: passed"
