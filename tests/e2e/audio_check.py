#!/usr/bin/env python3
"""Sound helpers for the end-to-end tests, on the standard library alone.

  audio_check.py tone <file.wav> <frequency Hz> <sample rate> <seconds>
      writes a 16-bit mono sine at half scale (-6 dBFS peak).
  audio_check.py swells <file.wav> <frequency Hz> <sample rate> <seconds> <count>
      writes the sine under <count> swells that rise from silence to half
      scale and back, so a waveform overview of it has a shape.
  audio_check.py state <state.xml>
      prints the saved state in <state.xml> as the standalone wrapper stores
      it in its settings: JUCE's binary XML block (magic, length, text, NUL)
      in JUCE's own base-64 ("<bytes>.<chars>").
  audio_check.py unstate <settings file>
      prints the XML of the saved state stored in a settings file.
  audio_check.py statefile <state file>
      prints the XML of a saved state file (the raw block, as the wrapper's
      "Save current state..." writes it).
  audio_check.py measure <file.wav> [skip seconds]
      prints shell assignments for a 16-bit recording (one or more channels):
      rms_db and peak_db of the loudest channel (dBFS), pitch_hz (the
      centre of the strongest spectral line of the channels' sum),
      clipped (samples at full scale) and seconds.
"""
import array
import math
import re
import struct
import sys
import wave

JUCE_BASE64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def write_tone(path, frequency, rate, seconds, swells=0):
    frames = int(rate * seconds)

    def level(i):
        return abs(math.sin(math.pi * swells * i / frames)) if swells > 0 else 1.0

    samples = array.array("h", (int(round(16383 * level(i) * math.sin(2 * math.pi * frequency * i / rate)))
                                for i in range(frames)))
    if sys.byteorder != "little":
        samples.byteswap()
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(samples.tobytes())


def juce_base64(data):
    # MemoryBlock::toBase64Encoding: 6-bit groups taken from the lowest bit up.
    number = int.from_bytes(data, "little")
    chars = (len(data) * 8 + 5) // 6
    return f"{len(data)}." + "".join(JUCE_BASE64[(number >> (6 * i)) & 63] for i in range(chars))


def juce_unbase64(text):
    size, _, chars = text.partition(".")
    number = 0
    for i, c in enumerate(chars):
        number |= JUCE_BASE64.index(c) << (6 * i)
    return (number & ((1 << (8 * int(size))) - 1)).to_bytes(int(size), "little")


def state_block(xml_text):
    body = xml_text.encode("utf-8") + b"\0"
    return struct.pack("<II", 0x21324356, len(body)) + body


def read_state(settings_path):
    text = open(settings_path, encoding="utf-8").read()
    found = re.search(r'name="filterState" val="([^"]*)"', text)
    if not found:
        sys.exit("no filterState in " + settings_path)
    return state_text(juce_unbase64(found.group(1)))


def state_text(block):
    magic, length = struct.unpack("<II", block[:8])
    if magic != 0x21324356:
        sys.exit("filterState is not a binary XML block")
    return block[8:8 + length].rstrip(b"\0").decode("utf-8")


def fft(values):
    """Iterative radix-2 FFT of a list of complex numbers (length a power of two)."""
    n = len(values)
    a = list(values)
    j = 0
    for i in range(1, n):
        bit = n >> 1
        while j & bit:
            j ^= bit
            bit >>= 1
        j |= bit
        if i < j:
            a[i], a[j] = a[j], a[i]
    size = 2
    while size <= n:
        step = complex(math.cos(-2 * math.pi / size), math.sin(-2 * math.pi / size))
        half = size // 2
        twiddles = [1 + 0j] * half
        for k in range(1, half):
            twiddles[k] = twiddles[k - 1] * step
        for start in range(0, n, size):
            for k in range(half):
                u = a[start + k]
                v = a[start + k + half] * twiddles[k]
                a[start + k] = u + v
                a[start + k + half] = u - v
        size *= 2
    return a


def measure(path, skip_seconds):
    with wave.open(path, "rb") as f:
        channels, width, rate = f.getnchannels(), f.getsampwidth(), f.getframerate()
        raw = f.readframes(f.getnframes())
    if width != 2:
        sys.exit(f"{path}: expected 16-bit samples, got {8 * width}-bit")
    samples = array.array("h")
    samples.frombytes(raw)
    if sys.byteorder != "little":
        samples.byteswap()
    skip = int(skip_seconds * rate) * channels
    samples = samples[skip:]
    frames = len(samples) // channels
    if frames < 8192:
        sys.exit(f"{path}: only {frames} frames after skipping {skip_seconds} s")
    per_channel = [samples[c::channels] for c in range(channels)]
    rms = max(math.sqrt(sum(x * x for x in ch) / len(ch)) for ch in per_channel) / 32768.0
    peak = max(max(abs(x) for x in ch) for ch in per_channel) / 32768.0
    clipped = sum(1 for ch in per_channel for x in ch if x >= 32767 or x <= -32768)
    n = 1 << int(math.log2(min(frames, 65536)))
    mono = [sum(ch[i] for ch in per_channel) for i in range(n)]
    # Hann window, then the magnitude spectrum.
    windowed = [mono[i] * (0.5 - 0.5 * math.cos(2 * math.pi * i / n)) for i in range(n)]
    spectrum = [abs(z) for z in fft(windowed)[: n // 2]]
    low = max(2, int(40 * n / rate))
    k = max(range(low, n // 2 - 1), key=spectrum.__getitem__)
    # The centre of the line: the power centroid over +-25 Hz around the
    # strongest bin (the grain envelopes widen a sine's line).
    span = int(25 * n / rate)
    bins = range(max(low, k - span), min(n // 2, k + span + 1))
    power = sum(spectrum[i] ** 2 for i in bins)
    pitch = sum(i * spectrum[i] ** 2 for i in bins) / power * rate / n if power > 0 else 0.0
    db = lambda v: 20 * math.log10(v) if v > 0 else -200.0
    print(f"rms_db={db(rms):.1f} peak_db={db(peak):.1f} pitch_hz={pitch:.2f} "
          f"clipped={clipped} seconds={frames / rate:.2f}")


def main():
    if len(sys.argv) >= 6 and sys.argv[1] == "tone":
        write_tone(sys.argv[2], float(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5]))
    elif len(sys.argv) == 7 and sys.argv[1] == "swells":
        write_tone(sys.argv[2], float(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5]), int(sys.argv[6]))
    elif len(sys.argv) == 3 and sys.argv[1] == "state":
        print(juce_base64(state_block(open(sys.argv[2], encoding="utf-8").read())))
    elif len(sys.argv) == 3 and sys.argv[1] == "unstate":
        print(read_state(sys.argv[2]))
    elif len(sys.argv) == 3 and sys.argv[1] == "statefile":
        print(state_text(open(sys.argv[2], "rb").read()))
    elif len(sys.argv) in (3, 4) and sys.argv[1] == "measure":
        measure(sys.argv[2], float(sys.argv[3]) if len(sys.argv) == 4 else 0.0)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
