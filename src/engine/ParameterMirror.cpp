#include "engine/ParameterMirror.h"

#include "params/ModulationRoutes.h"
#include "params/ParameterCatalogue.h"

#include <bit>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>

namespace granular
{
namespace
{
using Mirror = GranularEngine::ParameterMirror;
using Form = Mirror::Form;

constexpr float fromCatalogue = std::numeric_limits<float>::quiet_NaN();

// A per-track slot as the layout gives it; the legal range comes from the
// parameter catalogue unless the row names one.
struct LayoutRow
{
    const char* id;
    Form form;
    float defaultValue;
    float minimum = fromCatalogue;
    float maximum = fromCatalogue;
};

constexpr LayoutRow leadingRows[] = {
    { "position", Form::Value, 0.25f }, // 0
    { "sceneMorphEnabled", Form::MorphFlag, 0.0f, 0.0f, 1.0f }, // 1
    { "positionSpread", Form::Value, 0.05f }, // 2
    { nullptr, Form::Reserved, 0.0f, 0.0f, 0.0f }, // 3
    { "vesmarEnabled", Form::Value, 0.0f }, // 4
    { "vesmarLayer", Form::Value, 0.0f }, // 5
    { "vesmarLayerWidth", Form::Value, 1.0f }, // 6
    { "scatterRotation", Form::Value, 0.0f }, // 7
    { "scatterOrder", Form::Index, 0.0f }, // 8
    { "scatterBias", Form::Value, 0.0f }, // 9
    { "scanSpeed", Form::Value, 0.0f }, // 10
    { "scanPingPong", Form::Value, 0.0f }, // 11
    { "scanSync", Form::Index, 0.0f }, // 12
    { "regionStart", Form::Value, 0.0f }, // 13
    { "regionEnd", Form::Value, 1.0f }, // 14
    { "freeze", Form::Value, 0.0f }, // 15
    { "grainSizeMs", Form::Value, 90.0f }, // 16
    { "grainSizeSpread", Form::Value, 0.2f }, // 17
    { "grainSizePeriods", Form::Value, 2.0f }, // 18
    { "lfoEnabled", Form::Value, 1.0f }, // 19
    { "lfoShape", Form::Index, 0.0f }, // 20
    { "lfoRateHz", Form::Value, 0.5f }, // 21
};

constexpr LayoutRow trailingRows[] = {
    { "lfo2Enabled", Form::Value, 0.0f }, // 394
    { "lfo2Shape", Form::Index, 0.0f }, // 395
    { "lfo2RateHz", Form::Value, 0.5f }, // 396
    { "lfo2SyncEnabled", Form::Value, 0.0f }, // 397
    { "lfo2SyncDivision", Form::Index, 4.0f }, // 398
    { "lfoStartPhase", Form::Value, 0.0f }, // 399
    { "lfoTrigMode", Form::Index, 0.0f }, // 400
    { "lfoTrigSource", Form::Index, 0.0f }, // 401
    { "lfoTrigEvery", Form::Index, 0.0f }, // 402
    { "lfo2StartPhase", Form::Value, 0.0f }, // 403
    { "lfo2TrigMode", Form::Index, 0.0f }, // 404
    { "lfo2TrigSource", Form::Index, 0.0f }, // 405
    { "lfo2TrigEvery", Form::Index, 0.0f }, // 406
    { "randomEvery", Form::Index, 0.0f }, // 407
    { "lfoSteps", Form::Index, 1.0f }, // 408
    { "lfoSmooth", Form::Value, 0.0f }, // 409
    { "lfo2Steps", Form::Index, 1.0f }, // 410
    { "lfo2Smooth", Form::Value, 0.0f }, // 411
    { "lfoStereoPhase", Form::Value, 0.0f }, // 412
    { "lfo2StereoPhase", Form::Value, 0.0f }, // 413
    { "lfoTilt", Form::Value, 0.0f }, // 414
    { "lfo2Tilt", Form::Value, 0.0f }, // 415
    { "lfoStagger", Form::Value, 0.0f }, // 416
    { "lfo2Stagger", Form::Value, 0.0f }, // 417
    { "randomEnabled", Form::Value, 0.0f }, // 418
    { "randomRate", Form::Index, 0.0f }, // 419
    { "randomSpread", Form::Value, 0.5f }, // 420
    { "randomDejaVu", Form::Value, 0.0f }, // 421
    { "randomFocus", Form::Index, 0.0f }, // 422
    { "randomMaxStep", Form::Value, 1.0f }, // 423
    { "randomBias", Form::Value, 0.0f }, // 424
    { "randomLength", Form::Index, 2.0f }, // 425
    { "driftAmount", Form::Value, 0.0f }, // 426
    { "driftRate", Form::Value, 0.5f }, // 427
    { "cloudEnvEnabled", Form::Value, 0.0f }, // 428
    { "cloudEnvLoop", Form::Value, 0.0f }, // 429
    { "freezeEnvAttackMs", Form::Value, 5.0f }, // 430
    { "freezeEnvDecayMs", Form::Value, 250.0f }, // 431
    { "cloudEnvAttackMs", Form::Value, 300.0f }, // 432
    { "cloudEnvDecayMs", Form::Value, 800.0f }, // 433
    { "cloudEnvSustain", Form::Value, 0.7f }, // 434
    { "cloudEnvReleaseMs", Form::Value, 500.0f }, // 435
    { "cloudEnvCurve", Form::Value, 0.0f }, // 436
    { "cloudEnvStagger", Form::Value, 0.0f }, // 437
    { "cloudEnvSource", Form::Index, 0.0f }, // 438
    { "cloudEnvBand", Form::Index, 0.0f }, // 439
    { "cloudEnvTrigger", Form::Index, 0.0f }, // 440
    { "cloudEnvRetrigger", Form::Index, 0.0f }, // 441
    { "cloudEnvTime", Form::Index, 0.0f }, // 442
    { "cloudEnvSync", Form::Flag, 0.0f }, // 443
    { "cloudEnvSyncDivision", Form::Index, 4.0f }, // 444
    { "cloudEnvFollow", Form::Index, 0.0f }, // 445
    { "cloudEnvFollow2", Form::Index, 0.0f }, // 446
    { "cloudEnv2Enabled", Form::Value, 0.0f }, // 447
    { "cloudEnv2Loop", Form::Value, 0.0f }, // 448
    { "cloudEnv2AttackMs", Form::Value, 300.0f }, // 449
    { "cloudEnv2DecayMs", Form::Value, 800.0f }, // 450
    { "cloudEnv2Sustain", Form::Value, 0.7f }, // 451
    { "cloudEnv2ReleaseMs", Form::Value, 500.0f }, // 452
    { "cloudEnv2Curve", Form::Value, 0.0f }, // 453
    { "cloudEnv2Stagger", Form::Value, 0.0f }, // 454
    { "cloudEnv2Source", Form::Index, 0.0f }, // 455
    { "cloudEnv2Band", Form::Index, 0.0f }, // 456
    { "cloudEnv2Trigger", Form::Index, 0.0f }, // 457
    { "cloudEnv2Retrigger", Form::Index, 0.0f }, // 458
    { "cloudEnv2Time", Form::Index, 0.0f }, // 459
    { "cloudEnv2Sync", Form::Flag, 0.0f }, // 460
    { "cloudEnv2SyncDivision", Form::Index, 4.0f }, // 461
    { "cloudEnv2Follow", Form::Index, 0.0f }, // 462
    { "cloudEnv2Follow2", Form::Index, 0.0f }, // 463
    { "motionAmount", Form::Value, 0.0f }, // 464
    { "smear", Form::Value, 0.0f }, // 465
    { "densityHz", Form::Value, 31.75f }, // 466
    { "densityLinkEnabled", Form::Value, 1.0f }, // 467
    { "densityLinkOverlap", Form::Value, 1.0f }, // 468
    { "bpm", Form::Tempo, 120.0f }, // 469
    { "densitySyncEnabled", Form::Value, 0.0f }, // 470
    { "densitySyncDivision", Form::Index, 4.0f }, // 471
    { "stepsGrains", Form::Index, 0.0f }, // 472
    { "stepsGhosts", Form::Index, 0.0f }, // 473
    { "stepsEvery", Form::Index, 0.0f }, // 474
    { "stepsTrack", Form::Index, 0.0f }, // 475
    { "stepsMode", Form::Index, 0.0f }, // 476
    { "grainSizeSyncEnabled", Form::Value, 0.0f }, // 477
    { "grainSizeSyncDivision", Form::Index, 12.0f }, // 478
    { "sliceCount", Form::SliceCount, 0.0f, 0.0f, 70.0f }, // 479
    { "sliceStep", Form::Percent, 0.0f }, // 480
    { "sliceMarkers", Form::Value, 0.0f }, // 481
    { "lfoSyncEnabled", Form::Value, 0.0f }, // 482
    { "globalSyncEnabled", Form::Global, 0.0f, 0.0f, 1.0f }, // 483
    { nullptr, Form::GlobalTempo, 0.0f, 0.0f, 300.0f }, // 484
    { "lfoSyncDivision", Form::Index, 4.0f }, // 485
    { "pitchSemitones", Form::Value, 0.0f }, // 486
    { "pitchFineCents", Form::Value, 0.0f }, // 487
    { "pitchSpread", Form::Value, 0.0f }, // 488
    { "pitchGlide", Form::Value, 0.0f }, // 489
    { nullptr, Form::Reserved, 4.0f, 4.0f, 4.0f }, // 490
    { "pitchScaleType", Form::Index, 0.0f }, // 491
    { "pitchScaleRoot", Form::Index, 0.0f }, // 492
    { "chordSet", Form::ChordNumber, 0.0f, 0.0f, 22.0f }, // 493
    { "chordOrder", Form::Index, 0.0f }, // 494
    { "chordRate", Form::Index, 0.0f }, // 495
    { "walkLength", Form::Index, 0.0f }, // 496
    { "walkMood", Form::Index, 0.0f }, // 497
    { "walkPatience", Form::Percent, 0.75f }, // 498
    { "walkLock", Form::Index, 0.0f }, // 499
    { "walkFollow", Form::Index, 0.0f }, // 500
    { "walkSeqLength", Form::Index, 1.0f }, // 501
    { "walkMutate", Form::Percent, 0.0f }, // 502
    { "walkVoicing", Form::Index, 0.0f }, // 503
    { "walkColour", Form::Percent, 0.0f }, // 504
    { "walkCadence", Form::Index, 0.0f }, // 505
    { "walkStrum", Form::Value, 0.0f }, // 506
    { "melodyLength", Form::MelodyOn, 0.0f, 0.0f, 1.0f }, // 507
    { "melodyLength", Form::MelodySteps, 16.0f, 1.0f, 32.0f }, // 508
    { "melodyRange", Form::Index, 1.0f }, // 509
    { "melodyRest", Form::Percent, 0.25f }, // 510
    { "melodyOctave", Form::Percent, 0.0f }, // 511
    { "melodyBody", Form::Flag, 0.0f }, // 512
    { "panSpread", Form::Value, 0.2f }, // 513
    { "panCenter", Form::Value, 0.0f }, // 514
    { "ampSpreadDb", Form::Value, 3.0f }, // 515
    { "reverseProbability", Form::Value, 0.0f }, // 516
    { "reverseAlternate", Form::Value, 0.0f }, // 517
    { "windowShape", Form::Index, 0.0f }, // 518
    { "windowShapeParam", Form::Value, 0.5f }, // 519
    { "windowWarp", Form::Value, 0.0f }, // 520
    { "windowAttackMs", Form::Value, 0.0f }, // 521
    { "windowRise", Form::Value, 0.0f }, // 522
    { "windowFall", Form::Value, 0.0f }, // 523
    { "windowVary", Form::Value, 0.0f }, // 524
    { "windowVaryMode", Form::Index, 0.0f }, // 525
    { "windowMorph", Form::Value, 0.0f }, // 526
    { "windowRipple", Form::Value, 0.0f }, // 527
    { "windowRippleShape", Form::Index, 0.0f }, // 528
    { "windowRate", Form::Value, 4.0f }, // 529
    { "windowRateMode", Form::Index, 0.0f }, // 530
    { "windowRatio", Form::Rounded, 1.0f }, // 531
    { "windowSyncDiv", Form::Rounded, 4.0f }, // 532
    { "windowRing", Form::Value, 0.0f }, // 533
    { "windowSteps", Form::Rounded, 0.0f }, // 534
    { "windowFreezeStyle", Form::Value, 0.0f }, // 535
    { "sourceMode", Form::Index, 0.0f }, // 536
    { "liveInputGain", Form::Value, 0.0f }, // 537
    { "liveFeedback", Form::Value, 0.0f }, // 538
    { "freezePositionNorm", Form::Value, 0.5f }, // 539
    { "freezeShuffleGainDb", Form::Value, 0.0f }, // 540
    { "freezeShuffleAmount", Form::Value, 0.0f }, // 541
    { "freezeShuffleWidth", Form::Value, 0.1f }, // 542
    { "freezeSource", Form::Index, 0.0f }, // 543
    { "freezeDensityOverlap", Form::Value, 3.0f }, // 544
    { "freezeSway", Form::Value, 0.0f }, // 545
    { "freezeVariation", Form::FreezeDepth, 0.0f, 0.0f, 1.0f }, // 546
    { "freezeVariation", Form::FreezeSteps, 0.0f, 0.0f, 16.0f }, // 547
    { "freezeSnap", Form::Value, 0.0f }, // 548
    { "freezeBalance", Form::Value, 0.0f }, // 549
    { "freezeStyle", Form::Index, 0.0f }, // 550
    { "freezeSnareCycle", Form::Index, 0.0f }, // 551
    { "freezeHatsCycle", Form::Index, 0.0f }, // 552
    { "freezeStep", Form::Index, 2.0f }, // 553
    { "freezeStereoWidth", Form::Value, 0.0f }, // 554
    { "mainCloudVolumeDb", Form::Value, 0.0f }, // 555
    { "grainEnginePlaying", Form::Value, 1.0f }, // 556
    { "masterGainDb", Form::Global, 0.0f }, // 557
    { "masterEqLowDb", Form::Global, 0.0f }, // 558
    { "masterEqMidDb", Form::Global, 0.0f }, // 559
    { "masterEqMidHz", Form::Global, 1000.0f }, // 560
    { "masterEqMidQ", Form::Global, 0.8f }, // 561
    { "masterEqHighDb", Form::Global, 0.0f }, // 562
    { "masterWidth", Form::Global, 1.0f }, // 563
    { "busSend1Db", Form::Global, -60.0f }, // 564
    { "busSend2Db", Form::Global, -60.0f }, // 565
    { "busSend3Db", Form::Global, -60.0f }, // 566
    { "busSend4Db", Form::Global, -60.0f }, // 567
    { "busReverbSize", Form::Global, 0.5f }, // 568
    { "busReverbDamping", Form::Global, 0.5f }, // 569
    { "masterLowCutHz", Form::Global, 20.0f }, // 570
    { "masterDrive", Form::Global, 0.0f }, // 571
    { "masterGlue", Form::Global, 0.0f }, // 572
    { "masterCompReleaseMs", Form::Global, 150.0f }, // 573
    { "maxGrains", Form::Index, 60.0f }, // 574
    { "filterEnabled", Form::FilterMode, 0.0f, 0.0f, 3.0f }, // 575
    { "filterCutoffHz", Form::Value, 4000.0f }, // 576
    { "filterResonance", Form::Value, 0.707f }, // 577
    { "filterModel", Form::Index, 0.0f }, // 578
    { "filterSlope", Form::Index, 1.0f }, // 579
    { "filterDrive", Form::Value, 1.0f }, // 580
    { "filterMix", Form::Value, 1.0f }, // 581
    { "diffuseAmount", Form::Value, 0.0f }, // 582
    { "ringsEnabled", Form::Value, 0.0f }, // 583
    { "ringsFrequencyHz", Form::Value, 220.0f }, // 584
    { "ringsStructure", Form::Value, 0.25f }, // 585
    { "ringsBrightness", Form::Value, 0.5f }, // 586
    { "ringsDamping", Form::Value, 0.5f }, // 587
    { "ringsPosition", Form::Value, 0.5f }, // 588
    { "ringsMix", Form::Value, 0.5f }, // 589
    { "ringsModel", Form::Index, 0.0f }, // 590
    { "ringsNoteTracking", Form::Value, 0.0f }, // 591
    { "bodyFollow", Form::BodyFollow, 0.0f, 0.0f, 2.0f }, // 592
    { "bodyVoices", Form::Index, 0.0f, 0.0f, 2.0f }, // 593
    { "bodyStrum", Form::Index, 0.0f, 0.0f, 4.0f }, // 594
    { "strikeTune", Form::Value, 1300.0f }, // 595
    { "strikeDecay", Form::Value, 300.0f }, // 596
    { "strikeColor", Form::Value, 0.5f }, // 597
    { "strikeExcite", Form::Value, 0.6f }, // 598
    { "strikeChance", Form::Value, 0.3f }, // 599
    { "delayTimeMs", Form::Value, 250.0f }, // 600
    { "delayFeedback", Form::Value, 0.35f }, // 601
    { "delayMix", Form::Value, 0.0f }, // 602
    { "delayVintage", Form::Value, 0.0f }, // 603
    { "delayRepeatRate", Form::Value, 0.5f }, // 604
    { "delayIntensity", Form::Value, 0.35f }, // 605
    { "delayEchoHeads", Form::Index, 6.0f }, // 606
    { "delaySync", Form::Value, 0.0f }, // 607
    { "delaySyncDivision", Form::Index, 6.0f }, // 608
    { "delayHold", Form::Value, 0.0f }, // 609
    { "delayTaps", Form::Value, 0.0f }, // 610
    { "delayTapCount", Form::Rounded, 8.0f }, // 611
    { "delayTapShape", Form::Value, 0.0f }, // 612
    { "delayTapWidth", Form::Value, 0.0f }, // 613
    { "grainFeedbackAmount", Form::Value, 0.0f }, // 614
    { "reverbSize", Form::Value, 0.5f }, // 615
    { "reverbDamping", Form::Value, 0.5f }, // 616
    { "reverbMix", Form::Value, 0.0f }, // 617
    { "reverbType", Form::Index, 0.0f }, // 618
    { "reverbHold", Form::Value, 0.0f }, // 619
    { "reverbShimmer", Form::Value, 0.0f }, // 620
    { "reverbShift", Form::Index, 2.0f }, // 621
    { "vibratoEnabled", Form::Value, 0.0f }, // 622
    { "vibratoRateHz", Form::Value, 5.0f }, // 623
    { "vibratoDepthMs", Form::Value, 17.0f }, // 624
    { "flangerRateHz", Form::Value, 0.25f }, // 625
    { "flangerDepthMs", Form::Value, 4.0f }, // 626
    { "flangerFeedback", Form::Value, 0.4f }, // 627
    { "flangerMix", Form::Value, 0.0f }, // 628
    { "chorusRateHz", Form::Value, 0.8f }, // 629
    { "chorusDepthMs", Form::Value, 2.0f }, // 630
    { "chorusDelayMs", Form::Value, 20.0f }, // 631
    { "chorusVoices", Form::Index, 2.0f }, // 632
    { "chorusSpread", Form::Value, 1.0f }, // 633
    { "chorusToneHz", Form::Value, 120.0f }, // 634
    { "chorusMix", Form::Value, 0.0f }, // 635
};

static_assert(std::size(leadingRows) == slot::firstRouteAmount);
static_assert(std::size(trailingRows) == slot::count - slot::lastViaSourceEnd);

bool isIntForm(Form form) noexcept
{
    switch (form)
    {
        case Form::Index:
        case Form::Rounded:
        case Form::Flag:
        case Form::ChordNumber:
        case Form::MelodyOn:
        case Form::MelodySteps:
        case Form::FreezeSteps:
        case Form::FilterMode:
        case Form::BodyFollow:
        case Form::ViaSource: return true;
        default: return false;
    }
}

const params::ParameterRow* findCatalogueRow(const char* id) noexcept
{
    if (id == nullptr)
        return nullptr;
    for (auto rows : { params::grainRows(), params::mixerRows(), params::modulationSetupRows(),
                       params::envelopeAndMidiRows() })
        for (const auto& row : rows)
            if (row.id != nullptr && std::strcmp(row.id, id) == 0)
                return &row;
    return nullptr;
}

int choiceCount(const params::ParameterRow& row) noexcept
{
    if (row.list != params::ChoiceList::Literal)
        return row.numChoices;
    if (row.choices == nullptr)
        return 1;
    int count = 1;
    for (const char* c = row.choices; *c != 0; ++c)
        count += *c == '|' ? 1 : 0;
    return count;
}

// The plain range of a parameter: bools 0..1, choices 0..count-1.
void plainRange(const params::ParameterRow& row, float& minimum, float& maximum) noexcept
{
    switch (row.kind)
    {
        case params::Kind::Bool: minimum = 0.0f; maximum = 1.0f; return;
        case params::Kind::Choice: minimum = 0.0f; maximum = (float) (choiceCount(row) - 1); return;
        case params::Kind::Float:
        case params::Kind::Int: minimum = row.minimum; maximum = row.maximum; return;
    }
}

Mirror::SlotInfo resolve(const LayoutRow& layout) noexcept
{
    Mirror::SlotInfo info { layout.id, layout.form, isIntForm(layout.form), layout.defaultValue,
                            layout.minimum, layout.maximum };
    if (! std::isnan(layout.minimum))
        return info;

    float minimum = layout.defaultValue, maximum = layout.defaultValue;
    if (const auto* row = findCatalogueRow(layout.id))
        plainRange(*row, minimum, maximum);

    switch (layout.form)
    {
        case Form::Index: minimum = std::trunc(minimum); maximum = std::trunc(maximum); break;
        case Form::Rounded: minimum = std::round(minimum); maximum = std::round(maximum); break;
        case Form::Flag: minimum = 0.0f; maximum = 1.0f; break;
        case Form::Percent: minimum *= 0.01f; maximum *= 0.01f; break;
        case Form::Tempo: minimum = std::min(minimum, 20.0f); maximum = std::max(maximum, 300.0f); break;
        default: break;
    }
    info.minimum = std::min(minimum, layout.defaultValue);
    info.maximum = std::max(maximum, layout.defaultValue);
    return info;
}

struct SlotTable
{
    std::array<Mirror::SlotInfo, slot::count> slots {};
    Mirror::SlotInfo outside { nullptr, Form::Reserved, false, 0.0f, 0.0f, 0.0f };

    SlotTable() noexcept
    {
        for (int s = 0; s < slot::firstRouteAmount; ++s)
            slots[(size_t) s] = resolve(leadingRows[s]);
        for (int r = 0; r < modulation::numRoutes; ++r)
        {
            const auto& route = modulation::routeTable[(size_t) r];
            slots[(size_t) slot::routeAmount(r)] = { route.id, Form::RouteAmount, false, route.defaultValue, -1.0f, 1.0f };
            slots[(size_t) slot::viaSource(r)] = { nullptr, Form::ViaSource, true, 0.0f, 0.0f, 7.0f };
        }
        for (size_t i = 0; i < std::size(trailingRows); ++i)
            slots[(size_t) slot::lastViaSourceEnd + i] = resolve(trailingRows[i]);
    }
};

// Built from constant tables on first use, which is the first mirror's
// construction on the message thread; later readers on any thread only pass
// the initialisation guard.
const SlotTable& table() noexcept
{
    static const SlotTable slotTable;
    return slotTable;
}

std::int32_t saturatingTrunc(float value) noexcept
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483520.0f)
        return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0f)
        return std::numeric_limits<std::int32_t>::min();
    return (std::int32_t) value;
}

bool validSlot(int s) noexcept { return s >= 0 && s < slot::count; }
} // namespace

const Mirror::SlotInfo& Mirror::slotInfo(int s) noexcept
{
    return validSlot(s) ? table().slots[(size_t) s] : table().outside;
}

void Mirror::setDefaultParameters() noexcept
{
    for (int s = 0; s < numSlots; ++s)
    {
        const auto& info = table().slots[(size_t) s];
        const auto bits = info.isInt ? std::bit_cast<std::uint32_t>(saturatingTrunc(info.defaultValue))
                                     : std::bit_cast<std::uint32_t>(info.defaultValue);
        slots[(size_t) s].store(bits);
    }
}

float Mirror::readFloat(int s, float minimum, float maximum) const noexcept
{
    if (! validSlot(s))
        return std::clamp(0.0f, minimum, std::max(minimum, maximum));
    const auto& info = table().slots[(size_t) s];
    const auto bits = slots[(size_t) s].load();
    float value = info.isInt ? (float) std::bit_cast<std::int32_t>(bits) : std::bit_cast<float>(bits);
    if (! std::isfinite(value))
        value = info.defaultValue;
    return std::clamp(value, minimum, std::max(minimum, maximum));
}

float Mirror::readFloat(int s) const noexcept
{
    const auto& info = slotInfo(s);
    return readFloat(s, info.minimum, info.maximum);
}

int Mirror::readInt(int s, int minimum, int maximum) const noexcept
{
    maximum = std::max(minimum, maximum);
    if (! validSlot(s))
        return std::clamp(0, minimum, maximum);
    const auto& info = table().slots[(size_t) s];
    const auto bits = slots[(size_t) s].load();
    if (info.isInt)
        return std::clamp((int) std::bit_cast<std::int32_t>(bits), minimum, maximum);
    float value = std::bit_cast<float>(bits);
    if (! std::isfinite(value))
        value = info.defaultValue;
    return std::clamp((int) saturatingTrunc(value), minimum, maximum);
}

int Mirror::readInt(int s) const noexcept
{
    const auto& info = slotInfo(s);
    return readInt(s, (int) info.minimum, (int) info.maximum);
}

bool Mirror::readFlag(int s) const noexcept
{
    return isIntSlot(s) ? readInt(s) > 0 : readFloat(s) > 0.5f;
}

float Mirror::modAmount(int route) const noexcept
{
    if (route < 0 || route >= modulation::numRoutes)
        return 0.0f;
    return readFloat(slot::routeAmount(route), -1.0f, 1.0f);
}

int Mirror::viaSource(int route) const noexcept
{
    if (route < 0 || route >= modulation::numRoutes)
        return 0;
    return readInt(slot::viaSource(route), 0, 7);
}

std::uint32_t Mirror::loadBits(int s) const noexcept
{
    return validSlot(s) ? slots[(size_t) s].load() : 0u;
}

void Mirror::exchangeFloat(int s, float value) noexcept
{
    if (validSlot(s))
        slots[(size_t) s].exchange(std::bit_cast<std::uint32_t>(value));
}

void Mirror::exchangeInt(int s, std::int32_t value) noexcept
{
    if (validSlot(s))
        slots[(size_t) s].exchange(std::bit_cast<std::uint32_t>(value));
}

void Mirror::exchangeValue(int s, float value) noexcept
{
    if (isIntSlot(s))
        exchangeInt(s, saturatingTrunc(value));
    else
        exchangeFloat(s, value);
}

void Mirror::storeViaSource(int route, int source) noexcept
{
    if (route < 0 || route >= modulation::numRoutes)
        return;
    slots[(size_t) slot::viaSource(route)].store(std::bit_cast<std::uint32_t>((std::int32_t) std::clamp(source, 0, 7)));
}
} // namespace granular
