#pragma once
// The GSM page's model: the block record the page edits and sends, and the little the
// page knows besides it (what the meter's firmware offers, what the module's descriptor
// says, whether the last read came through). After every operation the page puts the
// model on the screen through PageTextsOf; nothing of it is kept a second time, so the
// screen cannot show one thing while a write sends another.
#include <array>
#include <optional>
#include <string>

#include "GsmGates.h"
#include "GsmSettings.h"

namespace gsm {

struct TimerLabel {
  const char* label;
  const char* hint;
};
// The meaning of timer word 2 on this firmware.
TimerLabel ServerTimeoutLabel(bool modemRestart);

// Combo items.
inline constexpr int kRadioItems = 5;  // "авто", "2G", "3G", "4G", "5G"
inline constexpr int kAuthItems = 5;   // "-", "none/def", "PAP", "CHAP", "PAP/CHAP"
inline constexpr int kSslItems = 3;    // "нет", "SSL", "STARTTLS"

// What an edit shows for a field the firmware does not offer.
inline constexpr const char* kNotOffered = "-";

inline constexpr const char* kUnfinishedReadQuestion =
    "Чтение не завершено. Записать настройки, показанные на странице?";
// The page's status line after a read that stopped halfway, and the error of an
// unattended write then.
std::string UnfinishedReadText(const std::string& reason);

// The record as a meter held it after the last complete read (or write), and which meter
// that was: the connection it was reached over and its serial number. Write compares the
// page with it to show what will change.
struct GsmMeterSnapshot {
  GsmSettings settings;
  std::string connection;
  std::string serial;
};

struct GsmPageModel {
  GsmSettings settings;
  // The meter kind and firmware of the last read or write; none before the first.
  std::optional<GsmGates> gates;
  // What the module's descriptor offers (the "Доступно:" boxes), from the last exchange.
  GsmAvailability availability;
  // Why the last read stopped after it had begun to fill the record: the page then holds
  // the module's values and its own side by side. Only a complete read clears it.
  std::optional<std::string> unfinishedRead;
  // What the last complete read brought (kept up to date by a write); none before one,
  // and none after a read that stopped halfway.
  std::optional<GsmMeterSnapshot> lastRead;
};

// What the page shows for the model, worked out afresh each time it is shown. Check boxes,
// texts and recipients show the record's fields directly.
struct GsmPageTexts {
  TimerLabel serverTimeout = ServerTimeoutLabel(true);
  int radioItem = 0;
  int authItem = 0;
  int sslItem = 0;
  std::string smtpPort;
  std::string serverPort;
  bool serverChecked = false;
  bool serverOffered = true;  // false: the box and the port are greyed
  std::array<std::string, 8> timers;
  std::string ntpHost, ntpPort, utc;
  std::string readState;  // empty when the last read came through (or none was made)
};
GsmPageTexts PageTextsOf(const GsmPageModel& model);

// The UTC offset as the edit shows it: "+3", "+0", "-5".
std::string UtcText(int offset);

}  // namespace gsm
