#pragma once

#include <string>
#include <vector>

namespace vesmar::test
{
// One document that hangs or crashes JUCE's XML reader when it is handed over
// unchecked.
struct HostileXml
{
    const char* what;
    std::string text;
};

// The documents found by fuzzing every loader, each built around the root tag
// its loader expects, so that only the XML check stands in the way:
// - a processing instruction inside an element: the reader steps over it,
//   rolls back to the text before it and meets it again, for ever;
// - an entity that refers to itself: the two tokens ahead of the declaration
//   make the reader's lookup of the inner reference land on the same entity,
//   and it recurses until the stack overflows;
// - 200,000 nested elements inside an entity whose declaration sits in a
//   quoted value the nesting count steps over: the reader recurses once per
//   element when the entity is used;
// - a 64 KiB entity used 21,845 times: the reader expands every use, about
//   1.4 GB of text from a 131 KB file.
inline std::vector<HostileXml> hostileXmlDocuments (const std::string& root)
{
    const std::string open = "<" + root + ">", close = "</" + root + ">";
    std::string deep = "<!DOCTYPE " + root + " [<!ELEMENT " + root + "> <b q=' <!ENTITY x \"";
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";
    deep += "\"> '>]>" + open + "&x;" + close;
    std::string wide = "<!DOCTYPE " + root + " [<!ENTITY x \"" + std::string (65536, 'a') + "\">]>" + open;
    for (int i = 0; i < 21845; ++i)
        wide += "&x;";
    wide += close;
    return {
        { "a processing instruction inside an element", open + "<?\?>t" + close },
        { "an entity that refers to itself",
          "<!DOCTYPE " + root + " [p q <!ENTITY x \"aaa&x;\">]>" + open + "&x;" + close },
        { "200,000 elements nested inside an entity", deep },
        { "one large entity used 21,845 times", wide },
    };
}
} // namespace vesmar::test
