#pragma once

#include "lookandfeel/LafTestSupport.h"
#include "platform/FolderProvider.h"
#include "processor/PluginProcessor.h"

#include <memory>
#include "support/TempFolder.h"

namespace vesmar::test
{
// Counts the gestures and value changes a parameter reports.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    explicit GestureCounter (juce::RangedAudioParameter& p)
        : parameter (p)
    {
        parameter.addListener (this);
    }
    ~GestureCounter() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

    juce::RangedAudioParameter& parameter;
    int begins = 0;
    int ends = 0;
    int changes = 0;
};

// Counts whole-component repaints: a cached image that JUCE tells of every
// repaint of a visible component.
struct RepaintCounter : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++count;
        return false;
    }
    bool invalidate (const juce::Rectangle<int>&) override
    {
        ++count;
        return false;
    }
    void releaseResources() override {}
    int count = 0;
};

// Installs a repaint counter on a visible component; the component owns it.
inline RepaintCounter& countRepaints (juce::Component& c)
{
    auto* counter = new RepaintCounter();
    c.setVisible (true);
    c.setCachedComponentImage (counter);
    counter->count = 0; // installing it repaints once
    return *counter;
}

inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, bool dragged = false,
                                 juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, p, now, 1, dragged);
}

// Lets timers and async messages run on this (the message) thread.
inline void runMessageLoop (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Paints a component (its own paint only) into a transparent image.
inline juce::Image render (juce::Component& c)
{
    auto image = blankImage (juce::jmax (c.getWidth(), 1), juce::jmax (c.getHeight(), 1));
    juce::Graphics g (image);
    c.paint (g);
    return image;
}

// The look-and-feel test set-up with a real processor and its parameter tree.
class PanelTest : public LafTest
{
protected:
    void SetUp() override
    {
        LafTest::SetUp();
        root = vesmar::test::makeTempFolder ("vesmar_panels_test");
        ASSERT_TRUE (root.createDirectory());
        granular::platform::redirectSpecialFolders (root);
        processor = std::make_unique<GranularSynthAudioProcessor>();
    }

    void TearDown() override
    {
        processor.reset();
        granular::platform::redirectSpecialFolders ({});
        root.deleteRecursively();
        LafTest::TearDown();
    }

    juce::AudioProcessorValueTreeState& state() { return processor->getValueTreeState(); }

    juce::RangedAudioParameter& param (const juce::String& id)
    {
        auto* p = state().getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    void setPlain (const juce::String& id, float plain)
    {
        auto& p = param (id);
        p.setValueNotifyingHost (p.convertTo0to1 (plain));
    }

    float raw (const juce::String& id) { return state().getRawParameterValue (id)->load(); }

    juce::File root;
    std::unique_ptr<GranularSynthAudioProcessor> processor;
};
} // namespace vesmar::test
