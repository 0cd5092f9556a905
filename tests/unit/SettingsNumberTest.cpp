// Numbers of the settings file are used only within their range; the message names the
// key, its section, the file and the range.
#include <gtest/gtest.h>

#include "IniFile.h"
#include "SettingsNumber.h"
#include "TempDir.h"

TEST(SettingsNumber, ValuesInRangeMissingOrOutOfRange) {
  TempDir dir;
  struct Case {
    const char* value;  // nullptr: the key is missing
    long long result;   // or -1 with the message
    const char* message;
  };
  const Case table[] = {
      {nullptr, 5, nullptr},
      {"", 5, nullptr},
      {"0", 0, nullptr},
      {"600", 600, nullptr},
      {" 42 ", 42, nullptr},
      {"0x10", 16, nullptr},
      {"601", -1, "601 (допустимо 0..600)"},
      {"3000000", -1, "3000000 (допустимо 0..600)"},
      {"-1", -1, "-1 (допустимо 0..600)"},
      {"5s", -1, "5s (допустимо 0..600)"},
      {"99999999999999999999", -1, "99999999999999999999 (допустимо 0..600)"},
      {"0xFFFFFFFFFFFFFFFFFF", -1, "0xFFFFFFFFFFFFFFFFFF (допустимо 0..600)"},
  };
  for (const auto& c : table) {
    dir.write("zpr417.cfg", c.value ? std::string("[common]\r\nclou_timeout=") + c.value + "\r\n" : "[common]\r\n");
    const TIniFile ini(dir.file("zpr417.cfg"));
    try {
      EXPECT_EQ(ReadCheckedNumber(ini, "common", "clou_timeout", 5, 0, 600), c.result) << (c.value ? c.value : "missing");
      EXPECT_EQ(c.message, nullptr) << c.value;
    } catch (const std::runtime_error& e) {
      ASSERT_NE(c.message, nullptr) << e.what();
      EXPECT_EQ(std::string(e.what()),
                std::string("Неверное значение параметра \"clou_timeout\" в разделе [common] файла zpr417.cfg: ") + c.message);
    }
  }
}
