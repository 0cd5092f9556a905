// Read and Write of serial interface, Ethernet and Wi-Fi modules against the virtual meter.
#include "ExtModFixture.h"
#include "PasswordScramble.h"

using namespace extmod;
using namespace extmod_test;

namespace {

// Six bytes: baud as little-endian 16 bits, then type, an extra byte, parity and stop bits.
Bytes record(std::uint16_t baud, std::uint8_t type, std::uint8_t carried, std::uint8_t parity, std::uint8_t stop) {
  Bytes r = le16(baud);
  r.insert(r.end(), {type, carried, parity, stop});
  return r;
}

// Runs the first 81 written bytes through Scramble with the serial 10203040 and the given
// constant. The result is read as text up to its first zero byte.
std::string descrambled(const Bytes& sent, std::uint8_t constant) {
  std::array<std::uint8_t, 81> block{};
  std::copy_n(sent.begin(), 81, block.begin());
  const auto plain = gsm_password::Scramble(block, "10203040", constant);
  return std::string(reinterpret_cast<const char*>(plain.data()));
}

}  // namespace

TEST_F(ExtModFixture, SerialInterfacesReadIntoListsAndWriteOnlyWhatChanged) {
  start("3.65", module(kModRsRf));
  // Record 2 holds baud 57600, stop 0 and type 1. Record 3 holds baud 19200, stop 2, type 4 and
  // parity 3.
  seed(23, 2, record(57600, 1, 0x44, 2, 0));
  seed(23, 3, record(19200, 4, 0x55, 3, 2));
  open();
  read();
  const auto& m = *model;
  EXPECT_EQ(requests(0x03), (std::vector<std::string>{"23/2", "23/3"}));
  // Values outside the lists give index -1: baud 57600 and stop 0 here. Parity 2 gives index 2.
  EXPECT_EQ(std::vector<int>({m[Field::cbInterface1].index, m[Field::cbBaud1].index, m[Field::cbStop1].index,
                              m[Field::cbParity1].index}),
            std::vector<int>({1, -1, -1, 2}));
  EXPECT_EQ(std::vector<int>({m[Field::cbInterface2].index, m[Field::cbBaud2].index, m[Field::cbStop2].index,
                              m[Field::cbParity2].index}),
            std::vector<int>({-1, 7, 1, -1}));
  // Group 1 is validated before group 2, so the first error names interface 1 until its baud and
  // stop are valid.
  EXPECT_EQ(error([&] { write(); }), "Неверные параметры дополнительного интерфейса 1");
  model->SetIndex(Field::cbBaud1, 8);
  model->SetIndex(Field::cbStop1, 0);
  EXPECT_EQ(error([&] { write(); }), "Неверные параметры дополнительного интерфейса 2");
  model->SetIndex(Field::cbParity2, 2);
  bodies.clear();
  write();
  // Index 8 of the baud list gives 38400, and stop index 0 gives stop 1. The type and extra byte
  // are kept even where the type's index was -1.
  EXPECT_EQ(stored(23, 2), record(38400, 1, 0x44, 2, 1));
  EXPECT_EQ(stored(23, 3), record(19200, 4, 0x55, 2, 2));
  // Both records go out under one password try and end with 0x20.
  EXPECT_EQ(count(0x1F), 1);  // one password for both records
  EXPECT_EQ(bodies.back()[0], 0x20);

  // Nothing differs: neither a password nor a write.
  bodies.clear();
  write();
  EXPECT_EQ(count(0x1F), 0);
  EXPECT_EQ(count(0x10), 0);
  EXPECT_EQ(count(0x20), 0);
}

TEST_F(ExtModFixture, TwoSlotMeterHasOneInterfaceGroupForTheSlot) {
  // The module sits in the second slot of a 6.10 meter, so only record 3 is read. Its error text
  // carries no number, and no channel frame (0x32) is sent.
  start("6.10", std::nullopt, module(kModRsRf));
  open(2);
  read();
  EXPECT_EQ(requests(0x03), (std::vector<std::string>{"23/3"}));
  model->SetIndex(Field::cbParity1, -1);
  EXPECT_EQ(error([&] { write(); }), "Неверные параметры дополнительного интерфейса");
  EXPECT_EQ(model->channel, 3);
  EXPECT_EQ(count(0x32), 0);  // the meter's own interfaces need no channel
}

TEST_F(ExtModFixture, EthernetReadShowsTheBlockAndAnUnchangedWriteSendsNothing) {
  start("3.65", module(kModEthernet));
  // Layout: MAC 6 bytes, then IP, mask and gateway 4 bytes each (18 bytes), four little-endian
  // ports (26), and one flags byte (27).
  Bytes eth{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 192, 168, 1, 20, 255, 255, 255, 0, 192, 168, 1, 1};
  for (std::uint16_t port : {0, 0, 502, 0}) eth.insert(eth.end(), {static_cast<std::uint8_t>(port), static_cast<std::uint8_t>(port >> 8)});
  eth.push_back(0xA5);  // bits 4-7 are not the dialog's; routes 1 and 3
  seed(69, 111, eth);
  seed(69, 137, words({1, 120, 3600, 4, 5, 6, 7, 8}));
  open();
  read();
  const auto& m = *model;
  EXPECT_EQ(m[Field::EthMacEdit].text, "00:1A:2B:3C:4D:5E");
  EXPECT_EQ(m[Field::EthIpEdit].text, "192.168.1.20");
  EXPECT_EQ(m[Field::EthMaskEdit].text, "255.255.255.0");
  EXPECT_EQ(m[Field::EthGateEdit].text, "192.168.1.1");
  EXPECT_EQ(m[Field::Port3Edit].text, "502");
  // A port other than zero checks its link: the third port is 502, the second is 0.
  EXPECT_TRUE(m[Field::cbLink3].checked);
  EXPECT_FALSE(m[Field::cbLink2].checked);
  EXPECT_EQ(std::vector<bool>({m[Field::cbRoute1].checked, m[Field::cbRoute2].checked, m[Field::cbRoute3].checked,
                               m[Field::cbRoute4].checked}),
            std::vector<bool>({true, false, true, false}));
  EXPECT_EQ(m[Field::ExchangeTimeoutEdit].text, "120");
  EXPECT_EQ(m[Field::RecoverTimeoutEdit].text, "3600");
  EXPECT_TRUE(m.readComplete);

  bodies.clear();
  // Nothing changed since the read: no write and no password prompt.
  write();
  EXPECT_EQ(count(0x10), 0);
  EXPECT_EQ(count(0x1F), 0);
  EXPECT_EQ(ui.passwordPrompts.size(), 0u);

  // The IP text is trimmed before it is parsed.
  model->SetText(Field::EthIpEdit, " 10.0.0.2 ");
  model->SetChecked(Field::cbLink2, true);
  model->SetChecked(Field::cbRoute3, false);
  model->SetChecked(Field::cbRoute4, true);
  bodies.clear();
  write();
  Bytes expected = eth;
  std::copy_n(Bytes{10, 0, 0, 2}.begin(), 4, expected.begin() + 6);
  // Turning link 2 on writes port 10001 (0x2711, little-endian) into bytes 20 and 21 where it was
  // zero.
  expected[20] = 0x11;
  expected[21] = 0x27;  // 10001
  // Routes 3 off and 4 on turn the low nibble 0101 into 1001, and the high nibble A is kept,
  // giving 0xA9.
  expected[26] = 0xA9;
  EXPECT_EQ(stored(69, 111), expected);
  EXPECT_EQ(requests(0x10), (std::vector<std::string>{"69/111"}));  // timeouts unchanged
  EXPECT_EQ(bodies.back()[0], 0x20);

  // A field that is not a number is written as 10, changing only word 2 of block 137.
  model->SetText(Field::RecoverTimeoutEdit, "x");  // no number: 10
  bodies.clear();
  write();
  EXPECT_EQ(requests(0x10), (std::vector<std::string>{"69/137"}));
  EXPECT_EQ(stored(69, 137), words({1, 120, 10, 4, 5, 6, 7, 8}));
  EXPECT_EQ(count(0x32), 0);
  EXPECT_FALSE(dev.Connection->ControllerMode);
}

TEST_F(ExtModFixture, AFailingStepEndsTheAccessAndTheLinkIsClosed) {
  start("3.65", module(kModEthernet));
  open();
  read();
  model->SetText(Field::EthIpEdit, "10.0.0.2");
  meter->setFault({sim::TFault::WriteFails});
  bodies.clear();
  // The write fails with the message for code 6. The frame before the last is that write, the last
  // is the 0x20 ending access, and the port is closed afterwards.
  EXPECT_EQ(error([&] { write(); }), TDeviceException::MessageFor(6));
  ASSERT_GE(bodies.size(), 3u);
  EXPECT_EQ(bodies[bodies.size() - 2][0], 0x10);
  EXPECT_EQ(bodies.back()[0], 0x20);  // the access obtained is ended
  EXPECT_FALSE(static_cast<sim::TLoopbackPort&>(*dev.Connection->Port).isOpen());
  EXPECT_EQ(model->accessMemo, 0u);
}

TEST_F(ExtModFixture, ShortBlocksAreDamagedAndLeaveNoReadToWriteFrom) {
  start("3.65", module(kModEthernet));
  // A module that answers its blocks as they happen to be stored, short ones included.
  meter->core().setBlockHandler(nullptr);
  seed(69, 111, Bytes(26, 0x77));
  open();
  EXPECT_EQ(error([&] { read(); }), "Блок данных поврежден");
  // A damaged read leaves the copy zeroed and the read marked incomplete. The write is then
  // refused before any frame.
  EXPECT_EQ(model->copies.ethernet, (std::array<std::uint8_t, 27>{}));
  EXPECT_FALSE(model->readComplete);
  bodies.clear();
  EXPECT_EQ(error([&] { write(); }), "Запись невозможна: конфигурация модуля не прочитана");
  EXPECT_TRUE(bodies.empty());
  // A later complete read makes the write possible; a failing read takes it back.
  seed(69, 111, Bytes(27, 0));
  read();
  EXPECT_TRUE(model->readComplete);
  // Block 137 of 15 bytes is too short for its eight words, and the failing read clears
  // readComplete again.
  seed(69, 137, Bytes(15, 0));
  EXPECT_EQ(error([&] { read(); }), "Блок данных поврежден");
  EXPECT_FALSE(model->readComplete);
}

namespace {

// IP, mask and gateway, MAC, then two more bytes. The write keeps only the first 19.
Bytes japBlock() {
  Bytes b{192, 168, 4, 2, 255, 255, 255, 0, 192, 168, 4, 1, 0xAA, 0xBB, 0xCC, 0x01, 0x02, 0x03, 0x03, 0x99};
  return b;
}

// Twenty-four bytes, of which the write keeps 23; byte 13 is the encryption value, which the read
// leaves unmatched.
Bytes sapBlock() {
  Bytes b{10, 1, 1, 1, 255, 255, 0, 0, 10, 1, 1, 254, 6, 1, 10, 1, 1, 10, 10, 1, 1, 50, 0x81, 0x99};
  return b;
}

}  // namespace

TEST_F(ExtModFixture, WifiReadShowsEveryBlockInOrder) {
  auto wifi = module(kModWifi);
  wifi.gsm.passwordsReadable = true;
  start("3.65", wifi);
  seed(69, 173, japBlock());
  seed(69, 169, text("HomeNet", 82));
  seed(69, 170, text("jap-secret", 82));
  seed(69, 174, sapBlock());
  seed(69, 171, text("Meter-AP", 82));
  seed(69, 172, Bytes(82, 0));
  // Bytes 0 and 1 hold the server port 1337 as little-endian 16 bits.
  seed(69, 175, {0x39, 0x05, 0x02});
  // The NetBIOS name is read as "MODULE7", without the trailing spaces or the sixteenth byte.
  seed(69, 176, text("MODULE7        X", 16));
  seed(69, 137, words({1, 61, 1200, 45, 5, 6, 7, 8}));
  open();
  read();
  EXPECT_EQ(requests(0x03), (std::vector<std::string>{"69/173", "69/169", "69/170", "69/174", "69/171", "69/172",
                                                      "69/175", "69/176", "69/137"}));
  const auto& m = *model;
  EXPECT_TRUE(m[Field::cbJAP].checked);
  EXPECT_TRUE(m[Field::rbAutoIPJAP].checked);
  EXPECT_FALSE(m[Field::rbManualIPJAP].checked);
  EXPECT_EQ(m[Field::macJAPEdit].text, "AA:BB:CC:01:02:03");
  EXPECT_EQ(m[Field::ipJAPEdit].text, "192.168.4.2");
  EXPECT_EQ(m[Field::gwJAPEdit].text, "192.168.4.1");
  EXPECT_EQ(m[Field::ssidJAPEdit].text, "HomeNet");
  EXPECT_EQ(m[Field::pswJAPEdit].text, "jap-secret");
  EXPECT_TRUE(m.japPasswordPending);
  // A block of zeros counts as no password, so only the JAP password waits to be written.
  EXPECT_FALSE(m.sapPasswordPending);  // zeros are no password
  EXPECT_TRUE(m[Field::cbSAP].checked);
  EXPECT_TRUE(m[Field::cbHideSAP].checked);
  EXPECT_TRUE(m[Field::rbManualDHCPSAP].checked);
  EXPECT_EQ(m[Field::chlSAPEdit].text, "6");
  EXPECT_EQ(m[Field::ecnSAPCombo].index, -1);  // encryption 1 is none of the list's
  EXPECT_EQ(m[Field::ip1DHCPSAPEdit].text, "10.1.1.10");
  EXPECT_EQ(m[Field::ip2DHCPSAPEdit].text, "10.1.1.50");
  EXPECT_EQ(m[Field::ssidSAPEdit].text, "Meter-AP");
  EXPECT_TRUE(m[Field::cbServer].checked);
  EXPECT_EQ(m[Field::ServerPortEdit].text, "1337");
  EXPECT_FALSE(m[Field::cbRouter].checked);
  EXPECT_TRUE(m[Field::cbNetbios].checked);
  EXPECT_EQ(m[Field::NetbiosNameEdit].text, "MODULE7");
  EXPECT_EQ(m[Field::ExchangeTimeoutWIFIEdit].text, "61");
  EXPECT_EQ(m[Field::RecoverTimeoutWIFIEdit].text, "1200");
  EXPECT_EQ(m[Field::RepeateConnectWIFIEdit].text, "45");
}

TEST_F(ExtModFixture, WifiWriteSendsTheRebuiltBlocksAndEachPasswordOnce) {
  auto wifi = module(kModWifi);
  wifi.gsm.passwordsReadable = true;  // the read refills the JAP password
  start("3.65", wifi);
  seed(69, 173, japBlock());
  seed(69, 170, text("jap-secret", 82));
  seed(69, 174, sapBlock());
  seed(69, 175, {0x39, 0x05, 0x02});
  seed(69, 137, words({1, 61, 1200, 45, 5, 6, 7, 8}));
  open();
  read();
  bodies.clear();
  // Encryption index -1 stops the write before any frame, and the serial copy stays empty.
  EXPECT_EQ(error([&] { write(); }), "Ошибка типа шифрования");
  EXPECT_TRUE(bodies.empty());
  EXPECT_EQ(model->copies.serial, "");

  model->SetIndex(Field::ecnSAPCombo, 2);
  model->SetText(Field::pswSAPEdit, "sap-pass");
  model->SetText(Field::NetbiosNameEdit, "KIOSK  ");
  // An empty repeat field is written as 30 in word 3 of block 137.
  model->SetText(Field::RepeateConnectWIFIEdit, "");
  write();
  EXPECT_EQ(requests(0x10), (std::vector<std::string>{"69/169", "69/170", "69/171", "69/172", "69/173", "69/174",
                                                      "69/175", "69/176", "69/137", "69/240"}));
  EXPECT_EQ(count(0x1F), 1);
  EXPECT_EQ(bodies.back()[0], 0x20);
  // Each password block is scrambled with its own constant and the serial. Byte 80 of the JAP
  // block is zero.
  EXPECT_EQ(descrambled(writesOf(69, 170)[0], gsm_password::kJapPassword), "jap-secret");
  EXPECT_EQ(descrambled(writesOf(69, 172)[0], gsm_password::kSapPassword), "sap-pass");
  EXPECT_EQ(writesOf(69, 170)[0][80], 0);
  EXPECT_EQ(model->copies.serial, "1020304050");
  Bytes jap = japBlock();
  jap.resize(19);
  EXPECT_EQ(writesOf(69, 173)[0], jap);
  Bytes sap = sapBlock();
  sap.resize(23);
  sap[13] = 3;     // WPA2_PSK
  sap[22] = 0x81;  // manual DHCP with a range: bit 1 clear
  EXPECT_EQ(writesOf(69, 174)[0], sap);
  EXPECT_EQ(writesOf(69, 175)[0], (Bytes{0x39, 0x05, 0x02}));
  // The name is padded with spaces to 15 bytes on the wire and trimmed back in the field.
  EXPECT_EQ(writesOf(69, 176)[0], text("KIOSK          ", 15));
  EXPECT_EQ(model->operator[](Field::NetbiosNameEdit).text, "KIOSK");
  EXPECT_EQ(stored(69, 137), words({1, 61, 1200, 30, 5, 6, 7, 8}));
  // Both password fields are cleared after the write.
  EXPECT_EQ(model->operator[](Field::pswJAPEdit).text, "");
  EXPECT_EQ(model->operator[](Field::pswSAPEdit).text, "");

  // The passwords went out: a second write leaves the module's passwords alone.
  bodies.clear();
  // Password blocks are not sent again, while block 169 is still written.
  write();
  EXPECT_TRUE(writesOf(69, 170).empty());
  EXPECT_TRUE(writesOf(69, 172).empty());
  EXPECT_EQ(writesOf(69, 169).size(), 1u);
}
