/*
 * Draws one track's waveform panel and turns mouse gestures, a marker menu and file drops into
 * parameter, marker and hit edits. A timer tick polls the engine through the feeds callbacks,
 * samples the moving parts and asks for the smallest repaint that covers what changed: the whole
 * display, the moving columns or some status cells. Painting gathers its inputs into one frame
 * record and runs the drawing steps over it, with the still background and the status row kept in
 * images that are redrawn when their key differs. Marker edits fetch the list and the pattern
 * afresh, change both in step and store them, so pattern row i keeps belonging to marker i. A drag
 * lives in dragKind from mouseDown to mouseUp, and gestures begun on a parameter are closed there.
 */
#include "displays/WaveformDisplay.h"

#include "lookandfeel/DeviceGrid.h"
#include "lookandfeel/Dim.h"
#include "lookandfeel/TextMeasure.h"
#include "panels/PanelDrawing.h"
#include "params/ModulationLaws.h"
#include "params/ParameterNames.h"
#include "platform/FontShim.h"
#include "platform/OutsideFiles.h"
#include "platform/OutsideText.h"

#include <algorithm>
#include <cmath>

namespace granular
{
namespace
{
const juce::Colour backgroundTop { 0xFFF1F2F4 };
const juce::Colour backgroundBottom { 0xFFFBFBFC };
const juce::Colour waveColour { 0xFF5C626E };
const juce::Colour textColour { 0xFF24262C };
const juce::Colour outlineColour { 0xFF97999F };
const juce::Colour whiteColour { 0xFFFFFFFF };
const juce::Colour blackColour { 0xFF000000 };
const juce::Colour accentColour { 0xFFFF9A3C };
const juce::Colour bandColour { 0xFFDCAC53 };
const juce::Colour freezeColour { 0xFFB992D6 };
const juce::Colour handleColour { 0xFF3A3C42 };
const juce::Colour tickColour { 0xFF6C727C };
const juce::Colour markerColour { 0xFF4FC3F7 };
const juce::Colour noSignalColour { 0xFF8E949E };
const juce::Colour warningColour { 0xFFE0685A };
const juce::Colour meterBackColour { 0xFFE3E5EA };
const juce::Colour meterLevelColour { 0xFF7BB37B };

// The length of grainRecords and the limit handed to readGrainVisuals. sampleMotion clamps the
// returned count to it, so the loops over the records stay inside the vector.
constexpr int grainCapacity = 320;
// Matches the sixteen pattern rows (0 to 15) that the marker edits shift, since each marker owns
// one row.
constexpr int maxMarkers = 16;
// The bytes are a bullet in UTF-8 with a space on both sides. fromUTF8 is needed because a plain
// juce::String constructor expects ASCII text.
const juce::String bullet = juce::String::fromUTF8 (" \xe2\x80\xa2 ");

float clamp01 (float v) noexcept { return panel::limitLow (v, 0.0f, 1.0f); }

// NaN compares unequal to itself, so without the second test a value stuck at NaN would count as
// changed at each tick and keep the whole display repainting.
bool sameValue (float a, float b) noexcept { return a == b || (std::isnan (a) && std::isnan (b)); }

float levelDecibels (float level) noexcept
{
    // Zero, negative and NaN levels fail the test and give the floor, so log10 sees positive
    // numbers alone. 0.5 gives about -6 dB; 0.000001 would be -120 dB and is raised to -100.
    return level > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (level)) : -100.0f;
}

juce::Font font (float height, bool bold)
{
    return platform::makeFont (height, bold ? juce::Font::bold : juce::Font::plain);
}

} // namespace

//==============================================================================
WaveformDisplay::WaveformDisplay (juce::AudioProcessorValueTreeState& state, int trackIndex)
    : parameters (state)
    , track (juce::jlimit (0, 3, trackIndex))
    , grainRecords ((size_t) grainCapacity)
{
    // A start value far outside what the watched readings normally hold, so the first tick finds
    // them changed and paints the display in full.
    lastWatched.fill (-1.0e9f);
    // The first track starts out as the current one. The track was clamped to 0..3 above, so an
    // index of 7 becomes track 3 here.
    setIsCurrentTrack (track == 0);
    startTimer (16);
}

// Stops the ticks before the members go away, as a callback during destruction would read them.
WaveformDisplay::~WaveformDisplay() { stopTimer(); }

float WaveformDisplay::mirror (EngineValue value) const
{
    // Reads 0 when no callback is set. Callers that cast the result to a mode or style then see
    // number 0, which takes the ordinary sample path.
    return feeds.engineValue ? feeds.engineValue (track, value) : 0.0f;
}

bool WaveformDisplay::isRhythmStyle() const
{
    // 1 to 6 and 9 count, while 0, 7 and 8 do not. The answer decides whether clicks, the menu and
    // painting deal with the five hits or with the track's own markers.
    const int style = (int) mirror (EngineValue::freezeStyle);
    return (style >= 1 && style <= 6) || style == 9;
}

// Also switches where parameterValue reads from: the live parameters while current, the stored
// track values otherwise.
void WaveformDisplay::setIsCurrentTrack (bool current)
{
    if (current == isCurrent)
        return;
    isCurrent = current;
    // Forgetting the source makes the next tick see a different pointer and rebuild the overview
    // when a sample is loaded.
    overviewSource = nullptr;
    needsRepaint = true;
    if (! current)
    {
        // Messages and load figures belong to the current track, so they are dropped here and the
        // status cells fall back to dashes until new texts are set.
        for (auto& m : flashMessages)
            m = {};
        blockTimeText = "-- / --ms";
        cpuText = "CPU --";
        blockTimeWarning = cpuWarning = false;
    }
}

// The title is the key and is not drawn. A message goes to the slot with the same title, else to a
// free slot, else it replaces the one with less time left. An empty title marks a slot as free, so
// a message without a title would not show.
void WaveformDisplay::showFlashMessage (const juce::String& title, const juce::String& line1, const juce::String& line2,
                                        bool held)
{
    needsRepaint = true;
    int slotIndex = -1;
    for (int i = 0; i < 2 && slotIndex < 0; ++i)
        if (flashMessages[(size_t) i].title == title)
            slotIndex = i;
    // Runs only if no slot had the title, as the loop condition stops at once when slotIndex is
    // set.
    for (int i = 0; i < 2 && slotIndex < 0; ++i)
        if (flashMessages[(size_t) i].title.isEmpty())
            slotIndex = i;
    // With 12 s left in slot 0 and 3.5 s in slot 1, slot 1 is replaced; a tie goes to slot 0. A
    // held message keeps its full time, so one that is running down is given up first.
    if (slotIndex < 0)
        slotIndex = flashMessages[1].timeLeft < flashMessages[0].timeLeft ? 1 : 0;
    auto& m = flashMessages[(size_t) slotIndex];
    m.title = title;
    m.line1 = line1;
    m.line2 = line2;
    m.held = held;
    // Counted down by a sixtieth at each tick, so it lasts 1200 ticks. A repeated title starts
    // again from the top.
    m.timeLeft = 20.0f;
}

void WaveformDisplay::releaseFlashMessage (const juce::String& title)
{
    needsRepaint = true;
    for (auto& m : flashMessages)
        if (m.title.isNotEmpty() && m.title == title)
        {
            // From here the timer counts the message down, beginning at the full time however long
            // it was held. A title that is not on show changes nothing.
            m.held = false;
            m.timeLeft = 20.0f;
            return;
        }
}

void WaveformDisplay::setBlockTimeText (const juce::String& text, bool warning)
{
    // Bit 3 is the last cell of the status row, in the order statusRow fills its texts. Setting
    // the same text again marks nothing, so it costs no repaint.
    if (text != blockTimeText || warning != blockTimeWarning)
        statusCellsChanged |= 1u << 3;
    blockTimeText = text;
    blockTimeWarning = warning;
}

void WaveformDisplay::setCpuText (const juce::String& text, bool warning)
{
    // Bit 2 is the third status cell. The bits gather until the next tick, which repaints the
    // marked cells or, with a full repaint, drops them.
    if (text != cpuText || warning != cpuWarning)
        statusCellsChanged |= 1u << 2;
    cpuText = text;
    cpuWarning = warning;
}

int WaveformDisplay::getShownTrack() const
{
    // The feed's answer counts when it is 0 to 3. Anything else, or no feed, means the track shows
    // its own sample.
    const int source = feeds.sharedSourceTrack ? feeds.sharedSourceTrack (track) : -1;
    return source >= 0 && source < 4 ? source : track;
}

// The display reads a few dozen parameters every tick, each by a name written
// once in this file: the name's address finds its slot, so a read costs no
// string and no map search.
float WaveformDisplay::parameterValue (const char* id) const
{
    // Compares addresses, not text, so callers must pass string literals: a temporary's address
    // could be reused and find another name's slot. Equal literals at different addresses get a
    // slot each and read the same value.
    auto found = std::find_if (parameterSlots.begin(), parameterSlots.end(),
                               [id] (const ParameterSlot& s) { return s.id == id; });
    if (found == parameterSlots.end())
    {
        // The slot is filled once, at the first read, even when the tree has no such parameter. A
        // null pointer found here is kept, so the parameters must exist before the display first
        // reads them.
        ParameterSlot slot;
        slot.id = id;
        slot.name = juce::String (id);
        slot.parameter = parameters.getParameter (slot.name);
        slot.raw = parameters.getRawParameterValue (slot.name);
        // The default is turned from its 0 to 1 form into the parameter's own units, which is what
        // the raw value and this function's result use.
        if (slot.parameter != nullptr)
            slot.fallback = slot.parameter->convertFrom0to1 (slot.parameter->getDefaultValue());
        // Adding a slot may move the vector's storage, so the iterator is taken again afterwards.
        // The cache grows inside a const method, so reads must stay on one thread.
        parameterSlots.push_back (std::move (slot));
        found = parameterSlots.end() - 1;
    }
    if (found->parameter == nullptr)
        return 0.0f;
    // The parameter tree holds the current track's values. For another track the feed is asked by
    // name, with the default as the answer to fall back on.
    if (isCurrent)
        return found->raw != nullptr ? found->raw->load() : 0.0f;
    return feeds.trackParameterValue ? feeds.trackParameterValue (track, found->name, found->fallback)
                                     : found->fallback;
}

// Minutes and seconds with one decimal: 75.5 gives "01:15.5". There is no hour field, so 3725
// gives "62:05.0".
juce::String WaveformDisplay::timeText (double seconds)
{
    // Guards the cast below, since turning NaN or an infinity into an integer is undefined.
    if (! std::isfinite (seconds) || seconds < 0.0)
        seconds = 0.0;
    const auto minutes = (long long) (seconds / 60.0);
    const double rest = seconds - 60.0 * (double) minutes;
    return juce::String (minutes).paddedLeft ('0', 2) + ":" + juce::String (rest, 1).paddedLeft ('0', 4);
}

bool WaveformDisplay::isLoadableAudioFile (const juce::String& path)
{
    // The text is checked before its ending is looked at. The ending alone decides, in upper or
    // lower case, and the file is not opened here.
    if (! granular::platform::isValidUtf8 (path))
        return false;
    for (const auto* extension : { ".wav", ".aif", ".aiff", ".flac", ".mp3", ".ogg" })
        if (path.endsWithIgnoreCase (extension))
            return true;
    return false;
}

//==============================================================================
// Services, through the accessor structs.
const juce::AudioBuffer<float>* WaveformDisplay::sampleBuffer (int whichTrack) const
{
    return feeds.getTrackSampleBuffer ? feeds.getTrackSampleBuffer (whichTrack) : nullptr;
}

double WaveformDisplay::loadedSampleRate (int whichTrack) const
{
    const double rate = feeds.sampleRate ? feeds.sampleRate (whichTrack) : 0.0;
    // A missing or unusable rate becomes 1, so callers can divide by the result. A length is then
    // shown as one second per sample rather than as infinity.
    return std::isfinite (rate) && rate > 0.0 ? rate : 1.0;
}

std::vector<float> WaveformDisplay::onsets (int whichTrack) const
{
    return feeds.onsetPositions ? feeds.onsetPositions (whichTrack) : std::vector<float> {};
}

// Hands out a copy. An edit changes its copy and gives it back through storeMarkers.
std::vector<float> WaveformDisplay::markers (int whichTrack) const
{
    return edits.getTrackMarkers ? edits.getTrackMarkers (whichTrack) : std::vector<float> {};
}

void WaveformDisplay::storeMarkers (std::vector<float> positions)
{
    if (edits.setTrackMarkers)
        edits.setTrackMarkers (track, std::move (positions));
}

TrackPattern WaveformDisplay::pattern() const
{
    return edits.getTrackPattern ? edits.getTrackPattern (track) : TrackPattern {};
}

void WaveformDisplay::storePattern (const TrackPattern& p)
{
    if (edits.setTrackPattern)
        edits.setTrackPattern (track, p);
}

std::array<float, 5> WaveformDisplay::styleHits() const
{
    if (edits.trackStyleHits)
        return edits.trackStyleHits (track);
    // A negative position means the hit is not placed by hand and its automatic position applies.
    return { -1.0f, -1.0f, -1.0f, -1.0f, -1.0f };
}

juce::String WaveformDisplay::sampleName (int whichTrack) const
{
    return edits.trackSampleName ? edits.trackSampleName (whichTrack) : juce::String();
}

bool WaveformDisplay::bufferMode() const
{
    // The live buffer is shown for the track's own input alone. While the track shows another
    // one's sample, the sample view is used whatever the source mode.
    return ! isShowingOtherTrack() && (int) mirror (EngineValue::sourceMode) == 1;
}

//==============================================================================
void WaveformDisplay::resized() { overviewSource = nullptr; }

// Reads each sample of each channel once, so it is run when the buffer or the width changed and
// not from paint.
void WaveformDisplay::rebuildOverview (const juce::AudioBuffer<float>* buffer)
{
    overview.clear();
    // Counted up even when the overview ends up empty, because the static layer's key compares
    // this number and must notice a sample that went away.
    ++overviewGeneration;
    if (buffer == nullptr || buffer->getNumSamples() < 1)
        return;
    // 64 bits are needed for the products below: ten million samples times 800 columns is 8
    // billion, beyond a 32-bit int.
    const std::int64_t n = buffer->getNumSamples();
    const std::int64_t c = juce::jmax (1, getWidth());
    overview.resize ((size_t) c);
    for (std::int64_t i = 0; i < c; ++i)
    {
        // Column i covers samples n*i/c up to n*(i+1)/c. With 1000 samples over 300 columns,
        // column 1 covers 3 to 5.
        const std::int64_t j0 = n * i / c;
        // At least one sample per column, so with 2 samples over 4 columns each is repeated twice
        // instead of leaving columns empty. The outer limit keeps the end inside the buffer.
        const std::int64_t j1 = juce::jmin (n, juce::jmax (j0 + 1, n * (i + 1) / c));
        // Both start at zero, so a column spans the centre line even where the signal stays on one
        // side of it.
        float lo = 0.0f, hi = 0.0f;
        for (int ch = 0; ch < buffer->getNumChannels(); ++ch)
        {
            const float* data = buffer->getReadPointer (ch);
            for (auto j = j0; j < j1; ++j)
            {
                lo = juce::jmin (lo, data[j]);
                hi = juce::jmax (hi, data[j]);
            }
        }
        overview[(size_t) i] = { lo, hi };
    }
}

// Copies new hits out of the feed's ring of 64 and stamps them with the time they were seen, which
// is what glowAt fades from.
void WaveformDisplay::updateHitTrail()
{
    const auto now = juce::Time::getMillisecondCounter();
    bool arrived = false;
    if (isRhythmStyle() && feeds.hitTrail)
    {
        std::array<float, 64> ring {};
        const std::uint32_t counter = feeds.hitTrail (track, ring.data());
        std::uint32_t from = lastTrailCounter;
        // The ring holds the last 64 hits. If the counter went from 30 to 100, 70 arrived and the
        // oldest 6 are overwritten, so reading starts at 36. The unsigned difference stays right
        // when the counter wraps.
        if (counter - from > 64u)
            from = counter - 64u;
        for (auto k = from; k != counter; ++k)
        {
            // Hit k sits in slot k % 64, which also holds across the counter's wrap because 64
            // divides 2 to the 32nd.
            hitTrail.push_back ({ ring[(size_t) (k % 64u)], now });
            arrived = true;
        }
        lastTrailCounter = counter;
    }
    // Entries older than the 130 ms fade are dropped, so the trail cannot grow without end. The
    // unsigned subtraction survives the millisecond counter's wrap.
    hitTrail.erase (std::remove_if (hitTrail.begin(), hitTrail.end(),
                                    [now] (const HitTrailEntry& e) { return now - e.timeMs > 130u; }),
                    hitTrail.end());
    // A glow fades with time and not with a watched value, so the display must keep repainting
    // while the trail holds an entry.
    if (arrived || ! hitTrail.empty())
        needsRepaint = true;
}

// Falls in a straight line from 1 at the hit to 0 after 130 ms, so 65 ms gives 0.5. Hits less than
// 2 pixels away count, and the brightest one wins.
float WaveformDisplay::glowAt (float position) const
{
    const auto now = juce::Time::getMillisecondCounter();
    const float width = (float) getWidth();
    float glow = 0.0f;
    for (const auto& e : hitTrail)
        if (std::abs ((e.position - position) * width) < 2.0f)
            glow = juce::jmax (glow, 1.0f - (float) (now - e.timeMs) / 130.0f);
    return juce::jmin (glow, 1.0f);
}

// Everything that can set needsRepaint, such as the overview and the hit trail, comes before the
// choice of repaint near the end.
void WaveformDisplay::timerCallback()
{
    const auto* buffer = sampleBuffer (getShownTrack());
    // A change is recognised by the buffer's address. Setting overviewSource to null elsewhere is
    // the way to ask for a rebuild while a sample is loaded.
    if (buffer != overviewSource)
    {
        needsRepaint = true;
        overviewSource = buffer;
        rebuildOverview (buffer);
    }

    for (auto& m : flashMessages)
    {
        // Free slots have nothing to count, and held messages wait for releaseFlashMessage.
        if (m.title.isEmpty() || m.held)
            continue;
        const float before = m.timeLeft;
        m.timeLeft -= 1.0f / 60.0f;
        // Half a step of allowance for the drift of 1200 float subtractions.
        if (before <= 1.5f / 60.0f)
            m = {};
    }

    updateHitTrail();

    // The readings whose change calls for a full repaint. The playhead, band and grains are left
    // out on purpose of cost: they move at each tick and go through repaintOnlyMotion.
    std::array<float, 15> watched {};
    watched[0] = mirror (EngineValue::position);
    watched[1] = mirror (EngineValue::regionStart);
    watched[2] = mirror (EngineValue::regionEnd);
    watched[3] = mirror (EngineValue::freezePositionNorm);
    watched[4] = mirror (EngineValue::freeze);
    watched[5] = mirror (EngineValue::positionSpread);
    watched[6] = mirror (EngineValue::motionAmount);
    // These three reads are the ones sampleMotion and displayedFreezePoint make, so a change in
    // the modulation they draw is noticed here.
    watched[7] = feeds.getModulationScale ? feeds.getModulationScale (track, 2) : 1.0f;
    watched[8] = feeds.getDestinationModulation ? feeds.getDestinationModulation (track, 4) : 0.0f;
    watched[9] = feeds.getDestinationModulation ? feeds.getDestinationModulation (track, 8) : 0.0f;
    const auto autoHits = feeds.autoHitPositions ? feeds.autoHitPositions (track)
                                                 : std::array<float, 5> { -1.0f, -1.0f, -1.0f, -1.0f, -1.0f };
    for (int i = 0; i < 5; ++i)
        watched[(size_t) (10 + i)] = autoHits[(size_t) i];
    // sampleMotion overwrites the record, so the old one is copied first for the comparison.
    const auto before = motion;
    sampleMotion();
    const int pending = feeds.pendingGrains ? feeds.pendingGrains (track) : 0;
    // Counts as moved while grains are pending, on the tick where their number changes, when the
    // playhead or band changed, or when the covered columns differ from those last painted.
    const bool moved =
        ! (pending <= 0 && pending == lastPendingGrains)
        || ! (motion.playhead == before.playhead || (std::isnan (motion.playhead) && std::isnan (before.playhead)))
        || ! sameValue (motion.bandLow, before.bandLow) || ! sameValue (motion.bandHigh, before.bandHigh)
        || motionColumns() != shownMotion;

    // The live buffer, a message on show and a running recording repaint in full at each tick, as
    // they change without any watched value changing.
    bool changed = (int) mirror (EngineValue::sourceMode) == 1 || flashMessages[0].title.isNotEmpty()
                   || flashMessages[1].title.isNotEmpty() || (feeds.recordingActive && feeds.recordingActive());
    for (size_t i = 0; i < watched.size(); ++i)
        changed = changed || ! sameValue (watched[i], lastWatched[i]);

    // While anything moves, every 30th tick repaints the whole display, so a
    // part no watched value covers catches up; a still display only when the
    // look it was painted with changed.
    if (++ticksSinceFullRepaint > 29)
    {
        // Reached on the 30th tick after a full repaint. If nothing changed, the count starts
        // again and no repaint is asked for.
        if (changed || moved || ! isVisible() || ! (lookKey() == shownLook))
            needsRepaint = true;
        else
            ticksSinceFullRepaint = 0;
    }
    lastWatched = watched;
    lastPendingGrains = pending;
    const double rate = feeds.deviceSampleRate ? feeds.deviceSampleRate() : 0.0;
    if (! (rate == statusRate))
    {
        statusRate = rate;
        statusCellsChanged |= 1u << 1;
    }
    // The order of the tests matters: repaintOnlyMotion asks for its own repaint, so it runs only
    // when no full one is due. Its false answer means the columns would not be enough.
    if (changed || needsRepaint || (moved && ! repaintOnlyMotion()))
    {
        needsRepaint = false;
        // The full repaint covers the status row too, so marked cells need no repaint of their
        // own.
        statusCellsChanged = 0;
        ticksSinceFullRepaint = 0;
        shownMotion = motionColumns();
        // The look is recorded as that of the coming paint. A hidden display is not painted, so it
        // keeps the old key.
        if (isVisible())
            shownLook = lookKey();
        repaint();
    }
    else if (statusCellsChanged != 0)
    {
        // Nothing moved, but a status text did: just the strip from the first marked cell to the
        // last is repainted.
        repaint (statusCellsArea (statusCellsChanged));
        statusCellsChanged = 0;
    }
}

// A frame in which only the playhead, the band or the grains moved repaints
// the columns they cover now and those they covered at the last paint, while
// the rest of the display looks as it was painted.
bool WaveformDisplay::repaintOnlyMotion()
{
    if (! isVisible() || getWidth() < 1 || getHeight() < 1)
        return false;
    auto look = lookKey();
    // Something outside the moving columns looks different, such as a header or the overlap pill.
    // The new look is kept and the caller repaints everything.
    if (! (look == shownLook))
    {
        shownLook = std::move (look);
        return false;
    }
    const auto now = motionColumns();
    // The old columns are included so the previous playhead and grains are wiped. Going from
    // 100..120 to 110..130 repaints 100..130. An empty range is left out, as a union with it would
    // reach to its position.
    const auto columns = shownMotion.isEmpty() ? now : (now.isEmpty() ? shownMotion : shownMotion.getUnionWith (now));
    shownMotion = now;
    // The moving parts are drawn between the header and the status row, which take 14 pixels each.
    const auto plot = getLocalBounds().withTrimmedTop (14).withTrimmedBottom (14);
    if (! columns.isEmpty())
        repaint (juce::Rectangle<int> (columns.getStart(), plot.getY(), columns.getLength(), plot.getHeight()));
    if (statusCellsChanged != 0)
    {
        repaint (statusCellsArea (statusCellsChanged));
        statusCellsChanged = 0;
    }
    return true;
}

// The columns the moving parts are drawn in, with a pixel's allowance each
// side for lines that straddle a column edge (the band's unclipped extent).
juce::Range<int> WaveformDisplay::motionColumns() const
{
    const float width = (float) getWidth();
    float lo = width * clamp01 ((float) motion.playhead), hi = lo;
    // A band of no width adds nothing, as paintSprayBand draws none then.
    if (motion.bandHigh > motion.bandLow)
    {
        lo = juce::jmin (lo, width * juce::jlimit (0.0f, 1.0f, motion.bandLow));
        hi = juce::jmax (hi, width * juce::jlimit (0.0f, 1.0f, motion.bandHigh));
    }
    for (int i = 0; i < motion.grains; ++i)
    {
        const float x = width * clamp01 (grainRecords[(size_t) i].readPosition);
        lo = juce::jmin (lo, x);
        hi = juce::jmax (hi, x);
    }
    // At width 400 with the playhead at 0.5, no band and no grains, both edges are 200 and the
    // range becomes 198 to 203, whose end is exclusive.
    const int start = juce::jmax (0, (int) std::floor (lo) - 2);
    const int end = juce::jmin (getWidth(), (int) std::ceil (hi) + 3);
    // Keeps the end from falling before the start, so the result is at worst an empty range.
    return { start, juce::jmax (start, end) };
}

//==============================================================================
float WaveformDisplay::displayedFreezePoint() const
{
    const float f = clamp01 (mirror (EngineValue::freezePositionNorm));
    // With a style other than 0, or with variation, the point is shown where it is set and
    // modulation is not drawn.
    if ((int) mirror (EngineValue::freezeStyle) != 0 || mirror (EngineValue::freezeVariationDepth) > 0.0f)
        return f;
    const float m = feeds.getDestinationModulation ? feeds.getDestinationModulation (track, 8) : 0.0f;
    if (m == 0.0f || ! std::isfinite (m))
        return f;
    const float e = juce::jlimit (-1.0f, 1.0f, 2.0f * m);
    // Moves part of the way towards an end, so the result stays within 0 to 1. From 0.4, a
    // modulation of 0.25 gives e = 0.5 and 0.4 + 0.5 * 0.6 = 0.7; -0.25 gives 0.2.
    // setFreezePositionFromX undoes this.
    return e > 0.0f ? f + e * (1.0f - f) : f + f * e;
}

// Finds the nearest onset by a plain search, the earlier one on a tie. Without onsets the position
// comes back unchanged.
float WaveformDisplay::snapToOnsets (float position, int sourceTrack) const
{
    const auto list = onsets (sourceTrack);
    if (list.empty())
        return position;
    float best = list.front();
    float bestDistance = std::abs (best - position);
    for (float o : list)
    {
        const float d = std::abs (o - position);
        if (d < bestDistance)
        {
            best = o;
            bestDistance = d;
        }
    }
    return clamp01 (best);
}

float WaveformDisplay::hitDisplayPosition (int i) const
{
    const auto autoHits = feeds.autoHitPositions ? feeds.autoHitPositions (track)
                                                 : std::array<float, 5> { -1.0f, -1.0f, -1.0f, -1.0f, -1.0f };
    // Without an automatic position the hit does not exist in this pattern, even if one was stored
    // by hand. -1 tells callers to skip it; i must be 0 to 4.
    if (autoHits[(size_t) i] < 0.0f)
        return -1.0f;
    const auto stored = styleHits()[(size_t) i];
    if (stored < 0.0f)
        return autoHits[(size_t) i];
    const int shown = getShownTrack();
    // A hand-placed hit is first put on an onset, then moved by the offset, in that order.
    // hitPositionFromX goes the other way.
    const float snapped = snapToOnsets (stored, shown);
    const float d = feeds.hitOffset ? feeds.hitOffset (track) : 0.0f;
    if (! (d > 0.0f))
        return snapped;
    // The offset wraps round the end of the sample: 0.9 with an offset of 0.25 becomes 1.15 and
    // then 0.15.
    float shifted = snapped + d;
    if (shifted >= 1.0f)
        shifted -= 1.0f;
    const float again = snapToOnsets (shifted, shown);
    const float tolerance = feeds.hitSnapTolerance ? feeds.hitSnapTolerance (track) : 0.0f;
    // After the shift the hit settles on an onset if one is near. From 0.15, an onset at 0.16 is
    // taken with a tolerance of 0.02 but not with 0.005.
    return std::abs (again - shifted) <= tolerance ? again : shifted;
}

juce::Rectangle<float> WaveformDisplay::badgeRect (int i, const std::array<float, 5>& positions) const
{
    if (positions[(size_t) i] < 0.0f)
        return {};
    const float width = (float) getWidth();
    const float x = width * positions[(size_t) i];
    // Counts the hits of lower number whose lines are within 14 pixels, the badge's width, and
    // moves this badge one row down for each. Hits 1 and 2 at x = 100 and 105 get badges at y = 14
    // and 26.
    int n = 0;
    for (int j = 0; j < i; ++j)
        if (positions[(size_t) j] >= 0.0f && std::abs (width * positions[(size_t) j] - x) < 14.0f)
            ++n;
    return { x - 7.0f, 14.0f + 12.0f * (float) n, 14.0f, 11.0f };
}

//==============================================================================
// Mouse
void WaveformDisplay::beginGesture (const juce::String& id)
{
    // A gesture begun here stays open until mouseUp calls endGesture with the same name, so a
    // whole drag reaches the host as one change.
    if (auto* p = parameters.getParameter (id))
        p->beginChangeGesture();
}

void WaveformDisplay::endGesture (const juce::String& id)
{
    if (auto* p = parameters.getParameter (id))
        p->endChangeGesture();
}

// Sets the parameter and also posts a jump, so the position is passed on as an event besides the
// changed value.
void WaveformDisplay::setPositionFromX (int x)
{
    const float v = clamp01 ((float) x / widthForMouse());
    auto* parameter = parameters.getParameter ("position");
    if (parameter == nullptr)
        return;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (v));
    // The value is read back after setting, so the jump carries what the parameter really holds,
    // after its own range and rounding, and not the raw mouse position.
    const float position = juce::jmax (0.0f, parameter->convertFrom0to1 (parameter->getValue()));
    const auto id = feeds.sampleAnalysisId ? feeds.sampleAnalysisId (track) : std::uint64_t { 0 };
    if (feeds.postPositionJump)
        feeds.postPositionJump (track, position, id);
}

// Keeps the two edges at least 0.005 apart and in the order they had. The region may be reversed,
// with its start right of its end, and a drag cannot turn it over.
void WaveformDisplay::setRegionFromX (bool startEdge, int x)
{
    auto* startParameter = parameters.getParameter ("regionStart");
    auto* endParameter = parameters.getParameter ("regionEnd");
    if (startParameter == nullptr || endParameter == nullptr)
        return;
    const float v = clamp01 ((float) x / widthForMouse());
    const float s = startParameter->getValue();
    const float e = endParameter->getValue();
    // With start 0.2 and end 0.5, dragging the start to 0.7 stops at 0.495. If the start was at
    // 0.8 instead, it cannot go below 0.505.
    if (startEdge)
        startParameter->setValueNotifyingHost (e >= s ? juce::jmin (e - 0.005f, v) : juce::jmax (e + 0.005f, v));
    else
        endParameter->setValueNotifyingHost (s > e ? juce::jmin (s - 0.005f, v) : juce::jmax (s + 0.005f, v));
}

// Stores the point whose modulated place lies under the mouse, by undoing the formula in
// displayedFreezePoint, so the line follows the pointer.
void WaveformDisplay::setFreezePositionFromX (int x)
{
    const float v = clamp01 ((float) x / widthForMouse());
    float value = v;
    if ((int) mirror (EngineValue::freezeStyle) == 0 && ! (parameterValue ("freezeVariation") > 0.0f))
    {
        const float m = feeds.getDestinationModulation ? feeds.getDestinationModulation (track, 8) : 0.0f;
        const float f = juce::jlimit (-1.0f, 1.0f, 2.0f * m);
        // With f = 0.5 a click at 0.7 stores (0.7 - 0.5) / 0.5 = 0.4, which is drawn at 0.7 again.
        // Near 1 or -1 the divisor would approach zero, so the mouse position is stored as it is.
        if (f > 0.0f && f < 0.999f)
            value = clamp01 ((v - f) / (1.0f - f));
        else if (f < 0.0f && f > -0.999f)
            value = clamp01 (v / (1.0f + f));
    }
    if (auto* p = parameters.getParameter ("freezePositionNorm"))
        p->setValueNotifyingHost (p->convertTo0to1 (value));
}

// The nearest marker within 6 pixels, the first one on a tie, or -1. Indexes hold until the list
// is edited.
int WaveformDisplay::markerAt (int x) const
{
    const auto list = markers (track);
    const float width = widthForMouse();
    int best = -1;
    float bestDistance = 0.0f;
    for (size_t i = 0; i < list.size(); ++i)
    {
        const float d = std::abs (width * list[i] - (float) x);
        if (d <= 6.0f && (best < 0 || d < bestDistance))
        {
            best = (int) i;
            bestDistance = d;
        }
    }
    return best;
}

float WaveformDisplay::markerPositionFromX (int x, bool snap) const
{
    const float v = clamp01 ((float) x / widthForMouse());
    return snap ? clamp01 (snapToOnsets (v, track)) : v;
}

// A badge under the pointer wins over a line, because stacked badges can lie beside lines of other
// hits. A negative y skips the badges and looks at the lines alone.
int WaveformDisplay::hitAt (int x, int y) const
{
    std::array<float, 5> positions {};
    for (int i = 0; i < 5; ++i)
        positions[(size_t) i] = hitDisplayPosition (i);
    if (y >= 0)
        for (int i = 0; i < 5; ++i)
        {
            const auto b = badgeRect (i, positions);
            if (! b.isEmpty() && (float) x >= b.getX() && (float) y >= b.getY() && (float) x < b.getRight()
                && (float) y < b.getBottom())
                return i;
        }
    const float width = widthForMouse();
    int best = -1;
    float bestDistance = 0.0f;
    for (int i = 0; i < 5; ++i)
    {
        if (positions[(size_t) i] < 0.0f)
            continue;
        const float d = std::abs (width * positions[(size_t) i] - (float) x);
        // The nearest line within 6 pixels. Hits without a position were skipped above, as a -1
        // would otherwise act as a place left of the display.
        if (d <= 6.0f && (best < 0 || d < bestDistance))
        {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// Turns a place on the display into the position to store, undoing the offset that
// hitDisplayPosition adds. Returns false and leaves the result untouched when no stored onset
// would lead there.
bool WaveformDisplay::hitPositionFromX (float normalisedX, float& position) const
{
    float a = clamp01 (normalisedX);
    const float d = feeds.hitOffset ? feeds.hitOffset (track) : 0.0f;
    if (d > 0.0f)
    {
        // With an offset of 0.25, a pointer at 0.15 gives -0.1, which wraps to 0.9.
        a -= d;
        if (a < 0.0f)
            a += 1.0f;
        const float tolerance = feeds.hitSnapTolerance ? feeds.hitSnapTolerance (track) : 0.0f;
        // The stored position will be snapped to an onset. If the nearest one is farther off than
        // the tolerance, the hit would appear away from the pointer, so the move is refused.
        if (std::abs (snapToOnsets (a, getShownTrack()) - a) > tolerance)
            return false;
    }
    position = snapToOnsets (a, getShownTrack());
    return true;
}

void WaveformDisplay::addMarkerAt (int x, bool snap)
{
    auto list = markers (track);
    // One marker more would have no pattern row to own.
    if (list.size() >= (size_t) maxMarkers)
        return;
    const float position = markerPositionFromX (x, snap);
    if (! std::isfinite (position))
        return;
    const float v = clamp01 (position);
    // The list must be sorted for this search. A marker at the same place as an existing one goes
    // after it.
    const int i = (int) (std::upper_bound (list.begin(), list.end(), v) - list.begin());
    list.insert (list.begin() + i, v);
    auto p = pattern();
    // Runs from the last row down so a row is copied before it is overwritten. With i = 2, row 15
    // takes row 14 and so on until row 3 takes row 2, which is then cleared for the new marker.
    for (int row = 15; row > i; --row)
        p.copyRowFrom (row, p, row - 1);
    p.clearRow (i);
    // Rows beyond the last marker belong to no marker, so nothing the shift pushed there is left
    // behind.
    for (int row = (int) list.size(); row < 16; ++row)
        p.clearRow (row);
    storePattern (p);
    storeMarkers (list);
}

void WaveformDisplay::moveMarkerTo (int x, bool snap)
{
    auto list = markers (track);
    // The list is fetched anew at each drag step and may have become shorter since mouseDown, so
    // the index is checked again.
    if (draggedMarker < 0 || draggedMarker >= (int) list.size())
        return;
    const float position = markerPositionFromX (x, snap);
    if (! std::isfinite (position))
        return;
    const float v = clamp01 (position);
    const int o = draggedMarker;
    const float old = list[(size_t) o];
    // Taken out before the search, so the marker does not meet its own old place and the new index
    // counts the other markers alone.
    list.erase (list.begin() + o);
    // On a tie with another marker, moving right goes past it and moving left goes before it, so
    // the marker does pass over one in the direction of the drag.
    const auto where =
        v >= old ? std::upper_bound (list.begin(), list.end(), v) : std::lower_bound (list.begin(), list.end(), v);
    // The index is worked out before the insert, which makes the iterator invalid.
    const int n = (int) (where - list.begin());
    list.insert (where, v);
    if (n != o)
    {
        auto working = pattern();
        // Rows are copied out of an unchanged pattern, so the order of the copies does not matter.
        // Moving marker 1 to place 3 puts rows 2 and 3 into 1 and 2, and the old row 1 into 3.
        const auto unchanged = working;
        if (o < n)
            for (int row = o; row < n; ++row)
                working.copyRowFrom (row, unchanged, row + 1);
        else
            for (int row = o; row > n; --row)
                working.copyRowFrom (row, unchanged, row - 1);
        working.copyRowFrom (n, unchanged, o);
        storePattern (working);
    }
    storeMarkers (list);
    // The marker may have a new index after passing others, and the next drag step must go on with
    // the same marker.
    draggedMarker = n;
}

void WaveformDisplay::removeMarker (int index)
{
    auto list = markers (track);
    // Also takes the -1 that markerAt gives when no marker is near, which removes nothing.
    if (index < 0 || index >= (int) list.size())
        return;
    list.erase (list.begin() + index);
    auto p = pattern();
    // Runs upwards, as each row takes the one after it before that one is overwritten. The rows
    // past the remaining markers are then cleared, row 15 among them.
    for (int row = index; row < 15; ++row)
        p.copyRowFrom (row, p, row + 1);
    for (int row = (int) list.size(); row < 16; ++row)
        p.clearRow (row);
    storePattern (p);
    storeMarkers (list);
}

// The first target that fits wins: TRIM badge, context menu, rhythm hit, marker, new marker,
// region edge, then position or freeze point. dragKind keeps the choice for mouseDrag: 0 nothing,
// 1 position, 2 region start, 3 region end, 4 freeze point, 5 marker, 6 hit.
void WaveformDisplay::mouseDown (const juce::MouseEvent& e)
{
    needsRepaint = true;
    const int x = e.getPosition().x;
    const int y = e.getPosition().y;
    const auto& mods = e.mods;

    if (! isCurrent)
    {
        // On a track that is not current a click is passed on and edits nothing, since the
        // parameters belong to the current track.
        if (onClick)
            onClick (e);
        return;
    }
    // The badge has bounds only while the live buffer is on show for the current track, as placed
    // by the last paint.
    if (! mods.isRightButtonDown() && ! trimBounds.isEmpty() && trimBounds.contains (e.position))
    {
        dragKind = 0;
        if (feeds.resetLiveInput)
            feeds.resetLiveInput (track);
        if (parameterValue ("freeze") > 0.5f)
            if (auto* p = parameters.getParameter ("freeze"))
            {
                // A complete gesture of its own, since dragKind is 0 and mouseUp will not close
                // one.
                p->beginChangeGesture();
                p->setValueNotifyingHost (0.0f);
                p->endChangeGesture();
            }
        return;
    }
    const bool rhythm = isRhythmStyle();
    const bool other = isShowingOtherTrack();
    if (mods.isRightButtonDown())
    {
        dragKind = 0;
        // Kept for the menu's "from here" items, which are carried out later, when the mouse may
        // be elsewhere.
        menuPosition = clamp01 ((float) x / widthForMouse());
        if (! other || rhythm)
        {
            // The region is read when the menu opens and handed to the result, so the number of
            // onsets offered and the edit made refer to the same region.
            const float rs = parameterValue ("regionStart");
            const float re = parameterValue ("regionEnd");
            juce::PopupMenu menu;
            buildSliceMarkerMenu (menu, rs, re);
            // The menu answers later, and the display may be gone by then. The safe pointer is
            // null in that case. The track is copied for the same reason, so the answer applies to
            // the track the menu was opened on.
            juce::Component::SafePointer<WaveformDisplay> safe (this);
            const int menuTrack = track;
            menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                                [safe, menuTrack, rs, re] (int result)
                                {
                                    // 0 means the menu was closed without a choice.
                                    if (result == 0)
                                        return;
                                    if (auto* display = safe.getComponent())
                                        display->applyMarkerMenuResult (result, menuTrack, rs, re);
                                });
        }
        return;
    }
    if (rhythm)
    {
        const int hit = hitAt (x, y);
        if (hit >= 0)
        {
            dragKind = 6;
            draggedHit = hit;
            return;
        }
    }
    if (! rhythm && ! other && ! mods.isAltDown())
    {
        // Alt is left out so that alt-clicking near an existing marker adds another one instead of
        // dragging it.
        const int marker = markerAt (x);
        if (marker >= 0)
        {
            dragKind = 5;
            draggedMarker = marker;
            return;
        }
    }
    if (mods.isAltDown() && ! other && ! rhythm)
    {
        // Shift snaps the new marker to the nearest onset, as it does while dragging. Adding is
        // finished with the click and starts no drag.
        addMarkerAt (x, mods.isShiftDown());
        dragKind = 0;
        return;
    }
    // The rolling live buffer shows no region, so its edges cannot be grabbed.
    if ((int) mirror (EngineValue::sourceMode) != 1)
    {
        const float width = widthForMouse();
        const float rs = parameterValue ("regionStart");
        const float re = parameterValue ("regionEnd");
        const float sx = width * rs, ex = width * re;
        const float fx = (float) x;
        if (std::abs (fx - juce::jmin (sx, ex)) <= 8.0f)
        {
            // The left edge on screen is the start only if the region is not reversed. With start
            // 0.8 and end 0.2 at width 500, the edge at x = 100 is the end, so dragKind becomes 3.
            const bool start = ex >= sx;
            dragKind = start ? 2 : 3;
            beginGesture (start ? "regionStart" : "regionEnd");
            setRegionFromX (start, x);
            return;
        }
        if (std::abs (fx - juce::jmax (sx, ex)) <= 8.0f)
        {
            // The right edge is the other parameter of the two. If both edges lie on one spot, the
            // test above has already taken the start.
            const bool start = ! (ex >= sx);
            dragKind = start ? 2 : 3;
            beginGesture (start ? "regionStart" : "regionEnd");
            setRegionFromX (start, x);
            return;
        }
    }
    // The freeze point is grabbed within 8 pixels of where it is drawn, modulation included. A
    // click anywhere else moves the position there at once.
    if (std::abs ((float) x - widthForMouse() * displayedFreezePoint()) > 8.0f)
    {
        dragKind = 1;
        beginGesture ("position");
        setPositionFromX (x);
        return;
    }
    dragKind = 4;
    beginGesture ("freezePositionNorm");
    setFreezePositionFromX (x);
}

void WaveformDisplay::mouseDrag (const juce::MouseEvent& e)
{
    needsRepaint = true;
    const int x = e.getPosition().x;
    switch (dragKind)
    {
        case 1: setPositionFromX (x); break;
        case 2: setRegionFromX (true, x); break;
        case 3: setRegionFromX (false, x); break;
        case 4: setFreezePositionFromX (x); break;
        case 5:
            moveMarkerTo (x, e.mods.isShiftDown());
            needsRepaint = true;
            break;
        case 6:
        {
            float position = 0.0f;
            // A place the hit cannot reach gives false, and the hit stays where the last accepted
            // step put it.
            if (draggedHit >= 0 && hitPositionFromX ((float) x / widthForMouse(), position))
            {
                if (edits.setTrackStyleHit)
                    edits.setTrackStyleHit (track, draggedHit, position);
            }
            needsRepaint = true;
            break;
        }
        default: break;
    }
}

void WaveformDisplay::mouseUp (const juce::MouseEvent&)
{
    // Indexed by dragKind, and the names must match those given to beginGesture in mouseDown.
    // Kinds 5 and 6 edit markers and hits, which have no gesture to close.
    static const char* const ids[] { nullptr, "position", "regionStart", "regionEnd", "freezePositionNorm" };
    if (dragKind >= 1 && dragKind <= 4)
        endGesture (ids[dragKind]);
    dragKind = 0;
    draggedMarker = -1;
    draggedHit = -1;
    needsRepaint = true;
}

void WaveformDisplay::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! isCurrent)
        return;
    if (isRhythmStyle())
    {
        const int hit = hitAt (e.getPosition().x, e.getPosition().y);
        // -1 gives the hit back to its automatic position.
        if (hit >= 0 && edits.setTrackStyleHit)
            edits.setTrackStyleHit (track, hit, -1.0f);
    }
    else if (! isShowingOtherTrack())
    {
        removeMarker (markerAt (e.getPosition().x));
    }
    needsRepaint = true;
}

//==============================================================================
// Marker menu
void WaveformDisplay::buildSliceMarkerMenu (juce::PopupMenu& menu, float regionStart, float regionEnd)
{
    const bool ticked = parameterValue ("sliceMarkers") > 0.5f;
    if (isRhythmStyle())
    {
        const auto hits = styleHits();
        const bool anyPlaced = std::any_of (hits.begin(), hits.end(), [] (float h) { return h >= 0.0f; });
        menu.addItem (6, "All hits automatic", anyPlaced);
        // Placing a hit snaps it to an onset, so the items are offered when the shown sample has
        // some, and for hits not yet placed by hand.
        if (! onsets (getShownTrack()).empty())
        {
            static const char* const names[3] { "Kick from here", "Snare from here", "Hat from here" };
            for (int i = 0; i < 3; ++i)
                if (hits[(size_t) i] < 0.0f)
                    menu.addItem (7 + i, names[i], true);
        }
        menu.addSeparator();
        menu.addItem (5, "Grain cloud on markers", true, ticked);
        return;
    }
    const auto inside = edits.getSampleHitPositions ? edits.getSampleHitPositions (track, regionStart, regionEnd)
                                                    : std::vector<float> {};
    const bool hasSample = sampleBuffer (track) != nullptr;
    menu.addItem (1, "Split into 8 markers", hasSample);
    menu.addItem (2, "Split into 16 markers", hasSample);
    const auto t = (int) inside.size();
    // At most 16 onsets can become markers, and the text says so: 40 onsets read "16 of 40", 9
    // read just "9".
    menu.addItem (3,
                  t > 16 ? "Markers at onsets (16 of " + juce::String (t) + ")"
                         : "Markers at onsets (" + juce::String (t) + ")",
                  t > 0);
    menu.addSeparator();
    menu.addItem (4, "Clear markers", ! markers (track).empty());
    menu.addSeparator();
    menu.addItem (5, "Grain cloud on markers", true, ticked);
}

void WaveformDisplay::applyMarkerMenuResult (int result, int menuTrack, float regionStart, float regionEnd)
{
    if (result < 1 || result > 9)
        return;
    switch (result)
    {
        case 1:
        case 2:
            if (edits.setEvenTrackMarkers)
                edits.setEvenTrackMarkers (menuTrack, result == 1 ? 8 : 16, regionStart, regionEnd);
            break;
        case 3:
        {
            // Asked for again rather than taken from the menu, so an empty answer by now leaves
            // the markers as they are.
            const auto inside = edits.getSampleHitPositions
                                    ? edits.getSampleHitPositions (menuTrack, regionStart, regionEnd)
                                    : std::vector<float> {};
            if (inside.empty())
                break;
            std::vector<float> chosen;
            const auto t = inside.size();
            if (t > 16)
                for (size_t i = 0; i < 16; ++i)
                    chosen.push_back (inside[i * t / 16]);
            else
                chosen = inside;
            if (edits.setTrackMarkers)
                edits.setTrackMarkers (menuTrack, chosen);
            break;
        }
        case 4:
            if (edits.setTrackMarkers)
                edits.setTrackMarkers (menuTrack, {});
            break;
        case 5:
            // Switches on the value at this moment and not on the tick shown when the menu opened.
            if (auto* p = parameters.getParameter ("sliceMarkers"))
                p->setValueNotifyingHost (p->getValue() > 0.5f ? 0.0f : 1.0f);
            break;
        case 6:
            // Frees the five hits at once, the same -1 a double click stores for a single one.
            if (edits.setTrackStyleHits)
                edits.setTrackStyleHits (menuTrack, { -1.0f, -1.0f, -1.0f, -1.0f, -1.0f });
            break;
        default:
        {
            // Results 7 to 9 stand for hits 0 to 2. The style is checked again because it may have
            // changed while the menu was open.
            float position = 0.0f;
            if (isRhythmStyle() && hitPositionFromX (menuPosition, position) && edits.setTrackStyleHit)
                edits.setTrackStyleHit (menuTrack, result - 7, position);
            break;
        }
    }
    needsRepaint = true;
    repaint();
}

//==============================================================================
// Files
bool WaveformDisplay::isInterestedInFileDrag (const juce::StringArray& files)
{
    // One loadable file is enough to accept the drag; filesDropped then passes over the others.
    for (const auto& f : files)
        if (isLoadableAudioFile (f))
            return true;
    return false;
}

void WaveformDisplay::fileDragEnter (const juce::StringArray&, int, int)
{
    dragHover = true;
    needsRepaint = true;
    repaint();
}

void WaveformDisplay::fileDragExit (const juce::StringArray&)
{
    dragHover = false;
    needsRepaint = true;
    repaint();
}

void WaveformDisplay::filesDropped (const juce::StringArray& files, int, int)
{
    dragHover = false;
    needsRepaint = true;
    repaint();
    for (const auto& path : files)
    {
        if (! isLoadableAudioFile (path))
            continue;
        // Outside input: only an absolute path to an existing regular file is
        // handed on (a named pipe would block its reader); anything else is
        // ignored like a set without a sample.
        if (! granular::platform::isValidUtf8 (path) || ! juce::File::isAbsolutePath (path)
            || ! granular::platform::isRegularFile (juce::File (path)))
            continue;
        // The first acceptable file ends the loop, so a drop of several loads one of them.
        if (onFileDropped)
            onFileDropped (path);
        return;
    }
}

//==============================================================================
// Drawing: a pipeline of named steps over one frame record, in painting order.
// The background, headers and sample overview change only when the sample,
// region, size or tone does, while the playhead and grains move every tick, so
// that layer is kept in an image and only redrawn when its inputs change.
struct WaveformDisplay::PaintFrame
{
    // The tone is found once per frame, and col passes each colour through it, so the steps share
    // the same dimming.
    dim::Tone tone;
    juce::Rectangle<float> r, plot;
    // A signal value v is drawn at mid + half * v. k weakens the steps that use it to 0.3 while
    // another track's sample is shown.
    float width = 0.0f, mid = 0.0f, half = 0.0f, k = 1.0f;
    int shown = 0;
    bool other = false, buffer = false, liveFlag = false, captureValid = false, hasSample = false, frozen = false;
    CaptureView capture;
    const juce::AudioBuffer<float>* sample = nullptr;
    // rs and re are the parameter values and may be reversed; regionLo and regionHi are pixel
    // positions with the lower one first.
    float rs = 0.0f, re = 0.0f, regionLo = 0.0f, regionHi = 0.0f;

    juce::Colour col (juce::Colour c, float alpha = 1.0f) const
    {
        // At full alpha the colour is left alone, so its own transparency is kept.
        return dim::toneColour (tone, alpha >= 1.0f ? c : panel::withAlphaFactor (c, alpha));
    }
};

// Also run by lookKey from the timer, not just by paint, so it should stay cheap and change
// nothing that shows.
WaveformDisplay::PaintFrame WaveformDisplay::makePaintFrame() const
{
    PaintFrame f;
    f.tone = dim::findTone (this);
    f.r = getLocalBounds().toFloat();
    f.width = f.r.getWidth();
    f.plot = f.r.withTrimmedTop (14.0f).withTrimmedBottom (14.0f);
    f.mid = f.plot.getCentreY();
    // Four pixels of air keep a full-scale wave off the edges of the plot.
    f.half = f.plot.getHeight() * 0.5f - 4.0f;
    f.shown = getShownTrack();
    f.other = f.shown != track;
    f.k = f.other ? 0.3f : 1.0f;
    f.buffer = bufferMode();
    // Read from the parameter, while buffer follows the engine's mirror and also needs the track
    // to show itself. The two are separate tests and can disagree.
    f.liveFlag = isCurrent && parameterValue ("sourceMode") > 0.5f;
    // Only the rolling live buffer is drawn from the capture, and reading it
    // copies its whole column summary.
    if (f.buffer)
    {
        f.capture = feeds.captureState ? feeds.captureState (track) : CaptureView {};
        // The capture's length is divided by its rate and its columns by its capacity, so both
        // must be above zero before it is used.
        f.captureValid = f.capture.capacity > 0 && std::isfinite (f.capture.sampleRate) && f.capture.sampleRate > 0.0;
    }
    f.sample = sampleBuffer (f.shown);
    f.hasSample = f.sample != nullptr && f.sample->getNumSamples() >= 1;
    f.rs = parameterValue ("regionStart");
    f.re = parameterValue ("regionEnd");
    // The live buffer has no region, so its limits are the full width and nothing gets shaded.
    f.regionLo = f.r.getX();
    f.regionHi = f.r.getRight();
    if (! f.buffer)
    {
        f.regionLo = f.r.getX() + f.width * juce::jmin (f.rs, f.re);
        f.regionHi = f.r.getX() + f.width * juce::jmax (f.rs, f.re);
    }
    f.frozen = parameterValue ("freeze") > 0.5f;
    return f;
}

// Holds just what the header texts depend on. The capture's write position and level are left out,
// as they change constantly and would make the key differ at each tick.
WaveformDisplay::HeaderInputs WaveformDisplay::headerInputs (const PaintFrame& f) const
{
    HeaderInputs h;
    h.shown = f.shown;
    h.other = f.other;
    h.buffer = f.buffer;
    h.live = f.liveFlag;
    h.name = sampleName (f.other ? f.shown : track);
    if (f.buffer)
    {
        h.captureValid = f.captureValid;
        if (f.captureValid)
        {
            h.firstFill = f.capture.firstFill;
            // During the first fill the shown length grows and the header with it. Afterwards it
            // is the fixed capacity, so the key settles.
            h.captureLength = f.capture.firstFill ? f.capture.filled : f.capture.capacity;
            h.captureRate = f.capture.sampleRate;
        }
    }
    else
    {
        h.hasSample = f.hasSample;
        if (! f.other && f.hasSample)
            h.sampleSeconds = (double) f.sample->getNumSamples() / juce::jmax (1.0, loadedSampleRate (track));
    }
    h.rs = f.rs;
    h.re = f.re;
    return h;
}

bool WaveformDisplay::HeaderInputs::operator== (const HeaderInputs& o) const
{
    // The region values go through sameValue so that a NaN does not make equal inputs look
    // different for ever.
    return shown == o.shown && other == o.other && buffer == o.buffer && live == o.live && name == o.name
           && captureValid == o.captureValid && firstFill == o.firstFill && hasSample == o.hasSample
           && captureLength == o.captureLength && captureRate == o.captureRate && sampleSeconds == o.sampleSeconds
           && sameValue (rs, o.rs) && sameValue (re, o.re);
}

WaveformDisplay::LookKey WaveformDisplay::lookKey() const
{
    const auto f = makePaintFrame();
    LookKey key;
    // One colour after toning stands for the tone as a whole: if the display is dimmed, this value
    // changes.
    key.colour = f.col (backgroundTop).getARGB();
    key.headers = headerInputs (f);
    if (isCurrent)
        key.pill = overlapFigures();
    key.frozen = f.frozen;
    // The number of markers is compared, not their places. Mouse edits ask for their repaint
    // themselves.
    key.markers = isRhythmStyle() ? 0 : markers (f.shown).size();
    return key;
}

bool WaveformDisplay::LookKey::operator== (const LookKey& o) const
{
    return colour == o.colour && headers == o.headers && pill == o.pill && frozen == o.frozen && markers == o.markers;
}

void WaveformDisplay::paint (juce::Graphics& g)
{
    // The first paint may come before the first tick, and the steps below read the motion record.
    if (! motion.sampled)
        sampleMotion();
    const auto f = makePaintFrame();
    // Comes first because the overlap pill and the ruler keep clear of the badge's bounds.
    placeTrimBadge (f);
    paintLayerOrCache (g, f);
    paintSprayBand (g, f);
    paintPositionHandle (g, f);
    paintFreezePoint (g, f);
    // Everything drawn between the layer and the status row stays in the
    // plot, but for a tall stack of onset badges.
    float reach = f.plot.getBottom();
    if (! isRhythmStyle())
        paintMarkers (g, f);
    else
        reach = juce::jmax (reach, paintHits (g, f));
    paintGrains (g, f);
    paintPlayhead (g, f);
    if (isCurrent)
        paintFlashMessages (g, f);
    paintStatusRow (g, f, reach);
    // The pill's rectangle is handed to the ruler, which leaves out labels that would lie under
    // it, so the pill must come first.
    const auto pill = isCurrent ? drawOverlapPill (g, f) : juce::Rectangle<float>();
    drawRuler (g, f, pill);
    if (f.buffer)
        paintLiveMeter (g, f);
    if (! trimBounds.isEmpty())
        paintTrimBadge (g, f);
    // Last, so it covers everything else while a file is held over the display.
    if (dragHover)
        paintDropOverlay (g, f);
}

void WaveformDisplay::placeTrimBadge (const PaintFrame& f)
{
    if (f.buffer && isCurrent)
    {
        // The width follows the text plus 8 pixels on both sides. mouseDown tests these same
        // bounds, so the badge is clickable exactly where it is drawn.
        const float w = 16.0f + measureTextWidth (font (9.0f, true), "TRIM");
        trimBounds = { f.r.getRight() - 8.0f - w, f.plot.getY() + 4.0f, w, 16.0f };
    }
    else
    {
        trimBounds = {};
    }
}

// The layer under everything that moves: the background, and (but for the
// rolling live buffer) the headers and the sample overview with its region.
void WaveformDisplay::paintStaticLayer (juce::Graphics& g, const PaintFrame& f) const
{
    paintBackground (g, f);
    // Headers and wave of the live buffer change constantly. paintLayerOrCache draws them afresh
    // on top instead.
    if (f.buffer)
        return;
    paintHeaders (g, f);
    paintSampleWave (g, f);
}

void WaveformDisplay::paintLayerOrCache (juce::Graphics& g, const PaintFrame& f)
{
    // The image is drawn at the screen's pixel scale, so it stays as sharp as
    // live drawing; the corners stay out of it (they blend with what lies
    // under the display).
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const bool cacheable = device::usableScale (scale) && getWidth() >= 40 && getHeight() >= 40;
    if (! cacheable)
    {
        // Without the layer image paintStatusRow must not reuse its strip either; it sees the null
        // image and draws its texts directly.
        staticLayer = {};
        staticInterior = {};
        staticInteriorArea = {};
        // With a backdrop set the display may be opaque, and then it has to fill its own corners
        // too.
        if (backdrop)
            g.fillAll (f.col (*backdrop));
        paintStaticLayer (g, f);
    }
    else
    {
        StaticLayerKey key;
        key.offset = device::originFraction (*this, scale);
        key.scale = scale;
        // Rounded up so a partly covered device pixel is included: 100 points at scale 1.5 with an
        // offset of 0.5 need 151. The small allowance keeps float noise such as 200.0005 from
        // adding a column.
        key.width = juce::jmax (1, (int) std::ceil ((float) getWidth() * scale + key.offset.x - 0.001f));
        key.height = juce::jmax (1, (int) std::ceil ((float) getHeight() * scale + key.offset.y - 0.001f));
        // Toned colours stand in for the tone and the dimming factor, so a change of either
        // redraws the layer.
        key.colours = { f.col (backgroundTop).getARGB(), f.col (waveColour).getARGB(), f.col (outlineColour).getARGB(),
                        f.col (handleColour, 0.6f * f.k).getARGB() };
        key.buffer = f.buffer;
        if (! f.buffer)
        {
            // With the live buffer the layer is just the background, so these inputs stay at their
            // defaults and cannot cause a redraw.
            key.headers = headerInputs (f);
            key.overviewGeneration = overviewGeneration;
            key.regionLo = f.regionLo;
            key.regionHi = f.regionHi;
        }
        if (staticLayer.isNull() || ! (key == staticLayerKey))
        {
            if (staticLayer.getWidth() != key.width || staticLayer.getHeight() != key.height)
                staticLayer = juce::Image (juce::Image::ARGB, key.width, key.height, true);
            else
                staticLayer.clear (staticLayer.getBounds());
            juce::Graphics layer (staticLayer);
            if (scale != 1.0f || key.offset != juce::Point<float>())
                layer.addTransform (juce::AffineTransform::scale (scale).translated (key.offset));
            paintStaticLayer (layer, f);
            staticLayerKey = std::move (key);
            // Lets the status row notice that the pixels under its texts are new.
            ++staticLayerGeneration;
            // Must follow the painting, as it looks for opaque pixels in the finished layer.
            keepOpaqueInterior();
        }
        drawStaticLayer (g, f);
    }
    if (f.buffer)
    {
        paintHeaders (g, f);
        paintCaptureWave (g, f);
    }
}

void WaveformDisplay::drawStaticLayer (juce::Graphics& g, const PaintFrame& f) const
{
    const int w = getWidth(), h = getHeight();
    juce::RectangleList<int> cornerRows[2];
    // 3 by 3 pixels enclose the rounded corners, which have a radius of 2.
    cornerRows[0].add ({ 0, 0, 3, 3 });
    cornerRows[0].add ({ w - 3, 0, 3, 3 });
    cornerRows[1].add ({ 0, h - 3, 3, 3 });
    cornerRows[1].add ({ w - 3, h - 3, 3, 3 });
    // The corners blend with what lies under the display. Over a known
    // backdrop that is laid first, in whole pixels as the parent would have
    // filled them, so an opaque display looks as a see-through one did.
    if (backdrop)
        for (const auto& row : cornerRows)
        {
            juce::Graphics::ScopedSaveState under (g);
            // The clip limits the fill to the corner squares, so the rectangle below may reach
            // beyond them.
            g.reduceClipRegion (row);
            g.setColour (f.col (*backdrop));
            g.fillRect (row.getBounds().expanded (2));
        }
    {
        juce::Graphics::ScopedSaveState inside (g);
        for (const auto& row : cornerRows)
            for (const auto& c : row)
                g.excludeClipRegion (c);
        // Image drawing uses the opacity of the current colour, which may have been left below 1.
        g.setOpacity (1.0f);
        drawLayerPieces (g);
    }
    // The top corners, then the bottom ones, so each fill rasterises only
    // its own row of corners.
    for (const auto& row : cornerRows)
    {
        juce::Graphics::ScopedSaveState edges (g);
        g.reduceClipRegion (row);
        paintBackground (g, f);
    }
}

// The largest band of whole rows around the middle row that are opaque over
// one run of columns, copied as RGB; none when the middle row has no such run.
void WaveformDisplay::keepOpaqueInterior()
{
    staticInterior = {};
    staticInteriorArea = {};
    const int w = staticLayer.getWidth(), h = staticLayer.getHeight();
    // Smaller images have no useful interior, and the pixel casts below hold for ARGB data alone.
    if (w < 3 || h < 3 || staticLayer.getFormat() != juce::Image::ARGB)
        return;
    const juce::Image::BitmapData data (staticLayer, juce::Image::BitmapData::readOnly);
    auto opaque = [&data] (int x, int y)
    { return reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y))->getAlpha() == 255; };
    const int middle = h / 2;
    int left = 0, right = w - 1;
    // Steps in from both ends of the middle row past pixels that are not fully opaque, such as a
    // soft edge on a fractional scale.
    while (left < w && ! opaque (left, middle))
        ++left;
    while (right > left && ! opaque (right, middle))
        --right;
    auto rowOpaque = [&] (int y)
    {
        for (int x = left; x <= right; ++x)
            if (! opaque (x, y))
                return false;
        return true;
    };
    // Needs at least three columns, and the run must have no gap, since the search above looked at
    // its two ends alone.
    if (right - left < 2 || ! rowOpaque (middle))
        return;
    int top = middle, bottom = middle;
    // Grows up and down until the first row with a pixel that is not opaque, so the area is one
    // unbroken block around the middle.
    while (top > 0 && rowOpaque (top - 1))
        --top;
    while (bottom < h - 1 && rowOpaque (bottom + 1))
        ++bottom;
    staticInteriorArea = { left, top, right - left + 1, bottom - top + 1 };
    // Not cleared, as the loop below writes each of its pixels.
    staticInterior =
        juce::Image (juce::Image::RGB, staticInteriorArea.getWidth(), staticInteriorArea.getHeight(), false);
    juce::Image::BitmapData out (staticInterior, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < staticInteriorArea.getHeight(); ++y)
        for (int x = 0; x < staticInteriorArea.getWidth(); ++x)
            reinterpret_cast<juce::PixelRGB*> (out.getPixelPointer (x, y))
                ->set (*reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (left + x, top + y)));
}

void WaveformDisplay::drawLayerPieces (juce::Graphics& g) const
{
    const auto& key = staticLayerKey;
    const bool plain = key.scale == 1.0f && key.offset == juce::Point<float>();
    // The layer was painted on the device grid, so each piece maps each of
    // its pixels onto one device pixel: a plain copy, no resampling.
    if (! plain)
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    auto draw = [&] (const juce::Image& image, juce::Point<int> at)
    {
        if (plain)
            g.drawImageAt (image, at.x, at.y);
        else
            g.drawImageTransformed (
                image, juce::AffineTransform::translation ((float) at.x - key.offset.x, (float) at.y - key.offset.y)
                           .scaled (1.0f / key.scale));
    };
    const auto inner = staticInteriorArea;
    // Without a kept interior, or with the switch off, the whole layer is drawn as one image with
    // alpha.
    if (! drawsOpaqueInteriorAsRgb || staticInterior.isNull())
    {
        draw (staticLayer, {});
        return;
    }
    const int w = staticLayer.getWidth(), h = staticLayer.getHeight();
    // The rim above, below, left and right of the interior, without overlap. For a 200 by 100
    // layer with an interior of 198 by 96 at (1, 2), that is two strips of 200 by 2 and two of 1
    // by 96.
    const juce::Rectangle<int> rim[] = { { 0, 0, w, inner.getY() },
                                         { 0, inner.getBottom(), w, h - inner.getBottom() },
                                         { 0, inner.getY(), inner.getX(), inner.getHeight() },
                                         { inner.getRight(), inner.getY(), w - inner.getRight(), inner.getHeight() } };
    for (const auto& piece : rim)
        if (! piece.isEmpty())
            draw (staticLayer.getClippedImage (piece), piece.getPosition());
    draw (staticInterior, inner.getPosition());
}

void WaveformDisplay::setBackdrop (juce::Colour colour)
{
    if (backdrop == colour)
        return;
    backdrop = colour;
    // An opaque component gets nothing painted under it by its parent, so the corners must be
    // filled with this colour, as the layer drawing does.
    setOpaque (colour.isOpaque());
    repaint();
}

bool WaveformDisplay::StaticLayerKey::operator== (const StaticLayerKey& o) const
{
    return width == o.width && height == o.height && offset == o.offset && scale == o.scale && colours == o.colours
           && buffer == o.buffer && overviewGeneration == o.overviewGeneration && regionLo == o.regionLo
           && regionHi == o.regionHi && headers == o.headers;
}

// Draws in the display's own coordinates, since it serves both the layer image, through a
// transform, and the live corners. Both must come out alike where they meet.
void WaveformDisplay::paintBackground (juce::Graphics& g, const PaintFrame& f) const
{
    const auto& r = f.r;
    juce::ColourGradient gradient (backgroundTop, 0.0f, r.getY(), backgroundBottom, 0.0f, r.getBottom(), false);
    // The final colour is reached at 85 percent of the height and stays flat below.
    gradient.addColour (0.85, backgroundBottom);
    g.setGradientFill (dim::toneGradient (f.tone, gradient));
    g.fillRoundedRectangle (r, 2.0f);
    juce::ColourGradient sheen (waveColour.withAlpha (0.05f), r.getCentreX(), r.getY(), waveColour.withAlpha (0.0f),
                                r.getCentreX(), r.getY() + 0.6f * r.getHeight(), false);
    g.setGradientFill (dim::toneGradient (f.tone, sheen));
    g.fillRoundedRectangle (r, 2.0f);
    g.setColour (f.col (outlineColour));
    // Half a pixel in, so the one-pixel line falls on whole pixels and is not cut at the edge.
    g.drawRoundedRectangle (r.reduced (0.5f), 2.0f, 1.0f);
}

// What it reads must also be in headerInputs, or a changed text would stay hidden behind the
// cached layer.
juce::String WaveformDisplay::headerText (const PaintFrame& f) const
{
    juce::String header = "TRACK " + juce::String (track + 1) + bullet;
    if (! f.other)
    {
        const auto name = sampleName (track);
        header +=
            f.liveFlag ? juce::String ("LIVE INPUT") : (name.isNotEmpty() ? name : juce::String ("NO SAMPLE LOADED"));
    }
    else
    {
        header += "FREEZE FROM TRACK " + juce::String (f.shown + 1);
        const auto name = sampleName (f.shown);
        if (name.isNotEmpty())
            header += bullet + name;
    }
    return header;
}

juce::String WaveformDisplay::rightHeaderText (const PaintFrame& f) const
{
    if (f.buffer)
    {
        if (! f.captureValid)
            return {};
        // While the buffer fills for the first time the header says "LOOP" with the recorded
        // length, afterwards "BUFFER" with the full capacity.
        const auto length = f.capture.firstFill ? f.capture.filled : f.capture.capacity;
        return juce::String (f.capture.firstFill ? "LOOP " : "BUFFER ")
               + timeText ((double) length / f.capture.sampleRate);
    }
    if (f.other || ! f.hasSample)
        return {};
    const double d = (double) f.sample->getNumSamples() / juce::jmax (1.0, loadedSampleRate (track));
    // The lower edge comes first even for a reversed region. Ten seconds with edges at 0.75 and
    // 0.25 read "REGION 00:02.5 - 00:07.5".
    return "REGION " + timeText (d * juce::jmin (f.rs, f.re)) + " - " + timeText (d * juce::jmax (f.rs, f.re));
}

void WaveformDisplay::paintHeaders (juce::Graphics& g, const PaintFrame& f) const
{
    g.setFont (font (8.0f, true));
    g.setColour (f.col (textColour));
    g.drawFittedText (headerText (f), 12, 2, (int) (0.55f * f.width), 12, juce::Justification::centredLeft, 1);
    const auto right = rightHeaderText (f);
    if (right.isNotEmpty())
        g.drawFittedText (right, (int) (0.45f * f.width), 2, (int) (0.55f * f.width) - 12, 12,
                          juce::Justification::centredRight, 1);
}

// The rolling live buffer from the capture's column summary, oldest left.
void WaveformDisplay::paintCaptureWave (juce::Graphics& g, const PaintFrame& f) const
{
    const auto& capture = f.capture;
    if (f.captureValid && capture.summaryMin != nullptr && capture.summaryMax != nullptr)
    {
        // The summary is a ring of 1024 columns. start is the column drawn at the left and columns
        // how many of them hold sound.
        std::int64_t columns = 1024, start = 0;
        if (capture.firstFill)
            columns =
                juce::jlimit<std::int64_t> (1, 1024, (capture.filled * 1024 + capture.capacity - 1) / capture.capacity);
        else
            start = ((capture.writePosition * 1024) / capture.capacity) % 1024;
        const std::int64_t n = juce::jmax (1, (int) f.width);
        g.setColour (f.col (waveColour, 0.85f));
        for (std::int64_t i = 0; i < n; ++i)
        {
            // The same division of columns among pixels as in rebuildOverview, with at least one
            // column per pixel.
            const auto c0 = i * columns / n;
            const auto c1 = juce::jmin (columns, juce::jmax (c0 + 1, (i + 1) * columns / n));
            float lo = 0.0f, hi = 0.0f;
            for (auto c = c0; c < c1; ++c)
            {
                const auto index = (size_t) ((c + start) % 1024);
                lo = juce::jmin (lo, capture.summaryMin[index]);
                hi = juce::jmax (hi, capture.summaryMax[index]);
            }
            hi = juce::jmin (hi, 1.0f);
            lo = lo < -1.0f ? -1.0f : juce::jmin (lo, 1.0f);
            // The extra pixel keeps a silent column visible as a line on the centre.
            g.drawVerticalLine ((int) f.r.getX() + (int) i, f.mid + f.half * lo, f.mid + f.half * hi + 1.0f);
        }
    }
    g.setColour (f.col (handleColour, 0.8f));
    // Marks the right edge, where the newest sound arrives.
    g.drawVerticalLine ((int) (f.r.getRight() - 1.0f), f.plot.getY(), f.plot.getBottom());
}

// The sample's overview, the shading outside the region and its two flags.
void WaveformDisplay::paintSampleWave (juce::Graphics& g, const PaintFrame& f) const
{
    const auto& r = f.r;
    const auto& plot = f.plot;
    // The overview is built by the timer and not here, so this also shows between a resize to
    // nothing loaded and the first tick with a sample.
    if (overview.empty())
    {
        g.setColour (f.col (noSignalColour));
        g.setFont (font (13.0f, false));
        g.drawText ("NO SIGNAL", plot.toNearestInt(), juce::Justification::centred, false);
    }
    else
    {
        g.setColour (f.col (waveColour, 0.85f));
        for (size_t i = 0; i < overview.size(); ++i)
            g.drawVerticalLine ((int) i, f.mid + f.half * overview[i].first, f.mid + f.half * overview[i].second);
    }
    // Shades what lies outside the region, in the plot alone, so the headers stay readable.
    g.setColour (f.col (blackColour, 0.45f * f.k));
    if (f.regionLo > r.getX())
        g.fillRect (juce::Rectangle<float> (r.getX(), plot.getY(), f.regionLo - r.getX(), plot.getHeight()));
    if (f.regionHi < r.getRight())
        g.fillRect (juce::Rectangle<float> (f.regionHi, plot.getY(), r.getRight() - f.regionHi, plot.getHeight()));
    const auto flagFont = font (8.0f, false);
    const auto pills = regionFlagPills (f);
    const float edges[] = { f.regionLo, f.regionHi };
    const char* labels[] = { "START", "END" };
    for (size_t i = 0; i < 2; ++i)
    {
        const auto& pill = pills[i];
        g.setColour (f.col (handleColour, 0.6f * f.k));
        g.drawVerticalLine ((int) edges[i], plot.getY(), plot.getBottom());
        g.setColour (f.col (whiteColour, f.k));
        g.fillRoundedRectangle (pill, 2.0f);
        g.setColour (f.col (outlineColour, f.k));
        // The stroke is set in by half a pixel. The limit keeps the width from going negative for
        // a very narrow flag.
        g.drawRoundedRectangle ({ pill.getX() + 0.5f, pill.getY() + 0.5f, juce::jmax (pill.getWidth() - 1.0f, 0.0f),
                                  pill.getHeight() - 1.0f },
                                2.0f, 1.0f);
        g.setColour (f.col (textColour, f.k));
        g.setFont (flagFont);
        g.drawText (labels[i], pill, juce::Justification::centred, false);
    }
}

// Painting, the overlap pill and the ruler share these rectangles, so what they avoid is what is
// drawn. For the live buffer they are empty.
std::array<juce::Rectangle<float>, 2> WaveformDisplay::regionFlagPills (const PaintFrame& f) const
{
    std::array<juce::Rectangle<float>, 2> pills {};
    if (f.buffer)
        return pills;
    const auto flagFont = font (8.0f, false);
    const float edges[] = { f.regionLo, f.regionHi };
    const char* labels[] = { "START", "END" };
    for (size_t i = 0; i < 2; ++i)
    {
        const float l = measureTextWidth (flagFont, labels[i]) + 10.0f;
        // a flag at the region's edge would hang half outside the display
        const float x = juce::jmax (f.r.getX(), juce::jmin (edges[i] - l / 2.0f, f.r.getRight() - l));
        pills[i] = { x, f.plot.getY() - 1.0f, l, 12.0f };
    }
    return pills;
}

std::array<juce::Rectangle<float>, 2> WaveformDisplay::regionFlagBounds() const
{
    return regionFlagPills (makePaintFrame());
}

// The playhead, the grains and the band they are sprayed over, widened to
// where the playhead swept in the last 110 ms; each sample adds to the band's
// history.
void WaveformDisplay::sampleMotion()
{
    motion.sampled = true;
    motion.playhead =
        feeds.getModulatedPlayhead ? feeds.getModulatedPlayhead (track) : (double) mirror (EngineValue::position);
    const float p = clamp01 ((float) motion.playhead);
    // The half-width of the band: the spread plus half the motion amount, held within 0 to 1
    // before the modulation below.
    float s = juce::jlimit (0.0f, 1.0f,
                            clamp01 (mirror (EngineValue::positionSpread))
                                + 0.5f * clamp01 (mirror (EngineValue::motionAmount)));
    s *= feeds.getModulationScale ? feeds.getModulationScale (track, 2) : 1.0f;
    const float m = feeds.getDestinationModulation ? feeds.getDestinationModulation (track, 4) : 0.0f;
    if (m != 0.0f && std::isfinite (m))
    {
        const float c = clamp01 (s), d = juce::jlimit (-1.0f, 1.0f, m);
        // Moves towards 1 or 0 by the given share: 0.2 with 0.5 becomes 0.6, and with -0.5 becomes
        // 0.1.
        s = d > 0.0f ? c + d * (1.0f - c) : c + c * d;
    }
    const double now = juce::Time::getMillisecondCounterHiRes();
    const float presentLow = p - s, presentHigh = p + s;
    auto push = [this, now] (float low, float high)
    {
        // A ring of 64 entries. A tick adds two at most, so it spans at least 32 ticks, well over
        // the 110 ms looked back on.
        bandHistory[(size_t) bandHead] = { now, low, high };
        bandHead = (bandHead + 1) % 64;
        bandCount = juce::jmin (bandCount + 1, 64);
    };
    push (presentLow, presentHigh);
    if (feeds.takePlayheadRange)
    {
        const auto range = feeds.takePlayheadRange (track);
        // The reported range is kept beside the present band, so a playhead that moved far between
        // two ticks still shows its path. A range that is not finite is ignored.
        if (std::isfinite (range.first) && std::isfinite (range.second))
            push ((float) range.first, (float) range.second);
    }
    float low = presentLow, high = presentHigh;
    for (int i = 0; i < bandCount; ++i)
    {
        const auto& b = bandHistory[(size_t) i];
        // Older entries stay in the ring until overwritten and are skipped by their time. The band
        // narrows by itself as wide entries pass out of the window.
        if (now - b.timeMs <= 110.0)
        {
            low = juce::jmin (low, b.low);
            high = juce::jmax (high, b.high);
        }
    }
    motion.bandLow = low;
    motion.bandHigh = high;
    motion.grains =
        feeds.readGrainVisuals
            ? juce::jlimit (0, grainCapacity, feeds.readGrainVisuals (track, grainRecords.data(), grainCapacity))
            : 0;
}

void WaveformDisplay::paintSprayBand (juce::Graphics& g, const PaintFrame& f) const
{
    // Cut to the region, so the band may vanish when the playhead is outside it.
    const float x1 = juce::jmax (f.regionLo, f.r.getX() + f.width * motion.bandLow);
    const float x2 = juce::jmin (f.regionHi, f.r.getX() + f.width * motion.bandHigh);
    if (x2 > x1)
    {
        g.setColour (f.col (bandColour, 0.14f * f.k));
        g.fillRect (juce::Rectangle<float> (x1, f.plot.getY(), x2 - x1, f.plot.getHeight()));
    }
}

void WaveformDisplay::paintPositionHandle (juce::Graphics& g, const PaintFrame& f) const
{
    // Shows the set position without modulation. The playhead line, drawn later, shows the
    // modulated one.
    const float handleX = f.width * clamp01 (mirror (EngineValue::position));
    const auto& plot = f.plot;
    g.setColour (f.col (waveColour, 0.4f * f.k));
    g.drawVerticalLine ((int) handleX, plot.getY(), plot.getBottom());
    juce::Path triangle;
    triangle.addTriangle (handleX - 5.0f, plot.getY(), handleX + 5.0f, plot.getY(), handleX, plot.getY() + 7.0f);
    g.setColour (f.col (waveColour, 0.65f * f.k));
    g.fillPath (triangle);
}

void WaveformDisplay::paintFreezePoint (juce::Graphics& g, const PaintFrame& f) const
{
    // Uses the same function as the grab test in mouseDown, so the line is where it can be picked
    // up.
    const float fx = f.r.getX() + f.width * displayedFreezePoint();
    const float b = f.plot.getBottom();
    g.setColour (f.col (freezeColour, f.frozen ? 0.9f : 0.35f));
    g.drawVerticalLine ((int) fx, f.plot.getY(), f.plot.getBottom());
    juce::Path diamond;
    diamond.startNewSubPath (fx, b - 14.0f);
    diamond.lineTo (fx + 6.0f, b - 8.0f);
    diamond.lineTo (fx, b - 2.0f);
    diamond.lineTo (fx - 6.0f, b - 8.0f);
    diamond.closeSubPath();
    g.setColour (f.col (freezeColour, f.frozen ? 1.0f : 0.5f));
    g.fillPath (diamond);
}

void WaveformDisplay::paintMarkers (juce::Graphics& g, const PaintFrame& f) const
{
    const auto list = markers (f.shown);
    const auto& plot = f.plot;
    g.setFont (font (9.5f, true));
    for (size_t i = 0; i < list.size(); ++i)
    {
        const float x = f.r.getX() + f.width * list[i];
        // A dragged marker is drawn in full, the others stronger while frozen than while not.
        const float a = (dragKind == 5 && draggedMarker == (int) i) ? 1.0f : (f.frozen ? 0.85f : 0.45f);
        g.setColour (f.col (markerColour, a));
        g.fillRect (juce::Rectangle<float> (x - 0.75f, plot.getY(), 1.5f, plot.getHeight()));
        const juce::Rectangle<float> badge (x - 7.0f, plot.getY(), 14.0f, 11.0f);
        g.fillRoundedRectangle (badge, 2.0f);
        g.setColour (f.col (textColour, a));
        g.drawText (juce::String ((int) i + 1), badge, juce::Justification::centred, false);
    }
}

// A rhythm style's five hits with their badges, glowing as they play, and the
// pattern's other onsets below them.
float WaveformDisplay::paintHits (juce::Graphics& g, const PaintFrame& f) const
{
    // The result is the lower edge of the deepest onset badge, or 0 without one. paint passes it
    // on so the status row is not taken from its image while a badge reaches into it.
    float lowest = 0.0f;
    const auto& plot = f.plot;
    const float width = f.width;
    if (! f.other && mirror (EngineValue::sliceMarkers) > 0.5f)
    {
        // The markers are drawn as faint lines here, and just those inside the region. Its edges
        // are sorted first, as it may be reversed.
        const float lo =
            juce::jmin (clamp01 (mirror (EngineValue::regionStart)), clamp01 (mirror (EngineValue::regionEnd)));
        const float hi =
            juce::jmax (clamp01 (mirror (EngineValue::regionStart)), clamp01 (mirror (EngineValue::regionEnd)));
        g.setColour (f.col (markerColour, 0.25f));
        for (float m : markers (track))
            if (m >= lo && m < hi)
                g.fillRect (
                    juce::Rectangle<float> (f.r.getX() + width * m - 0.5f, plot.getY(), 1.0f, plot.getHeight()));
    }
    std::array<float, 5> positions {};
    for (int i = 0; i < 5; ++i)
        positions[(size_t) i] = hitDisplayPosition (i);
    // Collects the x of what has been drawn, so onset badges can be stacked under those already
    // there.
    std::vector<float> remembered;
    g.setFont (font (9.5f, true));
    for (int i = 0; i < 5; ++i)
    {
        if (positions[(size_t) i] < 0.0f)
            continue;
        const float x = f.r.getX() + width * positions[(size_t) i];
        const float glow = glowAt (positions[(size_t) i]);
        const float a = ((dragKind == 6 && draggedHit == i) || glow > 0.0f) ? 1.0f : (f.frozen ? 0.85f : 0.45f);
        if (glow > 0.0f)
        {
            g.setColour (f.col (markerColour, 0.35f * glow));
            g.fillRect (juce::Rectangle<float> (x - 2.5f, plot.getY(), 5.0f, plot.getHeight()));
        }
        g.setColour (f.col (markerColour, a));
        g.fillRect (juce::Rectangle<float> (x - 0.75f, plot.getY(), 1.5f, plot.getHeight()));
        const auto badge = badgeRect (i, positions);
        g.fillRoundedRectangle (badge, 2.0f);
        g.setColour (f.col (textColour, a));
        g.drawText (juce::String (i + 1), badge, juce::Justification::centred, false);
        remembered.push_back (x);
    }
    auto hits = feeds.onsetHits ? feeds.onsetHits (track) : std::vector<OnsetHit> {};
    // Limits the work per frame, as each onset is compared with all those before it.
    if (hits.size() > 48)
        hits.resize (48);
    g.setFont (font (8.0f, false));
    for (const auto& hit : hits)
    {
        // Written this way round so that NaN is skipped as well.
        if (! (hit.position >= 0.0f && hit.position <= 1.0f))
            continue;
        const float x = f.r.getX() + width * hit.position;
        const float glow = glowAt (hit.position);
        if (glow > 0.0f)
        {
            g.setColour (f.col (markerColour, 0.35f * glow));
            g.fillRect (juce::Rectangle<float> (x - 2.5f, plot.getY(), 5.0f, plot.getHeight()));
        }
        const float a = glow > 0.0f ? 0.9f : (f.frozen ? 0.4f : 0.25f);
        g.setColour (f.col (markerColour, a));
        g.fillRect (juce::Rectangle<float> (x - 0.5f, plot.getY(), 1.0f, plot.getHeight()));
        // With lines at 95 and 108 already drawn, an onset at 100 finds two within 14 pixels and
        // puts its badge two rows, or 24 pixels, down.
        const auto n = (int) std::count_if (remembered.begin(), remembered.end(),
                                            [x] (float other) { return std::abs (other - x) < 14.0f; });
        remembered.push_back (x);
        lowest = juce::jmax (lowest, plot.getY() + 12.0f * (float) n + 11.0f);
        g.drawRoundedRectangle ({ x - 5.5f, plot.getY() + 12.0f * (float) n + 0.5f, 11.0f, 9.0f }, 2.0f, 1.0f);
        g.setColour (f.col (textColour, a));
        g.drawText (juce::String (juce::jlimit (1, 3, hit.kind)),
                    juce::Rectangle<float> (x - 6.0f, plot.getY() + 12.0f * (float) n, 12.0f, 10.0f),
                    juce::Justification::centred, false);
    }
    return lowest;
}

void WaveformDisplay::paintGrains (juce::Graphics& g, const PaintFrame& f) const
{
    const int count = motion.grains;
    g.setColour (f.col (blackColour, 0.9f));
    for (int i = 0; i < count; ++i)
    {
        const auto& grain = grainRecords[(size_t) i];
        // While another track's sample is shown, grains of pool set 0 are not drawn on it.
        if (f.other && grain.poolSet == 0)
            continue;
        const float a = clamp01 (grain.windowPhase);
        const float q = clamp01 (grain.readPosition);
        // The line is longest at phase 0 and shrinks to nothing at 1. At 0.25 it covers three
        // quarters of the plot's height.
        const float u = 0.5f * f.plot.getHeight() * (1.0f - a);
        if (u > 0.0f)
            g.drawLine (f.width * q, f.mid - u, f.width * q, f.mid + u, 1.0f);
    }
}

void WaveformDisplay::paintPlayhead (juce::Graphics& g, const PaintFrame& f) const
{
    const double playhead = motion.playhead;
    // Half as strong on a track that is not current, on top of the dimming for another track's
    // sample.
    g.setColour (f.col (accentColour, isCurrent ? f.k : 0.5f * f.k));
    g.drawVerticalLine ((int) (f.r.getX() + f.width * clamp01 ((float) playhead)), f.plot.getY(), f.plot.getBottom());
}

void WaveformDisplay::paintFlashMessages (juce::Graphics& g, const PaintFrame& f) const
{
    const auto flashFont = font (12.0f, true);
    g.setFont (flashFont);
    for (int i = 0; i < 2; ++i)
    {
        const auto& m = flashMessages[(size_t) i];
        if (m.title.isEmpty())
            continue;
        const auto text = m.line1 + ": " + m.line2;
        const float t = measureTextWidth (flashFont, text);
        // Slot 0 sits at the left and slot 1 at the right, so two messages keep their places when
        // one of them ends.
        const float x = i == 0 ? f.plot.getX() + 4.0f : f.plot.getRight() - (t + 16.0f) - 4.0f;
        const juce::Rectangle<float> box (x, f.plot.getBottom() - 22.0f, t + 16.0f, 18.0f);
        g.setColour (f.col (whiteColour, 0.92f));
        g.fillRoundedRectangle (box, 2.0f);
        g.setColour (f.col (outlineColour));
        g.drawRoundedRectangle (box, 2.0f, 1.0f);
        g.setColour (f.col (textColour));
        g.drawText (text, box, juce::Justification::centred, false);
    }
}

WaveformDisplay::StatusRow WaveformDisplay::statusRow (const PaintFrame& f) const
{
    StatusRow row;
    juce::String source = "SOURCE: SAMPLE";
    if (f.liveFlag)
    {
        const int channels = feeds.inputChannels ? feeds.inputChannels() : 0;
        const float level = feeds.inputPeakLevel ? feeds.inputPeakLevel() : 0.0f;
        if (channels <= 0)
            source = "LIVE IN: NO INPUT BUS";
        else if (! (level >= 0.00001f))
            source = "LIVE IN: " + juce::String (channels) + "CH SILENT";
        else
            source = "LIVE IN: " + juce::String (channels) + "CH " + juce::String (levelDecibels (level), 1) + "DB";
    }
    const double rate = feeds.deviceSampleRate ? feeds.deviceSampleRate() : 0.0;
    const juce::String rateText = rate > 0.0 ? "SR " + juce::String (juce::roundToInt (rate)) + " HZ" : juce::String();
    // The order fixes the cell numbers and so the bits in statusCellsChanged: source, rate, CPU,
    // block time.
    row.texts = { source, rateText, cpuText, blockTimeText };
    row.warnings = { false, false, cpuWarning, blockTimeWarning };
    row.colours = { f.col (textColour).getARGB(), f.col (warningColour).getARGB() };
    row.width = getWidth();
    // Part of the key because the strip contains the layer's pixels.
    row.layerGeneration = staticLayerGeneration;
    return row;
}

bool WaveformDisplay::StatusRow::operator== (const StatusRow& o) const
{
    return texts == o.texts && warnings == o.warnings && colours == o.colours && width == o.width
           && layerGeneration == o.layerGeneration;
}

juce::Range<int> WaveformDisplay::statusCell (int width, int i) noexcept
{
    const int a = juce::jmax (4, width - 24);
    // Each cell ends where the next begins, so rounding leaves no gap. At width 424 they are
    // 12..112, 112..212, 212..312 and 312..412.
    return { 12 + i * a / 4, 12 + (i + 1) * a / 4 };
}

// One rectangle from the first marked cell to the last, with those between them: bits 0 and 3 give
// the whole row. Callers pass at least one bit.
juce::Rectangle<int> WaveformDisplay::statusCellsArea (unsigned cells) const noexcept
{
    // Must agree with the 3 pixels drawStatusTexts allows around a cell, or a marked cell's text
    // could be left out of its own repaint.
    constexpr int margin = 3;
    juce::Range<int> span;
    for (int i = 0; i < 4; ++i)
        if ((cells >> i) & 1u)
        {
            const auto cell = statusCell (getWidth(), i);
            span = span.isEmpty() ? cell : span.getUnionWith (cell);
        }
    const juce::Rectangle<int> area (span.getStart() - margin, getHeight() - 14, span.getLength() + 2 * margin, 14);
    return area.getIntersection (getLocalBounds());
}

void WaveformDisplay::drawStatusTexts (juce::Graphics& g, const PaintFrame& f, const StatusRow& row) const
{
    g.setFont (font (8.0f, true));
    const int y = (int) (f.r.getY() + f.r.getHeight()) - 14;
    for (int i = 0; i < 4; ++i)
    {
        if (row.texts[(size_t) i].isEmpty())
            continue;
        const auto cell = statusCell ((int) f.width, i);
        // A repaint of one figure lays out none of the others.
        if (! g.clipRegionIntersects ({ cell.getStart() - 3, y, cell.getLength() + 6, 14 }))
            continue;
        g.setColour (f.col (row.warnings[(size_t) i] ? warningColour : textColour));
        g.drawFittedText (row.texts[(size_t) i], cell.getStart(), y, cell.getLength(), 14, juce::Justification::centred,
                          1);
    }
}

// The status row changes a few times a second at most, while the display
// repaints at the timer's rate: its strip (the layer's pixels under its
// texts) is kept in an image while nothing moving has reached into it.
void WaveformDisplay::paintStatusRow (juce::Graphics& g, const PaintFrame& f, float reach)
{
    const int y = (int) (f.r.getY() + f.r.getHeight()) - 14;
    // Most frames repaint only the moving strip above the row.
    if (! g.clipRegionIntersects ({ 0, juce::jmin (y, (int) reach), getWidth(), getHeight() }))
        return;
    auto row = statusRow (f);
    // The strip is the whole device pixels of the row (less the corners),
    // as the layer lies on the device grid; a pixel the row shares with the
    // plot keeps what was drawn there live.
    const auto& key = staticLayerKey;
    const float scale = key.scale;
    // Rounded inwards, so the strip holds pixels that belong fully to the row. With width 400,
    // scale 1.5 and no offset it runs from 5 to 595.
    const int x0 = (int) std::ceil (3.0f * scale + key.offset.x),
              y0 = (int) std::ceil ((float) y * scale + key.offset.y);
    const int x1 = (int) std::floor ((float) (getWidth() - 3) * scale + key.offset.x);
    const int y1 = (int) std::floor ((float) (y + 14) * scale + key.offset.y);
    // The strip can be used if the layer exists, was made for this scale, no badge reaches into
    // the row and some pixels are left. Otherwise the texts are drawn straight onto what is there.
    const bool cacheable = ! staticLayer.isNull() && scale == g.getInternalContext().getPhysicalPixelScaleFactor()
                           && reach <= (float) y && y >= 3 && x1 > x0 && y1 > y0;
    if (! cacheable)
    {
        drawStatusTexts (g, f, row);
        return;
    }
    // Brought up to date before it is drawn; in most frames the key is equal and this is skipped.
    if (statusStrip.isNull() || ! (row == statusStripKey))
        updateStatusStrip (f, row, { x0, y0, x1 - x0, y1 - y0 });
    juce::Graphics::ScopedSaveState copy (g);
    g.setOpacity (1.0f);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (statusStrip,
                            juce::AffineTransform::translation ((float) x0 - key.offset.x, (float) y0 - key.offset.y)
                                .scaled (1.0f / scale));
}

// Redraws the kept strip (its place on the device grid given) where its
// texts changed: a new figure redraws its own span, anything else (colours,
// width, the layer) the whole strip.
void WaveformDisplay::updateStatusStrip (const PaintFrame& f, const StatusRow& row, juce::Rectangle<int> place)
{
    const auto& key = staticLayerKey;
    const float scale = key.scale;
    juce::Rectangle<int> redraw (place.getWidth(), place.getHeight());
    // Colours, width or layer affect the strip as a whole. If they are unchanged, the difference
    // lies in single cells.
    const bool sameStrip = ! statusStrip.isNull() && statusStrip.getBounds() == redraw
                           && row.colours == statusStripKey.colours && row.width == statusStripKey.width
                           && row.layerGeneration == statusStripKey.layerGeneration;
    if (sameStrip)
    {
        unsigned cells = 0;
        for (int i = 0; i < 4; ++i)
            if (row.texts[(size_t) i] != statusStripKey.texts[(size_t) i]
                || row.warnings[(size_t) i] != statusStripKey.warnings[(size_t) i])
                cells |= 1u << i;
        const auto area = statusCellsArea (cells);
        // From display points to strip pixels, rounded outwards with one pixel more, so no edge of
        // an old text is left standing.
        const int left = (int) std::floor ((float) area.getX() * scale + key.offset.x) - place.getX() - 1;
        const int right = (int) std::ceil ((float) area.getRight() * scale + key.offset.x) - place.getX() + 1;
        redraw = redraw.getIntersection ({ left, 0, right - left, place.getHeight() });
    }
    else if (statusStrip.getBounds() != redraw)
    {
        statusStrip = juce::Image (juce::Image::ARGB, place.getWidth(), place.getHeight(), true);
    }
    // The texts have soft edges, so the old ones must go before new ones are drawn. The clip below
    // keeps the drawing to the same part.
    statusStrip.clear (redraw);
    juce::Graphics strip (statusStrip);
    strip.reduceClipRegion (redraw);
    // Places the display's coordinates as in the layer, then moves the strip's corner to the
    // origin, so the layer's pixels land on whole pixels.
    strip.addTransform (juce::AffineTransform::scale (scale).translated (key.offset.x - (float) place.getX(),
                                                                         key.offset.y - (float) place.getY()));
    strip.setOpacity (1.0f);
    strip.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    // The layer goes in first, as the texts blend with it.
    strip.drawImageTransformed (staticLayer, juce::AffineTransform::translation (-key.offset).scaled (1.0f / scale));
    drawStatusTexts (strip, f, row);
    // Stored last, once the strip shows this row.
    statusStripKey = row;
}

void WaveformDisplay::paintLiveMeter (juce::Graphics& g, const PaintFrame& f) const
{
    const float h = juce::jmax (f.plot.getHeight() - 26.0f, 8.0f);
    const juce::Rectangle<float> meter (f.r.getX() + 4.0f, f.plot.getY() + 18.0f, 6.0f, h);
    g.setColour (f.col (meterBackColour));
    g.fillRoundedRectangle (meter, 3.0f);
    const float v = f.capture.level;
    // A scale of 54 dB with 0 dB at eight ninths of the height: -48 dB is empty, -21 dB is half
    // and +6 dB is full. Levels beyond are clamped.
    const float fraction = v > 0.0f ? juce::jlimit (0.0f, 1.0f, levelDecibels (v) / 54.0f + 8.0f / 9.0f) : 0.0f;
    const float bottom = meter.getY() + h;
    const float top = bottom - h * fraction;
    const float zero = bottom - h * 8.0f / 9.0f;
    if (top < bottom)
    {
        g.setColour (f.col (meterLevelColour));
        // Up to the 0 dB line in the level colour; what rises above it is added in the accent
        // colour below. y grows downwards, so the larger of the two is the lower one.
        g.fillRect (juce::Rectangle<float>::leftTopRightBottom (meter.getX(), juce::jmax (top, zero), meter.getRight(),
                                                                bottom));
        if (top < zero)
        {
            g.setColour (f.col (accentColour));
            g.fillRect (juce::Rectangle<float>::leftTopRightBottom (meter.getX(), top, meter.getRight(), zero));
        }
    }
    g.setColour (f.col (outlineColour));
    g.fillRect (juce::Rectangle<float> (meter.getX() - 1.0f, (float) (int) zero, 8.0f, 1.0f));
}

void WaveformDisplay::paintTrimBadge (juce::Graphics& g, const PaintFrame& f) const
{
    // Drawn over the live wave, at the bounds placeTrimBadge set for this frame.
    g.setColour (f.col (whiteColour));
    g.fillRoundedRectangle (trimBounds, 2.0f);
    g.setColour (f.col (outlineColour));
    auto outline = trimBounds.translated (0.5f, 0.5f);
    outline.setSize (juce::jmax (0.0f, outline.getWidth() - 1.0f), juce::jmax (0.0f, outline.getHeight() - 1.0f));
    g.drawRoundedRectangle (outline, 2.0f, 1.0f);
    g.setColour (f.col (textColour));
    g.setFont (font (9.0f, true));
    g.drawText ("TRIM", trimBounds, juce::Justification::centred, false);
}

void WaveformDisplay::paintDropOverlay (juce::Graphics& g, const PaintFrame& f) const
{
    // Nearly opaque, so the texts stand out while the wave still shows faintly.
    g.setColour (f.col (backgroundBottom, 0.86f));
    g.fillRoundedRectangle (f.r, 2.0f);
    g.setColour (f.col (accentColour));
    auto outline = f.r.translated (2.0f, 2.0f);
    outline.setSize (juce::jmax (0.0f, outline.getWidth() - 4.0f), juce::jmax (0.0f, outline.getHeight() - 4.0f));
    g.drawRoundedRectangle (outline, 2.0f, 2.0f);
    g.setFont (font (12.0f, true));
    g.drawText ("DROP TO LOAD INTO TRACK " + juce::String (track + 1), f.r, juce::Justification::centred, false);
}

// Estimates how many grains sound at once, as density times length. Read by both lookKey and the
// pill, so a changed figure brings a repaint.
WaveformDisplay::OverlapFigures WaveformDisplay::overlapFigures() const
{
    auto value = [this] (const char* id) { return parameterValue (id); };
    // Clamped before the cast, since a float outside the int range is undefined there. NaN and
    // infinities give 0.
    auto truncated = [] (float v)
    { return std::isfinite (v) ? (int) std::trunc (std::clamp (v, -1.0e6f, 1.0e6f)) : 0; };
    const float mirrorTempo = mirror (EngineValue::tempo);
    // The engine's tempo counts if it is a positive number, otherwise the parameter does. What is
    // left is held to 20 to 300, so the divisions below cannot meet a zero tempo.
    double tempo = std::isfinite (mirrorTempo) && mirrorTempo > 0.0f ? mirrorTempo : value ("bpm");
    tempo = std::isfinite (tempo) ? std::clamp (tempo, 20.0, 300.0) : 120.0;

    const bool synced = mirror (EngineValue::globalSyncEnabled) > 0.5f || value ("densitySyncEnabled") > 0.5f;
    const int steps = truncated (value ("stepsTrack"));
    const bool following = steps >= 1 && steps <= 4;
    const int v = truncated (value ("densitySyncDivision"));
    // Values of 16 and above are looked up as division 4. Value 20 also takes its own path below,
    // where the overlap is set directly.
    const int division = v < 16 ? v : 4;
    const double beats = feeds.syncDivisionBeats ? feeds.syncDivisionBeats (division) : 1.0;
    const int order = juce::roundToInt (value ("scatterOrder"));
    const double densityHz = value ("densityHz");

    double density = densityHz;
    if (synced && ! following)
    {
        // Several grains may share a sync period if slices are stepped through: at least one
        // slice, a step above 0.1, no slice markers, a sample source and none of the listed
        // orders.
        const bool walk = v != 20 && sliceCountAtIndex (sliceCountIndex (value ("sliceCount"))) >= 1.0f
                          && std::abs (value ("sliceStep")) > 0.1f && value ("sliceMarkers") <= 0.5f
                          && value ("sourceMode") <= 0.5f && order != 6 && order != 7 && order != 10;
        if (walk)
        {
            // One beat at 120 is 0.5 s, so 4 grains in it make a density of 8 per second.
            const double period = beats * 60.0 / tempo;
            const int grains = feeds.grainsPerSyncPeriod ? feeds.grainsPerSyncPeriod (densityHz, period) : 1;
            density = std::clamp (grains / period, 0.05, 500.0);
        }
        else
        {
            // One grain per period: half a beat at 120 gives 4 per second. Very long periods are
            // counted as one grain in two seconds.
            density = std::min (std::max (tempo / (60.0 * beats), 0.5), 500.0);
        }
    }
    const double size = value ("grainSizeSyncEnabled") > 0.5f
                            ? (double) syncDivisionMs (truncated (value ("grainSizeSyncDivision")), tempo)
                            : (double) value ("grainSizeMs");
    const bool periods = synced && v == 20;
    // 20 grains a second of 100 ms each overlap 20 * 100 * 0.001 = 2 times. Length is in
    // milliseconds, hence the factor.
    double overlap = periods ? (double) value ("grainSizePeriods") : density * size * 0.001;
    const bool link =
        value ("densityLinkEnabled") > 0.5f && ! synced && ! periods && ! ((order >= 5 && order <= 7) || order == 10);
    if (link)
        overlap = std::max (overlap, 2.6 * value ("densityLinkOverlap"));
    if (! std::isfinite (overlap))
        overlap = 0.0;
    const float maxGrains = value ("maxGrains");
    // The estimate itself is left uncapped; the flag just tells the pill that the grain limit is
    // lower.
    const bool capped = ! periods && maxGrains < overlap;

    OverlapFigures figures;
    figures.overlap = overlap;
    figures.neutral = periods || following;
    figures.capped = capped;
    figures.linked = link;
    figures.cap = truncated (maxGrains);
    return figures;
}

WaveformDisplay::OverlapPill WaveformDisplay::overlapPill() const { return pillFor (overlapFigures()); }

WaveformDisplay::OverlapPill WaveformDisplay::pillFor (const OverlapFigures& figures)
{
    const double overlap = figures.overlap;
    OverlapPill pill;
    pill.overlap = overlap;
    juce::String suffix;
    // Checked first, so a neutral figure shows no verdict even when the cap would apply.
    if (figures.neutral)
        pill.colour = juce::Colour (0xFFA8A8A8);
    else if (figures.capped)
    {
        pill.colour = juce::Colour (0xFFE0685A);
        suffix = "  (capped ~" + juce::String (figures.cap) + "x by Max Grains)";
    }
    else
    {
        // Two or more counts as gapless, from one upwards as doubtful and below one as broken.
        // With the link on, the text promises no gaps while the colour still follows the figure.
        pill.colour = juce::Colour (overlap >= 2.0 ? 0xFF5FD68A : (overlap >= 1.0 ? 0xFFE0C34A : 0xFFE0685A));
        suffix = figures.linked ? "  (linked, no gaps)"
                                : (overlap >= 2.0 ? "  (gapless)" : "  (raise Density/Grain Size for no gaps)");
    }
    pill.text = "Overlap " + juce::String (overlap, 1) + "x" + suffix;
    return pill;
}

bool WaveformDisplay::OverlapFigures::operator== (const OverlapFigures& o) const noexcept
{
    return overlap == o.overlap && neutral == o.neutral && capped == o.capped && linked == o.linked && cap == o.cap;
}

juce::Rectangle<float> WaveformDisplay::drawOverlapPill (juce::Graphics& g, const PaintFrame& frame) const
{
    const auto& r = frame.r;
    const auto& plot = frame.plot;
    const auto tone = dim::findTone (this);
    // Most frames show the pill as it was: its text is made again only when
    // its figures changed.
    const auto figures = overlapFigures();
    // Kept between frames although the method is const. The empty text is the sign that nothing
    // has been made yet.
    if (! (shownPill.figures == figures) || shownPill.pill.text.isEmpty())
        shownPill = { figures, pillFor (figures) };
    const auto& shown = shownPill.pill;
    const auto f = font (12.0f, false);
    const float t = measureTextWidth (f, shown.text);
    // e is the right limit; the pill itself ends 6 pixels before it. With a TRIM badge the limit
    // is the badge's left side.
    float e = trimBounds.isEmpty() ? r.getRight() : trimBounds.getX();
    // the pill keeps clear of a region flag it would cover, the END flag first
    const auto flags = regionFlagPills (frame);
    // Moving left of one flag can run into the other, so both are tested twice. The pill ends up
    // left of the flag it touched.
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 2; i-- > 0;)
            if (flags[i].intersects (juce::Rectangle<float> (e - 16.0f - t, plot.getY() + 4.0f, t + 10.0f, 16.0f)))
                e = flags[i].getX();
    const juce::Rectangle<float> pill (e - 16.0f - t, plot.getY() + 4.0f, t + 10.0f, 16.0f);
    if (! g.clipRegionIntersects (pill.getSmallestIntegerContainer().expanded (1)))
        return pill;
    g.setColour (dim::toneColour (tone, backgroundTop));
    g.fillRoundedRectangle (pill, 2.0f);
    g.setColour (dim::toneColour (tone, shown.colour.withAlpha ((juce::uint8) 102)));
    g.fillRoundedRectangle (pill, 2.0f);
    const auto c = shown.colour;
    const juce::Colour edge ((juce::uint8) (c.getRed() * 0.625), (juce::uint8) (c.getGreen() * 0.625),
                             (juce::uint8) (c.getBlue() * 0.625), (juce::uint8) 140);
    g.setColour (dim::toneColour (tone, edge));
    g.drawRoundedRectangle ({ e - 15.5f - t, plot.getY() + 4.5f, std::max (t + 9.0f, 0.0f), 15.0f }, 2.0f, 1.0f);
    g.setColour (dim::toneColour (tone, textColour));
    g.setFont (f);
    g.drawText (shown.text, pill, juce::Justification::centred, false);
    return pill;
}

void WaveformDisplay::drawRuler (juce::Graphics& g, const PaintFrame& f, juce::Rectangle<float> pill) const
{
    const auto& r = f.r;
    const auto& plot = f.plot;
    const auto tone = dim::findTone (this);
    const float width = r.getWidth();
    double duration = 0.0;
    if (bufferMode())
    {
        const auto capture = feeds.captureState ? feeds.captureState (track) : CaptureView {};
        if (capture.capacity > 0 && std::isfinite (capture.sampleRate) && capture.sampleRate > 0.0)
            duration = (double) (capture.firstFill ? capture.filled : capture.capacity) / capture.sampleRate;
    }
    else if (const auto* sample = sampleBuffer (getShownTrack()); sample != nullptr && sample->getNumSamples() >= 1)
    {
        duration = (double) sample->getNumSamples() / juce::jmax (1.0, loadedSampleRate (getShownTrack()));
    }
    // Also stops a zero or NaN duration before it is used as a divisor.
    if (! (std::isfinite (duration) && duration > 0.0) || width <= 40.0f)
        return;

    static constexpr double intervals[] { 0.05, 0.1, 0.25, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600 };
    double interval = 600.0;
    for (double candidate : intervals)
        if ((double) width * candidate / duration >= 70.0)
        {
            interval = candidate;
            break;
        }

    g.setFont (font (9.0f, false));
    const float handleX = width * clamp01 (mirror (EngineValue::position));
    // The triangle that paintPositionHandle draws, with the same 5 pixels to both sides and 7
    // down.
    const juce::Rectangle<float> handleRect (handleX - 5.0f, plot.getY(), 10.0f, 7.0f);
    // the duration label keeps clear of a region flag at the display's left
    juce::Rectangle<float> durationLabel (r.getX() + 5.0f, plot.getY() + 5.0f, 52.0f, 10.0f);
    // START is tested before END, so a label pushed right by the first flag is tested against the
    // second at its new place.
    for (const auto& flag : regionFlagPills (f))
        if (flag.intersects (durationLabel))
            durationLabel.setX (flag.getRight() + 3.0f);
    const bool durationDrawn = ! durationLabel.intersects (handleRect);
    if (durationDrawn && g.clipRegionIntersects (durationLabel.getSmallestIntegerContainer()))
    {
        g.setColour (dim::toneColour (tone, textColour));
        g.drawText (timeText (duration), durationLabel, juce::Justification::centredLeft, false);
    }
    const auto grownHandle = handleRect.expanded (1.0f);
    for (int step = 1;; ++step)
    {
        // Multiplied from the step number and not added up, so errors do not gather. There is no
        // tick at 0, where the duration label sits.
        const double t = interval * step;
        if (t >= duration)
            break;
        const float x = r.getX() + (float) ((double) width * t / duration);
        // No tick is drawn under the handle's triangle or within a pixel of it.
        if (! (x >= handleRect.getX() - 1.0f && x <= handleRect.getX() + 11.0f))
        {
            g.setColour (dim::toneColour (tone, tickColour.withAlpha ((juce::uint8) 217)));
            g.fillRect (juce::Rectangle<float> ((float) (int) x, plot.getY(), 1.0f, 4.0f));
        }
        const juce::Rectangle<float> label (x - 24.0f, plot.getY() + 5.0f, 48.0f, 10.0f);
        // A covered label is left out while its tick, drawn above, stays. Labels are 48 pixels
        // wide, so steps of 70 or more keep them off one another.
        if (label.intersects (pill) || label.intersects (trimBounds)
            || (durationDrawn && label.intersects (durationLabel)) || label.intersects (grownHandle))
            continue;
        // A frame that repaints only the moving strip lays out none of the
        // labels outside it.
        if (! g.clipRegionIntersects (label.getSmallestIntegerContainer()))
            continue;
        juce::String text;
        if (t >= 60.0)
        {
            // From a minute on the text is minutes and seconds, so 90 s reads "1:30".
            const auto n = (long long) std::llround (t);
            text = juce::String (n / 60) + ":" + juce::String (n % 60).paddedLeft ('0', 2);
        }
        else if (interval >= 1.0)
        {
            text = juce::String ((long long) std::llround (t)) + "s";
        }
        else
        {
            // 0.05 s and 0.25 s steps need their second decimal to stay apart
            const int decimals = std::abs (interval * 10.0 - std::round (interval * 10.0)) < 1.0e-9 ? 1 : 2;
            text = juce::String (t, decimals) + "s";
        }
        g.setColour (dim::toneColour (tone, textColour));
        g.drawText (text, label, juce::Justification::centred, false);
    }
}
} // namespace granular
