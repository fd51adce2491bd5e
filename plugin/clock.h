// Monotonic time in seconds for the engine's timing.
#pragma once

#include <cstdint>

// Performance counter over its frequency; the millisecond tick count where there is none.
double GetTimeSeconds();

// The tick-count fallback's conversion, in double so that it keeps millisecond resolution
// however long the system has been up.
double TickCountToSeconds(uint64_t milliseconds);
