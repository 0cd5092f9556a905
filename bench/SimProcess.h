/*
 * Runs meter-sim on a pty in a fresh temporary folder, exported as GSM_SERVICE_HOME, and waits for
 * its COM7 entry, so a bench must create it before connecting; destruction stops the simulator and
 * deletes the folder.
 */
#pragma once
// meter-sim on a pty pinned as COM7 of a temporary program folder, for the timing runs.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Clock.h"

extern char** environ;

class BenchSim {
 public:
  explicit BenchSim(std::vector<std::string> extra) {
    char tmpl[] = "/tmp/gsm-bench-XXXXXX";
    // mkdtemp creates the directory and writes its unique name into tmpl.
    home_ = ::mkdtemp(tmpl);
    ::setenv("GSM_SERVICE_HOME", home_.c_str(), 1);
    std::vector<std::string> args{METER_SIM_PATH, "--pty", "--com", "7", "--home", home_};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = home_ + "/sim.out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The simulator's output goes to sim.out in that folder; its errors are discarded.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::exit(1);
    posix_spawn_file_actions_destroy(&actions);
    // Waits at most 500 x 10 ms = 5 s for the port, then carries on regardless.
    for (int i = 0; i < 500 && !std::filesystem::exists(home_ + "/ports/COM7"); ++i) sleepMs(10);
  }
  ~BenchSim() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    std::filesystem::remove_all(home_);
  }
  // Not copyable, so only one object terminates the process and removes the folder.
  BenchSim(const BenchSim&) = delete;
  BenchSim& operator=(const BenchSim&) = delete;

 private:
  std::string home_;
  pid_t pid_ = -1;
};
