#pragma once

#include "engine/GranularEngine.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace granular
{
// Slot numbers of the per-track parameter mirror. They are the contract between
// the processor's publishers, the engine's readers and the displays: never
// renumber them.
namespace slot
{
inline constexpr int position = 0;
inline constexpr int morphOn = 1;
inline constexpr int positionSpread = 2;
inline constexpr int reserved3 = 3;
inline constexpr int vesmarEnabled = 4;
inline constexpr int vesmarLayer = 5;
inline constexpr int vesmarLayerWidth = 6;
inline constexpr int scatterRotation = 7;
inline constexpr int scatterOrder = 8;
inline constexpr int scatterBias = 9;
inline constexpr int scanSpeed = 10;
inline constexpr int scanPingPong = 11;
inline constexpr int scanSync = 12;
inline constexpr int regionStart = 13;
inline constexpr int regionEnd = 14;
inline constexpr int freeze = 15;
inline constexpr int grainSizeMs = 16;
inline constexpr int grainSizeSpread = 17;
inline constexpr int grainSizePeriods = 18;
inline constexpr int lfoEnabled = 19;
inline constexpr int lfoShape = 20;
inline constexpr int lfoRateHz = 21;
inline constexpr int lfo2Enabled = 394;
inline constexpr int lfo2Shape = 395;
inline constexpr int lfo2RateHz = 396;
inline constexpr int lfo2SyncEnabled = 397;
inline constexpr int lfo2SyncDivision = 398;
inline constexpr int lfoStartPhase = 399;
inline constexpr int lfoTrigMode = 400;
inline constexpr int lfoTrigSource = 401;
inline constexpr int lfoTrigEvery = 402;
inline constexpr int lfo2StartPhase = 403;
inline constexpr int lfo2TrigMode = 404;
inline constexpr int lfo2TrigSource = 405;
inline constexpr int lfo2TrigEvery = 406;
inline constexpr int randomEvery = 407;
inline constexpr int lfoSteps = 408;
inline constexpr int lfoSmooth = 409;
inline constexpr int lfo2Steps = 410;
inline constexpr int lfo2Smooth = 411;
inline constexpr int lfoStereoPhase = 412;
inline constexpr int lfo2StereoPhase = 413;
inline constexpr int lfoTilt = 414;
inline constexpr int lfo2Tilt = 415;
inline constexpr int lfoStagger = 416;
inline constexpr int lfo2Stagger = 417;
inline constexpr int randomEnabled = 418;
inline constexpr int randomRate = 419;
inline constexpr int randomSpread = 420;
inline constexpr int randomDejaVu = 421;
inline constexpr int randomFocus = 422;
inline constexpr int randomMaxStep = 423;
inline constexpr int randomBias = 424;
inline constexpr int randomLength = 425;
inline constexpr int driftAmount = 426;
inline constexpr int driftRate = 427;
inline constexpr int cloudEnvEnabled = 428;
inline constexpr int cloudEnvLoop = 429;
inline constexpr int freezeEnvAttackMs = 430;
inline constexpr int freezeEnvDecayMs = 431;
inline constexpr int cloudEnvAttackMs = 432;
inline constexpr int cloudEnvDecayMs = 433;
inline constexpr int cloudEnvSustain = 434;
inline constexpr int cloudEnvReleaseMs = 435;
inline constexpr int cloudEnvCurve = 436;
inline constexpr int cloudEnvStagger = 437;
inline constexpr int cloudEnvSource = 438;
inline constexpr int cloudEnvBand = 439;
inline constexpr int cloudEnvTrigger = 440;
inline constexpr int cloudEnvRetrigger = 441;
inline constexpr int cloudEnvTime = 442;
inline constexpr int cloudEnvSync = 443;
inline constexpr int cloudEnvSyncDivision = 444;
inline constexpr int cloudEnvFollow = 445;
inline constexpr int cloudEnvFollow2 = 446;
inline constexpr int cloudEnv2Enabled = 447;
inline constexpr int cloudEnv2Loop = 448;
inline constexpr int cloudEnv2AttackMs = 449;
inline constexpr int cloudEnv2DecayMs = 450;
inline constexpr int cloudEnv2Sustain = 451;
inline constexpr int cloudEnv2ReleaseMs = 452;
inline constexpr int cloudEnv2Curve = 453;
inline constexpr int cloudEnv2Stagger = 454;
inline constexpr int cloudEnv2Source = 455;
inline constexpr int cloudEnv2Band = 456;
inline constexpr int cloudEnv2Trigger = 457;
inline constexpr int cloudEnv2Retrigger = 458;
inline constexpr int cloudEnv2Time = 459;
inline constexpr int cloudEnv2Sync = 460;
inline constexpr int cloudEnv2SyncDivision = 461;
inline constexpr int cloudEnv2Follow = 462;
inline constexpr int cloudEnv2Follow2 = 463;
inline constexpr int motionAmount = 464;
inline constexpr int smear = 465;
inline constexpr int densityHz = 466;
inline constexpr int densityLinkEnabled = 467;
inline constexpr int densityLinkOverlap = 468;
inline constexpr int tempo = 469;
inline constexpr int densitySyncEnabled = 470;
inline constexpr int densitySyncDivision = 471;
inline constexpr int stepsGrains = 472;
inline constexpr int stepsGhosts = 473;
inline constexpr int stepsEvery = 474;
inline constexpr int stepsTrack = 475;
inline constexpr int stepsMode = 476;
inline constexpr int grainSizeSyncEnabled = 477;
inline constexpr int grainSizeSyncDivision = 478;
inline constexpr int sliceCount = 479;
inline constexpr int sliceStep = 480;
inline constexpr int sliceMarkers = 481;
inline constexpr int lfoSyncEnabled = 482;
inline constexpr int globalSyncEnabled = 483;
inline constexpr int globalTempo = 484;
inline constexpr int lfoSyncDivision = 485;
inline constexpr int pitchSemitones = 486;
inline constexpr int pitchFineCents = 487;
inline constexpr int pitchSpread = 488;
inline constexpr int pitchGlide = 489;
inline constexpr int reserved490 = 490;
inline constexpr int pitchScaleType = 491;
inline constexpr int pitchScaleRoot = 492;
inline constexpr int chordNumber = 493;
inline constexpr int chordOrder = 494;
inline constexpr int chordRate = 495;
inline constexpr int walkLength = 496;
inline constexpr int walkMood = 497;
inline constexpr int walkPatience = 498;
inline constexpr int walkLock = 499;
inline constexpr int walkFollow = 500;
inline constexpr int walkSeqLength = 501;
inline constexpr int walkMutate = 502;
inline constexpr int walkVoicing = 503;
inline constexpr int walkColour = 504;
inline constexpr int walkCadence = 505;
inline constexpr int walkStrum = 506;
inline constexpr int melodyOn = 507;
inline constexpr int melodySteps = 508;
inline constexpr int melodyRange = 509;
inline constexpr int melodyRest = 510;
inline constexpr int melodyOctave = 511;
inline constexpr int melodyBody = 512;
inline constexpr int panSpread = 513;
inline constexpr int panCenter = 514;
inline constexpr int ampSpreadDb = 515;
inline constexpr int reverseProbability = 516;
inline constexpr int reverseAlternate = 517;
inline constexpr int windowShape = 518;
inline constexpr int windowShapeParam = 519;
inline constexpr int windowWarp = 520;
inline constexpr int windowAttackMs = 521;
inline constexpr int windowRise = 522;
inline constexpr int windowFall = 523;
inline constexpr int windowVary = 524;
inline constexpr int windowVaryMode = 525;
inline constexpr int windowMorph = 526;
inline constexpr int windowRipple = 527;
inline constexpr int windowRippleShape = 528;
inline constexpr int windowRate = 529;
inline constexpr int windowRateMode = 530;
inline constexpr int windowRatio = 531;
inline constexpr int windowSyncDiv = 532;
inline constexpr int windowRing = 533;
inline constexpr int windowSteps = 534;
inline constexpr int windowFreezeStyle = 535;
inline constexpr int sourceMode = 536;
inline constexpr int liveInputGain = 537;
inline constexpr int liveFeedback = 538;
inline constexpr int freezePositionNorm = 539;
inline constexpr int freezeShuffleGainDb = 540;
inline constexpr int freezeShuffleAmount = 541;
inline constexpr int freezeShuffleWidth = 542;
inline constexpr int freezeSource = 543;
inline constexpr int freezeDensityOverlap = 544;
inline constexpr int freezeSway = 545;
inline constexpr int freezeVariationDepth = 546;
inline constexpr int freezeVariationSteps = 547;
inline constexpr int freezeSnap = 548;
inline constexpr int freezeBalance = 549;
inline constexpr int freezeStyle = 550;
inline constexpr int freezeSnareCycle = 551;
inline constexpr int freezeHatsCycle = 552;
inline constexpr int freezeStep = 553;
inline constexpr int freezeStereoWidth = 554;
inline constexpr int mainCloudVolumeDb = 555;
inline constexpr int grainEnginePlaying = 556;
inline constexpr int masterGainDb = 557;
inline constexpr int masterEqLowDb = 558;
inline constexpr int masterEqMidDb = 559;
inline constexpr int masterEqMidHz = 560;
inline constexpr int masterEqMidQ = 561;
inline constexpr int masterEqHighDb = 562;
inline constexpr int masterWidth = 563;
inline constexpr int busSend1Db = 564;
inline constexpr int busSend2Db = 565;
inline constexpr int busSend3Db = 566;
inline constexpr int busSend4Db = 567;
inline constexpr int busReverbSize = 568;
inline constexpr int busReverbDamping = 569;
inline constexpr int masterLowCutHz = 570;
inline constexpr int masterDrive = 571;
inline constexpr int masterGlue = 572;
inline constexpr int masterCompReleaseMs = 573;
inline constexpr int maxGrains = 574;
inline constexpr int filterMode = 575;
inline constexpr int filterCutoffHz = 576;
inline constexpr int filterResonance = 577;
inline constexpr int filterModel = 578;
inline constexpr int filterSlope = 579;
inline constexpr int filterDrive = 580;
inline constexpr int filterMix = 581;
inline constexpr int diffuseAmount = 582;
inline constexpr int ringsEnabled = 583;
inline constexpr int ringsFrequencyHz = 584;
inline constexpr int ringsStructure = 585;
inline constexpr int ringsBrightness = 586;
inline constexpr int ringsDamping = 587;
inline constexpr int ringsPosition = 588;
inline constexpr int ringsMix = 589;
inline constexpr int ringsModel = 590;
inline constexpr int ringsNoteTracking = 591;
inline constexpr int bodyFollow = 592;
inline constexpr int bodyVoices = 593;
inline constexpr int bodyStrum = 594;
inline constexpr int strikeTune = 595;
inline constexpr int strikeDecay = 596;
inline constexpr int strikeColor = 597;
inline constexpr int strikeExcite = 598;
inline constexpr int strikeChance = 599;
inline constexpr int delayTimeMs = 600;
inline constexpr int delayFeedback = 601;
inline constexpr int delayMix = 602;
inline constexpr int delayVintage = 603;
inline constexpr int delayRepeatRate = 604;
inline constexpr int delayIntensity = 605;
inline constexpr int delayEchoHeads = 606;
inline constexpr int delaySync = 607;
inline constexpr int delaySyncDivision = 608;
inline constexpr int delayHold = 609;
inline constexpr int delayTaps = 610;
inline constexpr int delayTapCount = 611;
inline constexpr int delayTapShape = 612;
inline constexpr int delayTapWidth = 613;
inline constexpr int grainFeedbackAmount = 614;
inline constexpr int reverbSize = 615;
inline constexpr int reverbDamping = 616;
inline constexpr int reverbMix = 617;
inline constexpr int reverbType = 618;
inline constexpr int reverbHold = 619;
inline constexpr int reverbShimmer = 620;
inline constexpr int reverbShift = 621;
inline constexpr int vibratoEnabled = 622;
inline constexpr int vibratoRateHz = 623;
inline constexpr int vibratoDepthMs = 624;
inline constexpr int flangerRateHz = 625;
inline constexpr int flangerDepthMs = 626;
inline constexpr int flangerFeedback = 627;
inline constexpr int flangerMix = 628;
inline constexpr int chorusRateHz = 629;
inline constexpr int chorusDepthMs = 630;
inline constexpr int chorusDelayMs = 631;
inline constexpr int chorusVoices = 632;
inline constexpr int chorusSpread = 633;
inline constexpr int chorusToneHz = 634;
inline constexpr int chorusMix = 635;

inline constexpr int firstRouteAmount = 22;  // route r at 22 + r, float -1..1
inline constexpr int firstViaSource = 208;   // route r at 208 + r, int 0..7
inline constexpr int lastViaSourceEnd = 394;  // one past the last via source
inline constexpr int firstMasterValue = masterGainDb; // masterGainDb .. masterCompReleaseMs
inline constexpr int lastMasterValue = masterCompReleaseMs;
inline constexpr int count = 636;

constexpr int routeAmount(int route) noexcept { return firstRouteAmount + route; }
constexpr int viaSource(int route) noexcept { return firstViaSource + route; }
} // namespace slot

// One track's parameter values in the form the engine wants them: 636 slots of
// 32 bits, each a float or a 32-bit signed int by a fixed table, each read and
// written as one atomic operation. There is no lock and no consistency across
// slots; the next block reads the complete set.
//
// Every read is clamped to the slot's legal range (a non-finite float reads as
// the slot's default), so a reader can trust what it gets whatever was stored.
struct GranularEngine::ParameterMirror
{
    static constexpr int numSlots = slot::count;

    // How a slot's value is derived from its parameter.
    enum class Form : std::uint8_t
    {
        Value,        // plain value, float
        Index,        // plain value truncated toward zero, int
        Rounded,      // plain value rounded, halves away from zero, int
        Flag,         // 1 when the plain value is above 0.5, else 0, int
        Percent,      // 0..100 stored as a fraction, float
        MorphFlag,    // 1.0 while the scene morph is on, float
        Reserved,     // no writer: keeps its default, float
        Tempo,        // the track's tempo (bpm or the host's), float
        SliceCount,   // the nearest legal slice count, float
        Global,       // the same value in every track's mirror, float
        GlobalTempo,  // the effective global tempo, 0 while global sync is off, float
        ChordNumber,  // the engine's chord number for a display position, int
        MelodyOn,     // int 0/1
        MelodySteps,  // int 1..32
        FreezeDepth,  // continuous freeze variation depth, float
        FreezeSteps,  // freeze variation step count, int
        FilterMode,   // 0 off, 1 low-pass, 2 high-pass, 3 band-pass, int
        BodyFollow,   // body follow mode, int
        RouteAmount,  // a modulation route's amount, float
        ViaSource,    // a route's via source, int 0..7
    };

    struct SlotInfo
    {
        const char* id;      // the parameter the slot comes from (nullptr: none)
        Form form;
        bool isInt;          // stored as a 32-bit int rather than a float
        float defaultValue;  // what setDefaultParameters writes
        float minimum;       // legal range of a read
        float maximum;
    };

    // The table entry of a slot; slot numbers outside 0..635 give a reserved
    // entry that reads 0.
    static const SlotInfo& slotInfo(int slot) noexcept;
    static bool isIntSlot(int slot) noexcept { return slotInfo(slot).isInt; }

    ParameterMirror() noexcept { setDefaultParameters(); }
    ParameterMirror(const ParameterMirror&) = delete;
    ParameterMirror& operator=(const ParameterMirror&) = delete;

    // Every slot to its default; route amounts to the route table's defaults,
    // via sources to 0.
    void setDefaultParameters() noexcept;

    // Clamped reads, of either slot type. readInt truncates a float slot's
    // clamped value; readFloat converts an int slot's clamped value.
    float readFloat(int slot) const noexcept;
    float readFloat(int slot, float minimum, float maximum) const noexcept;
    int readInt(int slot) const noexcept;
    int readInt(int slot, int minimum, int maximum) const noexcept;
    // Float slots: above 0.5; int slots: above 0.
    bool readFlag(int slot) const noexcept;

    // Route r's amount clamped to -1..1 (0 for a route outside 0..185) and its
    // via source 0..7 (0 outside).
    float modAmount(int route) const noexcept;
    int viaSource(int route) const noexcept;

    // The stored 32 bits, unclamped: for tests and diagnostics only.
    std::uint32_t loadBits(int slot) const noexcept;

    // Writes are one sequentially consistent exchange; a slot outside 0..635 is
    // ignored. exchangeValue converts to the slot's type (int slots truncate
    // toward zero, saturating; NaN gives 0).
    void exchangeFloat(int slot, float value) noexcept;
    void exchangeInt(int slot, std::int32_t value) noexcept;
    void exchangeValue(int slot, float value) noexcept;
    // A route's via source, clamped to 0..7, as a plain store; route outside
    // 0..185 ignored.
    void storeViaSource(int route, int source) noexcept;

private:
    std::array<std::atomic<std::uint32_t>, numSlots> slots;
};
} // namespace granular
