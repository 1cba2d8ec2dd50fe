#include "platform/OutsideText.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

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
    auto skipPast = [&] (std::size_t from, std::string_view end)
    {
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

namespace
{
// A name as the XML reader takes one: letters, digits and "_-:." (bytes above
// ASCII are parts of letters; the text is valid UTF-8 by now).
bool isNameByte (unsigned char c) noexcept
{
    return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
           || c == '-' || c == ':' || c == '.';
}

bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// One pass over a document's text, as a cursor that either steps over one
// whole construct or says the text ends (or goes wrong) inside it.
struct XmlScan
{
    std::string_view all;
    std::size_t i = 0;

    bool atEnd() const noexcept { return i >= all.size(); }
    bool startsWith (std::string_view word) const noexcept { return all.substr (i, word.size()) == word; }

    void skipSpace() noexcept
    {
        while (! atEnd() && isSpace (all[i]))
            ++i;
    }

    bool skipPast (std::string_view end) noexcept
    {
        const auto found = all.find (end, i);
        if (found == std::string_view::npos)
            return false;
        i = found + end.size();
        return true;
    }

    std::string_view readName() noexcept
    {
        const auto from = i;
        while (! atEnd() && isNameByte ((unsigned char) all[i]))
            ++i;
        return all.substr (from, i - from);
    }

    // The XML declaration, where one may stand: first in the text, after
    // space. False when the text ends inside it.
    bool skipXmlDeclaration() noexcept
    {
        skipSpace();
        if (! startsWith ("<?xml") || i + 5 >= all.size() || ! (isSpace (all[i + 5]) || all[i + 5] == '?'))
            return true;
        return skipPast ("?>");
    }

    // Comments and CDATA sections; false when the text ends inside one. Also
    // false on the constructs the program never writes and the XML reader
    // mishandles: a processing instruction (inside an element the reader
    // steps over it, rolls back and meets it again for ever) and a document
    // type, entity or any other declaration (the reader expands entities into
    // elements without a depth limit, into themselves, or once per reference
    // with no bound on the total).
    bool skipMisc (bool& stepped) noexcept
    {
        stepped = true;
        if (startsWith ("<!--"))
            return (i += 4, skipPast ("-->"));
        if (startsWith ("<![CDATA["))
            return (i += 9, skipPast ("]]>"));
        if (startsWith ("<?") || startsWith ("<!"))
            return false;
        stepped = false;
        return true;
    }

    // A start tag from its "<": its name, its attributes with their quoted
    // values, and its ">" or "/>".
    bool readStartTag (std::string_view& name, bool& empty) noexcept
    {
        ++i;
        name = readName();
        if (name.empty())
            return false;
        for (;;)
        {
            const auto before = i;
            skipSpace();
            if (atEnd())
                return false;
            if (all[i] == '>' || startsWith ("/>"))
            {
                empty = all[i] == '/';
                i += empty ? 2 : 1;
                return true;
            }
            if (i == before || readName().empty())
                return false;
            skipSpace();
            if (atEnd() || all[i] != '=')
                return false;
            ++i;
            skipSpace();
            if (atEnd() || (all[i] != '"' && all[i] != '\''))
                return false;
            const char quote[] = { all[i], 0 };
            ++i;
            if (! skipPast (quote))
                return false;
        }
    }

    bool readEndTag (std::string_view expected) noexcept
    {
        i += 2;
        if (readName() != expected)
            return false;
        skipSpace();
        if (atEnd() || all[i] != '>')
            return false;
        ++i;
        return true;
    }
};
} // namespace

bool xmlDocumentWholeAndPlain (const char* text, std::size_t length)
{
    XmlScan scan { std::string_view (text, length) };
    std::vector<std::string_view> open;
    bool rootSeen = false;
    if (! scan.skipXmlDeclaration())
        return false;
    while (! scan.atEnd())
    {
        bool stepped = false;
        if (! scan.skipMisc (stepped))
            return false;
        if (stepped)
            continue;
        const char c = scan.all[scan.i];
        if (open.empty())
        {
            // Outside the root only space and the constructs above may stand.
            if (isSpace (c))
            {
                ++scan.i;
                continue;
            }
            if (c != '<' || rootSeen || scan.startsWith ("</"))
                return false;
        }
        if (c != '<')
        {
            ++scan.i;
        }
        else if (scan.startsWith ("</"))
        {
            if (! scan.readEndTag (open.back()))
                return false;
            open.pop_back();
        }
        else
        {
            std::string_view name;
            bool empty = false;
            if (! scan.readStartTag (name, empty))
                return false;
            rootSeen = true;
            if (! empty)
                open.push_back (name);
        }
    }
    return rootSeen && open.empty();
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
    if (! isValidUtf8 (text, size) || ! xmlNestingWithin (text, size, maxXmlDepth)
        || ! xmlDocumentWholeAndPlain (text, size))
        return nullptr;
    return juce::parseXML (juce::String::fromUTF8 (text, (int) size));
}
} // namespace granular::platform
