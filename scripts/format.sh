#!/usr/bin/env bash
# Applies the house style (.clang-format) to every C++ source and header.
# Hand-laid tables sit between "clang-format off" and "clang-format on".
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
command -v clang-format >/dev/null 2>&1 || { echo "format.sh: clang-format is not installed (apt-get install clang-format)" >&2; exit 1; }
find src tests bench \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 -P "$(nproc)" -n 20 clang-format -i
