#pragma once
// Reading and writing the GSM module's settings (module parameter 69) and its one-shot
// commands. Runs inside the guarded runner, which has opened the connection; talks to
// the person through ui(). What the page shows afterwards comes back in a GsmView, so
// the page only copies it into its controls.
#include <array>
#include <string>

#include "Device.h"
#include "GsmGates.h"
#include "GsmSettings.h"

namespace gsm {

inline constexpr const char* kWarningCaption = "Предупреждение";
inline constexpr const char* kTwoSlotMessage =
    "Настройка GSM-модема производится через меню\r\"Сервис\" - \"Конфигурация модуля расширения...\" !";
inline constexpr const char* kNotSupportedMessage = "Счетчик не поддерживает работу с GSM-модемом!";
inline constexpr const char* kSecureSmtpFirmwareMessage = "ПО счетчика не поддерживает безопасные соединения SMTP !";
inline constexpr const char* kSecureSmtpModemMessage =
    "GSM-модем в счетчике не поддерживает безопасные соединения SMTP !";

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

// The controls an exchange sets, as the page must show them afterwards. Check boxes of
// profile 0 follow the flag bits of GsmSettings.
struct GsmView {
  TimerLabel serverTimeout = ServerTimeoutLabel(true);
  GsmAvailability availability;
  int radioItem = 1;
  int authItem = 0;
  int sslItem = 0;
  std::string smtpPortText = "25";
  std::string serverPortText = "0";
  bool serverChecked = false;
  bool serverGreyed = false;  // the firmware has no TCP server mode
  std::array<std::string, 8> timerTexts{"300", "60", "1800", "60", "24", "1", "60", "1"};
  std::string ntpHostText = kDefaultNtpHost;
  std::string ntpPortText = "123";
  std::string utcText = "+3";
  bool apnPasswordCleared = false;   // the edit is to be emptied
  bool smtpPasswordCleared = false;
};

enum class GsmOutcome {
  Done,
  TwoSlotMeter,  // the message pointing to the module dialog was shown; nothing exchanged
  NotSupported,  // the meter has no module parameter; the warning was shown (or not, in a macro)
};

// The UTC offset as the edit shows it: "+3", "+0", "-5".
std::string UtcText(int offset);

class TGsmExchange {
 public:
  TGsmExchange(TDevice& device, GsmSettings& settings, GsmView& view, bool macroRunning = false);

  // Fill the settings from the meter. The page refreshes its recipient list from the
  // settings afterwards, whether this returns or throws.
  GsmOutcome ReadSettings();
  // Send the settings inside one password access.
  GsmOutcome WriteSettings();
  // The page's Write: with Ctrl+Alt held it sends the test transmission of the selected
  // recipient instead of the settings.
  GsmOutcome Write(int selectedEntry);
  GsmOutcome TestShortcut(int selectedEntry);
  // The page's Special: 1 test transmission of the selected entry, 2 time synchronisation,
  // else nothing is sent. Done or NotSupported: the test window opens next.
  GsmOutcome Special(int pendingCommand, int selectedEntry);

 private:
  bool identify();
  void readAvailability();
  std::optional<std::string> readModel();
  int modemFamily();
  void readSerial();
  const std::uint8_t* read(std::uint8_t sub);
  void readTexts();
  void readRadioAndAuth();
  void readSmtp();
  void readServerAndTimers();
  void readTimeSync();
  void readProfiles();
  void applyForcedFlags();

  void checkSecureSmtp();
  void write(std::uint8_t sub, const Bytes& data);
  void writePassword(std::uint8_t sub, TextField& field, bool& pending, std::uint8_t constant, bool& cleared);
  void writeApn();
  void writeRadioAndAuth();
  void writeSmtp();
  void writeServerAndTimers();
  void clampTimers();
  void resetOldFirmwareServer(const char* smsText);
  void withoutTimeSync();
  void writeTimeSync();
  void writeProfiles();

  void showTimer(int word, const std::string& text);
  void showTimers();
  void showServerPort();
  void showNtpNotOffered();
  GsmOutcome notSupported();

  TDevice& dev_;
  GsmSettings& s_;
  GsmView& view_;
  bool macroRunning_;
  GsmGates gates_{0, 0};
  int written_ = 0;  // blocks written by the current Write
};

// The one-shot commands; the caller holds the password access.
void StartTest(TDevice& device, int profile);
void StartSync(TDevice& device);
void RestartModule(TDevice& device);
// The test window's restart: its own password access, on firmware that offers it.
void RestartWithAccess(TDevice& device, const GsmGates& gates);

// The fallback a numeric edit stores when its text is not a number.
inline constexpr std::array<std::uint16_t, 8> kTimerFallbacks{300, 10, 1800, 10, 24, 1, 60, 1};

}  // namespace gsm
