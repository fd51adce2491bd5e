#include "plugin/clock.h"

#include <windows.h>

double TickCountToSeconds(uint64_t milliseconds)
{
    return static_cast<double>(milliseconds) / 1000.0;
}

double GetTimeSeconds()
{
    LARGE_INTEGER counter;
    LARGE_INTEGER frequency;
    if (QueryPerformanceCounter(&counter) && QueryPerformanceFrequency(&frequency) && frequency.QuadPart != 0)
        return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
    return TickCountToSeconds(GetTickCount64());
}
