#pragma once

#include <JuceHeader.h>

#include <array>
#include <functional>
#include <optional>

// The editor's live-state rules as pure functions: section dimming, per-control
// activity, mode-dependent texts and visibility, computed from a parameter
// reader and a few engine facts. The editor's timer applies the results.
namespace granular::rules
{
// A parameter's plain value by ID; 0 when the ID is unknown.
using ParameterReader = std::function<float (const char*)>;

inline constexpr float activeAlpha = 1.0f;
inline constexpr float dimAlpha = 0.45f;

// Rounded to the nearest integer, halves away from zero.
int roundChoice (float value) noexcept;
inline bool isOn (float value) noexcept { return value > 0.5f; }
inline bool isZeroAmount (float value) noexcept { return ! (value < 0.0f) && ! (value > 0.0f); }

// What the rules need of the engine and the clock, beyond the parameters.
struct LiveFacts
{
    int activeTrack = 0;
    int harmonyLeader = -1;
    std::array<bool, 4> hitsAvailable {};
    std::array<bool, 4> stepsAvailable {};
    bool freezeStyleLocked = false;
    bool clockInEnabled = false;
    bool stereoMotionActive = false;
};

// The terms computed once per tick.
struct Terms
{
    bool globalSync = false, freezeOn = false, engineOn = false, freezeIdle = false, engineOnly = false;
    bool noteMode = false;
    int effectiveStyle = 0;
    bool liveOwn = false, rhythmDriven = false, fullHaze = false, hazeLock = false, windowLocked = false;
    bool following = false, followedEvents = false;
    int grains = 1;
    bool walkFollowsLeader = false, chordActive = false, filterOn = false;
    bool freezeSequence = false;
};

Terms computeTerms (const ParameterReader&, const LiveFacts&);
// The walk is off and follows another track's lead in any follow mode: the
// scale display then shows the leader's scale.
bool walkFollowsLead (const ParameterReader&, const LiveFacts&);

// The 26 section conditions in group order, true = inactive.
inline constexpr int numSectionGroups = 26;
std::array<bool, numSectionGroups> sectionInactiveFlags (const ParameterReader&);

// True when a route of the table with this source has a non-zero amount.
bool sourceHasRoutes (const ParameterReader&, int source);

// Per-control activity: the control IDs the editor looks up, each with active
// (alpha 1.0) or inactive (0.45). Controls without a row here keep their alpha.
bool controlActive (const char* controlId, const ParameterReader&, const Terms&, const LiveFacts&);
// Whether controlActive has a rule for the control (the editor applies only those).
bool hasControlRule (const char* controlId);

// Visibility of the knobs that share a cell.
struct Visibility
{
    bool grainSizeMs = true, grainSizeSyncDivision = false, grainSizePeriods = false;
    bool delayTimeMs = true, delaySyncDivision = false;
    bool regionKnobs = true, liveKnobs = false;
    bool resonatorKnobs = true, strikeKnobs = false;
};
Visibility computeVisibility (const ParameterReader&, const Terms&);

// Captions that follow a mode.
std::array<const char*, 5> bodyCaptions (int model);
const char* freezeSnapCaption (int effectiveStyle);
const char* freezeSwayCaption (int effectiveStyle);
const char* sliceCountCaption (bool markers);
const char* delayFeedbackCaption (bool taps);
const char* sustainCaption (float source);

// Toolbar and status texts.
juce::String recordTimeText (juce::int64 recordedSamples, double recorderRate);
struct StatusText
{
    juce::String text;
    bool warning = false;
};
double blockBudgetMs (int blockSize, double sampleRate);
StatusText blockTimeText (double peakMs, int blockSize, double sampleRate);
StatusText cpuText (bool standalone, double usage);
// The window's word when the standalone app has no audio device open (empty
// otherwise, and when hosted): the processor then renders nothing.
juce::String audioDeviceStatusText (bool standalone, bool deviceOpen);
juce::String lfoRateStatus (bool ownSync, bool globalSync, float division, float rateHz);
const char* noteDivisionName (int index);

// Note-mode knob texts and parsing.
juce::String onOffText (double value);
juce::String scaledCentsText (double value);
double scaledValueFromText (const juce::String& text);

// Mode-dependent knob texts: each gets the fallback text to use outside its mode.
bool isRhythmStyle (const ParameterReader&);
juce::String freezeSwayText (double value, const ParameterReader&, const juce::String& fallback);
juce::String freezeSnapText (double value, const ParameterReader&, const juce::String& fallback);
// styleOn: the knob's snap interval is above 0 ("freezeStyle" is not "Off").
juce::String freezeVariationText (double value, bool styleOn, const juce::String& fallback);
double freezeVariationSnap (const ParameterReader&);
double freezeVariationSnapAt (double value, const ParameterReader&);
// Nothing when the text holds no "/" (the previous parser decides).
std::optional<double> divisionFromText (const juce::String& text);
juce::String ringsStructureText (double value, const ParameterReader&, const juce::String& fallback);
// Envelope 0 or 1, own index 0 attack, 1 decay, 2 release; tempo slots of the
// edited track (0 when unknown).
juce::String cloudEnvTimeText (double value, int envelope, int index, const ParameterReader&, double syncTempo,
                               double followedTempo, const juce::String& fallback);

// Play Grain blink: the alpha for this tick and the advanced counter.
float blinkAlpha (bool waiting, int& blinkTicks);
} // namespace granular::rules
