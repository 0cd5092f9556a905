#pragma once
#include <cstdint>

// Milliseconds on a monotonic clock: every deadline of the link is computed on it.
std::int64_t monotonicMs();
// The same clock in microseconds, for the silences of a fast serial line.
std::int64_t monotonicUs();
// Local date and time as days since 1899-12-30 with the fraction of the day, the form
// in which the link statistics keep their times.
double nowDateTime();
void sleepMs(int ms);
