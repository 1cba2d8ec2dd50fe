#!/usr/bin/env bash
# Starts the real application with a settings folder it cannot write (as a
# musician may meet on a locked-down machine) and checks that it says so once,
# naming the folder, goes on running, and leaves the settings there as they
# were. Usage: settings_not_saved.sh <app> <output dir>
set -uo pipefail
app="$1"
out="$2"
test_name="app_settings_not_saved"
source "$(dirname "${BASH_SOURCE[0]}")/session.sh"
start_platform
write_settings
folder="$(dirname "$settings_file")"
cp "$settings_file" "$work/settings_before"

# Root writes anywhere whatever the modes say; the immutable attribute stops it.
locked=""
unlock_folder() { [ -n "$locked" ] && chattr -i "$folder" 2>/dev/null; chmod u+w "$folder" 2>/dev/null; }
trap 'unlock_folder; cleanup' EXIT
chmod a-w "$folder"
if [ "$(id -u)" -eq 0 ]; then
    chattr +i "$folder" 2>/dev/null || fail "cannot make $folder unwritable for root (chattr +i)"
    locked=1
fi
touch "$folder/probe" 2>/dev/null && fail "$folder can still be written"

settings_boxes() { xdotool search --onlyvisible --name '^Settings$' 2>/dev/null; }
start_app "$app"
# Said at the start (the session is saved only as the app closes), over the
# editor as soon as it shows.
box=""
for _ in $(seq 150); do
    box="$(settings_boxes | head -1)"
    [ -n "$box" ] && break
    sleep 0.2
done
[ -n "$box" ] || { shot "$out/settings_not_saved_no_box.png"; fail "no box said that the settings cannot be saved"; }
sleep 1
shot "$out/settings_not_saved.png" || fail "screenshot failed"
say "the box (screenshot in $out/settings_not_saved.png)"
# Once, for the wrapper's settings and the program's own in the same folder.
[ "$(settings_boxes | wc -l)" -eq 1 ] || fail "more than one box says that the settings cannot be saved"
eval "$(xdotool getwindowgeometry --shell "$box")"
xdotool mousemove "$(( X + WIDTH / 2 ))" "$(( Y + HEIGHT - 46 ))" click 1; sleep 0.5
[ -z "$(settings_boxes)" ] || { shot "$out/settings_not_saved_stuck.png"; fail "the box's OK button did not close it"; }
wait_for_editor "$out/settings_not_saved_editor.png"
sleep 4
[ -z "$(settings_boxes)" ] || fail "the box came back after it was closed"
close_app
cmp -s "$settings_file" "$work/settings_before" || fail "the settings in the folder changed"
say "passed"
