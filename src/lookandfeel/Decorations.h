#pragma once

#include <JuceHeader.h>

#include <array>

namespace granular
{
// A rounded block placed behind a group of controls; invisible until coloured.
class SectionBlock : public juce::Component
{
public:
    SectionBlock() = default;

    void setBlockColour (juce::Colour colour);

    void paint (juce::Graphics& g) override;

private:
    juce::Colour blockColour { 0x00000000 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SectionBlock)
};

// A dark rule drawn between groups of controls.
class SectionRule : public juce::Component
{
public:
    SectionRule() = default;

    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SectionRule)
};

// Click-through overlay of the scene morph page: outline frames, a bar and the
// axis labels. The editor's layout fills the rectangles; an empty one draws nothing.
class MorphPageDecor : public juce::Component
{
public:
    MorphPageDecor();

    void paint (juce::Graphics& g) override;

    std::array<juce::Rectangle<int>, 3> frames;
    std::array<juce::Rectangle<int>, 3> clipHoles; // kept free of drawing
    std::array<bool, 3> showFrame { true, true, true };
    juce::Rectangle<int> bar;
    juce::Rectangle<int> morphYArea;
    juce::Rectangle<int> morphXArea;
    juce::Rectangle<int> hintArea;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MorphPageDecor)
};
} // namespace granular
