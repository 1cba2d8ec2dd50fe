#pragma once

#include <JuceHeader.h>

#include <functional>
#include <memory>

// Reading and cleaning the documents of saved states and presets.
namespace granular::state
{
// JUCE's memory-block layout for XML ("VC2!", a little-endian length, the text,
// a zero byte): the parsed document, or none for a block that is too short,
// has another magic or a length below 1, holds less text than its length
// gives, is not valid UTF-8, nests too deeply
// (platform::maxXmlDepth), or is not XML; then `problem`, when given, says
// which of these it was.
std::unique_ptr<juce::XmlElement> readXmlBlock (const void* data, int sizeInBytes, juce::String* problem = nullptr);

// The leading decimal number of an outside text, 0 when it has none, as
// juce::String::getDoubleValue reads it but without that function's exponent
// arithmetic, which overflows a signed int on long digit strings.
double numberFromText (const juce::String& text) noexcept;

// A property as a number, as a var's double conversion gives it (a text reads
// as its leading number), through numberFromText for texts.
double numberOf (const juce::var& value) noexcept;

// A "value" read the way a stored document holds it: true and the number when
// it is finite and written as a number.
bool readStoredNumber (const juce::var& value, double& number);

// An int property clamped to low..high; `missing` when absent or not a number.
int readClampedInt (const juce::ValueTree& tree, const juce::Identifier& key, int low, int high, int missing);

// Rebuilds a parameter tree's "PARAM" children from a catalogue: one child per
// known ID, in catalogue order, with the first value the document gives for it;
// a value that is not a finite number becomes the parameter's default, any
// other is snapped into the parameter's range. Unknown IDs and other children
// are dropped; parameters the document lacks stay absent.
void sanitiseParameterTree (juce::ValueTree& tree, const juce::Array<juce::AudioProcessorParameter*>& parameters);
} // namespace granular::state
