#pragma once

#include "controller/ControllerInterfaces.h"
#include "editor/PluginEditor.h"

#include <functional>
#include <vector>

// The editor's side of the controller link: its cards and modulation views as
// controller targets, the knobs of a target, switching and scrolling the editor
// to a target, the mixer-layout controls, the frame around the driven target
// and the clicks in the editor that choose one. Message thread only.
class GranularSynthAudioProcessorEditor::ControllerHost : public granular::lc3::Host, public juce::MouseListener
{
public:
    struct Target
    {
        juce::Label* section = nullptr; // title label of a section target; null for a matrix page
        juce::String name;
        int kind = 0; // 0 main cards, 1 FX page cards, 2 MODULATION page views
        int page = -1; // modulation tab that shows a kind 2 target
        int colour = 3;
        int matrixSource = -1; // modulation source of a matrix-page target
        bool frameFromSliders = false;
    };

    explicit ControllerHost (GranularSynthAudioProcessorEditor& editorToUse);
    ~ControllerHost() override;

    int getNumTracks() const override { return 4; }
    int getCurrentTrack() const override;
    void selectTrack (int track) override;
    int getNumTargets() const override { return (int) targets.size(); }
    granular::lc3::TargetInfo getTargetInfo (int target) const override;
    granular::lc3::ControlList activateTarget (int target) override;
    granular::lc3::ControlList createTargetControls (int target) override;
    void showTargetFrame (int target) override;
    std::unique_ptr<granular::lc3::Control> createMixerControl (int encoder, bool sends) override;
    int getTargetForButton (int button) const override;

    juce::Rectangle<int> getTargetBounds (int target) const;
    std::vector<juce::Slider*> findTargetSliders (int target) const;
    static bool readingOrderLess (const juce::Component& a, const juce::Component& b);
    void notifyViewChanged();
    void mouseDown (const juce::MouseEvent& event) override;

    std::function<void (int target, int controlIndex)> targetClicked;
    std::function<void (int firstTarget, int lastTarget)> viewChanged;
    GranularSynthAudioProcessorEditor* editor;
    std::vector<Target> targets;

private:
    bool inRange (int target) const { return target >= 0 && target < (int) targets.size(); }
    juce::Rectangle<int> getMatrixRowBounds (const Target& target) const;
    granular::lc3::ControlList createMatrixControls (int target);
    void relayout();
};

// The outline around the target the controller drives; never takes clicks.
class GranularSynthAudioProcessorEditor::ControllerFrame : public juce::Component
{
public:
    ControllerFrame();
    void paint (juce::Graphics& g) override;
};
