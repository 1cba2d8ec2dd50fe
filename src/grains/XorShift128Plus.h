#pragma once

// The generator is an engine-wide record now (the modulation state below the
// grains holds several); this name stays for the grain code that includes it.
#include "core/XorShift128Plus.h"
