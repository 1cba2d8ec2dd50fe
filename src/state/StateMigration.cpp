/*
 * Rewrites the tree of an older state in place so that its values carry their present meaning.
 * detectStateVersion tells which conversions a document already has, and upgradeStateTree runs the
 * others on the "PARAM" children. Several conversions would change a value again on a second run,
 * so the flags must match the tree. Scene cells keep their window shapes as root properties, which
 * upgradeSceneWindowShapes converts through the same remapWindowShape. removeVersionMarkers
 * deletes what the detection reads, so it belongs after it.
 */
#include "state/StateMigration.h"

#include "state/StateDocument.h"

#include "params/ParameterNames.h"

#include <algorithm>
#include <cmath>

namespace granular::state
{
namespace
{
const juce::Identifier paramType { "PARAM" };
const juce::Identifier idKey { "id" };
const juce::Identifier valueKey { "value" };

// The last "PARAM" child with that id, or an invalid tree.
juce::ValueTree findParam (const juce::ValueTree& tree, const char* id)
{
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        auto child = tree.getChild (i);
        if (child.hasType (paramType) && child.getProperty (idKey).toString() == id)
            return child;
    }
    return {};
}

float valueOf (const juce::ValueTree& param, float whenMissing)
{
    const auto* value = param.getPropertyPointer (valueKey);
    if (value == nullptr)
        return whenMissing;
    // A value that is not finite is treated like a missing one, so the callers' arithmetic starts
    // from a finite number.
    const auto number = (float) numberOf (*value);
    return std::isfinite (number) ? number : whenMissing;
}

// Nearest integer, ties to even, without overflow.
int choiceIndex (float value) noexcept
{
    if (! std::isfinite (value))
        return 0;
    // 2.5 gives 2 and 3.5 gives 4. The clamp comes first because casting a float beyond int's
    // range is undefined.
    return (int) std::nearbyint (std::clamp (value, -1.0e6f, 1.0e6f));
}

// A ValueTree copy refers to the same node, so setting the property on this by-value parameter
// changes the tree it was found in.
void setValue (juce::ValueTree param, double value) { param.setProperty (valueKey, value, nullptr); }

// Does not look for an existing child: use it only where the ID is known to be absent, else
// setOrAppend.
void appendParam (juce::ValueTree& tree, const char* id, double value)
{
    juce::ValueTree param (paramType);
    param.setProperty (idKey, id, nullptr);
    param.setProperty (valueKey, value, nullptr);
    tree.appendChild (param, nullptr);
}

void setOrAppend (juce::ValueTree& tree, const char* id, double value)
{
    if (auto param = findParam (tree, id); param.isValid())
        setValue (param, value);
    else
        appendParam (tree, id, value);
}

// Gives 1 + log10 (x) / 2, held within 0.001..1: 0.1 becomes 0.5, 0.01 and below become 0.001, 1
// and above become 1.
float logWarp (float x) noexcept
{
    const float l = 0.5f * std::log10 (std::max (x, 0.01f));
    if (l < -0.999f)
        return 0.001f;
    return std::min (1.0f + l, 1.0f);
}
} // namespace

StateVersionFlags detectStateVersion (const juce::ValueTree& tree)
{
    StateVersionFlags flags;
    if (const auto* version = tree.getPropertyPointer ("stateVersion"))
    {
        const double number = numberOf (*version);
        // The clamp keeps the cast in range. An unreadable version counts as 0 and sets no flag,
        // so every flagged conversion runs; version 4 leaves only the window shapes and the chord
        // set to convert.
        const int v = std::isfinite (number) ? (int) std::clamp (number, -1.0e9, 1.0e9) : 0;
        flags.volumesUpgraded = v >= 2;
        flags.freezeStepUpgraded = v >= 3;
        flags.stepsEveryUpgraded = v >= 4;
        flags.windowShapesUpgraded = v >= 5;
        flags.chordSetUpgraded = v >= 6;
        return flags;
    }
    // Without a version number, three single properties show which conversions were done. No such
    // property exists for window shapes and chord set, so those flags keep their initial values.
    flags.volumesUpgraded = tree.hasProperty ("faderPostFx");
    flags.freezeStepUpgraded = tree.hasProperty ("freezeStepHats");
    flags.stepsEveryUpgraded = tree.hasProperty ("stepsEveryCount");
    return flags;
}

void upgradeStateTree (juce::ValueTree& tree, const StateVersionFlags& flags)
{
    // Resonator note tracking became the body's follow choice "Note".
    if (auto tracking = findParam (tree, "ringsNoteTracking");
        tracking.isValid() && valueOf (tracking, 0.0f) > 0.5f && ! findParam (tree, "bodyFollow").isValid())
    {
        // An existing "bodyFollow" wins over the old switch. Once it is appended, it also stops
        // this step from running again.
        appendParam (tree, "bodyFollow", 1.0);
        setValue (tracking, 0.0);
    }

    // "Track N Steps" divisions became a 1/16 division that follows track N.
    if (auto division = findParam (tree, "densitySyncDivision");
        division.isValid() && ! findParam (tree, "stepsTrack").isValid())
    {
        // Choices 16 to 19 stand for tracks 1 to 4: 18 becomes division 4 with "stepsTrack" 3.
        // "stepsTrack" is known to be absent here, but "stepsMode" may exist, hence setOrAppend.
        const int i = choiceIndex (valueOf (division, 0.0f));
        if (i >= 16 && i <= 19)
        {
            setValue (division, 4.0);
            appendParam (tree, "stepsTrack", (double) (i - 15));
            setOrAppend (tree, "stepsMode", 1.0);
        }
    }

    // Needs no flag: it returns by itself when "filterEnabled" is present.
    upgradeFilter (tree);
    if (! flags.volumesUpgraded)
        upgradeVolumes (tree);
    if (! flags.freezeStepUpgraded)
        upgradeFreezeStyle (tree);
    if (! flags.stepsEveryUpgraded)
        upgradeStepsEvery (tree);
    if (! flags.windowShapesUpgraded)
        upgradeWindowShape (tree);
    if (! flags.chordSetUpgraded)
        upgradeChordSet (tree);
}

void upgradeFilter (juce::ValueTree& tree)
{
    auto type = findParam (tree, "filterType");
    if (! type.isValid() || findParam (tree, "filterEnabled").isValid())
        return;
    // The old list had "off" as its entry 0. Taking it out moves the others down by one: 3 becomes
    // enabled with type 2, and 0 becomes disabled with type 0.
    const int t = std::clamp (choiceIndex (valueOf (type, 0.0f)), 0, 3);
    appendParam (tree, "filterEnabled", t > 0 ? 1.0 : 0.0);
    setValue (type, (double) std::max (t - 1, 0));
}

// Turns the shuffle gain from an absolute level into one relative to the main volume: main -6 and
// shuffle -10 give -4. A second run would give 2, so the flag must keep it to one.
void upgradeVolumes (juce::ValueTree& tree)
{
    auto main = findParam (tree, "mainCloudVolumeDb");
    if (! main.isValid())
        return;
    const float m = valueOf (main, 0.0f);
    if (m == 0.0f)
        return;
    auto shuffle = findParam (tree, "freezeShuffleGainDb");
    // A missing shuffle gain counts as 0 dB, so with main at -6 a gain of 6 is appended.
    const float s = shuffle.isValid() ? valueOf (shuffle, 0.0f) : 0.0f;
    float r = s - m;
    r = r < -60.0f ? -60.0f : std::min (r, 24.0f);
    setOrAppend (tree, "freezeShuffleGainDb", (double) r);
}

void upgradeFreezeStyle (juce::ValueTree& tree)
{
    auto style = findParam (tree, "freezeStyle");
    if (! style.isValid())
        return;
    const int index = choiceIndex (valueOf (style, 0.0f));
    if (index != 1 && index != 3 && index != 4)
        return;
    auto step = findParam (tree, "freezeStep");
    // A missing step counts as choice 2, so it is written out as 0 just like a stored 2; other
    // steps stay as they are.
    const int k = step.isValid() ? choiceIndex (valueOf (step, 2.0f)) : 2;
    if (k == 2)
        setOrAppend (tree, "freezeStep", 0.0);
}

void upgradeStepsEvery (juce::ValueTree& tree)
{
    // Indexed by the old choice: old 5 becomes 1, old 1 becomes 2. A second pass would move that 1
    // on to 2.
    static constexpr int oldToNew[9] = { 0, 2, 4, 5, 6, 1, 3, 7, 8 };
    // Converts each child with this ID, while findParam would give only the last one.
    for (auto child : tree)
        if (child.hasType (paramType) && child.getProperty (idKey).toString() == "stepsEvery")
            setValue (child, (double) oldToNew[std::clamp (choiceIndex (valueOf (child, 0.0f)), 0, 8)]);
}

void upgradeWindowShape (juce::ValueTree& tree)
{
    auto shapeParam = findParam (tree, "windowShape");
    if (! shapeParam.isValid())
        return;
    int shape = choiceIndex (valueOf (shapeParam, 0.0f));
    auto parameter = findParam (tree, "windowShapeParam");
    // A missing parameter takes part as 0.5 and is appended only if the remap moves it: old shape
    // 4 adds one, old shape 5 does not.
    float p = parameter.isValid() ? valueOf (parameter, 0.5f) : 0.5f;
    remapWindowShape (shape, p);
    setValue (shapeParam, (double) shape);
    if (parameter.isValid())
        setValue (parameter, (double) p);
    else if (p != 0.5f)
        appendParam (tree, "windowShapeParam", (double) p);
}

void upgradeChordSet (juce::ValueTree& tree)
{
    for (auto child : tree)
        if (child.hasType (paramType) && child.getProperty (idKey).toString() == "chordSet")
        {
            // The clamp bounds the index handed to chordDisplayIndex, whatever number the document
            // holds.
            const int old = std::clamp (choiceIndex (valueOf (child, 0.0f)), 0, 12);
            setValue (child, (double) harmony::chordDisplayIndex (old));
        }
}

// Maps an old shape number and its parameter to the new pair in place. The input must still be in
// the old numbering, as the same numbers mean other shapes afterwards: old 5 gives 4, which a
// second call would turn into 2. Old 1 and 6 to 10 leave p as it is, and an unknown number becomes
// shape 0.
void remapWindowShape (int& shape, float& p) noexcept
{
    switch (shape)
    {
        case 1: shape = 1; break;
        case 2:
            shape = 2;
            p = logWarp (p);
            break;
        case 3:
        {
            if (! (p >= 0.001f)) // below 0.001, or not a number
            {
                shape = 1;
                // This is what the formula below gives at the bound, 2.133 * 0.001, so the result
                // does not jump there.
                p = 0.002133f;
                break;
            }
            // One old shape splits into three by its parameter: 0.3 gives shape 1 with p about
            // 0.64, 0.4 gives shape 2 with p about 0.755, and 0.45 or more gives shape 4 with p
            // 0.5.
            const float a = std::min (p, 0.5f);
            if (a < 0.32f)
            {
                shape = 1;
                p = std::min (2.133f * a, 1.0f);
            }
            else if (a < 0.45f)
            {
                shape = 2;
                p = logWarp (0.324f - 1.3f * (a - 0.4f));
            }
            else
            {
                shape = 4;
                p = 0.5f;
            }
            break;
        }
        case 4:
            shape = 2;
            // The stored p is replaced, so what the document held for this shape has no effect.
            p = 0.5791812f;
            break;
        case 5:
            shape = 4;
            p = 0.5f;
            break;
        case 6: shape = 3; break;
        case 7: shape = 4; break;
        case 8: shape = 5; break;
        case 9: shape = 6; break;
        case 10: shape = 7; break;
        default: shape = 0; break;
    }
}

void upgradeSceneWindowShapes (juce::ValueTree& tree)
{
    // The prefixes are gathered before anything is written, because setting a missing parameter
    // property below adds to the list this loop walks by index. Names ending in "WindowShapeParam"
    // do not match the ending.
    juce::StringArray prefixes;
    const juce::String ending ("WindowShape");
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i).toString();
        // A document holds sixteen cells and two legacy ones; a flood of such
        // keys is cut short before the quadratic property look-ups below.
        if (name.endsWith (ending) && prefixes.size() < 64)
            prefixes.add (name.dropLastCharacters (ending.length()));
    }
    for (const auto& prefix : prefixes)
    {
        const juce::Identifier shapeKey (prefix + "WindowShape");
        const juce::Identifier paramKey (prefix + "WindowShapeParam");
        const double shapeNumber = numberOf (tree.getProperty (shapeKey, 0));
        // Truncated, as readSceneCell does with choices: 3.7 is 3. The "PARAM" children go through
        // choiceIndex instead, which rounds.
        int shape = std::isfinite (shapeNumber) ? (int) std::clamp (shapeNumber, -1.0e6, 1.0e6) : 0;
        float p = 0.5f;
        if (const auto* value = tree.getPropertyPointer (paramKey))
        {
            const auto number = (float) numberOf (*value);
            p = std::isfinite (number) ? number : 0.5f;
        }
        remapWindowShape (shape, p);
        tree.setProperty (shapeKey, shape, nullptr);
        // Written even if the cell had no such property, so the new shape is stored together with
        // the parameter it was mapped with.
        tree.setProperty (paramKey, (double) p, nullptr);
    }
}

// After this, detectStateVersion can no longer tell the tree's age, so its flags have to be taken
// beforehand.
void removeVersionMarkers (juce::ValueTree& tree)
{
    for (const char* key : { "stateVersion", "faderPostFx", "freezeStepHats", "stepsEveryCount" })
        if (tree.hasProperty (key))
            tree.removeProperty (key, nullptr);
}
} // namespace granular::state
