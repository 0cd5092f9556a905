#pragma once
// How long a serial read waits. A read ends when the requested bytes have arrived,
// when no byte has followed the previous one for interChar ms, or when
// constant + perByte x requested ms have passed since it started.
#include <cstdint>

#include "SerialParams.h"

// Milliseconds in 64 bits: a configured timeout near 2^32 plus the baud-rate part must
// not wrap into a short wait.
struct TSerialTimeouts {
  std::uint64_t interval = 0;   // I: 8 character times, or the configured interval
  std::uint64_t interChar = 0;  // I x F
  std::uint64_t perByte = 0;
  std::uint64_t constant = 0;   // Tc
};

// The receive FIFO trigger level F. The driver hands bytes up in groups of F, so the
// gap between two deliveries can be F character times; a level of 1 (or none set)
// still counts as 4, as the program has always done.
std::uint32_t FifoFactor(std::uint32_t configuredLevel);

TSerialTimeouts ComputeSerialTimeouts(const TSerialParams& params, std::uint32_t fifoFactor);

// The constant part of one read: Tc, raised to timeoutMs when that is longer.
std::uint64_t ReadConstantTimeout(const TSerialTimeouts& t, int timeoutMs);
