/*
 * Turns decoded MIDI input into edits and navigation on the host, and queues the LED, mode and
 * text messages that mirror the result on the device. Input enters through handleMessage, which
 * changes layout, target, page, sends or a control's value. A change of what the encoders show
 * then goes through assignControls, which fills `assigned`, and through refreshAll, which reads
 * it. The setters compare with caches of what was last queued, so the caches must be cleared
 * whenever queued messages are dropped. Replacing `controls` can leave `assigned` pointing at old
 * controls, so assignControls has to run before an encoder is used again.
 */
#include "controller/Surface.h"

#include <cmath>

namespace granular::lc3
{
namespace
{
constexpr int endOfTextMode = 0x1f;
constexpr int encoderWithControlMode = 0x61;
constexpr int encoderEmptyMode = 1;
constexpr int pageDisplayMode = 3;
// Smallest distance, in units of `tick`, between two repeated row messages for the same encoder
// row.
constexpr int rowMessageSpacingTicks = 50;
} // namespace

// Only the addresses are kept, so both objects must outlive the surface.
Surface::Surface (Io& ioToUse, Host& hostToUse)
    : io (&ioToUse)
    , host (&hostToUse)
{
}

//==============================================================================
void Surface::setLed (int controller, int value)
{
    // The cache holds the value last queued, not one the device has confirmed.
    const auto found = ledCache.find (controller);
    if (found != ledCache.end() && found->second == value)
        return;
    ledCache[controller] = value;
    outgoing.push_back (makeLedMessage (controller, value));
}

void Surface::setDisplayMode (int displayTarget, int mode)
{
    const auto found = modeCache.find (displayTarget);
    if (found != modeCache.end() && found->second == mode)
        return;
    modeCache[displayTarget] = mode;
    outgoing.push_back (makeDisplayModeMessage (displayTarget, mode));
}

void Surface::setDisplayText (int displayTarget, int line, const juce::String& text)
{
    // The converted bytes are compared, so two texts that convert to the same bytes count as
    // unchanged.
    auto bytes = toDisplayText (text);
    const auto key = std::make_pair (displayTarget, line);
    const auto found = textCache.find (key);
    if (found != textCache.end() && found->second == bytes)
        return;
    // The message is built first because the next line moves the bytes into the cache.
    outgoing.push_back (makeDisplayTextMessage (displayTarget, line, bytes));
    textCache[key] = std::move (bytes);
}

void Surface::showMessage (const juce::String& line0, const juce::String& line1)
{
    // The closing message of this sequence is queued directly, not through setDisplayMode. The
    // mode cache therefore keeps the real mode, and a repeated message does not send that mode
    // again.
    setDisplayMode (messageDisplayTarget, encoderEmptyMode);
    setDisplayText (messageDisplayTarget, 0, line0);
    setDisplayText (messageDisplayTarget, 1, line1);
    // sent every time, so the device shows the message even when its text repeats
    outgoing.push_back (makeDisplayModeMessage (messageDisplayTarget, endOfTextMode));
}

void Surface::assignControls()
{
    // The raw pointers go before the mixer controls they may point to are destroyed. Clearing
    // valueKnown makes the next turn of each encoder start from the value its new control reports.
    assigned.fill (nullptr);
    stepTicks.fill (0);
    valueKnown.fill (false);
    textDirty.fill (false);
    for (auto& control : mixerControls)
        control.reset();

    if (layout == 1)
    {
        for (int e = 0; e < numEncoders; ++e)
        {
            mixerControls[(size_t) e] = host->createMixerControl (e, sends);
            assigned[(size_t) e] = mixerControls[(size_t) e].get();
        }
        host->showTargetFrame (-1);
    }
    else if (layout == 2)
    {
        for (int e = 0; e < numEncoders; ++e)
        {
            // On page 1, encoder 3 takes control 19. With 20 controls, encoders 4 to 15 of that
            // page stay null from the fill above.
            const auto index = static_cast<size_t> (page * numEncoders + e);
            if (index < controls.size())
                assigned[(size_t) e] = controls[index].get();
        }
        host->showTargetFrame (target);
    }
    else
    {
        host->showTargetFrame (-1);
    }
}

void Surface::refreshButtonLeds()
{
    const int n = host->getNumTracks();
    const int current = host->getCurrentTrack();
    for (int i = 0; i < 8; ++i)
    {
        // With five tracks and track 2 current, the eight buttons get 1 1 3 1 1 0 0 0, the same in
        // both rows.
        const int value = i == current ? 3 : (i < n ? 1 : 0);
        setLed (firstTrackButton + i, value);
        setLed (secondTrackButton + i, value);
    }
    setLed (previousTrackButton, current >= 1 ? 3 : 0);
    setLed (nextTrackButton, current < n - 1 ? 3 : 0);

    bool left = false;
    bool right = false;
    if (layout == 2)
    {
        // Left is lit if there is an earlier page or target; right goes dark only on the last page
        // of the last target.
        left = page > 0 || target > 0;
        right = ! (page >= lastPage() && target >= host->getNumTargets() - 1);
    }
    else if (layout == 1)
    {
        // In layout 1 the page buttons switch between mixer and sends, and act only with shift
        // held, through jumpTargetGroup.
        left = sends;
        right = ! sends;
    }
    setLed (pageLeftButton, left ? 3 : 0);
    setLed (pageRightButton, right ? 3 : 0);
}

void Surface::refreshPageDisplay()
{
    // Tracks and pages count from 0 but are shown from 1: track 0 on the second of three pages
    // reads "T1 name 2/3".
    const juce::String prefix = "T" + juce::String (host->getCurrentTrack() + 1) + " ";
    juce::String title;
    if (layout == 1)
    {
        title = prefix + (sends ? "MIXER SENDS" : "MIXER");
    }
    else
    {
        title = prefix + host->getTargetInfo (target).name;
        if (pageCount() > 1)
            title << " " << (page + 1) << "/" << juce::jmax (1, pageCount());
    }

    // The mode must be looked up before setDisplayMode runs, since that call updates the cache and
    // returns nothing to tell whether it sent.
    const auto mode = modeCache.find (pageDisplayTarget);
    bool changed = mode == modeCache.end() || mode->second != pageDisplayMode;
    setDisplayMode (pageDisplayTarget, pageDisplayMode);

    auto writeLine = [this, &changed] (int line, const juce::String& text)
    {
        const auto key = std::make_pair (pageDisplayTarget, line);
        const auto before = textCache.find (key);
        const bool hadEntry = before != textCache.end();
        // A copy is needed because setDisplayText overwrites the cached entry; a reference would
        // compare the new text with itself.
        const std::string old = hadEntry ? before->second : std::string();
        setDisplayText (pageDisplayTarget, line, text);
        if (! hadEntry || textCache[key] != old)
            changed = true;
    };

    writeLine (0, title);
    for (int e = 0; e < 8; ++e)
    {
        const auto* control = assigned[(size_t) e];
        // An empty string wipes the label a previous page left for an encoder that now has no
        // control.
        writeLine (e + 1, control != nullptr ? control->getShortName() : juce::String());
    }

    // One closing message follows the whole batch of lines, and none is sent when mode and text
    // stayed the same.
    if (changed)
        outgoing.push_back (makeDisplayModeMessage (pageDisplayTarget, endOfTextMode));
}

void Surface::refreshValueTexts()
{
    // Every assigned control is asked for its text on each call; the text cache drops the lines
    // that did not change.
    for (int e = 0; e < numEncoders; ++e)
        if (const auto* control = assigned[(size_t) e])
            setDisplayText (firstEncoderNumber + e, 1, control->getValueText());
}

void Surface::refreshAll (bool clearCaches)
{
    if (layout != 1 && layout != 2)
        return;
    // With empty caches every setter below sends, which redraws the device in full. Paging passes
    // false and sends only the differences.
    if (clearCaches)
    {
        ledCache.clear();
        textCache.clear();
        modeCache.clear();
    }

    refreshButtonLeds();
    const int colour = layout == 2 ? host->getTargetInfo (target).colour : 3;

    for (int e = 0; e < numEncoders; ++e)
    {
        const int number = firstEncoderNumber + e;
        if (const auto* control = assigned[(size_t) e])
        {
            int led = colour;
            if (layout == 1)
                led = e < 8 ? (sends ? 96 : 97) : 3;
            setLed (number, led);
            setDisplayMode (number, encoderWithControlMode);
            setDisplayText (number, 0, control->getName());
            setDisplayText (number, 1, control->getValueText());
        }
        else
        {
            // Empty slots are blanked explicitly, or the device would keep showing the control
            // that sat there before.
            setLed (number, 0);
            setDisplayMode (number, encoderEmptyMode);
            setDisplayText (number, 0, {});
            setDisplayText (number, 1, {});
        }
    }
    refreshPageDisplay();
}

//==============================================================================
void Surface::reassignAndRefresh()
{
    assignControls();
    refreshAll (false);
}

// lastPage is 0 even for an empty list, so the range is always valid.
void Surface::clampPage() { page = juce::jlimit (0, lastPage(), page); }

void Surface::handleMessage (const juce::MidiMessage& message)
{
    if (! enabled)
        return;

    const auto event = decodeInput (message);
    if (event.type == InputType::layout)
    {
        // A repeated report of the current layout must not trigger another full redraw.
        if (event.value == layout)
            return;
        layout = event.value;
        shift = false;
        if (layout == 1 || layout == 2)
        {
            resetEncoders();
            if (layout == 2)
            {
                // stepTarget resets the page, so the old one is kept and restored only if the same
                // target comes up again. The start is clamped because targets may have gone: old
                // target 5 with four targets left starts at 3.
                const int oldTarget = target;
                const int oldPage = page;
                const int start = juce::jlimit (0, juce::jmax (0, host->getNumTargets() - 1), oldTarget);
                stepTarget (start, +1);
                if (target == oldTarget)
                    page = juce::jlimit (0, lastPage(), oldPage);
            }
            assignControls();
            refreshAll (true);
        }
        else
        {
            assigned.fill (nullptr);
            host->showTargetFrame (-1);
            // The caches still list what is dropped here. That holds because refreshAll does
            // nothing in this layout, and a return to layout 1 or 2 clears them.
            outgoing.clear();
        }
        return;
    }

    if (event.type == InputType::shift)
    {
        // Handled ahead of the layout check, so shift is tracked in every layout.
        shift = event.pressed;
        return;
    }

    if (layout != 1 && layout != 2)
        return;

    switch (event.type)
    {
        case InputType::relativeEncoder: turnEncoder (event.index, event.delta); break;
        case InputType::absoluteEncoder:
        {
            const auto e = (size_t) event.index;
            // -1 means no position is known yet, so the first message only records one. After that
            // the difference counts: 60 followed by 63 turns by 3.
            const int previous = lastAbsolute[e];
            lastAbsolute[e] = event.value;
            if (previous >= 0)
                turnEncoder (event.index, event.value - previous);
            const int row = event.index < 8 ? 0 : 1;
            // While absolute positions keep arriving, the row message is repeated, but no more
            // often than the spacing allows for each row.
            if (tick - lastRowMessage[(size_t) row] >= rowMessageSpacingTicks)
            {
                lastRowMessage[(size_t) row] = tick;
                outgoing.push_back (makeEncoderRowMessage (row));
            }
            break;
        }
        case InputType::foreign:
        {
            if (! message.isController())
                break;
            const int channel = message.getChannel();
            if (channel == 7 || channel == 8)
                break;
            const int number = message.getControllerNumber() & 0x7f;
            // Numbers stay below 128, so each channel and number pair has its own key: channel 2
            // CC 5 gives 261. insert reports true only the first time, so each controller is
            // announced once.
            if (reportedControllers.insert (channel * 128 + number).second)
                showMessage ("Not read", "Ch " + juce::String (channel) + " CC " + juce::String (number));
            break;
        }
        case InputType::none: break;
        default: handleButtonEvent (event); break;
    }
}

void Surface::handleButtonEvent (const InputEvent& event)
{
    // Buttons act on the press; releases are dropped here.
    if (! event.pressed)
        return;

    switch (event.type)
    {
        case InputType::trackButton:
            if (shift)
            {
                if (layout == 2)
                {
                    const int t = host->getTargetForButton (event.index);
                    if (t >= 0 && t < host->getNumTargets())
                    {
                        stepTarget (t, +1);
                        // If no target from t onwards has controls, stepTarget keeps the old
                        // target and page, so the page is reset here as well.
                        page = 0;
                        reassignAndRefresh();
                    }
                }
            }
            else if (event.index < host->getNumTracks())
            {
                host->selectTrack (event.index);
            }
            break;
        case InputType::previousTrack:
            if (! shift && host->getCurrentTrack() > 0)
                host->selectTrack (host->getCurrentTrack() - 1);
            break;
        case InputType::nextTrack:
            if (! shift && host->getCurrentTrack() < host->getNumTracks() - 1)
                host->selectTrack (host->getCurrentTrack() + 1);
            break;
        case InputType::pageLeft:
            if (shift)
            {
                jumpTargetGroup (-1);
            }
            else if (layout == 2)
            {
                if (page > 0)
                {
                    --page;
                    // The list is fetched anew and may have become shorter, hence the clamp after
                    // it.
                    controls = host->activateTarget (target);
                    clampPage();
                }
                else
                {
                    const int before = target;
                    // Stepping backwards lands on the last page of the earlier target, so repeated
                    // presses walk through all pages in order. From target 0 the start is -1 and
                    // the target stays.
                    stepTarget (target - 1, -1);
                    if (target == before)
                        clampPage();
                }
                reassignAndRefresh();
            }
            break;
        case InputType::pageRight:
            if (shift)
            {
                jumpTargetGroup (+1);
            }
            else if (layout == 2)
            {
                // With 20 controls there are two pages: the first press shows page 1, the next
                // moves on to a later target.
                if (page + 1 < juce::jmax (1, pageCount()))
                {
                    ++page;
                    controls = host->activateTarget (target);
                    clampPage();
                }
                else
                {
                    const int before = target;
                    stepTarget (target + 1, +1);
                    if (target == before)
                        clampPage();
                }
                reassignAndRefresh();
            }
            break;
        case InputType::otherButton: showMessage ("Button", "CC " + juce::String (event.index)); break;
        default: break;
    }
}

void Surface::turnEncoder (int encoder, int delta)
{
    if (encoder < 0 || encoder >= numEncoders || delta == 0)
        return;
    const auto e = (size_t) encoder;
    auto* control = assigned[e];
    if (control == nullptr)
        return;
    if (shift)
    {
        textDirty[e] = true;
        return;
    }

    const double v = control->getValue();
    // steeredValue keeps the exact position even if the control rounds what it is given, so small
    // turns add up. It is replaced only when the control no longer reads as it did after the last
    // turn, meaning something else changed it.
    if (! valueKnown[e] || std::abs (v - lastReadValue[e]) > 0.000001)
    {
        steeredValue[e] = v;
        stepTicks[e] = 0;
    }

    const int steps = control->getNumSteps();
    if (steps <= 1)
    {
        const int m = juce::jlimit (1, 64, std::abs (delta));
        // Faster turns accelerate by the square: a delta of 1 moves 1/256, 2 moves 4/256, 3 moves
        // 9/256, and 4 or more moves 16/256.
        const double increment = juce::jmin (m * m, 16) / 256.0 * (delta < 0 ? -1.0 : 1.0);
        steeredValue[e] = juce::jlimit (0.0, 1.0, steeredValue[e] + increment);
        control->setValue (steeredValue[e]);
    }
    else
    {
        // Four ticks make one step. The remainder stays within -3 to 3 and a message adds at most
        // 4, so one message moves at most one step. Three turns of +1 change nothing, the fourth
        // moves on.
        stepTicks[e] += (delta < 0 ? -1 : 1) * juce::jmin (std::abs (delta), 4);
        int n = 0;
        while (stepTicks[e] >= 4)
        {
            ++n;
            stepTicks[e] -= 4;
        }
        while (stepTicks[e] <= -4)
        {
            --n;
            stepTicks[e] += 4;
        }
        if (n != 0)
        {
            // With 5 steps at 0.5 the index is 2; one step up gives 3 / 4 = 0.75. At least two
            // steps are certain here, so the divisor is never 0.
            const double x = (std::lround ((steps - 1) * steeredValue[e]) + n) / double (steps - 1);
            steeredValue[e] = juce::jlimit (0.0, 1.0, x);
            control->setValue (steeredValue[e]);
        }
    }

    // Read back rather than copied from steeredValue, because the control may hold a different
    // value and the next turn compares against this one.
    lastReadValue[e] = control->getValue();
    valueKnown[e] = true;
    textDirty[e] = true;
}

void Surface::resetEncoders()
{
    lastAbsolute.fill (-1);
    // Starting the spacing now holds back a repeat of the two row messages queued below.
    lastRowMessage.fill (tick);
    outgoing.push_back (makeEncoderRowMessage (0));
    outgoing.push_back (makeEncoderRowMessage (1));
}

// Searches from start, without wrapping, for a target that has controls, and takes it. Callers can
// tell a failed search by an unchanged target, and must run assignControls afterwards.
void Surface::stepTarget (int start, int direction)
{
    const int n = host->getNumTargets();
    const int step = direction < 0 ? -1 : 1;
    for (int t = start; t >= 0 && t < n; t += step)
    {
        auto list = host->activateTarget (t);
        if (! list.empty())
        {
            target = t;
            controls = std::move (list);
            // lastPage depends on `controls`, so the new list has to be in place first.
            page = direction < 0 ? lastPage() : 0;
            return;
        }
    }
    // The search may have activated other targets, so the current one is activated again.
    controls = host->activateTarget (target);
    clampPage();
}

void Surface::jumpTargetGroup (int direction)
{
    if (layout == 1)
    {
        const bool wanted = direction > 0;
        if (wanted != sends)
        {
            sends = wanted;
            reassignAndRefresh();
        }
        return;
    }
    if (layout != 2)
        return;

    const int n = host->getNumTargets();
    if (n <= 0)
        return;
    const int kind = host->getTargetInfo (target).kind;
    int result = -1;
    if (direction > 0)
    {
        for (int t = target + 1; t < n && result < 0; ++t)
            if (host->getTargetInfo (t).kind > kind)
                result = t;
        if (result < 0)
            return;
    }
    else
    {
        // Going back finds the nearest lower kind, then the first target of that kind. With kinds
        // 0 0 1 1 2, target 3 jumps to 0. Without a lower kind, the jump goes to the start of the
        // current group.
        int groupKind = kind;
        for (int t = target - 1; t >= 0; --t)
        {
            const int k = host->getTargetInfo (t).kind;
            if (k < kind)
            {
                groupKind = k;
                break;
            }
        }
        for (int t = 0; t < n && result < 0; ++t)
            if (host->getTargetInfo (t).kind == groupKind)
                result = t;
        if (result < 0)
            return;
    }

    if (result != target || page != 0)
    {
        stepTarget (result, +1);
        page = 0;
        reassignAndRefresh();
    }
}

void Surface::followEditorTarget (int t, int controlIndex)
{
    if (! enabled || t < 0 || t >= host->getNumTargets())
        return;
    if (layout != 2)
    {
        // Only the position is noted; the controls are fetched when the device enters layout 2.
        target = t;
        page = 0;
        return;
    }
    // Control 19 lies on page 1; an index of 0 or below means page 0.
    const int p = controlIndex > 0 ? controlIndex / numEncoders : 0;
    if (t == target && p == page)
        return;
    auto list = host->createTargetControls (t);
    // Nothing has been changed yet, so a target without controls leaves the device showing the
    // previous one.
    if (list.empty())
        return;
    target = t;
    controls = std::move (list);
    page = juce::jmin (lastPage(), p);
    reassignAndRefresh();
    host->showTargetFrame (target);
}
} // namespace granular::lc3
