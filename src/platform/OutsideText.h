#pragma once

#include <JuceHeader.h>

#include <cstddef>
#include <memory>

// Text that comes from outside (documents, settings, pattern strings) is
// checked here before any JUCE string operation touches it: JUCE 7.0.5 steps
// through UTF-8 by its lead bytes, so a string holding malformed UTF-8 can be
// walked past its end, and its XML reader recurses once per nesting level.
namespace granular::platform
{
// Documents nested deeper than this are refused before they are parsed (the
// XML reader and the tree conversion recurse per level).
inline constexpr int maxXmlDepth = 64;

// Well-formed UTF-8: no stray or missing continuation bytes, no overlong
// forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8 (const char* bytes, std::size_t size) noexcept;

// The same over a string's own bytes (up to its terminating zero).
bool isValidUtf8 (const juce::String& text) noexcept;

// True when no element of the XML text nests deeper than maxDepth. Quoted
// attribute values, comments, CDATA sections and processing instructions are
// stepped over as the XML reader steps over them.
bool xmlNestingWithin (const char* text, std::size_t length, int maxDepth) noexcept;

// True when the text is one whole document of the plain form the program
// writes: a single root element whose every start tag, quoted value, comment
// and CDATA section is closed, whose end tags match their start tags, with
// nothing but space and comments around it, and no document type, entity or
// other declaration and no processing instruction after the XML declaration.
// JUCE's reader takes a document cut inside a start tag, or inside its last
// end tag, as complete, so a file cut short would otherwise load in part; it
// loops for ever on a processing instruction inside an element, and expands
// declared entities with no limit on depth, self-reference or total size.
bool xmlDocumentWholeAndPlain (const char* text, std::size_t length);

// Outside bytes as an XML document: none when they are not valid UTF-8 (a
// leading byte-order mark is allowed), nest deeper than maxXmlDepth, are not
// one whole plain document (xmlDocumentWholeAndPlain) or are not XML.
std::unique_ptr<juce::XmlElement> parseOutsideXml (const void* bytes, std::size_t size);
} // namespace granular::platform
