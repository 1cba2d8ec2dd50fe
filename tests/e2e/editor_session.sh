#!/usr/bin/env bash
# A session at the editor of the real application, under Xvfb with a dummy
# JACK server, driven with xdotool as a user would: open a generated sample
# (a 440 Hz sine at 44.1 kHz) through the File menu and JUCE's file chooser,
# start the grain engine and hear it, switch tracks with the number keys,
# store scene A, turn the Pitch knob, recall the scene with the scene morph,
# save the state through the Options menu, reset to the default state (the
# sound stops) and load the saved state again (the sound comes back with the
# recalled scene). Each step leaves a screenshot in the output folder.
# Usage: editor_session.sh <app> <output dir>
set -uo pipefail
app="$1"
out="$2"
test_name="app_editor_session"
source "$(dirname "${BASH_SOURCE[0]}")/session.sh"
command -v python3 >/dev/null 2>&1 || fail "python3 is needed to make and measure the sound"

tone_hz=440
sample="$work/samples/tone 440.wav"
state_file="$work/session.vesmarstate"
mkdir -p "$work/samples"
python3 "$here/audio_check.py" tone "$sample" "$tone_hz" 44100 4 || fail "could not write the test sample"
rm -f "$out"/session_*.png

start_platform
write_settings
start_app "$app"
wait_for_editor "$out/session_01_editor.png"
say "editor at ${editor_x},${editor_y} ${editor_w}x${editor_h}"
# The header row's "File" and "Options" buttons, the edited track's display
# (a click there gives the editor the keyboard focus and selects no other
# track) and the strip of the four track displays.
file_x=$(( editor_x + 50 )); options_x=$(( editor_x + 147 )); menu_y=$(( editor_y + 18 ))
display_x=$(( editor_x + 600 )); display_y=$(( editor_y + 88 ))
strip="$(( editor_w * 7 / 10 ))x$(( content_top - editor_y - 82 ))+${editor_x}+$(( editor_y + 70 ))"

# Measures $2 seconds of the outputs into variables (rms_db, peak_db,
# pitch_hz, clipped) and names the step $1 in the log.
hear() {
    sleep 1
    record_outputs "$work/$1.wav" "$2"
    cp "$work/$1.wav" "$out/session_$1.wav"
    local measured
    measured="$(python3 "$here/audio_check.py" measure "$work/$1.wav" 0.5)" || fail "could not measure the recording of $1"
    eval "$measured"
    say "$1: $measured"
}
sounding() {
    awk -v r="$rms_db" 'BEGIN { exit !(r > -40 && r < -3) }' \
        || fail "$1: output level ${rms_db} dBFS RMS is outside -40..-3 dBFS"
    [ "$clipped" -eq 0 ] || fail "$1: ${clipped} recorded samples are at full scale"
}
at_pitch() {
    awk -v p="$pitch_hz" -v t="$2" 'BEGIN { exit !(p > t * 0.99 && p < t * 1.01) }' \
        || fail "$1: the outputs sound at ${pitch_hz} Hz, not at ${2} Hz"
}
# Pixels that differ between two screenshots in the strip of track displays.
differs() {
    convert "$1" -crop "$strip" +repage "$work/strip_a.png"
    convert "$2" -crop "$strip" +repage "$work/strip_b.png"
    compare -metric AE -fuzz 5% "$work/strip_a.png" "$work/strip_b.png" null: 2>&1 | cut -d' ' -f1
}

# Opens the Options menu and picks the item $1 places from its end (the
# first Up selects the last item; separators are skipped).
options_item() {
    xdotool mousemove "$options_x" "$menu_y" click 1; sleep 0.8
    for _ in $(seq "$1"); do xdotool key Up; sleep 0.1; done
    sleep 0.3
    shot "$2" || fail "screenshot failed"
    xdotool key Return
}

# 1. File > Load Sample...: the menu's first item, then the chooser.
xdotool mousemove "$file_x" "$menu_y" click 1; sleep 0.8
shot "$out/session_02_file_menu.png" || fail "screenshot failed"
xdotool key Down; sleep 0.2; xdotool key Return
choose_file "Load sample" "$sample" "$out/session_03_load_sample.png"

# 2. Space starts the grain engine: the sample sounds at its own pitch.
start_grain_engine "$display_x" "$display_y"
hear playing 2
shot "$out/session_04_playing.png" || fail "screenshot failed"
sounding "the loaded sample"
at_pitch "the loaded sample" "$tone_hz"

# 3. The number keys switch tracks; track 1 keeps sounding from track 2.
xdotool key 2; sleep 1
shot "$out/session_05_track2.png" || fail "screenshot failed"
to_two="$(differs "$out/session_04_playing.png" "$out/session_05_track2.png")"
[ "${to_two%.*}" -gt 20000 ] 2>/dev/null \
    || fail "key 2 did not switch the track displays (${to_two} pixels changed)"
hear track2 2
sounding "track 1 while track 2 is edited"
xdotool key 1; sleep 1
shot "$out/session_06_track1.png" || fail "screenshot failed"
back="$(differs "$out/session_04_playing.png" "$out/session_06_track1.png")"
[ "${back%.*}" -lt $(( ${to_two%.*} / 4 )) ] 2>/dev/null \
    || fail "key 1 did not bring track 1's display back (${back} pixels differ, ${to_two} after key 2)"
say "keys 2 and 1 switched tracks (${to_two} and ${back} pixels)"

# 4. Scene A: the MODULATION page's MORPH tab (the last of nine under the
# page buttons), "Store A", then the Pitch knob turned up on the FX page.
page_left=$(( fx_x - page_w / 2 ))
# Shows the MODULATION page's MORPH tab and finds its Store buttons; a slow
# build may still be laying out the page when the tab is clicked, so the
# clicks are repeated until the buttons show.
show_morph_tab() {
    local store=""
    for attempt in 1 2 3 4; do
        xdotool mousemove "$modulation_x" "$page_y" click 1; sleep 0.8
        xdotool mousemove "$(( page_left + 8 * page_w / 3 + page_w / 6 ))" "$(( page_y + 18 ))" click 1
        sleep "$attempt"
        shot "$work/morph_tab.png" || fail "screenshot failed"
        store="$(convert "$work/morph_tab.png" -strip ppm:- | python3 "$here/editor_points.py" store)" && break
        store=""
    done
    [ -n "$store" ] || { cp "$work/morph_tab.png" "$out/session_no_morph_tab.png"; fail "the MORPH tab with the Store buttons did not show"; }
    eval "$store"
}
show_morph_tab
xdotool mousemove "$store_a_x" "$store_y" click 1; sleep 0.5
shot "$out/session_07_scene_a_stored.png" || fail "screenshot failed"
xdotool mousemove "$fx_x" "$page_y" click 1; sleep 0.8
pitch_x=$(( knob_x - 173 )); pitch_y=$(( knob_y + 399 ))
xdotool mousemove "$pitch_x" "$pitch_y" mousedown 1
for step in $(seq 1 12); do xdotool mousemove "$pitch_x" "$(( pitch_y - 5 * step ))"; sleep 0.02; done
xdotool mouseup 1 mousemove "$display_x" "$display_y"
hear pitch_turned 2
shot "$out/session_08_pitch_turned.png" || fail "screenshot failed"
sounding "after the Pitch knob turned"
awk -v p="$pitch_hz" -v t="$tone_hz" 'BEGIN { exit !(p > t * 1.03) }' \
    || fail "turning the Pitch knob up did not raise the pitch (${pitch_hz} Hz)"

# 5. The scene morph's power switch (beside the "SCENE MORPH" title, above
# the Store buttons) recalls scene A, where the morph pad starts.
show_morph_tab
xdotool mousemove "$(( store_a_x + 33 ))" "$(( store_y - 56 ))" click 1
hear scene_recalled 2
shot "$out/session_09_scene_recalled.png" || fail "screenshot failed"
sounding "scene A recalled"
at_pitch "scene A recalled" "$tone_hz"

# 6. Options > "Save current state..." (fourth from the end).
options_item 4 "$out/session_10_options_menu.png"
choose_file "Save current state" "$state_file" "$out/session_11_save_state.png"
for _ in $(seq 25); do [ -s "$state_file" ] && break; sleep 0.2; done
[ -s "$state_file" ] || fail "no state file was written"
python3 "$here/audio_check.py" statefile "$state_file" >"$work/state.xml" || fail "the state file is no saved state"
cp "$work/state.xml" "$out/session_state.xml"
grep -q 'track0LoadedSamplePath="[^"]*tone 440.wav"' "$work/state.xml" || fail "the saved state does not name the sample"
grep -q 'track0SceneAStored="1"' "$work/state.xml" || fail "the saved state holds no scene A"
grep -q '<PARAM id="sceneMorphEnabled" value="1' "$work/state.xml" || fail "the saved state has the scene morph off"

# 7. Options > "Reset to default state" (the last item): the engine stops.
options_item 1 "$work/options_menu_reset.png"
sleep 1
wait_for_editor "$out/session_12_reset.png"
hear reset 2
awk -v r="$rms_db" 'BEGIN { exit !(r < -60) }' || fail "the app still sounds after the reset (${rms_db} dBFS RMS)"

# 8. Options > "Load a saved state..." (third from the end): the sample, the
# playing engine and the recalled scene come back.
options_item 3 "$work/options_menu_load.png"
choose_file "Load a saved state" "$state_file" "$out/session_13_load_state.png"
hear reopened 2
shot "$out/session_14_state_reopened.png" || fail "screenshot failed"
sounding "the reopened state"
at_pitch "the reopened state" "$tone_hz"

close_app
say "passed"
