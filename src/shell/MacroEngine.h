#pragma once
// Macros: text files of the main window's commands, one per line, run one after another
// as if the user had chosen them, with loops over generated connections and repeats.
#include <functional>
#include <optional>
#include <string>
#include <vector>

class TConnectionList;

struct TMacroContext {
  std::string MacroArgument;
  std::vector<std::string> lines;
  int MacroLine = 0;
  int LoopIndex = -1;  // position in the connection list of the running ForConnection loop
  int LoopStart = -1;  // line of the ForConnection command
  int RepeatPass = 0;
  // The numbers the running loop put into its template, one per connection; empty for a
  // loop over a list as it stands.
  std::vector<int> LoopNumbers;

  void Reset() {
    MacroLine = 0;
    LoopIndex = -1;
    LoopStart = -1;
    RepeatPass = 0;
    LoopNumbers.clear();
  }
  // The number of the loop's current connection: the one its template took, else its
  // place in the list counted from 1; none outside a loop.
  std::optional<int> LoopNumber() const;
};

struct TMacroLine {
  enum class Kind { Skip, Command } kind = Kind::Skip;
  std::string name, argument;
};

// Trimmed; empty lines and "//" comments are skipped. The argument lies between the
// first "(" and the last ")"; the name is everything before that "(", untrimmed.
// Throws "Неправильная команда: " + line for unbalanced parentheses.
TMacroLine ParseMacroLine(const std::string& line);

// The connections of a ForConnection loop: the template with each "%d" (flags and width
// allowed, at most two) replaced by the number and "%%" by "%". Throws the
// ForConnection argument error for any other "%".
std::string FormatLoopConnection(const std::string& templ, int number, const std::string& argument);

// The file named in a command's argument; inside a ForConnection loop its "%d" takes the
// loop's number as the connection template took it, so that SaveGsm(backup_%d.gsm) keeps
// one file per meter. A "%d" outside a loop, or any other "%", is an error naming the
// command.
std::string LoopFileName(const std::string& command, const std::string& name, const TMacroContext& context);

// What the engine needs from the window it drives.
class TMacroHost {
 public:
  virtual ~TMacroHost() = default;
  // Runs the action of that name (MacroArgument is set); its tag, 0 meaning go on, or
  // nothing when the window has no such action.
  virtual std::optional<int> RunAction(const std::string& name) = 0;
  virtual TConnectionList& Connections() = 0;
  // "forconnection_request" of the settings file.
  virtual bool LoopNumbersAreChosen() = 0;
  // The loop dialog: the numbers to visit, nothing when cancelled. show = false takes
  // its last state for that argument without showing it.
  virtual std::optional<std::vector<int>> ChooseLoopNumbers(const std::string& argument, int from, int to, bool show) = 0;
  // The loop replaced the list or moved to another connection: the window shows it, so
  // that the person sees which meter is being worked on.
  virtual void ConnectionsChanged() {}
};

class TMacroEngine {
 public:
  explicit TMacroEngine(TMacroHost& host) : host_(host) {}

  // True when the macro ran to its end, false when a command stopped it; throws the
  // error that ended it. The connection list is restored whatever happens. A missing
  // file does nothing (false).
  bool RunMacro(const std::string& fileName);
  bool RunLines(const std::vector<std::string>& lines);
  // One command by name: true = go on. Pages use it too.
  bool ExecuteCommand(const std::string& name);

  bool MacroRunning() const { return running_; }
  TMacroContext& Context() { return context_; }

 private:
  void forConnection(const std::string& argument);
  void nextConnection();
  void repeat(const std::string& argument);
  void pause(const std::string& argument);
  std::vector<int> loopNumbers(const std::string& argument, int from, int to);

  TMacroHost& host_;
  TMacroContext context_;
  bool running_ = false;
};
