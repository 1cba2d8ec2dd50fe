/*
 * Carries the Dim Screen setting from a menu choice to the screen: the percent is validated,
 * saved, turned into dimAmount and followed by a repaint. It also sets the component marks that
 * findTone reads later, and gives translucent components a painter with a small layer. The marks
 * and painters reflect the component tree at the time of the call, so new children or changed
 * alphas need another call.
 */
#include "lookandfeel/DimScreen.h"

#include "lookandfeel/Dim.h"
#include "lookandfeel/IconToggleButton.h"

namespace granular::dim
{
namespace
{
// The three tables are read by the same index, and the menu loops count to 4. A new step needs an
// entry in each, a wider loop and a case in amountForDimPercent.
constexpr int menuIds[] = { 10, 11, 12, 13 };
constexpr int menuPercents[] = { 0, 20, 35, 45 };
const char* const menuTexts[] = { "Off", "-20 %", "-35 %", "-45 %" };

void setKeepTone (juce::Component& c) { c.getProperties().set (keepToneId(), true); }
} // namespace

int validDimPercent (int percent)
{
    for (const int valid : menuPercents)
        if (percent == valid)
            return percent;
    return 0;
}

float amountForDimPercent (int percent)
{
    switch (percent)
    {
        case 20: return 7.2f;
        case 35: return 13.4f;
        case 45: return 18.1f;
        default: return 0.0f;
    }
}

void applyDimPercent (int percent) { dimAmount = amountForDimPercent (percent); }

int readDimPercent (platform::SettingsFile* settings)
{
    if (settings == nullptr)
        return 0;
    return validDimPercent (settings->getIntValue (dimPercentKey, 0));
}

bool setDimPercent (int& currentPercent, int requestedPercent,
                    const std::function<platform::SettingsFile*()>& openSettings, juce::Component* faceToRepaint)
{
    // The validated value is compared, so asking for 50 while 20 is current switches to 0 and
    // counts as a change.
    const int percent = validDimPercent (requestedPercent);
    if (percent == currentPercent)
        return false;

    currentPercent = percent;
    if (auto* settings = openSettings ? openSettings() : nullptr)
    {
        settings->setValue (dimPercentKey, percent);
        settings->saveIfNeeded();
    }

    applyDimPercent (percent);
    if (faceToRepaint != nullptr)
        faceToRepaint->repaint();
    return true;
}

juce::PopupMenu buildDimMenu (int currentPercent)
{
    juce::PopupMenu menu;
    for (int i = 0; i < 4; ++i)
        menu.addItem (menuIds[i], menuTexts[i], true, currentPercent == menuPercents[i]);
    return menu;
}

int dimPercentForMenuResult (int menuResult)
{
    for (int i = 0; i < 4; ++i)
        if (menuResult == menuIds[i])
            return menuPercents[i];
    // 0 cannot serve as the miss value, as it is the percent for Off.
    return -1;
}

void updateAccentKeepTone (juce::Component& c)
{
    const bool isAccent = c.findColour (juce::TextButton::buttonColourId) == juce::Colour (0xFFFF9A3C);
    const bool hasMark = c.getProperties().contains (keepToneId());
    // Equal flags mean the mark is already right, so repeated calls cause no repaint.
    if (isAccent == hasMark)
        return;

    if (isAccent)
        setKeepTone (c);
    else
        c.getProperties().remove (keepToneId());
    c.repaint();
}

void markKeepToneRecursive (juce::Component& container, const std::function<bool (juce::Component&)>& isKeptKind)
{
    for (auto* child : container.getChildren())
    {
        const auto* toggle = dynamic_cast<juce::ToggleButton*> (child);
        const bool kept =
            (isKeptKind && isKeptKind (*child)) || (toggle != nullptr && toggle->getButtonText().isNotEmpty());
        // A mark covers the whole subtree, because findTone meets it on the way up from any
        // descendant; going deeper would add nothing.
        if (kept)
            setKeepTone (*child);
        else
            markKeepToneRecursive (*child, isKeptKind);
    }
}

void markKeepToneChildren (juce::Component& editor, juce::Component* cardContainer,
                           const std::function<bool (juce::Component&)>& isKeptDirectChild,
                           const std::function<bool (juce::Component&)>& isKeptCardKind)
{
    // Only one level is visited here.
    for (auto* child : editor.getChildren())
        if (dynamic_cast<IconToggleButton*> (child) != nullptr || (isKeptDirectChild && isKeptDirectChild (*child)))
            setKeepTone (*child);

    if (cardContainer != nullptr)
        markKeepToneRecursive (*cardContainer, isKeptCardKind);
}

void updateLocalLayerPainters (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        auto* cached = child->getCachedComponentImage();
        if (child->getAlpha() >= 1.0f)
        {
            // The type check leaves a cached image of another kind in place. The component owns
            // the image it is given, so setting null deletes the painter and the one created below
            // needs no other owner.
            if (dynamic_cast<LocalLayerPainter*> (cached) != nullptr)
                child->setCachedComponentImage (nullptr);
        }
        else if (cached == nullptr)
        {
            child->setCachedComponentImage (new LocalLayerPainter (*child));
        }
        updateLocalLayerPainters (*child);
    }
}
} // namespace granular::dim
