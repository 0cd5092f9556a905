/*
 * Runs macros line by line. RunLines parses each line, stores the trimmed argument in the context
 * and passes the name to ExecuteCommand. ExecuteCommand handles ForConnection, NextConnection,
 * Repeat and Pause itself and sends every other name to the host. Jumps work by rewriting
 * context_.MacroLine and rely on the increment after each command. The connection list is
 * snapshotted on entry and restored on every exit, exceptions included.
 */
#include "MacroEngine.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "Clock.h"
#include "ConnectionList.h"
#include "TextFile.h"
#include "Ui.h"

namespace {

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// A whole decimal number, sign allowed; nothing for anything else.
std::optional<long> decimal(const std::string& text) {
  const std::string t = trim(text);
  if (t.empty()) return std::nullopt;
  std::size_t pos = (t[0] == '-' || t[0] == '+') ? 1 : 0;
  // At most nine digits after the sign, so stol cannot overflow; " -12 " gives -12, and "1e3" or a
  // lone "-" give nothing.
  if (pos >= t.size() || t.size() - pos > 9 || t.find_first_not_of("0123456789", pos) != std::string::npos)
    return std::nullopt;
  return std::stol(t);
}

// Empty parts are kept: "a;;" gives "a", "" and "", so a ForConnection with a missing bound fails
// in decimal.
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const auto at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// A NUL or another control byte in a macro line would cut the message short or vanish
// from it: the message shows it as \xNN.
std::string printable(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Byte 0x01 becomes "\x01"; tabs are kept as they are.
    if (c < 0x20 && c != '\t') {
      static const char* const hex = "0123456789ABCDEF";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

[[noreturn]] void badForConnection(const std::string& argument) {
  throw std::runtime_error("Ошибка в аргументе команды 'ForConnection': " + printable(argument));
}

// Restores the connection list when the macro ends, however it ends.
class ListGuard {
 public:
  // The snapshot is taken here and put back by the destructor, even while an exception unwinds.
  explicit ListGuard(TConnectionList& list) : list_(list), saved_(list.Save()) {}
  ~ListGuard() { list_.Restore(saved_); }

 private:
  TConnectionList& list_;
  TConnectionList::Snapshot saved_;
};

}  // namespace

TMacroLine ParseMacroLine(const std::string& raw) {
  const std::string line = trim(raw);
  TMacroLine m;
  // rfind at position 0 tests whether the line starts with "//".
  if (line.empty() || line.rfind("//", 0) == 0) return m;
  const auto open = line.find('(');
  const auto close = line.rfind(')');
  // Throws when only one parenthesis appears or the last ")" comes before the first "(". A name
  // without parentheses is a command with an empty argument, and any text after the last ")" is
  // dropped.
  if ((open == std::string::npos) != (close == std::string::npos) ||
      (open != std::string::npos && close < open))
    throw std::runtime_error("Неправильная команда: " + printable(line));
  m.kind = TMacroLine::Kind::Command;
  if (open == std::string::npos) {
    m.name = line;
  } else {
    m.name = line.substr(0, open);
    m.argument = line.substr(open + 1, close - open - 1);
  }
  return m;
}

namespace {

// "%d" (flags and width allowed, at most two) replaced by the number and "%%" by "%";
// false for any other "%".
bool formatNumber(const std::string& templ, int number, std::string& out) {
  out.clear();
  int conversions = 0;
  for (std::size_t i = 0; i < templ.size(); ++i) {
    if (templ[i] != '%') {
      out += templ[i];
      continue;
    }
    if (i + 1 < templ.size() && templ[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // %[flags][width]d, built anew from checked pieces before it reaches snprintf.
    std::size_t j = i + 1;
    while (j < templ.size() && std::string("-+ 0#").find(templ[j]) != std::string::npos) ++j;
    const std::size_t widthStart = j;
    while (j < templ.size() && std::isdigit(static_cast<unsigned char>(templ[j])) && j - widthStart < 2) ++j;
    // A third %d fails here. Example: "%03d" with 7 gives "007".
    if (j >= templ.size() || templ[j] != 'd' || ++conversions > 2) return false;
    const std::string spec = templ.substr(i, j - i) + "d";
    // Room for the widest conversion (width 99 and a sign): a cut one would lose the number.
    char buf[128];
    // The spec is built only from the checked flags, width and 'd', so nothing else of the
    // template reaches snprintf as a format.
    std::snprintf(buf, sizeof buf, spec.c_str(), number);
    out += buf;
    // i lands on the 'd', and the loop's increment steps past it.
    i = j;
  }
  return true;
}

}  // namespace

std::string FormatLoopConnection(const std::string& templ, int number, const std::string& argument) {
  std::string out;
  if (!formatNumber(templ, number, out)) badForConnection(argument);
  return out;
}

std::optional<int> TMacroContext::LoopNumber() const {
  if (LoopIndex < 0) return std::nullopt;
  if (static_cast<std::size_t>(LoopIndex) < LoopNumbers.size()) return LoopNumbers[static_cast<std::size_t>(LoopIndex)];
  // A loop over the list as it stands has no numbers, so its position counts from 1: index 2 gives
  // 3.
  return LoopIndex + 1;
}

std::string LoopFileName(const std::string& command, const std::string& name, const TMacroContext& context) {
  if (name.find('%') == std::string::npos) return name;
  std::string withZero, withOne;
  // Formatting with 0 and with 1 checks the template, and also shows whether it holds a %d: the
  // two results differ only if it does.
  if (!formatNumber(name, 0, withZero) || !formatNumber(name, 1, withOne))
    throw std::runtime_error("Ошибка в аргументе команды '" + command + "': " + printable(name) +
                             " (номер цикла подставляется вместо %d, знак % пишется как %%)");
  const auto number = context.LoopNumber();
  // "%%" alone needs no loop; a "%d" does.
  if (!number && withZero != withOne)
    throw std::runtime_error("Ошибка в аргументе команды '" + command + "': " + printable(name) +
                             " (%d берет номер цикла ForConnection, а команда выполняется вне цикла)");
  std::string out;
  // value_or(0) is reached only when the name has no %d, so that number never shows.
  formatNumber(name, number.value_or(0), out);
  return out;
}

bool TMacroEngine::RunMacro(const std::string& fileName) {
  // The context is reset even when the file is missing.
  context_.Reset();
  if (!textFileExists(fileName)) return false;
  return RunLines(readTextFileLines(fileName));
}

bool TMacroEngine::RunLines(const std::vector<std::string>& lines) {
  context_.Reset();
  context_.lines = lines;
  TConnectionList& list = host_.Connections();
  ListGuard restore(list);
  running_ = true;
  struct Running {
    bool& flag;
    // Clears running_ on every exit, including exceptions.
    ~Running() { flag = false; }
  } running{running_};
  while (context_.MacroLine < static_cast<int>(context_.lines.size())) {
    // A parse error throws out of the loop and ends the macro with the list restored.
    const TMacroLine m = ParseMacroLine(context_.lines[static_cast<std::size_t>(context_.MacroLine)]);
    if (m.kind == TMacroLine::Kind::Command) {
      // "SetNetAdr( 1)" means address 1: blanks around an argument are never part of it.
      context_.MacroArgument = trim(m.argument);
      if (!ExecuteCommand(m.name)) return false;
    }
    ++context_.MacroLine;
  }
  return true;
}

bool TMacroEngine::ExecuteCommand(const std::string& name) {
  const std::string& arg = context_.MacroArgument;
  if (name == "ForConnection") forConnection(arg);
  else if (name == "NextConnection") nextConnection();
  else if (name == "Repeat") repeat(arg);
  else if (name == "Pause") pause(arg);
  else {
    const auto tag = host_.RunAction(name);
    if (!tag) throw std::runtime_error("Команда " + printable(name) + " не найдена !");
    // A nonzero tag stops the macro and RunLines returns false.
    return *tag == 0;
  }
  return true;
}

std::vector<int> TMacroEngine::loopNumbers(const std::string& argument, int from, int to) {
  // Too wide a range is wrong whoever picks the numbers: the dialog would otherwise
  // shrink it to one connection without a word.
  if (std::abs(to - from) > 255) badForConnection(argument);
  if (host_.LoopNumbersAreChosen()) {
    // The dialog is shown only in the first Repeat pass; later passes reuse its last state for the
    // same argument.
    const auto chosen = host_.ChooseLoopNumbers(argument, from, to, context_.RepeatPass == 0);
    if (!chosen) throw std::runtime_error("Отмена выполнения макрокоманды");
    return *chosen;
  }
  // Without the dialog the range must count up: "M%d;3;1" fails here.
  if (to < from || to - from > 255) badForConnection(argument);
  std::vector<int> numbers;
  for (int n = from; n <= to; ++n) numbers.push_back(n);
  return numbers;
}

void TMacroEngine::forConnection(const std::string& argument) {
  // A loop inside a loop would lose the outer one's place.
  if (context_.LoopStart != -1) badForConnection(argument);
  TConnectionList& list = host_.Connections();
  if (!argument.empty()) {
    const auto parts = split(argument, ';');
    std::vector<std::string> items;
    std::vector<int> numbers;
    // A single part names one connection verbatim. Three parts are template;from;to, so
    // "Opto(%d);1;3" gives Opto(1), Opto(2) and Opto(3) with numbers 1 to 3. Two parts, or more
    // than three, are an error.
    if (parts.size() == 1) {
      items.push_back(argument);
    } else if (parts.size() == 3) {
      const auto from = decimal(parts[1]), to = decimal(parts[2]);
      if (!from || !to) badForConnection(argument);
      numbers = loopNumbers(argument, static_cast<int>(*from), static_cast<int>(*to));
      for (int n : numbers) items.push_back(FormatLoopConnection(parts[0], n, argument));
    } else {
      badForConnection(argument);
    }
    list.ReplaceWithGenerated(std::move(items));
    context_.LoopNumbers = std::move(numbers);
  } else {
    // An empty argument loops over the list as it stands. That may be a list an earlier loop
    // generated, since it stays until the macro ends.
    context_.LoopNumbers.clear();
  }
  // An empty list, for example nothing ticked in the dialog, is an error.
  if (list.Items().empty()) badForConnection(argument);
  context_.LoopIndex = 0;
  list.SelectForLoop(0);
  // Records the ForConnection line; NextConnection jumps here and the increment moves on to the
  // line after it.
  context_.LoopStart = context_.MacroLine;
  host_.ConnectionsChanged();
}

void TMacroEngine::nextConnection() {
  // NextConnection outside a loop throws.
  if (context_.LoopIndex == -1 || context_.LoopStart == -1)
    throw std::runtime_error("Команда: 'NextConnection' ошибка в логике макроса");
  TConnectionList& list = host_.Connections();
  ++context_.LoopIndex;
  if (context_.LoopIndex < static_cast<int>(list.Items().size())) {
    list.SelectForLoop(context_.LoopIndex);
    context_.MacroLine = context_.LoopStart;
    host_.ConnectionsChanged();
  } else {
    // Past the last connection the loop state is cleared and the macro goes on after
    // NextConnection, with the last connection still selected.
    context_.LoopIndex = -1;
    context_.LoopStart = -1;
    context_.LoopNumbers.clear();
  }
}

void TMacroEngine::repeat(const std::string& argument) {
  // No argument, or 0, repeats without end. With a count N, the macro runs N passes in all: with
  // 3, passes 1 and 2 restart and pass 3 returns here.
  long count = 0;
  if (!trim(argument).empty()) {
    const auto n = decimal(argument);
    if (!n || *n < 0) throw std::runtime_error("Команда: 'Repeat' ошибка аргумента");
    count = *n;
  }
  const int pass = context_.RepeatPass + 1;
  if (count > 0 && pass >= count) return;
  // A new pass starts at line 0 with a fresh context; a generated list stays in place
  // until the macro ends.
  context_.Reset();
  context_.RepeatPass = pass;
  context_.MacroLine = -1;  // the next line is line 0
}

void TMacroEngine::pause(const std::string& argument) {
  long seconds = 1;
  if (!trim(argument).empty()) {
    const auto n = decimal(argument);
    // A non-numeric argument or one outside 1..20 skips the pause silently; an empty argument
    // pauses one second.
    if (!n || *n < 1 || *n > 20) return;
    seconds = *n;
  }
  // Pending window events are handled before the thread sleeps.
  ui().processEvents();
  sleepMs(static_cast<int>(seconds * 1000));
}
