// The card layout: metrics, the shared placement rules, the left column and
// the FX page.
#include "editor/PluginEditor.h"

#include "lookandfeel/DimScreen.h"
#include "lookandfeel/TextMeasure.h"
#include "processor/PluginProcessor.h"

#include <cmath>

using Editor = GranularSynthAudioProcessorEditor;

namespace
{
juce::Rectangle<int> takeTop (juce::Rectangle<int>& r, int h) { return r.removeFromTop (std::max (0, h)); }

int textWidth (const juce::Label& label)
{
    return (int) std::ceil (granular::measureTextWidth (label.getFont(), label.getText()));
}

// Cells of a knob row: 11 columns, taken from the left in turn.
struct ColumnCells
{
    ColumnCells (juce::Rectangle<int> r)
        : row (r)
        , c (r.getWidth() / 11)
    {
    }
    juce::Rectangle<int> next() { return row.removeFromLeft (std::min (c, row.getWidth())); }
    juce::Rectangle<int> row;
    int c;
};

int roundEven (double x) { return (int) std::nearbyint (x); }
} // namespace

void Editor::placeKnobWithLabel (juce::Rectangle<int> cell, std::initializer_list<WheelTamedSlider*> ks)
{
    std::vector<granular::cardlayout::KnobRef> refs;
    for (auto* k : ks)
        refs.push_back ({ k, k != nullptr ? &k->caption : nullptr });
    granular::cardlayout::placeKnobsWithLabel (cell, refs);
}

void Editor::placeCardTitle (juce::Label& label, juce::Rectangle<int> cell, int top, bool registerTitle)
{
    granular::cardlayout::placeCardTitle (label, cell, top);
    if (registerTitle && blockCounter < 14)
        cardBlockStretch[(size_t) blockCounter].first = &label;
}

void Editor::placeCardBlock (int top, int bottom, int x, int width)
{
    if (blockCounter >= 14)
        return;
    cardBlocks[(size_t) blockCounter].setBounds (x, top - 6, width, bottom - top + 10);
    ++blockCounter;
}

void Editor::placeSectionRule (juce::Rectangle<int>& area, int a, int b)
{
    takeTop (area, std::min (3, area.getHeight()));
    if (ruleCounter < 6)
    {
        sectionRules[(size_t) ruleCounter].setBounds (a + 10, area.getY(), b - 20, 1);
        ++ruleCounter;
    }
    takeTop (area, std::min (4, area.getHeight()));
}

void Editor::placePowerSwitch (juce::Label& title, int titleX, std::initializer_list<juce::Component*> switches)
{
    for (auto* c : switches)
        if (auto* b = dynamic_cast<juce::Button*> (c))
            if (b->getProperties().contains ("powerSwitch") && b->getButtonText().isEmpty()
                && ! b->getBounds().isEmpty())
                b->setBounds (b->getX(), b->getY(), b->getHeight(), b->getHeight());
    const int tw = textWidth (title);
    juce::Component* first = nullptr;
    for (auto* c : switches)
        if (! c->getBounds().isEmpty())
        {
            first = c;
            break;
        }
    if (first == nullptr)
        return;
    const int d = titleX + tw + 11 - first->getX();
    if (d < 0)
        for (auto* c : switches)
            if (! c->getBounds().isEmpty())
                c->setTopLeftPosition (c->getX() + d, c->getY());
}

int Editor::widestChoiceCell() const
{
    float w = 0.0f;
    for (int i = 0; i < ringsModelSelector.getNumItems(); ++i)
        w = std::max (w, reverbTypeSelector.textCellWidth (ringsModelSelector.getItemText (i)));
    for (int i = 0; i < reverbTypeSelector.getNumItems(); ++i)
        w = std::max (w, reverbTypeSelector.textCellWidth (reverbTypeSelector.getItemText (i)));
    for (auto* b : { &reverbHoldButton, &delaySyncButton, &delayVintageButton, &delayTapsButton, &delayHoldButton })
        w = std::max (w, reverbTypeSelector.textCellWidth (b->getButtonText()));
    for (auto* d :
         { delayEchoHeadsDisplay.get(), bodyFollowDisplay.get(), bodyVoicesDisplay.get(), bodyStrumDisplay.get() })
        if (d != nullptr)
            for (auto& t : d->getItemNames())
                w = std::max (w, reverbTypeSelector.textCellWidth (t) + 11.0f);
    return (int) std::ceil (w - 0.01f);
}

void Editor::collapseFxPage()
{
    for (juce::Component* c : std::initializer_list<juce::Component*> { &filterCardTitle,
                                                                        &bodyCardTitle,
                                                                        &vibratoCardTitle,
                                                                        &reverbCardTitle,
                                                                        &flangerCardTitle,
                                                                        &delayCardTitle,
                                                                        &chorusCardTitle,
                                                                        &filterEnabledButton,
                                                                        &ringsEnabledButton,
                                                                        &vibratoEnabledButton,
                                                                        &filterTypeSelector,
                                                                        &filterModelSelector,
                                                                        &filterSlopeSelector,
                                                                        &ringsModelSelector,
                                                                        &reverbTypeSelector,
                                                                        bodyFollowDisplay.get(),
                                                                        bodyVoicesDisplay.get(),
                                                                        bodyStrumDisplay.get(),
                                                                        delayEchoHeadsDisplay.get(),
                                                                        &bodyFollowCaption,
                                                                        &bodyVoicesCaption,
                                                                        &bodyStrumCaption,
                                                                        &delayVintageButton,
                                                                        &delaySyncButton,
                                                                        &delayHoldButton,
                                                                        &delayTapsButton,
                                                                        &reverbHoldButton })
        setEmpty (c);
    for (auto* k : knobsIn (granular::params::KnobPlace::FxPage))
        setKnobBoundsWithCaption (k, {});
}

int Editor::layoutCards (int width, float scale, int extraPageHeight, int* outLeftColumnBottom, int* outPageBottom,
                         int* outTopA, int* outTopB, int* outTopC, int* outTopD)
{
    m.s = scale;
    m.K = std::max (scale >= 0.8f ? 68 : 24, (int) (78.0f * scale));
    m.L = std::max (9, (int) (15.0f * scale));
    m.R = std::min (24, std::min (24, m.L) + 4);
    m.Wc = (float) ((width - 3) / 22) - 7.0f;
    m.Hc = (float) (m.K - 26) * 0.5f;
    m.U = (width - 3) / 2;
    m.width = width;
    gridCellMaxWidth = m.Wc;
    gridCellMaxHeight = m.Hc;
    for (auto* g :
         { &filterTypeSelector, &filterModelSelector, &filterSlopeSelector, &ringsModelSelector, &reverbTypeSelector })
        g->setMaxCellSize (m.Wc, m.Hc);
    cardBlockStretch.fill ({ nullptr, nullptr });
    blockCounter = 0;
    ruleCounter = 0;

    // Left column.
    juce::Rectangle<int> left (0, 6, m.U, 4000);
    layoutLeftColumn (left, outTopA, outTopC);
    takeTop (left, m.S (6));
    const int leftBottom = left.getY();

    // Page buttons.
    const int rw = width - m.U - 3;
    juce::Rectangle<int> right (m.U + 3, 0, rw, 4000);
    const auto buttonRow = takeTop (right, m.S (26));
    pageButtonRowBottom = buttonRow.getBottom();
    const int x0 = buttonRow.getX(), W = buttonRow.getWidth();
    for (int i = 0; i < 3; ++i)
    {
        const int a = x0 + (i * (W - 1)) / 3, b = x0 + ((i + 1) * (W - 1)) / 3 + 1;
        getPageButton (i).setBounds (a, buttonRow.getY(), b - a, buttonRow.getHeight());
    }
    const bool fxShown = fxPageShown && ! sequencePageShown;
    fxPageButton.setConnectedEdges (fxShown ? 2 : 10);
    modulationPageButton.setConnectedEdges (fxShown ? 3 : 11);
    sequencePageButton.setConnectedEdges (fxShown ? 1 : 9);
    takeTop (right, m.S (8));
    contentRepaintArea = right;
    const int shownPage = sequencePageShown ? 2 : (fxPageShown ? 0 : 1);
    for (int i = 0; i < 3; ++i)
    {
        getPageButton (i).setColour (juce::TextButton::buttonColourId,
                                     juce::Colour (i == shownPage ? 0xFFFF9A3C : 0xFFD4D4D4));
        granular::dim::updateAccentKeepTone (getPageButton (i));
    }

    const int extra = std::max (0, extraPageHeight);
    int used = 0;
    if (sequencePageShown)
        used = layoutSequencePage (right, extra);
    else if (fxPageShown)
        used = layoutFxPage (right, extra, outTopB, outTopD);
    else
        used = layoutModulationPage (right, extra);

    const int pageBottom = m.S (26) + m.S (8) + used;
    const int H = std::max (leftBottom, pageBottom);
    if (outLeftColumnBottom != nullptr)
        *outLeftColumnBottom = leftBottom;
    if (outPageBottom != nullptr)
        *outPageBottom = pageBottom;
    for (int i = blockCounter; i < 14; ++i)
        cardBlocks[(size_t) i].setBounds ({});
    for (int i = ruleCounter; i < 6; ++i)
        sectionRules[(size_t) i].setBounds ({});
    cardContent.setSize (width, std::max (H + 12, cardViewport.getHeight()));
    return H + 12;
}

void Editor::layoutLeftColumn (juce::Rectangle<int>& A, int* outTopA, int* outTopC)
{
    const int K = m.K, U = m.U;
    // GRAIN: three rows overlapping by 6.
    {
        const int top = A.getY();
        WheelTamedSlider* rows[3][7][3] = {
            { { knobFor ("regionStart"), knobFor ("liveInputGain") },
              { knobFor ("regionEnd"), knobFor ("liveFeedback") },
              { knobFor ("position") },
              { knobFor ("scanSpeed") },
              { knobFor ("scanSync") },
              { knobFor ("sliceCount") },
              { knobFor ("sliceStep") } },
            { { knobFor ("grainSizeMs"), knobFor ("grainSizeSyncDivision"), knobFor ("grainSizePeriods") },
              { knobFor ("grainSizeSpread") },
              { knobFor ("densityHz") },
              { knobFor ("densityLinkOverlap") },
              { knobFor ("maxGrains") },
              { knobFor ("bpm") },
              {} },
            { { knobFor ("positionSpread") },
              { knobFor ("motionAmount") },
              { knobFor ("scatterBias") },
              { knobFor ("scatterRotation") },
              { knobFor ("vesmarLayer") },
              { knobFor ("vesmarLayerWidth") },
              { knobFor ("smear") } },
        };
        juce::Rectangle<int> firstRow;
        for (int r = 0; r < 3; ++r)
        {
            if (r > 0)
                A = { A.getX(), A.getY() - 6, A.getWidth(), A.getHeight() + 6 };
            auto row = takeTop (A, K);
            if (r == 0)
                firstRow = row;
            if (r == 2)
                freezeRow.grainRow3Top = row.getY();
            ColumnCells cells (row);
            cells.next();
            for (int col = 0; col < 7; ++col)
            {
                const auto cell = cells.next();
                for (auto* k : rows[r][col])
                    if (k != nullptr)
                        placeKnobWithLabel (cell, k);
            }
        }
        placeCardTitle (grainCardTitle, { firstRow.getX(), 0, firstRow.getWidth() / 11, 0 }, top, false);
        placeCardBlock (top, A.getY(), 0, U);
        if (outTopC != nullptr)
            *outTopC = A.getY() + 4;
        takeTop (A, 6);
        placeSectionRule (A, 4, U - 8);
    }
    // FREEZE.
    int cPrime = 0;
    {
        const int top = A.getY();
        takeTop (A, cardColumnPadB / 2);
        auto row = A.withHeight (K);
        const int y0 = row.getY();
        A.removeFromTop (std::min (K, A.getHeight()));
        const int maxOffset = std::max (0, cardColumnPadB - cardColumnPadB / 2 + 2);
        const int applied = juce::jlimit (0, maxOffset, freezeRowOffset);
        row = row.translated (0, applied);
        ColumnCells cells (row);
        cPrime = cells.c;
        const auto T = cells.next();
        WheelTamedSlider* ks[] = { knobFor ("freezePositionNorm"),  knobFor ("freezeShuffleWidth"),
                                   knobFor ("freezeShuffleAmount"), knobFor ("freezeDensityOverlap"),
                                   knobFor ("freezeStereoWidth"),   knobFor ("freezeShuffleGainDb"),
                                   knobFor ("freezeBalance"),       knobFor ("freezeSway"),
                                   knobFor ("freezeVariation"),     knobFor ("freezeSnap") };
        freezeRow.group.clear();
        for (auto* k : ks)
        {
            placeKnobWithLabel (cells.next(), k);
            freezeRow.group.push_back (k);
            freezeRow.group.push_back (&k->caption);
        }
        if (freezeSourceDisplay != nullptr)
        {
            const auto P = knobFor ("freezePositionNorm")->getBounds();
            const int h = std::min (20, P.getHeight());
            freezeSourceDisplay->setBounds (T.getX() + 6, P.getY() + P.getHeight() / 2 - h / 2,
                                            juce::jlimit (0, 56, P.getX() - 10 - T.getX()), h);
            freezeRow.group.push_back (freezeSourceDisplay.get());
        }
        freezeRow.applied = applied;
        freezeRow.y0 = y0;
        freezeRow.maxOffset = maxOffset;
        freezeCardTitle.setJustificationType (juce::Justification::topLeft);
        freezeCardTitle.setBorderSize ({ 3, 3, 0, 0 });
        freezeCardTitle.setBounds (T.getX(), top - 6, T.getWidth() + 8, 30);
        takeTop (A, cardColumnPadB - cardColumnPadB / 2);
        placeCardBlock (top, A.getY(), 0, U);
        if (outTopA != nullptr)
            *outTopA = A.getY() + 4;
        takeTop (A, 6);
        placeSectionRule (A, 4, U - 8);
    }
    // TIMBRE and PITCH.
    auto oneRowCard = [&] (juce::Label& title, std::initializer_list<WheelTamedSlider*> ks, bool registerTitle)
    {
        const int top = A.getY();
        auto row = takeTop (A, K);
        juce::Rectangle<int> rest = row;
        auto column = [&rest, cPrime] { return rest.removeFromLeft (std::min (cPrime, rest.getWidth())); };
        const auto T = column();
        for (auto* k : ks)
            placeKnobWithLabel (column(), k);
        placeCardTitle (title, T, top, registerTitle);
        placeCardBlock (top, A.getY(), 0, U);
    };
    oneRowCard (timbreCardTitle,
                { knobFor ("panSpread"), knobFor ("panCenter"), knobFor ("ampSpreadDb"), knobFor ("reverseProbability"),
                  knobFor ("reverseAlternate") },
                false);
    takeTop (A, 6);
    placeSectionRule (A, 4, U - 8);
    oneRowCard (pitchCardTitle,
                { knobFor ("pitchSemitones"), knobFor ("pitchFineCents"), knobFor ("pitchSpread"),
                  knobFor ("pitchGlide"), knobFor ("chordSet"), knobFor ("chordOrder"), knobFor ("pitchScaleRoot") },
                true);
}

int Editor::layoutFxPage (juce::Rectangle<int> P, int E, int* outTopB, int* outTopD)
{
    const int pageTop = P.getY();
    // Measured once, before the steps below change the choice rows' fits.
    const int Wstar = widestChoiceCell();

    for (juce::Component* c :
         std::initializer_list<juce::Component*> { sequenceCard.sequencePanel.get(), sequenceCard.chordsPanel.get(),
                                                   &sequenceSubTabButtons[0], &sequenceSubTabButtons[1] })
    {
        c->setVisible (false);
        c->setBounds ({});
    }

    const auto selectorArea = layoutFilterCard (P);
    const int bodySwitchX = layoutBodyCard (P, outTopD);
    layoutVibratoReverbFlangerRow (P, bodySwitchX, Wstar, outTopB);
    layoutDelayChorusRow (P, E, Wstar);
    placeFilterSelectors (selectorArea, Wstar);

    const int used = P.getY() - pageTop;
    collapseModulationPage();
    return used;
}

// FILTER: returns the area its selectors go in, placed once the rows below have settled.
juce::Rectangle<int> Editor::layoutFilterCard (juce::Rectangle<int>& P)
{
    const int K = m.K, L = m.L, R = m.R, U = m.U;
    const int rw = m.width - U - 3;
    juce::Rectangle<int> selectorArea;
    const int top = P.getY();
    takeTop (P, cardColumnPadA / 2);
    auto row = takeTop (P, K);
    ColumnCells cells (row);
    const int c = cells.c;
    auto titleArea = cells.next().getUnion (cells.next());
    for (auto* k : { knobFor ("filterCutoffHz"), knobFor ("filterResonance"), knobFor ("filterDrive"),
                     knobFor ("filterMix"), knobFor ("diffuseAmount") })
        placeKnobWithLabel (cells.next(), k);
    selectorArea = cells.row.removeFromLeft (std::min (2 * c, cells.row.getWidth())).reduced (6, 12);
    placeCardTitle (filterCardTitle, titleArea, top, false);
    filterEnabledButton.setBounds (titleArea.getRight(), top + (L - R) / 2, 100, R);
    placePowerSwitch (filterCardTitle, titleArea.getX(), { &filterEnabledButton });
    takeTop (P, cardColumnPadA - cardColumnPadA / 2);
    placeCardBlock (top, P.getY(), U + 3, rw);
    takeTop (P, 6);
    placeSectionRule (P, U + 7, rw - 8);
    return selectorArea;
}

// BODY: returns the x of its power switch, which the vibrato switch below lines up with.
int Editor::layoutBodyCard (juce::Rectangle<int>& P, int* outTopD)
{
    const int K = m.K, L = m.L, R = m.R, U = m.U, width = m.width;
    const int rw = width - U - 3;
    int bodySwitchX = 0;
    const int top = P.getY();
    auto strip = P.withHeight (std::min (L, P.getHeight()));
    const float k = std::min (1.0f, (float) strip.getWidth() / 312.0f);
    const int tw = std::max (1, (int) std::floor (100.0f * k));
    auto rest = strip.withTrimmedLeft (std::min (tw, strip.getWidth()));
    const int sw = std::min (tw, std::max (1, rest.getWidth()));
    ringsEnabledButton.setBounds (rest.getX(), strip.getY() + (L - R) / 2, sw, R);
    bodySwitchX = rest.getX();
    placePowerSwitch (bodyCardTitle, strip.getX(), { &ringsEnabledButton });
    takeTop (P, L);

    auto row = takeTop (P, K);
    const int y0 = row.getY();
    const int probe = row.getX() + row.getWidth() / 22 + row.getWidth() / 11
                      - (int) std::ceil (0.5f * granular::measureTextWidth (granular::defaultLabelFont(), "Frequency"));
    int lift = L;
    if (probe < ringsEnabledButton.getRight() + 4)
        lift = juce::jlimit (0, L, row.getY() - (ringsEnabledButton.getBottom() - 1));
    row = row.translated (0, -lift);
    row.setY (juce::jlimit (row.getY(), y0, freezeRow.grainRow3Top));
    row.setHeight (K);
    ColumnCells cells (row);
    const auto T = cells.next();
    std::pair<WheelTamedSlider*, WheelTamedSlider*> pairs[] = {
        { knobFor ("ringsFrequencyHz"), knobFor ("strikeTune") },
        { knobFor ("ringsStructure"), knobFor ("strikeDecay") },
        { knobFor ("ringsBrightness"), knobFor ("strikeColor") },
        { knobFor ("ringsDamping"), knobFor ("strikeExcite") },
        { knobFor ("ringsPosition"), knobFor ("strikeChance") },
        { knobFor ("ringsMix"), nullptr },
    };
    for (auto& [a, b] : pairs)
    {
        const auto cell = cells.next();
        placeKnobWithLabel (cell, a);
        if (b != nullptr)
            placeKnobWithLabel (cell, b);
    }
    const int sx = ringsEnabledButton.getRight() + 6;
    ringsModelSelector.setBounds (sx, top - 3, std::max (1, width - sx - 4),
                                  juce::jlimit (1, 14, knobFor ("ringsFrequencyHz")->caption.getY() - top + 5));
    placeCardTitle (bodyCardTitle, T, top, false);
    placeCardBlock (top, P.getY(), U + 3, rw);
    if (outTopD != nullptr)
        *outTopD = P.getY() + 4;
    takeTop (P, 6);
    placeSectionRule (P, U + 7, rw - 8);
    return bodySwitchX;
}

// VIBRATO, REVERB and FLANGER share one row of eleven columns.
void Editor::layoutVibratoReverbFlangerRow (juce::Rectangle<int>& P, int bodySwitchX, int Wstar, int* outTopB)
{
    const int K = m.K, L = m.L, R = m.R, U = m.U;
    const int rw = m.width - U - 3;
    const int top = P.getY();
    auto strip = takeTop (P, L);
    const int c = strip.getWidth() / 11;
    const int x0 = strip.getX();
    auto titleArea = strip.withWidth (4 * c);
    const float k = std::min (1.0f, (float) titleArea.getWidth() / 200.0f);
    auto ta = titleArea;
    ta.removeFromLeft (juce::jlimit (1, std::max (1, ta.getWidth() - 1), bodySwitchX - titleArea.getX()));
    const int sw = std::max (1, std::min ((int) std::floor (100.0f * k), std::max (1, ta.getWidth())));
    vibratoEnabledButton.setBounds (ta.getX(), strip.getY() + (L - R) / 2, sw, R);
    placePowerSwitch (vibratoCardTitle, titleArea.getX(), { &vibratoEnabledButton });

    auto row = takeTop (P, K);
    const int newOffset = juce::jlimit (0, freezeRow.maxOffset, row.getY() - freezeRow.y0);
    freezeRowOffset = newOffset;
    if (newOffset != freezeRow.applied)
        for (auto* comp : freezeRow.group)
            comp->setTopLeftPosition (comp->getX(), comp->getY() + newOffset - freezeRow.applied);

    auto slot = [x0, c, row] (int i) { return juce::Rectangle<int> (x0 + i * c, row.getY(), c, row.getHeight()); };
    WheelTamedSlider* slotted[] = { knobFor ("vibratoRateHz"),   knobFor ("vibratoDepthMs"), knobFor ("reverbSize"),
                                    knobFor ("reverbDamping"),   knobFor ("reverbMix"),      knobFor ("reverbShimmer"),
                                    knobFor ("reverbShift"),     knobFor ("flangerRateHz"),  knobFor ("flangerDepthMs"),
                                    knobFor ("flangerFeedback"), knobFor ("flangerMix") };
    for (int i = 0; i < 11; ++i)
        placeKnobWithLabel (slot (i), slotted[i]);
    vibratoCardTitle.setBounds (slot (0).getX(), top - 6, slot (0).getWidth() + 8, 30);
    reverbCardTitle.setBounds (slot (2).getX() + 1, top - 6, slot (2).getWidth() + 8, 30);
    flangerCardTitle.setBounds (slot (7).getX() + 1, top - 6, slot (7).getWidth() + 8, 30);
    for (auto* t : { &vibratoCardTitle, &reverbCardTitle, &flangerCardTitle })
    {
        t->setJustificationType (juce::Justification::topLeft);
        t->setBorderSize ({ 3, 3, 0, 0 });
    }

    const int rl = x0 + 2 * c;
    const int fl = placeReverbChoiceRow (top, row, x0, c, Wstar);
    refitBodyChoiceRow (Wstar);

    if (blockCounter < 14)
        cardBlockStretch[(size_t) blockCounter].first = &vibratoCardTitle;
    placeCardBlock (top, P.getY(), U + 3, rl - (U + 3) - 2);
    if (blockCounter < 14)
        cardBlockStretch[(size_t) blockCounter].first = &reverbCardTitle;
    placeCardBlock (top, P.getY(), rl + 1, fl - rl - 3);
    if (blockCounter < 14)
        cardBlockStretch[(size_t) blockCounter].first = &flangerCardTitle;
    placeCardBlock (top, P.getY(), fl + 1, U - fl + rw + 2);
    if (outTopB != nullptr)
        *outTopB = P.getY() + 4;
    takeTop (P, 6);
    placeSectionRule (P, U + 7, rw - 8);
}

// The reverb type row and its Hold cell after the REVERB title; the flanger
// knobs move right when the row needs the room. Returns the flanger's left edge.
int Editor::placeReverbChoiceRow (int top, juce::Rectangle<int> row, int x0, int c, int Wstar)
{
    int fl = x0 + 7 * c;
    const int titleEnd = reverbCardTitle.getX() + 9 + textWidth (reverbCardTitle);
    const int gy = top - 3;
    const int gh = juce::jlimit (1, 14, row.getY() - top + 5);
    reverbTypeSelector.setFixedTextCellWidth (0.0f);
    int avail = fl - titleEnd - 6;
    reverbTypeSelector.setBounds (titleEnd, gy, std::max (1, avail), gh);
    const int n = reverbTypeSelector.getNumItems();
    const int need = Wstar + (Wstar - 1) * n - avail + 2;
    const int spare = std::max (0, 4 * (c - knobFor ("flangerRateHz")->getWidth()) - 24);
    const int grow = juce::jlimit (0, spare, need);
    if (grow > 0)
    {
        fl += grow;
        const int fw = x0 + 11 * c - fl;
        const int q = fw / 4;
        int i = 0;
        for (auto* kn : { knobFor ("flangerRateHz"), knobFor ("flangerDepthMs"), knobFor ("flangerFeedback"),
                          knobFor ("flangerMix") })
        {
            const int centre = fl + i * q + fw / 8;
            const int dx = centre - (kn->getX() + kn->getWidth() / 2);
            kn->setTopLeftPosition (kn->getX() + dx, kn->getY());
            kn->caption.setTopLeftPosition (kn->caption.getX() + dx, kn->caption.getY());
            ++i;
        }
        flangerCardTitle.setTopLeftPosition (fl + 1, flangerCardTitle.getY());
    }
    avail = std::max (1, fl - titleEnd - 6);
    reverbTypeSelector.setBounds (titleEnd, gy, avail, gh);
    float sum = -4.0f;
    for (int i = 0; i < n; ++i)
        sum += reverbTypeSelector.textCellWidth (reverbTypeSelector.getItemText (i));
    const float hw = reverbTypeSelector.textCellWidth (reverbHoldButton.getButtonText());
    const float slack = std::max (0.0f, (float) avail - 1.0f - sum - hw);
    int holdWidth = 0, gridWidth = 0;
    if (Wstar + 2 + (Wstar - 1) * n > avail)
    {
        holdWidth = std::max (1, roundEven (hw + slack / 6.0f));
        reverbTypeSelector.setFixedTextCellWidth (0.0f);
        gridWidth = std::max (1, avail - holdWidth - 1);
    }
    else
    {
        reverbTypeSelector.setFixedTextCellWidth ((float) Wstar);
        gridWidth = (Wstar - 1) * n + 1;
        holdWidth = Wstar;
    }
    reverbTypeSelector.setBounds (titleEnd, gy, gridWidth, gh);
    const auto cell0 = reverbTypeSelector.cellBounds (0).toNearestInt();
    reverbHoldButton.setBounds (reverbTypeSelector.getRight() + 1, gy + cell0.getY(), holdWidth, cell0.getHeight());
    reverbHoldButton.getProperties().set ("gridCellFont", (double) reverbTypeSelector.fontHeight());
    return fl;
}

// The body model row fitted to the reverb row's cells, and the Follow, Voices
// and Strum cells after it.
void Editor::refitBodyChoiceRow (int Wstar)
{
    const int width = m.width;
    const auto b = ringsModelSelector.getBounds();
    const int nb = ringsModelSelector.getNumItems();
    int gw = 0;
    if ((Wstar - 1) * nb + 1 > b.getWidth())
    {
        ringsModelSelector.setFixedTextCellWidth (0.0f);
        const float pad = std::max (0.0f, reverbTypeSelector.cellBounds (0).getWidth()
                                              - reverbTypeSelector.textCellWidth (reverbTypeSelector.getItemText (0)));
        float tsum = 0.0f;
        for (int i = 0; i < nb; ++i)
            tsum += ringsModelSelector.textCellWidth (ringsModelSelector.getItemText (i));
        gw = juce::jlimit (1, std::max (1, b.getWidth()), roundEven (tsum - (float) (nb - 1) + pad * (float) nb));
    }
    else
    {
        ringsModelSelector.setFixedTextCellWidth ((float) Wstar);
        gw = Wstar * nb - (nb - 1);
    }
    ringsModelSelector.setBounds (b.withWidth (gw));
    const auto rb = ringsModelSelector.getBounds();
    const auto bc0 = ringsModelSelector.cellBounds (0).toNearestInt();
    const int ch = std::max (1, bc0.getHeight());
    const int cy = rb.getY() + bc0.getY();
    for (auto* d : { bodyFollowDisplay.get(), bodyVoicesDisplay.get(), bodyStrumDisplay.get() })
        if (d != nullptr)
            d->getProperties().set ("gridCellFont", (double) ringsModelSelector.fontHeight());
    auto capWidth = [] (juce::Label& l) { return roundEven (granular::measureTextWidth (l.getFont(), l.getText())); };
    const int limit = width - 4;
    const int wF = capWidth (bodyFollowCaption), wV = capWidth (bodyVoicesCaption), wS = capWidth (bodyStrumCaption);
    int x = rb.getRight() + 8;
    bodyFollowCaption.setBounds (x, cy, juce::jlimit (0, std::max (0, wF + 6), limit - x), ch);
    x = rb.getRight() + 14 + wF;
    auto place = [&] (juce::Component* comp, int px, int maxW)
    {
        if (comp != nullptr)
            comp->setBounds (px, cy, juce::jlimit (0, std::max (0, maxW), limit - px), ch);
        return px + juce::jlimit (0, std::max (0, maxW), limit - px);
    };
    const int followRight = place (bodyFollowDisplay.get(), x, Wstar);
    place (&bodyVoicesCaption, followRight + 10, wV + 6);
    const int voicesRight = place (bodyVoicesDisplay.get(), followRight + 16 + wV, Wstar);
    place (&bodyStrumCaption, voicesRight + 10, wS + 6);
    place (bodyStrumDisplay.get(), voicesRight + 16 + wS, Wstar);
}

// DELAY and CHORUS: two knob rows, the delay's choice cells after its title.
void Editor::layoutDelayChorusRow (juce::Rectangle<int>& P, int E, int Wstar)
{
    const int K = m.K, L = m.L, U = m.U;
    const int rw = m.width - U - 3;
    const int e = std::max (0, E);
    takeTop (P, e / 2);
    const int top = P.getY();
    auto strip = takeTop (P, L);
    const int c = strip.getWidth() / 11;
    auto row1 = takeTop (P, K);
    auto row2 = takeTop (P, K);
    const juce::Rectangle<int> chorusCell (row1.getX() + 6 * c, row1.getY(), c, row1.getHeight());
    auto knobRow = [this, c] (juce::Rectangle<int> row,
                              std::initializer_list<std::initializer_list<WheelTamedSlider*>> delayKnobs,
                              std::initializer_list<WheelTamedSlider*> chorusKnobs, juce::Rectangle<int>* titleCell)
    {
        auto r = row;
        auto col = [&r, c] { return r.removeFromLeft (std::min (c, r.getWidth())); };
        const auto T = col();
        if (titleCell != nullptr)
            *titleCell = T;
        for (auto ks : delayKnobs)
        {
            const auto cell = col();
            for (auto* k : ks)
                placeKnobWithLabel (cell, k);
        }
        r = row.withTrimmedLeft (std::min (7 * c, row.getWidth()));
        for (auto* k : chorusKnobs)
            placeKnobWithLabel (col(), k);
    };
    juce::Rectangle<int> delayTitleCell;
    knobRow (
        row1,
        { { knobFor ("delayTimeMs"), knobFor ("delaySyncDivision") },
          { knobFor ("delayFeedback") },
          { knobFor ("grainFeedbackAmount") },
          { knobFor ("delayMix") } },
        { knobFor ("chorusRateHz"), knobFor ("chorusDepthMs"), knobFor ("chorusDelayMs"), knobFor ("chorusVoices") },
        &delayTitleCell);
    knobRow (row2,
             { { knobFor ("delayRepeatRate") },
               { knobFor ("delayIntensity") },
               { knobFor ("delayTapCount") },
               { knobFor ("delayTapShape") },
               { knobFor ("delayTapWidth") } },
             { knobFor ("chorusSpread"), knobFor ("chorusToneHz"), knobFor ("chorusMix") }, nullptr);
    takeTop (P, e - e / 2);
    delayCardTitle.setJustificationType (juce::Justification::topLeft);
    delayCardTitle.setBorderSize ({ 3, 3, 0, 0 });
    delayCardTitle.setBounds (delayTitleCell.getX(), top - 6, delayTitleCell.getWidth() + 8, 30);

    placeDelayChoiceRow (top, row1, chorusCell, Wstar);

    chorusCardTitle.setJustificationType (juce::Justification::topLeft);
    chorusCardTitle.setBorderSize ({ 3, 3, 0, 0 });
    chorusCardTitle.setBounds (chorusCell.getX() + 1, top - 6, c + 8, 30);
    if (blockCounter < 14)
        cardBlockStretch[(size_t) blockCounter].first = &delayCardTitle;
    placeCardBlock (top, P.getY(), U + 3, chorusCell.getX() - (U + 3) - 2);
    if (blockCounter < 14)
        cardBlockStretch[(size_t) blockCounter].first = &chorusCardTitle;
    placeCardBlock (top, P.getY(), chorusCell.getX() + 1, U - chorusCell.getX() + rw + 2);
    takeTop (P, m.S (6));
}

// The delay's Sync, Tape, Taps, heads and Hold cells, in the reverb row's cell size.
void Editor::placeDelayChoiceRow (int top, juce::Rectangle<int> row1, juce::Rectangle<int> chorusCell, int Wstar)
{
    int x = std::max (delayCardTitle.getX() + 9 + textWidth (delayCardTitle), ringsModelSelector.getX());
    const int limit = chorusCell.getX() - 6;
    const int avail = std::max (1, limit - x);
    int y = top - 3, h = juce::jlimit (1, 14, row1.getY() - top + 5);
    if (! reverbHoldButton.getBounds().isEmpty())
    {
        y = reverbHoldButton.getY() + (top - 3 - reverbTypeSelector.getY());
        h = reverbHoldButton.getHeight();
    }
    float w3 = 0.0f;
    if (auto* heads = dynamic_cast<juce::AudioParameterChoice*> (
            audioProcessor.getValueTreeState().getParameter ("delayEchoHeads")))
        for (auto& t : heads->choices)
            w3 = std::max (w3, reverbTypeSelector.textCellWidth (t));
    if (w3 > 0.0f)
        w3 += 11.0f;
    const float widths[] = { reverbTypeSelector.textCellWidth ("Sync"), reverbTypeSelector.textCellWidth ("Tape"),
                             reverbTypeSelector.textCellWidth ("Taps"), w3, reverbTypeSelector.textCellWidth ("Hold") };
    const float slack =
        std::max (0.0f, (float) avail + 2.0f - (widths[0] + widths[1] + widths[2] + widths[3] + widths[4]));
    juce::Component* items[] = { &delaySyncButton, &delayVintageButton, &delayTapsButton, delayEchoHeadsDisplay.get(),
                                 &delayHoldButton };
    const int joins[] = { 1, 2, 2, 3, 0 };
    for (int i = 0; i < 5; ++i)
    {
        int w = Wstar;
        if (avail < 5 * Wstar - 2)
            w = i < 4 ? std::max (1, roundEven (widths[i] + 0.2f * slack)) : std::max (1, limit - x);
        if (items[i] != nullptr)
        {
            items[i]->setBounds (x, y, w, h);
            items[i]->getProperties().set ("gridCellFont", (double) reverbTypeSelector.fontHeight());
            items[i]->getProperties().set ("gridJoin", joins[i]);
        }
        x += i < 3 ? w - 1 : w + 1;
    }
}

void Editor::placeFilterSelectors (juce::Rectangle<int> selectorArea, int Wstar)
{
    const int aw = selectorArea.getWidth(), ah = selectorArea.getHeight();
    const float cw = std::min ({ (float) Wstar, m.Wc, (float) (aw - 2) * 0.5f });
    const int tw = roundEven (filterTypeSelector.widthForCellWidth (cw));
    const int ch = juce::jlimit (1, 14, (int) std::floor (std::min (m.Hc, (float) (ah - 2) * 0.5f)));
    const int y = selectorArea.getY() + (ah - 2 * ch - 2) / 2;
    filterTypeSelector.setBounds (selectorArea.getX(), y, tw, ch);
    filterModelSelector.setMaxCellSize ((float) (tw - 2) * 0.5f, m.Hc);
    filterModelSelector.setBounds (selectorArea.getX(), y + ch + 2, tw, ch);
    filterSlopeSelector.setBounds (selectorArea.getX() + 2 + tw, y,
                                   roundEven (filterSlopeSelector.widthForCellWidth (cw)), 2 * ch + 2);
}
