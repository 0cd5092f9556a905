#pragma once
#include <cstdint>
#include <string>

struct TLinkStatistics {
  std::uint32_t transactions = 0;
  std::uint32_t successful = 0;
  std::uint32_t transmitErrors = 0;
  std::uint32_t receiveErrors = 0;
  std::uint32_t crcErrors = 0;
  std::uint32_t echoes = 0;
  std::uint32_t bytesSent = 0;
  std::uint32_t bytesReceived = 0;
  double FirstExchangeTime = 0;  // days since 1899-12-30; 0 = none since the last reset
  double LastSuccessTime = 0;
};

// The text of the statistics box, ending with the question whether to reset.
std::string StatisticsReportText(const TLinkStatistics& s);
inline constexpr const char* kStatisticsTitle = "Cтатистика обмена";  // first letter is a Latin C
