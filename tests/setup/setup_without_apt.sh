#!/usr/bin/env bash
# scripts/setup.sh on a machine without dpkg and apt-get (a PATH that holds
# only the tools it checks for, without the optional ccache): with everything
# present it passes without reaching for either; with two tools gone it names
# them and fails.
# Usage: setup_without_apt.sh <source dir>
set -uo pipefail
source_dir="$1"
bin="$(mktemp -d)"
trap 'rm -rf "$bin"' EXIT
fail() { echo "setup_without_apt: $*" >&2; exit 1; }

tools=(bash sort grep id dirname mktemp rm cat tar cp mv
       c++ make cmake pkg-config Xvfb jackd jack_lsp jack_rec xdotool xwd xdpyinfo
       convert compare python3 desktop-file-validate)
for tool in "${tools[@]}"; do
    path="$(command -v "$tool")" || fail "$tool is not installed here, so this test cannot run"
    ln -s "$path" "$bin/$tool"
done
for absent in dpkg dpkg-query apt-get sudo; do
    [ ! -e "$bin/$absent" ] || fail "$absent is in the test PATH"
done

PATH="$bin" "$bin/bash" "$source_dir/scripts/setup.sh" all >"$bin/out.log" 2>&1 \
    || { cat "$bin/out.log" >&2; fail "setup.sh failed with everything present"; }
[ ! -s "$bin/out.log" ] || { cat "$bin/out.log" >&2; fail "setup.sh said something with everything present"; }
echo "setup_without_apt: everything present, no dpkg or apt-get: setup.sh passes silently"

rm "$bin/xdotool" "$bin/cmake"
PATH="$bin" "$bin/bash" "$source_dir/scripts/setup.sh" all >"$bin/out.log" 2>&1
status=$?
cat "$bin/out.log"
[ "$status" -ne 0 ] || fail "setup.sh passed with cmake and xdotool missing"
[ "$status" -ne 127 ] || fail "setup.sh ran a command that is not there"
grep -q "the command cmake" "$bin/out.log" && grep -q "the command xdotool" "$bin/out.log" \
    || fail "setup.sh did not name what is missing"
# the app alone needs no test tools
PATH="$bin" "$bin/bash" "$source_dir/scripts/setup.sh" app >"$bin/out.log" 2>&1
grep -q "xdotool" "$bin/out.log" && fail "setup.sh app asks for a test tool"
grep -q "the command cmake" "$bin/out.log" || fail "setup.sh app did not name cmake"
echo "setup_without_apt: passed"
