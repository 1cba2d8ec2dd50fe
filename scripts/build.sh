#!/usr/bin/env bash
# Configures and builds everything (app, tests, benchmarks) into build/ (or $VESMAR_BUILD_DIR).
# Extra arguments go to cmake's configure step, e.g. -DVESMAR_SANITIZE=address
# (they come last, so -DVESMAR_BUILD_BENCHMARKS=OFF switches the benchmarks off).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh" all
build="${VESMAR_BUILD_DIR:-$here/build}"
jobs="${VESMAR_JOBS:-$(nproc)}"
export CCACHE_BASEDIR="$here"
# Tests and benchmarks on, whatever an earlier scripts/run.sh left in the cache.
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVESMAR_BUILD_TESTS=ON -DVESMAR_BUILD_BENCHMARKS=ON "$@" >/dev/null
cmake --build "$build" --parallel "$jobs" ${VESMAR_TARGET:+--target "$VESMAR_TARGET"}
