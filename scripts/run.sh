#!/usr/bin/env bash
# Builds the instrument and starts it. Installs and builds only what the app
# needs (no test tools, no tests): the first run sets up and builds, later
# runs find everything in place and start in seconds. Arguments go to the app.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VESMAR_BUILD_DIR:-$here/build}"
"$here/scripts/setup.sh" app
export CCACHE_BASEDIR="$here"
# Configured once; after that the build itself re-runs CMake when a CMake file
# changed. A build folder that scripts/test.sh configured (with the tests) is
# used as it is.
if [ ! -f "$build/CMakeFiles/cmake.check_cache" ]; then
    cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release \
        -DVESMAR_BUILD_TESTS=OFF -DVESMAR_BUILD_BENCHMARKS=OFF >/dev/null
fi
cmake --build "$build" --parallel "${VESMAR_JOBS:-$(nproc)}" --target VesmarGranular_Standalone
exec "$build/VesmarGranular_artefacts/Release/Standalone/Vesmar Granular" "$@"
