#pragma once
// Programs under test as separate processes: meterctl runs to its end with its output
// captured; meter-sim runs in the background until the test stops it.
#include <map>
#include <string>
#include <vector>

struct RunResult {
  int exitCode = -1;
  std::string out, err;
};

// Runs the program with the arguments, extra environment and working directory; the
// standard input is /dev/null and there is no controlling terminal. Kills it after
// timeoutMs and reports exit code -1.
RunResult runProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                     const std::string& cwd = "", int timeoutMs = 20000, int sigintAfterMs = -1);

class BackgroundProcess {
 public:
  // Starts the program; its standard output goes to outFile.
  BackgroundProcess(const std::vector<std::string>& argv, const std::string& outFile);
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;
  bool running();
  void stop();
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
};

// Waits until the path exists (a link meter-sim creates); false after timeoutMs.
bool waitForPath(const std::string& path, int timeoutMs = 5000);

// The first line of a file that starts with prefix, once it is there (a peer's ready line
// or log line); empty after timeoutMs.
std::string waitForLine(const std::string& file, const std::string& prefix, int timeoutMs = 5000);
// Every line of the file that starts with prefix.
std::vector<std::string> linesStartingWith(const std::string& file, const std::string& prefix);
