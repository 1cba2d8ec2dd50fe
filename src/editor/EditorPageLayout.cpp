// The MODULATION page with its nine tabs and the SEQUENCE page.
#include "editor/PluginEditor.h"

#include "lookandfeel/DimScreen.h"
#include "lookandfeel/TextMeasure.h"
#include "platform/FontShim.h"
#include "processor/PluginProcessor.h"

#include <cmath>

using Editor = GranularSynthAudioProcessorEditor;
using namespace granular::cardlayout;

namespace
{
juce::Rectangle<int> sevenSlot (juce::Rectangle<int> r, int a)
{
    const int c = std::max (1, r.getWidth() / 11);
    return { r.getX() + (a - 1) * c + (r.getWidth() - 7 * c) / 2, r.getY(), c, r.getHeight() };
}

int kCaptionHeight (Editor::WheelTamedSlider* k)
{
    return k != nullptr && k->caption.getHeight() >= 1 ? k->caption.getHeight() : 16;
}
} // namespace

void Editor::collapseModulationPage()
{
    setEmpty (&freezeSubTitle);
    for (auto& card : lfoCards)
        card.collapse (m);
    randomCard.collapse();
    for (auto& card : cloudEnvCards)
        card.collapse();
    windowCard.collapse();
    morphCard.collapse();
    for (auto& b : modulationTabButtons)
        b.setBounds ({});
    for (auto* k : knobsIn (granular::params::KnobPlace::ModulationPage))
        setKnobBoundsWithCaption (k, {});
    for (juce::Component* c : std::initializer_list<juce::Component*> { modMatrixPanel.get() })
        if (c != nullptr)
        {
            c->setBounds ({});
            c->setVisible (false);
        }
}

int Editor::layoutModulationPage (juce::Rectangle<int> page, int E)
{
    const int pageTop = page.getY();
    collapseFxPage();
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             sequencePanel.get(), chordsPanel.get(), &sequenceSubTabButtons[0], &sequenceSubTabButtons[1] })
    {
        c->setVisible (false);
        c->setBounds ({});
    }
    collapseModulationPage();

    // Tab row.
    const juce::Rectangle<int> row (page.getX(), pageButtonRowBottom - 1, page.getWidth(), m.R);
    const int w = row.getWidth();
    for (int i = 0; i < 9; ++i)
    {
        auto& b = modulationTabButtons[(size_t) i];
        const int a = row.getX() + i * (w - 1) / 9, e = row.getX() + (i + 1) * (w - 1) / 9 + 1;
        b.setBounds (a, row.getY(), e - a, row.getHeight());
        b.setConnectedEdges (i == 0   ? (juce::Button::ConnectedOnRight | juce::Button::ConnectedOnTop)
                             : i == 8 ? juce::Button::ConnectedOnLeft
                                      : (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight));
        b.setColour (juce::TextButton::buttonColourId, juce::Colour (i == modulationTab ? 0xFFFF9A3C : 0xFFD4D4D4));
        granular::dim::updateAccentKeepTone (b);
    }

    page.setTop (row.getBottom() + 5);
    const int contentTop = page.getY();
    const int K = m.K;

    switch (modulationTab)
    {
        case 0:
        case 1:
        {
            const bool second = modulationTab == 1;
            modMatrixPanel->setPage (second ? 1 : 0);
            const auto cell = sevenSlot (page.withHeight (K), 0).reduced (2);
            const int side = std::max (1, std::min ({ 48, cell.getWidth(), cell.getHeight() - 16 }));
            const int F = second ? m.S (4) + 20 + side : 0;
            const int H5 = granular::ModMatrixPanel::scaledHeight (K);
            const auto region = takeTop (page, std::max (H5 - K, E + H5 - F));
            modMatrixPanel->setVisible (true);
            modMatrixPanel->setBounds (region.reduced (4, 0));
            if (second)
            {
                auto fr = takeTop (page, F);
                takeTop (fr, m.S (4));
                const auto knobRow = takeTop (fr, side + 20);
                placeKnobWithLabel (sevenSlot (knobRow, 0), knobFor ("freezeEnvAttackMs"));
                placeKnobWithLabel (sevenSlot (knobRow, 1), knobFor ("freezeEnvDecayMs"));
                freezeSubTitle.setJustificationType (juce::Justification::centredLeft);
                freezeSubTitle.setBorderSize ({ 0, 3, 0, 0 });
                const int h = std::max (m.L, 14);
                const auto cap = knobFor ("freezeEnvAttackMs")->caption.getBounds();
                freezeSubTitle.setBounds (page.getX(), cap.getCentreY() - h / 2,
                                          std::max (1, std::min (sevenSlot (knobRow, 0).getX() - page.getX() - 2, 108)),
                                          h);
            }
            break;
        }
        case 2:
            windowCard.layOut (page, E, m);
            if (blockCounter < 14)
                cardBlockStretch[(size_t) blockCounter].first = &windowCard.title;
            break;
        case 3:
        case 4:
        {
            auto& card = lfoCards[(size_t) (modulationTab - 3)];
            card.layOut (page, E, m);
            // The page stretches its card block down to the title's card.
            if (blockCounter < 14)
                cardBlockStretch[(size_t) blockCounter].first = &card.title;
            break;
        }
        case 5: layoutRandomTab (page, E); break;
        case 6:
        case 7:
        {
            auto& card = cloudEnvCards[(size_t) (modulationTab - 6)];
            card.layOut (page, E, m);
            if (blockCounter < 14)
                cardBlockStretch[(size_t) blockCounter].first = &card.title;
            break;
        }
        default:
            morphCard.layOut (page, E, m);
            if (blockCounter < 14)
                cardBlockStretch[(size_t) blockCounter].first = &morphCard.title;
            break;
    }

    placeCardBlock (contentTop, page.getY(), m.U + 3, m.width - m.U - 3);
    takeTop (page, m.S (6));
    return page.getY() - pageTop;
}

void Editor::layoutRandomTab (juce::Rectangle<int>& page, int E)
{
    randomCard.layOut (page, E, m);
    // The page stretches its card block down to the title's card.
    if (blockCounter < 14)
        cardBlockStretch[(size_t) blockCounter].first = &randomCard.title;
}

int Editor::layoutSequencePage (juce::Rectangle<int> page, int E)
{
    const int pageTop = page.getY();
    collapseFxPage();
    collapseModulationPage();
    const juce::Rectangle<int> row (page.getX(), pageButtonRowBottom - 1, page.getWidth(), m.R);
    const int w = row.getWidth();
    sequenceSubTabButtons[0].setBounds (row.getX(), row.getY(), (w - 1) / 2 + 1, row.getHeight());
    sequenceSubTabButtons[1].setBounds (row.getX() + (w - 1) / 2, row.getY(),
                                        row.getRight() - (row.getX() + (w - 1) / 2), row.getHeight());
    sequenceSubTabButtons[0].setConnectedEdges (juce::Button::ConnectedOnRight | juce::Button::ConnectedOnTop);
    sequenceSubTabButtons[1].setConnectedEdges (juce::Button::ConnectedOnLeft);
    for (int i = 0; i < 2; ++i)
    {
        auto& b = sequenceSubTabButtons[(size_t) i];
        b.setVisible (true);
        b.setColour (juce::TextButton::buttonColourId, juce::Colour (i == sequenceSubTab ? 0xFFFF9A3C : 0xFFD4D4D4));
        granular::dim::updateAccentKeepTone (b);
    }
    page.setTop (row.getBottom() + 5);
    const int contentTop = page.getY();
    const auto region = takeTop (page, std::max (148, E + 148));

    const int c = juce::jlimit (16, 48, std::min (48, m.K - 20));
    if (sequencePanel->lockAreaHeight != c)
    {
        sequencePanel->lockAreaHeight = c;
        sequencePanel->resized();
        sequencePanel->repaint();
    }
    if (chordsPanel->knobSize != c)
    {
        chordsPanel->knobSize = c;
        chordsPanel->resized();
        chordsPanel->repaint();
    }
    if (chordsPanel->buttonWidth != 56)
    {
        chordsPanel->buttonWidth = 56;
        chordsPanel->resized();
    }
    const float cellW = std::max (8.0f, m.Wc), rowH = std::max (6.0f, m.Hc);
    if (chordsPanel->gridCellMaxWidth != cellW || chordsPanel->gridRowHeight != rowH)
    {
        chordsPanel->gridCellMaxWidth = cellW;
        chordsPanel->gridRowHeight = rowH;
        chordsPanel->resized();
    }
    juce::Component* shown = sequenceSubTab == 1 ? static_cast<juce::Component*> (chordsPanel.get())
                                                 : static_cast<juce::Component*> (sequencePanel.get());
    juce::Component* hidden = sequenceSubTab == 1 ? static_cast<juce::Component*> (sequencePanel.get())
                                                  : static_cast<juce::Component*> (chordsPanel.get());
    shown->setVisible (true);
    shown->setBounds (region.reduced (4, 0));
    hidden->setVisible (false);
    hidden->setBounds ({});

    placeCardBlock (contentTop, page.getY(), m.U + 3, m.width - m.U - 3);
    takeTop (page, m.S (6));
    return page.getY() - pageTop;
}
