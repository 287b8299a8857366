#pragma once
// The library's one clock. Every timer, time-out and time stamp of the engine reads
// monotonicSeconds(); host-supplied times are kept apart.

namespace vexo {

// Seconds on the steady clock (unaffected by wall-clock changes), nanosecond resolution.
// Only differences are meaningful.
double monotonicSeconds();

// Test seam: while a source is installed, monotonicSeconds() returns its value, so tests
// can drive 5-second intervals and transitions without sleeping. Never used by the library.
using ClockSource = double (*)();
void setClockSourceForTesting(ClockSource source);  // nullptr restores the steady clock

}  // namespace vexo
