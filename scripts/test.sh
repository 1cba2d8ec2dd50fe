#!/usr/bin/env bash
# Builds everything and runs every test, the end-to-end app test included.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/build.sh" "$@"
build="${VESMAR_BUILD_DIR:-$here/build}"
cd "$build"
ctest --output-on-failure --parallel "${VESMAR_JOBS:-$(nproc)}" --timeout 900
