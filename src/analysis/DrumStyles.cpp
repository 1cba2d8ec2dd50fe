/*
 * Lays a drum-machine bar, stored as sixteen-bit masks, onto a grid of ticks and fills a step
 * pattern with markers of an analysed sample. The style picks the masks, and a variant row shifts
 * the kick and snare, rotates the hats and may move one kick. The builder first settles one marker
 * each for kick, snare and hat, then sizes the grid so that sixteenths, freeze steps and the snare
 * and hat cycles all fall on whole ticks, and last walks the ticks to write the hits. The masks
 * and the table are constant, so the results go only to the caller's pattern and chosenMarkers.
 */
#include "analysis/DrumStyles.h"

#include "analysis/AnalysisPasses.h"

#include <algorithm>
#include <cmath>
#include <numeric>

// The tables here are laid out by hand to read as tables.
// clang-format off

namespace granular
{
namespace
{
// Bit 0 is the first sixteenth: kick 0x0401 plays sixteenths 0 and 10, snare 0x1010 plays 4 and
// 12.
constexpr DrumStyleMasks rhythm1 { 0x0401, 0, 0x1010, 0x8080, false, 0, 0, 0x0404, 0x4444, 12, 0 };
constexpr DrumStyleMasks rhythm2 { 0x0081, 0x0800, 0x1010, 0, false, 0, 0, 0x4444, 0x1111, 6, 0 };
constexpr DrumStyleMasks rhythm3 { 0x0101, 0, 0x1010, 0, false, 0, 0, 0x4444, 0x0101, 12, 0 };
constexpr DrumStyleMasks rhythm4 { 0x0401, 0, 0x0100, 0x8000, false, 0, 0x00C0, 0x4000, 0x0101, 12, 0 };
// The hat mask 0x05AD plays steps 0, 2, 3, 5, 7, 8 and 10 of a 12-step cycle. Against a bar of 16
// steps that cycle meets the bar line again after 48 steps, so the pattern grows to three bars.
constexpr DrumStyleMasks poly { 0x0401, 0, 0x1010, 0, true, 0x05AD, 0, 0x0404, 0x1001, 12, 12 };
constexpr DrumStyleMasks rhythm5 { 0x0909, 0, 0x1010, 0, true, 0x4040, 0, 0x4040, 0x5555, 2, 16 };
constexpr DrumStyleMasks rhythm6 { 0x1111, 0, 0x1010, 0, false, 0, 0, 0x4444, 0x5555, 2, 0 };

constexpr int8_t N = -1;
// 7 groups of 16 variants: kick phase, snare shift (above 8: minus 16), rotation in
// sixteenths, kick move from and to sixteenth (-1 none).
constexpr int8_t rhythmVariantTable[7][16][5] = {
    { { 0, 0, 0, N, N }, { 6, 1, 2, N, N }, { 6, 15, 4, N, N }, { 0, 1, 6, 10, 11 }, { 0, 1, 10, 10, 9 },
      { 0, 15, 12, 10, 9 }, { 6, 14, 14, N, N }, { 0, 2, 2, 10, 11 }, { 0, 2, 4, 10, 9 }, { 0, 14, 6, 10, 11 },
      { 0, 14, 10, 10, 9 }, { 6, 3, 12, N, N }, { 6, 13, 14, N, N }, { 0, 3, 2, 10, 11 }, { 0, 3, 4, 10, 9 },
      { 0, 13, 6, 10, 11 } },
    { { 0, 0, 0, N, N }, { 9, 1, 2, N, N }, { 9, 15, 6, N, N }, { 9, 2, 10, N, N }, { 9, 14, 14, N, N },
      { 0, 15, 2, 7, 5 }, { 9, 3, 6, N, N }, { 0, 2, 10, 7, 5 }, { 0, 3, 14, 7, 6 }, { 0, 14, 2, 7, 5 },
      { 0, 1, 6, 7, 3 }, { 0, 1, 10, 7, 11 }, { 0, 3, 14, 7, 5 }, { 0, 13, 2, 7, 5 }, { 0, 1, 6, 7, 2 },
      { 0, 2, 10, 7, 3 } },
    { { 0, 0, 0, N, N }, { 0, 1, 2, 8, 7 }, { 0, 1, 4, 8, 9 }, { 0, 15, 6, 8, 7 }, { 0, 15, 10, 8, 9 },
      { 0, 2, 12, 8, 7 }, { 0, 2, 14, 8, 9 }, { 0, 14, 2, 8, 7 }, { 0, 14, 4, 8, 9 }, { 0, 1, 6, 8, 11 },
      { 0, 3, 10, 8, 9 }, { 0, 13, 12, 8, 7 }, { 0, 15, 14, 8, 5 }, { 0, 2, 2, 8, 11 }, { 0, 2, 4, 8, 5 },
      { 0, 3, 6, 8, 6 } },
    { { 0, 0, 0, N, N }, { 6, 1, 2, N, N }, { 6, 15, 4, N, N }, { 0, 1, 6, 10, 11 }, { 0, 15, 8, 10, 11 },
      { 0, 15, 10, 10, 9 }, { 6, 2, 12, N, N }, { 0, 2, 14, 10, 11 }, { 0, 2, 2, 10, 9 }, { 0, 14, 4, 10, 11 },
      { 0, 14, 6, 10, 9 }, { 6, 3, 8, N, N }, { 6, 13, 10, N, N }, { 0, 1, 12, 10, 13 }, { 0, 3, 14, 10, 9 },
      { 0, 13, 2, 10, 11 } },
    { { 0, 0, 0, N, N }, { 13, 15, 2, N, N }, { 0, 1, 4, 3, 2 }, { 0, 1, 6, 8, 7 }, { 0, 1, 10, 8, 9 },
      { 13, 2, 12, N, N }, { 13, 14, 14, N, N }, { 0, 1, 2, 3, 1 }, { 0, 1, 4, 11, 9 }, { 0, 2, 6, 3, 2 },
      { 0, 2, 10, 8, 7 }, { 0, 2, 12, 8, 9 }, { 0, 14, 14, 8, 7 }, { 0, 14, 2, 8, 9 }, { 13, 3, 4, N, N },
      { 13, 13, 6, N, N } },
    { { 0, 0, 0, N, N }, { 0, 1, 2, 4, 3 }, { 0, 1, 6, 8, 7 }, { 0, 1, 10, 8, 9 }, { 0, 1, 14, 12, 11 },
      { 0, 15, 2, 4, 5 }, { 0, 15, 6, 8, 7 }, { 0, 15, 10, 8, 9 }, { 0, 15, 14, 12, 13 }, { 0, 1, 2, 4, 6 },
      { 0, 1, 6, 4, 2 }, { 0, 1, 10, 12, 14 }, { 0, 2, 14, 4, 3 }, { 0, 2, 2, 4, 5 }, { 0, 2, 6, 8, 7 },
      { 0, 2, 10, 8, 9 } },
    { { 0, 0, 0, N, N }, { 6, 1, 2, N, N }, { 6, 15, 4, N, N }, { 0, 1, 6, 10, 11 }, { 0, 1, 8, 10, 9 },
      { 0, 15, 10, 10, 9 }, { 6, 14, 14, N, N }, { 0, 2, 2, 10, 11 }, { 0, 2, 4, 10, 9 }, { 0, 14, 6, 10, 11 },
      { 0, 14, 8, 10, 9 }, { 6, 3, 10, N, N }, { 6, 13, 14, N, N }, { 0, 3, 2, 10, 11 }, { 0, 3, 4, 10, 9 },
      { 0, 13, 6, 10, 11 } },
};

// The table rows are not in style order: style 6 uses group 4, style 9 group 5 and style 5 group
// 6. A new style needs an entry here as well as in drumStyleMasks.
int variantGroup(int style) noexcept
{
    switch (style)
    {
        case 1: return 0;
        case 2: return 1;
        case 3: return 2;
        case 4: return 3;
        case 6: return 4;
        case 9: return 5;
        case 5: return 6;
        default: return -1;
    }
}

// Remainder that stays in 0..b-1 for a negative a, where plain % would give a negative index:
// mod(-3, 16) is 13. b must be above 0.
int mod(int64_t a, int64_t b) noexcept
{
    return static_cast<int>(((a % b) + b) % b);
}

// Positions outside 0..15 count as unset, so the steps of a cycle longer than 16 stay silent past
// the sixteenth one.
bool bit(uint32_t mask, int k) noexcept
{
    return k >= 0 && k < 16 && ((mask >> k) & 1u) != 0;
}

// The first hit on a step fills the step's own slots; later hits on the same step become extra
// grid events. The order of the calls therefore decides which hit owns the step.
void addToStep(core::StepPattern& p, int step, bool& first, int32_t marker, uint8_t role, uint8_t accent) noexcept
{
    if (first)
    {
        p.markerRef[step] = marker;
        p.role[step] = role;
        p.accent[step] = accent;
        first = false;
        return;
    }
    p.grid->addEvent(step, marker, accent, 0, -1); // a full grid drops the event
}
} // namespace

const DrumStyleMasks* drumStyleMasks(int style) noexcept
{
    switch (style)
    {
        case 1: return &rhythm1;
        case 2: return &rhythm2;
        case 3: return &rhythm3;
        case 4: return &rhythm4;
        case 5: return &poly;
        case 6: return &rhythm5;
        case 9: return &rhythm6;
        default: return nullptr;
    }
}

void rhythmVariant(int style, int variant, int8_t out[5]) noexcept
{
    const int group = variantGroup(style);
    if (group < 0)
    {
        out[0] = out[1] = out[2] = 0;
        out[3] = out[4] = -1;
        return;
    }
    // The clamp keeps the row index inside the table for any variant number.
    const auto& row = rhythmVariantTable[group][std::clamp(variant, 0, 15)];
    std::copy(row, row + 5, out);
}

bool isKickStep(int tick, uint16_t kickMask, int sixteenth, int kickMarker, int kickPhase) noexcept
{
    // The check on sixteenth comes before the remainder, which would otherwise divide by zero.
    if (kickMarker < 0 || sixteenth < 1 || tick % sixteenth != 0)
        return false;
    const int n = tick / sixteenth;
    // A mask bit b sounds at sixteenth b + kickPhase, wrapped to the bar: with phase 6, bits 0 and
    // 10 play at sixteenths 6 and 0.
    return bit(kickMask, mod(n % 16 - kickPhase, 16));
}

void buildRhythmStepsFromAnalysis(const core::SampleAnalysis& analysis, int style, double bpm, bool threeFourAccents,
                                  int snareCycle, int hatsCycle, double sampleRate, double stepFactor,
                                  core::StepPattern& pattern, int variant, bool allowTwoBars,
                                  const int32_t* styleHits, int32_t* chosenMarkers) noexcept
{
    // Clearing comes before the checks, so rejected input leaves an empty pattern rather than the
    // previous one.
    pattern.clear();
    const DrumStyleMasks* masks = drumStyleMasks(style);
    const auto onsetCount = analysis.onsets.size();
    // The negated comparisons also reject NaN. The class and strength arrays must match the onsets
    // one to one, because a marker index is used for all of them. Leaving here does not write
    // chosenMarkers.
    if (masks == nullptr || onsetCount < 1 || !(sampleRate > 0.0) || !(bpm > 0.0) || !std::isfinite(bpm)
        || !std::isfinite(sampleRate) || analysis.markerClasses.size() != onsetCount
        || analysis.markerStrengths.size() != onsetCount)
        return;
    const int markerCount = static_cast<int>(onsetCount);

    int32_t chosen[3];
    findStrongestMarkerPerClass(analysis.getMarkerClasses(true), analysis.markerStrengths, analysis.markerPurities,
                                chosen);
    int32_t ghostMarker = -1;
    if (styleHits != nullptr)
    {
        // A style hit replaces the automatic choice only when it is a valid marker index;
        // otherwise the strongest marker of that class stays.
        for (int k = 0; k < 3; ++k)
            if (styleHits[k] >= 0 && styleHits[k] < markerCount)
                chosen[k] = styleHits[k];
        if (styleHits[3] >= 0 && styleHits[3] < markerCount)
            ghostMarker = styleHits[3];
    }
    // Written even when all three entries are negative and the pattern stays empty.
    if (chosenMarkers != nullptr)
        std::copy(chosen, chosen + 3, chosenMarkers);
    const int32_t K = chosen[0], S = chosen[1], H = chosen[2];
    if (K < 0 && S < 0 && H < 0)
        return;

    // Grid: ticks fine enough for sixteenths and freeze steps.
    const int Q = stepFactor > 0.0 ? std::clamp(static_cast<int>(std::round(16.0 / stepFactor)), 1, 64) : 16;
    // B is the ticks per bar, U the ticks per sixteenth and T the ticks per freeze step. With
    // stepFactor 4/3, Q is 12, so B is 48, U is 3 and T is 4, and both grids land on whole ticks.
    const int B = std::lcm(16, Q);
    const int U = B / 16;
    const int T = B / Q;

    const int V = snareCycle <= 0 ? 16 : std::clamp(snareCycle, 1, 64);
    const int Hc = hatsCycle <= 0 ? 16 : std::clamp(hatsCycle, 1, 64);
    // An explicit hats cycle wins over the style's own cycle; the cycle counts freeze steps, not
    // sixteenths.
    const int L = Hc != 16 ? Hc : (masks->hatCycleAt16 > 0 ? masks->hatCycleAt16 : Q);
    auto hatStepPlays = [&](int j) { return !masks->hatStepMasked || bit(masks->hatSteps, j); };

    const bool triplet = (Q % 16 != 0) && (16 % Q != 0);
    // On a triplet grid hats and sixteenths seldom coincide. With Q at 12 they meet only at
    // sixteenths 0, 4, 8 and 12, so a mask such as 0x4444 would never accent a hat; the quarter
    // notes take its place.
    const uint16_t accentMask = triplet && (masks->hatAccents & 0x1111) == 0 ? uint16_t { 0x1111 } : masks->hatAccents;

    // The length is the first tick at which the bar, the snare cycle and the hat cycle all end
    // together. A snare cycle of 12 on a 16-tick bar gives 48 ticks.
    int64_t Y = std::lcm(std::lcm(static_cast<int64_t>(B), static_cast<int64_t>(U) * V), static_cast<int64_t>(L) * T);
    // Twelve sixteenths is a multiple of each accentPeriod in the masks (2, 6 and 12), so the
    // accents close at the end too.
    if (Hc == 16 && threeFourAccents)
        Y = std::lcm(Y, static_cast<int64_t>(12) * U);
    if (allowTwoBars && std::lcm(Y, static_cast<int64_t>(2) * B) <= maxPatternSteps)
        Y = std::lcm(Y, static_cast<int64_t>(2) * B);
    // When the common length exceeds the cap, the pattern ends before the cycles line up again.
    const int count = static_cast<int>(std::min<int64_t>(Y, maxPatternSteps));
    pattern.stepCount = count;
    // 240 / bpm is the length of a four-beat bar in seconds: at 120 bpm and 48000 Hz a bar is
    // 96000 samples, or 6000 per tick with B at 16.
    pattern.stepLength = (240.0 / bpm) * sampleRate / B;
    pattern.totalLength = count * pattern.stepLength;
    pattern.level = 1.0f;
    pattern.barSteps = (V == 16 && Hc == 16 && count == B) ? 0 : B;

    int8_t row[5];
    rhythmVariant(style, variant, row);
    const int P = row[0];
    // A stored 15 means -1, which moves a snare from sixteenth 4 to 3.
    const int D = row[1] > 8 ? row[1] - 16 : row[1];
    const int R = U * row[2];
    uint16_t kickMask = masks->kick;
    // Both ends must be set for a move. In the table, moves come only with phase 0 and never take
    // the kick off sixteenth 0, and each nonzero phase wraps another kick onto it, so every
    // variant keeps a kick on the downbeat.
    if (row[3] >= 0 && row[4] >= 0)
    {
        kickMask = static_cast<uint16_t>(kickMask & ~(1u << row[3]));
        kickMask = static_cast<uint16_t>(kickMask | (1u << row[4]));
    }

    for (int p = 0; p < count; ++p)
    {
        pattern.startTime[p] = p * pattern.stepLength;
        // Only the hats use the rotated tick r; kick and snare keep p and have their own shifts.
        const int r = mod(p - R, count);
        const bool onSixteenth = p % U == 0;
        const int n = p / U;

        const bool kick = onSixteenth && isKickStep(p, kickMask, U, K, P);
        bool snare = false, ghost = false;
        if (onSixteenth && S >= 0)
        {
            // n runs on across bars, so a cycle other than 16 drifts against the bar: with V at
            // 12, snare bit 4 plays at sixteenths 4, 16 and 28, and bit 12 is never reached.
            const int s = mod(n - D, V);
            snare = s < 16 && bit(masks->snare, s);
            ghost = !snare && s < 16 && bit(masks->ghost, s);
        }
        // The extra kick follows the kick phase but not the kick move, and gives way to a main
        // kick on the same sixteenth.
        const bool extraKick = !kick && onSixteenth && K >= 0 && bit(masks->extraKick, mod(n % 16 - P, 16));

        bool hat = false;
        bool strong = false;
        bool open = false;
        if (H >= 0)
        {
            const int hatStep = (r / T) % L;
            // Cycle hats sit on freeze steps, extra hats on sixteenths; either one alone is enough
            // to sound.
            hat = (r % T == 0 && hatStepPlays(hatStep)) || (r % U == 0 && bit(masks->extraHats, (r / U) % 16));
            if (Hc == 16)
            {
                if (r % U == 0)
                {
                    const int k = r / U;
                    strong = threeFourAccents ? k % masks->accentPeriod == 0 : bit(accentMask, k % 16);
                }
            }
            else
            {
                // With a hats cycle of its own, the accent marks the start of each cycle instead
                // of a place in the bar.
                strong = r % T == 0 && hatStep == 0;
            }
            open = masks->hatStepMasked ? bit(masks->openHat, hatStep)
                                        : (r % U == 0 && bit(masks->openHat, (r / U) % 16));
        }

        // Kick goes first, so it owns a shared step and snare or hat become extra events. Ghost
        // hits fall back to the main snare or kick marker when no ghost marker was given.
        bool first = true;
        if (kick)
            addToStep(pattern, p, first, K, 0, 0);
        if (snare)
            addToStep(pattern, p, first, S, 1, 0);
        if (ghost)
            addToStep(pattern, p, first, ghostMarker >= 0 ? ghostMarker : S, 1, 2);
        if (extraKick)
            addToStep(pattern, p, first, ghostMarker >= 0 ? ghostMarker : K, 0, 2);
        if (hat)
        {
            addToStep(pattern, p, first, H, 2, strong ? 0 : 1);
            if (open)
                pattern.openHat[p] = 1;
        }
    }
}
} // namespace granular
// clang-format on
