#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "SimOptions.h"

using namespace sim;

namespace {

class ProfileFile {
 public:
  explicit ProfileFile(const std::string& text)
      : path_(std::filesystem::temp_directory_path() / ("meter-sim-profile-" + std::to_string(::getpid()) + ".ini")) {
    std::ofstream(path_) << text;
  }
  ~ProfileFile() { std::filesystem::remove(path_); }
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace

TEST(SimOptions, CommandLineOverridesTheProfileWhateverTheOrder) {
  const ProfileFile profile(
      "[meter]\naddress=5\nserial=0000000098\nversion=6.12\ntype=0x0003\npassword=777\n"
      "fault=silent-after\nfault_count=4\nfunction_bit7=0\n"
      "[slot2]\ncode=4\nfirmware=3.10\n"
      "[line]\necho=1\nbaud=2400\n");
  const TSimOptions o = parseCommandLine({"--address", "9", "--profile", profile.path(), "--delay", "40"});
  EXPECT_EQ(o.meter.address, 9);
  EXPECT_EQ(o.meter.serial, "0000000098");
  EXPECT_EQ(o.meter.version, "6.12");
  EXPECT_EQ(o.meter.typeCode, 0x0003);
  EXPECT_EQ(o.meter.access.password, "777");
  EXPECT_EQ(o.meter.fault.kind, TFault::SilentAfter);
  EXPECT_EQ(o.meter.fault.count, 4);
  EXPECT_EQ(o.meter.fault.delayMs, 40);
  EXPECT_FALSE(o.meter.functionBit7);
  ASSERT_TRUE(o.meter.slots[1]);
  EXPECT_EQ(o.meter.slots[1]->code, 4);
  EXPECT_EQ(o.meter.slots[1]->firmware, "3.10");
  EXPECT_TRUE(o.line.echo);
  EXPECT_EQ(o.line.baud, 2400);

  TVirtualLine line;
  populateLine(line, parseCommandLine({"--profile", profile.path(), "--meters", "3"}));
  ASSERT_EQ(line.meterCount(), 3u);
  EXPECT_EQ(line.meter(2).address(), 7);
  EXPECT_EQ(line.meter(2).serial(), "0000000100");
}

TEST(SimOptions, RejectsWhatItCannotUse) {
  const std::vector<std::vector<std::string>> bad = {
      {"--fault", "sometimes"}, {"--address", "256"}, {"--serial", "123"},
      {"--bogus", "1"},         {"--delay"},          {"--profile", "/nonexistent/meter.ini"},
  };
  for (const auto& args : bad) EXPECT_THROW(parseCommandLine(args), std::invalid_argument) << args[0];
}

TEST(SimOptions, FlagsAndEmptySlot) {
  const ProfileFile profile("[slot1]\ncode=0\n");
  const TSimOptions o = parseCommandLine({"--profile", profile.path(), "--echo", "--pty", "--com", "4"});
  EXPECT_FALSE(o.meter.slots[0]);
  EXPECT_TRUE(o.line.echo);
  EXPECT_EQ(o.comNumber, 4);
}
