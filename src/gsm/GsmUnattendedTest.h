#pragma once
// A test transmission watched without a window, for unattended runs where nobody could
// press "Ввод": every change of the module's operation and of its test code goes out as
// one line, and the watch ends by itself when the module reports how the test ended, or
// when the time allowed has passed.
//
//   Состояние: 0001 Ожидание выполнения тестовой посылки
//   Тест: 0001 Ожидание выполнения тестовой посылки
//   Состояние: 002B Настройка конфигурации GPRS
//   ...
//   Тест: 0080 Успешно выполнено
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

#include "Device.h"
#include "GsmTestPoll.h"

namespace gsm {

inline constexpr const char* kStateLinePrefix = "Состояние: ";
inline constexpr const char* kTestLinePrefix = "Тест: ";

// How far a test transmission has come, judged from the test code of block 255.
enum class TestProgress { NotStarted, Running, Succeeded, Failed };
// Code 1 says the module holds the test and works on it. A code shown before that is
// left from an earlier test and says nothing about this one; after it, 128 is success and
// every other code an error: 128 + the step that failed, 255 no such function, 0 when a
// restart dropped the test.
TestProgress JudgeTest(bool running, std::uint8_t testCode);

// The error texts of an unattended test.
std::string TestFailedText(const GsmTestView& view);
std::string TestTimeoutText(int seconds);

class GsmConsoleTestScreen final : public GsmTestScreen {
 public:
  // nowMs: a monotonic clock in milliseconds; the time limit counts from construction.
  GsmConsoleTestScreen(std::ostream& out, int timeoutSeconds, std::function<std::int64_t()> nowMs);

  // Prints what changed; throws once the module reports an error or the time is up.
  void Show(const GsmTestView& view) override;
  std::optional<InfoItem> InfoShown() const override { return std::nullopt; }
  void ProcessEvents() override;
  bool CloseRequested() const override { return progress_ == TestProgress::Succeeded; }
  bool TakeRestartRequest() override { return false; }

 private:
  std::ostream& out_;
  int timeoutSeconds_;
  std::function<std::int64_t()> nowMs_;
  std::int64_t startMs_;
  std::string operation_, test_;
  TestProgress progress_ = TestProgress::NotStarted;
};

std::int64_t SteadyNowMs();

// Watches the test transmission Special has just started on the meter behind device.
// Returns when the module reports success; throws with the module's text when it reports
// an error, with the "not supported" text when the meter has no module parameter, and
// with the time-out text after timeoutSeconds.
void WatchTestUnattended(TDevice& device, int timeoutSeconds, std::ostream& out,
                         const std::function<void()>& pause = PauseBetweenCycles,
                         std::function<std::int64_t()> nowMs = SteadyNowMs);

}  // namespace gsm
