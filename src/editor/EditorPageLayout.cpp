// The MODULATION page with its nine tabs and the SEQUENCE page.
#include "editor/PluginEditor.h"

#include "lookandfeel/DimScreen.h"
#include "lookandfeel/TextMeasure.h"
#include "platform/FontShim.h"
#include "processor/PluginProcessor.h"

#include <cmath>

using Editor = GranularSynthAudioProcessorEditor;
using namespace granular::cardlayout;

// Gives the page's cards, tabs and knobs empty bounds. Both page layouts start from this state, so
// whatever they do not place afterwards takes up no space.
void Editor::collapseModulationPage()
{
    for (auto& card : lfoCards)
        card.collapse (m);
    randomCard.collapse();
    for (auto& card : cloudEnvCards)
        card.collapse();
    windowCard.collapse();
    morphCard.collapse();
    matrixCard.collapse();
    for (auto& b : modulationTabButtons)
        b.setBounds ({});
    for (auto* k : knobsIn (granular::params::KnobPlace::ModulationPage))
        setKnobBoundsWithCaption (k, {});
}

// Lays out the tab row and the selected card, and returns the height used. The page rectangle is a
// copy whose top moves down as space is consumed, so pageTop must be saved first.
int Editor::layoutModulationPage (juce::Rectangle<int> page, int E)
{
    const int pageTop = page.getY();
    collapseFxPage();
    for (juce::Component* c :
         std::initializer_list<juce::Component*> { sequenceCard.sequencePanel.get(), sequenceCard.chordsPanel.get(),
                                                   &sequenceSubTabButtons[0], &sequenceSubTabButtons[1] })
    {
        // The sequence page makes its tab buttons visible again itself, so hiding them here lasts
        // only until that page is laid out.
        c->setVisible (false);
        c->setBounds ({});
    }
    // Must run before the tab loop, because it also empties the bounds of the tab buttons.
    collapseModulationPage();

    // Tab row.
    const juce::Rectangle<int> row (page.getX(), pageButtonRowBottom - 1, page.getWidth(), m.R);
    const int w = row.getWidth();
    for (int i = 0; i < 9; ++i)
    {
        auto& b = modulationTabButtons[(size_t) i];
        // Neighbouring tabs overlap by one pixel to share a border, and integer division spreads
        // the remainder. With a row 901 wide starting at 0, tab 0 covers 0 to 101, tab 1 starts at
        // 100, and the last ends at 901.
        const int a = row.getX() + i * (w - 1) / 9, e = row.getX() + (i + 1) * (w - 1) / 9 + 1;
        b.setBounds (a, row.getY(), e - a, row.getHeight());
        b.setConnectedEdges (i == 0   ? (juce::Button::ConnectedOnRight | juce::Button::ConnectedOnTop)
                             : i == 8 ? juce::Button::ConnectedOnLeft
                                      : (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight));
        b.setColour (juce::TextButton::buttonColourId, juce::Colour (i == modulationTab ? 0xFFFF9A3C : 0xFFD4D4D4));
        granular::dim::updateAccentKeepTone (b);
    }

    page.setTop (row.getBottom() + 5);
    // Kept as the top of the frame, because page moves on while the card is laid out.
    const int contentTop = page.getY();

    granular::cardlayout::SpanningCard* card = &matrixCard;
    // Several tabs share a card type: 0 and 1 use the matrix, 3 and 4 become LFO indices 0 and 1,
    // and 6 and 7 become envelope indices 0 and 1. Tab 8 and unexpected values show the morph
    // card. Each branch must leave card pointing at what it laid out, or the frame goes round the
    // wrong one.
    switch (modulationTab)
    {
        case 0:
        case 1: matrixCard.layOut (page, E, modulationTab, m); break;
        case 2:
            windowCard.layOut (page, E, m);
            card = &windowCard;
            break;
        case 3:
        case 4:
        {
            auto& lfo = lfoCards[(size_t) (modulationTab - 3)];
            lfo.layoutLfoTab (page, E, m);
            card = &lfo;
            break;
        }
        case 5:
            randomCard.layOut (page, E, m);
            card = &randomCard;
            break;
        case 6:
        case 7:
        {
            auto& env = cloudEnvCards[(size_t) (modulationTab - 6)];
            env.layOut (page, E, m);
            card = &env;
            break;
        }
        default:
            morphCard.layOut (page, E, m);
            card = &morphCard;
            break;
    }
    // Has to follow the card's layout, since the new top of page gives the lower edge of the
    // frame.
    card->placeFrame (contentTop, page.getY(), m.U + 3, m.width - m.U - 3);
    // The gap is taken before measuring, so the returned height includes it.
    takeTop (page, m.S (6));
    return page.getY() - pageTop;
}

// Follows the same contract as the modulation page: it takes the page by value and returns the
// height used, including the tab row and the closing gap.
int Editor::layoutSequencePage (juce::Rectangle<int> page, int E)
{
    const int pageTop = page.getY();
    collapseFxPage();
    collapseModulationPage();
    const juce::Rectangle<int> row (page.getX(), pageButtonRowBottom - 1, page.getWidth(), m.R);
    const int w = row.getWidth();
    // The two halves share one pixel column. In a row 200 wide the first is 100 wide and the
    // second starts at 99 with a width of 101, so rounding leaves no gap at the right edge.
    sequenceSubTabButtons[0].setBounds (row.getX(), row.getY(), (w - 1) / 2 + 1, row.getHeight());
    sequenceSubTabButtons[1].setBounds (row.getX() + (w - 1) / 2, row.getY(),
                                        row.getRight() - (row.getX() + (w - 1) / 2), row.getHeight());
    sequenceSubTabButtons[0].setConnectedEdges (juce::Button::ConnectedOnRight | juce::Button::ConnectedOnTop);
    sequenceSubTabButtons[1].setConnectedEdges (juce::Button::ConnectedOnLeft);
    for (int i = 0; i < 2; ++i)
    {
        auto& b = sequenceSubTabButtons[(size_t) i];
        // Needed because laying out the modulation page hides these buttons, and bounds alone
        // would not bring them back.
        b.setVisible (true);
        b.setColour (juce::TextButton::buttonColourId, juce::Colour (i == sequenceSubTab ? 0xFFFF9A3C : 0xFFD4D4D4));
        granular::dim::updateAccentKeepTone (b);
    }
    page.setTop (row.getBottom() + 5);
    const int contentTop = page.getY();
    // Runs before the frame is placed, which reads how far down the page the content reached.
    sequenceCard.layOut (page, E, sequenceSubTab, m);

    sequenceCard.placeFrame (contentTop, page.getY(), m.U + 3, m.width - m.U - 3);
    takeTop (page, m.S (6));
    return page.getY() - pageTop;
}
