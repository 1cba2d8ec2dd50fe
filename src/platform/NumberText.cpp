/*
 * Strips white space and sign by hand, lets std::from_chars convert the rest, and settles
 * out-of-range results itself.
 */
#include "platform/NumberText.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace granular::platform
{
// When this returns false, value is left as the caller set it.
bool leadingNumber (std::string_view text, double& value) noexcept
{
    std::size_t i = 0;
    while (i < text.size()
           && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n' || text[i] == '\v'
               || text[i] == '\f'))
        ++i;
    text.remove_prefix (i);
    bool negative = false;
    if (! text.empty() && (text[0] == '+' || text[0] == '-'))
    {
        negative = text[0] == '-';
        text.remove_prefix (1);
        // from_chars accepts a minus of its own, so without this test "+-5" would read as -5.
        if (! text.empty() && (text[0] == '+' || text[0] == '-'))
            return false;
    }
    double parsed = 0.0;
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const auto result = std::from_chars (begin, end, parsed, std::chars_format::general);
    if (result.ptr == begin)
        return false;
    // from_chars leaves parsed unchanged in this case, so the result has to be chosen here.
    if (result.ec == std::errc::result_out_of_range)
    {
        // Too large becomes infinite, too small becomes zero, as strtod does.
        const std::string_view matched (begin, static_cast<std::size_t> (result.ptr - begin));
        const auto e = matched.find_first_of ("eE");
        const bool tiny =
            (e != std::string_view::npos && e + 1 < matched.size() && matched[e + 1] == '-')
            || matched.find_first_of ("123456789") >= (e == std::string_view::npos ? matched.find ('.') : e);
        parsed = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    // The sign goes on last, so it also reaches zero and infinity: "-1e400" gives minus infinity.
    value = negative ? -parsed : parsed;
    return true;
}
} // namespace granular::platform
