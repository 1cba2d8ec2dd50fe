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
juce::Rectangle<int> sevenths (juce::Rectangle<int> r, int a, int b)
{
    const int x0 = roundEven (a * r.getWidth() / 7.0), x1 = roundEven (b * r.getWidth() / 7.0);
    return { r.getX() + x0, r.getY(), std::max (1, x1 - x0), r.getHeight() };
}

juce::Rectangle<int> sevenSlot (juce::Rectangle<int> r, int a)
{
    const int c = std::max (1, r.getWidth() / 11);
    return { r.getX() + (a - 1) * c + (r.getWidth() - 7 * c) / 2, r.getY(), c, r.getHeight() };
}

void placeSectionLabel (juce::Label& label, juce::Rectangle<int> r, int inset, int h)
{
    label.setJustificationType (juce::Justification::centredLeft);
    label.setBorderSize ({ 0, 0, 0, 0 });
    label.setBounds (r.getX() + inset, r.getY() + inset, std::max (1, r.getWidth() - 2 * inset), h);
}

int kCaptionHeight (Editor::WheelTamedSlider* k)
{
    return k != nullptr && k->caption.getHeight() >= 1 ? k->caption.getHeight() : 16;
}
} // namespace

void Editor::collapseModulationPage()
{
    for (juce::Component* c : std::initializer_list<juce::Component*> { &sceneMorphTitle,
                                                                        &driftTitle,
                                                                        &scenesTitle,
                                                                        &morphTitle,
                                                                        &windowTitle,
                                                                        &shapeTitle,
                                                                        &contourTitle,
                                                                        &textureTitle,
                                                                        &freezeSubTitle,
                                                                        &sceneMorphEnabledButton,
                                                                        &windowFreezeStyleButton,
                                                                        windowShapeRow.get(),
                                                                        windowVaryModeRow.get(),
                                                                        windowRippleShapeRow.get(),
                                                                        windowRateModeRow.get(),
                                                                        morphTabDecor.get(),
                                                                        windowTabDecor.get(),
                                                                        &storeSceneAButton,
                                                                        &storeSceneBButton,
                                                                        &storeSceneCButton,
                                                                        &storeSceneDButton })
        setEmpty (c);
    for (auto& card : lfoCards)
        card.collapse (m);
    randomCard.collapse();
    for (auto& card : cloudEnvCards)
        card.collapse();
    for (auto& b : modulationTabButtons)
        b.setBounds ({});
    for (auto* k : knobsIn (granular::params::KnobPlace::ModulationPage))
        setKnobBoundsWithCaption (k, {});
    for (juce::Component* c :
         std::initializer_list<juce::Component*> { modMatrixPanel.get(), morphPad.get(), windowScope.get() })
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
        case 2: layoutWindowTab (page, E); break;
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
        default: layoutMorphTab (page, E); break;
    }

    placeCardBlock (contentTop, page.getY(), m.U + 3, m.width - m.U - 3);
    takeTop (page, m.S (6));
    return page.getY() - pageTop;
}

void Editor::layoutWindowTab (juce::Rectangle<int>& page, int E)
{
    const int K = m.K, L = m.L, R = m.R;
    const float Hc = m.Hc;
    auto titleRow = takeTop (page, L);
    const int tw = ceilWidth (windowTitle);
    const juce::Rectangle<int> titleRect (titleRow.getX(), titleRow.getY(), std::min (titleRow.getWidth(), tw + 7),
                                          titleRow.getHeight());
    {
        const auto f = granular::platform::makeFont ((float) std::min (12, R - 2));
        const int bw = (int) std::ceil (granular::measureTextWidth (f, windowFreezeStyleButton.getButtonText())
                                        + 2.0f * std::max (9.0f, 0.46f * (float) R) + 6.0f)
                       + 2;
        const int bx = titleRow.getX() + tw + 11;
        windowFreezeStyleButton.setBounds (bx, titleRow.getY() + (titleRow.getHeight() - R) / 2,
                                           std::max (1, std::min (bw, titleRow.getRight() - bx)), R);
    }
    takeTop (page, m.S (4));
    const int hC = captionHeightOf (contourTitle);
    const int half = hC / 2;
    const int D = std::max (K, (11 * K / 5 - (m.S (2) + 3 * m.S (4) + 3 * (half + K + 12))) + 9 * K / 10 + 2 * m.S (4)
                                   + m.S (2) + 2 * (K + L));
    const auto region = takeTop (page, E + D);
    const int sw = std::max (1, page.getWidth() - 24);
    windowScope->setVisible (true);
    windowScope->setBounds (region.getX() + (region.getWidth() - sw) / 2, region.getY() + 2, sw,
                            std::max (0, region.getHeight() - 4));
    takeTop (page, m.S (2) + half);
    juce::Rectangle<int> sections[3];
    for (int i = 0; i < 3; ++i)
    {
        if (i > 0)
            takeTop (page, m.S (4) + half);
        auto sec = takeTop (page, K + 12);
        sections[i] = { windowScope->getX(), sec.getY(), windowScope->getWidth(), sec.getHeight() };
    }
    auto placeRow = [Hc, K] (granular::ChoiceGrid* g, juce::Rectangle<int> cell, float maxW, float maxH, int h)
    {
        if (g == nullptr)
            return;
        cell = cell.reduced (2, 0);
        g->setFixedFontHeight (0.0f);
        g->setMaxCellSize (maxW, maxH);
        g->setBounds (cell.getX(), cell.getY() + (cell.getHeight() - h) / 2, cell.getWidth(), std::min (h, K));
        juce::ignoreUnused (Hc);
    };
    auto work = [K] (juce::Rectangle<int> s) { return s.reduced (6).withHeight (K); };
    {
        const auto r = work (sections[0]);
        const auto cell = sevenths (r, 0, 5);
        placeRow (windowShapeRow.get(), cell, std::min (96.0f, (float) (cell.getWidth() - 4 - 28) * 0.125f), Hc,
                  roundEven (Hc));
        placeKnobWithLabel (sevenths (r, 5, 6), knobFor ("windowMorph"));
    }
    {
        const auto r = work (sections[1]);
        WheelTamedSlider* ks[] = { knobFor ("windowShapeParam"), knobFor ("windowWarp"), knobFor ("windowAttackMs"),
                                   knobFor ("windowRise"),       knobFor ("windowFall"), knobFor ("windowVary") };
        for (int i = 0; i < 6; ++i)
            placeKnobWithLabel (sevenths (r, i, i + 1), ks[i]);
        const auto cell = sevenths (r, 6, 7);
        placeRow (windowVaryModeRow.get(), cell, (float) cell.getWidth() - 4, Hc, roundEven (2 * Hc + 4));
    }
    {
        const auto r = work (sections[2]);
        placeKnobWithLabel (sevenths (r, 0, 1), knobFor ("windowRipple"));
        auto cell = sevenths (r, 1, 2);
        placeRow (windowRippleShapeRow.get(), cell, (float) cell.getWidth() - 4, Hc, roundEven (2 * Hc + 4));
        float raw = 0.0f;
        if (auto* p = audioProcessor.getValueTreeState().getRawParameterValue ("windowRateMode"))
            raw = p->load();
        const int mode = juce::jlimit (0, 2, juce::roundToInt (raw));
        WheelTamedSlider* rates[] = { knobFor ("windowRate"), knobFor ("windowRatio"), knobFor ("windowSyncDiv") };
        for (int i = 0; i < 3; ++i)
            if (i == mode)
                placeKnobWithLabel (sevenths (r, 2, 3), rates[i]);
            else
                setKnobBoundsWithCaption (rates[i], {});
        cell = sevenths (r, 3, 4);
        const float h3 = std::min (Hc, (float) (K - 4) / 3.0f);
        placeRow (windowRateModeRow.get(), cell, (float) cell.getWidth() - 4, h3, std::min (K, roundEven (3 * h3 + 4)));
        placeKnobWithLabel (sevenths (r, 4, 5), knobFor ("windowRing"));
        placeKnobWithLabel (sevenths (r, 5, 6), knobFor ("windowSteps"));
    }
    auto& decor = *windowTabDecor;
    auto bounds = sections[0].getUnion (sections[1]).getUnion (sections[2]);
    bounds.setTop (bounds.getY() - half);
    decor.setVisible (true);
    decor.setBounds (bounds);
    juce::Label* caps[] = { &shapeTitle, &contourTitle, &textureTitle };
    for (int i = 0; i < 3; ++i)
    {
        decor.frames[(size_t) i] = sections[i] - bounds.getPosition();
        decor.clipHoles[(size_t) i] = placeSectionCaption (*caps[i], sections[i], hC) - bounds.getPosition();
    }
    decor.bar = decor.morphXArea = decor.morphYArea = decor.hintArea = {};
    decor.repaint();
    takeTop (page, m.S (4));
    placeCardTitle (windowTitle, titleRect, titleRect.getY(), true);
}

void Editor::layoutMorphTab (juce::Rectangle<int>& page, int E)
{
    const int K = m.K, L = m.L, R = m.R;
    auto titleRow = takeTop (page, L);
    const auto titleRect = titleRow.removeFromLeft (std::min (100, titleRow.getWidth()));
    const int sw = std::min (100, std::max (1, titleRow.getWidth()));
    sceneMorphEnabledButton.setBounds (titleRow.getX(), titleRow.getY() + (titleRow.getHeight() - R) / 2, sw, R);
    placePowerSwitch (sceneMorphTitle, titleRect.getX(), { &sceneMorphEnabledButton });
    takeTop (page, m.S (4));
    auto region = takeTop (page, m.S (4) + 11 * K / 5 + E + K).reduced (0, 2);
    auto& decor = *morphTabDecor;
    decor.setVisible (true);
    decor.setBounds (region);
    decor.bar = {};
    const int lw = std::max (1, std::min (std::max (1, region.getWidth() - 120), region.getWidth() * 53 / 100));
    auto column = region.withWidth (lw).reduced (4, 0);
    auto padArea = region.withTrimmedLeft (std::min (region.getWidth(), lw + 9));
    const int lh = std::max (L, 14);
    auto col = column;
    const auto scenes = takeTop (col, std::min (m.S (4) + lh + 40, col.getHeight()));
    placeSectionLabel (scenesTitle, scenes, 8, lh);
    {
        const auto inner = scenes.reduced (8, 0);
        const int bw = std::max (1, (inner.getWidth() - 24) / 4);
        int x = inner.getX();
        for (auto* b : { &storeSceneAButton, &storeSceneBButton, &storeSceneCButton, &storeSceneDButton })
        {
            b->setBounds (x, scenes.getY() + m.S (4) + lh + 8, bw, 24);
            x += bw + 8;
        }
    }
    takeTop (col, 8);
    const auto morph = takeTop (col, std::min (K + lh + 16, col.getHeight()));
    placeSectionLabel (morphTitle, morph, 8, lh);
    {
        const auto r =
            juce::Rectangle<int> (morph.getX() + 8, morph.getY() + lh + 8, std::max (0, morph.getWidth() - 16), K);
        const int third = std::max (1, r.getWidth() / 3);
        placeKnobWithLabel (r.withWidth (third), knobFor ("sceneMorph"));
        placeKnobWithLabel (r.withX (r.getX() + third).withWidth (third), knobFor ("sceneMorphY"));
        placeKnobWithLabel (r.withX (r.getX() + 2 * third).withWidth (third), knobFor ("sceneMorphTime"));
    }
    takeTop (col, 8);
    const auto drift = takeTop (col, std::min (K + lh + 16, col.getHeight()));
    placeSectionLabel (driftTitle, drift, 8, lh);
    {
        const auto r =
            juce::Rectangle<int> (drift.getX() + 8, drift.getY() + lh + 8, std::max (0, drift.getWidth() - 16), K);
        const int third = std::max (1, r.getWidth() / 3);
        placeKnobWithLabel (r.withWidth (third), knobFor ("driftAmount"));
        placeKnobWithLabel (r.withX (r.getX() + third).withWidth (third), knobFor ("driftRate"));
    }
    const auto origin = region.getPosition();
    decor.frames = { scenes - origin, morph - origin, drift - origin };
    const auto strip = padArea.withWidth (std::min (16, padArea.getWidth()));
    const auto afterStrip = padArea.withTrimmedLeft (strip.getWidth());
    // Never wider than the room after the "Morph Y" strip, so the pad stays inside its card.
    const int side =
        std::max (1, std::min ({ padArea.getHeight() - 30, padArea.getWidth() - 4, afterStrip.getWidth() }));
    const juce::Rectangle<int> pad (afterStrip.getX() + (afterStrip.getWidth() - side) / 2, padArea.getY(), side, side);
    morphPad->setVisible (true);
    morphPad->setBounds (pad);
    decor.morphYArea = juce::Rectangle<int> (strip.getX(), pad.getY(), 16, pad.getHeight()) - origin;
    decor.morphXArea = juce::Rectangle<int> (pad.getX(), pad.getBottom() + 2, pad.getWidth(), 16) - origin;
    decor.hintArea = juce::Rectangle<int> (pad.getX(), pad.getBottom() + 18, pad.getWidth(), 14) - origin;
    decor.repaint();
    placeCardTitle (sceneMorphTitle, titleRect, titleRect.getY(), true);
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
