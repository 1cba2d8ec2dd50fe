#!/usr/bin/env bash
# Configures and builds everything (app, tests, benchmarks) into build/ (or $VESMAR_BUILD_DIR).
# Extra arguments go to cmake's configure step, e.g. -DVESMAR_SANITIZE=address.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh"
build="${VESMAR_BUILD_DIR:-$here/build}"
jobs="${VESMAR_JOBS:-$(nproc)}"
export CCACHE_BASEDIR="$here"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$build" --parallel "$jobs" ${VESMAR_TARGET:+--target "$VESMAR_TARGET"}
