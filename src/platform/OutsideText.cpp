#include "platform/OutsideText.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

namespace granular::platform
{
bool isValidUtf8 (const char* bytes, std::size_t size) noexcept
{
    const auto* p = reinterpret_cast<const std::uint8_t*> (bytes);
    std::size_t i = 0;
    while (i < size)
    {
        const std::uint8_t lead = p[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        int extra = 0;
        std::uint32_t lowest = 0;
        std::uint32_t code = 0;
        if (lead >= 0xC2 && lead <= 0xDF)
        {
            extra = 1;
            lowest = 0x80;
            code = lead & 0x1Fu;
        }
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            extra = 2;
            lowest = 0x800;
            code = lead & 0x0Fu;
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            extra = 3;
            lowest = 0x10000;
            code = lead & 0x07u;
        }
        else
        {
            return false; // a continuation byte, an overlong two-byte lead or no lead at all
        }
        if (size - i <= (std::size_t) extra)
            return false;
        for (int k = 1; k <= extra; ++k)
        {
            const std::uint8_t next = p[i + (std::size_t) k];
            if ((next & 0xC0u) != 0x80u)
                return false;
            code = (code << 6) | (next & 0x3Fu);
        }
        if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += (std::size_t) extra + 1;
    }
    return true;
}

bool isValidUtf8 (const juce::String& text) noexcept
{
    const char* raw = text.toRawUTF8();
    return isValidUtf8 (raw, std::strlen (raw));
}

bool xmlNestingWithin (const char* text, std::size_t length, int maxDepth) noexcept
{
    const std::string_view all (text, length);
    auto skipPast = [&] (std::size_t from, std::string_view end) {
        const auto found = all.find (end, from);
        return found == std::string_view::npos ? all.size() : found + end.size();
    };

    int depth = 0;
    std::size_t i = 0;
    while (i < all.size())
    {
        if (all[i] != '<')
        {
            ++i;
            continue;
        }
        const auto rest = all.substr (i);
        if (rest.size() > 1 && rest[1] == '/')
        {
            --depth;
            i = skipPast (i, ">");
        }
        else if (rest.size() > 1 && rest[1] == '?')
        {
            i = skipPast (i + 2, "?>");
        }
        else if (rest.substr (0, 4) == "<!--")
        {
            i = skipPast (i + 4, "-->");
        }
        else if (rest.substr (0, 9) == "<![CDATA[")
        {
            i = skipPast (i + 9, "]]>");
        }
        else if (rest.size() > 1 && rest[1] == '!')
        {
            i = skipPast (i, ">");
        }
        else
        {
            if (++depth > maxDepth)
                return false;
            // The start tag: a ">" or "/>" inside a quoted value does not end it.
            char quote = 0;
            char previous = 0;
            for (++i; i < all.size(); ++i)
            {
                const char c = all[i];
                if (quote != 0)
                {
                    if (c == quote)
                        quote = 0;
                    continue;
                }
                if (c == '"' || c == '\'')
                {
                    quote = c;
                }
                else if (c == '>')
                {
                    if (previous == '/')
                        --depth;
                    ++i;
                    break;
                }
                previous = c;
            }
        }
    }
    return true;
}

std::unique_ptr<juce::XmlElement> parseOutsideXml (const void* bytes, std::size_t size)
{
    if (bytes == nullptr || size == 0 || size > (std::size_t) std::numeric_limits<int>::max())
        return nullptr;
    const auto* text = static_cast<const char*> (bytes);
    if (size >= 3 && std::memcmp (text, "\xEF\xBB\xBF", 3) == 0)
    {
        text += 3;
        size -= 3;
    }
    if (! isValidUtf8 (text, size) || ! xmlNestingWithin (text, size, maxXmlDepth))
        return nullptr;
    return juce::parseXML (juce::String::fromUTF8 (text, (int) size));
}
} // namespace granular::platform
