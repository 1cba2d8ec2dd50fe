#include "EditorTestSupport.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <chrono>

namespace
{
using vesmar::test::EditorTest;

class EditorLiveStateTest : public EditorTest
{
protected:
    void set (const char* id, float plain)
    {
        auto* p = processor->getValueTreeState().getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }
    float alphaOf (const char* knobId)
    {
        auto* k = editor->findKnob (knobId);
        return k == nullptr ? -1.0f : k->getAlpha();
    }
};

TEST_F (EditorLiveStateTest, ReverbSectionFollowsItsMixThreshold)
{
    set ("reverbMix", 0.0006f);
    editor->timerCallback();
    EXPECT_FLOAT_EQ (alphaOf ("reverbSize"), 1.0f);
    set ("reverbMix", 0.0005f);
    editor->timerCallback();
    EXPECT_NEAR (alphaOf ("reverbSize"), 0.45f, 0.005f);
    EXPECT_NEAR (editor->findKnob ("reverbSize")->caption.getAlpha(), 0.45f, 0.005f);
    // A per-control rule asking for 1.0 cannot lift a dimmed section member.
    set ("reverbType", 0.0f);
    editor->timerCallback();
    EXPECT_NEAR (alphaOf ("reverbShimmer"), 0.45f, 0.005f);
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
        for (auto* id : { "grainSizeMs", "grainSizeSyncDivision", "grainSizePeriods" })
            if (auto* k = editor->findKnob (id))
                shown += k->isVisible() ? 1 : 0;
        EXPECT_EQ (shown, 1) << sync;
        auto* time = editor->findKnob ("delayTimeMs");
        auto* division = editor->findKnob ("delaySyncDivision");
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
    set ("ringsModel", 3.0f);
    editor->timerCallback();
    EXPECT_EQ (editor->findKnob ("ringsStructure")->caption.getText(), "Ratio");
    EXPECT_TRUE (editor->findKnob ("ringsStructure")->isVisible());
}

TEST_F (EditorLiveStateTest, NoteModeSwapsAndRestoresTheDensityText)
{
    auto* density = editor->findKnob ("densityHz");
    ASSERT_NE (density, nullptr);
    const auto before = density->getTextFromValue (density->getValue());
    set ("densitySyncEnabled", 1.0f);
    set ("densitySyncDivision", 20.0f);
    editor->timerCallback();
    EXPECT_EQ (density->getTextFromValue (density->getValue()), "Note");
    set ("densitySyncEnabled", 0.0f);
    editor->timerCallback();
    EXPECT_EQ (density->getTextFromValue (density->getValue()), before);
}

TEST_F (EditorLiveStateTest, SceneMorphDimsTheMorphDrivenKnobs)
{
    set ("sceneMorphEnabled", 1.0f);
    editor->timerCallback();
    EXPECT_NEAR (alphaOf ("position"), 0.4f, 0.005f);
    set ("sceneMorphEnabled", 0.0f);
    editor->timerCallback();
    EXPECT_FLOAT_EQ (alphaOf ("position"), 1.0f);
}

TEST_F (EditorLiveStateTest, TickStaysCheapWithEveryPanelBuilt)
{
    editor->setSize (1040, 760);
    editor->timerCallback();
    const int ticks = 50;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < ticks; ++i)
        editor->timerCallback();
    const double ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count()
                      / ticks;
    RecordProperty ("tick_ms", juce::String (ms, 3).toStdString());
    std::printf ("live-state tick: %.3f ms\n", ms);
    EXPECT_LT (ms, 20.0); // generous in a shared test run; the report gives the figure
}
} // namespace
