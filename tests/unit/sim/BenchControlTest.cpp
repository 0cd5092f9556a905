/*
 * Checks the bench control socket: how it answers a "select <place>" datagram, where its socket
 * file lives and what that file looks like on disk. A fixture creates a private temporary folder
 * per process and points XDG_RUNTIME_DIR at it for each test's lifetime. Each select case runs
 * `TBenchControl::run` on a worker thread while the main thread sends one request from its own
 * socket, then sets the stop flag and joins before checking the answer and the log. The socket
 * file must be gone once the control object is destroyed.
 */
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "BenchControl.h"
#include "BenchControlPath.h"
#include "SimTestLog.h"
#include "Sockets.h"

using namespace sim;
namespace fs = std::filesystem;

namespace {

// Points XDG_RUNTIME_DIR at a folder of the test's own and puts it back afterwards.
class RuntimeDir {
 public:
  // The previous value is read before it is overwritten, so the destructor can put it back; a
  // nullopt argument removes the variable instead of setting it.
  explicit RuntimeDir(std::optional<std::string> value) {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_ = old;
    if (value) ::setenv("XDG_RUNTIME_DIR", value->c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
  }
  // Restores the state seen at construction: the old value if there was one, otherwise no variable
  // at all, even if the test set it to an empty string.
  ~RuntimeDir() {
    if (old_) ::setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
  }

 private:
  // Stays empty when XDG_RUNTIME_DIR was unset at construction, which tells the destructor to
  // unset it again.
  std::optional<std::string> old_;
};

// Asks for a place as the program does: from an autobound socket of its own, so the
// responder has an address to answer to. Returns the answer text, or nothing.
std::optional<std::string> askForPlace(const std::string& path, int place, int waitMs) {
  TFd fd(::socket(AF_UNIX, SOCK_DGRAM, 0));
  sockaddr_un own{};
  own.sun_family = AF_UNIX;
  // An address length covering only the family asks Linux to autobind the socket to a unique
  // abstract address, which gives the responder somewhere to send its reply.
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&own), sizeof(sa_family_t)) != 0) return std::nullopt;
  sockaddr_un to{};
  to.sun_family = AF_UNIX;
  // `to` was zero-initialised and at most size - 1 bytes are copied, so `sun_path` always stays
  // NUL-terminated even for an over-long path.
  std::strncpy(to.sun_path, path.c_str(), sizeof to.sun_path - 1);
  const std::string request = "select " + std::to_string(place);
  if (::sendto(fd.get(), request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
    return std::nullopt;
  // A timeout here is how the silent case ends: no datagram within waitMs gives nullopt.
  if (!waitReadable(fd.get(), waitMs)) return std::nullopt;
  char buffer[64];
  const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
  // A zero-length reply still counts as an answer, the empty string; only a failed recv gives
  // nullopt.
  return n >= 0 ? std::optional<std::string>(std::string(buffer, static_cast<std::size_t>(n))) : std::nullopt;
}

class BenchControlTest : public ::testing::Test {
 protected:
  // The pid in the folder name keeps parallel test processes apart; any leftover from an earlier
  // run with the same pid is removed before the folder is created again.
  BenchControlTest() : folder(fs::temp_directory_path() / ("bench-control-" + std::to_string(::getpid()))) {
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  ~BenchControlTest() override { fs::remove_all(folder); }

  fs::path folder;
  // This member must be declared after `folder`: members are initialised in declaration order, so
  // `folder` is already built when its string is read here.
  RuntimeDir runtime{folder.string()};
};

}  // namespace

TEST_F(BenchControlTest, AnswersTheSelectRequestAsConfigured) {
  using A = TBenchControlConfig::TAnswer;
  struct Case {
    A answer;
    int fixed;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {A::Place, 0, "7"}, {A::Fixed, 0, "0"}, {A::Fixed, -1, "-1"}, {A::Fixed, -2, "-2"}, {A::Silent, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected.value_or("silent"));
    simtest::LogLines log;
    TBenchControl control({"Поверка/стенд", c.answer, c.fixed}, log.sink());
    control.open();
    std::atomic<bool> stop{false};
    std::thread worker([&] { control.run(stop); });
    // The 300 ms wait for the silent case only bounds how long the test waits for a reply that
    // never comes.
    const auto answer = askForPlace(control.path(), 7, c.expected ? 2000 : 300);
    stop = true;
    worker.join();
    EXPECT_EQ(answer, c.expected);
    // The log is made fresh for each case, so exactly one matching line means the request was
    // logged once, e.g. "select 7 -> -1" or "select 7 -> silent".
    EXPECT_EQ(log.count("select 7 -> " + c.expected.value_or("silent")), 1);
  }
}

TEST_F(BenchControlTest, SocketLivesInAPrivateFolderNamedAfterTheTitleAndGoesAway) {
  const fs::path expected = folder / "clou-bench" / "a_b_c.sock";
  EXPECT_EQ(benchControlSocketPath("a/b/c"), expected.string());
  {
    TBenchControl control({"a/b/c"});
    control.open();
    EXPECT_EQ(control.path(), expected.string());
    EXPECT_TRUE(fs::is_socket(expected));
    struct stat info {};
    ASSERT_EQ(::stat(expected.parent_path().c_str(), &info), 0);
    // Only the owner's permission bits are checked: the folder must be 0700, with nothing for
    // group or others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
  }
  EXPECT_FALSE(fs::exists(expected));
}

TEST(BenchControlPath, WithoutARuntimeFolderUsesOneInTmpPerUser) {
  const std::string tmp = "/tmp/clou-bench-" + std::to_string(::getuid()) + "/";
  // An unset variable and an empty one must both fall back to the per-user folder under /tmp.
  for (std::optional<std::string> unset : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    RuntimeDir runtime(unset);
    EXPECT_EQ(benchControlSocketPath("CHECK/EXE"), tmp + "CHECK_EXE.sock");
  }
}
