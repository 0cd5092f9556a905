/*
 * The SIGINT handler installed by the constructor only raises a flag; processEvents turns that
 * flag into cancelWait, interrupted reports it, and the destructor restores default SIGINT
 * handling. A password comes first from the value given at construction, used once, then from the
 * terminal read without echo. message, askNewPassword and inputBox never ask anything.
 */
#include "ConsoleUi.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t gInterrupted = 0;

void onSigint(int) { gInterrupted = 1; }

// Reads one line from the controlling terminal without echo; empty optional when
// there is no terminal.
std::optional<std::string> readSecretFromTerminal(const std::string& prompt) {
  // /dev/tty is opened directly so the prompt works even when standard input and output are
  // redirected. Without a controlling terminal the open fails and nothing is asked.
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  termios old{};
  const bool haveTermios = ::tcgetattr(fd, &old) == 0;
  if (haveTermios) {
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  const std::string shown = prompt + ": ";
  (void)!::write(fd, shown.data(), shown.size());
  std::string line;
  bool gotLine = false;
  char c;
  // The handler is installed without SA_RESTART, so Ctrl+C makes read fail. That ends the loop
  // before any newline, which yields an empty optional.
  while (::read(fd, &c, 1) == 1) {
    if (c == '\n') { gotLine = true; break; }
    line += c;
  }
  (void)!::write(fd, "\n", 1);
  if (haveTermios) ::tcsetattr(fd, TCSAFLUSH, &old);
  ::close(fd);
  if (!gotLine) return std::nullopt;
  // Strips the carriage return left by a terminal that sends CR LF.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

ConsoleUi::ConsoleUi(std::optional<std::string> password, bool terminalPrompts)
    : password_(std::move(password)), terminalPrompts_(terminalPrompts) {
  struct sigaction sa {};
  sa.sa_handler = onSigint;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, nullptr);
}

ConsoleUi::~ConsoleUi() { std::signal(SIGINT, SIG_DFL); }

bool ConsoleUi::interrupted() { return gInterrupted != 0; }

void ConsoleUi::processEvents() {
  if (gInterrupted) cancelWait();
}

MessageAnswer ConsoleUi::message(MessageIcon, const std::string& title, const std::string& text,
                                 MessageButtons, MessageAnswer defaultAnswer) {
  std::string oneLine = text;
  for (auto& ch : oneLine)
    if (ch == '\n' || ch == '\r') ch = ' ';
  std::cerr << title << ": " << oneLine << std::endl;
  return defaultAnswer;
}

std::optional<std::string> ConsoleUi::askPassword(const std::string& caption, const std::string& prompt) {
  if (password_) {
    // Moving out of the optional leaves it holding an emptied string. The reset is what makes the
    // given password answer only the first prompt.
    auto p = std::move(password_);
    password_.reset();
    return p;
  }
  if (gInterrupted || !terminalPrompts_) return std::nullopt;
  return readSecretFromTerminal(caption + ". " + prompt);
}

std::optional<PasswordChange> ConsoleUi::askNewPassword(const std::string&) { return std::nullopt; }

std::optional<std::string> ConsoleUi::inputBox(const std::string&, const std::string&, const std::string&) {
  return std::nullopt;
}
