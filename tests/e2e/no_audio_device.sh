#!/usr/bin/env bash
# Starts the real application where no audio device can open (a display, no
# JACK server, no sound card) and checks that the window says so, plainly, in
# the menu row, and that it goes on running. Usage: no_audio_device.sh <app> <output dir>
set -uo pipefail
app="$1"
out="$2"
test_name="app_without_audio_device"
source "$(dirname "${BASH_SOURCE[0]}")/session.sh"
start_display
# The settings ask for JACK, whose server is not running; ALSA gets an empty
# configuration, so a sound card on the machine names no device either.
write_settings
: >"$work/alsa.conf"
export ALSA_CONFIG_PATH="$work/alsa.conf"
start_app "$app"
wait_for_editor "$out/no_audio_device.png"
say "screenshot in $out/no_audio_device.png"
red="$(status_text_pixels "$out/no_audio_device.png" "$out/no_audio_device_row.png")"
[ "${red:-0}" -gt 150 ] || fail "no status text in the menu row ($red text pixels): $out/no_audio_device_row.png"
say "the menu row shows the no-device text ($red text pixels): $out/no_audio_device_row.png"
kill -0 "$app_pid" 2>/dev/null || fail "the app exited"
close_app
say "passed"
