#!/usr/bin/env bash
# Track 1's display in the real application, fed by the engine: under Xvfb with
# a dummy JACK server, driven with xdotool as a user would. A generated sample
# (a 330 Hz sine under four swells) is opened through the File menu; track 1's
# display then shows its waveform and its name where it showed "NO SIGNAL" and
# "NO SAMPLE LOADED". Space starts the grain engine, and two screenshots taken
# one second apart show the grains (and the playhead) moving over it. The
# screenshots stay in the output folder.
# Usage: track_display.sh <app> <output dir>
set -uo pipefail
app="$1"
out="$2"
test_name="app_track_display"
source "$(dirname "${BASH_SOURCE[0]}")/session.sh"
command -v python3 >/dev/null 2>&1 || fail "python3 is needed to make the sample and find the display"

sample="$work/samples/swells 330.wav"
mkdir -p "$work/samples"
python3 "$here/audio_check.py" swells "$sample" 330 44100 4 4 || fail "could not write the test sample"
rm -f "$out"/track_display_*.png

start_platform
write_settings
start_app "$app"
wait_for_editor "$out/track_display_01_empty.png"
points="$(convert "$out/track_display_01_empty.png" -strip ppm:- | python3 "$here/editor_points.py" display)" \
    || fail "could not find track 1's display in $out/track_display_01_empty.png"
eval "$points"
say "track 1's display at ${display_x},${display_y} ${display_w}x${display_h}"
# The display's header line (track and source), its plot (between the header
# and the status row) and all of it, as ImageMagick crops.
whole="${display_w}x${display_h}+${display_x}+${display_y}"
header="$(( display_w * 55 / 100 ))x12+$(( display_x + 12 ))+$(( display_y + 2 ))"
plot="${display_w}x$(( display_h - 28 ))+${display_x}+$(( display_y + 14 ))"
# Pixels that differ between two screenshots inside the crop $3.
changed() {
    convert "$1" -crop "$3" +repage "$work/changed_a.png"
    convert "$2" -crop "$3" +repage "$work/changed_b.png"
    compare -metric AE -fuzz 5% "$work/changed_a.png" "$work/changed_b.png" null: 2>&1 | cut -d' ' -f1
}
at_least() { [ "${1%.*}" -ge "$2" ] 2>/dev/null; }
keep_crop() { convert "$1" -crop "$whole" +repage "$2"; }
keep_crop "$out/track_display_01_empty.png" "$out/track_display_01_empty_crop.png"

# 1. File > Load Sample...: the menu's first item, then the chooser.
xdotool mousemove "$(( editor_x + 50 ))" "$(( editor_y + 18 ))" click 1; sleep 0.8
xdotool key Down; sleep 0.2; xdotool key Return
choose_file "Load sample" "$sample" "$work/load_sample.png"
# An idle display repaints at least every 480 ms; a sanitizer build may take
# a few seconds more to analyse the sample.
xdotool mousemove "$rest_x" "$rest_y"
for _ in $(seq 20); do
    sleep 0.5
    shot "$out/track_display_02_loaded.png" || fail "screenshot failed"
    loaded_header="$(changed "$out/track_display_01_empty.png" "$out/track_display_02_loaded.png" "$header")"
    loaded_plot="$(changed "$out/track_display_01_empty.png" "$out/track_display_02_loaded.png" "$plot")"
    at_least "$loaded_header" 60 && at_least "$loaded_plot" $(( display_w * 8 )) && break
done
keep_crop "$out/track_display_02_loaded.png" "$out/track_display_02_loaded_crop.png"
loaded_whole="$(changed "$out/track_display_01_empty.png" "$out/track_display_02_loaded.png" "$whole")"
say "loaded: ${loaded_whole} pixels of the display changed (header ${loaded_header}, plot ${loaded_plot})"
at_least "$loaded_header" 60 || fail "the header did not change to the sample's name (${loaded_header} pixels)"
at_least "$loaded_plot" $(( display_w * 8 )) || fail "no waveform where NO SIGNAL was (${loaded_plot} pixels)"

# 2. The grain engine plays: two screenshots one second apart.
start_grain_engine "$rest_x" "$rest_y"
xdotool mousemove "$rest_x" "$rest_y"
for _ in $(seq 10); do
    sleep 1
    shot "$out/track_display_03_playing.png" || fail "screenshot failed"
    at_least "$(changed "$out/track_display_02_loaded.png" "$out/track_display_03_playing.png" "$plot")" 50 && break
done
sleep 1
shot "$out/track_display_04_playing_later.png" || fail "screenshot failed"
keep_crop "$out/track_display_03_playing.png" "$out/track_display_03_playing_crop.png"
keep_crop "$out/track_display_04_playing_later.png" "$out/track_display_04_playing_later_crop.png"
playing_plot="$(changed "$out/track_display_02_loaded.png" "$out/track_display_03_playing.png" "$plot")"
moved_plot="$(changed "$out/track_display_03_playing.png" "$out/track_display_04_playing_later.png" "$plot")"
say "playing: ${playing_plot} plot pixels changed from the stopped display, ${moved_plot} between the two screenshots 1 s apart"
at_least "$playing_plot" 50 || fail "no grains or playhead appeared when the engine started (${playing_plot} pixels)"
at_least "$moved_plot" 50 || fail "the grains and the playhead did not move in one second (${moved_plot} pixels)"

close_app
say "passed"
