#pragma once

namespace granular::clocktime
{
// Seconds on the one monotonic clock of the MIDI clock code: JUCE's
// high-resolution millisecond counter times 0.001. Clock-in messages are
// stamped with it in the MIDI callback, because ALSA's own stamps are whole
// milliseconds.
double now() noexcept;

// Tests replace the clock; nullptr restores the real one.
using Source = double (*)();
void setSource (Source source) noexcept;
} // namespace granular::clocktime
