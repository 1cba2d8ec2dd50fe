// The sympathetic strings' lane step, written once over the primitives of the
// namespace that includes it (F and I, a float and an int register of
// `width` lanes, and the operations on them), so that every register width
// runs the same operations in the same order and gives the same bits.
// Included only inside such a namespace in SympatheticStrings.cpp.

struct LaneOut
{
    F main;
    F tap;
};

// Each lane repeats a string's own tick without dispersion operation for
// operation, so the lanes and the strings give the same bits.
[[gnu::always_inline]] inline LaneOut stepLanes (SympatheticStrings::Lanes& L, StringVoice* strings, int f,
                                                 F in) noexcept
{
    const F one = set1 (1.0f);
    const F rate = set1 (0.002f);
    const I mask = set1i (StringVoice::loopSize - 1);

    const I countdown = loadi (L.glideCountdown + f);
    const I glidingInt = cmpgti (countdown, set1i (0));
    const F gliding = asFloat (glidingInt);
    const F steps = blend (gliding, toFloat (countdown), one);
    storei (L.glideCountdown + f, addi (countdown, glidingInt));

    F delay = load (L.delay + f);
    const F delayDiff = sub (load (L.delayTarget + f), delay);
    delay = add (delay, blend (gliding, div (delayDiff, steps), mul (rate, delayDiff)));
    F correction = load (L.correction + f);
    const F correctionDiff = sub (load (L.correctionTarget + f), correction);
    correction = add (correction, blend (gliding, div (correctionDiff, steps), mul (rate, correctionDiff)));
    F position = load (L.position + f);
    position = add (position, mul (rate, sub (load (L.positionTarget + f), position)));
    store (L.delay + f, delay);
    store (L.correction + f, correction);
    store (L.position + f, position);

    // max (one, x) keeps a NaN distance as the strings' std::max does.
    const F tapDistance = max (one, mul (delay, position));
    const F readDistance = sub (mul (correction, delay), one);
    const F truncated = toFloat (truncate (readDistance));
    const F whole = sub (truncated, bitAnd (greater (truncated, readDistance), one));
    const F t = sub (readDistance, whole);

    const I index = loadi (L.loopIndex + f);
    alignas (32) int readStart[width], prefetchAt[width];
    storei (readStart, andi (addi (index, subi (truncate (whole), set1i (1))), mask));
    storei (prefetchAt, andi (addi (index, subi (truncate (readDistance), set1i (17))), mask));
    for (int l = 0; l < width; ++l)
        __builtin_prefetch (strings[f + l].loop + prefetchAt[l]);
    F taps[4];
    readCubicTaps (strings + f, readStart, taps);
    const F a = taps[0], b = taps[1], c = taps[2], d = taps[3];
    const F half = set1 (0.5f);
    const F tt = mul (t, t);
    const F slope = mul (mul (t, sub (c, a)), half);
    const F curve = sub (add (sub (a, mul (set1 (2.5f), b)), mul (set1 (2.0f), c)), mul (half, d));
    const F cubic = add (mul (set1 (1.5f), sub (b, c)), mul (sub (d, a), half));
    F r = add (add (add (b, slope), mul (tt, curve)), mul (mul (tt, t), cubic));
    r = add (r, in);

    F mix = load (L.mix + f);
    mix = add (mix, mul (rate, sub (load (L.mixTarget + f), mix)));
    F gain = load (L.gain + f);
    gain = add (gain, mul (rate, sub (load (L.gainTarget + f), gain)));
    store (L.mix + f, mix);
    store (L.gain + f, gain);
    const F history1 = load (L.history1 + f);
    const F history2 = load (L.history2 + f);
    const F filtered =
        add (mul (mul (sub (one, mix), set1 (0.25f)), add (r, history2)), mul (add (half, mul (half, mix)), history1));
    store (L.history2 + f, history1);
    store (L.history1 + f, r);

    const F g = load (L.g + f);
    const F s1 = load (L.s1 + f);
    const F s2 = load (L.s2 + f);
    const F hp =
        mul (sub (sub (sub (mul (gain, filtered), mul (load (L.k + f), s1)), mul (g, s1)), s2), load (L.a1 + f));
    const F s1Next = add (s1, mul (mul (set1 (2.0f), g), hp));
    const F y = add (mul (g, add (mul (g, hp), s1)), s2);
    store (L.s2 + f, add (s2, mul (g, add (s1, s1Next))));
    store (L.s1 + f, s1Next);

    const I tapWhole = truncate (tapDistance);
    alignas (32) int written[width], pickupStart[width];
    storei (written, index);
    storei (L.loopIndex + f, andi (subi (index, set1i (1)), mask));
    storei (pickupStart, andi (addi (index, subi (tapWhole, set1i (1))), mask));
    F near, far;
    writeAndReadPickup (strings + f, written, y, pickupStart, near, far);
    const F tap = add (near, mul (sub (tapDistance, toFloat (tapWhole)), sub (far, near)));

    store (L.previousMain + f, load (L.lastMain + f));
    store (L.previousTap + f, load (L.lastTap + f));
    store (L.lastMain + f, y);
    store (L.lastTap + f, tap);
    return { y, tap };
}
