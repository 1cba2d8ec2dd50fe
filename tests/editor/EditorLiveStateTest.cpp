/*
 * Drives the editor's timer tick by hand and checks what it leaves on the controls: brightness,
 * visibility, caption and value text, the device message and the rate shown. The usual path is to
 * set a parameter on the processor, call timerCallback, then read the control; no message loop
 * runs in these tests, so the tick has to do the work. Parameters persist within a test, so a
 * later step starts from what the earlier ones set. The device test also swaps in a stand-alone
 * wrapper of its own, and the last test reads parameters by name without a tick.
 */
#include "EditorTestSupport.h"
#include "platform/FontShim.h"
#include "platform/StandaloneServices.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

namespace
{
using vesmar::test::EditorTest;

class EditorLiveStateTest : public EditorTest
{
protected:
    // Takes the plain value and converts it, because setValueNotifyingHost expects the normalised
    // 0 to 1 form. On an unknown id the ASSERT fails the test but returns only from this helper,
    // so the calling test goes on with the parameter unset.
    void set (const char* id, float plain)
    {
        auto* p = processor->getValueTreeState().getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }
    // A missing knob gives -1, which no real alpha can equal, so the comparison fails with a
    // readable figure instead of dereferencing null.
    float alphaOf (const char* knobId)
    {
        auto* k = editor->findKnob (knobId);
        return k == nullptr ? -1.0f : k->getAlpha();
    }
};

TEST_F (EditorLiveStateTest, ReverbSectionFollowsItsMixThreshold)
{
    // The two values sit on either side of the limit: 0.0006 still counts as on, 0.0005 already
    // counts as off.
    set ("reverbMix", 0.0006f);
    editor->timerCallback();
    EXPECT_FLOAT_EQ (alphaOf ("reverbSize"), 1.0f);
    set ("reverbMix", 0.0005f);
    editor->timerCallback();
    // JUCE keeps a component's alpha in 8 bits, so 0.45 comes back as 115/255, about 0.451. The
    // tolerance of 0.005 absorbs that step; 1.0 survives exactly and can be compared as a float.
    EXPECT_NEAR (alphaOf ("reverbSize"), 0.45f, 0.005f);
    EXPECT_NEAR (editor->findKnob ("reverbSize")->caption.getAlpha(), 0.45f, 0.005f);
    // A per-control rule asking for 1.0 cannot lift a dimmed section member.
    set ("reverbType", 0.0f);
    editor->timerCallback();
    EXPECT_NEAR (alphaOf ("reverbShimmer"), 0.45f, 0.005f);
    // Raising the mix again has to undo the dimming, not just stop it from spreading.
    set ("reverbMix", 0.5f);
    editor->timerCallback();
    EXPECT_FLOAT_EQ (alphaOf ("reverbSize"), 1.0f);
}

TEST_F (EditorLiveStateTest, SharedCellsShowOneKnobAtATime)
{
    for (float sync : { 0.0f, 1.0f })
    {
        set ("grainSizeSyncEnabled", sync);
        editor->timerCallback();
        int shown = 0;
        // Knobs that cannot be found add nothing to the count, so a cell with all three missing
        // fails with 0 just as an overfull one fails with 2 or 3.
        for (auto* id : { "grainSizeMs", "grainSizeSyncDivision", "grainSizePeriods" })
            if (auto* k = editor->findKnob (id))
                shown += k->isVisible() ? 1 : 0;
        EXPECT_EQ (shown, 1) << sync;
        auto* time = editor->findKnob ("delayTimeMs");
        auto* division = editor->findKnob ("delaySyncDivision");
        // The loop leaves the delay's own settings alone; whatever mode it is in, exactly one of
        // the two knobs may be visible.
        if (time != nullptr && division != nullptr)
            EXPECT_NE (time->isVisible(), division->isVisible());
    }
}

TEST_F (EditorLiveStateTest, StrikeModelSwapsTheBodyKnobs)
{
    set ("ringsModel", 4.0f);
    editor->timerCallback();
    ASSERT_NE (editor->findKnob ("strikeTune"), nullptr);
    EXPECT_TRUE (editor->findKnob ("strikeTune")->isVisible());
    EXPECT_FALSE (editor->findKnob ("ringsStructure")->isVisible());
    // Going from model 4 to 3 must bring the hidden knob back, now under the caption this model
    // gives it.
    set ("ringsModel", 3.0f);
    editor->timerCallback();
    EXPECT_EQ (editor->findKnob ("ringsStructure")->caption.getText(), "Ratio");
    EXPECT_TRUE (editor->findKnob ("ringsStructure")->isVisible());
}

TEST_F (EditorLiveStateTest, NoteModeSwapsAndRestoresTheDensityText)
{
    auto* density = editor->findKnob ("densityHz");
    ASSERT_NE (density, nullptr);
    // Taking the text from the knob itself spares the test a fixed format. The density value is
    // not touched below, so any difference comes from the text function alone.
    const auto before = density->getTextFromValue (density->getValue());
    set ("densitySyncEnabled", 1.0f);
    set ("densitySyncDivision", 20.0f);
    editor->timerCallback();
    EXPECT_EQ (density->getTextFromValue (density->getValue()), "Note");
    // The division stays at 20 here, so the switch by itself must be enough to bring the number
    // back.
    set ("densitySyncEnabled", 0.0f);
    editor->timerCallback();
    EXPECT_EQ (density->getTextFromValue (density->getValue()), before);
}

TEST_F (EditorLiveStateTest, SceneMorphDimsTheMorphDrivenKnobs)
{
    set ("sceneMorphEnabled", 1.0f);
    editor->timerCallback();
    // The morph dims to 0.4 and an inactive section to 0.45. With a tolerance of 0.005 the two
    // cannot be mistaken for each other.
    EXPECT_NEAR (alphaOf ("position"), 0.4f, 0.005f);
    set ("sceneMorphEnabled", 0.0f);
    editor->timerCallback();
    EXPECT_FLOAT_EQ (alphaOf ("position"), 1.0f);
}

TEST_F (EditorLiveStateTest, TickStaysCheapWithEveryPanelBuilt)
{
    editor->setSize (1040, 760);
    // One tick runs before the clock starts, so work left over from the resize is not counted in
    // the average.
    editor->timerCallback();
    const int ticks = 50;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < ticks; ++i)
        editor->timerCallback();
    // The mean over 50 ticks evens out single slow ones; the limit of 20 ms below therefore allows
    // one second for the whole loop.
    const double ms =
        std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count() / ticks;
    RecordProperty ("tick_ms", juce::String (ms, 3).toStdString());
    std::printf ("live-state tick: %.3f ms\n", ms);
    EXPECT_LT (ms, 20.0); // generous in a shared test run; the report gives the figure
}

// The standalone wrapper as the editor sees it, with or without an open device.
struct DeviceServices final : granular::platform::StandaloneServices
{
    bool isAvailable() const override { return true; }
    void showAudioSettings() override {}
    bool isAudioDeviceOpen() const override { return deviceOpen; }
    void askUserToSaveState() override {}
    juce::File getLastStateFile() const override { return {}; }
    void setLastStateFile (const juce::File&) override {}
    void resetToDefaultState() override {}
    void unmuteInput() override {}
    double getCpuUsage() const override { return 0.0; }
    void setMidiInputEnabled (const juce::String&, bool) override {}
    bool getOutputLatency (int&, double&) const override { return false; }
    // The one answer that changes during the test. The services are installed by address, so
    // flipping it is seen by the next tick without installing them again.
    bool deviceOpen = false;
};

TEST_F (EditorLiveStateTest, SaysSoWhileNoAudioDeviceIsOpenAndShowsNoRate)
{
    // This object lives on the stack while a global pointer refers to it, so the test must reach
    // the call that installs nullptr before it returns. The checks in between are EXPECTs for that
    // reason to hold: an ASSERT that failed would leave early with the pointer still set.
    DeviceServices services;
    granular::platform::installStandaloneServices (&services);
    processor->setRateAndBufferSizeDetails (44100.0, 512); // the wrapper's placeholder
    editor->setSize (1040, 760);

    editor->timerCallback();
    EXPECT_TRUE (editor->audioDeviceStatusLabel.isVisible());
    EXPECT_EQ (editor->audioDeviceStatusLabel.getText(),
               "No audio device is open. Choose one in Options > Audio/MIDI Settings...");
    // in the menu row, right of the recording time, wide enough for the text
    const auto shown = editor->audioDeviceStatusLabel.getBounds();
    EXPECT_EQ (shown.getY(), editor->fileButton.getY());
    EXPECT_GT (shown.getX(), editor->recordTimeLabel.getRight());
    EXPECT_GE ((float) shown.getWidth(), granular::platform::stringWidth (editor->audioDeviceStatusLabel.getFont(),
                                                                          editor->audioDeviceStatusLabel.getText()));
    // The processor already reports 44100 at this point, yet the displays must get 0, since that
    // rate belongs to no open device.
    for (auto* display : editor->trackDisplays)
        EXPECT_EQ (display->feeds.deviceSampleRate(), 0.0);

    services.deviceOpen = true;
    editor->timerCallback();
    EXPECT_FALSE (editor->audioDeviceStatusLabel.isVisible());
    // The rate on the processor has not changed since the start; only the open device makes it
    // worth showing.
    EXPECT_EQ (editor->trackDisplays[0]->feeds.deviceSampleRate(), 44100.0);

    granular::platform::installStandaloneServices (nullptr);
    editor->timerCallback();
    EXPECT_FALSE (editor->audioDeviceStatusLabel.isVisible()); // hosted: nothing to say
}

// Each knob with a rule of its own follows it, and only those: the cloud
// envelope's follower mode dims its Decay but not the knobs without a rule, and
// while the scene morph runs the knobs it drives keep the morph's brightness
// (their captions keep the rule's).
TEST_F (EditorLiveStateTest, KnobRulesDimOnlyTheKnobsTheyName)
{
    struct Case
    {
        std::vector<std::pair<const char*, float>> settings;
        std::vector<std::pair<const char*, float>> alphas;
        float captionAlpha = -1.0f; // below 0: as the knob
    };
    // Rows run in order on one editor and nothing is reset between them. The last row relies on
    // this: reverseProbability is still 0 from the row before, so the rule for reverseAlternate
    // still asks for 0.45 while the morph sets the knob to 0.4.
    const Case cases[] = {
        { { { "cloudEnvEnabled", 1.0f }, { "cloudEnvSource", 1.0f } },
          { { "cloudEnvDecayMs", 0.45f },
            { "cloudEnvAttackMs", 1.0f },
            { "cloudEnvSustain", 1.0f },
            { "cloudEnvReleaseMs", 1.0f },
            { "cloudEnvCurve", 1.0f } } },
        { { { "cloudEnv2Enabled", 1.0f }, { "cloudEnv2Source", 1.0f } },
          { { "cloudEnv2DecayMs", 0.45f },
            { "cloudEnv2AttackMs", 1.0f },
            { "cloudEnv2Sustain", 1.0f },
            { "cloudEnv2ReleaseMs", 1.0f },
            { "cloudEnv2Curve", 1.0f } } },
        { { { "lfoShape", 3.0f } }, { { "lfoTilt", 0.45f }, { "lfoSteps", 0.45f }, { "lfoStartPhase", 1.0f } } },
        { { { "reverseProbability", 0.0f }, { "sceneMorphEnabled", 0.0f } }, { { "reverseAlternate", 0.45f } } },
        { { { "sceneMorphEnabled", 1.0f } }, { { "reverseAlternate", 0.4f }, { "windowShapeParam", 0.4f } }, 0.45f },
    };
    for (const auto& c : cases)
    {
        for (const auto& [id, value] : c.settings)
            set (id, value);
        // Two ticks, so the result also has to hold when the rules run again over knobs that are
        // already dimmed.
        editor->timerCallback();
        editor->timerCallback();
        for (const auto& [id, alpha] : c.alphas)
        {
            EXPECT_NEAR (alphaOf (id), alpha, 0.005f) << id;
            // In the first row captionAlpha is -1, so the Decay caption must match its knob at
            // 0.45. In the last row it is 0.45, so the captions are held to that while their knobs
            // are at 0.4.
            EXPECT_NEAR (editor->findKnob (id)->caption.getAlpha(), c.captionAlpha < 0.0f ? alpha : c.captionAlpha,
                         0.005f)
                << id;
        }
    }
}

// A tab's frames and section captions dim with its own switch alone: turning
// one LFO or cloud envelope off leaves the other one's tab bright.
TEST_F (EditorLiveStateTest, ModulationTabsDimWithTheirOwnSwitchOnly)
{
    // Both lambdas hand out plain pointers into the editor's cards, which stay valid only as long
    // as this editor does.
    auto lfo = [this] (int i) -> std::vector<juce::Component*>
    {
        auto& card = editor->lfoCards[(size_t) i];
        return { &card.title, &card.timingTitle, &card.shapingTitle, &card.triggerTitle, card.decor.get() };
    };
    auto env = [this] (int i) -> std::vector<juce::Component*>
    {
        auto& card = editor->cloudEnvCards[(size_t) i];
        return { &card.title, &card.envelopeTitle, &card.routingTitle, card.decor.get() };
    };
    struct Case
    {
        int tab;
        const char* own;
        const char* other;
        std::vector<juce::Component*> parts;
    };
    const Case cases[] = { { 3, "lfoEnabled", "lfo2Enabled", lfo (0) },
                           { 4, "lfo2Enabled", "lfoEnabled", lfo (1) },
                           { 6, "cloudEnvEnabled", "cloudEnv2Enabled", env (0) },
                           { 7, "cloudEnv2Enabled", "cloudEnvEnabled", env (1) } };
    editor->onModulationPageClicked();
    for (const auto& c : cases)
    {
        // The page is opened first and then the tab, so that the parts are laid out before their
        // brightness is read.
        editor->onModulationTabClicked (c.tab);
        // The two switches are set opposite to each other in both passes. A tab that followed the
        // wrong one would show 0.45 where 1.0 is expected and the reverse; setting both alike
        // would hide that.
        for (auto [own, other] : { std::pair { 1.0f, 0.0f }, std::pair { 0.0f, 1.0f } })
        {
            set (c.own, own);
            set (c.other, other);
            editor->timerCallback();
            const float expected = own > 0.5f ? 1.0f : 0.45f;
            for (auto* part : c.parts)
            {
                EXPECT_FALSE (part->getBounds().isEmpty()) << c.own;
                EXPECT_NEAR (part->getAlpha(), expected, 0.005f) << c.own << " on=" << own;
            }
        }
    }
}

// The tick's reads are found again by the address of the name they were given;
// a buffer that holds another name the next time must read that other parameter.
TEST_F (EditorLiveStateTest, ReadsFollowTheNameEvenInAReusedBuffer)
{
    // Three values that differ clearly, so a read that lands on the wrong parameter cannot pass by
    // chance.
    set ("bpm", 133.0f);
    set ("delayFeedback", 0.25f);
    set ("grainSizeMs", 210.0f);
    char name[32] = "bpm";
    EXPECT_FLOAT_EQ (editor->readParameter (name), 133.0f);
    // The copy changes the text but not the address, so a lookup that trusted the address alone
    // would still return 133 here.
    std::strcpy (name, "delayFeedback");
    EXPECT_FLOAT_EQ (editor->readParameter (name), 0.25f);
    std::strcpy (name, "grainSizeMs");
    EXPECT_FLOAT_EQ (editor->readParameter (name), 210.0f);
    std::strcpy (name, "bpm");
    EXPECT_FLOAT_EQ (editor->readParameter (name), 133.0f);
    // What may be remembered is which parameter a name leads to, not its value: the same buffer
    // must now give 96, and so must a literal at another address.
    set ("bpm", 96.0f);
    EXPECT_FLOAT_EQ (editor->readParameter (name), 96.0f);
    EXPECT_FLOAT_EQ (editor->readParameter ("bpm"), 96.0f);
    EXPECT_FLOAT_EQ (editor->readParameter ("noSuchParameter"), 0.0f);
}
} // namespace
