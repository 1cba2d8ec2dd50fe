// Builds the parameter layout from the catalogue rows and the route table.
#include "processor/PluginProcessor.h"

#include "params/ModulationRoutes.h"
#include "params/ParameterCatalogue.h"
#include "params/ParameterLaws.h"
#include "params/ParameterNames.h"
#include "params/ParameterTexts.h"

namespace
{
using namespace granular::params;
using Processor = GranularSynthAudioProcessor;

// A nullptr tells floatAttributesFor to install nothing, which leaves the framework's own text in
// place. Semitone and OffOrCount end up there because their functions belong to int parameters and
// come from intTextFunction.
FloatTextFunction floatTextFunction (Text text)
{
    switch (text)
    {
        case Text::Percent: return percentText;
        case Text::SignedPercent: return signedPercentText;
        case Text::CompactPercent: return compactPercentText;
        case Text::CurvePercent: return curvePercentText;
        case Text::LogExp: return logExpText;
        case Text::Number: return numberText;
        case Text::Decibel: return decibelText;
        case Text::InputGain: return inputGainText;
        case Text::Attack: return attackText;
        case Text::Ratio: return ratioText;
        case Text::Times: return timesText;
        case Text::RateMultiplier: return rateMultiplierText;
        case Text::DivisionName: return divisionNameText;
        case Text::DivisionCount: return divisionCountText;
        case Text::SliceCount: return sliceCountText;
        case Text::Default:
        case Text::Semitone:
        case Text::OffOrCount: break;
    }
    return nullptr;
}

// The counterpart for int rows. A Text kind meant for float parameters gives nullptr here, so such
// a row keeps the framework's text.
IntTextFunction intTextFunction (Text text)
{
    switch (text)
    {
        case Text::Semitone: return semitoneText;
        case Text::OffOrCount: return offOrCountText;
        default: return nullptr;
    }
}

// Unlike the two text lookups this never returns nullptr, so callers install the result without a
// test.
ParseFunction parseFunction (Parse parse)
{
    switch (parse)
    {
        case Parse::Percent: return percentFromText;
        case Parse::SignedPercent: return signedPercentFromText;
        case Parse::PlainPercent: return plainPercentFromText;
        case Parse::Decibel: return decibelFromText;
        case Parse::AutoOrValue: return autoOrValueFromText;
        case Parse::SliceCount: return sliceCountFromText;
        case Parse::Ratio: return ratioFromText;
        case Parse::Default: break;
    }
    // The framework's plain-number parse, except that "nan" or "inf" typed in
    // reads 0 instead of reaching a continuous range as a non-finite value.
    return numberFromText;
}

// The row's minimum, maximum, interval and skew count only for the Stepped law. Every other law
// brings a complete range of its own, so editing those four numbers in such a row leaves its range
// as it was.
juce::NormalisableRange<float> rangeFor (const ParameterRow& row)
{
    switch (row.law)
    {
        case Law::Fader: return Processor::makeFaderLawRange();
        case Law::SliceCount: return Processor::makeSliceCountRange();
        case Law::GrainPeriods: return makeGrainPeriodsRange();
        case Law::InputGain: return makeInputGainRange();
        case Law::WindowAttack: return makeWindowAttackRange();
        case Law::WindowRate: return makeWindowRateRange();
        case Law::Stepped: break;
    }
    return makeSteppedRange (row.minimum, row.maximum, row.interval, row.skew);
}

// Names are added in index order, and that index becomes the choice's value. The name function
// must therefore accept every index from 0 to count - 1.
template<typename NameFunction>
juce::StringArray namesUpTo (NameFunction name, int count)
{
    juce::StringArray names;
    for (int i = 0; i < count; ++i)
        names.add (name (i));
    return names;
}

// The position of a name in the returned list is the value the parameter holds, so reordering a
// list changes what an already stored value selects.
juce::StringArray choicesFor (const ParameterRow& row)
{
    namespace harmony = granular::harmony;
    switch (row.list)
    {
        // Splits at each bar, so "A|B|C" gives three choices with the values 0, 1 and 2. No quote
        // characters are set, so quotes in a name are kept as they are.
        case ChoiceList::Literal: return juce::StringArray::fromTokens (row.choices, "|", {});
        case ChoiceList::ChordTypesInDisplayOrder:
            // The value of this parameter is a display position, not a chord type. Code that needs
            // the type has to pass the value through chordTypeAtDisplayIndex, as done here for the
            // name.
            return namesUpTo ([] (int i) { return harmony::chordTypeName (harmony::chordTypeAtDisplayIndex (i)); },
                              row.numChoices);
        case ChoiceList::ScaleTypes: return namesUpTo (harmony::scaleTypeName, row.numChoices);
        case ChoiceList::ChordOrders: return namesUpTo (harmony::chordOrderName, row.numChoices);
        case ChoiceList::ChordRates: return namesUpTo (harmony::chordRateName, row.numChoices);
        case ChoiceList::WalkLengths: return namesUpTo (harmony::walkLengthName, row.numChoices);
        case ChoiceList::WalkMoods: return namesUpTo (harmony::walkMoodName, row.numChoices);
        case ChoiceList::WalkLocks: return namesUpTo (harmony::walkLockName, row.numChoices);
        case ChoiceList::WalkFollows: return namesUpTo (harmony::walkFollowName, row.numChoices);
        case ChoiceList::Voicings: return namesUpTo (harmony::voicingName, row.numChoices);
        case ChoiceList::MelodyRanges: return namesUpTo (harmony::melodyRangeName, row.numChoices);
        case ChoiceList::TuningModes: return namesUpTo (granular::tuning::tuningModeName, row.numChoices);
        // This list has a fixed length and takes no notice of the row's numChoices.
        case ChoiceList::RandomRates: return Processor::makeRandomRateChoices();
    }
    return {};
}

juce::AudioParameterFloatAttributes floatAttributesFor (const ParameterRow& row)
{
    // Fader rows take the shared decibel attributes whole, so the label, text and parse entries of
    // such a row are not read.
    if (row.law == Law::Fader)
        return Processor::makeDecibelAttributes();

    juce::AudioParameterFloatAttributes attributes;
    // Each with call returns a changed copy, so the result has to be assigned back. The label is
    // decoded as UTF-8 because juce::String's plain constructor expects ASCII.
    if (row.label != nullptr)
        attributes = attributes.withLabel (juce::String::fromUTF8 (row.label));
    if (auto* text = floatTextFunction (row.text))
        attributes = attributes.withStringFromValueFunction (text);
    return attributes.withValueFromStringFunction (parseFunction (row.parse));
}

// Turns one catalogue row into a parameter. Bool, choice and int rows return from inside the
// switch, while float rows leave it and are built at the end. The automatable flag is read for
// choice and float rows.
std::unique_ptr<juce::RangedAudioParameter> makeParameter (const ParameterRow& row)
{
    const auto id = Processor::makeParameterId (row.id);
    const juce::String name (row.name);
    switch (row.kind)
    {
        // The default is stored as a float in every row, so for a switch anything above 0.5 means
        // on.
        case Kind::Bool: return Processor::makeBoolParameter (id, name, row.defaultValue > 0.5f);
        case Kind::Choice:
        {
            juce::AudioParameterChoiceAttributes attributes;
            if (! row.automatable)
                attributes = attributes.withAutomatable (false);
            // For a choice row the default is an index into the list, counted from 0. The cast
            // drops any fraction.
            return Processor::makeChoiceParameter (id, name, choicesFor (row), (int) row.defaultValue, attributes);
        }
        case Kind::Int:
        {
            juce::AudioParameterIntAttributes attributes;
            if (row.label != nullptr)
                attributes = attributes.withLabel (juce::String::fromUTF8 (row.label));
            if (auto* text = intTextFunction (row.text))
                attributes = attributes.withStringFromValueFunction (text);
            // Both limits are included in the range. The row's interval plays no part, since an
            // int parameter moves in whole steps.
            return Processor::makeIntParameter (id, name, (int) row.minimum, (int) row.maximum, (int) row.defaultValue,
                                                attributes);
        }
        case Kind::Float: break;
    }
    auto attributes = floatAttributesFor (row);
    if (! row.automatable)
        attributes = attributes.withAutomatable (false);
    return Processor::makeFloatParameter (id, name, rangeFor (row), row.defaultValue, attributes);
}

// Routes have a table of their own with fewer columns than the catalogue: no label, text kind or
// law. Their range is built without a skew argument, and they take the same number parser as rows
// with Parse::Default, so a typed "nan" is caught here too.
std::unique_ptr<juce::RangedAudioParameter> makeRouteParameter (const granular::modulation::RouteRow& route)
{
    juce::AudioParameterFloatAttributes attributes;
    return Processor::makeFloatParameter (Processor::makeParameterId (route.id), route.name,
                                          makeSteppedRange (route.minimum, route.maximum, route.interval),
                                          route.defaultValue,
                                          attributes.withValueFromStringFunction (parseFunction (Parse::Default)));
}
} // namespace

juce::ParameterID GranularSynthAudioProcessor::makeParameterId (const juce::String& id)
{
    // The 1 is JUCE's version hint, which Audio Unit builds use when ordering parameters. Every ID
    // built here shares it.
    return juce::ParameterID (id, 1);
}

// The default is given in the parameter's own units, such as decibels, not as a position from 0 to
// 1.
std::unique_ptr<juce::AudioParameterFloat>
    GranularSynthAudioProcessor::makeFloatParameter (const juce::ParameterID& id, const juce::String& name,
                                                     juce::NormalisableRange<float> range, float defaultValue,
                                                     juce::AudioParameterFloatAttributes attributes)
{
    return std::make_unique<juce::AudioParameterFloat> (id, name, range, defaultValue, attributes);
}

std::unique_ptr<juce::AudioParameterBool> GranularSynthAudioProcessor::makeBoolParameter (const juce::ParameterID& id,
                                                                                          const juce::String& name,
                                                                                          bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool> (id, name, defaultValue);
}

std::unique_ptr<juce::AudioParameterChoice>
    GranularSynthAudioProcessor::makeChoiceParameter (const juce::ParameterID& id, const juce::String& name,
                                                      const juce::StringArray& choices, int defaultIndex,
                                                      juce::AudioParameterChoiceAttributes attributes)
{
    return std::make_unique<juce::AudioParameterChoice> (id, name, choices, defaultIndex, attributes);
}

std::unique_ptr<juce::AudioParameterInt>
    GranularSynthAudioProcessor::makeIntParameter (const juce::ParameterID& id, const juce::String& name, int minimum,
                                                   int maximum, int defaultValue,
                                                   juce::AudioParameterIntAttributes attributes)
{
    return std::make_unique<juce::AudioParameterInt> (id, name, minimum, maximum, defaultValue, attributes);
}

// The three functions turn a position from 0 to 1 into decibels, turn decibels back into a
// position, and snap a value. All ignore the start and end passed to them, so changing -100 or 12
// alone would not move the fader's travel. The first two must stay inverses of each other, or a
// value would shift on its way through the host.
juce::NormalisableRange<float> GranularSynthAudioProcessor::makeFaderLawRange()
{
    return { -100.0f, 12.0f, [] (float, float, float p) { return granular::fader::decibelsFromPosition (p); },
             [] (float, float, float v) { return granular::fader::positionFromDecibels (v); },
             [] (float, float, float v) { return faderLawSnap (v); } };
}

// Built like the fader range, with the limits 0 and 70. This constructor leaves the interval at 0,
// which is how installIntervalSnapping recognises a range it must not replace.
juce::NormalisableRange<float> GranularSynthAudioProcessor::makeSliceCountRange()
{
    return { 0.0f, 70.0f, [] (float, float, float p) { return sliceCountFromPosition (p); },
             [] (float, float, float v) { return sliceCountToPosition (v); },
             [] (float, float, float v) { return granular::snapSliceCount (v); } };
}

juce::AudioParameterFloatAttributes GranularSynthAudioProcessor::makeDecibelAttributes()
{
    return juce::AudioParameterFloatAttributes()
        .withLabel ("dB")
        .withStringFromValueFunction (decibelText)
        .withValueFromStringFunction (decibelFromText);
}

juce::StringArray GranularSynthAudioProcessor::makeRandomRateChoices()
{
    return {
        "Grain",        "4/1",          "2/1",          "1/1",          "1/2",  "1/4",   "1/8",  "1/16",  "1/32",
        "Track 1 Hits", "Track 2 Hits", "Track 3 Hits", "Track 4 Hits", "2/1.", "4/1T",  "1/1.", "2/1T",  "1/2.",
        "1/1T",         "1/4.",         "1/2T",         "1/8.",         "1/4T", "1/16.", "1/8T", "1/32.", "1/16T"
    };
}

void GranularSynthAudioProcessor::installIntervalSnapping (juce::AudioParameterFloat& parameter)
{
    // This refers to the parameter's own range, so everything needed from it must be read before
    // the assignment at the end overwrites it.
    const auto& old = parameter.range;
    if (! (old.interval > 0.0f))
        return; // the custom laws keep their own functions
    // No mapping functions, so the range keeps the standard linear or skewed travel.
    juce::NormalisableRange<float> snapped (old.start, old.end, {}, {}, IntervalSnap { old.interval });
    // The constructor that takes functions sets only the two ends, so the rest is copied by hand.
    // Without the skew, a skewed parameter would fall back to linear travel and the same host
    // position would give another value.
    snapped.interval = old.interval;
    snapped.skew = old.skew;
    snapped.symmetricSkew = old.symmetricSkew;
    parameter.range = snapped;
}

// Builds all parameters in a fixed order: grain, mixer, modulation setup, routes, then envelope
// and MIDI. That order is the order in which the layout receives them, so moving a group or a row
// shifts the parameters behind it.
juce::AudioProcessorValueTreeState::ParameterLayout GranularSynthAudioProcessor::createParameterLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;
    parameters.reserve ((size_t) numParameters);

    auto addRows = [&parameters] (std::span<const ParameterRow> rows)
    {
        for (const auto& row : rows)
            parameters.push_back (makeParameter (row));
    };
    addRows (grainRows());
    addRows (mixerRows());
    addRows (modulationSetupRows());
    for (const auto& route : granular::modulation::routeTable)
        parameters.push_back (makeRouteParameter (route));
    addRows (envelopeAndMidiRows());
    // In debug builds this catches a row or route added or removed without changing numParameters.
    // Release builds do not check it.
    jassert (parameters.size() == (size_t) numParameters);

    // The cast gives nullptr for bool, choice and int parameters, so only float ones are touched,
    // the routes among them. It is done before the layout takes the parameters, so the new ranges
    // are in place before anything else uses them.
    for (auto& parameter : parameters)
        if (auto* floatParameter = dynamic_cast<juce::AudioParameterFloat*> (parameter.get()))
            installIntervalSnapping (*floatParameter);

    // The layout moves the pointers out of the vector and becomes their owner, so the vector's
    // entries must not be used after this.
    return { parameters.begin(), parameters.end() };
}
