/*
 * Turns bytes and loosely typed properties from outside into checked documents and numbers.
 * readXmlBlock tests the header before any text reaches the parser. Numbers have two readers:
 * numberOf is lenient and takes a text's leading number, while readStoredNumber refuses what is
 * not written as a number, so its callers can put a fallback in place. readClampedInt and
 * sanitiseParameterTree build on the strict one.
 */
#include "state/StateDocument.h"

#include "platform/NumberText.h"
#include "platform/OutsideText.h"

#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

namespace granular::state
{
std::unique_ptr<juce::XmlElement> readXmlBlock (const void* data, int sizeInBytes, juce::String* problem)
{
    const auto refuse = [problem] (const char* reason)
    {
        if (problem != nullptr)
            *problem = reason;
        return std::unique_ptr<juce::XmlElement>();
    };
    // The header takes eight bytes, so this test also covers the two four-byte reads below and
    // keeps sizeInBytes - 8 above zero.
    if (data == nullptr || sizeInBytes <= 8)
        return refuse ("it is too short");
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != 0x21324356u)
        return refuse ("it does not start with a saved state's header");
    const auto stored = (std::int32_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (stored < 1)
        return refuse ("its header gives no length");
    // A block holding less text than its header gives was cut short: what is
    // there would read as a part of the state.
    if ((size_t) stored > (size_t) sizeInBytes - 8)
        return refuse ("it is cut short");
    // Bytes after the stored length are ignored: a 20-byte block with length 5 has only 5 of its
    // 12 text bytes parsed.
    const auto length = (size_t) stored;
    // The text ends at its terminating zero when the block holds one.
    const auto* text = reinterpret_cast<const char*> (bytes + 8);
    const auto* zero = static_cast<const char*> (std::memchr (text, 0, length));
    auto xml = platform::parseOutsideXml (text, zero != nullptr ? (size_t) (zero - text) : length);
    if (xml == nullptr)
        return refuse ("its text is not an XML document this program can read");
    return xml;
}

double numberFromText (const juce::String& text) noexcept
{
    const auto utf8 = text.toStdString();
    double number = 0.0;
    return platform::leadingNumber (utf8, number) ? number : 0.0;
}

double numberOf (const juce::var& value) noexcept
{
    return value.isString() ? numberFromText (value.toString()) : (double) value;
}

bool readStoredNumber (const juce::var& value, double& number)
{
    if (value.isString())
    {
        const auto text = value.toString().trim();
        // Keeps out words such as "nan" and texts such as "12abc", which numberOf would read as
        // 12.
        if (text.isEmpty() || ! text.containsOnly ("0123456789+-.eE"))
            return false;
        number = numberFromText (text);
    }
    else if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
    {
        number = (double) value;
    }
    else
    {
        // A missing property arrives here as a void var and so counts as no number.
        return false;
    }
    return std::isfinite (number);
}

int readClampedInt (const juce::ValueTree& tree, const juce::Identifier& key, int low, int high, int missing)
{
    const auto* value = tree.getPropertyPointer (key);
    double number = 0.0;
    if (value == nullptr || ! readStoredNumber (*value, number))
        return missing;
    // Limited as a double before the cast, so a huge number cannot overflow the int; fractions are
    // cut, 2.9 to 2.
    return (int) juce::jlimit ((double) low, (double) high, number);
}

void sanitiseParameterTree (juce::ValueTree& tree, const juce::Array<juce::AudioProcessorParameter*>& parameters)
{
    static const juce::Identifier paramType { "PARAM" };
    static const juce::Identifier idKey { "id" };
    static const juce::Identifier valueKey { "value" };

    std::unordered_map<std::string, juce::var> firstValues;
    // The values are copied out first because the children are removed before the new ones are
    // built.
    for (const auto& child : tree)
    {
        if (! child.hasType (paramType))
            continue;
        const auto id = child.getProperty (idKey).toString().toStdString();
        // The first child of an ID decides even when its value is unusable: the parameter then
        // gets its default, not the value of a later duplicate.
        if (! id.empty() && firstValues.find (id) == firstValues.end())
            firstValues.emplace (id, child.getProperty (valueKey));
    }

    tree.removeAllChildren (nullptr);
    for (auto* item : parameters)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (item);
        if (parameter == nullptr)
            continue;
        const auto found = firstValues.find (parameter->getParameterID().toStdString());
        if (found == firstValues.end())
            continue;
        const auto& range = parameter->getNormalisableRange();
        double number = 0.0;
        float value = 0.0f;
        // Stored values are in the parameter's own units, so they are limited to the range
        // directly. getDefaultValue is normalised to 0..1 and has to be converted first.
        if (readStoredNumber (found->second, number))
            value = range.snapToLegalValue (juce::jlimit (range.start, range.end, (float) number));
        else
            value = range.snapToLegalValue (
                range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getDefaultValue())));
        juce::ValueTree param (paramType);
        param.setProperty (idKey, parameter->getParameterID(), nullptr);
        param.setProperty (valueKey, (double) value, nullptr);
        tree.appendChild (param, nullptr);
    }
}
} // namespace granular::state
