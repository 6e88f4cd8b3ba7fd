#pragma once

#include <windows.h>

#include <cstdint>

// Milliseconds on the system's monotonic clock. Under Wine every process reads the same clock, so
// times taken by the tests and by the programs they start can be compared directly.
inline std::int64_t MonotonicMs()
{
    LARGE_INTEGER frequency;
    LARGE_INTEGER counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return counter.QuadPart * 1000 / frequency.QuadPart;
}
