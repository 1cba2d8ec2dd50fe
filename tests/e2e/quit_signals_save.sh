#!/usr/bin/env bash
# Ends the real application the way a session manager or a logout does
# (SIGTERM) and the way a terminal does (SIGINT): each time the app must exit
# cleanly and keep the session, as its close button does. The session is
# marked by the edited track, switched with the number keys before the signal.
# Usage: quit_signals_save.sh <app> <output dir>
set -uo pipefail
app="$1"
out="$2"
test_name="app_quit_signals_save"
source "$(dirname "${BASH_SOURCE[0]}")/session.sh"
command -v python3 >/dev/null 2>&1 || fail "python3 is needed to read the saved state"

start_platform
write_settings

# Starts the app, selects the track with the number key $2, ends the app with
# signal $1 and checks that it exited with 0 and saved that track as active.
end_with() {
    local signal="$1" key="$2"
    start_app "$app"
    wait_for_editor "$out/quit_${signal}_editor.png"
    # A click in an empty corner gives the window the keyboard focus.
    xdotool mousemove "$rest_x" "$rest_y" click 1; sleep 0.3
    xdotool key "$key"; sleep 0.8
    kill "-$signal" "$app_pid" || fail "could not send SIG$signal"
    for _ in $(seq 300); do
        kill -0 "$app_pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$app_pid" 2>/dev/null; then fail "the app did not end within 30 s of SIG$signal"; fi
    wait "$app_pid"
    local status=$?
    [ "$status" -eq 0 ] || fail "SIG$signal ended the app with status $status instead of a clean exit"
    python3 "$here/audio_check.py" unstate "$settings_file" >"$work/state_$signal.xml" \
        || fail "after SIG$signal the settings hold no saved state"
    local expected=$(( key - 1 ))
    grep -q "activeTrackIndex=\"$expected\"" "$work/state_$signal.xml" \
        || { grep -o 'activeTrackIndex="[0-9]*"' "$work/state_$signal.xml" >&2; fail "the state saved at SIG$signal does not have track $key active"; }
    say "SIG$signal: clean exit, the session (track $key active) was saved"
}

end_with TERM 3
end_with INT 2
say "passed"
