#!/usr/bin/env bash
# Installs the built program into a temporary prefix (with a space in its
# name, as a user's folder may have), checks what lands there, and starts the
# program as its desktop entry says, under Xvfb with a dummy JACK server.
# Usage: install_check.sh <cmake> <build dir> <source dir> <output dir>
set -uo pipefail
cmake_command="$1"
build="$2"
source_dir="$3"
out="$4"
test_name="install_into_prefix"
source "$source_dir/tests/e2e/session.sh"

prefix="$work/install prefix"
"$cmake_command" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 \
    || { cat "$work/install.log" >&2; fail "cmake --install failed"; }
say "installed into $prefix:"
(cd "$prefix" && find . -type f | sort | sed 's/^/  /')

program="$prefix/bin/vesmar-granular"
[ -x "$program" ] || fail "no executable bin/vesmar-granular"

desktop="$prefix/share/applications/vesmar-granular.desktop"
[ -f "$desktop" ] || fail "no share/applications/vesmar-granular.desktop"
if command -v desktop-file-validate >/dev/null 2>&1; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
    say "desktop-file-validate accepts the entry"
else
    say "desktop-file-validate is not installed: the entry's syntax is not checked"
fi

# The program the entry starts, read as a desktop environment reads Exec.
exec_program="$(python3 - "$desktop" <<'PY'
import shlex, sys
for line in open(sys.argv[1], encoding="utf-8"):
    if line.startswith("Exec="):
        value = line[len("Exec="):].rstrip("\n")
        # string-level escapes first, then the quoting rules of the argument list
        value = value.replace("\\\\", "\\").replace("%%", "%")
        print(shlex.split(value)[0], end="")
        break
PY
)"
[ -n "$exec_program" ] || fail "the desktop entry has no Exec line"
[ "$exec_program" = "$program" ] || fail "the entry's Exec names \"$exec_program\", not \"$program\""
say "Exec names $exec_program"

icon="$(sed -n 's/^Icon=//p' "$desktop")"
[ "$icon" = "vesmar-granular" ] || fail "the entry's icon is \"$icon\""
for size in 16 24 32 48 64 128 256; do
    png="$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png"
    [ -f "$png" ] || fail "no ${size}x${size} icon"
    dims="$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); assert d[:8]==b"\x89PNG\r\n\x1a\n"; print("%dx%d" % struct.unpack(">II", d[16:24]))' "$png")" \
        || fail "the ${size}x${size} icon is not a PNG"
    [ "$dims" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $dims"
done
for font in BarlowSemiCondensed-Regular.ttf BarlowSemiCondensed-SemiBold.ttf; do
    cmp -s "$source_dir/resources/$font" "$prefix/share/fonts/truetype/vesmar-granular/$font" \
        || fail "the font $font did not land in share/fonts/truetype/vesmar-granular"
done

start_platform
write_settings
start_app "$exec_program"
wait_for_editor "$out/installed_app_window.png"
say "the installed app's window opened: $out/installed_app_window.png"
close_app
say "passed"
