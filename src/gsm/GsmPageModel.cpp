/*
 * Builds the texts the GSM page shows from its model each time it is shown. It chooses the label
 * for timer word 2 and clamps combo indexes to their lists. Edits of fields the firmware does not
 * offer show the "-" placeholder. A status line is added when the last read stopped halfway.
 */
#include "GsmPageModel.h"

namespace gsm {

TimerLabel ServerTimeoutLabel(bool modemRestart) {
  if (modemRestart) return {"Таймаут перезапуска модема, c:", "Таймаут безусловного перезапуска GSM-модема"};
  return {"Таймаут рестарта сервера, с:", "Таймаут перезапуска TCP-сервера без установленного соединения"};
}

std::string UnfinishedReadText(const std::string& reason) { return "Чтение не завершено: " + reason; }

std::string UtcText(int offset) { return offset < 0 ? std::to_string(offset) : "+" + std::to_string(offset); }

GsmPageTexts PageTextsOf(const GsmPageModel& model) {
  const GsmSettings& s = model.settings;
  // Before the first exchange the page offers everything the newest firmware has.
  auto offered = [&](GsmFeature f) { return !model.gates || model.gates->offers(f); };
  GsmPageTexts t;
  t.serverTimeout = ServerTimeoutLabel(offered(GsmFeature::ModemRestartTimer));
  // A radio mode the list does not know shows "авто" but is kept, and written back as it was.
  t.radioItem = offered(GsmFeature::RadioTechnology) && s.radioMode < kRadioItems ? s.radioMode : 0;
  // Authentication and SSL values outside their lists show the first item.
  t.authItem = s.authMethod < kAuthItems ? s.authMethod : 0;
  t.sslItem = s.smtpSecurity < kSslItems ? s.smtpSecurity : 0;
  t.smtpPort = std::to_string(s.smtpPort);

  t.serverOffered = offered(GsmFeature::ServerAndTimers);
  t.serverPort = t.serverOffered ? std::to_string(s.serverPort) : "";
  // A port of 0 means the server is off, so the box is checked only for a nonzero port on firmware
  // that offers it.
  t.serverChecked = t.serverOffered && s.serverPort != 0;
  const bool sync = offered(GsmFeature::TimeSync);
  for (int w = 0; w < 8; ++w) {
    // Only the time-sync timer words turn into "-" without time sync; the other words always show
    // their numbers.
    const bool syncWord = w >= kTimerSyncPeriod && w <= kTimerCorrectBelow;
    t.timers[static_cast<std::size_t>(w)] =
        syncWord && !sync ? kNotOffered : std::to_string(s.timers[static_cast<std::size_t>(w)]);
  }
  t.ntpHost = sync ? FieldText(s.ntpHost) : kNotOffered;
  t.ntpPort = sync ? std::to_string(s.ntpPort) : kNotOffered;
  t.utc = sync ? UtcText(s.utcOffset) : kNotOffered;
  if (model.unfinishedRead) t.readState = UnfinishedReadText(*model.unfinishedRead);
  return t;
}

}  // namespace gsm
