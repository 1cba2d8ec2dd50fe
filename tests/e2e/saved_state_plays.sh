#!/usr/bin/env bash
# Starts the real application with a saved state in the standalone wrapper's
# settings that names a generated test sample (a 440 Hz sine at 44.1 kHz) on
# track 1 with its grain engine playing, records the app's JACK outputs and
# checks their level and pitch: the track's default settings transpose
# nothing, so the outputs must sound at 440 Hz although the device runs at
# 48 kHz. Usage: saved_state_plays.sh <app> <output dir>
set -uo pipefail
app="$1"
out="$2"
test_name="app_saved_state_plays"
source "$(dirname "${BASH_SOURCE[0]}")/session.sh"
command -v python3 >/dev/null 2>&1 || fail "python3 is needed to make and measure the sound"

tone_hz=440
sample="$work/samples/tone 440.wav"
mkdir -p "$work/samples"
python3 "$here/audio_check.py" tone "$sample" "$tone_hz" 44100 4 || fail "could not write the test sample"

# The saved state: track 1's sample and its grain engine switched on; every
# other parameter takes its default.
xml_path() { sed -e 's/&/\&amp;/g' -e 's/"/\&quot;/g' -e 's/</\&lt;/g' <<<"$1"; }
cat >"$work/state.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<PARAMETERS activeTrackIndex="0" track0LoadedSamplePath="$(xml_path "$sample")" track0LoadedSampleName="tone 440.wav">
  <PARAM id="grainEnginePlaying" value="1.0"/>
</PARAMETERS>
XML
state="$(python3 "$here/audio_check.py" state "$work/state.xml")" || fail "could not encode the saved state"

start_platform
write_settings "<VALUE name=\"filterState\" val=\"$state\"/>"
start_app "$app"
wait_for_editor "$out/saved_state_editor.png"
say "editor shows (screenshot in $out/saved_state_editor.png)"

# Let the grain cloud build up, then record three seconds of both outputs.
sleep 2
record_outputs "$work/outputs.wav" 3
cp "$work/outputs.wav" "$out/saved_state_outputs.wav"
shot "$out/saved_state_playing.png" || fail "screenshot failed"
measured="$(python3 "$here/audio_check.py" measure "$work/outputs.wav" 0.5)" || fail "could not measure the recording"
say "measured $measured"
eval "$measured"
awk -v r="$rms_db" 'BEGIN { exit !(r > -40 && r < -3) }' \
    || fail "output level ${rms_db} dBFS RMS is outside -40..-3 dBFS: the saved state's sample does not play as it should"
[ "$clipped" -eq 0 ] || fail "${clipped} recorded samples are at full scale"
# Within 1 % (17 cents); a sample played at the device rate unconverted would
# sound 8.8 % high.
awk -v p="$pitch_hz" -v t="$tone_hz" 'BEGIN { exit !(p > t * 0.99 && p < t * 1.01) }' \
    || fail "the outputs sound at ${pitch_hz} Hz, not at the sample's ${tone_hz} Hz"

close_app
# The wrapper saves the state again on exit: it still names the sample.
python3 "$here/audio_check.py" unstate "$settings_file" >"$work/saved_again.xml" \
    || fail "the wrapper did not save the state on exit"
grep -q 'track0LoadedSamplePath="[^"]*tone 440.wav"' "$work/saved_again.xml" \
    || fail "the state saved on exit no longer names the sample"
say "passed (level ${rms_db} dBFS RMS, peak ${peak_db} dBFS, pitch ${pitch_hz} Hz)"
