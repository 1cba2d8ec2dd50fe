#include "editor/WindowCard.h"

#include "platform/FontShim.h"

#include <algorithm>
#include <cmath>

namespace granular
{
using namespace cardlayout;

namespace
{
juce::Rectangle<int> sevenths (juce::Rectangle<int> r, int a, int b)
{
    const int x0 = roundEven (a * r.getWidth() / 7.0), x1 = roundEven (b * r.getWidth() / 7.0);
    return { r.getX() + x0, r.getY(), std::max (1, x1 - x0), r.getHeight() };
}

// A row centred in its cell at the given height, no taller than a knob.
void placeRow (ChoiceGrid* g, juce::Rectangle<int> cell, float maxW, float maxH, int h, int K)
{
    if (g == nullptr)
        return;
    cell = cell.reduced (2, 0);
    g->setFixedFontHeight (0.0f);
    g->setMaxCellSize (maxW, maxH);
    g->setBounds (cell.getX(), cell.getY() + (cell.getHeight() - h) / 2, cell.getWidth(), std::min (h, K));
}
} // namespace

WindowCard::WindowCard()
{
    // Clicks between its controls reach what lies beneath, as before it grouped them.
    setInterceptsMouseClicks (false, true);
}

WindowCard::~WindowCard() = default;

std::vector<juce::Component*> WindowCard::ownControls()
{
    std::vector<juce::Component*> all {
        &title,         &shapeTitle,       &contourTitle,        &textureTitle,     &freezeStyleButton, scope.get(),
        shapeRow.get(), varyModeRow.get(), rippleShapeRow.get(), rateModeRow.get(), decor.get()
    };
    all.erase (std::remove (all.begin(), all.end(), nullptr), all.end());
    return all;
}

void WindowCard::build (Feeds feeds)
{
    freezeStyleAttachment = feeds.attachButton ("windowFreezeStyle", freezeStyleButton);
    freezeStyleButton.getProperties().set ("labelFullBlack", true);
    addAndMakeVisible (freezeStyleButton);
    shapeRow = feeds.makeChoiceRow ("windowShape", 8, {}, {});
    varyModeRow = feeds.makeChoiceRow ("windowVaryMode", 1, {}, {});
    rippleShapeRow = feeds.makeChoiceRow ("windowRippleShape", 1, {}, {});
    rateModeRow = feeds.makeChoiceRow ("windowRateMode", 1, {}, {});
    for (auto* row : { shapeRow.get(), varyModeRow.get(), rippleShapeRow.get(), rateModeRow.get() })
        addAndMakeVisible (*row);
    scope = feeds.makeScope();
    addAndMakeVisible (*scope);
    decor = feeds.makeDecor();
    decor->showFrame = { true, true, true };
    addAndMakeVisible (*decor);
    const std::pair<juce::Label*, const char*> titles[] = {
        { &title, "WINDOW" }, { &shapeTitle, "SHAPE" }, { &contourTitle, "CONTOUR" }, { &textureTitle, "TEXTURE" }
    };
    for (auto [label, text] : titles)
    {
        styleCardTitle (*label, text);
        cardlayout::markCardTitle (*label);
        addAndMakeVisible (*label);
    }
    rateMode = std::move (feeds.rateMode);
}

// The "Freeze Rhythm" switch just after the title; returns where the title goes.
juce::Rectangle<int> WindowCard::layOutTitleRow (juce::Rectangle<int>& page, const Metrics& m)
{
    const int R = m.R;
    auto titleRow = takeTop (page, m.L);
    const int tw = ceilWidth (title);
    const juce::Rectangle<int> titleRect (titleRow.getX(), titleRow.getY(), std::min (titleRow.getWidth(), tw + 7),
                                          titleRow.getHeight());
    const int bw = wordedToggleWidth (freezeStyleButton, R);
    const int bx = titleRow.getX() + tw + 11;
    freezeStyleButton.setBounds (bx, titleRow.getY() + (titleRow.getHeight() - R) / 2,
                                 std::max (1, std::min (bw, titleRow.getRight() - bx)), R);
    return titleRect;
}

void WindowCard::layOut (juce::Rectangle<int>& page, int E, const Metrics& m)
{
    const int K = m.K, L = m.L;
    const auto titleRect = layOutTitleRow (page, m);
    takeTop (page, m.S (4));
    const int hC = captionHeightOf (contourTitle);
    const int half = hC / 2;
    const int D = std::max (K, (11 * K / 5 - (m.S (2) + 3 * m.S (4) + 3 * (half + K + 12))) + 9 * K / 10 + 2 * m.S (4)
                                   + m.S (2) + 2 * (K + L));
    const auto region = takeTop (page, E + D);
    const int sw = std::max (1, page.getWidth() - 24);
    scope->setVisible (true);
    scope->setBounds (region.getX() + (region.getWidth() - sw) / 2, region.getY() + 2, sw,
                      std::max (0, region.getHeight() - 4));
    takeTop (page, m.S (2) + half);
    std::array<juce::Rectangle<int>, 3> sections;
    for (size_t i = 0; i < 3; ++i)
    {
        if (i > 0)
            takeTop (page, m.S (4) + half);
        auto sec = takeTop (page, K + 12);
        sections[i] = { scope->getX(), sec.getY(), scope->getWidth(), sec.getHeight() };
    }
    auto work = [K] (juce::Rectangle<int> s) { return s.reduced (6).withHeight (K); };
    layOutShape (work (sections[0]), m);
    layOutContour (work (sections[1]), m);
    layOutTexture (work (sections[2]), m);

    auto bounds = sections[0].getUnion (sections[1]).getUnion (sections[2]);
    bounds.setTop (bounds.getY() - half);
    decor->setVisible (true);
    decor->setBounds (bounds);
    juce::Label* caps[] = { &shapeTitle, &contourTitle, &textureTitle };
    for (size_t i = 0; i < 3; ++i)
    {
        decor->frames[i] = sections[i] - bounds.getPosition();
        decor->clipHoles[i] = placeSectionCaption (*caps[i], sections[i], hC) - bounds.getPosition();
    }
    decor->bar = decor->morphXArea = decor->morphYArea = decor->hintArea = {};
    decor->repaint();
    takeTop (page, m.S (4));
    placeCardTitle (title, titleRect, titleRect.getY());
}

// SHAPE: the shape row over five sevenths, the morph knob beside it.
void WindowCard::layOutShape (juce::Rectangle<int> r, const Metrics& m)
{
    const auto cell = sevenths (r, 0, 5);
    placeRow (shapeRow.get(), cell, std::min (96.0f, (float) (cell.getWidth() - 4 - 28) * 0.125f), m.Hc,
              roundEven (m.Hc), m.K);
    placeKnobWithLabel (sevenths (r, 5, 6), { knobs.morph });
}

// CONTOUR: six knobs and the vary-mode row.
void WindowCard::layOutContour (juce::Rectangle<int> r, const Metrics& m)
{
    for (int i = 0; i < 6; ++i)
        placeKnobWithLabel (sevenths (r, i, i + 1), { knobs.contour[(size_t) i] });
    const auto cell = sevenths (r, 6, 7);
    placeRow (varyModeRow.get(), cell, (float) cell.getWidth() - 4, m.Hc, roundEven (2 * m.Hc + 4), m.K);
}

// TEXTURE: ripple and its shape, the rate knob of the chosen mode and the
// mode row, ring and steps.
void WindowCard::layOutTexture (juce::Rectangle<int> r, const Metrics& m)
{
    const int K = m.K;
    const float Hc = m.Hc;
    placeKnobWithLabel (sevenths (r, 0, 1), { knobs.ripple });
    auto cell = sevenths (r, 1, 2);
    placeRow (rippleShapeRow.get(), cell, (float) cell.getWidth() - 4, Hc, roundEven (2 * Hc + 4), K);
    const int mode = juce::jlimit (0, 2, rateMode != nullptr ? rateMode() : 0);
    for (int i = 0; i < 3; ++i)
    {
        const auto& k = knobs.rates[(size_t) i];
        if (i == mode)
            placeKnobWithLabel (sevenths (r, 2, 3), { k });
        else if (k.knob != nullptr)
        {
            k.knob->setBounds ({});
            k.caption->setBounds ({});
        }
    }
    cell = sevenths (r, 3, 4);
    const float h3 = std::min (Hc, (float) (K - 4) / 3.0f);
    placeRow (rateModeRow.get(), cell, (float) cell.getWidth() - 4, h3, std::min (K, roundEven (3 * h3 + 4)), K);
    placeKnobWithLabel (sevenths (r, 4, 5), { knobs.ring });
    placeKnobWithLabel (sevenths (r, 5, 6), { knobs.steps });
}

void WindowCard::collapse()
{
    for (auto* c : ownControls())
        c->setBounds ({});
    if (scope != nullptr)
        scope->setVisible (false);
}

std::vector<std::pair<juce::String, std::vector<juce::Component*>>> WindowCard::ruleTargets()
{
    return { { "windowFreezeStyleButton", { &freezeStyleButton } },
             { "windowVaryModeRow", { varyModeRow.get() } },
             { "windowRippleShapeRow", { rippleShapeRow.get() } },
             { "windowRateModeRow", { rateModeRow.get() } } };
}
} // namespace granular
