#pragma once

#include <string_view>

// Locale-free reading of decimal numbers in outside text, in place of JUCE's
// String::getFloatValue (whose exponent arithmetic overflows a signed int on
// texts such as "1e5000000000").
namespace granular::platform
{
// The leading decimal number of a text (white space, sign, digits, point,
// exponent, "inf" and "nan" as the C library reads them), always with "." as
// the decimal point whatever the locale. A number too large for a double reads
// as infinite, one too small as zero, as strtod does. False when nothing
// converts.
bool leadingNumber (std::string_view text, double& value) noexcept;
} // namespace granular::platform
