// The master view column, the hand-over of masterView changes, the page and
// tab switches and the knob value messages.
#include "editor/PluginEditor.h"

#include "params/ParameterCatalogue.h"
#include "processor/PluginProcessor.h"

using Editor = GranularSynthAudioProcessorEditor;

namespace
{
// Carries a masterView change to the message thread. Parameter listeners can be called on other
// threads, where components must not be touched.
struct MasterViewMessage : juce::MessageManager::MessageBase
{
    explicit MasterViewMessage (Editor* e)
        : editor (e)
    {
    }
    void messageCallback() override
    {
        // The editor may be deleted between posting and delivery; the pointer is null then and the
        // message does nothing.
        if (auto* e = editor.getComponent())
            e->onMasterViewChanged();
    }
    juce::Component::SafePointer<Editor> editor;
};

// The master view's knobs of one of its rows, in their cells' order, as the
// rows' marks place them.
std::vector<Editor::WheelTamedSlider*> masterRow (const Editor& editor, int row)
{
    namespace params = granular::params;
    // Indexed by cell and not by the order in which the rows are met. If cell 2 comes first, the
    // list grows to three and slots 0 and 1 stay null until their rows turn up, so users of the
    // list test for null.
    std::vector<Editor::WheelTamedSlider*> knobs;
    for (auto section :
         { params::grainRows(), params::mixerRows(), params::modulationSetupRows(), params::envelopeAndMidiRows() })
        for (const auto& r : section)
        {
            if (r.knobCard != params::KnobCard::Master || r.knobSpot.row != row)
                continue;
            const auto cell = (size_t) r.knobSpot.cell;
            if (knobs.size() <= cell)
                knobs.resize (cell + 1);
            knobs[cell] = editor.knobFor (r.id);
        }
    return knobs;
}
// The values are compared with knobSpot.row in the parameter tables, so the two have to change
// together.
enum MasterRow
{
    reverbRow = 0,
    dynamicsRow,
    eqTopRow,
    eqBottomRow
};

// Places n knobs side by side in an area (the master column's rows).
void placeKnobRow (const std::vector<Editor::WheelTamedSlider*>& ks, juce::Rectangle<int> area)
{
    // With three knobs in an area 200 wide and 60 high, each cell is 66 wide, the caption gets 16
    // and 40 remain below it. The side is then the smallest of 62, 48 and 40, so 40. The 2 pixels
    // left over by the division stay free at the right.
    const int n = (int) ks.size();
    if (n == 0)
        return;
    const int w = area.getWidth(), h = area.getHeight();
    const int cw0 = w / n;
    const int lh = std::min (16, std::max (0, h - 4));
    const int kt = area.getY() + 2 + lh;
    const int r = std::max (0, h - 4) - lh;
    int x = area.getX(), left = w;
    for (auto* k : ks)
    {
        const int cw = std::min (left, cw0);
        const int inner = std::max (0, cw - 4);
        const int side = std::max (1, std::min ({ inner, 48, r }));
        const int dy = std::min (2, std::max (0, r - side));
        // An empty slot is skipped but x still moves on, so the knobs after it keep their own
        // cells.
        if (k != nullptr)
        {
            k->setBounds (x + 2 + inner / 2 - side / 2, kt + dy, side, side);
            k->caption.setBounds (x - 1, k->getY() - 14, std::max (0, cw + 2), lh);
        }
        x += cw;
        left -= cw;
    }
}
} // namespace

void Editor::parameterChanged (const juce::String& parameterID, float)
{
    // The new value is not passed on, as showMasterView reads the parameter again. The posted
    // message is reference counted and deletes itself after delivery.
    if (parameterID != "masterView")
        return;
    (new MasterViewMessage (this))->post();
}

// Any value other than 0 and 1 gives the EQ curve.
juce::Component* Editor::getMasterView (int v) noexcept
{
    return v == 0   ? static_cast<juce::Component*> (&grainCloudView)
           : v == 1 ? static_cast<juce::Component*> (scopeDisplay.get())
                    : static_cast<juce::Component*> (eqCurveDisplay.get());
}

// Picks the visible view and lays out the whole master column. It reads knob sizes and panel
// areas, so those must have been laid out before.
void Editor::showMasterView()
{
    float raw = 0.0f;
    if (auto* p = audioProcessor.getValueTreeState().getRawParameterValue ("masterView"))
        raw = p->load();
    // Rounds halves away from zero and then clamps: 1.5 becomes 2, while -0.5 becomes -1 and ends
    // as 0.
    const int v = juce::jlimit (0, 2, juce::roundToInt (raw < 0 ? -std::floor (-raw + 0.5f) : std::floor (raw + 0.5f)));
    // Kept for the repaint test near the end. The new view is stored before the early return, so
    // the choice counts even while the column has no size.
    const int previous = shownMasterView;
    shownMasterView = v;

    const auto A = masterViewArea;
    if (A.getWidth() < 1 || A.getHeight() < 1)
        return;
    const int ax = A.getX(), ay = A.getY(), aw = A.getWidth(), ah = A.getHeight();
    // Selector and gap shrink with a very short column instead of running past its end.
    const int sh = std::min (ah, 22);
    masterViewSelector.setMaxCellSize (0.0f, 20.0f);
    masterViewSelector.setBounds (ax, ay, aw, sh);
    const int gap = std::min (ah - sh, 2);

    grainCloudView.setVisible (v == 0);
    scopeDisplay->setVisible (v == 1);
    eqCurveDisplay->setVisible (v == 2);
    // The EQ knobs stay visible in all three views, not just beside the curve.
    const auto eqTop = masterRow (*this, eqTopRow), eqBottom = masterRow (*this, eqBottomRow);
    for (const auto* eqRow : { &eqTop, &eqBottom })
        for (auto* k : *eqRow)
            if (k != nullptr)
            {
                k->setVisible (true);
                k->caption.setVisible (true);
            }

    // The pitchSpread knob serves as the size reference. If it is missing or not laid out yet, 48
    // is used, giving an extent of 68 and a width of 60.
    int k = knobFor ("pitchSpread") != nullptr ? knobFor ("pitchSpread")->getWidth() : 0;
    if (k < 1)
        k = 48;
    // The panel recomputes its knob areas in resized(), so this must come before they are read
    // below. The test avoids a new layout when nothing changed.
    if (masterPanel.knobExtent != k + 20 || masterPanel.knobWidth != k + 12)
    {
        masterPanel.knobExtent = k + 20;
        masterPanel.knobWidth = k + 12;
        masterPanel.resized();
    }
    // The panel's areas are relative to the panel, and adding its position brings them into the
    // coordinates used for the knobs.
    const auto P = masterPanel.getPosition();
    const auto space = masterPanel.spaceKnobArea + P;
    const auto dynamics = masterPanel.dynamicsKnobArea + P;
    placeKnobRow (masterRow (*this, reverbRow), space);
    placeKnobRow (masterRow (*this, dynamicsRow), dynamics);

    const int top = ay + sh + gap;
    // The caption starts level with the panel's space section, but not above the body's top or
    // below the column's end. With ay 100, ah 300, top 124 and s 350, c is 350, the caption is 50
    // high and the body ends 3 pixels above it, 223 high.
    const int s = P.y + masterPanel.spaceSection.getY();
    const int c = top > s ? top : std::min (s, ay + ah);
    const int ch = std::max (0, ay + ah - c);
    const int bh = std::max (0, std::max (top, c - 3) - top);
    const juce::Rectangle<int> body (ax, top, aw, bh), caption (ax, c, aw, ch);
    if (body != masterViewBodyArea || caption != eqCaptionArea)
    {
        // Both old and new areas are repainted, each grown by one pixel, so that nothing of the
        // former frame remains.
        juce::RectangleList<int> dirty;
        for (auto r : { masterViewBodyArea, eqCaptionArea, body, caption })
            if (! r.isEmpty())
                dirty.add (r.expanded (1));
        for (auto r : dirty)
            repaint (r);
        masterViewBodyArea = body;
        eqCaptionArea = caption;
    }
    // The hidden views get the same bounds, so showing another one needs no separate placement.
    const juce::Rectangle<int> viewBounds (ax + 6, top + 6, std::max (0, aw - 12), std::max (0, bh - 12));
    grainCloudView.setBounds (viewBounds);
    scopeDisplay->setBounds (viewBounds);
    eqCurveDisplay->setBounds (viewBounds);
    if (v != previous)
        repaint (body);

    // The EQ rows take their height and vertical position from the panel's two rows, so all knobs
    // line up across the columns.
    const int ex = ax + 12, ew = std::max (0, aw - 24);
    placeKnobRow (eqTop, { ex, space.getY(), ew, space.getHeight() });
    placeKnobRow (eqBottom, { ex, dynamics.getY(), ew, dynamics.getHeight() });
}

//==============================================================================
juce::TextButton& Editor::getPageButton (int i) noexcept
{
    return i == 0 ? fxPageButton : (i == 1 ? modulationPageButton : sequencePageButton);
}

void Editor::onFxPageClicked()
{
    // Worked out before the flags change. fxPageShown keeps its value while the sequence page is
    // open, hence the second test.
    const bool changed = ! fxPageShown || sequencePageShown;
    fxPageShown = true;
    sequencePageShown = false;
    // Set just before each direct call to resized() in these handlers. The call is needed because
    // switching pages does not change the editor's bounds.
    keepLayoutScale = true;
    resized();
    if (changed)
        notifyViewChanged();
}

void Editor::onModulationPageClicked()
{
    const bool changed = fxPageShown || sequencePageShown;
    fxPageShown = false;
    sequencePageShown = false;
    keepLayoutScale = true;
    resized();
    if (changed)
        notifyViewChanged();
}

void Editor::onSequencePageClicked()
{
    // Leaves fxPageShown alone, so the page below the sequence page is remembered.
    sequencePageShown = true;
    keepLayoutScale = true;
    resized();
}

void Editor::onModulationTabClicked (int index)
{
    // Compared after clamping: an index of 12 counts as 8 and is no change if tab 8 is already
    // shown.
    const bool changed = juce::jlimit (0, 8, index) != modulationTab;
    modulationTab = juce::jlimit (0, 8, index);
    keepLayoutScale = true;
    resized();
    if (changed)
        notifyViewChanged();
}

void Editor::onSequenceSubTabClicked (int index)
{
    sequenceSubTab = juce::jlimit (0, 1, index);
    keepLayoutScale = true;
    resized();
}

granular::WaveformDisplay* Editor::currentTrackDisplay() const
{
    // The callers use the result without a null test, so the displays must exist before any knob
    // can report a change.
    return trackDisplays[(size_t) juce::jlimit (0, 3, audioProcessor.activeTrack.load())];
}

void Editor::onKnobDragStart (WheelTamedSlider& knob)
{
    // Shown as held, under the knob's component ID. The drag end releases the message by the same
    // ID.
    currentTrackDisplay()->showFlashMessage (knob.getComponentID(), knob.caption.getText(),
                                             knob.getTextFromValue (knob.getValue()), true);
}

void Editor::onKnobValueChange (WheelTamedSlider& knob)
{
    // Held only while the mouse button is down; a change by wheel or automation is shown without
    // holding it.
    currentTrackDisplay()->showFlashMessage (knob.getComponentID(), knob.caption.getText(),
                                             knob.getTextFromValue (knob.getValue()), knob.isMouseButtonDown());
}

void Editor::onKnobDragEnd (const juce::String& id) { currentTrackDisplay()->releaseFlashMessage (id); }

void Editor::showTrackFlashMessage (const juce::String& id, const juce::String& label, const juce::String& text,
                                    bool held)
{
    currentTrackDisplay()->showFlashMessage (id, label, text, held);
}

void Editor::releaseTrackFlashMessage (const juce::String& id) { currentTrackDisplay()->releaseFlashMessage (id); }

int Editor::countButtonAttachments() const
{
    // Counts the attachments in this list that exist. A new button attachment has to be added here
    // to be counted.
    int n = 0;
    for (auto* a : { &filterCard.enabledAttachment,
                     &bodyCard.enabledAttachment,
                     &delayCard.vintageAttachment,
                     &delayCard.syncAttachment,
                     &delayCard.holdAttachment,
                     &delayCard.tapsAttachment,
                     &reverbCard.holdAttachment,
                     &morphCard.enabledAttachment,
                     &globalSyncAttachment,
                     &freezeAttachment,
                     &playGrainAttachment,
                     &scanPingPongAttachment,
                     &vesmarAttachment,
                     &densitySyncAttachment,
                     &grainSizeSyncAttachment,
                     &densityLinkAttachment,
                     &lfoCards[0].syncAttachment,
                     &lfoCards[0].enabledAttachment,
                     &lfoCards[1].syncAttachment,
                     &lfoCards[1].enabledAttachment,
                     &randomCard.enabledAttachment,
                     &cloudEnvCards[0].enabledAttachment,
                     &cloudEnvCards[0].loopAttachment,
                     &cloudEnvCards[0].syncAttachment,
                     &cloudEnvCards[1].enabledAttachment,
                     &cloudEnvCards[1].loopAttachment,
                     &cloudEnvCards[1].syncAttachment,
                     &windowCard.freezeStyleAttachment,
                     &vibratoCard.enabledAttachment })
        n += (*a != nullptr) ? 1 : 0;
    return n;
}
