// What the module dialog takes out of typed text, how it shows bytes, and how it names
// modules and meters.
#include <gtest/gtest.h>

#include "ExtModBlocks.h"
#include "ExtModParsers.h"
#include "ModuleIdentity.h"

using namespace extmod;

TEST(ExtModParsers, IntegerIsAnOptionalSignAndDecimalDigitsWithin32Bits) {
  // Each row pairs a text with what ParseInteger should give, and nullopt marks a refusal. The
  // smallest value is written as -2147483647 - 1 because the literal 2147483648 does not fit in an
  // int. Spaces, a hex prefix, an exponent or a trailing letter are all refused.
  const std::pair<const char*, std::optional<std::int32_t>> cases[] = {
      {"0", 0},          {"+17", 17},       {"-2", -2},         {"007", 7},
      {"2147483647", 2147483647},           {"-2147483648", -2147483647 - 1},
      {"2147483648", std::nullopt},         {"-2147483649", std::nullopt},
      {"", std::nullopt}, {"+", std::nullopt}, {"-", std::nullopt}, {" 1", std::nullopt},
      {"1 ", std::nullopt}, {"0x10", std::nullopt}, {"$10", std::nullopt}, {"1e3", std::nullopt},
      {"--1", std::nullopt}, {"12a", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(ParseInteger(text), value) << text;
  // LooksNumeric asks only whether the text has the form of a signed integer, so an 11-digit value
  // passes. A decimal point fails, and so does empty text.
  EXPECT_TRUE(LooksNumeric("99999999999"));
  EXPECT_TRUE(LooksNumeric("-1"));
  EXPECT_FALSE(LooksNumeric("1.5"));
  EXPECT_FALSE(LooksNumeric(""));
}

TEST(ExtModParsers, NumberParserGivesMinusOneOutsideZeroToMax) {
  // ParseNumber turns every failure into -1, whether the value is unparsable or outside zero to
  // the bound given as its second argument.
  EXPECT_EQ(ParseNumber("65535", 65535), 65535);
  EXPECT_EQ(ParseNumber("+0", 65535), 0);
  EXPECT_EQ(ParseNumber("65536", 65535), -1);
  EXPECT_EQ(ParseNumber("-1", 65535), -1);
  EXPECT_EQ(ParseNumber("", 255), -1);
  EXPECT_EQ(ParseNumber("x", 255), -1);
}

TEST(ExtModParsers, IpAddresses) {
  // Spaces around the address are trimmed, and blank text means 0.0.0.0. Leading zeros in an octet
  // are allowed, but inner spaces, empty octets, a fifth octet and values over 255 are not.
  const std::pair<const char*, std::optional<Ip>> cases[] = {
      {"192.168.1.1", Ip{192, 168, 1, 1}},
      {"  10.0.0.254 ", Ip{10, 0, 0, 254}},
      {"", Ip{0, 0, 0, 0}},
      {"   ", Ip{0, 0, 0, 0}},
      {"001.002.003.004", Ip{1, 2, 3, 4}},
      {"255.255.255.255", Ip{255, 255, 255, 255}},
      {"192.168.1", std::nullopt},
      {"192.168.1.1.", std::nullopt},
      {"256.1.1.1", std::nullopt},
      {"1..1.1", std::nullopt},
      {"1.1.1.1.1", std::nullopt},
      {".1.1.1", std::nullopt},
      {"1.1.1.", std::nullopt},
      {"1.1. 1.1", std::nullopt},
      {"a.1.1.1", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    // The Ip starts as all 9s so the test can see whether ParseIp overwrote it.
    Ip ip{9, 9, 9, 9};
    EXPECT_EQ(ParseIp(text, ip), expected.has_value()) << text;
    EXPECT_EQ(ip, expected.value_or(Ip{})) << text;  // a failure leaves zeros
  }
}

TEST(ExtModParsers, MacAddresses) {
  // Both "-" and ":" separate the bytes. Each byte takes one or more hex digits, leading zeros
  // included, so "0001" gives 1 while "100" is too big for a byte.
  const std::pair<const char*, std::optional<Mac>> cases[] = {
      {"00-1A-2B-3C-4D-5E", Mac{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}},
      {"0a:1b:2d:3e:4f:5a", Mac{0x0A, 0x1B, 0x2D, 0x3E, 0x4F, 0x5A}},
      {"0:1:2:3:4:5", Mac{0, 1, 2, 3, 4, 5}},
      {"0001:1:2:3:4:FF", Mac{1, 1, 2, 3, 4, 0xFF}},
      {"", Mac{}},
      {"00:1A:2B:3C:4D", std::nullopt},
      {"00:1A:2B:3C:4D:5E:6F", std::nullopt},
      {"100:1:2:3:4:5", std::nullopt},
      {"00:1A:2B:3C:4D:", std::nullopt},
      {"00:1G:2B:3C:4D:5E", std::nullopt},
      {"00.1A.2B.3C.4D.5E", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    Mac mac{9, 9, 9, 9, 9, 9};
    EXPECT_EQ(ParseMac(text, mac), expected.has_value()) << text;
    EXPECT_EQ(mac, expected.value_or(Mac{})) << text;
  }
}

TEST(ExtModParsers, DisplayForms) {
  // IpText writes decimal octets, and MacText writes two upper-case hex digits per byte, separated
  // by colons.
  const std::uint8_t ip[] = {192, 168, 0, 7};
  EXPECT_EQ(IpText(ip), "192.168.0.7");
  const std::uint8_t mac[] = {0x00, 0x1a, 0x2b, 0xc3, 0x04, 0xff};
  EXPECT_EQ(MacText(mac), "00:1A:2B:C3:04:FF");
  // 0xFE read as a signed byte is -2. TimeZoneText prints a sign even for zero, so zero shows as
  // "+0".
  EXPECT_EQ(TimeZoneText(static_cast<std::int8_t>(0xFE)), "-2");
  EXPECT_EQ(TimeZoneText(3), "+3");
  EXPECT_EQ(TimeZoneText(0), "+0");
}

TEST(ExtModIdentity, NamesCodesAndFirmware) {
  const char* kinds[] = {"нет", "RS/RF", "GSM/GPRS", "ETHERNET", "WIFI", "NBIOT", "???", "???"};
  for (int code = 0; code < 8; ++code) EXPECT_EQ(ModuleKindName(code), kinds[code]);
  EXPECT_EQ(ModuleSlotName(0), "нет");
  EXPECT_EQ(ModuleSlotName(3), "MOD3 (ETHERNET)");
  EXPECT_EQ(ModuleSlotName(7), "MOD7 (?\?\?)");
  EXPECT_TRUE(KnownModuleCode(6));
  EXPECT_FALSE(KnownModuleCode(7));
  // FirmwareNumber joins the digits it finds: "6.10" gives 610 and "0109" gives 109.
  EXPECT_EQ(FirmwareNumber("6.10"), 610);
  EXPECT_EQ(FirmwareNumber("0109"), 109);
  // Of "v3.6", only the digits 3 and 6 remain, giving 36.
  EXPECT_EQ(FirmwareNumber("v3.65x"), 36);  // only the first four characters count
  // The two-slot range is 600 to 649 inclusive, tested at both ends and one step past each end.
  EXPECT_FALSE(IsTwoSlotFirmware(599));
  EXPECT_TRUE(IsTwoSlotFirmware(600));
  EXPECT_TRUE(IsTwoSlotFirmware(649));
  EXPECT_FALSE(IsTwoSlotFirmware(650));
  ModuleDescriptor d;
  // The type id is stored in cp1251 and typeId returns it as UTF-8.
  const std::string id = "ETH\xCC-01";  // cp1251 "М"
  std::copy(id.begin(), id.end(), d.bytes.begin());
  EXPECT_EQ(d.typeId(), "ETHМ-01");
}

TEST(ExtModBlocks, InterfaceRecordsToListsAndBack) {
  const auto record = [](std::uint16_t baud, std::uint8_t type, std::uint8_t carried, std::uint8_t parity,
                         std::uint8_t stop) {
    InterfaceRecord r;
    // Record layout: the baud rate as a little-endian 16-bit value, then type, a byte that is
    // carried through, parity and stop.
    r.bytes = {static_cast<std::uint8_t>(baud), static_cast<std::uint8_t>(baud >> 8), type, carried, parity, stop};
    return r;
  };
  // 19200 is index 7 on the baud list. Stop byte 2 maps to index 1, parity 2 to index 2, and type
  // 1 to 1.
  const InterfaceChoice c = ChoiceOf(record(19200, 1, 0x77, 2, 2));
  EXPECT_EQ(std::vector<int>({c.type, c.baud, c.stop, c.parity}), std::vector<int>({1, 7, 1, 2}));
  // 57600 is not in the list; stop byte 0 and parity 3 have no entry; type 4 is unknown.
  const InterfaceChoice none = ChoiceOf(record(57600, 4, 0, 3, 0));
  EXPECT_EQ(std::vector<int>({none.type, none.baud, none.stop, none.parity}), std::vector<int>({-1, -1, -1, -1}));
  // Baud index 0 writes 100, stop index 0 writes stop byte 1, and parity index 1 writes 1. The
  // type (3) and the carried 0x77 come through from the old record.
  InterfaceChoice next;
  next.baud = 0;
  next.stop = 0;
  next.parity = 1;
  EXPECT_EQ(RecordFrom(record(9600, 3, 0x77, 0, 2), next).bytes, record(100, 3, 0x77, 1, 1).bytes);
}
