// The editor's 10 Hz live-state tick on the message thread with every panel
// and display visible, including one poll of every feed the displays read.
// Its budget is 2 ms.
#include "editor/PluginEditor.h"
#include "platform/FolderProvider.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
// Calls the tick and the display refreshes by hand. No message loop runs inside the timed part, so
// neither timers nor painting add to the result.
void editorTickWithEveryPanelVisible (benchmark::State& state)
{
    // Must outlive the editor and the processor, which is why both live in the inner scope.
    juce::ScopedJuceInitialiser_GUI juce;
    // The random part of the name keeps runs at the same time from sharing or deleting each
    // other's folder.
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("vesmar_editor_bench_" + juce::Uuid().toString());
    root.createDirectory();
    // Has to come before the processor is built, so that folder lookups made during construction
    // already go to the temporary place.
    granular::platform::redirectSpecialFolders (root);
    {
        auto processor = std::make_unique<GranularSynthAudioProcessor>();
        auto editor = std::make_unique<GranularSynthAudioProcessorEditor> (*processor);
        editor->setSize (1040, 760);
        processor->getMidiClockSync().clockInWanted.store (true);
        const juce::Rectangle<int> area (0, 0, 300, 160);
        // The casts give the braced list one element type, which the loop needs since the displays
        // are of different classes. Displays that do not exist are skipped by the null check.
        for (juce::Component* c :
             { (juce::Component*) editor->lfoCards[0].scope.get(), (juce::Component*) editor->lfoCards[1].scope.get(),
               (juce::Component*) editor->randomCard.scope.get(),
               (juce::Component*) editor->cloudEnvCards[0].display.get(),
               (juce::Component*) editor->cloudEnvCards[1].display.get(),
               (juce::Component*) editor->windowCard.scope.get(), (juce::Component*) editor->matrixCard.panel.get(),
               (juce::Component*) editor->sequenceCard.sequencePanel.get(),
               (juce::Component*) editor->sequenceCard.chordsPanel.get(),
               (juce::Component*) editor->morphCard.pad.get(), (juce::Component*) editor->eqCurveDisplay.get(),
               (juce::Component*) editor->scopeDisplay.get() })
            if (c != nullptr)
            {
                // All displays share one rectangle and overlap; what matters here is that each has
                // a size and is visible.
                c->setBounds (area);
                c->setVisible (true);
            }
        // One tick before timing takes the work that is done only the first time out of the
        // measurement.
        editor->timerCallback();
        for (auto _ : state)
        {
            editor->timerCallback();
            editor->lfoCards[0].scope->refresh();
            editor->lfoCards[1].scope->refresh();
            editor->randomCard.scope->refresh();
            // Both envelope displays get the same time, so they advance to the same moment within
            // a pass.
            const double now = juce::Time::getMillisecondCounterHiRes();
            editor->cloudEnvCards[0].display->tick (now);
            editor->cloudEnvCards[1].display->tick (now);
            editor->windowCard.scope->refreshTables();
        }
        // The editor was built on a reference to the processor, so it has to go first.
        editor.reset();
        processor.reset();
    }
    // Changed back only after both objects are gone, so their destructors still run with the
    // redirected folders; the folder itself is deleted last.
    granular::platform::redirectSpecialFolders ({});
    root.deleteRecursively();
}
} // namespace

BENCHMARK (editorTickWithEveryPanelVisible)->Unit (benchmark::kMillisecond);
