#include "LinkStatistics.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <cstdio>

namespace {

std::string fixed2(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

// Characters, not bytes: the labels are Cyrillic UTF-8.
std::size_t characters(const std::string& utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

std::string StatisticsReportText(const TLinkStatistics& s) {
  const double failedShare =
      s.transactions ? (static_cast<double>(s.transactions) - s.successful) * 100.0 / s.transactions : 0.0;
  const double seconds = std::trunc(std::fabs(s.LastSuccessTime - s.FirstExchangeTime) * 86400.0);
  const double rate = seconds > 0 ? (static_cast<double>(s.bytesSent) + s.bytesReceived) / seconds : 0.0;
  const std::pair<const char*, std::string> rows[] = {
      {"Общее количество транзакций:", std::to_string(s.transactions)},
      {"Транзакции без ошибок:", std::to_string(s.successful)},
      {"Транзакции с ошибкой передачи:", std::to_string(s.transmitErrors)},
      {"Транзакции с ошибкой приема:", std::to_string(s.receiveErrors)},
      {"Транзакции с ошибкой CRC:", std::to_string(s.crcErrors)},
      {"Транзакции с эхом:", std::to_string(s.echoes)},
      {"Количество переданных байт:", std::to_string(s.bytesSent)},
      {"Количество принятых байт:", std::to_string(s.bytesReceived)},
      {"% транзакций с ошибками:", fixed2(failedShare)},
      {"Средняя скорость обмена(байт/с):", fixed2(rate)},
  };
  // Tabs line up only by luck in a proportional font; the labels are padded with blanks
  // to one width instead, and the box shows the report in a fixed-pitch font.
  std::size_t width = 0;
  for (const auto& row : rows) width = std::max(width, characters(row.first));
  std::string t = "\n";
  for (const auto& row : rows)
    t += "\n" + std::string(row.first) + std::string(width + 1 - characters(row.first), ' ') + row.second;
  t += "\n\nОбнулить счетчики ?";
  return t;
}
