// A tuning file's text becomes the processor's file tuning (message thread).
#include "processor/PluginProcessor.h"

bool GranularSynthAudioProcessor::loadTuningText (const juce::String& fileName, const juce::String& text,
                                                  juce::String& errorMessage, bool selectFileMode)
{
    auto block = std::make_unique<granular::tuning::TuningBlock>();
    juce::String message;
    if (! granular::tuning::parseTuningFile (fileName, text, *block, message))
    {
        errorMessage = message;
        return false;
    }

    tuningFileName = fileName;
    tuningFileText = text;
    // The block is complete before its pointer is published, and lives as long
    // as the processor.
    fileTuningBlocks.push_back (std::move (block));
    fileTuning.store (fileTuningBlocks.back().get(), std::memory_order_release);

    if (selectFileMode)
    {
        if (auto* mode = apvts.getParameter ("tuningMode"))
        {
            const auto& range = mode->getNormalisableRange();
            const float target = range.convertTo0to1 (range.snapToLegalValue (2.0f));
            if (std::abs (mode->getValue() - target) > 0.000001f)
            {
                mode->beginChangeGesture();
                mode->setValueNotifyingHost (target);
                mode->endChangeGesture();
            }
        }
    }
    return true;
}
