// Which module the command opens, and provisioning a module from a file with no window.
#include "ExtModFixture.h"
#include "ModuleSelection.h"
#include "TempDir.h"

using namespace extmod;
using namespace extmod_test;

namespace {

// Builds MeterModules with the configured code in byte 12 and the installed code in byte 13 for
// slot 1, and only an installed code for slot 2.
MeterModules modules(int firmware, int configured1, int installed1, int installed2 = 0) {
  MeterModules m;
  m.firmware = firmware;
  m.slot1.bytes[12] = static_cast<std::uint8_t>(configured1);
  m.slot1.bytes[13] = static_cast<std::uint8_t>(installed1);
  m.slot2.bytes[13] = static_cast<std::uint8_t>(installed2);
  return m;
}

using K = ModuleChoice::Kind;

// An Ethernet provisioning file in INI form with CRLF line endings. It holds LAN addresses, ports
// 1 and 3 with routing on port 3, and two timeouts.
const char* kEthernetFile =
    "[LAN]\r\nmac=00:1A:2B:3C:4D:5E\r\nip=10.0.0.2\r\nmask=255.255.255.0\r\ngate=10.0.0.1\r\n"
    "[LINK]\r\nport1=4001\r\nport3=502\r\nrtr3=1\r\n[TIMEOUT]\r\ntoo=120\r\ntpm=3600\r\n";

}  // namespace

TEST(ExtModSelection, ChoosesByFirmwareAndDescriptors) {
  struct Case {
    MeterModules m;
    K kind;
    int slot;
  };
  // On a one-slot meter a configured 0 gives UnknownModule even with a module installed, GSM goes
  // to its own page, and codes 3 and 6 open the dialog in slot 2. On two-slot meters the
  // configured byte is ignored: no installed module gives NoModules, one module opens the dialog
  // in its slot (3 for slot 2), and two installed modules ask for a slot even when one code is
  // unknown. Firmware 650 is a one-slot meter again.
  const Case cases[] = {
      {modules(365, 0, 3), K::UnknownModule, 2},  // ordinary meters go by the configured code
      {modules(365, 7, 7), K::UnknownModule, 2},
      {modules(365, 2, 2), K::GsmPage, 2},
      {modules(365, 3, 0), K::Dialog, 2},
      {modules(365, 6, 6), K::Dialog, 2},
      {modules(610, 4, 0, 0), K::NoModules, 2},   // two-slot meters by the installed ones
      {modules(610, 0, 0, 4), K::Dialog, 3},
      {modules(610, 0, 3, 0), K::Dialog, 2},
      {modules(649, 0, 7, 3), K::AskSlot, 2},
      {modules(650, 3, 3, 4), K::Dialog, 2},
  };
  for (const auto& c : cases) {
    const ModuleChoice choice = ChooseModule(c.m);
    EXPECT_EQ(choice.kind, c.kind) << c.m.firmware << " " << int(c.m.slot1.bytes[12]);
    // The slot is checked only when the dialog is the choice.
    if (c.kind == K::Dialog) {
      EXPECT_EQ(choice.slot, c.slot);
    }
  }
}

TEST_F(ExtModFixture, ReadMeterModulesRoutesBackToTheMeterAndReadsBothSlotsOfATwoSlotMeter) {
  // A 6.12 meter with GSM in slot 1 and Ethernet in slot 2.
  start("6.12", module(kModGsm), module(kModEthernet));
  dev.Connection->Port->Open();
  // With controller mode on, the first request body must start with 0x32, 0xFF.
  dev.Connection->ControllerMode = true;
  const MeterModules m = ReadMeterModules(dev);
  EXPECT_EQ(bodies.front()[0], 0x32);
  EXPECT_EQ(bodies.front()[1], 0xFF);
  EXPECT_EQ(m.firmware, 612);
  EXPECT_EQ(m.slot1.installed(), kModGsm);
  EXPECT_EQ(m.slot2.installed(), kModEthernet);
  EXPECT_EQ(m.slot1.typeId(), "GSM-MOD ");  // shown as it stands
  // Requests with code 0x03: block 20 once, then block 68 once for each slot.
  EXPECT_EQ(requests(0x03), (std::vector<std::string>{"20/0", "68/0", "68/1"}));
}

TEST_F(ExtModFixture, ProvisionsAnEthernetModuleFromAFile) {
  TempDir dir;
  dir.write("site.mod", kEthernetFile);
  start("3.65", module(kModEthernet));
  ProvisionFromFile(dev, link, dir.file("site.mod"), 0);
  EXPECT_EQ(opens, 3);  // descriptors, Read, Write: each opens and closes the link
  // Expected block 111: MAC, IP, mask and gateway, then four little-endian ports (4001 is 0xA1
  // 0x0F, 502 is 0xF6 0x01, ports 2 and 4 are zero), and a final 0x04 that rtr3=1 produces.
  const Bytes expected{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 10, 0, 0, 2, 255, 255, 255, 0, 10, 0, 0, 1,
                       0xA1, 0x0F, 0, 0, 0xF6, 0x01, 0, 0, 0x04};
  // find can return null, so a missing block compares as empty instead of being dereferenced.
  EXPECT_EQ(meter->core().store().find(69, 111) ? *meter->core().store().find(69, 111) : Bytes{}, expected);
  // The [TIMEOUT] values too=120 and tpm=3600 land in the second and third words of block 137.
  EXPECT_EQ(*meter->core().store().find(69, 137), words({0, 120, 3600, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(bodies.back()[0], 0x20);
}

TEST_F(ExtModFixture, ProvisioningAGsmModuleOfATwoSlotMeterNeedsItsSlot) {
  TempDir dir;
  dir.write("gsm.mod", "[GPRS]\r\napn=m2m.test\r\ntcpport=10001\r\n");
  // Both slots hold GSM modules, so slot 0 cannot pick one and the call must refuse.
  start("6.10", module(kModGsm, "1.05"), module(kModGsm, "1.05"));
  EXPECT_EQ(error([&] { ProvisionFromFile(dev, link, dir.file("gsm.mod"), 0); }),
            "В счетчике два модуля расширения: укажите слот 1 или 2 (SetExtMod(файл;1) или SetExtMod(файл;2))");
  // The refusal comes before any request with code 0x10 is sent.
  EXPECT_EQ(count(0x10), 0);
  // Slot 2 writes the APN, padded to 82 bytes, and TCP port 10001 into module 2 only, and module 1
  // keeps an APN of its own.
  ProvisionFromFile(dev, link, dir.file("gsm.mod"), 2);
  EXPECT_EQ(*meter->module(2)->store().find(69, 133), text("m2m.test", 82));
  EXPECT_EQ(*meter->module(2)->store().find(69, 136), le16(10001));
  EXPECT_NE(*meter->module(1)->store().find(69, 133), text("m2m.test", 82));
}

TEST_F(ExtModFixture, ProvisioningRefusesWhatAFileCannotConfigure) {
  TempDir dir;
  dir.write("site.mod", kEthernetFile);
  const std::string file = dir.file("site.mod");
  struct Case {
    std::string version;
    std::optional<sim::TModuleConfig> slot1, slot2;
    int slot;
    std::string message;
  };
  // Module kinds without configuration files, GSM sent to its page, unknown or missing modules,
  // slot numbers that do not match the meter, and a file with no section for a WIFI module, each
  // with its expected message.
  const Case cases[] = {
      {"3.65", module(kModRsRf), std::nullopt, 0, "Для модуля MOD1 (RS/RF) нет файлов конфигурации"},
      {"3.65", module(kModUnnamed), std::nullopt, 0, "Для модуля MOD6 (?\?\?) нет файлов конфигурации"},
      {"6.10", std::nullopt, module(kModNbIot), 0, "Для модуля MOD5 (NBIOT) (слот 2) нет файлов конфигурации"},
      {"3.65", module(kModGsm), std::nullopt, 0, kGsmOnGsmPage},
      {"3.65", module(7), std::nullopt, 0, "Неизвестный модуль расширения"},
      {"3.65", std::nullopt, std::nullopt, 0, "Неизвестный модуль расширения"},
      {"6.10", std::nullopt, std::nullopt, 0, "Нет модулей расширения"},
      {"6.10", module(kModEthernet), std::nullopt, 2, "В слоте 2 нет модуля расширения"},
      {"3.65", module(kModEthernet), std::nullopt, 2, "В слоте 2 нет модуля расширения"},
      {"3.65", module(kModEthernet), std::nullopt, 3, "Неверный номер слота модуля расширения: 3"},
      {"3.65", module(kModWifi), std::nullopt, 0, "Файл " + file + " не содержит конфигурации модуля MOD4 (WIFI)"},
  };
  std::uint8_t address = 0;
  for (const auto& c : cases) {
    // Each case a meter of its own on the line, reached by its own address.
    sim::TMeterConfig config;
    config.address = ++address;
    config.version = c.version;
    config.slots = {c.slot1, c.slot2};
    // Clears earlier cases' requests so that only this case's requests are counted.
    bodies.clear();
    start(config);
    // Every refusal must come before any request with code 0x10 or 0x1F.
    EXPECT_EQ(error([&] { ProvisionFromFile(dev, link, file, c.slot); }), c.message);
    EXPECT_EQ(count(0x10), 0) << c.message;
    EXPECT_EQ(count(0x1F), 0) << c.message;
  }
}

TEST_F(ExtModFixture, ProvisioningStopsAtABadAddressBeforeAnythingIsWritten) {
  TempDir dir;
  dir.write("bad.mod", "[LAN]\r\nip=10.0.0.256\r\n");
  start("3.65", module(kModEthernet));
  // The octet 256 stops provisioning after two connections, before anything is written.
  EXPECT_EQ(error([&] { ProvisionFromFile(dev, link, dir.file("bad.mod"), 0); }), "Неверный IP-адрес");
  EXPECT_EQ(count(0x10), 0);
  EXPECT_EQ(count(0x1F), 0);
  EXPECT_EQ(opens, 2);  // no third connection for the write
  // A file that is not there is found before the meter is asked anything.
  bodies.clear();
  EXPECT_EQ(error([&] { ProvisionFromFile(dev, link, dir.file("nope.mod"), 0); }),
            "Файл " + dir.file("nope.mod") + " не найден");
  EXPECT_TRUE(bodies.empty());
}
