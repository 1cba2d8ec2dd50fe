#pragma once

#include <cstdint>
#include <span>

// A row of the parameter catalogue and its builders: each line reads close to
// how the parameter reads: ID, display name, range, default, then only what
// differs from the plain case.
namespace granular::params
{
enum class Kind : std::uint8_t
{
    Float,
    Bool,
    Choice,
    Int
};

// How a float's value maps to 0..1. Stepped covers linear and skewed ranges.
enum class Law : std::uint8_t
{
    Stepped,
    Fader,
    SliceCount,
    GrainPeriods,
    InputGain,
    WindowAttack,
    WindowRate
};

enum class Text : std::uint8_t
{
    Default,
    Percent,
    SignedPercent,
    CompactPercent,
    CurvePercent,
    LogExp,
    Number,
    Decibel,
    InputGain,
    Attack,
    Ratio,
    Times,
    RateMultiplier,
    DivisionName,
    DivisionCount,
    SliceCount,
    Semitone, // int
    OffOrCount, // int
};

enum class Parse : std::uint8_t
{
    Default,
    Percent,
    SignedPercent,
    PlainPercent,
    Decibel,
    AutoOrValue,
    SliceCount,
    Ratio
};

// Where a choice list comes from: literal texts ('|'-separated) or a name list.
enum class ChoiceList : std::uint8_t
{
    Literal,
    ChordTypesInDisplayOrder,
    ScaleTypes,
    ChordOrders,
    ChordRates,
    WalkLengths,
    WalkMoods,
    WalkLocks,
    WalkFollows,
    Voicings,
    MelodyRanges,
    TuningModes,
    RandomRates,
};

// Where a parameter's knob sits in the editor window.
enum class KnobPlace : std::uint8_t
{
    None, // no knob
    Column, // the cards beside the pages, shown with every page
    FxPage,
    ModulationPage,
    Master, // the master view
};
inline constexpr int numKnobPlaces = 5;

// The editor card a knob sits on (None: its place lays it out on its own).
enum class KnobCard : std::uint8_t
{
    None,
    Lfo1,
    Lfo2,
    CloudEnv1,
    CloudEnv2,
    Window,
    Morph,
    Matrix,
    Random,
    Delay,
    Grain,
    Freeze,
    Timbre,
    Pitch,
    Filter,
    Body,
    Vibrato,
    Reverb,
    Flanger,
    Chorus,
    Master, // the master view: row 0 the bus reverb, 1 the dynamics, 2 and 3 the EQ's
};

// Where on its card a knob sits: the card's row (or section), the cell in it,
// and its turn among the knobs sharing the cell (one of them shows at a time).
struct KnobSpot
{
    int row = 0;
    int cell = 0;
    int share = 0;
};

// How the engine's per-track mirror copies a parameter into the slot the row
// declares (None: the row has no slot of its own). Global: the same value in
// every track's mirror.
enum class SlotCopy : std::uint8_t
{
    None,
    Value, // float
    Index, // truncated toward zero, int
    Rounded, // rounded, halves away from zero, int
    Flag, // 1 above 0.5, else 0, int
    Percent, // 0..100 as a fraction, float
    Global,
};

// What a preset load does with the parameter: sets it from the preset (No),
// or keeps the value it has: an instrument-wide setting, which a session file
// also stores on its own (Session), or the track's own level and play state
// (Track).
enum class Kept : std::uint8_t
{
    No,
    Session,
    Track,
};

struct ParameterRow
{
    const char* id = nullptr;
    const char* name = nullptr;
    Kind kind = Kind::Float;
    float minimum = 0.0f; // choice: unused; int: minimum
    float maximum = 1.0f;
    float interval = 0.0f;
    float skew = 1.0f;
    Law law = Law::Stepped;
    float defaultValue = 0.0f; // bool 0/1, choice index, int value
    const char* label = nullptr; // UTF-8
    Text text = Text::Default;
    Parse parse = Parse::Default;
    ChoiceList list = ChoiceList::Literal;
    const char* choices = nullptr;
    int numChoices = 0; // for the name lists
    bool automatable = true;
    // The parameter's knob: its caption (UTF-8), its place, and its rank in the
    // order the editor makes the knobs in (1 up; 0: no knob), which is also
    // their stacking order and the order the controller walks them in.
    const char* knobCaption = nullptr;
    KnobPlace knobPlace = KnobPlace::None;
    int knobOrder = 0;
    KnobCard knobCard = KnobCard::None;
    KnobSpot knobSpot;
    SlotCopy slot = SlotCopy::None;
    Kept kept = Kept::No;
    // The parameter is one of the values a stored scene holds and the morph
    // blends: its place in the stored scene (1 up; 0: not in a scene) and the
    // value an empty scene holds for it, which a stored scene lacking the value
    // loads with.
    int sceneRank = 0;
    float sceneDefault = 0.0f;

    constexpr ParameterRow skewed (float s) const
    {
        auto r = *this;
        r.skew = s;
        return r;
    }
    constexpr ParameterRow labelled (const char* l) const
    {
        auto r = *this;
        r.label = l;
        return r;
    }
    constexpr ParameterRow shown (Text t, Parse p = Parse::Default) const
    {
        auto r = *this;
        r.text = t;
        r.parse = p;
        return r;
    }
    constexpr ParameterRow withLaw (Law l) const
    {
        auto r = *this;
        r.law = l;
        return r;
    }
    constexpr ParameterRow notAutomatable() const
    {
        auto r = *this;
        r.automatable = false;
        return r;
    }
    constexpr ParameterRow keptOnPresetLoad (Kept k) const
    {
        auto r = *this;
        r.kept = k;
        return r;
    }
    constexpr ParameterRow knob (int order, const char* caption, KnobPlace place) const
    {
        auto r = *this;
        r.knobOrder = order;
        r.knobCaption = caption;
        r.knobPlace = place;
        return r;
    }
    // The knob sits on `card`, at `spot`: the card lays out the knobs whose
    // rows name it, so a new knob joins its card by this mark alone.
    constexpr ParameterRow onCard (KnobCard card, KnobSpot spot = {}) const
    {
        auto r = *this;
        r.knobCard = card;
        r.knobSpot = spot;
        return r;
    }
    // The parameter is in every scene, at `rank`; an empty scene holds its
    // default, or `emptyValue` where the stored scenes fix another.
    constexpr ParameterRow inScene (int rank) const { return inScene (rank, defaultValue); }
    constexpr ParameterRow inScene (int rank, float emptyValue) const
    {
        auto r = *this;
        r.sceneRank = rank;
        r.sceneDefault = emptyValue;
        return r;
    }
    // The row declares a mirror slot that copies it: floats and bools as a
    // float, choices and ints as an index, unless another copy is named.
    constexpr ParameterRow mirrored() const
    {
        return mirrored (kind == Kind::Choice || kind == Kind::Int ? SlotCopy::Index : SlotCopy::Value);
    }
    constexpr ParameterRow mirrored (SlotCopy copy) const
    {
        auto r = *this;
        r.slot = copy;
        return r;
    }
};

constexpr ParameterRow floatRow (const char* id, const char* name, float minimum, float maximum, float interval,
                                 float defaultValue)
{
    ParameterRow r;
    r.id = id;
    r.name = name;
    r.minimum = minimum;
    r.maximum = maximum;
    r.interval = interval;
    r.defaultValue = defaultValue;
    return r;
}

// A float on one of the custom laws (interval 0, the law's own functions).
constexpr ParameterRow lawRow (const char* id, const char* name, Law law, float minimum, float maximum,
                               float defaultValue)
{
    auto r = floatRow (id, name, minimum, maximum, 0.0f, defaultValue);
    r.law = law;
    return r;
}

constexpr ParameterRow boolRow (const char* id, const char* name, bool defaultValue)
{
    ParameterRow r;
    r.id = id;
    r.name = name;
    r.kind = Kind::Bool;
    r.defaultValue = defaultValue ? 1.0f : 0.0f;
    return r;
}

constexpr ParameterRow choiceRow (const char* id, const char* name, const char* choices, int defaultIndex)
{
    ParameterRow r;
    r.id = id;
    r.name = name;
    r.kind = Kind::Choice;
    r.choices = choices;
    r.defaultValue = (float) defaultIndex;
    return r;
}

constexpr ParameterRow namedChoiceRow (const char* id, const char* name, ChoiceList list, int numChoices,
                                       int defaultIndex)
{
    auto r = choiceRow (id, name, nullptr, defaultIndex);
    r.list = list;
    r.numChoices = numChoices;
    return r;
}

constexpr ParameterRow intRow (const char* id, const char* name, int minimum, int maximum, int defaultValue)
{
    ParameterRow r;
    r.id = id;
    r.name = name;
    r.kind = Kind::Int;
    r.minimum = (float) minimum;
    r.maximum = (float) maximum;
    r.interval = 1.0f;
    r.defaultValue = (float) defaultValue;
    return r;
}

} // namespace granular::params
