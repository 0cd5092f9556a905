#pragma once
// Reading and writing the GSM module's settings (module parameter 69) and its one-shot
// commands. Runs inside the guarded runner, which has opened the connection; talks to
// the person through ui(). Everything it learns goes into the page's model, which the
// page then shows.
#include <array>
#include <string>

#include "Device.h"
#include "GsmGates.h"
#include "GsmPageModel.h"
#include "GsmSettings.h"

namespace gsm {

inline constexpr const char* kWarningCaption = "Предупреждение";
inline constexpr const char* kTwoSlotMessage =
    "Настройка GSM-модема производится через меню\r\"Сервис\" - \"Конфигурация модуля расширения...\" !";
inline constexpr const char* kNotSupportedMessage = "Счетчик не поддерживает работу с GSM-модемом!";
inline constexpr const char* kSecureSmtpFirmwareMessage = "ПО счетчика не поддерживает безопасные соединения SMTP !";
inline constexpr const char* kSecureSmtpModemMessage =
    "GSM-модем в счетчике не поддерживает безопасные соединения SMTP !";
// Added under the reason when a write stops after blocks went out.
inline constexpr const char* kWriteAgainLine = "\nМодуль мог получить часть новых настроек: выполните запись еще раз.";

enum class GsmOutcome {
  Done,
  TwoSlotMeter,  // the message pointing to the module dialog was shown; nothing exchanged
  NotSupported,  // the meter has no module parameter; the warning was shown (or not, in a macro)
  Declined,      // the person chose not to write after an unfinished read
};

// Tells in the wait window which block of how many a long read or write is at, e.g.
// "Чтение данных... (блок 5 из 28)"; the device layer keeps such a text for its request.
// When the procedure ends the plain activity comes back, so no later request shows a
// stale step.
class TBlockProgress {
 public:
  // Registers itself as current for as long as it lives.
  TBlockProgress(const char* activity, TBlockProgress*& current);
  ~TBlockProgress();
  TBlockProgress(const TBlockProgress&) = delete;
  TBlockProgress& operator=(const TBlockProgress&) = delete;

  void Start(int total);
  // Before each block's request; nothing before Start.
  void Next();

 private:
  std::string activity_;
  TBlockProgress*& current_;
  int total_ = 0;
  int done_ = 0;
};

class TGsmExchange {
 public:
  // macroRunning silences the warnings a person would want; unattended: nobody can
  // answer a question (the run stops instead).
  TGsmExchange(TDevice& device, GsmPageModel& model, bool macroRunning = false, bool unattended = false);

  // The connection the exchange runs over: a read remembers it with the meter's record,
  // and a later write on the same connection to the same meter shows what will change.
  void SetConnection(std::string connection) { connection_ = std::move(connection); }

  // Fill the model from the meter. The page shows the model afterwards, whether this
  // returns or throws; a read that stops once it has begun to fill the record leaves the
  // model marked as holding an unfinished read.
  GsmOutcome ReadSettings();
  // Send the settings inside one password access.
  GsmOutcome WriteSettings();
  // The page's Write: with Ctrl+Alt held it sends the test transmission of the selected
  // recipient instead of the settings. After an unfinished read it asks first (unattended
  // it refuses with the page's status text). When the page was read from this very meter
  // it lists what will change and asks before anything is sent (not in a macro).
  GsmOutcome Write(int selectedEntry);
  GsmOutcome TestShortcut(int selectedEntry);
  // The page's Special: 1 test transmission of the selected entry, 2 time synchronisation,
  // else nothing is sent. Done or NotSupported: the test window opens next.
  GsmOutcome Special(int pendingCommand, int selectedEntry);

 private:
  bool identify();
  bool mayWriteAfterUnfinishedRead();
  bool mayWriteChanges() const;
  void rememberMeter();
  void readBlocks();
  int blocksToRead() const;
  int blocksToWrite() const;
  void writeBlocks();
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
  void writePassword(std::uint8_t sub, TextField& field, bool& pending, std::uint8_t constant);
  void writeApn();
  void writeRadioAndAuth();
  void writeSmtp();
  void writeServerAndTimers();
  void clampTimers();
  void resetOldFirmwareServer(std::uint16_t sms);
  void withoutTimeSync();
  void writeTimeSync();
  void writeProfiles();

  void syncTimersNotOffered();
  void ntpNotOffered();
  GsmOutcome notSupported();

  TDevice& dev_;
  GsmPageModel& model_;
  GsmSettings& s_;
  bool macroRunning_;
  bool unattended_;
  GsmGates gates_{0, 0};
  std::string connection_;
  bool askChanges_ = false;  // the page's Write: show the change list first
  int written_ = 0;         // blocks the module took in the current Write
  bool midWrite_ = false;   // a block has gone out and the last one has not yet been taken
  TBlockProgress* progress_ = nullptr;  // of the running Read or Write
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
