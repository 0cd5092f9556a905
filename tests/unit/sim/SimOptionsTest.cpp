/*
 * Tests how parseCommandLine turns argument vectors and INI profiles into TSimOptions, and how
 * populateLine and servesPty use the result. Each test writes a profile with ProfileFile, parses
 * arguments that name it, and checks the fields that come out. Profile values fill the options
 * first and command-line values replace them, whatever the order of the arguments. Anything that
 * cannot be used must make parsing throw std::invalid_argument. Each bad case is run on its own,
 * and the failure message names the option that was expected to throw.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "SimOptions.h"

using namespace sim;

namespace {

// Writes an INI text to a temporary file for one test and deletes it when the object goes away.
// The name depends only on the process id, so two ProfileFile objects alive at once share one path
// and the later text replaces the earlier one; the tests read each profile before writing the
// next.
class ProfileFile {
 public:
  explicit ProfileFile(const std::string& text)
      : path_(std::filesystem::temp_directory_path() / ("meter-sim-profile-" + std::to_string(::getpid()) + ".ini")) {
    // The unnamed stream is flushed and closed at the end of this statement, so the whole text is
    // on disk before parseCommandLine opens the file.
    std::ofstream(path_) << text;
  }
  ~ProfileFile() { std::filesystem::remove(path_); }
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace

// --address comes before --profile yet still beats the profile's address=5, and --delay after it
// adds fault.delayMs; so the order of the arguments does not decide the result.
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
  // Slots are indexed from zero: [slot2] lands in slots[1].
  ASSERT_TRUE(o.meter.slots[1]);
  EXPECT_EQ(o.meter.slots[1]->code, 4);
  EXPECT_EQ(o.meter.slots[1]->firmware, "3.10");
  EXPECT_TRUE(o.line.echo);
  EXPECT_EQ(o.line.baud, 2400);

  TVirtualLine line;
  // This parse has no --address, so the profile's 5 is the first meter's address. populateLine
  // numbers the further meters upward: the third one, meter(2), gets 5+2=7 and serial 98+2,
  // written as 0000000100.
  populateLine(line, parseCommandLine({"--profile", profile.path(), "--meters", "3"}));
  ASSERT_EQ(line.meterCount(), 3u);
  EXPECT_EQ(line.meter(2).address(), 7);
  EXPECT_EQ(line.meter(2).serial(), "0000000100");
}

// The cases are an unknown fault kind, an address above 255, a serial shorter than the ten
// characters accepted above, an unknown option, an option with its value missing, and a profile
// that cannot be read.
TEST(SimOptions, RejectsWhatItCannotUse) {
  const std::vector<std::vector<std::string>> bad = {
      {"--fault", "sometimes"}, {"--address", "256"}, {"--serial", "123"},
      {"--bogus", "1"},         {"--delay"},          {"--profile", "/nonexistent/meter.ini"},
  };
  for (const auto& args : bad) EXPECT_THROW(parseCommandLine(args), std::invalid_argument) << args[0];
}

TEST(SimOptions, FlagsAndEmptySlot) {
  // code=0 in a profile leaves the slot empty instead of configuring a module.
  const ProfileFile profile("[slot1]\ncode=0\n");
  // --echo and --pty take no value; --com does and fills comNumber.
  const TSimOptions o = parseCommandLine({"--profile", profile.path(), "--echo", "--pty", "--com", "4"});
  EXPECT_FALSE(o.meter.slots[0]);
  EXPECT_TRUE(o.line.echo);
  EXPECT_EQ(o.comNumber, 4);
}

// --bench-places expands the inclusive range 1-3 and appends 33. A number given to --bench-answer
// selects the Fixed answer and stores the number.
TEST(SimOptions, PeersAndTheirSettings) {
  const TSimOptions o = parseCommandLine(
      {"--tcp", "0", "--accept-delay", "12000", "--split", "4", "--split-pause", "30", "--tcp-silent",
       "--bench-server", "10003", "--bench-bind-port", "21000", "--bench-places", "1-3,33", "--bench-control",
       "Поверка", "--bench-answer", "-2"});
  EXPECT_TRUE(o.tcp);
  EXPECT_EQ(o.tcpConfig.acceptDelayMs, 12000);
  EXPECT_EQ(o.tcpConfig.splitBytes, 4);
  EXPECT_EQ(o.tcpConfig.splitPauseMs, 30);
  EXPECT_TRUE(o.tcpConfig.silent);
  EXPECT_TRUE(o.bench);
  EXPECT_EQ(o.benchConfig.serverPort, 10003);
  EXPECT_EQ(o.benchConfig.bindPort, 21000);
  EXPECT_EQ(o.benchConfig.places, (std::vector<int>{1, 2, 3, 33}));
  EXPECT_EQ(o.controlConfig.title, "Поверка");
  EXPECT_EQ(o.controlConfig.answer, TBenchControlConfig::TAnswer::Fixed);
  EXPECT_EQ(o.controlConfig.fixed, -2);
  // Configuring a TCP peer means no PTY is served.
  EXPECT_FALSE(servesPty(o));

  // The number key "T555-12" is stored with only its digits, "55512", and the word after "=" picks
  // the TDialResult.
  const TSimOptions m = parseCommandLine({"--modem", "--com", "2", "--modem-number", "T555-12=busy",
                                          "--modem-number", "777=meter", "--modem-rings", "3", "--modem-drop-after",
                                          "2", "--modem-guard", "500", "--modem-no-carrier-after", "1500"});
  EXPECT_TRUE(m.modem);
  EXPECT_TRUE(servesPty(m));
  EXPECT_EQ(m.modemConfig.numbers, (std::map<std::string, TDialResult>{{"55512", TDialResult::Busy},
                                                                        {"777", TDialResult::Meter}}));
  EXPECT_EQ(m.modemConfig.rings, 3);
  EXPECT_EQ(m.modemConfig.dropAfter, 2);
  EXPECT_EQ(m.modemConfig.guardMs, 500);
  EXPECT_EQ(m.modemConfig.noCarrierMs, 1500);
  const TSimOptions g = parseCommandLine({"--modem", "--modem-sim", "pin", "--modem-pin", "4321", "--modem-speed",
                                          "9600", "--modem-error", "&f", "--modem-silent", "+cpin"});
  EXPECT_EQ(g.modemConfig.sim, TSimState::Pin);
  EXPECT_EQ(g.modemConfig.pin, "4321");
  EXPECT_EQ(g.modemConfig.speed, 9600);
  // Command names are stored in upper case, so "&f" is matched as "&F".
  EXPECT_EQ(g.modemConfig.errorOn, std::set<std::string>{"&F"});  // as the modem names its commands
  EXPECT_EQ(g.modemConfig.silentOn, std::set<std::string>{"+CPIN"});

  // With no arguments a PTY is served by default; --bench-control alone turns it off, and --pty
  // turns it back on next to a bench server.
  EXPECT_TRUE(servesPty(parseCommandLine({})));
  EXPECT_TRUE(servesPty(parseCommandLine({"--bench-zero-server", "--pty"})));
  EXPECT_FALSE(servesPty(parseCommandLine({"--bench-control", "x"})));
}

TEST(SimOptions, RejectsPeerSettingsItCannotUse) {
  // The cases are an unknown dial result, a number without "=", a port above 65535, place 0, an
  // unknown answer word, TCP combined with the modem or a COM port, an unknown SIM state, and zero
  // PIN attempts. The message below reads args[1], so every entry here needs two elements.
  const std::vector<std::vector<std::string>> bad = {
      {"--modem-number", "123=maybe"}, {"--modem-number", "busy"}, {"--tcp", "70000"},
      {"--bench-places", "0"},         {"--bench-answer", "often"}, {"--tcp", "0", "--modem"},
      {"--tcp", "0", "--com", "1"},    {"--modem-sim", "maybe"},    {"--modem-pin-attempts", "0"},
  };
  for (const auto& args : bad) EXPECT_THROW(parseCommandLine(args), std::invalid_argument) << args[0] << " " << args[1];
}

TEST(SimOptions, GsmModuleKeysReachSlotOne) {
  // Slot 1 has a module even without a code key, so GSM keys can fill it. test_result
  // "error:168:-3" splits into code 168 and detail -3.
  const ProfileFile profile(
      "[slot1]\nfirmware=1.09\navailability=3\nmodel=UC200TEMAAR03\nsignal=17/7\nimei=123\n"
      "auth_method=0\ntest_result=error:168:-3\nsync_result=227\nstep_ms=100\nrestart_ms=50\n"
      "clock_start=1717243200\n");
  TSimOptions o = parseCommandLine({"--profile", profile.path()});
  const TModuleConfig& m = *o.meter.slots[0];
  EXPECT_EQ(m.firmware, "1.09");
  EXPECT_EQ(m.availability, 3);
  EXPECT_EQ(m.gsm.model, "UC200TEMAAR03");
  EXPECT_EQ(m.gsm.signal, "17/7");
  EXPECT_EQ(m.gsm.imei, "123");
  EXPECT_FALSE(m.gsm.authMethod);
  EXPECT_EQ(m.gsm.testResult.code, 168);
  EXPECT_EQ(m.gsm.testResult.detail, -3);
  EXPECT_EQ(m.gsm.syncResult, 227);
  EXPECT_EQ(m.gsm.stepMs, 100);
  EXPECT_EQ(m.gsm.restartMs, 50);
  EXPECT_EQ(m.gsm.clockStart, 1717243200);

  // "success" stores code 128, and the command-line values replace the profile's.
  o = parseCommandLine({"--profile", profile.path(), "--gsm-test-result", "success", "--availability", "4",
                        "--module-firmware", "2.00", "--gsm-sync-result", "105"});
  EXPECT_FALSE(o.meter.slots[0]->gsm.passwordsReadable);
  // passwordsReadable is false unless its flag is given.
  EXPECT_TRUE(parseCommandLine({"--gsm-passwords-readable"}).meter.slots[0]->gsm.passwordsReadable);
  EXPECT_EQ(o.meter.slots[0]->gsm.testResult.code, 128);
  EXPECT_EQ(o.meter.slots[0]->availability, 4);
  EXPECT_EQ(o.meter.slots[0]->firmware, "2.00");
  EXPECT_EQ(o.meter.slots[0]->gsm.syncResult, 105);
}

TEST(SimOptions, GsmTestResultMustNameACodeAndDetail) {
  // The test_result form is a word, a code and a detail separated by colons; each listed form must
  // throw.
  for (const char* bad : {"error", "error:168", "error:128:0", "error:300:1", "fail:168:1", "error:168:x"})
    EXPECT_THROW(parseGsmResult("test_result", bad), std::invalid_argument) << bad;
  const ProfileFile noSlot("[slot1]\ncode=0\n");
  // A GSM option has nothing to act on once the profile empties slot 1.
  EXPECT_THROW(parseCommandLine({"--profile", noSlot.path(), "--gsm-model", "M95"}), std::invalid_argument);
}

// A profile written like the one in the README, with remarks after the values: the remark
// is not part of the value.
TEST(SimOptions, RemarksAfterProfileValuesAreNotPartOfThem) {
  // Each value stops before its ';' remark, and the spaces between them are dropped.
  const ProfileFile profile(
      "[meter]\nversion=6.10         ; two-slot meter\npassword=12345678  ; main level\n"
      "[slot1]\ncode=3               ; Ethernet\nfirmware=2.01   ; its own parameter 20\n"
      "[slot2]\ncode=2\nmodel=M95FAR02A08    ; 69/250, modem model\n");
  const TSimOptions o = parseCommandLine({"--profile", profile.path()});
  EXPECT_EQ(o.meter.version, "6.10");
  EXPECT_EQ(o.meter.access.password, "12345678");
  ASSERT_TRUE(o.meter.slots[0]);
  EXPECT_EQ(o.meter.slots[0]->code, 3);
  EXPECT_EQ(o.meter.slots[0]->firmware, "2.01");
  ASSERT_TRUE(o.meter.slots[1]);
  EXPECT_EQ(o.meter.slots[1]->gsm.model, "M95FAR02A08");
}

// Slot keys are case-insensitive ("CODE=3"). installed=2 from the command line replaces the
// profile's installed=0, so fitted() reports 2. --dump-on-exit replaces the profile path, while
// load_blocks, which is not given on the command line, stays.
TEST(SimOptions, SlotKeysFromTheProfileAndTheCommandLine) {
  const ProfileFile profile(
      "[meter]\nversion=6.10\n"
      "[slot1]\ncode=2\ninstalled=0\nfirmware=0110\nreference=1A2B\nchecksum=1A2C\nrefuse_channel=1\n"
      "password=11111111\npassword2=22222222\nserial=5566778899\ntype_id=GSM-X\n"
      "[sim]\ndump_on_exit=/tmp/a.dump\nload_blocks=/tmp/a.blocks\n");
  // The order of a slot's keys does not matter: the firmware may come before the code.
  const TSimOptions o = parseCommandLine({"--profile", profile.path(), "--slot2", "firmware=2.01", "--slot2", "CODE=3",
                                          "--slot1", "installed=2", "--dump-on-exit", "/tmp/b.dump"});
  ASSERT_TRUE(o.meter.slots[0]);
  const TModuleConfig& m1 = *o.meter.slots[0];
  EXPECT_EQ(m1.code, 2);
  EXPECT_EQ(m1.fitted(), 2);
  EXPECT_EQ(m1.firmware, "0110");
  EXPECT_EQ(m1.reference, "1A2B");
  EXPECT_EQ(m1.checksum, "1A2C");
  EXPECT_TRUE(m1.refuseChannel);
  EXPECT_EQ(m1.password, "11111111");
  EXPECT_EQ(m1.password2, "22222222");
  EXPECT_EQ(m1.serial, "5566778899");
  EXPECT_EQ(m1.typeId, "GSM-X");
  ASSERT_TRUE(o.meter.slots[1]);
  EXPECT_EQ(o.meter.slots[1]->code, 3);
  EXPECT_EQ(o.meter.slots[1]->firmware, "2.01");
  EXPECT_EQ(o.dumpOnExit, "/tmp/b.dump");
  EXPECT_EQ(o.loadBlocks, "/tmp/a.blocks");

  // A slot emptied on the command line, and one configured with nothing fitted.
  EXPECT_FALSE(parseCommandLine({"--slot1", "code=0"}).meter.slots[0]);
  // Unlike code=0, installed=0 keeps the slot configured with nothing fitted.
  const TSimOptions configuredOnly = parseCommandLine({"--slot2", "code=4", "--slot2", "installed=0"});
  ASSERT_TRUE(configuredOnly.meter.slots[1]);
  EXPECT_EQ(configuredOnly.meter.slots[1]->fitted(), 0);
}

TEST(SimOptions, RejectsSlotKeysItCannotUse) {
  // Passwords are accepted only from a profile. The message below reads args.back(), so a
  // single-element entry such as {"--slot1"} still works.
  const std::vector<std::vector<std::string>> bad = {
      {"--slot1", "firmwre=2.01"},           // a typing mistake
      {"--slot2", "firmware=2.01"},          // slot 2 is empty: nothing to act on
      {"--slot1", "code=0", "--slot1", "baud=2400"},
      {"--slot1", "code=256"},
      {"--slot1", "type_id=TOO-LONG-"},      // 9 characters
      {"--slot1", "firmware=1.2.3"},
      {"--slot1", "refuse_channel=maybe"},
      {"--slot1", "serial=123"},
      {"--slot1", "password=11111111"},      // arguments are readable by every local user
      {"--slot2", "Password2=22222222"},
      {"--slot1", "code"},
      {"--slot1", "=3"},
      {"--slot1"},
  };
  for (const auto& args : bad) EXPECT_THROW(parseCommandLine(args), std::invalid_argument) << args.back();
  const ProfileFile unknown("[slot1]\ncode=3\nfirmwre=2.01\n");
  EXPECT_THROW(parseCommandLine({"--profile", unknown.path()}), std::invalid_argument);
  // A number with trailing characters is rejected rather than read as 1.
  const ProfileFile badNumber("[meter]\naddress=1x\n");
  EXPECT_THROW(parseCommandLine({"--profile", badNumber.path()}), std::invalid_argument);
}

TEST(SimOptions, ModuleStateKeysFromTheProfileAndTheCommandLine) {
  // jap_password keeps its inner space and loses the padding and the remark; restart_ms in a
  // code-4 slot still lands in gsm.restartMs.
  const ProfileFile profile(
      "[slot1]\ncode=4\njoin_ms=500\nlink_step_ms=250\njap_password=Secret pass   ; the access point's\n"
      "restart_ms=800\n"
      "[slot2]\ncode=3\ncollision=1\nlive_state=0\n");
  const TSimOptions o =
      parseCommandLine({"--profile", profile.path(), "--slot1", "join_ms=900", "--slot2", "collision=0"});
  const TModuleConfig& wifi = *o.meter.slots[0];
  EXPECT_EQ(wifi.net.joinMs, 900);
  EXPECT_EQ(wifi.net.linkStepMs, 250);
  EXPECT_EQ(wifi.net.japPassword, "Secret pass");
  EXPECT_EQ(wifi.gsm.restartMs, 800);
  // liveState is true unless a profile sets live_state=0.
  EXPECT_TRUE(wifi.net.liveState);
  const TModuleConfig& ethernet = *o.meter.slots[1];
  EXPECT_FALSE(ethernet.net.collision);
  EXPECT_FALSE(ethernet.net.liveState);
  // The default slot 1 has no access-point password.
  EXPECT_FALSE(parseCommandLine({}).meter.slots[0]->net.japPassword);

  // Only the values 0 and 1 count as flags, link_step_ms must be positive, and join_ms must not be
  // negative.
  const std::vector<std::vector<std::string>> bad = {
      {"--slot1", "jap_password=Secret"},  // arguments are readable by every local user
      {"--slot1", "link_step_ms=0"},
      {"--slot1", "join_ms=-1"},
      {"--slot1", "collision=2"},
      {"--slot1", "live_state=maybe"},
  };
  for (const auto& args : bad) EXPECT_THROW(parseCommandLine(args), std::invalid_argument) << args.back();
}

TEST(SimOptions, AnswerTimingOptions) {
  // "40@5" means a 40 ms pause after 5 bytes of the answer; "3@20" means 3 garbage bytes after a
  // 20 ms gap.
  const TSimOptions o = parseCommandLine({"--pause-inside", "40@5", "--trailing-garbage", "3@20",
                                          "--pause-at-crc-prefix", "60", "--crc-prefix-param", "22", "--meters", "2"});
  EXPECT_EQ(o.line.timing.pauseMs, 40);
  EXPECT_EQ(o.line.timing.pauseAfter, 5u);
  EXPECT_EQ(o.line.timing.garbageBytes, 3);
  EXPECT_EQ(o.line.timing.garbageGapMs, 20);
  EXPECT_EQ(o.line.timing.crcPrefixPauseMs, 60);
  // populateLine copies crcPrefixParam to each meter it adds, so the second meter, meter(1), has
  // it too.
  TVirtualLine line(o.line);
  populateLine(line, o);
  EXPECT_EQ(line.meter(1).config().crcPrefixParam, 22);  // every meter of the line

  // Without the @ part: half the answer, and garbage right behind it.
  const TSimOptions plain = parseCommandLine({"--pause-inside", "40", "--trailing-garbage", "2"});
  EXPECT_EQ(plain.line.timing.pauseAfter, 0u);
  EXPECT_EQ(plain.line.timing.garbageGapMs, 0);
  // crcPrefixParam stays unset unless --crc-prefix-param is given.
  EXPECT_FALSE(plain.meter.crcPrefixParam);

  // Zero pauses, positions or byte counts, an empty side of "@", a negative or non-numeric gap, an
  // empty value and a parameter above 255 are all rejected.
  const std::vector<std::vector<std::string>> bad = {
      {"--pause-inside", "0"},         {"--pause-inside", "40@0"},    {"--pause-inside", "40@"},
      {"--pause-inside", "@3"},        {"--trailing-garbage", "0"},   {"--trailing-garbage", "2@-1"},
      {"--trailing-garbage", "2@x"},   {"--pause-at-crc-prefix", ""}, {"--crc-prefix-param", "256"},
  };
  for (const auto& args : bad) EXPECT_THROW(parseCommandLine(args), std::invalid_argument) << args[0] << " " << args[1];
}
