/*
 * Watches a test transmission by driving RunTestLoop with a console screen instead of a window.
 * GsmConsoleTestScreen prints a line whenever the operation or test code text changes, judges
 * progress from the raw test code of each view, and throws on a reported failure or when time runs
 * out. Its CloseRequested turns true on success, which ends the loop normally. WatchTestUnattended
 * identifies the meter, refuses a two-slot one and turns NotSupported into an exception, so its
 * caller sees either a plain return or an exception.
 */
#include "GsmUnattendedTest.h"

#include <chrono>
#include <ostream>
#include <stdexcept>

#include "Ui.h"

namespace gsm {

namespace {

constexpr std::uint8_t kTestWaiting = 1;
constexpr std::uint8_t kTestSuccess = 128;

}  // namespace

// Example: code 1 gives Running whatever came before; with running false, 128 or any other code
// gives NotStarted (a stale result); with running true, 128 gives Succeeded and 0 or 133 gives
// Failed.
TestProgress JudgeTest(bool running, std::uint8_t testCode) {
  if (testCode == kTestWaiting) return TestProgress::Running;
  if (!running) return TestProgress::NotStarted;
  return testCode == kTestSuccess ? TestProgress::Succeeded : TestProgress::Failed;
}

std::string TestFailedText(const GsmTestView& view) {
  return "Тестовая передача: " + view.testCode + " " + view.testText;
}

std::string TestTimeoutText(int seconds) {
  return "Тестовая передача не завершилась за " + std::to_string(seconds) + " с";
}

GsmConsoleTestScreen::GsmConsoleTestScreen(std::ostream& out, int timeoutSeconds,
                                           std::function<std::int64_t()> nowMs)
    : out_(out), timeoutSeconds_(timeoutSeconds), nowMs_(std::move(nowMs)), startMs_(nowMs_()) {}

void GsmConsoleTestScreen::Show(const GsmTestView& v) {
  if (v.currentCode != operation_) {
    operation_ = v.currentCode;
    out_ << kStateLinePrefix << v.currentCode << " " << v.currentText << std::endl;
  }
  if (v.testCode != test_) {
    test_ = v.testCode;
    out_ << kTestLinePrefix << v.testCode << " " << v.testText << std::endl;
  }
  // Only a view that follows a Running view can succeed or fail, so a stale 128 shown before code
  // 1 is ignored.
  progress_ = JudgeTest(progress_ == TestProgress::Running, v.state.test);
  if (progress_ == TestProgress::Failed) throw std::runtime_error(TestFailedText(v));
  // The limit counts from construction and applies even before the test starts; the product is
  // taken in 64 bits, e.g. 60 s gives 60000 ms without int overflow for large limits.
  if (progress_ != TestProgress::Succeeded && nowMs_() - startMs_ >= std::int64_t{timeoutSeconds_} * 1000)
    throw std::runtime_error(TestTimeoutText(timeoutSeconds_));
}

void GsmConsoleTestScreen::ProcessEvents() { ui().processEvents(); }

std::int64_t SteadyNowMs() {
  using namespace std::chrono;
  // A steady clock, so changes to the system clock neither shorten nor stretch the limit.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void WatchTestUnattended(TDevice& device, int timeoutSeconds, std::ostream& out, const std::function<void()>& pause,
                         std::function<std::int64_t()> nowMs) {
  const int kind = device.GetDeviceType();
  const GsmGates gates(kind, device.ReadSoftwareVersion());
  // Special has already pointed a two-slot meter to the module dialog; nothing to watch.
  if (!gates(GsmFeature::Page)) throw std::runtime_error(kTwoSlotMessage);
  GsmConsoleTestScreen screen(out, timeoutSeconds, std::move(nowMs));
  GsmTestPoll poll(device, gates);
  // macroRunning: the warning box would only repeat what the error below says.
  if (RunTestLoop(poll, screen, true, pause) == GsmOutcome::NotSupported)
    throw std::runtime_error(kNotSupportedMessage);
}

}  // namespace gsm
