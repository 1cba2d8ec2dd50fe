/*
 * Shows a factory preset menu and a user preset menu side by side and passes the user's choice to
 * the feeds. A factory item is found again by its ID, which is its list index plus one, while a
 * user item is found by its text, which is the file name without extension. Filling or selecting
 * from code is done without notification, so a preset is loaded only when a box reports a change.
 */
#include "panels/PresetPanel.h"

#include "platform/OutsideFiles.h"
#include "state/FactoryPresets.h"
#include "state/PresetFiles.h"

#include <vector>

namespace granular
{
namespace
{
// 0xFFDCDEE4 with each colour channel times 1/1.02, truncated.
juce::Colour boxBackground()
{
    const juce::Colour base (0xFFDCDEE4);
    const float scale = 1.0f / 1.02f;
    return juce::Colour ((juce::uint8) (float (base.getRed()) * scale), (juce::uint8) (float (base.getGreen()) * scale),
                         (juce::uint8) (float (base.getBlue()) * scale), (juce::uint8) 0xFF);
}

void styleBox (juce::ComboBox& box)
{
    box.setColour (juce::ComboBox::backgroundColourId, boxBackground());
    box.setColour (juce::ComboBox::outlineColourId, juce::Colour (0xFF97999F));
    box.setColour (juce::ComboBox::textColourId, juce::Colour (0xFF24262C).withAlpha ((juce::uint8) 204));
    box.setColour (juce::ComboBox::arrowColourId, juce::Colour (0xFF24262C));
    box.getProperties().set ("arrowAlpha", 0.55);
    box.getProperties().set ("cellList", true);
    box.getProperties().set ("compactMenuRows", true);
}
} // namespace

// Lists the presets in the order of the groups, then puts those no group named under a last
// heading. IDs follow the position in the list, not in the menu, so regrouping leaves them
// unchanged; they start at 1 because a combo box reserves 0 for no selection.
void fillFactoryPresetBox (juce::ComboBox& factoryBox, const std::vector<presets::FactoryPreset>& list,
                           std::span<const presets::FactoryMenuGroup> groups)
{
    std::vector<bool> used (list.size(), false);
    auto addPreset = [&factoryBox, &list, &used] (size_t index)
    {
        // Marked even when the name is empty and no item is added, so that preset is not tried
        // again.
        used[index] = true;
        if (list[index].name.isNotEmpty())
            factoryBox.addItem (list[index].name, (int) index + 1);
    };
    for (const auto& group : groups)
    {
        if (group.heading != nullptr && *group.heading != 0)
            factoryBox.addSectionHeading (group.heading);
        for (const char* name : group.names)
            for (size_t i = 0; i < list.size(); ++i)
                if (list[i].name == name)
                {
                    // A preset named by two groups appears once, under the first. The search stops
                    // at the first match, so a second preset of the same name ends up among the
                    // leftovers.
                    if (! used[i])
                        addPreset (i);
                    break;
                }
    }
    bool headed = false;
    for (size_t i = 0; i < list.size(); ++i)
        if (! used[i])
        {
            if (! headed)
                factoryBox.addSectionHeading ("MORE");
            headed = true;
            addPreset (i);
        }
}

PresetPanel::PresetPanel (Feeds f)
    : feeds (std::move (f))
{
    fillFactoryPresetBox (factoryBox, presets::getFactoryPresets(), presets::factoryMenuGroups);
    // Displays the first preset without applying it; the handler is attached afterwards and no
    // notification is sent.
    factoryBox.setSelectedId (1, juce::dontSendNotification);
    factoryBox.onChange = [this] { onFactoryPresetChosen(); };
    addAndMakeVisible (factoryBox);

    userBox.setTextWhenNothingSelected ("My Presets");
    userBox.setTextWhenNoChoicesAvailable ("My Presets (none saved yet)");
    userBox.onChange = [this] { onUserPresetChosen(); };

    styleBox (factoryBox);
    styleBox (userBox);
    userBox.getProperties().set ("cellListGrowsLeft", true);
    addAndMakeVisible (userBox);

    refreshUserPresets ({});
}

PresetPanel::~PresetPanel() = default;

void PresetPanel::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // Both boxes share the width left by a gap of 5: a width of 205 gives 100 each. In very narrow
    // panels the left box keeps 1 pixel if there is one, and the gap shrinks before the right
    // box's width could turn negative.
    int left = (w - 5) / 2;
    if (left < 2)
        left = 1;
    if (w < left)
        left = w;
    factoryBox.setBounds (0, 0, left, h);
    const int gap = juce::jmin (w - left, 5);
    userBox.setBounds (left + gap, 0, w - left - gap, h);
}

// Rebuilds the list from the folder, and a missing folder gives an empty list. IDs change whenever
// files come or go, so the selection is restored by name.
void PresetPanel::refreshUserPresets (const juce::String& nameToSelect)
{
    userBox.clear (juce::dontSendNotification);
    const auto folder = presets::getUserPresetFolder();
    juce::StringArray names;
    if (folder.isDirectory())
        for (const auto& file : platform::findRegularFiles (folder, ".xml"))
            names.add (presets::presetBaseName (file));
    names.sort (true);
    for (int i = 0; i < names.size(); ++i)
        if (names[i].isNotEmpty())
            userBox.addItem (names[i], i + 1);

    if (nameToSelect.isEmpty())
        return;
    for (int i = 0; i < userBox.getNumItems(); ++i)
        if (userBox.getItemText (i) == nameToSelect)
        {
            userBox.setSelectedItemIndex (i, juce::dontSendNotification);
            return;
        }
    // A name with no matching file is still displayed, as plain text with no item selected.
    userBox.setText (nameToSelect, juce::dontSendNotification);
}

void PresetPanel::loadUserPreset (const juce::File& file)
{
    if (! feeds.loadPresetFile)
        return;
    // Any code other than presetDone brings up a message for that file; success is silent.
    const int code = feeds.loadPresetFile (file);
    if (code != presets::presetDone)
        presets::showPresetMessage (presets::makePresetMessage (code, file));
}

void PresetPanel::onUserPresetChosen()
{
    // The text is empty when nothing is selected, and no file name can be built from it.
    const auto text = userBox.getText();
    if (text.isEmpty())
        return;
    loadUserPreset (presets::getUserPresetFolder().getChildFile (text + ".xml"));
}

void PresetPanel::onFactoryPresetChosen()
{
    const int id = factoryBox.getSelectedId();
    const auto& list = presets::getFactoryPresets();
    // With no selection the ID is 0, and 0 - 1 as an unsigned number is huge, so this one
    // comparison rejects both that and an ID past the end.
    if ((unsigned int) (id - 1) >= list.size())
        return;
    if (! feeds.applyPreset)
        return;
    feeds.applyPreset (presets::makeFactoryPresetTree (list[(size_t) (id - 1)], feeds.stateType));
}
} // namespace granular
