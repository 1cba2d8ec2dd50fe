/*
 * Works out, for the active track, how far the modulation routes can move each registered knob and
 * where its value stands now. A pass first gathers the shared inputs into one Terms, then takes
 * the knobs in turn. For a knob, the routes are summed into a Reach, both ends of that reach go
 * through the destination's value law, and the results become positions along the knob's travel.
 * The live mark takes the same law and the same travel conversion, so it can be compared with the
 * ends. A knob without modulation has its ring reset instead.
 */
#include "panels/ModulationRings.h"

#include "panels/PanelDrawing.h"
#include "params/ModulationLaws.h"
#include "params/ModulationRoutes.h"

#include <algorithm>
#include <cmath>

namespace granular
{
namespace
{
// Ties a component ID to a route destination and a value law. The kind here is the case number in
// applyLaw's switch; it is unrelated to the kind in destinationTable that destinationScale reads.
struct KnobRow
{
    const char* id;
    int destination;
    int kind;
};

// In destination order; for 13..17 each row's first knob, then its strike knob.
constexpr KnobRow knobTable[] {
    { "position", 0, 0 },           { "scanSpeed", 1, 6 },
    { "grainSizeMs", 2, 3 },        { "densityHz", 3, 2 },
    { "positionSpread", 4, 0 },     { "scatterRotation", 5, 1 },
    { "vesmarLayer", 6, 0 },        { "smear", 7, 0 },
    { "freezePositionNorm", 8, 0 }, { "panCenter", 9, 0 },
    { "pitchSemitones", 10, 4 },    { "filterCutoffHz", 11, 7 },
    { "filterResonance", 12, 3 },   { "ringsFrequencyHz", 13, 3 },
    { "strikeTune", 13, 3 },        { "ringsStructure", 14, 0 },
    { "strikeDecay", 14, 5 },       { "ringsBrightness", 15, 0 },
    { "strikeColor", 15, 0 },       { "ringsDamping", 16, 0 },
    { "strikeExcite", 16, 0 },      { "ringsPosition", 17, 0 },
    { "strikeChance", 17, 0 },      { "ringsMix", 18, 0 },
    { "delayMix", 19, 0 },          { "reverbMix", 20, 0 },
    { "panSpread", 22, 0 },         { "sceneMorph", 23, 0 },
    { "sceneMorphY", 24, 0 },       { "lfoRateHz", 25, 3 },
    { "lfo2RateHz", 26, 3 },
};

// Must stay in ascending order, because travelProportion searches for the neighbouring pair around
// a value and takes logarithms of their ratio. The 19 entries match the 0..18 clamp in readTerms,
// and the first and last values appear again as limits in travelProportion.
constexpr double divisionBeats[19] { 0.0625,    1.0 / 12.0, 0.09375,   0.125,     1.0 / 6.0, 0.1875, 0.25,
                                     1.0 / 3.0, 0.375,      0.5,       2.0 / 3.0, 0.75,      1.0,    4.0 / 3.0,
                                     1.5,       2.0,        8.0 / 3.0, 3.0,       4.0 };

float destinationScale (int d)
{
    const int kind = modulation::destinationTable[(size_t) d].kind;
    return kind == 0 ? 0.5f : (kind == 2 ? 12.0f : 1.0f);
}

// Using floor keeps negative input in 0..1 as well: -0.25 gives 0.75.
double frac (double v) { return v - std::floor (v); }
} // namespace

ModulationRings::ModulationRings (TrackFeeds f, juce::AudioProcessorValueTreeState& state)
    : feeds (std::move (f))
    , parameters (state)
{
    // Every pass reads most route amounts; the value of each is found once.
    for (size_t row = 0; row < routeValues.size(); ++row)
        routeValues[row] = parameters.getRawParameterValue (modulation::routeTable[row].id);
}

// The timer base outlives the members during destruction, so the timer is stopped here, before the
// knobs and feeds its callback uses are gone.
ModulationRings::~ModulationRings() { stopTimer(); }

// Keeps raw pointers to two sides of the same component, so the component must stay alive for as
// long as passes run. A component that is not both a Slider and a ModulatedKnob, or whose ID is
// not listed, is ignored silently.
void ModulationRings::addKnob (juce::Component* component)
{
    auto* slider = dynamic_cast<juce::Slider*> (component);
    auto* ring = dynamic_cast<ModulatedKnob*> (component);
    if (slider == nullptr || ring == nullptr)
        return;
    const auto id = component->getComponentID();
    // This knob shares destination 2 and law 3 with grainSizeMs. Its flag lets reachOf show a ring
    // on whichever of the two matches the size sync switch.
    if (id == "grainSizeSyncDivision")
    {
        knobs.push_back ({ slider, ring, 2, 3, true });
        return;
    }
    for (const auto& row : knobTable)
        if (id == row.id)
        {
            knobs.push_back ({ slider, ring, row.destination, row.kind, false });
            return;
        }
}

float ModulationRings::routeAmount (int track, int source, int destination) const
{
    const int row = modulation::findRoute (source, destination);
    if (row < 0)
        return 0.0f;
    // While a scene morph is applied, the amount comes from the track's morphed values and the
    // parameter is bypassed, even if the feed is empty and yields 0.
    if (engineFeeds.sceneMorphApplied && engineFeeds.sceneMorphApplied (track))
        return feeds.morphedRouteAmount ? feeds.morphedRouteAmount (track, row) : 0.0f;
    const auto* value = routeValues[(size_t) row];
    return value != nullptr ? value->load() : 0.0f;
}

// What every ring of one pass reads: the sources' switches, the sync and
// region terms, what the engine published and the envelopes' route amounts.
struct ModulationRings::Terms
{
    int track = 0;
    float drift = 0.0f, motionHalf = 0.0f;
    bool sizeSync = false, densitySync = false, lfo1Synced = false, lfo2Synced = false, live = false;
    bool freezeShown = false, env1 = false, env2 = false;
    int division = 0;
    double regionLow = 0.0, regionHigh = 1.0;
    core::PublishedRates rates;
    std::array<core::EnvelopeEffectView, 2> views {};
    float e1p = 0.0f, e2p = 0.0f;
    float e1[3] {}, e2[3] {};
    bool sourceOn[7] {};
};

// The summed reach of a knob's routes: L..H around the value; f scales the
// low side and x, y widen it where an envelope shapes the destination.
struct ModulationRings::Reach
{
    double L = 0.0, H = 0.0, f = 1.0, x = 0.0, y = 0.0;
    bool modulated = false;
};

ModulationRings::Terms ModulationRings::readTerms() const
{
    auto raw = [this] (const char* id) { return reads (id); };
    auto on = [&raw] (const char* id) { return raw (id) > 0.5f; };

    Terms terms;
    // The clamp keeps the index within four tracks whatever the feed returns.
    const int t = juce::jlimit (0, 3, feeds.activeTrack ? feeds.activeTrack() : 0);
    terms.track = t;
    const bool lfo1 = on ("lfoEnabled"), lfo2 = on ("lfo2Enabled");
    terms.drift = panel::limitLow (raw ("driftAmount"), 0.0f, 1.0f);
    terms.env1 = on ("cloudEnvEnabled");
    terms.env2 = on ("cloudEnv2Enabled");
    const bool randomOn = on ("randomEnabled"), freezeOn = on ("freeze");
    terms.sizeSync = on ("grainSizeSyncEnabled");
    terms.densitySync = on ("densitySyncEnabled");
    // Global sync counts as sync for both LFOs, whatever their own switches say.
    terms.lfo1Synced = on ("globalSyncEnabled") || on ("lfoSyncEnabled");
    terms.lfo2Synced = on ("globalSyncEnabled") || on ("lfo2SyncEnabled");
    terms.division = juce::jlimit (0, 18, panel::roundHalfAway (raw ("grainSizeSyncDivision")));
    terms.live = on ("sourceMode");
    const float r1 = panel::limitLow (raw ("regionStart"), 0.0f, 1.0f),
                r2 = panel::limitLow (raw ("regionEnd"), 0.0f, 1.0f);
    // The region's two ends may be stored crossed: 0.8 and 0.2 still give 0.2..0.8.
    terms.regionLow = juce::jmin (r1, r2);
    terms.regionHigh = juce::jmax (r1, r2);
    terms.motionHalf = panel::limitLow (raw ("motionAmount"), 0.0f, 1.0f) * 0.5f;

    // Decides whether destination 8 may show a ring. A live source with freezeSource below 0.5
    // shows it outright; otherwise a freezeStyle of 0.5 or more hides it, and after that a
    // negative freezeVariation does. A state without that last parameter shows it.
    if (raw ("sourceMode") > 0.5f && raw ("freezeSource") < 0.5f)
        terms.freezeShown = true;
    else if (raw ("freezeStyle") >= 0.5f)
        terms.freezeShown = false;
    else
        terms.freezeShown = ! hasFreezeVariation || raw ("freezeVariation") >= 0.0f;

    terms.rates = engineFeeds.publishedRates ? engineFeeds.publishedRates (t) : core::PublishedRates {};
    terms.views =
        engineFeeds.envelopeViews ? engineFeeds.envelopeViews (t) : std::array<core::EnvelopeEffectView, 2> {};
    // Sources 3 and 6 are the two envelopes. Their amounts for destination 0 and for 2..4 are kept
    // apart, because reachOf treats them as an offset and as scales.
    terms.e1p = routeAmount (t, 3, 0);
    terms.e2p = routeAmount (t, 6, 0);
    for (int i = 0; i < 3; ++i)
        terms.e1[i] = routeAmount (t, 3, 2 + i);
    for (int i = 0; i < 3; ++i)
        terms.e2[i] = routeAmount (t, 6, 2 + i);
    // The order is the source index used by findRoute and by the loop in reachOf, so entries must
    // not be rearranged. Source 2 has no switch and counts as on when the drift amount is above
    // zero.
    const bool sourceOn[7] { lfo1, lfo2, terms.drift > 0.0f, terms.env1, randomOn, freezeOn, terms.env2 };
    std::copy (std::begin (sourceOn), std::end (sourceOn), std::begin (terms.sourceOn));
    return terms;
}

// Adds up the worst case of all active routes, as if every source reached its extreme at the same
// moment. The result is in offset units, before the value law is applied.
ModulationRings::Reach ModulationRings::reachOf (const KnobEntry& entry, const Terms& terms) const
{
    const int d = entry.destination;
    const float k = destinationScale (d);
    Reach r;
    for (int s = 0; s < 7; ++s)
    {
        const int row = modulation::findRoute (s, d);
        if (row < 0 || ! terms.sourceOn[s])
            continue;
        // Envelope routes of this group stay out of the plain sum; shapeBy below handles the
        // envelopes' effect on destinations 0 and 2..4.
        if ((s == 3 || s == 6) && modulation::routeTable[(size_t) row].group == 1)
            continue;
        const float A = routeAmount (terms.track, s, d);
        // Written as a negated comparison so that a NaN amount is skipped along with those too
        // small to matter.
        if (! (std::abs (A) >= 0.00005f))
            continue;
        // These sources swing both ways, so the sign of the amount is irrelevant: k = 0.5 and A =
        // -0.4 widen the reach by 0.2 on either side.
        if (s == 0 || s == 1 || s == 4)
        {
            r.L -= k * std::abs (A);
            r.H += k * std::abs (A);
        }
        else if (s == 2)
        {
            r.L -= k * std::abs (A) * terms.drift;
            r.H += k * std::abs (A) * terms.drift;
        }
        else
        {
            // The remaining sources push one way, so the sign picks the side: k = 0.5 and A = -0.4
            // lower L by 0.2 and leave H alone.
            const double w = k * A;
            r.L += juce::jmin (w, 0.0);
            r.H += juce::jmax (w, 0.0);
        }
        r.modulated = true;
    }
    auto shapeBy = [&] (bool envOn, float position, const float* scales)
    {
        if (! envOn)
            return;
        // An envelope moves the position by up to half its amount, towards one side: 0.6 adds 0.3
        // to y and nothing to x.
        if (d == 0 && position != 0.0f)
        {
            r.x += juce::jmin (position / 2.0, 0.0);
            r.y += juce::jmax (position / 2.0, 0.0);
            r.modulated = true;
        }
        if (d >= 2 && d <= 4 && scales[d - 2] > 0.0f)
        {
            const float X = scales[d - 2];
            // The scale lowers the bottom end alone, as updateRing passes 1 for the top. An amount
            // of 0.3 gives 0.7, and two envelopes at 0.5 multiply to 0.25. Amounts above 0.98 stop
            // at 0.02, which keeps the factor above zero.
            r.f *= X > 0.98f ? 0.02 : juce::jmin (1.0 - X, 1.0);
            r.modulated = true;
        }
    };
    shapeBy (terms.env1, terms.e1p, terms.e1);
    shapeBy (terms.env2, terms.e2p, terms.e2);

    const auto& rates = terms.rates;
    // Some knobs show no ring even with active routes: an LFO rate locked to the clock, the freeze
    // position when it is not shown, and the grain size knob that does not match the sync mode.
    if ((d == 25 && rates.lfo1ClockLocked) || (d == 26 && rates.lfo2ClockLocked) || (d == 8 && ! terms.freezeShown)
        || (d == 2 && entry.showsNoteDivision != terms.sizeSync))
        r.modulated = false;
    return r;
}

namespace
{
using Entry = ModulationRings::KnobEntry;

// The value the ring is drawn around: the knob's, or the rate the engine runs
// at while a sync or a floor overrides it.
template<typename Terms>
double ringCentre (const Entry& entry, const Terms& terms)
{
    // The terms type is a template parameter because ModulationRings::Terms is private: a free
    // function cannot name it but can deduce it.
    const int d = entry.destination;
    const auto& rates = terms.rates;
    double Z = entry.slider->getValue();
    // A published value of zero means the engine has reported nothing yet, so the knob's own value
    // stays the centre. The same test guards the three rates below.
    if (d == 3 && rates.density > 0.0f && (terms.densitySync || Z < rates.densityFloor))
        Z = rates.density;
    if (d == 2 && rates.grainSize > 0.0f && terms.sizeSync)
        Z = rates.grainSize;
    if (d == 25 && rates.lfo1Rate > 0.0f && terms.lfo1Synced)
        Z = rates.lfo1Rate;
    if (d == 26 && rates.lfo2Rate > 0.0f && terms.lfo2Synced)
        Z = rates.lfo2Rate;
    return Z;
}

// The destination's value law: Z moved by offset a (b for Position, c as a
// scale), as the engine applies it.
template<typename Terms>
double applyLaw (const Entry& entry, const Terms& terms, double Z, double a, double b, double c)
{
    const int d = entry.destination;
    const auto& rates = terms.rates;
    if (d == 0)
        return applyModulationDepth (Z, a + b, terms.regionLow, terms.regionHigh, terms.live);
    if (d == 8)
    {
        if (a == 0.0)
            return Z;
        // The offset is doubled and used as the share of the remaining way to an end, so the
        // result stays in 0..1. With Z = 0.4, a = 0.25 gives 0.7 and a = -0.25 gives 0.2.
        const double e = juce::jlimit (-1.0, 1.0, 2.0 * a), g = juce::jlimit (0.0, 1.0, Z);
        return e > 0.0 ? g + e * (1.0 - g) : g + g * e;
    }
    double v = Z;
    if (d == 4)
        v = juce::jlimit (0.0, 1.0, Z + terms.motionHalf);
    double result;
    // Kinds 2, 3, 5 and 7 are exponential, with one, two, three and four octaves per unit of a;
    // kind 7 with a = 0.5 multiplies by 4. Kind 1 wraps into -0.5..0.5, so 0.4 + 0.3 becomes -0.3.
    // Kind 6 is linear, from zero at a = -1 to double at a = 1.
    switch (entry.mappingKind)
    {
        case 1: result = v + a - std::floor (v + a + 0.5); break;
        case 2: result = v * c * std::exp2 (a); break;
        case 3: result = v * c * std::exp2 (2.0 * a); break;
        case 4: result = v + a; break;
        case 5: result = v * std::exp2 (3.0 * a); break;
        case 6: result = a >= -1.0 ? v * juce::jmin (a + 1.0, 2.0) : 0.0; break;
        case 7: result = v * std::exp2 (4.0 * a); break;
        default:
            if (d == 9)
                return modulation::modulateAboveFloor ((float) v, (float) a, -1.0f);
            if (d == 4)
                return modulation::modulateUnit ((float) (v * c), (float) a);
            result = modulation::modulateUnit ((float) v, (float) a);
    }
    if (d == 3 && rates.densityFloor > 0.0f)
        result = juce::jmax (result, (double) rates.densityFloor);
    // The limit is 4000 unless the centre is already higher, so a centre of 5000 is not pulled
    // down.
    if (d == 2)
        result = juce::jmin (result, juce::jmax (Z, 4000.0));
    return result;
}

// Where a value sits along the knob's travel, 0..1; a note-division knob
// reads it as a position among the divisions.
template<typename Terms>
float travelProportion (const Entry& entry, const Terms& terms, double v)
{
    if (entry.showsNoteDivision)
    {
        const int division = terms.division;
        // The ratio o / n is the length of one beat, which turns v into beats. With division 12 (1
        // beat) at 500 ms, v = 250 gives r = 0.5, which is entry 9 and so 9 / 18 = 0.5 of the
        // travel. Without a published size, a tempo of 120 stands in.
        const double o = terms.rates.grainSize > 0.0f ? terms.rates.grainSize : syncDivisionMs (division, 120.0);
        const double n = divisionBeats[division];
        if (! (o / n > 0.0) || ! (v > 0.0))
            return 0.0f;
        const double r = v * n / o;
        if (r <= 0.0625)
            return 0.0f;
        if (r >= 4.0)
            return 1.0f;
        // The two returns above leave r strictly between the first and last entries, so the search
        // finds a pair and j + 1 stays inside the table.
        int j = 0;
        while (j < 17 && ! (divisionBeats[j] < r && r <= divisionBeats[j + 1]))
            ++j;
        return (float) ((j + std::log (r / divisionBeats[j]) / std::log (divisionBeats[j + 1] / divisionBeats[j]))
                        / 18.0);
    }
    // Infinity goes to the matching end of the travel; NaN fails the comparison and gives 0.
    if (! std::isfinite (v))
        return v > 0.0 ? 1.0f : 0.0f;
    auto* slider = entry.slider;
    const double limited = juce::jlimit (slider->getMinimum(), slider->getMaximum(), v);
    return juce::jlimit (0.0f, 1.0f, (float) slider->valueToProportionOfLength (limited));
}
} // namespace

// The live value mark: what the engine applies now, through the same law.
float ModulationRings::liveMark (const KnobEntry& entry, const Terms& terms, double Z) const
{
    const int d = entry.destination;
    const auto& views = terms.views;
    const int dm = juce::jlimit (0, 28, d);
    const double P = engineFeeds.destinationModulation ? engineFeeds.destinationModulation (terms.track, dm) : 0.0;
    // The envelopes' offsets add up, while their scales below multiply. Other destinations keep
    // the neutral 0 and 1.
    const double e = d == 0 ? (double) views[0].positionOffset + views[1].positionOffset : 0.0;
    double g = 1.0;
    if (d == 2)
        g = (double) views[0].sizeScale * views[1].sizeScale;
    else if (d == 3)
        g = (double) views[0].densityScale * views[1].densityScale;
    else if (d == 4)
        g = (double) views[0].sprayScale * views[1].sprayScale;
    // A value that is not finite is replaced by its neutral one, so it cannot reach the law or the
    // stored mark.
    return travelProportion (entry, terms,
                             applyLaw (entry, terms, Z, std::isfinite (P) ? P : 0.0, std::isfinite (e) ? e : 0.0,
                                       std::isfinite (g) ? g : 1.0));
}

void ModulationRings::updateRing (KnobEntry& entry, const Terms& terms) const
{
    auto* ring = entry.ring;
    auto* slider = entry.slider;
    const auto reach = reachOf (entry, terms);
    if (! reach.modulated)
    {
        // Resetting happens once, when the ring disappears, so an unmodulated knob is not
        // repainted on later passes. The assignment replaces just the ModulatedKnob part of the
        // component.
        if (ring->ringShown())
        {
            *ring = ModulatedKnob {};
            slider->repaint();
        }
        return;
    }

    const double Z = ringCentre (entry, terms);
    const double lo = applyLaw (entry, terms, Z, reach.L, reach.x, reach.f);
    const double hi = applyLaw (entry, terms, Z, reach.H, reach.y, 1.0);
    // Sorting the two results keeps start at or below end whichever way the law maps them.
    float start = travelProportion (entry, terms, juce::jmin (lo, hi));
    float end = travelProportion (entry, terms, juce::jmax (lo, hi));
    bool wraps = false;
    if (entry.mappingKind == 1)
    {
        // A rotation is circular, so the linear ends are replaced. A reach of a full turn or more
        // covers the whole travel.
        if (reach.H - reach.L >= 1.0)
        {
            start = 0.0f;
            end = 1.0f;
        }
        else
        {
            // Adding 0.5 moves the law's -0.5..0.5 range to 0..1. Z = 0.4 with a reach of 0.2
            // either way starts at 0.7 and ends at 0.1, and the start being larger marks the arc
            // as crossing the seam.
            start = (float) frac (Z + reach.L + 0.5);
            end = (float) frac (Z + reach.H + 0.5);
            wraps = start > end;
        }
    }

    const float mark = liveMark (entry, terms, Z);
    // Differences are measured against the values last stored, not those of the previous pass, so
    // a slow drift adds up until it passes the threshold and gets drawn.
    if (! ring->ringShown() || std::abs (start - ring->ringStart) > 0.002f || std::abs (end - ring->ringEnd) > 0.002f
        || wraps != ring->ringWraps || std::abs (mark - ring->valueMark) >= 0.015292858f)
    {
        ring->ringStart = start;
        ring->ringEnd = end;
        ring->valueMark = mark;
        ring->ringWraps = wraps;
        if (slider->getWidth() > 0 && slider->getHeight() > 0)
            slider->repaint();
    }
}

void ModulationRings::updateRings()
{
    // The terms are read once for the whole pass, so all the knobs are drawn from the same
    // switches and rates.
    const auto terms = readTerms();
    for (auto& entry : knobs)
        updateRing (entry, terms);
}
} // namespace granular
