/*
 * Turns a "CLOU_<n>" connection name into a place number and asks the bench control program, over
 * a Unix datagram socket, to select that place. SelectBenchPlace only logs around selectPlace,
 * which reads the title and timeout from the settings and then maps the program's numeric answer
 * to an error text. AskBenchControl is tried with the configured title, or with each default title
 * in turn until one has a socket that accepts the request. While waiting for the answer it polls
 * every 10 ms, keeping the UI responsive and honouring the cancel button.
 */
#include "BenchPlace.h"

#include "LinkEvents.h"

#include <cstdlib>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "Clock.h"
#include "IniFile.h"
#include "ProgramFolder.h"
#include "SettingsNumber.h"
#include "Socket.h"
#include "Ui.h"

namespace {

// The titles the control program shows when no title is configured.
const char* const kDefaultTitles[] = {"Калибровка электросчетчиков", "Поверка электросчетчиков"};
constexpr const char* kProgramSuffix = " в программе CHECK.EXE управления CLOU";

bool unixAddress(const std::string& path, sockaddr_un& a) {
  a = sockaddr_un{};
  a.sun_family = AF_UNIX;
  // The path must leave room for the terminating zero, which the zeroed struct already supplies,
  // so at most sizeof sun_path - 1 characters are accepted.
  if (path.size() >= sizeof a.sun_path) return false;
  path.copy(a.sun_path, path.size());
  return true;
}

int parseAnswer(const std::string& text) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // When no digits can be parsed, the result is -1, the same value as the "wrong place" answer;
  // for example "3\n" gives 3 and "x" gives -1.
  return end != text.c_str() ? static_cast<int>(v) : -1;
}

}  // namespace

std::string BenchControlSocketPath(const std::string& title) {
  std::string name = title;
  for (auto& c : name)
    if (c == '/') c = '_';
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // Without a runtime directory, the fallback is a per-user folder under /tmp, keyed by uid.
  const std::string dir = runtime && *runtime ? std::string(runtime) + "/clou-bench"
                                              : "/tmp/clou-bench-" + std::to_string(::getuid());
  return dir + "/" + name + ".sock";
}

int BenchPlaceFromName(const std::string& name) {
  // Without the prefix, the text becomes empty and the result is -1; for example "CLOU_12x" gives
  // 12, and "COM3" gives -1.
  const std::string digits = name.substr(name.rfind("CLOU_", 0) == 0 ? 5 : name.size());
  int place = 0;
  std::size_t i = 0;
  // Digits stop being added once place reaches 100000, so the value stays far inside int.
  for (; i < digits.size() && digits[i] >= '0' && digits[i] <= '9' && place < 100000; ++i)
    place = place * 10 + (digits[i] - '0');
  return i == 0 ? -1 : place;
}

bool AskBenchControl(const std::string& title, int place, int timeoutMs, int& answer) {
  sockaddr_un target;
  if (!unixAddress(BenchControlSocketPath(title), target)) return false;
  TSocket s(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  // An abstract address of its own, picked by the kernel, so the answer can come back.
  sockaddr_un self{};
  self.sun_family = AF_UNIX;
  if (!s.valid() || ::bind(s.fd(), reinterpret_cast<sockaddr*>(&self), sizeof(sa_family_t)) != 0) return false;
  const std::string request = "select " + std::to_string(place);
  if (::sendto(s.fd(), request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&target), sizeof target) < 0)
    return false;  // no socket there, or nobody behind it
  // A timeout, or an empty or unreadable datagram, leaves -1 while the function still returns
  // true, because the request did reach a listener.
  answer = -1;
  const std::int64_t deadline = monotonicMs() + timeoutMs;
  while (monotonicMs() < deadline) {
    const int ready = s.WaitReadable(10);
    ui().processEvents();
    if (ui().waitCancelled()) throw std::runtime_error(kCancelledByUser);
    if (ready <= 0) continue;
    char buf[64];
    const ssize_t n = ::recv(s.fd(), buf, sizeof buf - 1, 0);
    if (n > 0) answer = parseAnswer(std::string(buf, static_cast<std::size_t>(n)));
    // Only one datagram is read, even when recv fails.
    break;
  }
  return true;
}

namespace {
void selectPlace(const std::string& connectionName);
}  // namespace

void SelectBenchPlace(const std::string& connectionName) {
  ReportLinkLine(LinkLineKind::Bench, "выбор места " + connectionName);
  try {
    selectPlace(connectionName);
  } catch (const std::exception& e) {
    ReportLinkLine(LinkLineKind::Bench, e.what());
    throw;
  }
  ReportLinkLine(LinkLineKind::Bench, "место выбрано");
}

namespace {
void selectPlace(const std::string& connectionName) {
  const int place = BenchPlaceFromName(connectionName);
  if (place < 0)
    throw std::runtime_error("Неверный номер места " + connectionName.substr(5) + kProgramSuffix);
  const TIniFile settings(settingsFilePath());
  const std::string configured = settings.readString("common", "clou_title", "");
  // Seconds; ten minutes is far beyond any bench, and keeps the milliseconds in an int.
  const int timeoutMs = static_cast<int>(ReadCheckedNumber(settings, "common", "clou_timeout", 5, 0, 600)) * 1000;
  int answer = -1;
  bool found = false;
  if (!configured.empty()) {
    found = AskBenchControl(configured, place, timeoutMs, answer);
  } else {
    for (const char* title : kDefaultTitles)
      if ((found = AskBenchControl(title, place, timeoutMs, answer))) break;
  }
  if (!found) throw std::runtime_error("Не найдена программа CHECK.EXE управления CLOU");
  // Success is the control program returning the very place it was asked for.
  if (answer == place) return;
  const std::string n = std::to_string(place);
  switch (answer) {
    case 0: throw std::runtime_error("Не открыто окно прямого управления стендом в программе CHECK.EXE управления CLOU");
    case -1: throw std::runtime_error("Неверный номер места " + n + kProgramSuffix);
    case -2: throw std::runtime_error("Ошибка установки места " + n + kProgramSuffix);
    default: throw std::runtime_error("Неопределенная ошибка установки места " + n + kProgramSuffix);
  }
}

}  // namespace
