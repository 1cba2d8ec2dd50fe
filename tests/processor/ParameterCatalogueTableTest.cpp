/*
 * Checks the plugin's built parameters against tables of expected values, so a change to the
 * layout needs the same change in the tables. Each of the two layout tests builds its own host,
 * confirms the table size, then walks a table and fetches the parameter at each entry's position.
 * Ordinary entries are also compared with the catalogue row of the same ID, and route entries with
 * the modulation route table and its reverse lookup. The slot test needs no host, since it reads
 * the mirror's static slot information.
 */
#include "ParameterCatalogueTable.h"
#include "ParameterTestSupport.h"

#include "engine/ParameterMirror.h"
#include "params/ModulationRoutes.h"
#include "params/ParameterCatalogue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>

using vesmar::test::ParameterHost;
namespace catalogue = vesmar::test::catalogue;
using granular::params::Kind;
using granular::params::Law;

namespace
{
// Linear search through the four sections, comparing characters rather than pointers. The loop
// copies each section, so the returned pointer relies on sections being views of rows stored
// elsewhere. An unknown ID gives null.
const granular::params::ParameterRow* catalogueRow (std::string_view id)
{
    using namespace granular::params;
    for (auto section : { grainRows(), mixerRows(), modulationSetupRows(), envelopeAndMidiRows() })
        for (const auto& row : section)
            if (std::string_view (row.id) == id)
                return &row;
    return nullptr;
}

// Float is what remains when the other three casts fail, so no cast confirms it here.
Kind kindOf (juce::AudioProcessorParameter& p)
{
    if (dynamic_cast<juce::AudioParameterBool*> (&p) != nullptr)
        return Kind::Bool;
    if (dynamic_cast<juce::AudioParameterChoice*> (&p) != nullptr)
        return Kind::Choice;
    if (dynamic_cast<juce::AudioParameterInt*> (&p) != nullptr)
        return Kind::Int;
    return Kind::Float;
}

// Layout numbers start at 1 and the JUCE array at 0. The cast result is dereferenced unchecked, so
// the number must be in range and the parameter a ranged one.
juce::RangedAudioParameter& layoutParameter (ParameterHost& host, int number)
{
    return *dynamic_cast<juce::RangedAudioParameter*> (host.getParameters()[number - 1]);
}
} // namespace

// Every row of the layout against its written-out entry: what the built
// parameter reports (position, ID, name, kind, range, step, skew, default,
// label, automation, choices) and how its row reads and shows values.
TEST (ParameterCatalogueTable, EveryParameterMatchesItsEntry)
{
    auto host = std::make_unique<ParameterHost>();
    // A fatal check, because the loop below indexes the layout by number without testing for null.
    ASSERT_EQ (host->getParameters().size(), 456);
    ASSERT_EQ (std::size (catalogue::rows) + std::size (catalogue::routes), 456u);

    for (const auto& entry : catalogue::rows)
    {
        SCOPED_TRACE (juce::String (entry.number) + " " + entry.id);
        auto& p = layoutParameter (*host, entry.number);
        EXPECT_EQ (p.getParameterID(), juce::String (entry.id));
        EXPECT_EQ (p.getName (100), juce::String (entry.name));
        EXPECT_EQ (kindOf (p), entry.kind);
        EXPECT_EQ (p.isAutomatable(), entry.automatable);
        EXPECT_EQ (p.getLabel(), entry.label != nullptr ? juce::String::fromUTF8 (entry.label) : juce::String());

        const auto& range = p.getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, entry.minimum);
        EXPECT_FLOAT_EQ (range.end, entry.maximum);
        // The tolerance is absolute up to 1 and relative above it: a default of 90 may be off by
        // 0.0009.
        EXPECT_NEAR (p.convertFrom0to1 (p.getDefaultValue()), entry.defaultValue,
                     1.0e-5f * std::max (1.0f, std::abs (entry.defaultValue)));
        if (entry.kind == Kind::Float)
        {
            // The custom laws carry their own functions and no interval.
            const bool ownLaw = entry.law != Law::Stepped && entry.law != Law::WindowRate;
            EXPECT_FLOAT_EQ (range.interval, ownLaw ? 0.0f : entry.interval);
            // This skew puts 8 at the middle of a range from 1 to 64: (8 - 1) / (64 - 1) = 7/63,
            // and 7/63 raised to about 0.3155 is 0.5.
            const float skew = entry.law == Law::WindowRate ? (float) (std::log (0.5) / std::log (7.0 / 63.0))
                                                            : entry.skew;
            EXPECT_NEAR (range.skew, skew, 1.0e-5f);
            EXPECT_FALSE (range.symmetricSkew);
        }
        else
        {
            // Both ends count as steps, so a choice running from 0 to 10 has 11.
            EXPECT_EQ (p.getNumSteps(), juce::roundToInt (entry.maximum - entry.minimum) + 1);
        }
        if (entry.kind == Kind::Choice)
            EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice&> (p).choices.joinIntoString ("|"),
                       juce::String::fromUTF8 (entry.choices));

        const auto* row = catalogueRow (entry.id);
        // Fatal, since the row is dereferenced next; the entries after a missing row are then not
        // compared.
        ASSERT_NE (row, nullptr);
        EXPECT_EQ (row->law, entry.law);
        EXPECT_EQ (row->text, entry.text);
        EXPECT_EQ (row->parse, entry.parse);
    }
}

TEST (ParameterCatalogueTable, RouteParametersAndTheRouteTableAgree)
{
    namespace modulation = granular::modulation;
    auto host = std::make_unique<ParameterHost>();
    ASSERT_EQ (std::size (catalogue::routes), (size_t) modulation::numRoutes);
    for (const auto& entry : catalogue::routes)
    {
        SCOPED_TRACE (juce::String (entry.index) + " " + entry.id);
        const auto& route = modulation::routeTable[(size_t) entry.index];
        EXPECT_EQ (std::string_view (route.id), entry.id);
        EXPECT_EQ (std::string_view (route.name), entry.name);
        EXPECT_EQ (route.source, entry.source);
        EXPECT_EQ (route.destination, entry.destination);
        EXPECT_EQ (route.group, entry.group);
        // The reverse lookup must return the same index, so two routes with different indices
        // cannot share a source and destination.
        EXPECT_EQ (modulation::findRoute (entry.source, entry.destination), entry.index);

        // Routes lie in one unbroken block of the layout: index 0 is parameter 232, index 185 is
        // parameter 417.
        auto& p = layoutParameter (*host, 232 + entry.index);
        EXPECT_EQ (kindOf (p), Kind::Float);
        EXPECT_EQ (p.getParameterID(), juce::String (entry.id));
        EXPECT_EQ (p.getName (100), juce::String (entry.name));
        EXPECT_TRUE (p.isAutomatable());
        EXPECT_EQ (p.getLabel(), juce::String());
        const auto& range = p.getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, entry.minimum);
        EXPECT_FLOAT_EQ (range.end, 1.0f);
        EXPECT_FLOAT_EQ (range.interval, entry.interval);
        EXPECT_FLOAT_EQ (range.skew, 1.0f);
        EXPECT_NEAR (p.convertFrom0to1 (p.getDefaultValue()), entry.defaultValue, 1.0e-6f);
    }
}

// The slot each parameter's value reaches in the track mirror, and the form
// the slot stores it in; a slot with a rule of its own names its parameter.
TEST (ParameterCatalogueTable, EveryMirroredParameterHasItsSlot)
{
    using Mirror = granular::GranularEngine::ParameterMirror;
    for (const auto& entry : catalogue::slots)
    {
        SCOPED_TRACE (entry.id);
        const auto& info = Mirror::slotInfo (entry.slot);
        // Must be fatal: building a string_view from a null pointer is undefined.
        ASSERT_NE (info.id, nullptr);
        EXPECT_EQ (std::string_view (info.id), entry.id);
        EXPECT_EQ (info.form, entry.form);
        const int found = granular::slot::find (entry.id);
        // A negative result means the lookup does not know this ID, which is accepted; an ID it
        // does know must lead to this very slot.
        if (found >= 0)
            EXPECT_EQ (found, entry.slot);
    }
}
