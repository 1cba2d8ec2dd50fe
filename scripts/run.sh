#!/usr/bin/env bash
# Builds the instrument and starts it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VESMAR_TARGET=VesmarGranular_Standalone "$here/scripts/build.sh"
build="${VESMAR_BUILD_DIR:-$here/build}"
exec "$build/VesmarGranular_artefacts/Release/Standalone/Vesmar Granular" "$@"
