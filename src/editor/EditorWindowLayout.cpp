// The window geometry: menu row, toolbar, strip, master view, the card
// viewport with its scale fit and column balancing, and the painting.
#include "editor/PluginEditor.h"

#include "lookandfeel/Dim.h"
#include "platform/StandaloneServices.h"
#include "platform/FontShim.h"
#include "processor/PluginProcessor.h"

#include <BinaryData.h>

using Editor = GranularSynthAudioProcessorEditor;

namespace
{
// Carries a window change out of the current call and onto the message loop. The message system
// holds posted messages by reference count, so the bare new at each post site needs no delete.
struct WindowMessage : juce::MessageManager::MessageBase
{
    enum Kind
    {
        maximise,
        restore,
        maximiseAgain
    };
    WindowMessage (Editor* e, Kind k)
        : editor (e)
        , kind (k)
    {
    }
    void messageCallback() override
    {
        // The editor can be deleted between posting and delivery. The SafePointer then yields null
        // and the message does nothing.
        auto* e = editor.getComponent();
        if (e == nullptr)
            return;
        if (kind == maximiseAgain)
        {
            // The state is checked again on delivery, so a window that is already maximised is
            // left alone.
            if (auto* w = e->findDocumentWindow())
                if (w->isOnDesktop() && ! w->isFullScreen())
                    w->setFullScreen (true);
            // Cleared even when no window was found, otherwise followMaximisedState would stay
            // switched off.
            e->remaximising = false;
            return;
        }
        if (kind == restore)
        {
            e->setBounds (e->getX(), e->getY(), 1040, e->getDefaultHeight());
            if (auto* w = e->findDocumentWindow())
            {
                // Read after the editor has taken its default size, so the bounds centred on the
                // display are the ones the window has by then.
                const auto screen = w->getScreenBounds();
                if (auto* d = juce::Desktop::getInstance().getDisplays().getDisplayForRect (screen))
                    w->setBounds (w->getBounds().withCentre (d->userArea.getCentre()));
            }
            return;
        }
        // Only the maximise kind gets here, since both other kinds have returned.
        if (auto* w = e->findDocumentWindow())
            if (w->isOnDesktop())
                w->setFullScreen (true);
        // From here on followMaximisedState writes changes to the settings. Until then it only
        // remembers the state, so changes during start-up leave the stored value untouched.
        e->maximiseTracking = true;
    }
    juce::Component::SafePointer<Editor> editor;
    Kind kind;
};
} // namespace

juce::DocumentWindow* Editor::findDocumentWindow() const
{
    // The search starts at the parent and returns the nearest match. The result is null when no
    // ancestor is a DocumentWindow, so callers have to test it.
    for (auto* c = getParentComponent(); c != nullptr; c = c->getParentComponent())
        if (auto* w = dynamic_cast<juce::DocumentWindow*> (c))
            return w;
    return nullptr;
}

void Editor::postMaximiseWindow() { (new WindowMessage (this, WindowMessage::maximise))->post(); }

void Editor::unmuteInputKeepingWindow()
{
    // The state has to be read before unmuteInput, because the wrapper's resizing may end the
    // maximised state.
    auto* w = findDocumentWindow();
    const bool maximised = w != nullptr && w->isFullScreen();
    granular::platform::getStandaloneServices().unmuteInput();
    if (! maximised)
        return;
    // Posted after the unmute, so it runs after the wrapper has resized its window.
    remaximising = true;
    (new WindowMessage (this, WindowMessage::maximiseAgain))->post();
}

// Marks the active track's display and lays the window out again only when the active track has
// changed, since that alone decides which display is tall.
void Editor::refreshTrackDisplays()
{
    const int active = juce::jlimit (0, 3, audioProcessor.activeTrack.load());
    for (int i = 0; i < 4; ++i)
        trackDisplays[(size_t) i]->setIsCurrentTrack (active == i);
    if (active == lastLaidOutTrack)
        return;
    lastLaidOutTrack = active;
    // Asks the next resized for a cheap pass that reuses the fitted scale and strip height. The
    // request holds for one call, because resized clears it.
    keepLayoutScale = true;
    resized();
    cardContent.repaint();
}

// Places the tools left to right in one frame, hides those the window is too narrow for, and
// returns the frame's width. It also stores the areas and separator positions that paint draws.
int Editor::layoutToolbar (int y2, int r2, int W, int iw)
{
    // The height shrinks with the row: a row of 28 gives 11, one of 18 gives 10, and anything
    // under 16 gives 8.
    const int fh = r2 >= 16 ? std::min (r2 - 8, 11) : 8;
    struct ToolItem
    {
        juce::Component* c;
        int width;
        bool shown;
    };
    auto pref = [fh] (granular::SteppedDisplay* d) { return d != nullptr ? d->preferredWidth ((float) fh) : 0; };
    // The order here is the order on screen. The last field is the window width from which an item
    // is shown; the displays may be null and are skipped in both loops below.
    ToolItem items[] = {
        { &playSampleButton, 34, true },
        { &playGrainButton, 34, true },
        { &recordButton, 34, true },
        { &vesmarButton, 34, true },
        { &freezeButton, 34, true },
        { freezeStyleDisplay.get(), pref (freezeStyleDisplay.get()), W >= 780 },
        { freezeSnareCycleDisplay.get(), 34, W >= 1010 },
        { freezeHatsCycleDisplay.get(), 34, W >= 1010 },
        { freezeStepDisplay.get(), pref (freezeStepDisplay.get()), W >= 1010 },
        { &scanPingPongButton, 34, true },
        { scatterOrderDisplay.get(), pref (scatterOrderDisplay.get()), true },
        { pitchScaleTypeDisplay.get(), pref (pitchScaleTypeDisplay.get()), W >= 940 },
        { &grainSizeSyncButton, 34, true },
        { &densityLinkButton, 34, true },
        { &densitySyncButton, 34, true },
        { densitySyncDivisionDisplay.get(), pref (densitySyncDivisionDisplay.get()), true },
        { stepsTrackDisplay.get(), pref (stepsTrackDisplay.get()), W >= 1040 },
        { stepsGrainsDisplay.get(), pref (stepsGrainsDisplay.get()), W >= 1240 },
        { stepsModeDisplay.get(), pref (stepsModeDisplay.get()), W >= 1360 },
        { stepsGhostsDisplay.get(), pref (stepsGhostsDisplay.get()), W >= 1240 },
        { stepsEveryDisplay.get(), pref (stepsEveryDisplay.get()), W >= 1240 },
    };
    int sum = 0, shown = 0;
    for (auto& it : items)
        if (it.shown && it.c != nullptr)
        {
            sum += it.width;
            ++shown;
        }
    // One pixel of border on each side plus one between neighbours: three items of 34 give 2 + 102
    // + 2 = 106. The cap at iw keeps the frame within the window's margins.
    const int F = std::min (iw, 2 + sum + std::max (0, shown - 1));
    toolbarGroupFrame = { 7, y2, F, r2 };
    toolbarGroupArea = toolbarGroupFrame.getIntersection (getLocalBounds());
    toolbarSeparators.clear();

    // Starts just inside the border. With three items of 34 they land at 8, 43 and 78, with
    // separators at 42 and 77.
    int x = 8, left = std::max (0, F - 2);
    for (auto& it : items)
    {
        if (it.c == nullptr)
            continue;
        if (! it.shown)
        {
            it.c->setVisible (false);
            it.c->setBounds ({});
            continue;
        }
        // When the frame was capped, the item at the edge is cut short and those after it get zero
        // width.
        const int w = std::min (it.width, left);
        it.c->setBounds (x, y2 + 1, w, std::max (0, r2 - 2));
        it.c->setVisible (true);
        x += w;
        left -= w;
        // No separator follows the item that uses up the width, so none is drawn against the right
        // border.
        if (left > 0)
        {
            toolbarSeparators.push_back (x);
            x += 1;
            left -= 1;
        }
    }

    // The check keeps later layouts from repainting buttons that are already square.
    for (auto* b : { &playSampleButton, &playGrainButton, &recordButton, &vesmarButton, &freezeButton,
                     &scanPingPongButton, &grainSizeSyncButton, &densityLinkButton, &densitySyncButton })
        if (! b->squareBackground)
        {
            b->squareBackground = true;
            b->repaint();
        }
    for (auto* d : { freezeStyleDisplay.get(), freezeSnareCycleDisplay.get(), freezeHatsCycleDisplay.get(),
                     freezeStepDisplay.get(), scatterOrderDisplay.get(), pitchScaleTypeDisplay.get(),
                     densitySyncDivisionDisplay.get(), stepsTrackDisplay.get(), stepsGrainsDisplay.get(),
                     stepsModeDisplay.get(), stepsGhostsDisplay.get(), stepsEveryDisplay.get() })
        if (d != nullptr)
            d->setFlat (true);
    if (densitySyncDivisionDisplay)
        densitySyncDivisionDisplay->setListGroups (
            { { 0, 1, 2, 3, 4, 5 }, { 6, 8, 10, 12, 14 }, { 7, 9, 11, 13, 15 }, { 20 } });
    if (stepsEveryDisplay)
        stepsEveryDisplay->setListGroups ({ { 0 }, { 1, 2, 3, 4, 5, 6, 7, 8 } });
    if (freezeStepDisplay)
        freezeStepDisplay->setListGroups ({ { 0, 2, 4 }, { 1, 3, 5 } });

    // Global Sync tile and the preset panel right of the box.
    int gx = 7 + F + 3;
    globalSyncButton.setBounds (gx, y2, 34, r2);
    globalSyncTileArea = globalSyncButton.getBounds().getIntersection (getLocalBounds());
    gx += 34 + 3;
    // The panel takes what is left up to the right margin, iw - F - 40: with iw 1026 and F 700
    // that is 286. It drops to zero width when the tools fill the row.
    presetPanel.setBounds (gx, y2, std::max (0, 7 + iw - gx), r2);
    return F;
}

// Adjusts the two column pads until the FX page's measured edges agree, laying the cards out again
// after each change because a pad moves what is measured.
void Editor::balanceCardPads (int width, float scale)
{
    const bool fx = fxPageShown, seq = sequencePageShown;
    // layoutCards works on the page these flags select, so they are switched for the measuring and
    // put back at the end. The loop leaves by break, not return, so that the restoring is reached.
    fxPageShown = true;
    sequencePageShown = false;
    for (int pass = 0; pass < 4; ++pass)
    {
        int a = 0, b = 0, c = 0, d = 0;
        layoutCards (width, scale, 0, nullptr, nullptr, &a, &b, &c, &d);
        // An edge below 1 gives nothing to balance against, so the pads stay as they are.
        if (a < 1 || b < 1 || c < 1 || d < 1)
            break;
        // Each pad absorbs the difference of its pair: with pad A at 0, c at 300 and d at 288 it
        // becomes 12, and the next pass sees whether the pair now agrees. Pads never go negative.
        const int padA = std::max (0, cardColumnPadA + c - d);
        const int padB = std::max (0, cardColumnPadB + b - a);
        const bool changed = padA != cardColumnPadA || padB != cardColumnPadB;
        cardColumnPadA = padA;
        cardColumnPadB = padB;
        if (! changed)
            break;
    }
    fxPageShown = fx;
    sequencePageShown = seq;
}

// Applies the title bar's look, name, icon and colours once. Without a DocumentWindow at the top
// it returns with the flag unset, so a later call can still succeed.
void Editor::dressWindow()
{
    if (windowDressed)
        return;
    auto* w = dynamic_cast<juce::DocumentWindow*> (getTopLevelComponent());
    if (w == nullptr)
        return;
    // Set before the window is touched, because the calls below can lay it out again and come back
    // here through resized.
    windowDressed = true;
    w->setLookAndFeel (&lookAndFeel);
    w->setTitleBarHeight (w->getTitleBarHeight());
    w->setName (juce::String ("Vesmar Granular").toUpperCase());
    juce::String version ("1.0.0");
    // Keeps the text before the second dot: "1.0.0" has dots at 1 and 3, so the title gets "1.0".
    // A version with fewer than two dots is used whole.
    const int firstDot = version.indexOfChar ('.');
    const int secondDot = firstDot >= 0 ? version.indexOfChar (firstDot + 1, '.') : -1;
    w->getProperties().set ("titleVersion", secondDot >= 0 ? version.substring (0, secondDot) : version);
    const auto icon =
        juce::ImageCache::getFromMemory (BinaryData::Square44x44Logo_png, BinaryData::Square44x44Logo_pngSize);
    if (icon.isValid())
        w->setIcon (icon);
    w->setTitleBarTextCentred (false);
    w->setColour (juce::DocumentWindow::textColourId, juce::Colour (0xFFFF9A3C));
    // The standalone wrapper's own menu button sits in the title bar, a direct
    // child of the window; the window only ever moves it, so hidden it stays.
    for (auto* child : w->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            if (button->getButtonText() == "Options")
                button->setVisible (false);
    w->repaint();
}

void Editor::parentHierarchyChanged()
{
    // Once the window has been built and placed: dressing it while the wrapper
    // still sizes and centres it would move it off the screen's centre.
    if (windowDressed || dynamic_cast<juce::DocumentWindow*> (getTopLevelComponent()) == nullptr)
        return;
    // The callback may run after the editor is gone, so it holds a SafePointer instead of this.
    juce::Component::SafePointer<Editor> safe (this);
    juce::MessageManager::callAsync (
        [safe]
        {
            if (safe != nullptr)
                safe->dressWindow();
        });
}

// Lays the window out from top to bottom, with ih holding the height still free after each row.
// The strip must be settled before the viewport, and the viewport before the card scale, since
// each depends on the space the one before leaves.
void Editor::resized()
{
    const int W = getWidth(), H = getHeight();

    dressWindow();
    followMaximisedState (W, H);

    // The old fit is reused only if one exists and the bounds are the ones it was made for; a real
    // size change forces a new fit even when keeping was requested.
    const bool keep = keepLayoutScale && layoutScale > 0.0f && lastLayoutBounds == getLocalBounds();
    keepLayoutScale = false;

    const int iw = std::max (0, W - 14);
    int ih = std::max (0, H - 10);
    // Row heights follow the window height: factor 1 at 760, held at 0.7 from 532 down and at 1.6
    // from 1216 up.
    const float s = juce::jlimit (0.7f, 1.6f, (float) H / 760.0f);

    // Menu row.
    const int r1 = std::min (ih, std::max (1, (int) (18.0f * s)));
    layoutMenuRow (W, r1);
    ih -= r1;

    // Toolbar row.
    const int g2 = std::max (1, (int) (2.0f * s)) + 2;
    const int r2 = std::min (std::max (0, ih - g2), std::max (1, (int) (28.0f * s)));
    // At a height of 760 the menu row is 18, the gap 4 and the toolbar 28, so the toolbar starts
    // at 27 and the strip at 58.
    const int y2 = 5 + r1 + g2;
    layoutToolbar (y2, r2, W, iw);
    ih = std::max (0, ih - g2 - r2);

    // Strip.
    const int y3 = y2 + r2 + 3;
    ih = std::max (0, ih - 3);
    // Keeping the old height leaves the viewport where it is, so the kept card scale still suits
    // it.
    int h3 = keep ? stripHeight : fittedStripHeight (H, s, iw, ih);
    h3 = std::min (h3, ih);
    ih -= h3;
    layoutTrackStrip (W, iw, y3, h3);

    // Viewport.
    const int vTop = y3 + h3 + 3;
    ih = std::max (0, ih - 3);
    cardViewport.setBounds (7, vTop, iw, ih);
    const int vw = iw, vh = ih;

    // The bounds are stored with the fit so that a later kept pass can tell whether it still
    // applies. Cached page extents belong to the old scale and are dropped.
    if (! keep)
    {
        fitLayoutScale (vw, vh);
        stripHeight = h3;
        lastLayoutBounds = getLocalBounds();
        pageExtentCache.fill (-1);
    }

    const int total = layoutCardsFinal (keep, vw, vh);

    showMasterView();

    // The bars are touched only when their state has to change. Without a vertical bar, scrolling
    // is switched off as well.
    const bool needBar = total > vh;
    if (cardViewport.isVerticalScrollBarShown() != needBar || cardViewport.isHorizontalScrollBarShown())
        cardViewport.setScrollBarsShown (needBar, false, needBar, false);
    // With everything fitting, the viewport reaches down to one pixel above the window's edge. The
    // variable vh keeps the earlier height, which the stretching below still uses.
    if (total <= vh)
        cardViewport.setBounds (7, vTop, iw, std::max (0, H - 1 - vTop));

    // A maximised window is not resized by its corner, so the grip is hidden there.
    if (auto* w = findDocumentWindow())
        if (resizableCorner != nullptr)
            resizableCorner->setVisible (! w->isFullScreen());

    stretchLowestCards (total, vh);
}

// Follows the window's maximised state into the settings, and restores a
// window that was maximised and is now neither that nor the default size.
void Editor::followMaximisedState (int W, int H)
{
    if (auto* w = findDocumentWindow())
    {
        // In these states the window's size is passing or not the user's choice, so neither the
        // remembered state nor the settings follow it.
        if (! leavingKioskMode && ! remaximising && ! w->isKioskMode() && ! w->isMinimised())
        {
            const bool maximised = w->isFullScreen();
            // Posted because this runs inside resized, where setting new bounds would re-enter the
            // layout. By the time the message arrives wasMaximised is false, so the restore does
            // not post another.
            if (wasMaximised && ! maximised && ! (W == 1040 && H == defaultHeight))
                (new WindowMessage (this, WindowMessage::restore))->post();
            // Compares with the previous state, so it has to come before wasMaximised is updated.
            // Only a change is written to disk.
            if (maximiseTracking && maximised != wasMaximised)
                if (auto* settings = audioProcessor.getUserSettings())
                {
                    settings->setValue ("windowMaximised", maximised);
                    settings->saveIfNeeded();
                }
            wasMaximised = maximised;
        }
    }
}

void Editor::layoutMenuRow (int W, int r1)
{
    // The fields start at 6, 78, 170 and 262. The status label takes the rest up to the right
    // margin and has no width in a window of 269 or less.
    int x = 6;
    fileButton.setBounds (x, 5, 70, r1);
    x += 72;
    optionsButton.setBounds (x, 5, 80, r1);
    x += 92;
    recordTimeLabel.setBounds (x, 5, 90, r1);
    x += 92;
    audioDeviceStatusLabel.setBounds (x, 5, std::max (0, W - 7 - x), r1);
}

// The strip's height: its share of the window, less what the taller of the
// FX and MODULATION pages needs below it at the smallest scale.
int Editor::fittedStripHeight (int H, float s, int iw, int ih)
{
    int h3 = std::max (1, (int) (4.0f * s)) + std::max (1, (int) (8.0f * s)) + std::max (1, (int) (14.0f * s))
             + (int) std::floor (0.4 * H) + 3;
    // Hiding the card content below takes the keyboard focus from a control inside it. The control
    // is remembered here and gets the focus back in layoutCardsFinal.
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent())
        if (cardContent.isParentOf (focused))
            focusBeforeFit = focused;
    // Hidden during the many measuring layouts; layoutCardsFinal shows it again. Both happen only
    // when the layout is not kept, so they stay paired.
    cardContent.setVisible (false);
    // Pads from an earlier fit would inflate the measured heights. fitLayoutScale builds them up
    // again through balanceCardPads.
    cardColumnPadA = cardColumnPadB = 0;
    const bool fx = fxPageShown, seq = sequencePageShown;
    sequencePageShown = false;
    fxPageShown = true;
    const int fxHeight = std::max (1, layoutCards (iw, 0.55f, 0));
    fxPageShown = false;
    const int modHeight = std::max (1, layoutCards (iw, 0.55f, 0));
    fxPageShown = fx;
    sequencePageShown = seq;
    const int tallest = std::max (fxHeight, modHeight);
    const int room = ih - h3 - 3;
    // With h3 333 and ih 697 there is room for 361; a page of 400 is 39 short, so the strip drops
    // to 294. It is not reduced below 170 here, and the caller then caps it to the free height.
    if (tallest > room)
        h3 = std::max (170, h3 - (tallest - room));
    return h3;
}

// The master panel, the master view and the four track displays, the active one tall.
void Editor::layoutTrackStrip (int W, int iw, int y3, int h3)
{
    const int mw = std::min (210, iw);
    masterPanel.setBounds (W - 7 - mw, y3, mw, h3);
    // Reserves the master view's 210 and two gaps of 3, so displays, view and panel fill the row
    // exactly.
    const int ww = std::max (0, iw - mw - 3 - 213);
    masterViewArea = { 7 + ww + 3, y3, 210, h3 };
    const int avail = h3 - 9;
    // Three gaps of 3 come off first. A strip of 333 leaves 324: the active display gets 145 and
    // the others 59.
    int big = std::max (72, (int) (0.45 * avail));
    int small = (avail - big) / 3;
    // In a low strip the heights even out: 170 leaves 161, so the small ones get 40 and the active
    // one 41.
    if (small < 48)
    {
        small = std::min (48, avail / 4);
        big = std::max (small, avail - 3 * small);
    }
    const int active = juce::jlimit (0, 3, audioProcessor.activeTrack.load());
    int y = y3;
    for (int i = 0; i < 4; ++i)
    {
        int h = i == active ? big : small;
        // The last display takes the remainder, so pixels lost in the division do not leave a gap
        // at the strip's bottom.
        if (i == 3)
            h = std::max (0, y3 + h3 - y);
        trackDisplays[(size_t) i]->setBounds (7, y, ww, std::max (0, h));
        y += h + 3;
    }
}

// The largest scale (0.55 to 2.2) at which the taller of the FX and
// MODULATION pages fits the viewport's height.
void Editor::fitLayoutScale (int vw, int vh)
{
    ++scaleFitCount;
    // Returns the height of the taller page at a given scale, with the page flags restored
    // afterwards. The floor of 1 keeps the divisions below from dividing by zero.
    auto measureTallest = [this, vw] (float scale)
    {
        const bool fx = fxPageShown, seq = sequencePageShown;
        sequencePageShown = false;
        fxPageShown = true;
        const int a = std::max (1, layoutCards (vw, scale, 0));
        fxPageShown = false;
        const int b = std::max (1, layoutCards (vw, scale, 0));
        fxPageShown = fx;
        sequencePageShown = seq;
        return std::max (a, b);
    };
    // A first guess that treats height as proportional to scale: a page of 500 at scale 1 in a
    // viewport of 361 gives 0.722.
    float scale = juce::jlimit (0.55f, 2.2f, (float) vh / (float) measureTallest (1.0f));
    balanceCardPads (vw, scale);
    // Pads and rounding can still make the page too tall, so it is measured again and the scale
    // reduced: 400 at 0.8 in a height of 360 gives 0.72. The loop only shrinks, and an overflow
    // left at the end falls to layoutCardsFinal.
    for (int i = 0; i < 4; ++i)
    {
        const int tallest = measureTallest (scale);
        if (tallest <= vh || scale <= 0.551f)
            break;
        scale = juce::jlimit (0.55f, 2.2f, (float) vh * scale / (float) tallest);
        balanceCardPads (vw, scale);
    }
    layoutScale = scale;
}

// The last layout passes of the shown page, shrinking the column pads while
// the cards overflow the viewport. Returns the content height.
int Editor::layoutCardsFinal (bool keep, int vw, int vh)
{
    // One cache slot per view: modulationTab for the modulation tabs, 9 for FX and 10 for the
    // sequence page. A value of -1 means not measured yet.
    const int view = sequencePageShown ? 10 : (fxPageShown ? 9 : modulationTab);
    if (! keep || pageExtentCache[(size_t) view] < 0)
    {
        int pageBottom = 0;
        layoutCards (vw, layoutScale, 0, &leftColumnBottom, &pageBottom);
        pageExtentCache[(size_t) view] = pageBottom;
        if (! keep)
        {
            cardContent.setVisible (true);
            if (auto* f = focusBeforeFit.getComponent())
                f->grabKeyboardFocus();
            focusBeforeFit = nullptr;
        }
    }
    if (keep && ! contentRepaintArea.isEmpty())
        cardContent.repaint (contentRepaintArea.getX() - 3, 0, cardContent.getWidth() - contentRepaintArea.getX() + 3,
                             cardContent.getHeight());
    // The last argument is how far the left column reaches below the page: 620 against 600 gives
    // 20, and a longer page gives 0.
    int total = layoutCards (vw, layoutScale, std::max (0, leftColumnBottom - pageExtentCache[(size_t) view]));
    for (int i = 0; i < 3 && total > vh; ++i)
    {
        const int over = total - vh;
        // A reference, so the subtraction below changes the chosen member itself. The column that
        // reaches lower decides which pad gives way.
        int& pad = leftColumnBottom < pageExtentCache[(size_t) view] ? cardColumnPadA : cardColumnPadB;
        const int before = pad;
        pad = std::max (0, pad - over);
        // A pad already at zero cannot absorb more. What still overflows is left to the scroll
        // bar.
        if (pad == before)
            break;
        int pageBottom = 0;
        layoutCards (vw, layoutScale, 0, &leftColumnBottom, &pageBottom);
        // The pads are shared by all views, so the other cached extents no longer hold and only
        // this view's is stored anew.
        pageExtentCache.fill (-1);
        pageExtentCache[(size_t) view] = pageBottom;
        total = layoutCards (vw, layoutScale, std::max (0, leftColumnBottom - pageBottom));
    }
    return total;
}

// Lets the lowest cards of both columns end on one line.
void Editor::stretchLowestCards (int total, int vh)
{
    const int half = cardContent.getWidth() / 2;
    // A card belongs to the column its frame's centre lies in.
    auto columnOf = [half] (juce::Rectangle<int> frame) { return frame.getCentreX() < half ? 0 : 1; };
    int lowest[2] = { 0, 0 };
    for (auto* card : cards())
        if (const auto f = card->getFrame(); ! f.isEmpty())
            lowest[columnOf (f)] = std::max (lowest[columnOf (f)], f.getBottom());
    int target = std::max (lowest[0], lowest[1]);
    // Short content is grown to the viewport's height, and the cards then end 2 above its bottom.
    if (total < vh)
    {
        cardContent.setSize (cardContent.getWidth(), vh);
        target = vh - 2;
    }
    for (auto* card : cards())
    {
        const auto f = card->getFrame();
        // Cards within 2 pixels of their column's lowest edge count as lowest too: with 500 as the
        // lowest, one ending at 498 is stretched and one at 497 is not.
        if (f.isEmpty() || f.getBottom() < lowest[columnOf (f)] - 2 || f.getBottom() >= target)
            continue;
        card->stretchFrameBy (target - f.getBottom());
    }
}

// Draws only backgrounds, frames and the EQ caption, from the areas the layout stored. An empty
// area means there is nothing to draw for that part.
void Editor::paint (juce::Graphics& g)
{
    const auto tone = granular::dim::findTone (this);
    auto col = [tone] (juce::uint32 argb) { return granular::dim::toneColour (tone, juce::Colour (argb)); };
    g.fillAll (col (windowBackground));
    if (! toolbarGroupArea.isEmpty())
    {
        granular::dim::ScopedKeepTone keepTone;
        g.setColour (col (0xFFD7D9DF));
        g.fillRoundedRectangle (toolbarGroupArea.toFloat(), 2.0f);
    }
    if (! toolbarGroupFrame.isEmpty())
    {
        g.setColour (col (0xFF97999F));
        g.drawRect (toolbarGroupFrame, 1);
        // Each line fills the one-pixel gap layoutToolbar left between two tools, and stops short
        // of the frame's top and bottom edges.
        for (int x : toolbarSeparators)
            g.fillRect (x, toolbarGroupFrame.getY() + 1, 1, toolbarGroupFrame.getHeight() - 2);
    }
    if (! globalSyncTileArea.isEmpty())
    {
        granular::dim::ScopedKeepTone keepTone;
        g.setColour (col (0xFFD7D9DF));
        g.fillRoundedRectangle (globalSyncTileArea.toFloat(), 2.0f);
    }
    if (! masterViewArea.isEmpty())
    {
        g.setColour (col (masterViewBackground));
        g.fillRoundedRectangle (masterViewArea.toFloat(), 2.0f);
    }
    if (! eqCaptionArea.isEmpty())
    {
        g.setColour (col (0xFF24262C));
        g.setFont (granular::platform::makeFont (11.5f, juce::Font::bold, 0.08f));
        g.drawFittedText ("EQ", eqCaptionArea.getX() + 10, eqCaptionArea.getY(),
                          std::max (0, eqCaptionArea.getWidth() - 20), 22, juce::Justification::centredLeft, 1, 1.0f);
    }
}
