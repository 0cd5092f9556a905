#include "Probe.h"

#include <cstdint>

#include "Connection.h"
#include "Ui.h"

namespace {

// Failure code of an exchange whose answer did not check: several meters at once.
constexpr const char* kCollision = "3";

}  // namespace

TProbeAnswer Probe(TConnection& connection, const std::string& mask, int timeoutMs) {
  static constexpr std::uint8_t kBody[] = {0x00, 0x03, 0x00, 0x00, 0x00, 0x00};
  TFrameRequest request;
  request.body = kBody;
  request.bodyLength = sizeof kBody;
  request.answerLength = kProbeReadCap;
  request.timeout = timeoutMs;
  // A repeated probe only doubles the cost of every silent mask.
  request.singleAttempt = true;
  connection.SerialNumber = mask;
  // Cleared first: a failure code left from an earlier probe must not be read as this
  // probe's collision when the port itself throws.
  connection.LastAnswerText.clear();
  TProbeAnswer answer;
  try {
    answer.status = connection.ProbeExchange(request);
    answer.result = ProbeResult::OneMeter;
    answer.serial = connection.LastAnswerText;
    answer.answered = true;
    return answer;
  } catch (const std::exception&) {
    // The engine sets its failure code before it throws; a port's own exception
    // leaves the text empty and is the search's end, and so is "Отмена".
    if (connection.LastAnswerText.empty() || ui().waitCancelled()) throw;
  }
  if (connection.LastAnswerText == kCollision) {
    answer.result = ProbeResult::SeveralMeters;
    answer.answered = true;
  }
  return answer;
}
