/*
 * Parses the text after "AT" with one cursor that moves left to right. run() skips spaces and asks
 * next() for one command at a time. next() sends each command, by its first character, to the
 * basic, S-register or extended reader. If any command is unknown or malformed, the whole line
 * gives nullopt, even when earlier commands on it parsed. A dial ends the parse because its string
 * takes the rest of the line. dialledDigits keeps only the digits of a dial string.
 */
#include "AtCommand.h"

#include <cctype>
#include <cstring>
#include <utility>

namespace sim {

namespace {

// Basic commands a modem takes with an optional number; the ones without an effect here
// (speaker, result codes, ...) are accepted so that ordinary initialisation strings pass.
constexpr const char* kLetters = "EHZOQVXMLI";
// Extended commands: the SIM card, error reports and the fixed serial speed.
constexpr const char* kExtended[] = {"+CPIN", "+CLCK", "+CMEE", "+IPR"};

// text_ is a reference, so the string must outlive the parser; parseAtCommands keeps it alive by
// running the parser within a single expression.
class TParser {
 public:
  explicit TParser(const std::string& text) : text_(text) {}

  std::optional<std::vector<TAtCommand>> run() {
    std::vector<TAtCommand> commands;
    while (skipBlanks()) {
      TAtCommand command;
      if (!next(command)) return std::nullopt;
      const bool dial = command.name == "D";
      commands.push_back(std::move(command));
      if (dial) break;  // the dial string runs to the end of the line
    }
    return commands;
  }

 private:
  bool skipBlanks() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
    return pos_ < text_.size();
  }

  char upper() { return static_cast<char>(std::toupper(static_cast<unsigned char>(text_[pos_++]))); }

  // Gives -1 when no digit follows. Stops reading once the value reaches 100000, so "E1234567"
  // reads 123456 and leaves "7". The next command then starts with a digit, which next() rejects,
  // so the whole line fails.
  int number() {
    int value = -1;
    while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_])) && value < 100000)
      value = (value < 0 ? 0 : value * 10) + (text_[pos_++] - '0');
    return value;
  }

  bool next(TAtCommand& command) {
    const char c = upper();
    if (c == 'D') {
      command.name = "D";
      command.dial = text_.substr(pos_);
      pos_ = text_.size();
      return true;
    }
    if (c == 'S') return registerCommand(command);
    if (c == '+') return extendedCommand(command);
    if (c == '&') {
      if (pos_ >= text_.size() || !std::isalpha(static_cast<unsigned char>(text_[pos_]))) return false;
      command.name = std::string("&") + upper();
    } else if (std::strchr(kLetters, c) && c != '\0') {
      command.name = std::string(1, c);
    } else {
      return false;
    }
    command.number = number();
    return true;
  }

  bool registerCommand(TAtCommand& command) {
    command.name = "S";
    command.number = number();
    // The register must be 0..255 and be followed by "?" or "=value", so execute() can index the
    // registers and use *value without checks.
    if (command.number < 0 || command.number > 255 || pos_ >= text_.size()) return false;
    const char c = text_[pos_++];
    if (c == '?') {
      command.query = true;
      return true;
    }
    if (c != '=') return false;
    const int value = number();
    if (value < 0 || value > 255) return false;
    command.value = value;
    return true;
  }

  bool extendedCommand(TAtCommand& command) {
    command.name = "+";
    while (pos_ < text_.size() && std::isalnum(static_cast<unsigned char>(text_[pos_]))) command.name += upper();
    bool known = false;
    for (const char* name : kExtended) known = known || command.name == name;
    if (!known) return false;
    // With no "?", "=" or "=?" suffix, none of query, test or set is set: this is the plain
    // execute form.
    if (pos_ < text_.size() && text_[pos_] == '?') {
      ++pos_;
      command.query = true;
    } else if (pos_ < text_.size() && text_[pos_] == '=') {
      ++pos_;
      if (pos_ < text_.size() && text_[pos_] == '?') {
        ++pos_;
        command.test = true;
      } else {
        command.set = true;
        if (!parameters(command.params)) return false;
      }
    }
    // Extended commands are chained with ";".
    if (pos_ < text_.size() && text_[pos_] == ';') ++pos_;
    return true;
  }

  // Up to ";" or the end of the line: values separated by ",", a quoted one may hold both.
  bool parameters(std::vector<std::string>& params) {
    std::string value;
    bool quoted = false;
    // Spaces outside quotes are dropped, and a ";" inside quotes does not end the list. Trace of
    // "SC", 0,"12 34": the result is SC, 0 and "12 34". The loop leaves pos_ on the ";" for
    // extendedCommand to consume.
    for (; pos_ < text_.size() && (quoted || text_[pos_] != ';'); ++pos_) {
      const char c = text_[pos_];
      if (c == '"') quoted = !quoted;
      else if (c == ',' && !quoted) params.push_back(std::exchange(value, {}));
      else if (c != ' ' || quoted) value += c;
    }
    // The last value is always pushed, so "+CMEE=" gives one empty parameter; callers can
    // therefore read params[0] after any set. An unclosed quote fails the line.
    params.push_back(value);
    return !quoted;
  }

  const std::string& text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<std::vector<TAtCommand>> parseAtCommands(const std::string& afterAt) {
  return TParser(afterAt).run();
}

std::string dialledDigits(const std::string& dial) {
  std::string digits;
  for (char c : dial)
    if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
  return digits;
}

}  // namespace sim
