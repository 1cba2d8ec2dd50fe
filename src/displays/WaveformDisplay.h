#pragma once

#include <JuceHeader.h>

#include "core/DisplayViews.h"
#include "core/TrackPattern.h"
#include "lookandfeel/SharedTimer.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace granular
{
// One track's sample view: the overview of the loaded sample (or the rolling
// live-input buffer), the region, position handle, spray band, freeze point,
// slice markers or rhythm hits, the sounding grains and the playhead, with a
// header, a ruler, a status row and up to two flash messages. The current
// track's display also takes clicks and drags for position, region, freeze
// point, markers and hits, opens the marker menu and accepts sample drops.
// Polls every 16 ms and repaints only what moved: while only the playhead,
// the spray band and the grains move, the strip of columns they cover now and
// covered at the last paint, and the status row when its texts change; the
// whole display when anything else it shows changed, and every 30th tick.
// Message thread only.
class WaveformDisplay : public juce::Component, public juce::FileDragAndDropTarget, private SharedTimer
{
public:
    // Off only to compare the layer drawn whole with the layer drawn as its
    // RGB middle and its rim, which must look the same.
    bool drawsOpaqueInteriorAsRgb = true;
    bool keepsOpaqueInterior() const noexcept { return staticInterior.isValid(); }

    // What the display reads of the engine that the engine does not publish
    // yet; an empty function stands for a fixed default (no sample, no grains,
    // playhead at the mirror's position, no onsets, no hits, no live buffer).
    struct CaptureView
    {
        double sampleRate = 0.0;
        std::int64_t capacity = 0;
        std::int64_t filled = 0;
        std::int64_t writePosition = 0;
        bool firstFill = true;
        const float* summaryMin = nullptr; // 1024 columns each, or null
        const float* summaryMax = nullptr;
        float level = 0.0f;
    };

    struct OnsetHit
    {
        float position = 0.0f;
        int kind = 1;
    };

    // The track values the display follows as the engine holds them (after
    // the scene morph and the computed forms), not as the parameters read.
    enum class EngineValue
    {
        position,
        positionSpread,
        motionAmount,
        regionStart,
        regionEnd,
        freeze,
        freezePositionNorm,
        freezeStyle,
        freezeVariationDepth,
        sliceMarkers,
        sourceMode,
        tempo,
        globalSyncEnabled,
    };

    struct Feeds
    {
        std::function<float (int track, EngineValue)> engineValue; // empty: 0
        // Another track's value of a per-track parameter; empty: the fallback.
        std::function<float (int track, const juce::String& id, float fallback)> trackParameterValue;
        // A click on the overview moved the position there: the audio side
        // jumps to it within the sample of that analysis.
        std::function<void (int track, float position, std::uint64_t analysisId)> postPositionJump;
        std::function<void (int track)> resetLiveInput; // the trim strip was clicked
        std::function<double (int division)> syncDivisionBeats; // empty: a quarter note
        std::function<const juce::AudioBuffer<float>*(int track)> getTrackSampleBuffer;
        std::function<double (int track)> sampleRate; // of the loaded sample
        std::function<int (int track)> sharedSourceTrack; // -1: own sample
        std::function<std::uint64_t (int track)> sampleAnalysisId;
        std::function<std::vector<float> (int track)> onsetPositions; // normalised, ascending
        std::function<int (int track, core::GrainVisualInfo* out, int capacity)> readGrainVisuals;
        std::function<double (int track)> getModulatedPlayhead;
        std::function<std::pair<double, double> (int track)> takePlayheadRange;
        std::function<float (int track, int destination)> getDestinationModulation;
        std::function<float (int track, int index)> getModulationScale;
        std::function<int (int track)> pendingGrains;
        // The grains a synced slice walk plays in one period (seconds) at a
        // density (Hz); an empty function counts one.
        std::function<int (double density, double period)> grainsPerSyncPeriod;
        std::function<std::uint32_t (int track, float* ring64)> hitTrail; // returns the write counter
        std::function<std::array<float, 5> (int track)> autoHitPositions;
        std::function<float (int track)> hitOffset;
        std::function<float (int track)> hitSnapTolerance;
        std::function<std::vector<OnsetHit> (int track)> onsetHits;
        std::function<CaptureView (int track)> captureState;
        std::function<int()> inputChannels;
        std::function<float()> inputPeakLevel;
        std::function<bool()> recordingActive;
        // The audio device's rate for the status row, 0 when no device is
        // open (no rate shown); empty: none shown.
        std::function<double()> deviceSampleRate;
    };

    // The processor's stored-pattern, marker and style-hit services. Empty
    // functions read nothing and store nothing.
    struct TrackEdits
    {
        std::function<TrackPattern (int track)> getTrackPattern;
        std::function<void (int track, const TrackPattern&)> setTrackPattern;
        std::function<std::vector<float> (int track)> getTrackMarkers;
        std::function<void (int track, std::vector<float>)> setTrackMarkers;
        std::function<int (int track, int n, float start, float end)> setEvenTrackMarkers;
        std::function<std::vector<float> (int track, float start, float end)> getSampleHitPositions;
        std::function<std::array<float, 5> (int track)> trackStyleHits;
        std::function<void (int track, int hit, float position)> setTrackStyleHit;
        std::function<void (int track, std::array<float, 5>)> setTrackStyleHits;
        std::function<juce::String (int track)> trackSampleName;
    };

    struct FlashMessage
    {
        juce::String title, line1, line2;
        bool held = false;
        float timeLeft = 0.0f;
    };

    struct HitTrailEntry
    {
        float position = 0.0f;
        std::uint32_t timeMs = 0;
    };

    struct BandSample
    {
        double timeMs = 0.0;
        float low = 0.0f;
        float high = 0.0f;
    };

    // The parameters are the ones the display's gestures move and the current
    // track's values it shows.
    WaveformDisplay (juce::AudioProcessorValueTreeState& parameters, int track);
    ~WaveformDisplay() override;

    Feeds feeds;
    TrackEdits edits;

    std::function<void (const juce::MouseEvent&)> onClick;
    std::function<void (const juce::String&)> onFileDropped;

    void setIsCurrentTrack (bool current);
    // The plain colour the display sits on. Once known, the display paints
    // its rounded corners over it itself and is opaque, so its parent is not
    // repainted under it every frame.
    void setBackdrop (juce::Colour colour);
    bool isCurrentTrack() const noexcept { return isCurrent; }
    void showFlashMessage (const juce::String& title, const juce::String& line1, const juce::String& line2, bool held);
    void releaseFlashMessage (const juce::String& title);
    void setBlockTimeText (const juce::String& text, bool warning);
    void setCpuText (const juce::String& text, bool warning);
    int getShownTrack() const;
    bool isShowingOtherTrack() const { return getShownTrack() != track; }

    // What the current display's "Overlap" pill shows: the overlap, its text
    // and its colour.
    struct OverlapPill
    {
        double overlap = 0.0;
        juce::String text;
        juce::Colour colour;
    };
    OverlapPill overlapPill() const;

    static juce::String timeText (double seconds);
    static bool isLoadableAudioFile (const juce::String& path);

    // The operations behind the mouse (x in pixels).
    void setPositionFromX (int x);
    void setRegionFromX (bool startEdge, int x);
    void setFreezePositionFromX (int x);
    int markerAt (int x) const;
    float markerPositionFromX (int x, bool snap) const;
    int hitAt (int x, int y) const;
    bool hitPositionFromX (float normalisedX, float& position) const;
    float displayedFreezePoint() const;
    float hitDisplayPosition (int slot) const;
    // The START and END flags' pills as the display draws them (empty in
    // buffer mode).
    std::array<juce::Rectangle<float>, 2> regionFlagBounds() const;
    float snapToOnsets (float position, int sourceTrack) const;
    bool isRhythmStyle() const;
    void buildSliceMarkerMenu (juce::PopupMenu& menu, float regionStart, float regionEnd);
    void applyMarkerMenuResult (int result, int menuTrack, float regionStart, float regionEnd);

    // State the tests look at.
    int getDragKind() const noexcept { return dragKind; }
    int getDraggedMarker() const noexcept { return draggedMarker; }
    const FlashMessage& getFlashMessage (int slot) const { return flashMessages[(size_t) juce::jlimit (0, 1, slot)]; }
    const std::vector<std::pair<float, float>>& getOverview() const noexcept { return overview; }
    juce::Rectangle<float> getTrimBounds() const noexcept { return trimBounds; }
    bool isDragHovering() const noexcept { return dragHover; }
    void tick() { timerCallback(); }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

private:
    void timerCallback() override;
    float mirror (EngineValue value) const;
    float parameterValue (const char* id) const;
    float widthForMouse() const noexcept { return (float) juce::jmax (1, getWidth()); }
    void rebuildOverview (const juce::AudioBuffer<float>* buffer);
    void updateHitTrail();
    float glowAt (float position) const;
    std::array<float, 5> styleHits() const;
    std::vector<float> markers (int whichTrack) const;
    void storeMarkers (std::vector<float> positions);
    TrackPattern pattern() const;
    void storePattern (const TrackPattern& p);
    juce::String sampleName (int whichTrack) const;
    const juce::AudioBuffer<float>* sampleBuffer (int whichTrack) const;
    double loadedSampleRate (int whichTrack) const;
    std::vector<float> onsets (int whichTrack) const;
    bool bufferMode() const;
    juce::Rectangle<float> badgeRect (int slot, const std::array<float, 5>& positions) const;
    void beginGesture (const juce::String& id);
    void endGesture (const juce::String& id);
    void addMarkerAt (int x, bool snap);
    void moveMarkerTo (int x, bool snap);
    void removeMarker (int index);
    struct PaintFrame;
    void drawRuler (juce::Graphics& g, const PaintFrame& f, juce::Rectangle<float> pill) const;
    juce::Rectangle<float> drawOverlapPill (juce::Graphics& g, const PaintFrame& f) const;
    // The START and END flags' pills, each centred on its region edge but kept
    // inside the display; none in buffer mode, which draws no region.
    std::array<juce::Rectangle<float>, 2> regionFlagPills (const PaintFrame& f) const;

    PaintFrame makePaintFrame() const;
    void placeTrimBadge (const PaintFrame&);
    void paintLayerOrCache (juce::Graphics&, const PaintFrame&);
    void drawStaticLayer (juce::Graphics&, const PaintFrame&) const;
    void paintStaticLayer (juce::Graphics&, const PaintFrame&) const;
    void paintBackground (juce::Graphics&, const PaintFrame&) const;
    juce::String headerText (const PaintFrame&) const;
    juce::String rightHeaderText (const PaintFrame&) const;
    void paintHeaders (juce::Graphics&, const PaintFrame&) const;
    void paintCaptureWave (juce::Graphics&, const PaintFrame&) const;
    void paintSampleWave (juce::Graphics&, const PaintFrame&) const;
    void paintSprayBand (juce::Graphics&, const PaintFrame&) const;
    void paintPositionHandle (juce::Graphics&, const PaintFrame&) const;
    void paintFreezePoint (juce::Graphics&, const PaintFrame&) const;
    void paintMarkers (juce::Graphics&, const PaintFrame&) const;
    float paintHits (juce::Graphics&, const PaintFrame&) const;
    void paintGrains (juce::Graphics&, const PaintFrame&) const;
    void paintPlayhead (juce::Graphics&, const PaintFrame&) const;

    // What moves every frame, sampled once per tick so that the tick knows
    // exactly what the next paint draws: the playhead, the spray band
    // (normalised, widened to where the playhead swept in the last 110 ms)
    // and the sounding grains (the first `grains` of grainRecords).
    struct Motion
    {
        double playhead = 0.0;
        float bandLow = 0.0f, bandHigh = 0.0f;
        int grains = 0;
        bool sampled = false;
    };
    void sampleMotion();
    juce::Range<int> motionColumns() const;
    bool repaintOnlyMotion();
    // What the rest of the display is drawn from, for telling a frame in
    // which only the moving parts changed.
    // The overlap pill's figures, of which its text and colour are made.
    struct OverlapFigures
    {
        double overlap = 0.0;
        bool neutral = false, capped = false, linked = false;
        int cap = 0;
        bool operator== (const OverlapFigures&) const noexcept;
    };
    OverlapFigures overlapFigures() const;
    static OverlapPill pillFor (const OverlapFigures&);
    struct ShownPill
    {
        OverlapFigures figures;
        OverlapPill pill;
    };
    mutable ShownPill shownPill;
    // What the two headers' texts are made of: comparing these numbers and
    // the shared name costs a tick far less than formatting the texts.
    struct HeaderInputs
    {
        int shown = 0;
        bool other = false, buffer = false, live = false;
        juce::String name;
        bool captureValid = false, firstFill = false, hasSample = false;
        std::int64_t captureLength = 0;
        double captureRate = 0.0, sampleSeconds = 0.0;
        float rs = 0.0f, re = 0.0f;
        bool operator== (const HeaderInputs&) const;
    };
    struct PaintFrame;
    HeaderInputs headerInputs (const PaintFrame&) const;
    struct LookKey
    {
        juce::uint32 colour = 0;
        HeaderInputs headers;
        OverlapFigures pill;
        bool frozen = false;
        std::size_t markers = 0;
        bool operator== (const LookKey&) const;
    };
    LookKey lookKey() const;
    void paintFlashMessages (juce::Graphics&, const PaintFrame&) const;
    // The status row's texts and what its kept strip image was drawn from.
    struct StatusRow
    {
        std::array<juce::String, 4> texts;
        std::array<bool, 4> warnings {};
        std::array<juce::uint32, 2> colours {};
        int width = 0;
        std::uint64_t layerGeneration = 0;
        bool operator== (const StatusRow&) const;
    };
    StatusRow statusRow (const PaintFrame&) const;
    // The span of the row's i-th text over a display this wide, and the part
    // of the row that covers the texts flagged in a mask (bit i for text i),
    // with a margin for glyphs that reach past their span.
    static juce::Range<int> statusCell (int width, int i) noexcept;
    juce::Rectangle<int> statusCellsArea (unsigned cells) const noexcept;
    void drawStatusTexts (juce::Graphics&, const PaintFrame&, const StatusRow&) const;
    void updateStatusStrip (const PaintFrame&, const StatusRow&, juce::Rectangle<int> place);
    void paintStatusRow (juce::Graphics&, const PaintFrame&, float reach);
    void paintLiveMeter (juce::Graphics&, const PaintFrame&) const;
    void paintTrimBadge (juce::Graphics&, const PaintFrame&) const;
    void paintDropOverlay (juce::Graphics&, const PaintFrame&) const;

    // What the kept layer image was drawn from.
    struct StaticLayerKey
    {
        int width = 0, height = 0;
        juce::Point<float> offset;
        float scale = 1.0f;
        std::array<juce::uint32, 4> colours {};
        bool buffer = false;
        std::uint64_t overviewGeneration = 0;
        float regionLo = 0.0f, regionHi = 0.0f;
        HeaderInputs headers;
        bool operator== (const StaticLayerKey&) const;
    };

    juce::AudioProcessorValueTreeState& parameters;
    int track;
    bool isCurrent = false;
    bool dragHover = false;
    std::vector<std::pair<float, float>> overview;
    const juce::AudioBuffer<float>* overviewSource = nullptr;
    int dragKind = 0;
    int draggedMarker = -1;
    float menuPosition = 0.0f;
    int draggedHit = -1;
    std::array<FlashMessage, 2> flashMessages;
    juce::Rectangle<float> trimBounds;
    juce::String blockTimeText { "-- / --ms" };
    bool blockTimeWarning = false;
    juce::String cpuText { "CPU --" };
    bool cpuWarning = false;
    bool needsRepaint = true;
    // The row's texts changed since they were last repainted (bit i for
    // text i), and the sample rate the rate text was last repainted with.
    unsigned statusCellsChanged = 0;
    double statusRate = 0.0;
    int ticksSinceFullRepaint = 0;
    Motion motion;
    juce::Range<int> shownMotion;
    LookKey shownLook;
    std::vector<HitTrailEntry> hitTrail;
    std::uint32_t lastTrailCounter = 0;
    int lastPendingGrains = -1;
    std::array<BandSample, 64> bandHistory {};
    int bandHead = 0;
    int bandCount = 0;
    std::array<float, 15> lastWatched;
    std::vector<core::GrainVisualInfo> grainRecords;
    std::uint64_t overviewGeneration = 0;
    std::optional<juce::Colour> backdrop;
    juce::Image staticLayer;
    StaticLayerKey staticLayerKey;
    std::uint64_t staticLayerGeneration = 0;
    // The layer's opaque middle again, as RGB: an opaque pixel drawn over
    // anything is a plain copy, which the renderer does for an RGB image
    // without the blend it spends on each ARGB pixel. The layer's rim is
    // still drawn from the layer itself.
    juce::Image staticInterior;
    juce::Rectangle<int> staticInteriorArea;
    void keepOpaqueInterior();
    void drawLayerPieces (juce::Graphics&) const;
    juce::Image statusStrip;
    StatusRow statusStripKey;
    struct ParameterSlot
    {
        const char* id = nullptr;
        juce::String name;
        juce::RangedAudioParameter* parameter = nullptr;
        std::atomic<float>* raw = nullptr;
        float fallback = 0.0f;
    };
    mutable std::vector<ParameterSlot> parameterSlots;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformDisplay)
};
} // namespace granular
