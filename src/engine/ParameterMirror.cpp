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

// A per-track slot as the layout gives it. The start value and the legal range
// come from the parameter's catalogue row in the slot's form; a row names them
// only where the slot is not a plain copy of its parameter, or where a fresh
// engine track starts other than a fresh parameter set (it plays, and its grain
// size note starts at 1/4 until the first publish).
struct LayoutRow
{
    const char* id;
    Form form;
    float defaultValue = fromCatalogue;
    float minimum = fromCatalogue;
    float maximum = fromCatalogue;
};

constexpr LayoutRow leadingRows[] = {
    { "position", Form::Value }, // 0
    { "sceneMorphEnabled", Form::MorphFlag, 0.0f, 0.0f, 1.0f }, // 1
    { "positionSpread", Form::Value }, // 2
    { nullptr, Form::Reserved, 0.0f, 0.0f, 0.0f }, // 3
    { "vesmarEnabled", Form::Value }, // 4
    { "vesmarLayer", Form::Value }, // 5
    { "vesmarLayerWidth", Form::Value }, // 6
    { "scatterRotation", Form::Value }, // 7
    { "scatterOrder", Form::Index }, // 8
    { "scatterBias", Form::Value }, // 9
    { "scanSpeed", Form::Value }, // 10
    { "scanPingPong", Form::Value }, // 11
    { "scanSync", Form::Index }, // 12
    { "regionStart", Form::Value }, // 13
    { "regionEnd", Form::Value }, // 14
    { "freeze", Form::Value }, // 15
    { "grainSizeMs", Form::Value }, // 16
    { "grainSizeSpread", Form::Value }, // 17
    { "grainSizePeriods", Form::Value }, // 18
    { "lfoEnabled", Form::Value }, // 19
    { "lfoShape", Form::Index }, // 20
    { "lfoRateHz", Form::Value }, // 21
};

constexpr LayoutRow trailingRows[] = {
    { "lfo2Enabled", Form::Value }, // 394
    { "lfo2Shape", Form::Index }, // 395
    { "lfo2RateHz", Form::Value }, // 396
    { "lfo2SyncEnabled", Form::Value }, // 397
    { "lfo2SyncDivision", Form::Index }, // 398
    { "lfoStartPhase", Form::Value }, // 399
    { "lfoTrigMode", Form::Index }, // 400
    { "lfoTrigSource", Form::Index }, // 401
    { "lfoTrigEvery", Form::Index }, // 402
    { "lfo2StartPhase", Form::Value }, // 403
    { "lfo2TrigMode", Form::Index }, // 404
    { "lfo2TrigSource", Form::Index }, // 405
    { "lfo2TrigEvery", Form::Index }, // 406
    { "randomEvery", Form::Index }, // 407
    { "lfoSteps", Form::Index }, // 408
    { "lfoSmooth", Form::Value }, // 409
    { "lfo2Steps", Form::Index }, // 410
    { "lfo2Smooth", Form::Value }, // 411
    { "lfoStereoPhase", Form::Value }, // 412
    { "lfo2StereoPhase", Form::Value }, // 413
    { "lfoTilt", Form::Value }, // 414
    { "lfo2Tilt", Form::Value }, // 415
    { "lfoStagger", Form::Value }, // 416
    { "lfo2Stagger", Form::Value }, // 417
    { "randomEnabled", Form::Value }, // 418
    { "randomRate", Form::Index }, // 419
    { "randomSpread", Form::Value }, // 420
    { "randomDejaVu", Form::Value }, // 421
    { "randomFocus", Form::Index }, // 422
    { "randomMaxStep", Form::Value }, // 423
    { "randomBias", Form::Value }, // 424
    { "randomLength", Form::Index }, // 425
    { "driftAmount", Form::Value }, // 426
    { "driftRate", Form::Value }, // 427
    { "cloudEnvEnabled", Form::Value }, // 428
    { "cloudEnvLoop", Form::Value }, // 429
    { "freezeEnvAttackMs", Form::Value }, // 430
    { "freezeEnvDecayMs", Form::Value }, // 431
    { "cloudEnvAttackMs", Form::Value }, // 432
    { "cloudEnvDecayMs", Form::Value }, // 433
    { "cloudEnvSustain", Form::Value }, // 434
    { "cloudEnvReleaseMs", Form::Value }, // 435
    { "cloudEnvCurve", Form::Value }, // 436
    { "cloudEnvStagger", Form::Value }, // 437
    { "cloudEnvSource", Form::Index }, // 438
    { "cloudEnvBand", Form::Index }, // 439
    { "cloudEnvTrigger", Form::Index }, // 440
    { "cloudEnvRetrigger", Form::Index }, // 441
    { "cloudEnvTime", Form::Index }, // 442
    { "cloudEnvSync", Form::Flag }, // 443
    { "cloudEnvSyncDivision", Form::Index }, // 444
    { "cloudEnvFollow", Form::Index }, // 445
    { "cloudEnvFollow2", Form::Index }, // 446
    { "cloudEnv2Enabled", Form::Value }, // 447
    { "cloudEnv2Loop", Form::Value }, // 448
    { "cloudEnv2AttackMs", Form::Value }, // 449
    { "cloudEnv2DecayMs", Form::Value }, // 450
    { "cloudEnv2Sustain", Form::Value }, // 451
    { "cloudEnv2ReleaseMs", Form::Value }, // 452
    { "cloudEnv2Curve", Form::Value }, // 453
    { "cloudEnv2Stagger", Form::Value }, // 454
    { "cloudEnv2Source", Form::Index }, // 455
    { "cloudEnv2Band", Form::Index }, // 456
    { "cloudEnv2Trigger", Form::Index }, // 457
    { "cloudEnv2Retrigger", Form::Index }, // 458
    { "cloudEnv2Time", Form::Index }, // 459
    { "cloudEnv2Sync", Form::Flag }, // 460
    { "cloudEnv2SyncDivision", Form::Index }, // 461
    { "cloudEnv2Follow", Form::Index }, // 462
    { "cloudEnv2Follow2", Form::Index }, // 463
    { "motionAmount", Form::Value }, // 464
    { "smear", Form::Value }, // 465
    { "densityHz", Form::Value }, // 466
    { "densityLinkEnabled", Form::Value }, // 467
    { "densityLinkOverlap", Form::Value }, // 468
    { "bpm", Form::Tempo }, // 469
    { "densitySyncEnabled", Form::Value }, // 470
    { "densitySyncDivision", Form::Index }, // 471
    { "stepsGrains", Form::Index }, // 472
    { "stepsGhosts", Form::Index }, // 473
    { "stepsEvery", Form::Index }, // 474
    { "stepsTrack", Form::Index }, // 475
    { "stepsMode", Form::Index }, // 476
    { "grainSizeSyncEnabled", Form::Value }, // 477
    { "grainSizeSyncDivision", Form::Index, 12.0f }, // 478
    { "sliceCount", Form::SliceCount, 0.0f, 0.0f, 70.0f }, // 479
    { "sliceStep", Form::Percent }, // 480
    { "sliceMarkers", Form::Value }, // 481
    { "lfoSyncEnabled", Form::Value }, // 482
    { "globalSyncEnabled", Form::Global, 0.0f, 0.0f, 1.0f }, // 483
    { nullptr, Form::GlobalTempo, 0.0f, 0.0f, 300.0f }, // 484
    { "lfoSyncDivision", Form::Index }, // 485
    { "pitchSemitones", Form::Value }, // 486
    { "pitchFineCents", Form::Value }, // 487
    { "pitchSpread", Form::Value }, // 488
    { "pitchGlide", Form::Value }, // 489
    { nullptr, Form::Reserved, 4.0f, 4.0f, 4.0f }, // 490
    { "pitchScaleType", Form::Index }, // 491
    { "pitchScaleRoot", Form::Index }, // 492
    { "chordSet", Form::ChordNumber, 0.0f, 0.0f, 22.0f }, // 493
    { "chordOrder", Form::Index }, // 494
    { "chordRate", Form::Index }, // 495
    { "walkLength", Form::Index }, // 496
    { "walkMood", Form::Index }, // 497
    { "walkPatience", Form::Percent }, // 498
    { "walkLock", Form::Index }, // 499
    { "walkFollow", Form::Index }, // 500
    { "walkSeqLength", Form::Index }, // 501
    { "walkMutate", Form::Percent }, // 502
    { "walkVoicing", Form::Index }, // 503
    { "walkColour", Form::Percent }, // 504
    { "walkCadence", Form::Index }, // 505
    { "walkStrum", Form::Value }, // 506
    { "melodyLength", Form::MelodyOn, 0.0f, 0.0f, 1.0f }, // 507
    { "melodyLength", Form::MelodySteps, 16.0f, 1.0f, 32.0f }, // 508
    { "melodyRange", Form::Index }, // 509
    { "melodyRest", Form::Percent }, // 510
    { "melodyOctave", Form::Percent }, // 511
    { "melodyBody", Form::Flag }, // 512
    { "panSpread", Form::Value }, // 513
    { "panCenter", Form::Value }, // 514
    { "ampSpreadDb", Form::Value }, // 515
    { "reverseProbability", Form::Value }, // 516
    { "reverseAlternate", Form::Value }, // 517
    { "windowShape", Form::Index }, // 518
    { "windowShapeParam", Form::Value }, // 519
    { "windowWarp", Form::Value }, // 520
    { "windowAttackMs", Form::Value }, // 521
    { "windowRise", Form::Value }, // 522
    { "windowFall", Form::Value }, // 523
    { "windowVary", Form::Value }, // 524
    { "windowVaryMode", Form::Index }, // 525
    { "windowMorph", Form::Value }, // 526
    { "windowRipple", Form::Value }, // 527
    { "windowRippleShape", Form::Index }, // 528
    { "windowRate", Form::Value }, // 529
    { "windowRateMode", Form::Index }, // 530
    { "windowRatio", Form::Rounded }, // 531
    { "windowSyncDiv", Form::Rounded }, // 532
    { "windowRing", Form::Value }, // 533
    { "windowSteps", Form::Rounded }, // 534
    { "windowFreezeStyle", Form::Value }, // 535
    { "sourceMode", Form::Index }, // 536
    { "liveInputGain", Form::Value }, // 537
    { "liveFeedback", Form::Value }, // 538
    { "freezePositionNorm", Form::Value }, // 539
    { "freezeShuffleGainDb", Form::Value }, // 540
    { "freezeShuffleAmount", Form::Value }, // 541
    { "freezeShuffleWidth", Form::Value }, // 542
    { "freezeSource", Form::Index }, // 543
    { "freezeDensityOverlap", Form::Value }, // 544
    { "freezeSway", Form::Value }, // 545
    { "freezeVariation", Form::FreezeDepth, 0.0f, 0.0f, 1.0f }, // 546
    { "freezeVariation", Form::FreezeSteps, 0.0f, 0.0f, 16.0f }, // 547
    { "freezeSnap", Form::Value }, // 548
    { "freezeBalance", Form::Value }, // 549
    { "freezeStyle", Form::Index }, // 550
    { "freezeSnareCycle", Form::Index }, // 551
    { "freezeHatsCycle", Form::Index }, // 552
    { "freezeStep", Form::Index }, // 553
    { "freezeStereoWidth", Form::Value }, // 554
    { "mainCloudVolumeDb", Form::Value }, // 555
    { "grainEnginePlaying", Form::Value, 1.0f }, // 556
    { "masterGainDb", Form::Global }, // 557
    { "masterEqLowDb", Form::Global }, // 558
    { "masterEqMidDb", Form::Global }, // 559
    { "masterEqMidHz", Form::Global }, // 560
    { "masterEqMidQ", Form::Global }, // 561
    { "masterEqHighDb", Form::Global }, // 562
    { "masterWidth", Form::Global }, // 563
    { "busSend1Db", Form::Global }, // 564
    { "busSend2Db", Form::Global }, // 565
    { "busSend3Db", Form::Global }, // 566
    { "busSend4Db", Form::Global }, // 567
    { "busReverbSize", Form::Global }, // 568
    { "busReverbDamping", Form::Global }, // 569
    { "masterLowCutHz", Form::Global }, // 570
    { "masterDrive", Form::Global }, // 571
    { "masterGlue", Form::Global }, // 572
    { "masterCompReleaseMs", Form::Global }, // 573
    { "maxGrains", Form::Index }, // 574
    { "filterEnabled", Form::FilterMode, 0.0f, 0.0f, 3.0f }, // 575
    { "filterCutoffHz", Form::Value }, // 576
    { "filterResonance", Form::Value }, // 577
    { "filterModel", Form::Index }, // 578
    { "filterSlope", Form::Index }, // 579
    { "filterDrive", Form::Value }, // 580
    { "filterMix", Form::Value }, // 581
    { "diffuseAmount", Form::Value }, // 582
    { "ringsEnabled", Form::Value }, // 583
    { "ringsFrequencyHz", Form::Value }, // 584
    { "ringsStructure", Form::Value }, // 585
    { "ringsBrightness", Form::Value }, // 586
    { "ringsDamping", Form::Value }, // 587
    { "ringsPosition", Form::Value }, // 588
    { "ringsMix", Form::Value }, // 589
    { "ringsModel", Form::Index }, // 590
    { "ringsNoteTracking", Form::Value }, // 591
    { "bodyFollow", Form::BodyFollow, 0.0f, 0.0f, 2.0f }, // 592
    { "bodyVoices", Form::Index, 0.0f, 0.0f, 2.0f }, // 593
    { "bodyStrum", Form::Index, 0.0f, 0.0f, 4.0f }, // 594
    { "strikeTune", Form::Value }, // 595
    { "strikeDecay", Form::Value }, // 596
    { "strikeColor", Form::Value }, // 597
    { "strikeExcite", Form::Value }, // 598
    { "strikeChance", Form::Value }, // 599
    { "delayTimeMs", Form::Value }, // 600
    { "delayFeedback", Form::Value }, // 601
    { "delayMix", Form::Value }, // 602
    { "delayVintage", Form::Value }, // 603
    { "delayRepeatRate", Form::Value }, // 604
    { "delayIntensity", Form::Value }, // 605
    { "delayEchoHeads", Form::Index }, // 606
    { "delaySync", Form::Value }, // 607
    { "delaySyncDivision", Form::Index }, // 608
    { "delayHold", Form::Value }, // 609
    { "delayTaps", Form::Value }, // 610
    { "delayTapCount", Form::Rounded }, // 611
    { "delayTapShape", Form::Value }, // 612
    { "delayTapWidth", Form::Value }, // 613
    { "grainFeedbackAmount", Form::Value }, // 614
    { "reverbSize", Form::Value }, // 615
    { "reverbDamping", Form::Value }, // 616
    { "reverbMix", Form::Value }, // 617
    { "reverbType", Form::Index }, // 618
    { "reverbHold", Form::Value }, // 619
    { "reverbShimmer", Form::Value }, // 620
    { "reverbShift", Form::Index }, // 621
    { "vibratoEnabled", Form::Value }, // 622
    { "vibratoRateHz", Form::Value }, // 623
    { "vibratoDepthMs", Form::Value }, // 624
    { "flangerRateHz", Form::Value }, // 625
    { "flangerDepthMs", Form::Value }, // 626
    { "flangerFeedback", Form::Value }, // 627
    { "flangerMix", Form::Value }, // 628
    { "chorusRateHz", Form::Value }, // 629
    { "chorusDepthMs", Form::Value }, // 630
    { "chorusDelayMs", Form::Value }, // 631
    { "chorusVoices", Form::Index }, // 632
    { "chorusSpread", Form::Value }, // 633
    { "chorusToneHz", Form::Value }, // 634
    { "chorusMix", Form::Value }, // 635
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

// A parameter's default in a slot's form.
float slotDefault(const params::ParameterRow& row, Form form) noexcept
{
    const float value = row.defaultValue;
    switch (form)
    {
        case Form::Index: return std::trunc(value);
        case Form::Rounded: return std::round(value);
        case Form::Flag: return value > 0.5f ? 1.0f : 0.0f;
        case Form::Percent: return value * 0.01f;
        default: return value;
    }
}

Mirror::SlotInfo resolve(const LayoutRow& layout) noexcept
{
    const auto* row = findCatalogueRow(layout.id);
    float defaultValue = layout.defaultValue;
    if (std::isnan(defaultValue))
        defaultValue = row != nullptr ? slotDefault(*row, layout.form) : 0.0f;
    Mirror::SlotInfo info { layout.id, layout.form, isIntForm(layout.form), defaultValue,
                            layout.minimum, layout.maximum };
    if (! std::isnan(layout.minimum))
        return info;

    float minimum = defaultValue, maximum = defaultValue;
    if (row != nullptr)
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
    info.minimum = std::min(minimum, defaultValue);
    info.maximum = std::max(maximum, defaultValue);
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
