/*
 * Keeps the brightness, captions, value texts and visibility of the editor's controls in step with
 * the parameters and the engine, one timer tick at a time. Each tick gathers live facts, has
 * granular::rules turn them and the parameters into terms, and then applies those terms to the
 * controls. Section states come first, because they settle which components are capped at the dim
 * level, and the later brightness writes consult that cap through inactiveAlpha. Much of the work
 * is done just when something changes, so the editor remembers what it last showed. The groups and
 * rule targets are built on first use and hold bare pointers, so the controls must exist by then
 * and stay alive.
 */
#include "editor/ControlRules.h"
#include "editor/PluginEditor.h"
#include "engine/DisplayFeeds.h"
#include "engine/ParameterMirror.h"
#include "lookandfeel/DimScreen.h"
#include "panels/ModMatrixPanel.h"
#include "processor/PluginProcessor.h"

#include "platform/MessageBoxSink.h"
#include "platform/StandaloneServices.h"
#include "state/StateFiles.h"

#include <algorithm>
#include <cstring>

using Editor = GranularSynthAudioProcessorEditor;
namespace rules = granular::rules;

namespace
{
void addWithCaption (std::vector<juce::Component*>& out, Editor::WheelTamedSlider* k)
{
    if (k == nullptr)
        return;
    out.push_back (k);
    out.push_back (&k->caption);
}

// Turns any smart pointer to a component into a plain component pointer, so displays of different
// types fit in one list. An empty one gives nullptr, which the list builders filter out.
template<typename P>
juce::Component* raw (const P& p)
{
    return p.get();
}
} // namespace

// The live state reads a few hundred parameters ten times a second; each is
// looked up by name once and read through its pointer afterwards.
float Editor::readParameter (const char* parameterId) const
{
    // The entry exists even for an unknown ID; both its pointers are then null and the read gives
    // 0. An ID with the "norm:" prefix reads the parameter's 0 to 1 position, while the bare ID
    // reads its value in real units.
    const auto* entry = findParameterRead (parameterId);
    if (entry->second.normalised != nullptr)
        return entry->second.normalised->getValue();
    if (entry->second.raw != nullptr)
        return entry->second.raw->load (std::memory_order_relaxed);
    return 0.0f;
}

// Two caches work together: parameterReads holds one entry per name, and parameterReadsByAddress
// leads from the address of the caller's string straight to that entry. The second stores pointers
// into the first, so entries of parameterReads must not be moved or erased while it is in use. The
// method is const but fills both caches, and without a lock, so calls have to stay on one thread.
const std::pair<const std::string, Editor::ParameterRead>* Editor::findParameterRead (const char* parameterId) const
{
    // The text is compared as well as the address, since a buffer may hold another name the next
    // time it is passed in. On a miss this reference is filled in further down.
    auto& byAddress = parameterReadsByAddress[parameterId];
    if (byAddress != nullptr && byAddress->first == parameterId)
        return byAddress;

    const std::string_view id (parameterId);
    auto found = parameterReads.find (id);
    if (found == parameterReads.end())
    {
        auto& vts = audioProcessor.getValueTreeState();
        ParameterRead read;
        // The five characters of the prefix are cut off before the lookup. The outcome is stored
        // either way, so an ID that is not found the first time keeps reading 0.
        if (id.substr (0, 5) == "norm:")
            read.normalised = vts.getParameter (juce::String (parameterId + 5));
        else
            read.raw = vts.getRawParameterValue (juce::String (parameterId));
        found = parameterReads.emplace (std::string (id), read).first;
    }
    // Names in passing buffers would add an address each; a bound keeps it small.
    if (parameterReadsByAddress.size() > 4096)
    {
        // Clearing the map destroys the slot byAddress refers to, so the entry is stored again by
        // key instead of through that reference. The entries in parameterReads stay, and each
        // address finds its way back at its next read.
        parameterReadsByAddress.clear();
        parameterReadsByAddress[parameterId] = &*found;
    }
    else
        byAddress = &*found;
    return &*found;
}

// Only brightness above the dim level is held back: a capped component asked for 1.0 gets
// dimAlpha, while a request at or below dimAlpha goes through unchanged.
float Editor::inactiveAlpha (juce::Component* c, float requested) const
{
    if (requested > rules::dimAlpha && alphaCappedComponents.count (c) != 0)
        return rules::dimAlpha;
    return requested;
}

void Editor::setControlAlpha (juce::Component* c, float target)
{
    if (c == nullptr)
        return;
    // JUCE keeps a component's alpha in 255 steps, so a value can read back slightly off; the
    // tolerance of 0.01 spans more than two steps. The second test matters for capped components:
    // asked for 1.0 on each tick, they pass the first test each time, but the capped value already
    // matches and nothing is written.
    if (std::abs (c->getAlpha() - target) > 0.01f)
    {
        const float a = inactiveAlpha (c, target);
        if (std::abs (c->getAlpha() - a) > 0.001f)
            c->setAlpha (a);
    }
}

void Editor::setKnobAlpha (WheelTamedSlider* k, float target)
{
    // The knob's own brightness decides for both: once it is at the target, the caption is not
    // looked at. When a write is due, each of the two is capped for itself, as either may be in
    // the capped set.
    if (k == nullptr || std::abs (k->getAlpha() - target) <= 0.01f)
        return;
    for (juce::Component* c : { (juce::Component*) k, (juce::Component*) &k->caption })
    {
        const float a = inactiveAlpha (c, target);
        if (std::abs (c->getAlpha() - a) > 0.001f)
            c->setAlpha (a);
    }
}

// What the rules take from the engine's last block, the clock and the matrix.
granular::rules::LiveFacts Editor::liveFacts() const
{
    rules::LiveFacts f;
    const auto& engine = audioProcessor.getEngine();
    // Clamped to the four tracks because the value is passed on as a track index, here for the
    // freeze style and later by the rules.
    f.activeTrack = juce::jlimit (0, 3, audioProcessor.activeTrack.load());
    f.harmonyLeader = engine.harmonyLeader.load (std::memory_order_relaxed);
    for (int t = 0; t < 4; ++t)
    {
        f.hitsAvailable[(size_t) t] = granular::readHitsAvailable (engine, t);
        f.stepsAvailable[(size_t) t] = granular::readStepsAvailable (engine, t);
    }
    f.freezeStyleLocked = granular::readFreezeStyleLocked (engine, f.activeTrack);
    auto& clock = audioProcessor.getMidiClockSync();
    f.clockInEnabled = clock.isClockInWanted();
    f.stereoMotionActive = granular::ModMatrixPanel::isStereoMotionActive (audioProcessor.getValueTreeState());
    return f;
}

// Collects the knobs whose ID starts with one of the prefixes, each followed by its caption. The
// exception is compared with the whole ID: the prefix "delay" with the exception "delayMix" takes
// the delay knobs but leaves the mix knob out, so it does not dim with its section.
std::vector<juce::Component*> Editor::knobsWithPrefix (std::initializer_list<const char*> prefixes,
                                                       const char* except) const
{
    std::vector<juce::Component*> out;
    for (auto& k : knobs)
    {
        const auto id = k->getComponentID();
        if (except != nullptr && id == except)
            continue;
        for (auto* p : prefixes)
            if (id.startsWith (p))
            {
                addWithCaption (out, k.get());
                // Stops at the first match, so a knob that fits two prefixes is not listed twice.
                break;
            }
    }
    return out;
}

// The position of a group is its meaning: group i is dimmed by flag i of
// rules::sectionInactiveFlags, so the fourth group, the delay, follows flags[3]. Adding, removing
// or moving a group here needs the same change in the rules. A control may be in several groups,
// as "lfoSmooth" is in the first LFO's group and in one of its own, and it is dimmed as soon as
// one of them is inactive.
void Editor::buildSectionGroups()
{
    auto knobList = [this] (std::initializer_list<const char*> ids)
    {
        std::vector<juce::Component*> out;
        for (auto* id : ids)
            addWithCaption (out, findKnob (id));
        return out;
    };
    auto join = [] (std::vector<juce::Component*> a, std::initializer_list<juce::Component*> more)
    {
        for (auto* c : more)
            if (c != nullptr)
                a.push_back (c);
        return a;
    };
    auto rows = [] (const std::array<granular::ChoiceGridPtr, 3>& r)
    {
        std::vector<juce::Component*> out;
        for (auto& g : r)
            if (g != nullptr)
                out.push_back (g.get());
        return out;
    };
    auto cat = [] (std::vector<juce::Component*> a, const std::vector<juce::Component*>& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    };

    sectionGroups.clear();
    sectionGroups.push_back (cat (knobsWithPrefix ({ "rings", "strike" }, nullptr), bodyCard.sectionMembers()));
    sectionGroups.push_back (knobsWithPrefix ({ "vibrato" }, nullptr));
    sectionGroups.push_back (cat (knobList ({ "reverbSize", "reverbDamping", "reverbShimmer", "reverbShift" }),
                                  reverbCard.sectionMembers()));
    sectionGroups.push_back (cat (knobsWithPrefix ({ "delay" }, "delayMix"), delayCard.sectionMembers()));
    sectionGroups.push_back (knobsWithPrefix ({ "flanger" }, "flangerMix"));
    sectionGroups.push_back (knobsWithPrefix ({ "chorus" }, "chorusMix"));
    for (int lfo = 0; lfo < 2; ++lfo)
    {
        const bool one = lfo == 0;
        auto g = lfoCards[(size_t) lfo].sectionMembers();
        g = cat (g, one ? knobList ({ "lfoRateHz", "lfoStartPhase", "lfoSmooth", "lfoSteps", "lfoStereoPhase",
                                      "lfoTilt", "lfoStagger" })
                        : knobList ({ "lfo2RateHz", "lfo2StartPhase", "lfo2Smooth", "lfo2Steps", "lfo2StereoPhase",
                                      "lfo2Tilt", "lfo2Stagger" }));
        sectionGroups.push_back (g);
    }
    {
        const auto g = randomCard.sectionMembers();
        sectionGroups.push_back (
            cat (g, knobList ({ "randomSpread", "randomDejaVu", "randomFocus", "randomMaxStep", "randomBias" })));
    }
    for (int env = 0; env < 2; ++env)
    {
        auto g = cloudEnvCards[(size_t) env].sectionMembers();
        g = cat (g, env == 0 ? knobList ({ "cloudEnvAttackMs", "cloudEnvDecayMs", "cloudEnvSustain",
                                           "cloudEnvReleaseMs", "cloudEnvCurve", "cloudEnvStagger" })
                             : knobList ({ "cloudEnv2AttackMs", "cloudEnv2DecayMs", "cloudEnv2Sustain",
                                           "cloudEnv2ReleaseMs", "cloudEnv2Curve", "cloudEnv2Stagger" }));
        sectionGroups.push_back (g);
    }
    sectionGroups.push_back (knobList ({ "sceneMorph", "sceneMorphY", "sceneMorphTime" }));
    sectionGroups.push_back (knobList ({ "vesmarLayer" }));
    sectionGroups.push_back (
        join (knobList ({ "ampSpreadDb", "panSpread", "pitchSpread", "pitchGlide" }), { raw (scatterOrderDisplay) }));
    sectionGroups.push_back (knobList ({ "scatterBias", "scatterRotation", "vesmarLayer", "vesmarLayerWidth" }));
    sectionGroups.push_back (knobList ({ "freezeShuffleWidth" }));
    sectionGroups.push_back (knobList ({ "lfoSmooth" }));
    sectionGroups.push_back (knobList ({ "lfoSteps" }));
    sectionGroups.push_back (knobList ({ "lfo2Smooth" }));
    sectionGroups.push_back (knobList ({ "lfo2Steps" }));
    sectionGroups.push_back (knobList ({ "masterEqMidHz", "masterEqMidQ" }));
    sectionGroups.push_back (knobList ({ "busReverbSize", "busReverbDamping" }));
    sectionGroups.push_back (knobList ({ "sliceStep" }));
    sectionGroups.push_back (knobList ({ "chordOrder" }));
    sectionGroups.push_back (randomCard.lengthSectionMembers());
    sectionGroups.push_back (
        join (knobList ({ "scatterBias", "reverseAlternate", "chordOrder", "grainFeedbackAmount" }),
              { raw (scatterOrderDisplay) }));
    // All groups start as active, so the first comparison in updateSectionStates reports each
    // inactive one as a change and dims it.
    sectionInactive.assign (sectionGroups.size(), false);
}

void Editor::updateSectionStates()
{
    if (sectionGroups.empty())
        buildSectionGroups();
    const auto flags = rules::sectionInactiveFlags ([this] (const char* id) { return readParameter (id); });
    bool changed = false;
    // Bounded by both sizes, so a group without a flag stays active and a flag without a group is
    // ignored.
    for (size_t i = 0; i < sectionGroups.size() && i < flags.size(); ++i)
        if (sectionInactive[i] != flags[i])
        {
            sectionInactive[i] = flags[i];
            changed = true;
        }
    if (! changed)
        return;
    // The union of all inactive groups. A component in two inactive groups appears once, and it
    // stays in the set until both are active again.
    std::unordered_set<juce::Component*> next;
    for (size_t i = 0; i < sectionGroups.size(); ++i)
        if (sectionInactive[i])
            next.insert (sectionGroups[i].begin(), sectionGroups[i].end());
    // Dims the newcomers at once. One that is already darker than the dim level is left as it is.
    for (auto* c : next)
        if (alphaCappedComponents.count (c) == 0 && c->getAlpha() > rules::dimAlpha)
            c->setAlpha (rules::dimAlpha);
    bool restored = false;
    for (auto* c : alphaCappedComponents)
        if (next.count (c) == 0)
        {
            // Goes back to full brightness without asking the control's own rule;
            // applyControlRules runs later in the same tick and dims it again where needed.
            c->setAlpha (1.0f);
            restored = true;
        }
    // Replaced after the loop above, which still needs the old set, and before any rule writes
    // brightness, since inactiveAlpha reads the new one.
    alphaCappedComponents = std::move (next);
    // The restore has just written 1.0 over controls that the morph may hold at 0.4. Clearing the
    // remembered state makes it differ from the lit button, so the last step of timerCallback
    // applies the morph brightness again in this tick.
    if (restored && morphAlphaState && morphCard.enabledButton.getToggleState())
        morphAlphaState = false;
}

namespace
{
// The knobs whose rule holds only while the scene morph is off (the morph sets their brightness meanwhile).
constexpr const char* morphHeldKnobs[] = { "reverseAlternate", "windowShapeParam" };
// The filter knobs follow the filter switch alone and are written only when it changes.
constexpr const char* filterSwitchKnobs[] = { "filterCutoffHz", "filterResonance", "filterDrive", "filterMix" };

// Keeps these knobs out of the general targets. Listed there, they would be written on each tick,
// against the morph or between two changes of the filter switch.
bool ruleAppliedOnChange (const juce::String& id)
{
    auto in = [&id] (const auto& ids)
    { return std::any_of (std::begin (ids), std::end (ids), [&id] (const char* s) { return id == s; }); };
    return in (morphHeldKnobs) || in (filterSwitchKnobs);
}
} // namespace

// Every per-control rule: the rule's control ID and the components it sets.
void Editor::buildRuleTargets()
{
    ruleTargets.clear();
    // Drops null components, and the whole target if none is left, so the rule of a display that
    // was not made is not worked out on each tick.
    auto add = [this] (const juce::String& id, const std::vector<juce::Component*>& cs)
    {
        RuleTarget t { id, {} };
        for (auto* c : cs)
            if (c != nullptr)
                t.components.push_back (c);
        if (! t.components.empty())
            ruleTargets.push_back (std::move (t));
    };
    // Every knob with a rule of its own, in making order, but those applied
    // only on a change of their own (below).
    for (auto& k : knobs)
    {
        const auto id = k->getComponentID();
        // Knobs without a rule are left out, so their brightness is up to the sections and the
        // morph.
        if (rules::hasControlRule (id.toRawUTF8()) && ! ruleAppliedOnChange (id))
            add (id, { k.get(), &k->caption });
    }
    add ("grainSizeSyncButton", { &grainSizeSyncButton });
    add ("densityLinkButton", { &densityLinkButton });
    for (auto& [id, components] : windowCard.ruleTargets())
        ruleTargets.push_back ({ id, components });
    add ("densitySyncDivisionDisplay", { raw (densitySyncDivisionDisplay) });
    add ("stepsTrackDisplay", { raw (stepsTrackDisplay) });
    add ("stepsGrainsDisplay", { raw (stepsGrainsDisplay) });
    add ("stepsGhostsDisplay", { raw (stepsGhostsDisplay) });
    add ("stepsEveryDisplay", { raw (stepsEveryDisplay) });
    add ("stepsModeDisplay", { raw (stepsModeDisplay) });
    add ("densitySyncButton", { &densitySyncButton });
    for (auto& card : lfoCards)
        for (auto& [id, components] : card.ruleTargets())
            ruleTargets.push_back ({ id, components });
    add ("freezeSourceDisplay", { freezeCard.sourceDisplay.get() });
    add ("freezeStyleDisplay", { raw (freezeStyleDisplay) });
    add ("freezeSnareCycleDisplay", { raw (freezeSnareCycleDisplay) });
    add ("freezeHatsCycleDisplay", { raw (freezeHatsCycleDisplay) });
    add ("freezeStepDisplay", { raw (freezeStepDisplay) });
    for (auto& [id, components] : randomCard.ruleTargets())
        if (! components.empty())
            ruleTargets.push_back ({ id, components });
    for (auto& [id, components] : filterCard.ruleTargets())
        add (id, components);
    for (auto& [id, components] : bodyCard.ruleTargets())
        add (id, components);
    add ("pitchScaleTypeDisplay", { raw (pitchScaleTypeDisplay) });
    for (auto& [id, components] : delayCard.ruleTargets())
        add (id, components);
    for (auto& card : cloudEnvCards)
        for (auto& [id, components] : card.ruleTargets())
            ruleTargets.push_back ({ id, components });
}

void Editor::applyControlRules (const granular::rules::Terms& terms, const granular::rules::LiveFacts& facts)
{
    // Built once and kept. The targets hold plain pointers, so replacing a control later means
    // clearing ruleTargets to have them gathered again.
    if (ruleTargets.empty())
        buildRuleTargets();
    const rules::ParameterReader reader = [this] (const char* id) { return readParameter (id); };
    const bool morphOn = morphCard.enabledButton.getToggleState();
    for (auto& t : ruleTargets)
    {
        // A rule answers yes or no: active asks for full brightness, inactive for the dim level.
        // setControlAlpha then applies the section cap, so an active control in an inactive
        // section stays dim.
        const float target = rules::controlActive (t.id.toRawUTF8(), reader, terms, facts) ? 1.0f : rules::dimAlpha;
        for (auto* c : t.components)
            setControlAlpha (c, target);
    }
    // Rows 8 and 14 run only while the scene morph is off.
    if (! morphOn)
        for (auto* id : morphHeldKnobs)
            setKnobAlpha (findKnob (id), rules::controlActive (id, reader, terms, facts) ? 1.0f : rules::dimAlpha);
    // The window shape row only when the lock changes.
    if (auto* windowShapeRow = windowCard.shapeRow.get();
        windowShapeRow != nullptr && terms.windowLocked != windowLockApplied)
    {
        // The lock wins over the morph: locked gives the dim level, unlocked gives 0.4 while the
        // morph is on and 1.0 otherwise, which are the same two levels timerCallback uses.
        const float a = terms.windowLocked ? rules::dimAlpha : (morphOn ? 0.4f : 1.0f);
        windowShapeRow->setAlpha (inactiveAlpha (windowShapeRow, a));
        // Recorded only when the row exists, so a row made later still gets its state on the next
        // tick.
        windowLockApplied = terms.windowLocked;
    }
    // The four filter knobs: written directly, only when the switch changes.
    const int filterOn = terms.filterOn ? 1 : 0;
    if (filterOn != filterEnabledShown)
    {
        for (auto* id : filterSwitchKnobs)
            if (auto* k = findKnob (id))
                for (juce::Component* c : { (juce::Component*) k, (juce::Component*) &k->caption })
                    c->setAlpha (inactiveAlpha (c, filterOn ? 1.0f : rules::dimAlpha));
        // Remembered so that the following ticks leave the four knobs alone until the switch moves
        // again.
        filterEnabledShown = filterOn;
    }
}

namespace
{
// The knob's own text is refreshed along with its caption. Comparing first matters because this is
// called on each tick for several knobs.
void setCaption (Editor::WheelTamedSlider* k, const juce::String& text)
{
    if (k != nullptr && k->caption.getText() != text)
    {
        k->caption.setText (text, juce::dontSendNotification);
        k->updateText();
    }
}

// The knob and its caption are checked separately, so the two come back into step if one was shown
// or hidden elsewhere.
void setShown (Editor::WheelTamedSlider* k, bool shown)
{
    if (k == nullptr)
        return;
    if (k->isVisible() != shown)
        k->setVisible (shown);
    if (k->caption.isVisible() != shown)
        k->caption.setVisible (shown);
}

void setLabel (juce::Label& l, const juce::String& text)
{
    if (l.getText() != text)
        l.setText (text, juce::dontSendNotification);
}
} // namespace

void Editor::applyNoteModeTexts (bool noteMode)
{
    // Acts only when the mode flips. Entering saves the knob's text function and leaving puts it
    // back; without the comparison, a second tick in note mode would save the "Note" function over
    // the real one and the original would be lost.
    if (auto* k = findKnob ("densityHz"); k != nullptr && noteMode != densityShowsNote)
    {
        if (noteMode)
        {
            savedDensityText = k->textFromValueFunction;
            k->textFromValueFunction = [] (double) { return juce::String ("Note"); };
        }
        else
            k->textFromValueFunction = savedDensityText;
        k->updateText();
        densityShowsNote = noteMode;
    }
    auto* reverse = findKnob ("reverseProbability");
    auto* spread = findKnob ("pitchSpread");
    if (reverse != nullptr && spread != nullptr && noteMode != noteTextsBound)
    {
        if (noteMode)
        {
            savedReverseText = reverse->textFromValueFunction;
            savedPitchSpreadText = spread->textFromValueFunction;
            // The parser is swapped together with the text function, so that typed text is read in
            // the units the knob is showing.
            savedPitchSpreadParse = spread->valueFromTextFunction;
            reverse->textFromValueFunction = rules::onOffText;
            spread->textFromValueFunction = rules::scaledCentsText;
            spread->valueFromTextFunction = rules::scaledValueFromText;
        }
        else
        {
            reverse->textFromValueFunction = savedReverseText;
            spread->textFromValueFunction = savedPitchSpreadText;
            spread->valueFromTextFunction = savedPitchSpreadParse;
        }
        reverse->updateText();
        spread->updateText();
        // One flag covers both knobs, which is why the swap waits until both are found.
        noteTextsBound = noteMode;
    }
}

// The scale the scale display shows: the leader's, from its mirror, while
// this track's walk follows the lead; otherwise the track's own.
int Editor::shownScaleType (const granular::rules::LiveFacts& facts) const
{
    const rules::ParameterReader reader = [this] (const char* id) { return readParameter (id); };
    if (rules::walkFollowsLead (reader, facts))
        return juce::roundToInt (
            audioProcessor.getEngine().readMirror (facts.harmonyLeader, granular::slot::pitchScaleType));
    return rules::roundChoice (readParameter ("pitchScaleType"));
}

void Editor::applyTextsAndVisibility (const granular::rules::Terms& t, const granular::rules::LiveFacts& facts)
{
    const rules::ParameterReader reader = [this] (const char* id) { return readParameter (id); };
    setLabel (lfoCards[0].rateReadout,
              rules::lfoRateStatus (readParameter ("lfoSyncEnabled") > 0.5f, t.globalSync,
                                    readParameter ("lfoSyncDivision"), readParameter ("lfoRateHz")));
    setLabel (lfoCards[1].rateReadout,
              rules::lfoRateStatus (readParameter ("lfo2SyncEnabled") > 0.5f, t.globalSync,
                                    readParameter ("lfo2SyncDivision"), readParameter ("lfo2RateHz")));

    const bool syncActive = audioProcessor.getMidiClockSync().isSyncActive();
    // The button should be visible exactly when the clock sync is inactive, so equal values mean
    // it is in the wrong state: shown while sync is active, or hidden while it is not.
    if (globalSyncButton.isVisible() == syncActive)
        globalSyncButton.setVisible (! syncActive);

    // The style is reduced to on or off because that is the change watched for here. The variation
    // knob's text depends on its snapping, and a slider does not rewrite its text when some other
    // parameter moves.
    const int styleActive = t.effectiveStyle >= 1 ? 1 : 0;
    if (styleActive != freezeVariationActiveShown)
    {
        freezeVariationActiveShown = styleActive;
        if (auto* k = findKnob ("freezeVariation"))
            k->updateText();
    }
    setCaption (findKnob ("freezeSnap"), rules::freezeSnapCaption (t.effectiveStyle));
    setCaption (findKnob ("freezeSway"), rules::freezeSwayCaption (t.effectiveStyle));
    setCaption (findKnob ("sliceCount"), rules::sliceCountCaption (readParameter ("sliceMarkers") > 0.5f));
    setCaption (findKnob ("cloudEnvSustain"), rules::sustainCaption (readParameter ("cloudEnvSource")));
    setCaption (findKnob ("cloudEnv2Sustain"), rules::sustainCaption (readParameter ("cloudEnv2Source")));
    setCaption (findKnob ("delayFeedback"), rules::delayFeedbackCaption (readParameter ("delayTaps") > 0.5f));

    // The texts follow the key's rounded figures; the same inputs as last tick
    // make the same key, so it is only written out when one of them moved.
    std::array<double, 15> statusInputs {};
    {
        size_t i = 0;
        // Fills slots 0 to 12; the two tempo feeds then take 13 and 14. The array size and the
        // bound of the key loop below both depend on this count, so a new input has to change all
        // three.
        for (auto* id : { "cloudEnvSync", "cloudEnvSyncDivision", "cloudEnvAttackMs", "cloudEnvDecayMs",
                          "cloudEnvReleaseMs", "cloudEnv2Sync", "cloudEnv2SyncDivision", "cloudEnv2AttackMs",
                          "cloudEnv2DecayMs", "cloudEnv2ReleaseMs", "bpm", "cloudEnvSource", "cloudEnv2Source" })
            statusInputs[i++] = readParameter (id);
        statusInputs[i++] = syncTempoFeed();
        statusInputs[i] = followedTempoFeed();
    }
    juce::String key;
    // bit for bit: -0 and 0 write different keys
    if (std::memcmp (statusInputs.data(), lastStatusInputs.data(), sizeof (statusInputs)) == 0
        && lastStatusKey.isNotEmpty())
        key = lastStatusKey;
    else
    {
        for (size_t i = 0; i < 13; ++i)
            key << juce::String ((float) statusInputs[i], 3) << ";";
        key << juce::String (statusInputs[13], 3) << ";" << juce::String (statusInputs[14], 3);
        lastStatusInputs = statusInputs;
    }
    // The key carries three decimals, so a tempo drifting from 120.0001 to 120.0002 writes
    // "120.000" both times and the six knobs are not refreshed.
    if (key != lastStatusKey)
    {
        lastStatusKey = key;
        for (auto* id : { "cloudEnvAttackMs", "cloudEnvDecayMs", "cloudEnvReleaseMs", "cloudEnv2AttackMs",
                          "cloudEnv2DecayMs", "cloudEnv2ReleaseMs" })
            if (auto* k = findKnob (id))
                k->updateText();
    }

    const int model = (int) (readParameter ("ringsModel") + 0.5f);
    const auto captions = rules::bodyCaptions (model);
    const char* bodyIds[] = { "ringsFrequencyHz", "ringsStructure", "ringsBrightness", "ringsDamping",
                              "ringsPosition" };
    for (int i = 0; i < 5; ++i)
        setCaption (findKnob (bodyIds[i]), captions[(size_t) i]);
    if (auto* k = findKnob ("ringsFrequencyHz"))
    {
        const bool noteKnob = (bool) k->getProperties().getWithDefault ("noteKnob", false);
        // The property says whether the knob is in note mode, and model 3 wants hertz, so equal
        // values mean the mode is wrong: note mode under model 3, or hertz under another model. A
        // missing property counts as hertz. Once the property has been brought up to date the
        // values differ, and later ticks pass this by.
        if (noteKnob == (model == 3))
        {
            if (model == 3)
            {
                if (auto* p = audioProcessor.getValueTreeState().getParameter ("ringsFrequencyHz"))
                    setHertzKnobMode (*k, *p);
            }
            else
                setFrequencyKnobRange (*k, 20.0, 2000.0);
        }
    }

    const auto v = rules::computeVisibility (reader, t);
    for (auto* id : bodyIds)
        setShown (findKnob (id), v.resonatorKnobs);
    for (auto* id : { "strikeTune", "strikeDecay", "strikeColor", "strikeExcite", "strikeChance" })
        setShown (findKnob (id), v.strikeKnobs);
    if (pitchScaleTypeDisplay != nullptr)
        pitchScaleTypeDisplay->setDisplayedIndex (shownScaleType (facts));
    setShown (findKnob ("delayTimeMs"), v.delayTimeMs);
    setShown (findKnob ("delaySyncDivision"), v.delaySyncDivision);
    setShown (findKnob ("grainSizeMs"), v.grainSizeMs);
    setShown (findKnob ("grainSizeSyncDivision"), v.grainSizeSyncDivision);
    setShown (findKnob ("grainSizePeriods"), v.grainSizePeriods);
    setShown (findKnob ("regionStart"), v.regionKnobs);
    setShown (findKnob ("regionEnd"), v.regionKnobs);
    setShown (findKnob ("liveInputGain"), v.liveKnobs);
    setShown (findKnob ("liveFeedback"), v.liveKnobs);
}

// A restored state (at start-up, or loaded later) whose sample files are no
// longer where it says: one box names them, once.
void Editor::reportSamplesNotFound()
{
    if (const auto message = granular::state::samplesNotFoundMessage (audioProcessor.takeSamplesNotFound());
        message.isNotEmpty())
        granular::platform::showWarningBox ("Saved state", message);
}

// While the edited track waits for its synced start the Play Grain button
// blinks, three ticks dim and three bright.
void Editor::applyPlayGrainBlink()
{
    const bool waiting = granular::readWaitingForBar (audioProcessor.getEngine(),
                                                      juce::jlimit (0, 3, audioProcessor.activeTrack.load()));
    // blinkTicks belongs to the editor, so the blink keeps its phase from one tick to the next.
    // The result still goes through inactiveAlpha before it is written.
    const float alpha = rules::blinkAlpha (waiting, blinkTicks);
    if (std::abs (playGrainButton.getAlpha() - alpha) > 0.01f)
        playGrainButton.setAlpha (inactiveAlpha (&playGrainButton, alpha));
}

void Editor::applyTransportTexts()
{
    playGrainButton.setButtonText (playGrainButton.getToggleState() ? "Stop Grain" : "Play Grain");

    const bool p = audioProcessor.getEngine().preview.playing.load (std::memory_order_relaxed);
    // The engine's flag is the truth and the button follows it, for instance when playback ends by
    // itself. dontSendNotification keeps this from acting like a click.
    if (playSampleButton.getToggleState() != p)
        playSampleButton.setToggleState (p, juce::dontSendNotification);
    playSampleButton.setButtonText (p ? "Stop Sample" : "Play Sample");

    auto& recorder = audioProcessor.getTakeRecorder();
    const bool r = recorder.isRecording();
    // The recorder has stopped since the last tick while the button is still lit, so the take is
    // saved from here. This has to stay ahead of the lines below, which update wasRecording and
    // switch the button off.
    if (wasRecording && ! r && recordButton.getToggleState())
        saveRecording();
    wasRecording = r;
    if (recordButton.getToggleState() != r)
        recordButton.setToggleState (r, juce::dontSendNotification);
    recordButton.setButtonText (r ? "Stop Rec" : "Record");
    setLabel (recordTimeLabel,
              r ? rules::recordTimeText (recorder.getSamplesWritten(), recorder.getTakeSampleRate()) : juce::String());

    auto* display = currentTrackDisplay();
    const auto block = rules::blockTimeText (audioProcessor.takeMaxBlockTimeMs(), audioProcessor.getBlockSize(),
                                             audioProcessor.getSampleRate());
    auto& services = granular::platform::getStandaloneServices();
    const auto cpu = rules::cpuText (services.isAvailable(), services.getCpuUsage());
    const auto deviceStatus = rules::audioDeviceStatusText (services.isAvailable(), services.isAudioDeviceOpen());
    setLabel (audioDeviceStatusLabel, deviceStatus);
    if (audioDeviceStatusLabel.isVisible() != deviceStatus.isNotEmpty())
        audioDeviceStatusLabel.setVisible (deviceStatus.isNotEmpty());
    // There may be no track display at the moment; then just these two texts are skipped.
    if (display != nullptr)
    {
        display->setBlockTimeText (block.text, block.warning);
        display->setCpuText (cpu.text, cpu.warning);
    }
}

// The order matters. updateSectionStates settles the brightness caps first, and the facts and
// terms are worked out once so that the steps after them agree within a tick. The morph's
// brightness comes last, so it lies over what the rules have written.
void Editor::timerCallback()
{
    updateSectionStates();
    granular::dim::updateLocalLayerPainters (*this);
    audioProcessor.completeMidiLearn();
    audioProcessor.applyPendingTrackVolumes();
    reportSamplesNotFound();

    if (auto* p = audioProcessor.getValueTreeState().getRawParameterValue ("masterView"))
        if (juce::jlimit (0, 2, juce::roundToInt (p->load())) != shownMasterView)
            showMasterView();

    const rules::ParameterReader reader = [this] (const char* id) { return readParameter (id); };
    const auto facts = liveFacts();
    const auto terms = rules::computeTerms (reader, facts);
    applyNoteModeTexts (terms.noteMode);
    applyControlRules (terms, facts);

    const int rateMode = rules::roundChoice (readParameter ("windowRateMode"));
    if (rateMode != windowRateModeShown)
    {
        const int previous = windowRateModeShown;
        windowRateModeShown = rateMode;
        // The mode is stored before the layout runs. A negative previous value means none has been
        // shown yet, so the first tick does not lay the editor out again.
        if (previous >= 0 && modulationTab == 2)
            resized();
    }

    applyBpmKnobState (terms.globalSync);
    applyTextsAndVisibility (terms, facts);
    applyPlayGrainBlink();

    const bool live = readParameter ("sourceMode") > 0.5f;
    // Runs on the step into live mode, not on each tick spent in it, so a later mute is not
    // undone.
    if (live && ! sourceModeFlag)
        unmuteInputKeepingWindow();
    sourceModeFlag = live;

    refreshTrackDisplays();
    applyTransportTexts();

    // Runs when the morph button flips, or when updateSectionStates has cleared the flag after
    // restoring a section.
    if (morphCard.enabledButton.getToggleState() != morphAlphaState)
    {
        const float a = morphCard.enabledButton.getToggleState() ? 0.4f : 1.0f;
        for (auto* c : morphControlledComponents)
            if (c != nullptr)
            {
                const float target = inactiveAlpha (c, a);
                // Compared in the 255 steps JUCE stores, where 0.4 is step 102, so rounding does
                // not cause a needless write.
                if (juce::roundToInt (c->getAlpha() * 255.0f) != juce::roundToInt (target * 255.0f))
                    c->setAlpha (target);
            }
        morphAlphaState = morphCard.enabledButton.getToggleState();
        // The loop may have brightened the window shape row, and applyControlRules writes that row
        // only when the lock changes, so a locked row is dimmed again here.
        if (auto* windowShapeRow = windowCard.shapeRow.get(); windowLockApplied && windowShapeRow != nullptr)
            windowShapeRow->setAlpha (inactiveAlpha (windowShapeRow, rules::dimAlpha));
    }
}

// The knobs whose texts follow another parameter's mode; each keeps the
// function it had and uses it outside that mode.
void Editor::installModeTexts()
{
    // Captures this, and copies of it are stored in the knobs' functions, so those must not be
    // called once the editor is gone. Each new function also wraps the one before it; installing
    // twice would wrap the wrappers.
    const rules::ParameterReader reader = [this] (const char* id) { return readParameter (id); };
    // Without an earlier function the plain number is used: 0.5 with two decimals gives "0.50". It
    // is worked out on each call, even where the mode's text replaces it.
    auto fallback = [] (const std::function<juce::String (double)>& previous, double v, int decimals)
    { return previous ? previous (v) : juce::String (v, decimals); };
    using TextFn = std::function<juce::String (double)>;
    if (auto* k = findKnob ("freezeSway"))
        k->textFromValueFunction = [reader, fallback, prev = TextFn (k->textFromValueFunction)] (double v)
        { return rules::freezeSwayText (v, reader, fallback (prev, v, 2)); };
    if (auto* k = findKnob ("freezeSnap"))
        k->textFromValueFunction = [reader, fallback, prev = TextFn (k->textFromValueFunction)] (double v)
        { return rules::freezeSnapText (v, reader, fallback (prev, v, 2)); };
    if (auto* k = findKnob ("freezeVariation"))
    {
        // The snap step is asked for at the moment of use, so it follows the mode without being
        // installed again. A step of zero means no snapping, which the text function below tests
        // for.
        k->snapInterval = [reader] { return rules::freezeVariationSnap (reader); };
        k->snapIntervalAt = [reader] (double v) { return rules::freezeVariationSnapAt (v, reader); };
        k->textFromValueFunction = [reader, fallback, prev = TextFn (k->textFromValueFunction)] (double v)
        { return rules::freezeVariationText (v, rules::freezeVariationSnap (reader) > 0.0, fallback (prev, v, 2)); };
        k->valueFromTextFunction =
            [prev = std::function<double (const juce::String&)> (k->valueFromTextFunction)] (const juce::String& text)
        {
            // Typed text is tried as a division first, then given to the earlier parser, and
            // without one it is read as a number, where text with no leading number gives 0.
            if (auto d = rules::divisionFromText (text))
                return *d;
            return prev ? prev (text) : text.getDoubleValue();
        };
    }
    if (auto* k = findKnob ("ringsStructure"))
        k->textFromValueFunction = [reader, fallback, prev = TextFn (k->textFromValueFunction)] (double v)
        { return rules::ringsStructureText (v, reader, fallback (prev, v, 2)); };
    const char* times[2][3] = { { "cloudEnvAttackMs", "cloudEnvDecayMs", "cloudEnvReleaseMs" },
                                { "cloudEnv2AttackMs", "cloudEnv2DecayMs", "cloudEnv2ReleaseMs" } };
    for (int e = 0; e < 2; ++e)
        for (int i = 0; i < 3; ++i)
            if (auto* k = findKnob (times[e][i]))
                k->textFromValueFunction = [this, reader, fallback, e, i,
                                            prev = TextFn (k->textFromValueFunction)] (double v) {
                    return rules::cloudEnvTimeText (v, e, i, reader, syncTempoFeed(), followedTempoFeed(),
                                                    fallback (prev, v, 0));
                };
}
