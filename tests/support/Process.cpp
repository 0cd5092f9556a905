/*
 * Runs the programs under test as child processes and watches the files they write. runProgram
 * forks and points the child's standard input at /dev/null and its output and error at two pipes.
 * The parent then polls every 10 ms, drains both pipes, reaps the child, and can send one SIGINT
 * at a set time and a SIGKILL at the timeout. BackgroundProcess starts a child with posix_spawn,
 * sends its output to a file and ends it with SIGTERM, then SIGKILL. waitForPath and waitForLine
 * re-check the file system every 10 ms until a deadline.
 */
#include "Process.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

// Uses the steady clock, so clock changes on the machine do not move the deadlines.
std::int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The pointers point into the strings of argv, so argv must outlive the result; the trailing
// nullptr is the terminator that execv and posix_spawn require.
std::vector<char*> cArgs(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

// Reads until read returns 0 at end of file or -1 when a non-blocking pipe is empty, so it never
// waits for more data.
void drain(int fd, std::string& into) {
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) into.append(buf, static_cast<std::size_t>(n));
}

}  // namespace

RunResult runProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                     const std::string& cwd, int timeoutMs, int sigintAfterMs) {
  int outPipe[2], errPipe[2];
  // O_CLOEXEC keeps the pipe ends from leaking past exec; the child's dup2 copies on 1 and 2 do
  // not carry the flag, so only those copies stay open.
  if (::pipe2(outPipe, O_CLOEXEC) || ::pipe2(errPipe, O_CLOEXEC)) throw std::runtime_error("pipe");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::setsid();  // no controlling terminal: prompts must not reach the developer's tty
    // With /dev/null as input, a read from standard input gets end of file at once instead of
    // waiting.
    const int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    // setenv runs after the fork, so it changes only the child's environment, which execv passes
    // on.
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    // 126 means chdir failed and 127 means exec failed; the caller sees them as ordinary exit
    // codes.
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    // execv does not search PATH, so argv[0] must be a path to the program.
    auto args = cArgs(argv);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  ::fcntl(outPipe[0], F_SETFL, O_NONBLOCK);
  ::fcntl(errPipe[0], F_SETFL, O_NONBLOCK);
  RunResult r;
  const auto start = nowMs();
  bool interrupted = false;
  int status = 0;
  for (;;) {
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    ::poll(fds, 2, 10);
    drain(outPipe[0], r.out);
    drain(errPipe[0], r.err);
    // The check comes after the drain, so output written just before exit is kept.
    if (::waitpid(pid, &status, WNOHANG) == pid) break;
    const auto elapsed = nowMs() - start;
    // Sends SIGINT at most once; a value of -1 turns it off. With sigintAfterMs 500 and timeoutMs
    // 20000, SIGINT goes out near 500 ms and SIGKILL only after 20000 ms.
    if (!interrupted && sigintAfterMs >= 0 && elapsed >= sigintAfterMs) {
      ::kill(pid, SIGINT);
      interrupted = true;
    }
    if (elapsed > timeoutMs) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      // -1 marks a timeout; the exit code formula below turns it into -1.
      status = -1;
      break;
    }
  }
  // Collects bytes written between the last drain in the loop and the exit.
  drain(outPipe[0], r.out);
  drain(errPipe[0], r.err);
  ::close(outPipe[0]);
  ::close(errPipe[0]);
  // A child killed by a signal fails WIFEXITED and also reports -1.
  r.exitCode = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Only standard output is redirected, through a file action that creates or truncates outFile as
// descriptor 1. Standard input and error are inherited. The child gets this process's environ, so
// variables set here, such as GSM_SERVICE_HOME, reach it.
BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv, const std::string& outFile) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  auto args = cArgs(argv);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  pid_ = pid;
}

BackgroundProcess::~BackgroundProcess() { stop(); }

// Reaps a child that has exited and clears pid_, so later calls to stop and running do nothing.
bool BackgroundProcess::running() {
  if (pid_ < 0) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

void BackgroundProcess::stop() {
  if (pid_ < 0) return;
  ::kill(pid_, SIGTERM);
  // Gives the child 200 checks 10 ms apart, about two seconds, to end after SIGTERM before it is
  // killed.
  for (int i = 0; i < 200; ++i) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

// Checks with stat every 10 ms. A timeoutMs of 0 or less returns false without a single check.
bool waitForPath(const std::string& path, int timeoutMs) {
  const auto start = nowMs();
  struct stat st {};
  while (nowMs() - start < timeoutMs) {
    if (::stat(path.c_str(), &st) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// rfind(prefix, 0) == 0 tests for the prefix. A file that cannot be opened yields an empty vector.
std::vector<std::string> linesStartingWith(const std::string& file, const std::string& prefix) {
  std::vector<std::string> out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

// Re-reads the whole file on each pass, so it sees lines that a running process appends later. It
// returns the first matching line.
std::string waitForLine(const std::string& file, const std::string& prefix, int timeoutMs) {
  const auto start = nowMs();
  while (nowMs() - start < timeoutMs) {
    const auto lines = linesStartingWith(file, prefix);
    if (!lines.empty()) return lines.front();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}
