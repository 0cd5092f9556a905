// Text encodings, INI files and the connection list files.
#include <gtest/gtest.h>

#include "ConnectionStore.h"
#include "Cp1251.h"
#include "IniFile.h"
#include "TempDir.h"

TEST(Cp1251, EveryByteSurvivesARoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = cp1251ToUtf8(all);
  EXPECT_TRUE(isValidUtf8(utf8));
  EXPECT_EQ(utf8ToCp1251(utf8), all);
}

TEST(Cp1251, KnownLettersAndRefusals) {
  EXPECT_EQ(utf8ToCp1251("Модем №5 ёЁ€"), std::string("\xCC\xEE\xE4\xE5\xEC \xB9\x35 \xB8\xA8\x88"));
  EXPECT_EQ(cp1251ToUtf8("\xC0\xFF\xAA"), "АяЄ");
  std::size_t bad = 99;
  EXPECT_FALSE(utf8ToCp1251("ok ✓", &bad));
  EXPECT_EQ(bad, 3u);
  EXPECT_FALSE(utf8ToCp1251("\xC0\xAF"));  // overlong form
  EXPECT_FALSE(utf8ToCp1251("\xD0"));      // cut short
}

TEST(Cp1251, FilesAreUtf8OnlyWhenTheyLookLikeIt) {
  EXPECT_EQ(decodeFileText("plain"), "plain");
  EXPECT_EQ(decodeFileText("Щит"), "Щит");                  // valid UTF-8 with non-ASCII bytes
  EXPECT_EQ(decodeFileText("\xD9\xE8\xF2"), "Щит");         // cp1251
  EXPECT_EQ(encodeFileText("Щит"), "\xD9\xE8\xF2");
  EXPECT_EQ(encodeFileText("✓"), "✓");  // nothing becomes "?"
}

TEST(IniFile, WindowsProfileSemantics) {
  TempDir dir;
  dir.write("s.cfg", "; settings\r\n[Common]\r\n  Cur_Connection =  3  \r\nother=x\r\n\r\n[clou]\r\nserver_ip_adr=10.0.0.1\r\n");
  TIniFile ini(dir.file("s.cfg"));
  EXPECT_EQ(ini.readInteger("common", "cur_connection", 0), 3);
  EXPECT_EQ(ini.readString("CLOU", "SERVER_IP_ADR", ""), "10.0.0.1");
  EXPECT_EQ(ini.readString("clou", "missing", "def"), "def");
  EXPECT_EQ(ini.readInteger("common", "other", -5), -5);
  ini.writeInteger("COMMON", "cur_connection", 7);
  ini.writeString("common", "new_key", "v");
  ini.writeString("MainForm", "Left", "10");
  EXPECT_EQ(dir.read("s.cfg"),
            "; settings\r\n[Common]\r\ncur_connection=7\r\nother=x\r\nnew_key=v\r\n\r\n[clou]\r\nserver_ip_adr=10.0.0.1\r\n"
            "\r\n[MainForm]\r\nLeft=10\r\n");
  TIniFile missing(dir.file("none.cfg"));
  EXPECT_EQ(missing.readInteger("a", "b", 42), 42);
}

TEST(IniFile, NumbersTooLongForTheirTypeAreNoNumbers) {
  long long v = 0;
  // 0x1_0000_0000_0000_0005 would wrap to 5 and 20 decimal nines to a small number.
  for (const char* text : {"0x10000000000000005", "99999999999999999999", "0x8000000000000000"})
    EXPECT_FALSE(parseIniInteger(text, v)) << text;
  EXPECT_TRUE(parseIniInteger("0x7FFFFFFFFFFFFFFF", v));
  EXPECT_EQ(v, 0x7FFFFFFFFFFFFFFFLL);
}

TEST(IniFile, CyrillicValuesAreCp1251OnDisk) {
  TempDir dir;
  TIniFile ini(dir.file("m.cfg"));
  ini.writeString("modem", "name", "Сименс");
  EXPECT_EQ(dir.read("m.cfg"), "[modem]\r\nname=\xD1\xE8\xEC\xE5\xED\xF1\r\n");
  EXPECT_EQ(ini.readString("modem", "name", ""), "Сименс");
}

// Some short Cyrillic texts are, in cp1251, also valid UTF-8: "Щ№5" is D9 B9 35, which a
// reader takes for UTF-8 (an Arabic letter and "5"). Saved in cp1251 they would come back
// as other text.
TEST(IniFile, TextWhoseCp1251BytesLookLikeUtf8ReadsBackAsWritten) {
  TempDir dir;
  for (const std::string text : {"Щ№5", "ВЁ", "РЎ"}) {
    TIniFile ini(dir.file("zpr417.cfg"));
    ini.writeString("common", "clou_title", text);
    EXPECT_EQ(ini.readString("common", "clou_title", ""), text);
    SaveConnectionList({text + "=Opto(1)"}, dir.file("connection.cfg"));
    EXPECT_EQ(LoadConnectionList(dir.file("connection.cfg")), std::vector<std::string>{text + "=Opto(1)"});
  }
}

// A tool that adds its byte order mark to a file that already has one leaves two: the
// first section is still a section, before and after a key is written.
TEST(IniFile, TwoByteOrderMarksHideNoSection) {
  TempDir dir;
  dir.write("s.cfg", "\xEF\xBB\xBF\xEF\xBB\xBF[common]\r\ncur_connection=2\r\n");
  TIniFile ini(dir.file("s.cfg"));
  EXPECT_EQ(ini.readInteger("common", "cur_connection", 0), 2);
  ini.writeString("clou", "server_ip_adr", "10.0.0.1");
  EXPECT_EQ(ini.readInteger("common", "cur_connection", 0), 2);
  EXPECT_EQ(ini.sectionNames(), (std::vector<std::string>{"common", "clou"}));
}

TEST(ConnectionStore, MissingOrEmptyFileGivesTheOpticalPort) {
  TempDir dir;
  EXPECT_EQ(LoadConnectionList(dir.file("connection.cfg")), std::vector<std::string>{"Opto(1)"});
  dir.write("connection.cfg", "\r\n  \r\n");
  EXPECT_EQ(LoadConnectionList(dir.file("connection.cfg")), std::vector<std::string>{"Opto(1)"});
}

TEST(ConnectionStore, SortedCaseInsensitiveAndCp1251OnDisk) {
  TempDir dir;
  // A cp1251 line and a UTF-8 file both read; the list is sorted ignoring case.
  dir.write("connection.cfg", "\xF9\xE8\xF2=RS232(2)\r\nb=Opto\r\nA=RS485(3)\r\n\xD0\xE5\xE7\xE5\xF0\xE2=Opto\r\n");
  const auto lines = LoadConnectionList(dir.file("connection.cfg"));
  EXPECT_EQ(lines, (std::vector<std::string>{"A=RS485(3)", "b=Opto", "Резерв=Opto", "щит=RS232(2)"}));
  SaveConnectionList(lines, dir.file("out.cfg"));
  EXPECT_EQ(dir.read("out.cfg"), "A=RS485(3)\r\nb=Opto\r\n\xD0\xE5\xE7\xE5\xF0\xE2=Opto\r\n\xF9\xE8\xF2=RS232(2)\r\n");
  dir.write("utf8.cfg", "Щит=RS232(2)\n");
  EXPECT_EQ(LoadConnectionList(dir.file("utf8.cfg")), std::vector<std::string>{"Щит=RS232(2)"});
  EXPECT_EQ(ConnectionDisplayName("Щит=RS232(2)"), "Щит");
  EXPECT_EQ(ConnectionDisplayName("RS232(2)"), "RS232(2)");
  EXPECT_EQ(SelectedConnection(lines, 1), "b=Opto");
  EXPECT_EQ(SelectedConnection(lines, 9), "A=RS485(3)");
}

TEST(ConnectionStore, SerialNumberLists) {
  TempDir dir;
  SaveSerialNumberList({"10203040", "1020????"}, dir.file("a.snlst"));
  EXPECT_EQ(LoadSerialNumberList(dir.file("a.snlst")), (std::vector<std::string>{"10203040", "1020????"}));
  EXPECT_TRUE(LoadSerialNumberList(dir.file("none.snlst")).empty());
  ScopedProgramFolder home(dir.path());
  EXPECT_EQ(SerialSaveFilePath(), dir.file("sn_save.cfg"));
  EXPECT_EQ(SerialListFolder(), dir.file("LIST_SN"));
}
