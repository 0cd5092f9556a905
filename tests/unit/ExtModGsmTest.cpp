// The GSM module of a two-slot meter behind the module channel, and the access procedure.
#include "ExtModFixture.h"
#include "PasswordScramble.h"

using namespace extmod;
using namespace extmod_test;

namespace {

// Builds a 30-byte profile of 0x33 filler with the first four bytes set. Read as a little-endian
// bit field, bit 13 is mask 0x20 of byte 1 and bit 21 is mask 0x20 of byte 2, while bit 20 (mask
// 0x10 of byte 2) stays clear.
Bytes profile0() {
  Bytes p(30, 0x33);
  p[0] = 0x11;
  p[1] = 0x20;  // bit 13: routing
  p[2] = 0x20;  // bit 21: modem calls; bit 20 (NTP) clear
  p[3] = 0x04;
  return p;
}

// Builds an NTP block as the module holds it: the port in two little-endian bytes, then the host
// in 81 zero-padded bytes, 83 bytes in all. A host of 81 characters leaves no terminator.
Bytes ntpBlock(std::uint16_t port, const std::string& host) {
  Bytes b = le16(port);
  const Bytes t = text(host, 81);
  b.insert(b.end(), t.begin(), t.end());
  return b;
}

// startGsm sets up a 6.10 meter with a GSM module in slot 1, opens the slot-1 dialog, and seeds
// the module's own address blocks 21/0 and 21/1.
struct GsmFixture : ExtModFixture {
  void startGsm(const std::string& moduleFirmware, bool authMethod = true) {
    auto gsm = module(kModGsm, moduleFirmware);
    // This flag sets whether the simulated module offers the authentication setting.
    gsm.gsm.authMethod = authMethod;
    start("6.10", gsm);
    open(1);
    // The network address 42, which the read test shows as "42".
    meter->module(1)->store().set(21, 0, {42});
    // These bytes are two little-endian words: 0x1234 = 4660 for the logical address and 0x0010 =
    // 16 for the physical one.
    meter->module(1)->store().set(21, 1, {0x34, 0x12, 0x10, 0x00});
  }
  // Function 0x32 requests: parameter (slot or 0xFF back to the meter) and mode.
  std::vector<std::pair<int, int>> channelRequests() const {
    // Records each 0x32 frame as its parameter byte and mode byte.
    std::vector<std::pair<int, int>> r;
    for (const auto& b : bodies)
      if (b[0] == 0x32) r.emplace_back(b[1], b[2]);
    return r;
  }
};

}  // namespace

// Reads a GSM module through the channel. Every read goes to the module's controller, the channel
// switches to the slot and back to the meter, and each block fills its fields.
TEST_F(GsmFixture, ReadFillsThePageThroughTheChannelFromTheModulesOwnController) {
  startGsm("1.10");
  // The screen shows index 0 for this radio mode, while the copy keeps the raw 7.
  seed(69, 241, {7});
  seed(69, 244, {0xFF});
  // Read as a signed byte, 0xFE gives the time zone -2.
  seed(69, 139, {0xFE});
  // Eight little-endian words. The assertions below take exchange 5 from the second word, NTP sync
  // 12 from the fifth and max clients 4 from the eighth.
  seed(69, 137, words({0, 5, 0, 3, 12, 0, 0, 4}));
  // 81 host characters fill the field with no terminator. The read keeps 80 of them and zeroes the
  // last byte of the copy.
  seed(69, 138, ntpBlock(1234, std::string(81, 'n')));
  seed(69, 1, profile0());
  // Server port 0, which leaves the server box clear.
  seed(69, 136, le16(0));
  seed(20, 1, text("5A3C", 4));
  read();
  const auto& m = *model;
  EXPECT_EQ(requests(0x03), (std::vector<std::string>{"20/0", "20/2", "20/1", "69/241", "69/244", "69/1", "21/0",
                                                      "21/1", "69/137", "69/133", "69/134", "69/135", "69/136",
                                                      "69/138", "69/139"}));
  // 0xFF addresses the meter. The slot-1 dialog asks for parameter 2, because the model's slot is
  // one more than the dialog's.
  EXPECT_EQ(channelRequests(), (std::vector<std::pair<int, int>>{{0xFF, 0}, {2, 2}, {0xFF, 0}}));
  EXPECT_EQ(count(0x21), static_cast<int>(requests(0x03).size()));  // every request to the module's controller
  // The read leaves the connection out of controller mode.
  EXPECT_FALSE(dev.Connection->ControllerMode);
  EXPECT_EQ(m.status, " Версия ПО: 1.10 (CRC=0000 - неверное)");
  EXPECT_FALSE(m[Field::cbGsmCSD].checked || m[Field::cbGsmSMS].checked);
  EXPECT_TRUE(m[Field::cbGsmGPRS].checked && m[Field::cbGsmROUTER].checked);
  EXPECT_EQ(m[Field::cbGsmRadioMode].index, 0);
  EXPECT_EQ(m.copies.radioMode, 7);  // kept: a write sends back what was read
  EXPECT_EQ(m[Field::cbAuthMethod].index, 0);
  EXPECT_EQ(m.copies.authIndex, 0);
  EXPECT_TRUE(m[Field::cbGsmEnableModem].checked);
  EXPECT_TRUE(m[Field::cbGsmEnableRouter].checked);
  EXPECT_FALSE(m[Field::cbEnableNTP].checked);
  EXPECT_EQ(m[Field::NetAdrEdit].text, "42");
  EXPECT_EQ(m[Field::LogAdrEdit].text, "4660");
  EXPECT_EQ(m[Field::FizAdrEdit].text, "16");
  EXPECT_EQ(m[Field::GsmExchangeTimeoutEdit].text, "5");
  EXPECT_EQ(m[Field::GsmServerTimeoutEdit].text, "0");
  EXPECT_EQ(m[Field::GsmRepeatTimeoutEdit].text, "0");
  EXPECT_EQ(m[Field::MaxClientsEdit].text, "4");
  EXPECT_EQ(m[Field::NTPSyncTimeEdit].text, "12");
  EXPECT_EQ(m[Field::GsmApnEdit].text, "internet");
  EXPECT_EQ(m[Field::GsmServerPortEdit].text, "0");
  EXPECT_FALSE(m[Field::cbGsmServer].checked);
  EXPECT_EQ(m[Field::NTPServerEdit].text, std::string(80, 'n'));
  EXPECT_EQ(m.copies.ntpHost[80], 0);
  EXPECT_EQ(m[Field::NTPPortEdit].text, "1234");
  EXPECT_EQ(m[Field::UTCEdit].text, "-2");
  EXPECT_FALSE(m.apnPasswordPending);
  EXPECT_TRUE(m.readComplete);
}

// The zone byte is signed, and non-negative values, zero included, are shown with a plus sign.
TEST_F(GsmFixture, TimeZoneDisplayForms) {
  startGsm("1.10");
  for (const auto& [byte, shown] : {std::pair<std::uint8_t, const char*>{0xFE, "-2"}, {0x03, "+3"}, {0x00, "+0"}}) {
    seed(69, 139, {byte});
    read();
    EXPECT_EQ(model->operator[](Field::UTCEdit).text, shown);
  }
}

// Writes back a GSM page that was read. The blocks go in a fixed order, the module's limits are
// applied to the timeouts, the NTP bit is set in the profile, and the APN password is sent once,
// scrambled.
TEST_F(GsmFixture, WriteSendsEveryBlockInOrderWithTheModulesLimitsAndThePasswordOnce) {
  startGsm("1.10");
  seed(69, 241, {7});
  seed(69, 244, {0xFF});
  seed(69, 139, {0xFE});
  seed(69, 137, words({0, 5, 0, 3, 12, 0, 0, 4}));
  seed(69, 138, ntpBlock(1234, std::string(81, 'n')));
  seed(69, 1, profile0());
  read();
  model->SetText(Field::GsmApnPasswordEdit, "apn-secret");
  model->SetChecked(Field::cbEnableNTP, true);
  // Clearing the frames here leaves only those of the write.
  bodies.clear();
  write();
  // Before writing, only 20/0 and 18/0 are read.
  EXPECT_EQ(requests(0x03), (std::vector<std::string>{"20/0", "18/0"}));
  // The profile and the two address blocks are written last.
  EXPECT_EQ(requests(0x10), (std::vector<std::string>{"69/241", "69/244", "69/137", "69/133", "69/134", "69/135",
                                                      "69/136", "69/138", "69/139", "69/1", "21/0", "21/1"}));
  // The whole write takes a single access request.
  EXPECT_EQ(count(0x1F), 1);
  EXPECT_EQ(bodies[bodies.size() - 3][0], 0x21);  // the end of the access goes to the module too
  EXPECT_EQ(bodies[bodies.size() - 2][0], 0x20);
  // At the end the channel is handed back to the meter.
  EXPECT_EQ(channelRequests().back(), (std::pair<int, int>{0xFF, 0}));
  EXPECT_EQ(stored(69, 241), Bytes{7});
  EXPECT_EQ(stored(69, 244), Bytes{0xFF});
  // Retry 0 -> 60, exchange 5 -> 10, restart 0 stays, above 0 -> 1, below below above -> 1.
  EXPECT_EQ(stored(69, 137), words({60, 10, 0, 3, 12, 1, 1, 4}));
  EXPECT_EQ(model->operator[](Field::GsmRepeatTimeoutEdit).text, "0");  // the screen keeps what was typed
  // The host goes out as the 80 characters that were read, followed by a zero byte.
  EXPECT_EQ(writesOf(69, 138)[0], ntpBlock(1234, std::string(80, 'n')));
  EXPECT_EQ(stored(69, 139), Bytes{0xFE});
  EXPECT_EQ(model->operator[](Field::UTCEdit).text, "-2");
  Bytes profile = profile0();
  // Enabling NTP sets bit 20, so byte 2 goes from 0x20 to 0x20 | 0x10 = 0x30.
  profile[2] = 0x30;
  EXPECT_EQ(stored(69, 1), profile);
  // The address block goes back exactly as it was read.
  EXPECT_EQ(writesOf(21, 1)[0], (Bytes{0x34, 0x12, 0x10, 0x00}));
  // The APN keeps its default, internet, padded to 81 bytes.
  EXPECT_EQ(writesOf(69, 133)[0], text("internet", 81));
  // The module keeps the password descrambled: it equals what was typed.
  EXPECT_EQ(stored(69, 135), text("apn-secret", 82));
  // The frame itself differs from the plain padded text, because the password is sent scrambled.
  EXPECT_NE(writesOf(69, 135)[0], text("apn-secret", 81));
  // After the write, both the field and its copy are emptied.
  EXPECT_EQ(model->operator[](Field::GsmApnPasswordEdit).text, "");
  EXPECT_EQ(model->copies.apnPassword[0], 0);

  // A second write sends no password block, and the module keeps the one already stored.
  bodies.clear();
  write();
  EXPECT_TRUE(writesOf(69, 135).empty());
  EXPECT_EQ(stored(69, 135), text("apn-secret", 82));
}

// With module firmware 0109, the two address reads are skipped (13 requests instead of 15). The
// addresses show as 0, and a typed address is neither sent nor kept.
TEST_F(GsmFixture, ModuleFirmwareX09HasNoAddresses) {
  startGsm("0109");
  read();
  EXPECT_EQ(requests(0x03).size(), 13u);
  for (const auto& r : requests(0x03)) EXPECT_NE(r.substr(0, 3), "21/");
  for (Field f : {Field::NetAdrEdit, Field::FizAdrEdit, Field::LogAdrEdit}) EXPECT_EQ(model->operator[](f).text, "0");
  bodies.clear();
  model->SetText(Field::NetAdrEdit, "9");
  write();
  for (const auto& r : requests(0x10)) EXPECT_NE(r.substr(0, 3), "21/");
  EXPECT_EQ(model->operator[](Field::NetAdrEdit).text, "0");
  EXPECT_EQ(model->copies.netAddress, 0);
}

// Without the setting, the method stays at index 0 even when another one is chosen before the
// write.
TEST_F(GsmFixture, ModuleWithoutAuthenticationSettingGetsDash) {
  startGsm("1.10", false);
  read();
  EXPECT_EQ(model->operator[](Field::cbAuthMethod).index, 0);
  model->SetIndex(Field::cbAuthMethod, 3);
  write();
  EXPECT_EQ(model->operator[](Field::cbAuthMethod).index, 0);
  EXPECT_EQ(model->copies.authIndex, 0);
  EXPECT_FALSE(writesOf(69, 139).empty());  // the write went on
}

// Slot 2 cannot be switched to. The refused channel is marked -1, and later reads and writes send
// no 0x32 frame.
TEST_F(GsmFixture, RefusedChannelIsNeverAskedForAgain) {
  start("6.10", module(kModGsm, "1.10"));
  DialogInputs in;
  in.descriptor.bytes[13] = kModGsm;  // slot 2, which the meter cannot switch to
  in.meterFirmware = 610;
  // As in open(), the model's slot is one more than the dialog's.
  in.slot = 3;
  model.emplace(in);
  read();
  EXPECT_EQ(model->channel, -1);
  EXPECT_EQ(channelRequests(), (std::vector<std::pair<int, int>>{{0xFF, 0}, {3, 2}}));
  EXPECT_GT(count(0x21), 0);  // module addressing all the same
  bodies.clear();
  read();
  model->SetText(Field::GsmServerPortEdit, "1");
  write();
  EXPECT_TRUE(channelRequests().empty());
}

// With a GSM module on a 3.65 meter, neither the read nor the write sends any request, and no
// access is asked for.
TEST_F(GsmFixture, GsmModuleOfAnOrdinaryMeterIsNeitherReadNorWritten) {
  start("3.65", module(kModGsm));
  open(1);
  read();
  model->SetText(Field::GsmServerPortEdit, "0");
  write();
  EXPECT_EQ(count(0x03), 0);
  EXPECT_EQ(count(0x10), 0);
  EXPECT_EQ(count(0x1F), 0);
}

// Five access needs in a row. The memo records what has been obtained, and the user is prompted
// only when it falls short of the need.
TEST_F(ExtModFixture, AccessMemoAsksOnlyForWhatItDoesNotCover) {
  sim::TMeterConfig config;
  config.access.password = "11112222";
  config.access.password2 = "33334444";
  start(config);
  open();
  dev.Connection->Port->Open();
  // The first prompt is answered with the additional password, the second with the main one.
  ui.passwords = {std::string("33334444"), std::string("11112222")};
  const std::pair<int, std::uint32_t> steps[] = {{kNeedAny, 8}, {kNeedAny, 8}, {kNeedMain, 12}, {kNeedAny, 12},
                                                 {kNeedMain, 12}};
  for (const auto& [need, memo] : steps) {
    ObtainAccess(dev, *model, need);
    EXPECT_EQ(model->accessMemo, memo);
  }
  // Five calls lead to only two prompts.
  EXPECT_EQ(ui.passwordPrompts, (std::vector<std::string>{"Пароль счетчика|Введите основной или дополнительный пароль",
                                                          "Пароль счетчика|Введите основной пароль"}));
  // Flags 15 try the default password as main and as additional; flags 5 only as main.
  std::vector<int> levels;
  for (const auto& b : bodies)
    if (b[0] == 0x1F) levels.push_back(b[2]);
  EXPECT_EQ(levels, (std::vector<int>{0, 1, 0, 1, 0, 0}));
}

// A cancelled prompt ends the write with the device's error 4 before any block is written, and the
// memo stays 0.
TEST_F(ExtModFixture, CancelledPasswordEndsTheWriteUnauthorized) {
  sim::TMeterConfig config;
  config.access.password = "11112222";
  config.access.password2 = "33334444";
  config.slots = {module(kModEthernet), std::nullopt};
  start(config);
  open();
  read();
  model->SetText(Field::EthIpEdit, "10.1.1.1");
  ui.passwords = {std::nullopt};
  EXPECT_EQ(error([&] { write(); }), TDeviceException::MessageFor(4));
  EXPECT_EQ(count(0x10), 0);
  EXPECT_EQ(model->accessMemo, 0u);
}

// A text block shorter than its field is taken as it is, while a fixed block one byte short makes
// the read fail.
TEST_F(GsmFixture, ShortAnswersAreDamagedExceptTextsWhichAreTakenAsFarAsTheyGo) {
  startGsm("1.10");
  // Three bytes instead of the 81 of the APN field.
  seed(69, 133, text("ab", 3));
  read();
  EXPECT_EQ(model->operator[](Field::GsmApnEdit).text, "ab");
  EXPECT_EQ(model->copies.apn[2], 0);
  // Each length is one byte below the block's full size: 30, 16 (eight words), 83 and 1.
  const std::pair<std::uint8_t, int> blocks[] = {{1, 29}, {137, 15}, {138, 82}, {139, 0}};
  for (const auto& [sub, length] : blocks) {
    const Bytes whole = stored(69, sub);
    seed(69, sub, Bytes(static_cast<std::size_t>(length), 0x41));
    EXPECT_EQ(error([&] { read(); }), "Блок данных поврежден") << int(sub);
    EXPECT_FALSE(model->readComplete);
    // The whole block is put back, so the next pass and the final read find it intact.
    seed(69, sub, whole);
  }
  read();
  EXPECT_TRUE(model->readComplete);
}
