#include "LinkStatistics.h"

#include <cmath>
#include <cstdio>

namespace {

std::string fixed2(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

}  // namespace

std::string StatisticsReportText(const TLinkStatistics& s) {
  const double failedShare =
      s.transactions ? (static_cast<double>(s.transactions) - s.successful) * 100.0 / s.transactions : 0.0;
  const double seconds = std::trunc(std::fabs(s.LastSuccessTime - s.FirstExchangeTime) * 86400.0);
  const double rate = seconds > 0 ? (static_cast<double>(s.bytesSent) + s.bytesReceived) / seconds : 0.0;
  std::string t;
  t += "\n\nОбщее количество транзакций:\t" + std::to_string(s.transactions);
  t += "\nТранзакции без ошибок:\t\t" + std::to_string(s.successful);
  t += "\nТранзакции с ошибкой передачи:\t" + std::to_string(s.transmitErrors);
  t += "\nТранзакции с ошибкой приема:\t" + std::to_string(s.receiveErrors);
  t += "\nТранзакции с ошибкой CRC:\t\t" + std::to_string(s.crcErrors);
  t += "\nТранзакции с эхом:\t\t\t" + std::to_string(s.echoes);
  t += "\nКоличество переданных байт:\t" + std::to_string(s.bytesSent);
  t += "\nКоличество принятых байт:\t\t" + std::to_string(s.bytesReceived);
  t += "\n% транзакций с ошибками:\t\t" + fixed2(failedShare);
  t += "\nСредняя скорость обмена(байт/с):\t" + fixed2(rate);
  t += "\n\nОбнулить счетчики ?";
  return t;
}
