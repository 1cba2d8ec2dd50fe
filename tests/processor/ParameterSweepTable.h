/*
 * Holds, as constant data, the script of a listening test: which control to move, in which musical
 * setting, to what value, and which audible change then counts as a pass. The first table makes
 * one move per parameter; where a control has a plain meaning, its row also names a direction,
 * built from a measure and a sign, so that a change of the wrong kind does not pass. The second
 * table goes further for choices and compares their options with one another. Rows name parameters
 * and contexts by text, and everything is a compile-time constant, so the header needs no set-up.
 */
#pragma once

// One row per parameter of the catalogue: the context in which the parameter
// acts, the value it is moved to there while the track plays, and what moving
// it must change. The ranges and defaults stay in the catalogue; a row adds
// only what the sweep needs. Contexts are named here and built in
// ParameterSweepTest.cpp; rows that share a context share its baseline render.
namespace vesmar::sweep
{
// The two values ask for opposite results, so a row with the wrong one fails: a control marked as
// display only that reaches the audio breaks the bit-equal check, and a control marked as sound
// that does nothing leaves the output as it was.
enum class Effect
{
    // The default of a row, which is why nearly all rows leave the field out.
    Sound, // the rendered output changes
    // Used by the masterView row. Checking that the value is kept matters here, because a
    // parameter that ignored its move would leave the output unchanged just as well.
    DisplayOnly, // only a display reads it: the output stays bit-equal, the value is kept
};

// A measure of the sound after the move whose sign of change the row states
// (SoundMeasures.h has each one).
enum class Measure
{
    // For rows that ask for a difference but do not say which way. Many controls have no honest
    // direction: a new scan pattern or LFO shape sounds different, but not reliably louder or
    // brighter.
    None,
    // Named by the gain and volume rows and by the sustain of both cloud envelopes, which sets the
    // level at which a held envelope rests while it is routed to volume.
    Level, // louder
    // A ratio between the channels rather than the level of one of them, so a move that makes both
    // channels louder by the same factor does not count as a pan.
    RightOverLeft, // more to the right
    // Side is the difference of the two channels and mid is their sum. A mono signal has no side
    // at all, so a width control moved to 0 should drive this ratio down whatever the overall
    // level does.
    SideOverMid, // wider
    // The balance point of the spectrum. It serves tone colour and pitch alike: an EQ boost shifts
    // it by weighting the bands, a transposition by moving the partials themselves. A row
    // therefore needs a context in which only one of the two can explain the change.
    Centroid, // brighter or higher
    // Looks at the gaps because the dry grains would otherwise dominate the reading: a reverb tail
    // that loses its highs hardly moves the centroid of the whole sound. It needs a context sparse
    // enough to have gaps.
    QuietCentroid, // what fills the gaps of a sparse cloud is brighter
    // Differs from the centroid in that pitches scattered evenly above and below the centre leave
    // the balance point alone but widen the spectrum. Counting in octaves gives equal weight to
    // equal musical distances.
    Spread, // more pitches at once (the spectrum's spread in octaves)
    // Serves the EQ's mid gain, where the centroid would be a poor witness: energy added in the
    // middle of the spectrum can pull the balance point either way, depending on the material.
    MidBand, // more energy around 1 kHz, the EQ's mid band at its default
    // Reads grain length as the share of time that is filled. In a dense cloud the grains overlap
    // and the share is already close to full, so longer grains could not raise it.
    Occupancy, // a sparse cloud's grains sound more of the time: longer grains
    // Counts beginnings, so it tells more grains from longer ones, which would both raise the
    // occupancy. Overlapping grains hide each other's starts, which is why the density row uses a
    // sparse context.
    Onsets, // more onsets per second: more grains
    // Covers length and loudness together, as either one raises the energy found in the gaps. The
    // rows that name it all use sparse contexts, where a gap holds little except what the effect
    // leaves behind.
    Tail, // the gaps of a sparse cloud fill: a longer or louder tail
    // Shared by the delay time and the looped envelopes. In a looped envelope the stages follow
    // one another, so lengthening the attack, the decay or the release makes the whole cycle
    // longer.
    Repeat, // the level repeats itself after a longer time: a longer echo or cycle
};

// A claim about the sound in two parts: what to measure and which way it must go. It states no
// amount, so a row does not have to predict how strong an effect is.
struct Direction
{
    // None together with sign 0 is the empty claim. Rows that leave the direction out, or write {}
    // to reach the field behind it, get exactly this.
    Measure measure = Measure::None;
    // 1 when the measure must rise, -1 when it must fall, and 0 when nothing is claimed.
    int sign = 0;
};
// Building directions through this pair keeps the sign at 1 or -1 whenever a measure is named.
// Being constexpr, they can initialise the constants below and, through them, the table itself.
constexpr Direction up (Measure m) { return { m, 1 }; }
constexpr Direction down (Measure m) { return { m, -1 }; }

// The field order is part of the table's format, because rows are filled by position. The last two
// fields have defaults and may be left out, but only from the end: a row that sets the effect must
// write something for the direction, as masterView does with {}. A new field belongs at the end
// with a default, or every row has to change.
struct SweepRow
{
    // The parameter's identifier as text. The compiler cannot check it, so renaming a parameter
    // means changing it here and in optionRows as well. Similar controls are not always spelled
    // alike: the routes to the body and the reverb start with lfo, while those to scan, smear and
    // the freeze position start with lfo1.
    const char* id;
    // Chosen so that the parameter has something to act on: a filter cutoff is silent with the
    // filter off, and a retrigger mode needs hits to react to. The text is the key by which rows
    // share a baseline, so spelling counts, and a reused context saves a render. A setting such as
    // "LFO 1 to pitch" serves a whole group of controls, while "host tempo 90 BPM, density sync"
    // exists for one row.
    const char* context;
    // Has to differ from what the context already sets, or the move would be no move and the
    // output could not change. Hence the switches that go to 0: lfoEnabled is tested in a context
    // where LFO 1 is already running, so the row turns it off. The unit is the parameter's own:
    // 150 is milliseconds for grainSizeMs, -12 is decibels for masterGainDb, and 9 is an index for
    // chordSet. The value is not a 0 to 1 position unless the parameter's range happens to be
    // that.
    float value; // plain value (choice and int parameters: the index or the number)
    // Narrows the check from "something changed" to "it changed this way", which catches a control
    // wired backwards. Left out, it claims nothing, and the row still demands a difference.
    Direction direction {}; // the way the sound must move, when the control's meaning gives one
    // Stands last because it is the field that rows need least often.
    Effect effect = Effect::Sound;
};

// The directions the rows name.
constexpr Direction louder = up (Measure::Level);
// Used where a gain goes down: -12 dB leaves about a quarter of the amplitude, and the -20 dB of
// the freeze shuffle a tenth, so the drop is far larger than the random variation one would expect
// between two grain clouds.
constexpr Direction quieter = down (Measure::Level);
// The measure is right over left, so a move to the left is a fall. The panCenter row goes to -0.8,
// which also fixes the sign convention: negative values are on the left.
constexpr Direction toTheLeft = down (Measure::RightOverLeft);
// For panSpread and freezeStereoWidth, both moved to 1. Neither has to move the centre of the
// image, so this says nothing about left or right.
constexpr Direction wider = up (Measure::SideOverMid);
// For masterWidth and chorusSpread, both moved to 0. The test is possible only because their
// contexts have some width to lose; a mono baseline would leave nothing to measure.
constexpr Direction narrower = down (Measure::SideOverMid);
// Does not always mean that highs were added. The low cut at 200 Hz and the high-pass filter take
// lows away, and the mid band moved up to 3000 Hz carries its boost along; all of these shift the
// balance upward, as the high shelf's 12 dB does.
constexpr Direction brighter = up (Measure::Centroid);
// Likewise covers a boost as well as a cut: masterEqLowDb at 12 dB makes the lows heavier and so
// pulls the balance down, while the cutoff at 300 Hz removes the highs.
constexpr Direction darker = down (Measure::Centroid);
// For the damping of the bus reverb and of the track's reverb. Plain darker would read the dry
// grains too, which damping does not touch, and the change might drown in them.
constexpr Direction darkerTail = down (Measure::QuietCentroid);
// Seven semitones multiply a frequency by about 1.5, and 50 cents by about 1.03, so the
// pitchFineCents row asks for a much smaller shift than pitchSemitones. Both use the tone cloud,
// where a clear pitch lets so small a move show.
constexpr Direction higher = brighter; // the centroid follows the pitch
// Named by the strikeTune row, which tunes the struck body down to 300 Hz, and reused for moves
// towards the start of the rising tone.
constexpr Direction lower = darker;
// Turns a place in the source into a pitch, which can be measured, whereas a position in ordinary
// material cannot. It holds only in contexts built on the tone source, so a row that names it must
// use one of them. Reading from 0.75 must then sound higher than reading from an earlier place,
// and a regionStart at 0.5 shuts out the lower first half.
constexpr Direction laterInTheTone = higher; // the tone source rises through its length
// For regionEnd at 0.2, which leaves only the first fifth of the tone to read from. Its top is
// gone, so the average pitch falls although no pitch control has moved.
constexpr Direction earlierInTheTone = lower;
// Fits positionSpread as well as pitchSpread: in a tone that rises through its length, grains read
// from scattered places have scattered pitches. On a source of constant pitch the position spread
// would not show here.
constexpr Direction morePitches = up (Measure::Spread);
// Applies to the gain of the mid band alone. The row that moves the band's frequency to 3000 Hz
// claims brighter instead, since its boost leaves the region that this measure watches, and the
// row for the band's Q claims no direction.
constexpr Direction moreMid = up (Measure::MidBand);
// For grainSizeMs at 150 in the sparse tone cloud. The same parameter counted in periods and the
// size spread claim no direction, as their effect on the filled time is less plain.
constexpr Direction longerGrains = up (Measure::Occupancy);
// For densityHz at 12, in the same sparse context as the grain size row. The two rows are a pair:
// one must fill more time and the other must add beginnings, so swapping the two controls would be
// noticed.
constexpr Direction moreGrains = up (Measure::Onsets);
// Covers controls that act in different ways: a send or a mix makes the tail louder, while reverb
// size and delay feedback make it last longer. Only the first bus send claims it; the sends of the
// other tracks are tested with four tracks playing, where there are fewer gaps to listen to.
constexpr Direction longerTail = up (Measure::Tail);
// For the delay time at 400 ms and the attack, decay and release of the looped envelopes. The row
// must raise the time above the context's own, since a shorter one would turn the sign round. The
// feedback row in the same delay context claims a longer tail instead: it changes how many echoes
// are heard, not how far apart they are.
constexpr Direction longerRepeat = up (Measure::Repeat);

// clang-format off
inline constexpr SweepRow sweepRows[] = {
    // Position, figure layer, scatter, scan, region, freeze
    { "position", "tone cloud", 0.75f, laterInTheTone },
    { "positionSpread", "tone cloud", 0.6f, morePitches },
    { "vesmarEnabled", "cloud", 1.0f },
    { "vesmarLayer", "vesmar layers", 0.8f },
    { "vesmarLayerWidth", "vesmar layers", 1.0f },
    { "scatterRotation", "cloud", 0.4f },
    { "scatterOrder", "cloud", 6.0f },                  // Rain
    { "scatterBias", "cloud", 1.0f },
    { "scanSpeed", "cloud", 1.0f },
    { "scanPingPong", "scanning", 1.0f },
    { "scanSync", "cloud", 6.0f },                      // 1/4
    { "regionStart", "tone cloud", 0.5f, laterInTheTone },
    { "regionEnd", "tone cloud", 0.2f, earlierInTheTone },
    { "freeze", "cloud", 1.0f },
    // Size, density, tempo, steps, slices
    { "grainSizeMs", "sparse tone cloud", 150.0f, longerGrains },
    { "grainSizePeriods", "Note mode + MIDI notes", 8.0f },
    { "grainSizeSpread", "cloud", 0.9f },
    { "densityHz", "sparse tone cloud", 12.0f, moreGrains },
    { "densityLinkEnabled", "sparse cloud", 0.0f },
    { "densityLinkOverlap", "sparse cloud", 4.0f },
    { "bpm", "density sync", 60.0f },
    { "densitySyncEnabled", "cloud", 1.0f },
    { "densitySyncDivision", "density sync", 2.0f },    // 1/4
    { "stepsGrains", "following track 2 steps", 0.0f }, // 4 grains -> 1
    { "stepsGhosts", "following track 2 steps", 2.0f }, // Steps
    { "stepsEvery", "following track 2 steps", 1.0f },  // Every 2
    { "stepsTrack", "track 2 playing", 2.0f },          // Follow 2
    { "stepsMode", "following track 2 steps", 2.0f },   // Burst
    { "grainSizeSyncEnabled", "cloud", 1.0f },
    { "grainSizeSyncDivision", "grain size sync", 12.0f }, // 1/4
    { "densitySyncHostTempo", "host tempo 90 BPM, density sync", 0.0f },
    { "sliceCount", "cloud", 8.0f },
    { "sliceStep", "slices", 100.0f },
    { "sliceMarkers", "slices and markers", 1.0f },
    // Pitch, chords, chord walk, melody, scale
    { "pitchSemitones", "tone cloud", 7.0f, higher },
    { "pitchFineCents", "tone cloud", 50.0f, higher },
    { "pitchSpread", "tone cloud", 12.0f, morePitches },
    { "pitchGlide", "cloud", 12.0f },
    { "chordSet", "cloud", 9.0f },                      // Major
    { "chordOrder", "chord", 1.0f },                    // Down
    { "chordRate", "chord", 2.0f },                     // Beat
    { "walkLength", "chord at 300 BPM", 1.0f },         // 1 Bar
    { "walkMood", "chord walk", 2.0f },                 // Strange
    { "walkPatience", "chord walk", 0.0f },
    { "walkLock", "chord walk", 2.0f },                 // Chord
    { "walkFollow", "track 2 walks chords", 2.0f },     // Chord
    { "walkSeqLength", "chord walk", 2.0f },            // 8
    { "walkMutate", "chord walk", 100.0f },
    { "walkVoicing", "chord walk", 2.0f },              // Spread
    { "walkColour", "chord walk", 100.0f },
    { "walkCadence", "chord walk", 1.0f },
    { "walkStrum", "stacked chord", 50.0f },
    { "melodyLength", "Major scale", 2.0f },            // 16: the melody runs
    { "melodyOn", "Major scale", 1.0f },
    { "melodySteps", "melody", 4.0f },
    { "melodyRange", "melody, octave leaps", 2.0f },                  // +-2
    { "melodyRest", "melody", 90.0f },
    { "melodyOctave", "melody", 100.0f },
    { "melodyBody", "melody and body", 1.0f },
    { "pitchScaleType", "pitch spread", 1.0f },         // Major
    { "pitchScaleRoot", "scale and pitch spread", 5.0f },
    // Pan, amplitude, direction, grain window
    { "panSpread", "cloud", 1.0f, wider },
    { "panCenter", "cloud", -0.8f, toTheLeft },
    { "ampSpreadDb", "cloud", 24.0f },
    { "reverseProbability", "cloud", 1.0f },
    { "reverseAlternate", "half reversed", 1.0f },
    { "windowShape", "cloud", 2.0f },                   // Gaussian
    { "windowShapeParam", "Tukey window", 0.05f },
    { "windowWarp", "cloud", 0.8f },
    { "windowAttackMs", "cloud", 20.0f },
    { "windowRise", "cloud", 0.8f },
    { "windowFall", "cloud", -0.8f },
    { "windowVary", "cloud", 1.0f },
    { "windowVaryMode", "window vary", 1.0f },          // Round
    { "windowMorph", "cloud", 1.0f },
    { "windowRipple", "cloud", 0.8f },
    { "windowRippleShape", "window ripple", 1.0f },     // Drift
    { "windowRate", "window ripple", 20.0f },
    { "windowRateMode", "window ripple", 1.0f },        // Note
    { "windowRatio", "window ripple at a note rate", 9.0f },
    { "windowSyncDiv", "window ripple at a synced rate", 0.0f },
    { "windowRing", "Sinc window", 1.0f },
    { "windowSteps", "cloud", 5.0f },                   // 8
    { "windowFreezeStyle", "freeze rhythm", 1.0f },
    // Scene morph, drift, source, play, freeze
    { "sceneMorphEnabled", "scenes A and B, morph on", 0.0f },
    { "sceneMorph", "scenes A and B, morph on", 1.0f },
    { "sceneMorphY", "four scenes, morph on", 0.0f },
    { "sceneMorphTime", "scenes A and B, gliding to B", 2.0f },
    { "driftAmount", "Drift to grain size", 1.0f },
    { "driftRate", "Drift on, to grain size", 4.0f },
    { "sourceMode", "live input", 1.0f },               // Live Input
    { "liveInputGain", "live input source", 24.0f, louder },
    { "liveFeedback", "live input source", 0.8f },
    { "grainEnginePlaying", "cloud", 0.0f },
    { "freezePositionNorm", "tone freeze", 0.9f, laterInTheTone },
    { "freezeShuffleAmount", "freeze on", 1.0f },
    { "freezeShuffleGainDb", "freeze on", -20.0f, quieter },
    { "freezeShuffleWidth", "freeze shuffle", 0.5f },
    { "freezeSource", "freeze on, track 2 playing", 2.0f }, // Track 2
    { "freezeDensityOverlap", "freeze on", 8.0f },
    { "freezeBalance", "freeze on", -1.0f },
    { "freezeStyle", "freeze on", 1.0f },               // Rhythm 1
    { "freezeSnareCycle", "freeze rhythm", 1.0f },      // 12
    { "freezeHatsCycle", "freeze rhythm", 1.0f },       // 12
    { "freezeStep", "freeze rhythm", 0.0f },            // 1/8
    { "freezeSway", "freeze on", 1.0f },
    { "freezeVariation", "freeze rhythm", 0.25f },      // a shift of four sixteenths
    { "freezeSnap", "freeze rhythm", 1.0f },
    { "freezeStereoWidth", "freeze on", 1.0f, wider },
    // Track volume, master bus
    { "mainCloudVolumeDb", "cloud", -12.0f, quieter },
    { "masterGainDb", "cloud", -12.0f, quieter },
    { "masterEqLowDb", "cloud", 12.0f, darker },
    { "masterEqMidDb", "cloud", 12.0f, moreMid },
    { "masterEqMidHz", "EQ mid boost", 3000.0f, brighter },
    { "masterEqMidQ", "EQ mid boost", 5.0f },
    { "masterEqHighDb", "cloud", 12.0f, brighter },
    { "masterWidth", "cloud", 0.0f, narrower },
    { "masterView", "cloud", 2.0f, {}, Effect::DisplayOnly }, // the master display's page
    // Sends, bus reverb, master dynamics
    { "busSend1Db", "sparse clicks", 0.0f, longerTail },
    { "busSend2Db", "four tracks playing", 0.0f },
    { "busSend3Db", "four tracks playing", 0.0f },
    { "busSend4Db", "four tracks playing", 0.0f },
    { "busReverbSize", "sparse, bus send 1 open", 1.0f, longerTail },
    { "busReverbDamping", "sparse, bus send 1 open", 1.0f, darkerTail },
    { "masterLowCutHz", "cloud", 200.0f, brighter },
    { "masterDrive", "cloud", 1.0f },
    { "masterGlue", "cloud", 1.0f },
    { "masterCompReleaseMs", "glue on", 1000.0f },
    // Grain limit, filter, diffuser
    { "maxGrains", "cloud", 1.0f },
    { "filterEnabled", "cloud", 1.0f },
    { "filterType", "filter on", 1.0f, brighter },  // High-pass
    { "filterCutoffHz", "filter on", 300.0f, darker },
    { "filterResonance", "filter on", 8.0f },
    { "filterModel", "filter on", 1.0f },               // Ladder
    { "filterSlope", "ladder filter", 0.0f },           // 12 dB
    { "filterDrive", "filter on", 8.0f },
    { "filterMix", "filter on", 0.0f },
    { "diffuseAmount", "cloud", 1.0f },
    // Body resonator, strike exciter
    { "ringsEnabled", "cloud", 1.0f },
    { "ringsFrequencyHz", "body on", 600.0f, higher },
    { "ringsStructure", "body on", 0.9f },
    { "ringsBrightness", "body on", 1.0f },
    { "ringsDamping", "body on", 1.0f },
    { "ringsPosition", "body on", 0.1f },
    { "ringsMix", "body on", 1.0f },
    { "ringsModel", "body on", 1.0f },                  // String
    { "strikeTune", "strike body", 300.0f, lower },
    { "strikeDecay", "strike body", 2000.0f },
    { "strikeColor", "strike body", 1.0f },
    { "strikeExcite", "strike body", 0.0f },
    { "strikeChance", "strike body", 1.0f },
    { "ringsNoteTracking", "body in Note mode", 1.0f },
    { "bodyFollow", "body in Note mode", 1.0f },        // Note
    { "bodyVoices", "body on", 2.0f },                  // 4
    { "bodyStrum", "body with four voices", 1.0f },     // 1 Grain
    // Delay, grain feedback
    { "delayTimeMs", "sparse delay", 400.0f, longerRepeat },
    { "delayFeedback", "sparse delay", 0.9f, longerTail },
    { "delayMix", "sparse clicks", 0.5f, longerTail },
    { "delayVintage", "delay on", 1.0f },
    { "delayRepeatRate", "tape delay", 1.0f },
    { "delayIntensity", "tape delay", 1.0f },
    { "delayEchoHeads", "tape delay", 0.0f },           // 1
    { "delaySync", "delay on", 1.0f },
    { "delaySyncDivision", "synced delay", 9.0f },      // 1/4
    { "delayHold", "delay on", 1.0f },
    { "delayTaps", "delay on", 1.0f },
    { "delayTapCount", "tap delay", 2.0f },
    { "delayTapShape", "tap delay", 1.0f },
    { "delayTapWidth", "tap delay", 1.0f },
    { "grainFeedbackAmount", "cloud", 1.0f },
    // Reverb
    { "reverbSize", "sparse reverb", 1.0f, longerTail },
    { "reverbDamping", "sparse reverb", 1.0f, darkerTail },
    { "reverbMix", "sparse clicks", 0.5f, longerTail },
    { "reverbType", "reverb on", 4.0f },                // Hall
    { "reverbHold", "reverb on", 1.0f },
    { "reverbShimmer", "reverb on", 1.0f },
    { "reverbShift", "shimmer reverb", 0.0f },          // -12
    // Vibrato, flanger, chorus
    { "vibratoEnabled", "cloud", 1.0f },
    { "vibratoRateHz", "vibrato on", 12.0f },
    { "vibratoDepthMs", "vibrato on", 50.0f },
    { "flangerRateHz", "flanger on", 5.0f },
    { "flangerDepthMs", "flanger on", 8.0f },
    { "flangerFeedback", "flanger on", -0.9f },
    { "flangerMix", "cloud", 0.5f },
    { "chorusRateHz", "chorus on", 5.0f },
    { "chorusDepthMs", "chorus on", 10.0f },
    { "chorusDelayMs", "chorus on", 5.0f },
    { "chorusVoices", "chorus on", 4.0f },
    { "chorusSpread", "chorus on", 0.0f, narrower },
    { "chorusToneHz", "chorus on", 2000.0f },
    { "chorusMix", "cloud", 0.5f },
    // LFO 1, global clock, tuning
    { "lfoEnabled", "LFO 1 to pitch", 0.0f },
    { "lfoShape", "LFO 1 to pitch", 2.0f },             // Square
    { "lfoRateHz", "LFO 1 to pitch", 8.0f },
    { "lfoSyncEnabled", "LFO 1 to pitch", 1.0f },
    { "globalSyncEnabled", "cloud", 1.0f },
    { "globalBpm", "global sync", 60.0f },
    { "tuningMode", "pitch 7 st", 1.0f },               // Just
    { "lfoSyncDivision", "LFO 1 synced to pitch", 7.0f }, // 1/32
    { "lfoStartPhase", "LFO 1 to pitch", 180.0f },
    { "lfoTrigMode", "LFO 1 triggered by hits", 2.0f }, // Trig -> Hold: held from the next hit
    { "lfoTrigSource", "LFO 1 triggered to pitch", 1.0f }, // Track 1 Hits
    { "lfoTrigEvery", "LFO 1 triggered by hits", 3.0f },   // 4
    { "lfoSteps", "LFO 1 to pitch", 4.0f },
    { "lfoSmooth", "LFO 1 stepped to pitch", 1.0f },
    { "lfoStereoPhase", "LFO 1 to cutoff", 180.0f },
    // LFO 2
    { "lfo2Enabled", "LFO 2 to pitch", 0.0f },
    { "lfo2Shape", "LFO 2 to pitch", 2.0f },
    { "lfo2RateHz", "LFO 2 to pitch", 8.0f },
    { "lfo2SyncEnabled", "LFO 2 to pitch", 1.0f },
    { "lfo2SyncDivision", "LFO 2 synced to pitch", 7.0f },
    { "lfo2StartPhase", "LFO 2 to pitch", 180.0f },
    { "lfo2TrigMode", "LFO 2 triggered by hits", 2.0f },
    { "lfo2TrigSource", "LFO 2 triggered to pitch", 1.0f },
    { "lfo2TrigEvery", "LFO 2 triggered by hits", 3.0f },
    { "lfo2Steps", "LFO 2 to pitch", 4.0f },
    { "lfo2Smooth", "LFO 2 stepped to pitch", 1.0f },
    { "lfo2StereoPhase", "LFO 2 to cutoff", 180.0f },
    // Stagger, tilt
    { "lfoStagger", "Note mode chord, LFO 1 to volume", 1.0f },
    { "lfo2Stagger", "Note mode chord, LFO 2 to pitch", 1.0f },
    { "lfoTilt", "LFO 1 to pitch", 1.0f },
    { "lfo2Tilt", "LFO 2 to pitch", 1.0f },
    // Random
    { "randomEnabled", "Random to pitch", 0.0f },
    { "randomRate", "Random to pitch", 5.0f },          // 1/4
    { "randomEvery", "Random to pitch on track 1 hits", 3.0f }, // 4
    { "randomSpread", "Random to pitch", 1.0f },
    { "randomDejaVu", "Random to pitch", 1.0f },
    { "randomLength", "Random deja vu to pitch", 0.0f }, // 1
    { "randomFocus", "Random to pitch in a scale", 4.0f }, // Root
    { "randomMaxStep", "Random to pitch", 0.1f },
    { "randomBias", "Random to pitch", 1.0f },
    // Modulation routes
    { "lfoToPosition", "route from LFO 1", 0.8f },
    { "lfoToGrainSize", "route from LFO 1", 0.8f },
    { "lfoToDensity", "route from LFO 1", 0.8f },
    { "lfoToPitch", "route from LFO 1", 0.8f },
    { "lfoToPan", "route from LFO 1", 0.8f },
    { "lfoToVesmarLayer", "route from LFO 1", 0.8f },
    { "lfoToScatterRotation", "route from LFO 1", 0.8f },
    { "lfoToCutoff", "route from LFO 1", 0.8f },
    { "lfoToResonance", "route from LFO 1", 0.8f },
    { "lfoToSceneMorph", "scene morph routes", 0.8f },
    { "lfoToSceneMorphY", "scene morph routes", 0.8f },
    { "lfoToPositionSpread", "route from LFO 1", 0.8f },
    { "lfoToBodyStructure", "route from LFO 1", 0.8f },
    { "lfoToBodyBrightness", "route from LFO 1", 0.8f },
    { "lfoToBodyDamping", "route from LFO 1", 0.8f },
    { "lfoToBodyPosition", "route from LFO 1", 0.8f },
    { "lfoToBodyMix", "route from LFO 1", 0.8f },
    { "lfoToVolume", "route from LFO 1", 0.8f },
    { "lfoToPanSpread", "route from LFO 1", 0.8f },
    { "lfoToReverbMix", "route from LFO 1", 0.8f },
    { "lfoToDelayMix", "route from LFO 1", 0.8f },
    { "lfo2ToPosition", "route from LFO 2", 0.8f },
    { "lfo2ToGrainSize", "route from LFO 2", 0.8f },
    { "lfo2ToDensity", "route from LFO 2", 0.8f },
    { "lfo2ToPitch", "route from LFO 2", 0.8f },
    { "lfo2ToPan", "route from LFO 2", 0.8f },
    { "lfo2ToVesmarLayer", "route from LFO 2", 0.8f },
    { "lfo2ToScatterRotation", "route from LFO 2", 0.8f },
    { "lfo2ToCutoff", "route from LFO 2", 0.8f },
    { "lfo2ToResonance", "route from LFO 2", 0.8f },
    { "lfo2ToSceneMorph", "scene morph routes", 0.8f },
    { "lfo2ToSceneMorphY", "scene morph routes", 0.8f },
    { "lfo2ToPositionSpread", "route from LFO 2", 0.8f },
    { "lfo2ToBodyStructure", "route from LFO 2", 0.8f },
    { "lfo2ToBodyBrightness", "route from LFO 2", 0.8f },
    { "lfo2ToBodyDamping", "route from LFO 2", 0.8f },
    { "lfo2ToBodyPosition", "route from LFO 2", 0.8f },
    { "lfo2ToBodyMix", "route from LFO 2", 0.8f },
    { "lfo2ToVolume", "route from LFO 2", 0.8f },
    { "lfo2ToPanSpread", "route from LFO 2", 0.8f },
    { "lfo2ToReverbMix", "route from LFO 2", 0.8f },
    { "lfo2ToDelayMix", "route from LFO 2", 0.8f },
    { "driftToPosition", "route from Drift", 0.0f },
    { "driftToGrainSize", "route from Drift", 0.8f },
    { "driftToDensity", "route from Drift", 0.8f },
    { "driftToPitch", "route from Drift", 0.8f },
    { "driftToPan", "route from Drift", 0.8f },
    { "driftToVesmarLayer", "route from Drift", 0.8f },
    { "driftToScatterRotation", "route from Drift", 0.8f },
    { "driftToCutoff", "route from Drift", 0.8f },
    { "driftToResonance", "route from Drift", 0.8f },
    { "driftToSceneMorph", "scene morph routes", 0.8f },
    { "driftToSceneMorphY", "scene morph routes", 0.8f },
    { "driftToPositionSpread", "route from Drift", 0.8f },
    { "driftToBodyStructure", "route from Drift", 0.8f },
    { "driftToBodyBrightness", "route from Drift", 0.8f },
    { "driftToBodyDamping", "route from Drift", 0.8f },
    { "driftToBodyPosition", "route from Drift", 0.8f },
    { "driftToBodyMix", "route from Drift", 0.8f },
    { "driftToVolume", "route from Drift", 0.8f },
    { "driftToPanSpread", "route from Drift", 0.8f },
    { "driftToReverbMix", "route from Drift", 0.8f },
    { "driftToDelayMix", "route from Drift", 0.8f },
    { "cloudEnvToPosition", "route from Cloud Env 1", 0.0f },
    { "cloudEnvToGrainSize", "route from Cloud Env 1", 0.0f },
    { "cloudEnvToDensity", "route from Cloud Env 1", 0.0f },
    { "cloudEnvToPitch", "route from Cloud Env 1", 0.8f },
    { "cloudEnvToPan", "route from Cloud Env 1", 0.8f },
    { "cloudEnvToVesmarLayer", "route from Cloud Env 1", 0.8f },
    { "cloudEnvToScatterRotation", "route from Cloud Env 1", 0.8f },
    { "cloudEnvToCutoff", "route from Cloud Env 1", 0.8f },
    { "cloudEnvToResonance", "route from Cloud Env 1", 0.8f },
    { "cloudEnvToSceneMorph", "scene morph routes", 0.8f },
    { "cloudEnvToSceneMorphY", "scene morph routes", 0.8f },
    { "cloudEnvToPositionSpread", "route from Cloud Env 1", 0.0f },
    { "cloudEnvToBodyStructure", "route from Cloud Env 1", 0.8f },
    { "cloudEnvToBodyBrightness", "route from Cloud Env 1", 0.8f },
    { "cloudEnvToBodyDamping", "route from Cloud Env 1", 0.8f },
    { "cloudEnvToBodyPosition", "route from Cloud Env 1", 0.8f },
    { "cloudEnvToBodyMix", "route from Cloud Env 1", 0.8f },
    { "cloudEnvToVolume", "route from Cloud Env 1", 0.8f },
    { "cloudEnvToPanSpread", "route from Cloud Env 1", 0.8f },
    { "cloudEnvToReverbMix", "route from Cloud Env 1", 0.8f },
    { "cloudEnvToDelayMix", "route from Cloud Env 1", 0.8f },
    { "randomToPosition", "route from Random", 0.8f },
    { "randomToGrainSize", "route from Random", 0.8f },
    { "randomToDensity", "route from Random", 0.8f },
    { "randomToPitch", "route from Random", 0.8f },
    { "randomToPan", "route from Random", 0.8f },
    { "randomToVesmarLayer", "route from Random", 0.8f },
    { "randomToScatterRotation", "route from Random", 0.8f },
    { "randomToCutoff", "route from Random", 0.8f },
    { "randomToResonance", "route from Random", 0.8f },
    { "randomToSceneMorph", "scene morph routes", 0.8f },
    { "randomToSceneMorphY", "scene morph routes", 0.8f },
    { "randomToPositionSpread", "route from Random", 0.8f },
    { "randomToBodyStructure", "route from Random", 0.8f },
    { "randomToBodyBrightness", "route from Random", 0.8f },
    { "randomToBodyDamping", "route from Random", 0.8f },
    { "randomToBodyPosition", "route from Random", 0.8f },
    { "randomToBodyMix", "route from Random", 0.8f },
    { "randomToVolume", "route from Random", 0.8f },
    { "randomToPanSpread", "route from Random", 0.8f },
    { "randomToReverbMix", "route from Random", 0.8f },
    { "randomToDelayMix", "route from Random", 0.8f },
    { "freezeToBodyStructure", "route from Freeze", 0.8f },
    { "freezeToBodyBrightness", "route from Freeze", 0.8f },
    { "freezeToBodyDamping", "route from Freeze", 0.8f },
    { "freezeToBodyPosition", "route from Freeze", 0.8f },
    { "freezeToBodyMix", "route from Freeze", 0.8f },
    { "freezeToVolume", "route from Freeze", 0.8f },
    { "freezeToPanSpread", "route from Freeze", 0.8f },
    { "freezeToReverbMix", "route from Freeze", 0.8f },
    { "freezeToDelayMix", "route from Freeze", 0.8f },
    { "lfoToBodyFrequency", "route from LFO 1", 0.8f },
    { "lfo2ToBodyFrequency", "route from LFO 2", 0.8f },
    { "driftToBodyFrequency", "route from Drift", 0.8f },
    { "cloudEnvToBodyFrequency", "route from Cloud Env 1", 0.8f },
    { "randomToBodyFrequency", "route from Random", 0.8f },
    { "freezeToBodyFrequency", "route from Freeze", 0.8f },
    { "cloudEnv2ToPosition", "route from Cloud Env 2", 0.0f },
    { "cloudEnv2ToGrainSize", "route from Cloud Env 2", 0.0f },
    { "cloudEnv2ToDensity", "route from Cloud Env 2", 0.0f },
    { "cloudEnv2ToPitch", "route from Cloud Env 2", 0.8f },
    { "cloudEnv2ToPan", "route from Cloud Env 2", 0.8f },
    { "cloudEnv2ToVesmarLayer", "route from Cloud Env 2", 0.8f },
    { "cloudEnv2ToScatterRotation", "route from Cloud Env 2", 0.8f },
    { "cloudEnv2ToCutoff", "route from Cloud Env 2", 0.8f },
    { "cloudEnv2ToResonance", "route from Cloud Env 2", 0.8f },
    { "cloudEnv2ToSceneMorph", "scene morph routes", 0.8f },
    { "cloudEnv2ToSceneMorphY", "scene morph routes", 0.8f },
    { "cloudEnv2ToPositionSpread", "route from Cloud Env 2", 0.0f },
    { "cloudEnv2ToBodyFrequency", "route from Cloud Env 2", 0.8f },
    { "cloudEnv2ToBodyStructure", "route from Cloud Env 2", 0.8f },
    { "cloudEnv2ToBodyBrightness", "route from Cloud Env 2", 0.8f },
    { "cloudEnv2ToBodyDamping", "route from Cloud Env 2", 0.8f },
    { "cloudEnv2ToBodyPosition", "route from Cloud Env 2", 0.8f },
    { "cloudEnv2ToBodyMix", "route from Cloud Env 2", 0.8f },
    { "cloudEnv2ToVolume", "route from Cloud Env 2", 0.8f },
    { "cloudEnv2ToPanSpread", "route from Cloud Env 2", 0.8f },
    { "cloudEnv2ToReverbMix", "route from Cloud Env 2", 0.8f },
    { "cloudEnv2ToDelayMix", "route from Cloud Env 2", 0.8f },
    { "lfo1ToFreezePos", "freeze position routes", 0.8f },
    { "lfo2ToFreezePos", "freeze position routes", 0.8f },
    { "driftToFreezePos", "freeze position routes", 0.8f },
    { "cloudEnvToFreezePos", "freeze position routes", 0.8f },
    { "randomToFreezePos", "freeze position routes", 0.8f },
    { "cloudEnv2ToFreezePos", "freeze position routes", 0.8f },
    { "lfo1ToEnv1Time", "envelope time routes", 0.8f },
    { "lfo2ToEnv1Time", "envelope time routes", 0.8f },
    { "driftToEnv1Time", "envelope time routes", 0.8f },
    { "cloudEnvToEnv1Time", "envelope time routes", 0.8f },
    { "randomToEnv1Time", "envelope time routes", 0.8f },
    { "freezeToEnv1Time", "envelope time routes", 0.8f },
    { "cloudEnv2ToEnv1Time", "envelope time routes", 0.8f },
    { "lfo1ToEnv2Time", "envelope time routes", 0.8f },
    { "lfo2ToEnv2Time", "envelope time routes", 0.8f },
    { "driftToEnv2Time", "envelope time routes", 0.8f },
    { "cloudEnvToEnv2Time", "envelope time routes", 0.8f },
    { "randomToEnv2Time", "envelope time routes", 0.8f },
    { "freezeToEnv2Time", "envelope time routes", 0.8f },
    { "cloudEnv2ToEnv2Time", "envelope time routes", 0.8f },
    { "lfo1ToScan", "route from LFO 1", 0.8f },
    { "lfo2ToScan", "route from LFO 2", 0.8f },
    { "driftToScan", "route from Drift", 0.8f },
    { "cloudEnvToScan", "route from Cloud Env 1", 0.8f },
    { "randomToScan", "route from Random", 0.8f },
    { "cloudEnv2ToScan", "route from Cloud Env 2", 0.8f },
    { "lfo2ToLfo1Rate", "LFO rate routes", 0.8f },
    { "driftToLfo1Rate", "LFO rate routes", 0.8f },
    { "cloudEnvToLfo1Rate", "LFO rate routes", 0.8f },
    { "randomToLfo1Rate", "LFO rate routes", 0.8f },
    { "freezeToLfo1Rate", "LFO rate routes", 0.8f },
    { "cloudEnv2ToLfo1Rate", "LFO rate routes", 0.8f },
    { "lfo1ToLfo2Rate", "LFO rate routes", 0.8f },
    { "driftToLfo2Rate", "LFO rate routes", 0.8f },
    { "cloudEnvToLfo2Rate", "LFO rate routes", 0.8f },
    { "randomToLfo2Rate", "LFO rate routes", 0.8f },
    { "freezeToLfo2Rate", "LFO rate routes", 0.8f },
    { "cloudEnv2ToLfo2Rate", "LFO rate routes", 0.8f },
    { "lfo1ToSmear", "route from LFO 1", 0.8f },
    { "lfo2ToSmear", "route from LFO 2", 0.8f },
    { "driftToSmear", "route from Drift", 0.8f },
    { "cloudEnvToSmear", "route from Cloud Env 1", 0.8f },
    { "randomToSmear", "route from Random", 0.8f },
    { "cloudEnv2ToSmear", "route from Cloud Env 2", 0.8f },
    // Cloud envelope 1
    { "cloudEnvEnabled", "Cloud Env 1 to volume", 0.0f },
    { "cloudEnvLoop", "Cloud Env 1 to volume", 1.0f },
    { "cloudEnvAttackMs", "Cloud Env 1 looped to volume", 300.0f, longerRepeat },
    { "cloudEnvDecayMs", "Cloud Env 1 looped to volume", 500.0f, longerRepeat },
    { "cloudEnvSustain", "Cloud Env 1 to volume", 1.0f, louder },
    { "cloudEnvReleaseMs", "Cloud Env 1 looped to volume", 600.0f, longerRepeat },
    { "cloudEnvCurve", "Cloud Env 1 looped to volume", 1.0f },
    { "cloudEnvStagger", "Note mode chord, Cloud Env 1 looped to volume", 1.0f },
    { "cloudEnvSource", "Cloud Env 1 to volume", 1.0f },  // Own
    { "cloudEnvBand", "Cloud Env 1 following its track", 1.0f }, // Low
    { "cloudEnvFollow", "Cloud Env 1 following its track", 1.0f }, // Transients
    { "cloudEnvFollow2", "Cloud Env 1 following its track", 2.0f },
    { "cloudEnvTrigger", "Cloud Env 1 to volume, track 2 playing", 2.0f }, // Track 2 Hits
    { "cloudEnvRetrigger", "Cloud Env 1 on track 2 hits", 1.0f }, // Peak
    { "cloudEnvTime", "Cloud Env 1 looped, time-modulated", 1.0f }, // Attack
    // Cloud envelope 2
    { "cloudEnv2Enabled", "Cloud Env 2 to volume", 0.0f },
    { "cloudEnv2Loop", "Cloud Env 2 to volume", 1.0f },
    { "cloudEnv2AttackMs", "Cloud Env 2 looped to volume", 300.0f, longerRepeat },
    { "cloudEnv2DecayMs", "Cloud Env 2 looped to volume", 500.0f, longerRepeat },
    { "cloudEnv2Sustain", "Cloud Env 2 to volume", 1.0f, louder },
    { "cloudEnv2ReleaseMs", "Cloud Env 2 looped to volume", 600.0f, longerRepeat },
    { "cloudEnv2Curve", "Cloud Env 2 looped to volume", 1.0f },
    { "cloudEnv2Stagger", "Note mode chord, Cloud Env 2 looped to volume", 1.0f },
    { "cloudEnv2Source", "Cloud Env 2 to volume", 1.0f },
    { "cloudEnv2Band", "Cloud Env 2 following its track", 1.0f },
    { "cloudEnv2Follow", "Cloud Env 2 following its track", 1.0f },
    { "cloudEnv2Follow2", "Cloud Env 2 following its track", 2.0f },
    { "cloudEnv2Trigger", "Cloud Env 2 to volume, track 2 playing", 2.0f }, // Track 2 Hits
    { "cloudEnv2Retrigger", "Cloud Env 2 on track 2 hits", 1.0f }, // Peak
    { "cloudEnv2Time", "Cloud Env 2 looped, time-modulated", 1.0f },
    // Envelope clock, freeze envelope, motion, haze, MIDI
    { "cloudEnvSync", "Cloud Env 1 looped to volume", 1.0f },
    { "cloudEnvSyncDivision", "Cloud Env 1 looped, synced to volume", 6.0f }, // 1/16
    { "cloudEnv2Sync", "Cloud Env 2 looped to volume", 1.0f },
    { "cloudEnv2SyncDivision", "Cloud Env 2 looped, synced to volume", 6.0f },
    { "freezeEnvAttackMs", "Freeze to reverb mix", 200.0f },
    { "freezeEnvDecayMs", "Freeze to reverb mix", 4000.0f },
    { "motionAmount", "cloud", 1.0f },
    { "smear", "cloud", 1.0f },
    { "midiControlEnabled", "cloud", 1.0f },
};
// Every choice parameter of more than two options, with a context in which
// each of its options sounds unlike every other: the track plays at the
// context's option, then moves to each other option in turn, and every pair
// of renders after the move must differ. `alike` names options that may sound
// the same there, as groups of option indices ("0=1 3=4"), each for a reason
// given beside it. (Two-option choices are the rows above.)
struct OptionRow
{
    // Each parameter listed here has a row in sweepRows as well. That row shows that one move is
    // heard; this one shows that no two options do the same thing, which a single move cannot
    // tell.
    const char* id;
    // Often richer than the context of the same parameter in sweepRows, because every option must
    // have something to act on. Choices of a source track need tracks 2 to 4 playing, or the
    // silent ones would sound the same; tuningMode needs a loaded file for its File option;
    // walkMood uses a walk of eight chords, which leaves more room for the moods to part. An added
    // option may therefore call for a new context.
    const char* context;
    // Null means that every pair must differ. In "0=1 3=4" the pairs 0 with 1 and 3 with 4 are
    // excused, but 0 with 3 is not, because a space starts a new group. A group of five such as
    // "4=16=17=18=19" excuses all ten pairs within it. The numbers are option indices, so
    // inserting an option in the middle of a choice shifts them and the groups must follow. They
    // permit likeness without demanding it.
    const char* alike = nullptr;
};

// The work grows quickly with the number of options: 16 of them need 16 renders but 16 * 15 / 2 =
// 120 comparisons. The length comes from the initialiser and there is no end marker, so a loop
// over the array covers new rows by itself. A choice that gains a third option belongs here too,
// since its row in sweepRows would leave the new option unheard. Where two options truly coincide,
// an excuse with its reason beside the row keeps the rest of the comparison strict.
inline constexpr OptionRow optionRows[] = {
    { "scatterOrder", "cloud" },
    { "scanSync", "scanning" },
    { "densitySyncDivision", "density sync at 300 BPM", "4=16=17=18=19" }, // the Track N Steps choices are an older form of Steps Follow: alone they sync to 1/16
    { "stepsGrains", "following track 2 steps" },
    { "stepsGhosts", "following track 2 steps" },
    { "stepsEvery", "following every step of track 2" },
    { "stepsTrack", "tracks 2 to 4 stepping" },
    { "stepsMode", "following track 2 steps" },
    { "grainSizeSyncDivision", "grain size sync" },
    { "chordSet", "cloud" },
    { "chordOrder", "chord" },
    { "chordRate", "chord walk", "0=1 3=4" }, // without followed steps Step steps as Grain; walk chords last a bar
    { "walkLength", "chord at 300 BPM" },
    { "walkMood", "chord walk of eight chords" },
    { "walkLock", "chord walk without patience" },
    { "walkFollow", "track 2 walks eight chords, strummed" },
    { "walkSeqLength", "chord walk" },
    { "walkVoicing", "chord walk" },
    { "melodyLength", "Major scale" },
    { "melodyRange", "melody, octave leaps" },
    { "pitchScaleType", "pitch spread" },
    { "windowShape", "cloud" },
    { "windowRateMode", "window ripple" },
    { "freezeSource", "freeze on, tracks 2 to 4 playing", "0=1" }, // Own and Track 1: track 1 is the own track
    { "freezeStyle", "freeze on, six markers", "0=8" }, // Sequence with an empty sequence grid plays no steps
    { "freezeSnareCycle", "freeze rhythm" },
    { "freezeHatsCycle", "freeze rhythm" },
    { "freezeStep", "freeze rhythm" },
    { "filterType", "filter on" },
    { "ringsModel", "body on" },
    { "bodyFollow", "body in Note mode, in a scale" },
    { "bodyVoices", "body on" },
    { "bodyStrum", "body with four voices" },
    { "delayEchoHeads", "tape delay" },
    { "delaySyncDivision", "synced delay" },
    { "reverbType", "reverb on" },
    { "reverbShift", "shimmer reverb" },
    { "lfoShape", "LFO 1 to pitch" },
    { "tuningMode", "pitch 7 st, a tuning file loaded" },
    { "lfoSyncDivision", "LFO 1 synced to pitch" },
    { "lfoTrigMode", "LFO 1 triggered by hits" },
    { "lfoTrigSource", "LFO 1 triggered to pitch, tracks 2 to 4 playing" },
    { "lfoTrigEvery", "LFO 1 triggered by ten hits" },
    { "lfo2Shape", "LFO 2 to pitch" },
    { "lfo2SyncDivision", "LFO 2 synced to pitch" },
    { "lfo2TrigMode", "LFO 2 triggered by hits" },
    { "lfo2TrigSource", "LFO 2 triggered to pitch, tracks 2 to 4 playing" },
    { "lfo2TrigEvery", "LFO 2 triggered by ten hits" },
    { "randomRate", "Random to pan at 300 BPM, tracks 2 to 4 playing" },
    { "randomEvery", "Random to pan on ten of track 1's hits" },
    { "randomLength", "Random deja vu to pitch" },
    { "randomFocus", "Random to pitch in a scale" },
    { "cloudEnvSource", "Cloud Env 1 to volume, tracks 2 to 4 playing, Env 2 looping", "1=2" }, // Own and Track 1
    { "cloudEnvBand", "Cloud Env 1 following its track" },
    { "cloudEnvFollow", "Cloud Env 1 following its track" },
    { "cloudEnvFollow2", "Cloud Env 1 following its track" },
    { "cloudEnvTrigger", "Cloud Env 1 to volume, tracks 2 to 4 playing, Env 2 looping" },
    { "cloudEnvTime", "Cloud Env 1 looped, time-modulated" },
    { "cloudEnv2Source", "Cloud Env 2 to volume, tracks 2 to 4 playing, Env 1 looping", "1=2" }, // Own and Track 1
    { "cloudEnv2Band", "Cloud Env 2 following its track" },
    { "cloudEnv2Follow", "Cloud Env 2 following its track" },
    { "cloudEnv2Follow2", "Cloud Env 2 following its track" },
    { "cloudEnv2Trigger", "Cloud Env 2 to volume, tracks 2 to 4 playing, Env 1 looping" },
    { "cloudEnv2Time", "Cloud Env 2 looped, time-modulated" },
    { "cloudEnvSyncDivision", "Cloud Env 1 looped, synced to volume" },
    { "cloudEnv2SyncDivision", "Cloud Env 2 looped, synced to volume" },
};
// clang-format on
} // namespace vesmar::sweep
