// Reading and writing the GSM module's settings against the virtual meter, in process.
#include <gtest/gtest.h>

#include "Crc16.h"
#include "Device.h"
#include "GsmExchange.h"
#include "LoopbackPort.h"
#include "PasswordScramble.h"
#include "ScriptedUi.h"
#include "VirtualLine.h"

using namespace gsm;

namespace {

// Fixture that wires one virtual meter on a loopback line to a device and records the body of
// every frame the device sends, so tests can check which blocks went out and in what order. Fields
// are built in declaration order, so model exists before settings binds to model.settings.
struct GsmExchangeFixture : ::testing::Test {
  ScriptedUi ui;
  sim::TVirtualLine line;
  TDevice dev;
  // Points into the line's meter list once start has run and is null before that, so seed, block
  // and every test must call start first.
  sim::TVirtualMeter* meter = nullptr;
  std::vector<Bytes> bodies;  // function, parameter, sub-index, data
  GsmPageModel model;
  GsmSettings& settings = model.settings;

  // Only the version, the type code and, when module is false, two empty slots are set. The
  // config's address is copied into the connection so frames reach this meter. The observer keeps
  // each sent frame minus its first byte and last two bytes, so a body reads function, parameter,
  // sub-index, data. A test that sets its own observer replaces this one, and bodies then stops
  // growing.
  void start(const std::string& version, std::uint16_t typeCode = 0x0103, bool module = true) {
    sim::TMeterConfig config;
    config.version = version;
    config.typeCode = typeCode;
    if (!module) config.slots = {std::nullopt, std::nullopt};
    meter = &line.addMeter(config);
    dev.Connection->Port = std::make_unique<sim::TLoopbackPort>(line);
    dev.Connection->Port->Open();
    dev.Connection->NetAddress = config.address;
    dev.Connection->SetObserver([this](FrameDirection d, const std::uint8_t* b, int n, std::int64_t) {
      if (d == FrameDirection::Sent) bodies.emplace_back(b + 1, b + n - 2);
    });
  }
  // Each call builds a fresh exchange over the same device and model, so anything carried between
  // calls lives in the model. Passing true for macro keeps the warning dialogs from showing, as
  // the not-supported test shows.
  TGsmExchange exchange(bool macro = false) { return TGsmExchange(dev, model, macro); }
  // What the page shows for the model now.
  GsmPageTexts shown() const { return PageTextsOf(model); }
  // Replaces whatever the meter's store held for that sub-index of the module parameter.
  void seed(std::uint8_t sub, Bytes data) { meter->core().store().set(kModuleParam, sub, std::move(data)); }
  // Returns an empty vector when the sub-index was never stored, which looks the same as a stored
  // empty block.
  Bytes block(std::uint8_t sub) const {
    const auto* b = meter->core().store().find(kModuleParam, sub);
    return b ? *b : Bytes{};
  }
  // Sub-indexes of parameter 69 requested with this function (0x03 read, 0x10 write).
  std::vector<int> blocks(std::uint8_t function) const {
    std::vector<int> subs;
    // Sub-indexes come out in send order with repeats kept, so a whole write sequence can be
    // compared at once. A body counts only when its function byte equals function exactly and its
    // parameter is kModuleParam.
    for (const auto& b : bodies)
      if ((b[0] & 0x0F) == (function & 0x0F) && b[0] == function && b[1] == kModuleParam) subs.push_back(b[2]);
    return subs;
  }
  // Collects the data after function, parameter and sub-index for each write to sub, in send
  // order. A write with no data, like the restart command, gives an empty entry.
  std::vector<Bytes> writesOf(std::uint8_t sub) const {
    std::vector<Bytes> w;
    for (const auto& b : bodies)
      if (b[0] == 0x10 && b[1] == kModuleParam && b[2] == sub) w.emplace_back(b.begin() + 3, b.end());
    return w;
  }
  bool has(const std::vector<int>& subs, int sub) const {
    return std::find(subs.begin(), subs.end(), sub) != subs.end();
  }
  // Runs f and returns the message of the std::exception it throws, or the literal "no error". An
  // exception not derived from std::exception passes through.
  std::string error(const std::function<void()>& f) {
    try {
      f();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no error";
  }
};

Bytes timers(std::array<std::uint16_t, 8> t) { return EncodeTimers(t); }

// Every profile seeded this way gets the same value in word 3, so two of them compare equal
// exactly when word 0 matches. The same helper also builds the blocks expected after a write.
Bytes profileWith(std::uint32_t word0) {
  ProfileRecord r;
  r.words[0] = word0;
  r.words[3] = 0x11;
  return EncodeProfile(r);
}

}  // namespace

// Firmware 3.71 with values the page must not disturb. Radio mode 7 shows as item 0. Auth method
// 0xFF reads as 0. The offset byte 0xFB is -5 as a signed byte. The port bytes 0x11 0x27, read
// little-endian, give 0x2711 = 10001. The write keeps the stored radio and auth bytes, raises
// timer word 0 from 0 to 60, word 1 from 5 to 10 and words 5 and 6 from 0 to 1, and changes only
// the direction bits of the profiles.
TEST_F(GsmExchangeFixture, ReadThenWriteKeepsTheModulesBytesApartFromClampsAndForcedBits) {
  start("3.71");
  seed(kBlockRadioMode, {7});
  seed(kBlockAuthMethod, {0xFF});
  seed(kBlockUtcOffset, {0xFB});
  seed(kBlockTimers, timers({0, 5, 0, 45, 12, 0, 0, 3}));
  seed(kBlockServerPort, {0x11, 0x27});
  seed(RecipientBlock(2), EncodeText(*MakeTextField("+79001234567"), 82));
  seed(ProfileBlock(0), profileWith(kBitRouting | kBitNtp | kBitProfileEnabled | (1u << 26)));
  seed(ProfileBlock(1), profileWith(kBitIncomingSms));

  ASSERT_EQ(exchange().ReadSettings(), GsmOutcome::Done);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(settings.radioMode, 7);
  EXPECT_EQ(shown().radioItem, 0);  // "авто"
  EXPECT_EQ(settings.authMethod, 0);
  EXPECT_EQ(shown().authItem, 0);  // "-"
  EXPECT_EQ(shown().utc, "-5");
  EXPECT_EQ(shown().serverPort, "10001");
  EXPECT_TRUE(shown().serverChecked);
  EXPECT_EQ(shown().timers, (std::array<std::string, 8>{"0", "5", "0", "45", "12", "0", "0", "3"}));
  EXPECT_EQ(shown().serverTimeout.label, std::string("Таймаут перезапуска модема, c:"));
  EXPECT_EQ(settings.text(GsmText::Apn), "internet");
  EXPECT_EQ(settings.recipient(2), "+79001234567");
  EXPECT_EQ(settings.serialNumber, "1020304050");
  EXPECT_TRUE(settings.flag(kBitRouting));
  EXPECT_TRUE(settings.flag(kBitNtp));

  // setText reports whether the text was accepted. The typed password is what makes this write
  // send the APN password block.
  ASSERT_TRUE(settings.setText(GsmText::ApnPassword, "apn-secret"));
  // From here only the frames of the write are counted.
  bodies.clear();
  ASSERT_EQ(exchange().WriteSettings(), GsmOutcome::Done);
  // The order the module takes its blocks in. The SMTP password (130) read back as zeros
  // and nobody typed one: the module keeps its own.
  EXPECT_EQ(blocks(0x10), (std::vector<int>{133, 134, 135, 241, 244, 128, 152, 129, 131, 132, 136, 137, 138, 139,
                                             0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(bodies.back()[0], 0x20);  // the access is ended
  EXPECT_EQ(block(kBlockRadioMode), Bytes{7});
  EXPECT_EQ(block(kBlockAuthMethod), Bytes{0xFF});
  EXPECT_EQ(block(kBlockUtcOffset), Bytes{0xFB});
  EXPECT_EQ(block(kBlockTimers), timers({60, 10, 0, 45, 12, 1, 1, 3}));
  // After the write the page shows the clamped values it sent, not the values it read.
  EXPECT_EQ(shown().timers, (std::array<std::string, 8>{"60", "10", "0", "45", "12", "1", "1", "3"}));
  EXPECT_EQ(block(kBlockServerPort), (Bytes{0x11, 0x27}));
  // Profile 1 does not serve incoming SMS; a profile without direction gets the first one.
  EXPECT_EQ(block(ProfileBlock(0)), profileWith(kBitRouting | kBitNtp | kBitProfileEnabled | (1u << 26)));
  EXPECT_EQ(block(ProfileBlock(1)), profileWith(kBitFirstDirection));
  ProfileRecord firstDirectionOnly;
  firstDirectionOnly.words[0] = kBitFirstDirection;
  // Profile 3 was never seeded, yet its block now holds a record with only the first-direction
  // bit, because the write sends all eight profile blocks.
  EXPECT_EQ(block(ProfileBlock(3)), EncodeProfile(firstDirectionOnly));
  EXPECT_EQ(block(RecipientBlock(2)), EncodeText(*MakeTextField("+79001234567"), 82));
  // The password travels scrambled with the serial number and is then gone from the page.
  const auto sent = gsm_password::Scramble(
      [] {
        // The password goes into an 81-byte zero-filled buffer before scrambling. The key is the
        // first eight characters of the serial number 1020304050.
        std::array<std::uint8_t, 81> b{};
        const std::string p = "apn-secret";
        std::copy(p.begin(), p.end(), b.begin());
        return b;
      }(),
      "10203040", gsm_password::kApnPassword);
  // Exactly one write of the APN password block, and its bytes must equal the scrambled buffer.
  ASSERT_EQ(writesOf(kBlockApnPassword).size(), 1u);
  EXPECT_EQ(writesOf(kBlockApnPassword)[0], Bytes(sent.begin(), sent.end()));
  EXPECT_EQ(settings.text(GsmText::ApnPassword), "");

  // Written once: the next write leaves the module's passwords alone, until one is typed.
  bodies.clear();
  // The first write cleared the typed password, so this write sends neither password block.
  ASSERT_EQ(exchange().WriteSettings(), GsmOutcome::Done);
  EXPECT_FALSE(has(blocks(0x10), kBlockApnPassword));
  EXPECT_FALSE(has(blocks(0x10), kBlockSmtpPassword));
  // Typing an SMTP password sends that block alone. The APN password stays unsent because the
  // first write cleared its text.
  ASSERT_TRUE(settings.setText(GsmText::SmtpPassword, "new"));
  bodies.clear();
  ASSERT_EQ(exchange().WriteSettings(), GsmOutcome::Done);
  EXPECT_FALSE(has(blocks(0x10), kBlockApnPassword));
  EXPECT_EQ(writesOf(kBlockSmtpPassword).size(), 1u);
}

TEST_F(GsmExchangeFixture, UtcOffsetIsShownWithItsSign) {
  start("3.65");
  // Each pass reseeds the offset and reads again, so the shown text depends on that byte only. 0
  // gives "+0", so zero also carries a sign. 0xFB is -5 as a signed byte and gives "-5". 12 gives
  // "+12".
  for (const auto& [byte, text] : {std::pair<std::uint8_t, const char*>{0, "+0"}, {0xFB, "-5"}, {12, "+12"}}) {
    seed(kBlockUtcOffset, {byte});
    ASSERT_EQ(exchange().ReadSettings(), GsmOutcome::Done);
    EXPECT_EQ(shown().utc, text);
  }
}

// Firmware 6.10 falls in the 600 to 649 range where the gates table turns the page off. Each of
// the four entry points returns TwoSlotMeter and shows the same warning once, four messages in
// all.
TEST_F(GsmExchangeFixture, TwoSlotMeterGetsThePointerToTheModuleDialogAndNoExchange) {
  start("6.10");
  EXPECT_EQ(exchange().ReadSettings(), GsmOutcome::TwoSlotMeter);
  EXPECT_EQ(exchange().WriteSettings(), GsmOutcome::TwoSlotMeter);
  EXPECT_EQ(exchange().TestShortcut(0), GsmOutcome::TwoSlotMeter);
  EXPECT_EQ(exchange().Special(1, 0), GsmOutcome::TwoSlotMeter);
  ASSERT_EQ(ui.messages.size(), 4u);
  for (const auto& m : ui.messages) {
    EXPECT_EQ(m.title, "Предупреждение");
    EXPECT_EQ(m.text, "Настройка GSM-модема производится через меню\r\"Сервис\" - \"Конфигурация модуля расширения...\" !");
  }
  // Only reads of parameters 0 and 20 are sent, with no module block and no access request.
  for (const auto& b : bodies) EXPECT_TRUE(b[0] == 0x03 && (b[1] == 0 || b[1] == 20)) << int(b[0]) << " " << int(b[1]);
}

// 3.50 is the only firmware in the gates table with ModemCallsForced and without descriptor
// availability, server and timers, or time sync. So the read skips those blocks, clears routing
// and NTP, and sets modem calls. Availability falls back to SMS, GPRS and CSD without routing. The
// write then stores profile 0 with only modem calls and first direction.
TEST_F(GsmExchangeFixture, Firmware350HasNoServerTimersNorTimeSync) {
  start("3.50");
  seed(ProfileBlock(0), profileWith(kBitRouting | kBitNtp | kBitFirstDirection));
  ASSERT_EQ(exchange().ReadSettings(), GsmOutcome::Done);
  const auto reads = blocks(0x03);
  for (int sub : {136, 137, 138, 139, 152, 241, 250}) EXPECT_FALSE(has(reads, sub)) << sub;
  EXPECT_TRUE(has(reads, 244));  // always tried
  EXPECT_FALSE(settings.flag(kBitRouting));
  EXPECT_TRUE(settings.flag(kBitModemCalls));  // shown set whatever the module says
  EXPECT_FALSE(settings.flag(kBitNtp));
  EXPECT_EQ(shown().timers[kTimerSms], "10");
  EXPECT_EQ(shown().serverPort, "");
  EXPECT_FALSE(shown().serverOffered);
  EXPECT_EQ(shown().utc, "-");
  EXPECT_EQ(shown().serverTimeout.label, std::string("Таймаут рестарта сервера, с:"));
  EXPECT_TRUE(model.availability.sms && model.availability.gprs && model.availability.csd);
  EXPECT_FALSE(model.availability.routing);

  bodies.clear();
  ASSERT_EQ(exchange().WriteSettings(), GsmOutcome::Done);
  const auto writes = blocks(0x10);
  for (int sub : {136, 137, 138, 139, 152, 241}) EXPECT_FALSE(has(writes, sub)) << sub;
  // The write also rewrites what the page holds: the SMS timer read as 10 now shows 1.
  EXPECT_EQ(shown().timers[kTimerSms], "1");
  EXPECT_EQ(block(ProfileBlock(0)), profileWith(kBitModemCalls | kBitFirstDirection));
}

// 3.55 offers the server but not time sync. Timer words 4 to 6 show "-". The stored block gets its
// last four words as 0, word 7 included even though it read as 5. The NTP server block is not
// written.
TEST_F(GsmExchangeFixture, WithoutTimeSyncTheSyncWordsGoOutAsZero) {
  start("3.55");
  seed(kBlockTimers, timers({300, 60, 1800, 60, 24, 0, 0, 5}));
  seed(ProfileBlock(0), profileWith(kBitNtp | kBitFirstDirection));
  ASSERT_EQ(exchange().ReadSettings(), GsmOutcome::Done);
  EXPECT_EQ(shown().timers, (std::array<std::string, 8>{"300", "60", "1800", "60", "-", "-", "-", "5"}));
  EXPECT_FALSE(settings.flag(kBitNtp));
  ASSERT_EQ(exchange().WriteSettings(), GsmOutcome::Done);
  // No clamp of words 5 and 6 here: they are not sent.
  EXPECT_EQ(block(kBlockTimers), timers({300, 60, 1800, 60, 0, 0, 0, 0}));
  EXPECT_EQ(shown().timers[kTimerMaxClients], "0");
  EXPECT_FALSE(has(blocks(0x10), kBlockNtpServer));
}

// Version 1.04 with type code 0x0003 reads the model block 250, 152 and 136 to 139 but not 241.
// The timeout label is the modem-restart one, as for 3.71 and unlike 3.50. This fits the gates row
// for kind 7 firmware 104: model check and modem restart timer, but no radio technology.
TEST_F(GsmExchangeFixture, Kind7NumbersItsFirmwareOnItsOwn) {
  start("1.04", 0x0003);
  ASSERT_EQ(exchange().ReadSettings(), GsmOutcome::Done);
  const auto reads = blocks(0x03);
  for (int sub : {250, 152, 136, 137, 138, 139}) EXPECT_TRUE(has(reads, sub)) << sub;
  EXPECT_FALSE(has(reads, 241));
  EXPECT_EQ(shown().serverTimeout.label, std::string("Таймаут перезапуска модема, c:"));
}

// Security 1 is set before each write. EC25 and SIM800C fail on the meter firmware and UG96 fails
// on the modem, and a failed write sends no block. Only M95FA passes. Because it is the last case,
// its write leaves security 1 in the module for the final check.
TEST_F(GsmExchangeFixture, SecureSmtpNeedsTheModemThatCanDoIt) {
  start("3.71");
  struct Case {
    const char* model;
    const char* error;
  };
  for (const Case& c : {Case{"EC25", "ПО счетчика не поддерживает безопасные соединения SMTP !"},
                        Case{"SIM800C", "ПО счетчика не поддерживает безопасные соединения SMTP !"},
                        Case{"UG96", "GSM-модем в счетчике не поддерживает безопасные соединения SMTP !"},
                        Case{"M95FA", "no error"}}) {
    // The model text is stored with width 32 and replaces the previous case's model.
    meter->core().store().setText(kModuleParam, kBlockModel, c.model, 32);
    settings.smtpSecurity = 1;
    bodies.clear();
    EXPECT_EQ(error([&] { exchange().WriteSettings(); }), c.error) << c.model;
    if (std::string(c.error) != "no error") {
      EXPECT_TRUE(blocks(0x10).empty()) << c.model;
    }
  }
  EXPECT_EQ(block(kBlockSmtpSecurity), Bytes{1});
}

// A read on 3.65, which offers no SMTP security, resets a leftover value to 0. The following write
// does not fail on it.
TEST_F(GsmExchangeFixture, SecurityNotOfferedReadsAsNone) {
  start("3.65");
  settings.smtpSecurity = 2;  // left from another meter
  ASSERT_EQ(exchange().ReadSettings(), GsmOutcome::Done);
  EXPECT_EQ(settings.smtpSecurity, 0);
  EXPECT_EQ(shown().sslItem, 0);
  EXPECT_EQ(exchange().WriteSettings(), GsmOutcome::Done);
}

// A four-byte timers block is shorter than the record the read expects. The read throws, and the
// model keeps its earlier timers.
TEST_F(GsmExchangeFixture, ShortRecordReplyIsDamagedAndStoresNothing) {
  start("3.65");
  seed(kBlockTimers, {1, 2, 3, 4});
  const auto before = settings.timers;
  EXPECT_EQ(error([&] { exchange().ReadSettings(); }), "Блок данных поврежден");
  EXPECT_EQ(settings.timers, before);
}

// Two empty slots leave the module parameter absent. A normal exchange warns once. A macro
// exchange returns the same outcome silently, so the message count stays at 1.
TEST_F(GsmExchangeFixture, MeterWithoutTheModuleParameterIsWarnedAboutUnlessAMacroRuns) {
  start("3.65", 0x0103, false);
  EXPECT_EQ(exchange().ReadSettings(), GsmOutcome::NotSupported);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].icon, MessageIcon::Warning);
  EXPECT_EQ(ui.messages[0].title, "Предупреждение");
  EXPECT_EQ(ui.messages[0].text, "Счетчик не поддерживает работу с GSM-модемом!");
  EXPECT_EQ(exchange(true).ReadSettings(), GsmOutcome::NotSupported);
  EXPECT_EQ(ui.messages.size(), 1u);
}

// Seven calls run here, and the frame counts below show five password accesses, each of them
// ended. Together the calls write operation states 2 then 3, one sync-state byte, and a single
// empty restart, since the 355 gates give no restart command.
TEST_F(GsmExchangeFixture, CommandsRunInsideTheirOwnAccess) {
  start("3.65");
  EXPECT_EQ(exchange().Special(1, 2), GsmOutcome::Done);
  EXPECT_EQ(exchange().Special(2, 0), GsmOutcome::Done);
  EXPECT_EQ(exchange().Special(0, 0), GsmOutcome::Done);
  EXPECT_EQ(exchange().TestShortcut(3), GsmOutcome::Done);
  EXPECT_EQ(exchange().TestShortcut(-1), GsmOutcome::Done);
  RestartWithAccess(dev, GsmGates(3, 365));
  RestartWithAccess(dev, GsmGates(3, 355));  // no restart command on this firmware
  EXPECT_EQ(writesOf(kBlockOperationState), (std::vector<Bytes>{{2}, {3}}));
  EXPECT_EQ(writesOf(kBlockSyncState), (std::vector<Bytes>{{0xCC}}));
  EXPECT_EQ(writesOf(kBlockRestart), (std::vector<Bytes>{{}}));
  // Every password access obtained is ended.
  int opened = 0, closed = 0;
  for (const auto& b : bodies) {
    opened += b[0] == 0x1F;
    closed += b[0] == 0x20;
  }
  EXPECT_EQ(opened, 5);
  EXPECT_EQ(closed, 5);
}

// With ctrlAlt held, Write(2) writes operation state 2 and leaves the settings untouched. Once
// released, the same call writes the settings and no operation state.
TEST_F(GsmExchangeFixture, WriteWithCtrlAltHeldSendsTheTestTransmissionInstead) {
  start("3.65");
  ui.ctrlAlt = true;
  EXPECT_EQ(exchange().Write(2), GsmOutcome::Done);
  EXPECT_EQ(writesOf(kBlockOperationState), (std::vector<Bytes>{{2}}));
  EXPECT_TRUE(writesOf(kBlockApn).empty());  // the settings stay as they are
  ui.ctrlAlt = false;
  bodies.clear();
  EXPECT_EQ(exchange().Write(2), GsmOutcome::Done);
  EXPECT_TRUE(writesOf(kBlockOperationState).empty());
  EXPECT_FALSE(writesOf(kBlockApn).empty());
}

namespace {

// The module refusing one block with status 2 in the middle of a write: the port hands
// the refusal back in place of the module's answer to that write.
class RefuseOneWritePort final : public TPort {
 public:
  // Takes ownership of the wrapped port. refusedBlock is the sub-index whose write gets refused.
  RefuseOneWritePort(std::unique_ptr<TPort> inner, std::uint8_t refusedBlock)
      : inner_(std::move(inner)), refused_(refusedBlock) {}
  int Open() override { return inner_->Open(); }
  void Close() override { inner_->Close(); }
  // Raw frames carry the address at b[0], so function, parameter and sub-index sit at b[1] to
  // b[3]. A matching write never reaches the inner port, so the meter keeps its old block, yet n
  // is returned as if the whole frame went out. The address is kept so the reply can echo it.
  int Write(const std::uint8_t* b, int n) override {
    refuse_ = n > 4 && b[1] == 0x10 && b[2] == kModuleParam && b[3] == refused_;
    address_ = b[0];
    return refuse_ ? n : inner_->Write(b, n);
  }
  // The read after a refused write gets a six-byte reply built here: address, 0x90, parameter,
  // status 2, then two CRC bytes over the first four. refuse_ is cleared first, so only that one
  // answer is replaced.
  int Read(std::uint8_t* b, int max, int timeout) override {
    if (!refuse_) return inner_->Read(b, max, timeout);
    refuse_ = false;
    Bytes a{address_, 0x90, kModuleParam, 2, 0, 0};
    PutCrc(a.data(), 4, false);
    std::copy(a.begin(), a.end(), b);
    return static_cast<int>(a.size());
  }
  void Purge() override { inner_->Purge(); }
  std::uint8_t PortType() const override { return kPortRS232; }
  bool SameSettings(const TPort&) const override { return false; }

 private:
  std::unique_ptr<TPort> inner_;
  std::uint8_t refused_;
  bool refuse_ = false;
  std::uint8_t address_ = 0;
};

}  // namespace

// The read fills the page first so the write has every block to send. The wrapper makes the
// refusal land at the timers block, after the APN. The error is the refusal text plus the
// write-again line, not the not-supported warning. The observer belongs to the connection, so
// bodies still records frames through the wrapper.
TEST_F(GsmExchangeFixture, ARefusalAfterPartOfTheWriteIsAnErrorNotTheWarning) {
  start("3.71");
  exchange().ReadSettings();
  dev.Connection->Port = std::make_unique<RefuseOneWritePort>(std::move(dev.Connection->Port), kBlockTimers);
  bodies.clear();
  EXPECT_EQ(error([&] { exchange().WriteSettings(); }),
            "Параметр недоступен\nМодуль мог получить часть новых настроек: выполните запись еще раз.");
  EXPECT_FALSE(writesOf(kBlockApn).empty());  // written before the refusal
  EXPECT_TRUE(ui.messages.empty());           // no "not supported" warning
  EXPECT_EQ(bodies.back()[0], 0x20);          // and the access is ended
}

namespace {

// What the wait window said while each block of parameter 69 with the given function
// went out; the model block (250) belongs to identifying the modem, not to the settings.
struct StatusWhileSent {
  // The wait window's status at each matching send, in order.
  std::vector<std::string> texts;
  void watch(TDevice& dev, std::uint8_t function) {
    // Replaces the fixture's observer, so bodies stops growing while this one watches. It matches
    // on raw frames, where b[1] is the function.
    dev.Connection->SetObserver([this, function](FrameDirection d, const std::uint8_t* b, int n, std::int64_t) {
      if (d == FrameDirection::Sent && n > 4 && b[1] == function && b[2] == kModuleParam && b[3] != kBlockModel)
        texts.push_back(ui().waitStatus());
    });
  }
};

// Builds "activity (блок i из count)" for i from 1 to count; a count of 0 gives an empty list.
std::vector<std::string> steps(const std::string& activity, std::size_t count) {
  std::vector<std::string> texts;
  for (std::size_t i = 1; i <= count; ++i)
    texts.push_back(activity + " (блок " + std::to_string(i) + " из " + std::to_string(count) + ")");
  return texts;
}

}  // namespace

// A long read or write tells which block of how many it is at; the count follows what
// the firmware offers, and the last block is the last of the count.
struct GsmProgressFixture : GsmExchangeFixture {
  // Comparing texts with steps of its own length checks that the numbering runs 1 to N in order,
  // with N as the total. The size check then pins N. A typed SMTP password puts its block among
  // the writes.
  void countsTheBlocks(const char* version, std::size_t read, std::size_t written) {
    start(version);
    TWait wait;
    StatusWhileSent reads;
    reads.watch(dev, 0x03);
    ASSERT_EQ(exchange().ReadSettings(), GsmOutcome::Done);
    EXPECT_EQ(reads.texts, steps("Чтение данных...", reads.texts.size()));
    EXPECT_EQ(reads.texts.size(), read);
    // The step is not left behind for the requests that follow.
    EXPECT_EQ(ui.waitStatus(), "Чтение данных...");

    ASSERT_TRUE(settings.setText(GsmText::SmtpPassword, "typed"));
    StatusWhileSent writes;
    writes.watch(dev, 0x10);
    ASSERT_EQ(exchange().WriteSettings(), GsmOutcome::Done);
    EXPECT_EQ(writes.texts, steps("Запись данных...", writes.texts.size()));
    EXPECT_EQ(writes.texts.size(), written);
    EXPECT_EQ(ui.waitStatus(), "Запись данных...");
  }
};

TEST_F(GsmProgressFixture, TheWaitWindowCountsTheBlocksOfReadAndWrite) { countsTheBlocks("3.71", 23, 22); }
// Both counts are six lower than for 3.71. The difference is blocks 136 to 139, 152 and 241, which
// the 3.50 test shows are neither read nor written.
TEST_F(GsmProgressFixture, TheBlockCountFollowsTheFirmware) { countsTheBlocks("3.50", 17, 16); }

namespace {

// Added after the error text when a write stops after at least one module block was sent.
constexpr const char* kWriteAgain = "\nМодуль мог получить часть новых настроек: выполните запись еще раз.";

}  // namespace

// A write stopped after some blocks went out leaves the module with part old, part new
// settings: the message says so, whether the person cancelled or the line failed. A
// write stopped before any block keeps the plain message.
TEST_F(GsmExchangeFixture, AWriteStoppedHalfwayAsksToWriteAgain) {
  struct Case {
    const char* name;
    bool cancel;
    int stopAtBlock;  // the n-th block of parameter 69 written meets the fault (0: the password)
    std::string error;
  };
  // Message for a silent line, the text to which kWriteAgain is added.
  const std::string lost = "Нет связи с электросчетчиком";
  start("3.71");
  for (const Case& c : {Case{"cancelled after blocks", true, 3, std::string(kCancelledByUser) + kWriteAgain},
                        Case{"line lost after blocks", false, 3, lost + kWriteAgain},
                        Case{"cancelled at the first block", true, 1, std::string(kCancelledByUser) + kWriteAgain},
                        Case{"cancelled before any block", true, 0, kCancelledByUser},
                        Case{"line lost before any block", false, 0, lost}}) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's fault so each case starts on a working line.
    line.setFault({});
    TWait wait;
    // Inside this test this counter hides the fixture's blocks(). It counts kModuleParam writes
    // seen so far.
    int blocks = 0;
    dev.Connection->SetObserver([&](FrameDirection d, const std::uint8_t* b, int n, std::int64_t) {
      if (d != FrameDirection::Sent || n < 4) return;
      const bool password = b[1] == 0x1F;  // the access request
      if (b[1] == 0x10 && b[2] == kModuleParam) ++blocks;
      // The observer fires as a frame is sent, so with a stop at block 1 that block is already out
      // and the suffix applies. With 0 the trigger is the access request, before any block goes
      // out.
      if ((c.stopAtBlock == 0 && password) || (c.stopAtBlock > 0 && blocks == c.stopAtBlock)) {
        if (c.cancel) ui.cancelWait();
        line.setFault({sim::TFault::Silent});
      }
    });
    // This test's observer replaced the fixture's, so bodies is not updated here.
    EXPECT_EQ(error([&] { exchange().WriteSettings(); }), c.error);
    EXPECT_TRUE(ui.messages.empty());
  }
}

// ---- the change list before a write ----

namespace {

// Builds an exchange that knows the connection text. A write compares this text and the meter's
// serial with those of the last read to decide whether to ask first.
TGsmExchange onConnection(TDevice& dev, GsmPageModel& model, const std::string& connection, bool macro = false) {
  TGsmExchange e(dev, model, macro);
  e.SetConnection(connection);
  return e;
}

}  // namespace

// After a read, a changed APN and a typed APN password make the next write on the same connection
// ask first. The question lists the APN change with its old and new values and marks the password
// as changed without showing it. "No" returns Declined and sends nothing. "Yes" writes. A third
// write, with nothing left to change, asks nothing.
TEST_F(GsmExchangeFixture, AWriteToTheMeterThePageWasReadFromAsksWithTheChangesFirst) {
  start("3.71");
  ASSERT_EQ(onConnection(dev, model, "RS232[1](5)").ReadSettings(), GsmOutcome::Done);
  settings.setText(GsmText::Apn, "m2m.example");
  settings.setText(GsmText::ApnPassword, "typed-secret");

  // Queued reply to the next question.
  ui.answers.push_back(MessageAnswer::No);
  bodies.clear();
  EXPECT_EQ(onConnection(dev, model, "RS232[1](5)").Write(0), GsmOutcome::Declined);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].icon, MessageIcon::Question);
  EXPECT_EQ(ui.messages[0].title, "Запись настроек");
  EXPECT_EQ(ui.messages[0].text,
            "Запись изменит настройки GSM-модема счетчика 1020304050:\n\n"
            "Точка доступа: \"internet\" -> \"m2m.example\"\nПароль точки доступа: (изменён)\n\n"
            "Записать настройки?");
  EXPECT_TRUE(blocks(0x10).empty());  // "No" sends nothing
  EXPECT_EQ(FieldText(DecodeText(block(kBlockApn).data(), int(block(kBlockApn).size()))), "internet");

  ui.answers.push_back(MessageAnswer::Yes);
  EXPECT_EQ(onConnection(dev, model, "RS232[1](5)").Write(0), GsmOutcome::Done);
  EXPECT_EQ(FieldText(DecodeText(block(kBlockApn).data(), int(block(kBlockApn).size()))), "m2m.example");
  // The module now holds the page: the next write has nothing to show.
  ui.messages.clear();
  EXPECT_EQ(onConnection(dev, model, "RS232[1](5)").Write(0), GsmOutcome::Done);
  EXPECT_TRUE(ui.messages.empty());
}

// Each case reads again so lastRead is fresh, then changes one thing: macro mode, the connection
// text, or the serial recorded for the read. Any one of them skips the question, and the write
// goes straight out.
TEST_F(GsmExchangeFixture, NoQuestionInAMacroNorForAnotherMeter) {
  start("3.71");
  const struct {
    const char* name;
    const char* connection;
    const char* readSerial;  // the serial the page was read from
    bool macro;
  } cases[] = {
      {"a macro", "RS232[1](5)", "1020304050", true},
      {"another connection", "RS232[2](5)", "1020304050", false},
      {"another meter on the same connection", "RS232[1](5)", "5555555555", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(onConnection(dev, model, "RS232[1](5)").ReadSettings(), GsmOutcome::Done);
    // The page now looks read from meter 5555555555, while the line still reaches 1020304050.
    model.lastRead->serial = c.readSerial;
    settings.setText(GsmText::Apn, std::string("apn-") + c.name);
    ui.messages.clear();
    bodies.clear();
    EXPECT_EQ(onConnection(dev, model, c.connection, c.macro).Write(0), GsmOutcome::Done);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_FALSE(blocks(0x10).empty());
  }
}

// A read that throws partway clears lastRead, so a later write has no earlier read to compare
// with.
TEST_F(GsmExchangeFixture, AReadThatStopsHalfwayIsNoPointToCompareWith) {
  start("3.71");
  ASSERT_EQ(onConnection(dev, model, "RS232[1](5)").ReadSettings(), GsmOutcome::Done);
  ASSERT_TRUE(model.lastRead);
  seed(kBlockTimers, {1, 2, 3, 4});  // a damaged block halfway through the read
  EXPECT_EQ(error([&] { onConnection(dev, model, "RS232[1](5)").ReadSettings(); }), "Блок данных поврежден");
  EXPECT_FALSE(model.lastRead);
}
