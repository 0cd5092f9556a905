#pragma once
// One configuration of a modem on a serial port of the computer, from a type of
// modems.cfg: checked first, then sent command by command in command mode (the modem is
// never dialled and never hung up), a GSM modem's SIM card unlocked and its PIN lock
// switched off on the way, and a report of the serial settings the meter must use.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AtLine.h"
#include "ModemTypes.h"
#include "Ui.h"
#include "com/Port.h"

inline constexpr const char* kModemSpeedError = "Ошибка задания параметров модема";
inline constexpr const char* kSimProblem = "Проблемы с SIM картой";
inline constexpr const char* kPinRefusedByUser = "Пользователь отказался от ввода PIN кода";
inline constexpr const char* kPinLockNotOff = "Проблемы с отключением PIN кода";
inline constexpr const char* kPinRejectedRetry = "Ошибка при вводе PIN кода. Повторите еще раз !";
inline constexpr const char* kPinNotDigits = "PIN код - это от 4 до 8 цифр. Повторите еще раз !";
inline constexpr const char* kPinSameAsRejected =
    "Этот PIN код модем только что отклонил. Исправьте его и повторите еще раз !";
inline constexpr const char* kPinRejectedTwice =
    "Модем дважды отклонил PIN код. Проверьте PIN код SIM карты: после третьей ошибки карта будет "
    "заблокирована";
inline constexpr const char* kPinCaption = "PIN код";
inline constexpr const char* kPinPrompt =
    "Введите PIN код SIM карты. \n\nБудьте предельно внимательны !!! \nКоличество неудачных попыток ввода кода "
    "ограничено \nПри превышении лимита карта будет заблокирована !!!";
inline constexpr const char* kConfiguringStatus = "Конфигурирование модема ...";
inline constexpr const char* kReportTitle = "Отчет";

// What the person chose in the dialog.
struct TModemConfigRequest {
  std::optional<TModemType> type;  // none: modems.cfg offered no type
  std::string portText;            // "COM3"
  TModemSide side = TModemSide::Computer;
  std::string speedText;
  int rings = 1;
};

// The request once checked: everything the run sends is known before the port opens.
struct TModemPlan {
  std::uint8_t port = 1;
  std::uint32_t baud = 9600;
  std::uint32_t initBaud = 0;  // 0: no "init_speed" step
  std::string speedCommand;    // meter side: the "speed_slave" element of the chosen speed
};

// "Поврежден файл 'modems.cfg'" for a type that is missing or unusable, "Ошибка задания
// параметров модема" for a speed the side does not take. Nothing is touched.
TModemPlan CheckModemConfig(const TModemConfigRequest& request);

// The digits after "COM"; 1 when there are none or they name no port.
std::uint8_t ModemPortNumber(const std::string& portText);

std::string ModemReport(TModemSide side, std::uint32_t baud);

// Opens nothing yet: builds the modem's serial line for a port and a speed.
using TModemLineFactory = std::function<std::unique_ptr<TPort>(std::uint8_t port, std::uint32_t baud)>;
// The serial port with the modem line settings.
std::unique_ptr<TPort> MakeModemSerialLine(std::uint8_t port, std::uint32_t baud);

struct TModemConfigTiming {
  int replySeconds = 5;
  int pauseAfterReplyMs = 300;
  // A SIM card just unlocked needs time before it takes the next PIN command.
  int pinSettleMs = 10000;
};

class TModemConfigRun {
 public:
  explicit TModemConfigRun(TModemConfigRequest request, TModemLineFactory lineFactory = MakeModemSerialLine,
                           TModemConfigTiming timing = {});

  // Called once the request has passed its checks, before the port is opened: the main
  // window lets go of a link it holds, which may be on the same port.
  std::function<void()> releaseLink;

  // The report text; failures are exceptions carrying their message.
  std::string Run();

 private:
  void openLine(std::uint32_t baud);
  void closeLine();
  TAtReply command(const std::string& text);
  void expectOk(const std::string& text);
  void initSpeedStep();
  void initStep();
  void simStep();
  std::string simState();
  std::string askPin(std::string offered, const std::string& rejected);
  std::string tryPinUntilAccepted(const std::string& pinCommand, const std::string& simStateBefore);
  void settleAfterPin();
  void meterSideStep();
  void footerStep();
  void showWait();

  TModemConfigRequest request_;
  TModemPlan plan_;
  const TModemType* type_ = nullptr;
  TModemLineFactory lineFactory_;
  TModemConfigTiming timing_;
  std::unique_ptr<TPort> line_;
  std::optional<TAtLine> at_;
  std::optional<TWait> wait_;
};

// The run with the person: the error box on failure, the report box on success. True
// when the modem was configured.
bool ConfigureModem(TModemConfigRun& run);
