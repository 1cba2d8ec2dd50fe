#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace granular
{
// Equality within the default tolerances: an absolute one of the smallest
// normal value (for numbers near zero) and a relative one of one epsilon.
template<typename Type>
bool approximatelyEqual (Type a, Type b) noexcept
{
    const Type difference = std::abs (a - b);
    return difference <= std::numeric_limits<Type>::min()
           || difference <= std::numeric_limits<Type>::epsilon() * std::max (std::abs (a), std::abs (b));
}
} // namespace granular
