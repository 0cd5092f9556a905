// meterctl search against five virtual meters sharing one pty: what a script sees.
#include <gtest/gtest.h>

#include <sstream>

#include "Process.h"
#include "TempDir.h"

namespace {

// Two differ only in their last two digits, one has letters, one answers every request
// with a device error (busy).
const std::vector<std::string> kSerials{"1020304050", "1020305550", "5A00001750", "3000000150", "7770004250=busy"};
// The walk order of their first eight characters.
const std::vector<std::string> kWalkOrder{"10203040", "10203055", "30000001", "5A000017", "77700042"};

// Items are joined with commas and no leading comma, so {"a","b"} gives "a,b". It builds the
// --serials argument.
std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const auto& s : items) text += (text.empty() ? "" : ",") + s;
  return text;
}

// Text is split at newlines; a final newline adds no empty element, so "a\nb\n" gives {"a","b"}.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// All five serials share one pty on COM5, paced at 9600 baud timing, and every test starts its own
// simulator.
struct SearchE2E : ::testing::Test {
  TempDir home;
  std::unique_ptr<BackgroundProcess> sim;

  void SetUp() override {
    sim = std::make_unique<BackgroundProcess>(
        std::vector<std::string>{METER_SIM_PATH, "--pty", "--com", "5", "--home", home.path(), "--baud-timing",
                                 "9600", "--serials", joined(kSerials)},
        home.file("sim.out"));
    ASSERT_TRUE(waitForPath(home.file("ports/COM5"))) << "meter-sim did not come up";
  }
  RunResult search(std::vector<std::string> args, int sigintAfterMs = -1) const {
    // The search subcommand and the wildcard address are put in front of the test's own arguments.
    args.insert(args.begin(), {METERCTL_PATH, "-c", "RS485[0,0,????????,0](5)", "search"});
    // The limit is 60 s. A nonnegative sigintAfterMs sends SIGINT that many milliseconds after
    // start.
    return runProgram(args, {{"GSM_SERVICE_HOME", home.path()}}, home.path(), 60000, sigintAfterMs);
  }
};

}  // namespace

TEST_F(SearchE2E, FindsExactlyTheFiveMetersInWalkOrder) {
  // The range 0..9b covers all five serials. The busy meter still appears as 77700042, and each
  // serial is printed as its first eight characters.
  const RunResult r = search({"--low", "0", "--high", "9b", "--timeout", "100"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(lines(r.out), kWalkOrder);
  EXPECT_EQ(r.err, "") << "no status line without a terminal";
}

TEST_F(SearchE2E, TakesItsDefaultsFromTheSettingsFile) {
  // The settings file uses CRLF line ends. A wanted count of 1 ends the walk at the first meter
  // found.
  home.write("zpr417.cfg", "[config]\r\nFindCC_LoSN=1\r\nFindCC_HiSN=1\r\nFindCC_CntNode=1\r\nFindCC_TmOut=100\r\n");
  const RunResult r = search({});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(lines(r.out), std::vector<std::string>{"10203040"});  // the wanted count of one
}

TEST_F(SearchE2E, CtrlCKeepsWhatWasFoundAndExitsWith130) {
  const RunResult r = search({"--high", "9B", "--timeout", "100"}, 3000);
  // 130 is 128 plus SIGINT's signal number 2, the usual exit status for a run stopped by Ctrl-C.
  EXPECT_EQ(r.exitCode, 130) << r.err;
  const auto found = lines(r.out);
  ASSERT_FALSE(found.empty());
  ASSERT_LT(found.size(), kWalkOrder.size());
  // What was printed before the interrupt must be a leading part of the full walk order.
  EXPECT_EQ(found, std::vector<std::string>(kWalkOrder.begin(), kWalkOrder.begin() + found.size()));
  EXPECT_NE(r.err.find("Поиск прерван"), std::string::npos) << r.err;
}

TEST_F(SearchE2E, RefusesWhatCannotBeSearchedAsAUsageError) {
  const struct {
    std::vector<std::string> argv;
    std::string says;
  } cases[] = {
      {{METERCTL_PATH, "-c", "RS485[1](5)", "search"}, "serial-number addressing"},
      {{METERCTL_PATH, "-c", "RS485[0,0,????????,0](5)", "search", "--low", "5", "--high", "4"}, "позиции 1"},
      {{METERCTL_PATH, "-c", "RS485[0,0,????????,0](5)", "search", "--high", "12345678Z"}, "длиннее 8"},
      {{METERCTL_PATH, "-c", "RS485[0,0,????????,0](5)", "search", "--count", "10001"}, "10000"},
      {{METERCTL_PATH, "-c", "RS485[0,0,????????,0](5)", "search", "--timeout"}, "needs a value"},
  };
  // Each refusal must exit with 2, name its reason on stderr and print nothing to stdout.
  for (const auto& c : cases) {
    const RunResult r = runProgram(c.argv, {{"GSM_SERVICE_HOME", home.path()}}, home.path());
    EXPECT_EQ(r.exitCode, 2) << c.says << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(SearchE2E, TraceNamesCollisionsAndTheMetersThatAnswerAlone) {
  const RunResult r = runProgram({METERCTL_PATH, "-c", "RS485[0,0,????????,0](5)", "--trace", "search", "--low", "0",
                                  "--high", "9b", "--timeout", "100"},
                                 {{"GSM_SERVICE_HOME", home.path()}}, home.path(), 60000);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(lines(r.out), kWalkOrder);
  // Five meters answer the first masks at once; each meter alone later.
  EXPECT_NE(r.err.find(" | коллизия\n"), std::string::npos) << r.err;
  // The trace goes to stderr, so stdout still holds only the walk order checked above.
  EXPECT_NE(r.err.find(" | S сн=10203040 чтение пар=0 статус=0 (ОК) данные="), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" | S сн=1??????? чтение пар=0 инд=0 данные=2\n"), std::string::npos) << r.err;
}
