// Macro files (.qlm) as a user or another program wrote them, run by the macro engine
// against a window that does nothing: commands only reach the window's stand-in, which
// touches no line. Whatever the file, the macro ends (by its end, a stop or one of the
// engine's own errors, with a readable message), every command reaches the window with
// the name and argument of the line being run, and the connection list is back as it was.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ConnectionList.h"
#include "Cp1251.h"
#include "FuzzSupport.h"
#include "MacroEngine.h"
#include "TextFile.h"
#include "Ui.h"

namespace {

// A run stopped by the stand-in: too many commands (Repeat without end is a valid macro)
// or a Pause reached (it would sleep).
struct RunStopped {};

constexpr int kCommandBudget = 2000;

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

class QuietUi : public Ui {
 public:
  // Pause pumps the events once before it sleeps: the run stops there.
  void processEvents() override { throw RunStopped{}; }
  MessageAnswer message(MessageIcon, const std::string&, const std::string&, MessageButtons,
                        MessageAnswer answer) override {
    return answer;
  }
  std::optional<std::string> askPassword(const std::string&, const std::string&) override { return std::nullopt; }
  std::optional<PasswordChange> askNewPassword(const std::string&) override { return std::nullopt; }
  std::optional<std::string> inputBox(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
};

struct Window : TMacroHost {
  TConnectionList list;
  TMacroEngine* engine = nullptr;
  int spent = 0;
  bool chooseNumbers = false;
  bool cancelChoice = false;

  Window(const std::string& file, const std::string& settings) : list(file, settings) {}

  void spend() {
    if (++spent > kCommandBudget) throw RunStopped{};
  }

  // Names of letters only stand for the window's actions; "Stop" is one that fails (its
  // tag says to stop). Anything else is a command the window does not have.
  std::optional<int> RunAction(const std::string& name) override {
    spend();
    const auto& c = engine->Context();
    FUZZ_CHECK(c.MacroLine >= 0 && c.MacroLine < static_cast<int>(c.lines.size()), "action outside the macro's lines");
    const TMacroLine line = ParseMacroLine(c.lines[static_cast<std::size_t>(c.MacroLine)]);
    FUZZ_CHECK(line.kind == TMacroLine::Kind::Command && line.name == name,
               "action " + fuzz::Shown(name) + " run for line " + fuzz::Shown(c.lines[static_cast<std::size_t>(c.MacroLine)]));
    FUZZ_CHECK(c.MacroArgument == trim(line.argument),
               "argument " + fuzz::Shown(c.MacroArgument) + " for line " +
                   fuzz::Shown(c.lines[static_cast<std::size_t>(c.MacroLine)]));
    FUZZ_CHECK(engine->MacroRunning(), "an action ran while no macro runs");
    if (name.empty() || name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") != std::string::npos)
      return std::nullopt;
    return name == "Stop" ? -1 : 0;
  }
  TConnectionList& Connections() override {
    spend();
    return list;
  }
  bool LoopNumbersAreChosen() override { return chooseNumbers; }
  std::optional<std::vector<int>> ChooseLoopNumbers(const std::string&, int from, int to, bool) override {
    spend();
    FUZZ_CHECK(std::abs(to - from) <= 255, "the loop dialog was asked for a range wider than 255");
    if (cancelChoice) return std::nullopt;
    std::vector<int> numbers;
    for (int n = from;; n += from <= to ? 1 : -1) {
      numbers.push_back(n);
      if (n == to) break;
    }
    return numbers;
  }
  void ConnectionsChanged() override {
    spend();
    FUZZ_CHECK(!list.Items().empty() && list.Selected() >= 0 && list.Selected() < static_cast<int>(list.Items().size()),
               "a loop selected a connection that is not in the list");
  }
};

// Each pass of Repeat starts again at line 0. A pass that reaches an endless Repeat
// without running a command in front of it would spin without ever asking the window, so
// the stand-in could not stop it: such macros are parsed only.
bool windowStopsEveryPass(const std::vector<std::string>& lines) {
  for (const auto& text : lines) {
    TMacroLine line;
    try {
      line = ParseMacroLine(text);
    } catch (const std::runtime_error&) {
      return true;  // the run ends with this line
    }
    if (line.kind != TMacroLine::Kind::Command) continue;
    if (line.name == "Repeat") return false;
    if (line.name != "Pause") return true;
  }
  return true;
}

// A ForConnection template with a conversion gives one connection per number: two
// numbers must not give the same text.
void checkLoopTemplate(const std::string& argument) {
  const auto semi = argument.find(';');
  if (semi == std::string::npos) return;
  const std::string templ = argument.substr(0, semi);
  std::string plain = templ;
  for (std::size_t at; (at = plain.find("%%")) != std::string::npos;) plain.erase(at, 2);
  if (plain.find('%') == std::string::npos) return;
  std::string one, two;
  try {
    one = FormatLoopConnection(templ, 1, argument);
    two = FormatLoopConnection(templ, 2, argument);
  } catch (const std::runtime_error& e) {
    FUZZ_CHECK(std::string(e.what()).rfind("Ошибка в аргументе команды 'ForConnection': ", 0) == 0,
               "unexpected template error " + fuzz::Shown(e.what()));
    return;
  }
  FUZZ_CHECK(one != two, "the loop template " + fuzz::Shown(templ) + " gives " + fuzz::Shown(one) +
                             " for both 1 and 2: the number is lost");
}

bool readable(const std::string& message) {
  for (const char ch : message) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 && c != '\t') return false;
  }
  return isValidUtf8(message);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static QuietUi quiet;
  setUi(&quiet);
  fuzz::WriteTempFile("connection.cfg", "Opto(1)\nRS485[5,2](3)\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string macro(reinterpret_cast<const char*>(data), size);
  const std::string path = fuzz::WriteTempFile("fuzz.qlm", macro);
  const std::vector<std::string> lines = readTextFileLines(path);
  for (const auto& text : lines) {
    try {
      const TMacroLine line = ParseMacroLine(text);
      if (line.name == "ForConnection") checkLoopTemplate(trim(line.argument));
    } catch (const std::runtime_error& e) {
      FUZZ_CHECK(readable(e.what()), "unreadable message " + fuzz::Shown(e.what()));
    }
  }
  if (!windowStopsEveryPass(lines)) return 0;

  Window window(fuzz::TempFolder() + "/connection.cfg", fuzz::TempFolder() + "/zpr417.cfg");
  window.list.Load();
  window.chooseNumbers = size % 3 != 0;
  window.cancelChoice = size % 5 == 0;
  TMacroEngine engine(window);
  window.engine = &engine;
  const auto before = window.list.Save();
  try {
    engine.RunMacro(path);
  } catch (const RunStopped&) {
  } catch (const std::runtime_error& e) {
    FUZZ_CHECK(readable(e.what()), "unreadable message " + fuzz::Shown(e.what()));
  }
  const auto after = window.list.Save();
  FUZZ_CHECK(after.items == before.items && after.selected == before.selected && after.generated == before.generated,
             "the connection list was not restored after " + fuzz::Shown(macro));
  FUZZ_CHECK(!engine.MacroRunning(), "the macro still counts as running");
  return 0;
}
