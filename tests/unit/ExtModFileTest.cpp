// Module configuration files: save and load of the three layouts, and what the file keeps.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "Cp1251.h"
#include "ExtModBlocks.h"
#include "ExtModOperations.h"
#include "TempDir.h"
#include "TextFile.h"

using namespace extmod;

namespace {

// Builds a model of one module kind by writing its code into descriptor bytes 12 and 13, so both
// bytes name the same kind. GSM gets meter firmware 610 and every other kind gets 365.
ExtModModel modelOf(int code) {
  DialogInputs in;
  in.descriptor.bytes[12] = in.descriptor.bytes[13] = static_cast<std::uint8_t>(code);
  in.meterFirmware = code == kModGsm ? 610 : 365;
  return ExtModModel(in);
}

// Runs f and returns the what() text of any std::exception it throws, or "no error" if it returns
// normally. Anything not derived from std::exception passes straight through.
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

// Every field a layout keeps must come back as it was saved.
void expectSameFields(const ExtModModel& a, const ExtModModel& b, std::initializer_list<Field> fields) {
  // For each field, the text, the checked state and the list index must all match. The field's
  // enum value goes into each failure message, so a mismatch names its field.
  for (Field f : fields) {
    EXPECT_EQ(a[f].text, b[f].text) << static_cast<int>(f);
    EXPECT_EQ(a[f].checked, b[f].checked) << static_cast<int>(f);
    EXPECT_EQ(a[f].index, b[f].index) << static_cast<int>(f);
  }
}

// Returns only the nine permission bits of the file's mode. If stat fails, the zero-initialised
// struct makes the result 0.
int modeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return static_cast<int>(st.st_mode & 0777);
}

}  // namespace

// Fills every field the GSM layout keeps, saves, and compares the whole file byte for byte after
// CP1251 decoding. The sections come in a fixed order with CRLF endings, a blank line between
// sections and none after the last.
TEST(ExtModFile, GsmLayoutRoundTripsInItsKeyOrder) {
  TempDir dir;
  ExtModModel m = modelOf(kModGsm);
  m.SetIndex(Field::cbGsmRadioMode, 3);
  m.SetChecked(Field::cbGsmEnableModem, true);
  m.SetText(Field::NetAdrEdit, "255");
  m.SetText(Field::FizAdrEdit, "16383");
  m.SetText(Field::LogAdrEdit, "");  // rewritten to 0
  m.SetIndex(Field::cbAuthMethod, 2);
  m.SetText(Field::GsmApnEdit, "internet.beeline.ru");
  // Cyrillic text has to survive the CP1251 file, which is why the expectation decodes the file
  // back to UTF-8 before comparing.
  m.SetText(Field::GsmApnUserEdit, "пользователь");
  // No key in the expected text carries this value, because the password is kept out of the file.
  m.SetText(Field::GsmApnPasswordEdit, "not stored");
  m.SetText(Field::GsmServerPortEdit, "502");
  m.SetText(Field::MaxClientsEdit, "5");
  m.SetChecked(Field::cbEnableNTP, true);
  m.SetText(Field::NTPServerEdit, "ntp.example");
  m.SetText(Field::NTPPortEdit, "1123");
  m.SetText(Field::UTCEdit, "-2");
  m.SetText(Field::GsmExchangeTimeoutEdit, "61");
  m.SetText(Field::GsmServerTimeoutEdit, "1801");
  m.SetText(Field::GsmRepeatTimeoutEdit, "301");
  m.SetText(Field::NTPSyncTimeEdit, "25");
  m.SetText(Field::NTPAboveTimeEdit, "2");
  m.SetText(Field::NTPBelowTimeEdit, "61");
  ASSERT_TRUE(SaveModFile(m, dir.file("gsm.mod")));
  // csd and router follow the modem and router checkboxes, and only the modem box was ticked.
  // logadr shows the 0 that the empty text became.
  EXPECT_EQ(cp1251ToUtf8(dir.read("gsm.mod")),
            "[GSM]\r\nradio=3\r\ncsd=1\r\nrouter=0\r\n\r\n"
            "[ADDRESS]\r\nnetadr=255\r\nfizadr=16383\r\nlogadr=0\r\n\r\n"
            "[GPRS]\r\nauth=2\r\napn=internet.beeline.ru\r\napnuser=пользователь\r\ntcpport=502\r\nmaxclients=5\r\n"
            "timesync=1\r\nntp=ntp.example\r\nntpport=1123\r\nutc=-2\r\n\r\n"
            "[TIMEOUT]\r\nexchange=61\r\nrestart=1801\r\nrepeate=301\r\nntpsync=25\r\nntpabove=2\r\nntpbelow=61\r\n");

  // A fresh model loads the file. The password typed into it beforehand shows that a load leaves
  // that field alone.
  ExtModModel back = modelOf(kModGsm);
  back.SetText(Field::GsmApnPasswordEdit, "typed here");
  ASSERT_TRUE(LoadModFile(back, dir.file("gsm.mod")));
  // The list includes cbGsmEnableRouter and cbGsmServer, which were never set, so their untouched
  // values must come back too.
  expectSameFields(m, back,
                   {Field::cbGsmRadioMode, Field::cbGsmEnableModem, Field::cbGsmEnableRouter, Field::NetAdrEdit,
                    Field::FizAdrEdit, Field::LogAdrEdit, Field::cbAuthMethod, Field::GsmApnEdit,
                    Field::GsmApnUserEdit, Field::GsmServerPortEdit, Field::cbGsmServer, Field::MaxClientsEdit,
                    Field::cbEnableNTP, Field::NTPServerEdit, Field::NTPPortEdit, Field::UTCEdit,
                    Field::GsmExchangeTimeoutEdit, Field::GsmServerTimeoutEdit, Field::GsmRepeatTimeoutEdit,
                    Field::NTPSyncTimeEdit, Field::NTPAboveTimeEdit, Field::NTPBelowTimeEdit});
  // What a Write would send came back too.
  EXPECT_EQ(back.copies.radioMode, 3);
  // Combo index 2 becomes the authentication value a write would send, and the text "-2" is held
  // as the number -2.
  EXPECT_EQ(back.copies.authIndex, 2);
  EXPECT_EQ(back.copies.timeZone, -2);
  // Whole blocks are compared here against the saved model's copies, not field by field.
  EXPECT_EQ(back.copies.profile0, m.copies.profile0);
  EXPECT_EQ(back.copies.timeouts, m.copies.timeouts);
  EXPECT_EQ(back.copies.apn, m.copies.apn);
  EXPECT_EQ(back.copies.ntpHost, m.copies.ntpHost);
  EXPECT_EQ(back.copies.gsmTcpPort, 502);
  // The APN password is no part of the file and a load leaves it as it was.
  EXPECT_EQ(back[Field::GsmApnPasswordEdit].text, "typed here");
}

// Only the physical address is out of range here, and the save must throw that range error.
TEST(ExtModFile, GsmValuesThatDoNotFitAreNeitherSavedNorSent) {
  TempDir dir;
  ExtModModel m = modelOf(kModGsm);
  m.SetText(Field::GsmServerPortEdit, "0");
  m.SetText(Field::FizAdrEdit, "20000");
  EXPECT_EQ(errorOf([&] { SaveModFile(m, dir.file("a.mod")); }), "Неверный физический адрес (0...16383)");
  // The failed save leaves no file at all, so the check runs before anything is written.
  EXPECT_FALSE(textFileExists(dir.file("a.mod")));
  // A file that says -1 (written where the address did not fit) loads as typed and is refused.
  dir.write("old.mod", "[ADDRESS]\r\nfizadr=-1\r\n[GPRS]\r\nutc=3\r\nmaxclients=x\r\n");
  // The hand-written file has a signless utc, a maxclients that is not a number, and no apn or ntp
  // keys.
  ExtModModel back = modelOf(kModGsm);
  LoadModFile(back, dir.file("old.mod"));
  // The out-of-range -1 comes in unchanged as text, because a load does not throw on it.
  EXPECT_EQ(back[Field::FizAdrEdit].text, "-1");
  // A non-negative zone gains an explicit plus sign on load.
  EXPECT_EQ(back[Field::UTCEdit].text, "+3");
  EXPECT_EQ(back[Field::MaxClientsEdit].text, "1");  // no number: the default
  // The keys missing from the file fall back to the defaults internet and pool.ntp.org.
  EXPECT_EQ(back[Field::GsmApnEdit].text, "internet");
  EXPECT_EQ(back[Field::NTPServerEdit].text, "pool.ntp.org");
  // The range check only comes at Validate, which refuses the loaded address with the same message
  // the save gave.
  EXPECT_EQ(errorOf([&] { Validate(back); }), "Неверный физический адрес (0...16383)");
}

// Round-trips the Ethernet layout. Each link box follows its port: it is ticked for a non-zero
// port and clear for 0. An empty file loads the defaults.
TEST(ExtModFile, EthernetLayoutRoundTripsAndPortsTickTheirLinks) {
  TempDir dir;
  ExtModModel m = modelOf(kModEthernet);
  m.SetText(Field::EthMacEdit, "00:1A:2B:3C:4D:5E");
  m.SetText(Field::EthIpEdit, "10.0.0.2");
  m.SetText(Field::EthMaskEdit, "255.0.0.0");
  m.SetText(Field::EthGateEdit, "10.0.0.1");
  m.SetText(Field::Port1Edit, "4001");
  m.SetText(Field::Port3Edit, "502");
  m.SetChecked(Field::cbRoute2, true);
  m.SetChecked(Field::cbRoute4, true);
  // This is not a number, so the file gets too=10 instead, as the second search below shows.
  m.SetText(Field::ExchangeTimeoutEdit, "abc");
  m.SetText(Field::RecoverTimeoutEdit, "600");
  ASSERT_TRUE(SaveModFile(m, dir.file("eth.mod")));
  const std::string saved = dir.read("eth.mod");
  // Port2 and Port4 were never typed and go out as 0, while rtr2 and rtr4 follow the ticked route
  // boxes. The searches check whole sections, not the whole file.
  EXPECT_NE(saved.find("[LINK]\r\nport1=4001\r\nport2=0\r\nport3=502\r\nport4=0\r\nrtr1=0\r\nrtr2=1\r\nrtr3=0\r\nrtr4=1\r\n"),
            std::string::npos);
  EXPECT_NE(saved.find("[TIMEOUT]\r\ntoo=10\r\ntpm=600\r\n"), std::string::npos);

  ExtModModel back = modelOf(kModEthernet);
  // Port2 is set to 7 first, so the 0 from the file visibly replaces it.
  back.SetText(Field::Port2Edit, "7");
  LoadModFile(back, dir.file("eth.mod"));
  // The saved model is brought to the 10 the file holds, so the comparison can pass.
  m.SetText(Field::ExchangeTimeoutEdit, "10");
  expectSameFields(m, back,
                   {Field::EthMacEdit, Field::EthIpEdit, Field::EthMaskEdit, Field::EthGateEdit, Field::Port1Edit,
                    Field::Port2Edit, Field::Port3Edit, Field::Port4Edit, Field::cbLink1, Field::cbLink2,
                    Field::cbLink3, Field::cbLink4, Field::cbRoute1, Field::cbRoute2, Field::cbRoute3,
                    Field::cbRoute4, Field::ExchangeTimeoutEdit, Field::RecoverTimeoutEdit});
  // The file has port2=0, so link 2 stays clear, and port3=502, so link 3 is ticked.
  EXPECT_FALSE(back[Field::cbLink2].checked);
  EXPECT_TRUE(back[Field::cbLink3].checked);

  // An empty file has no keys, so every field takes its default: a zero MAC, an all-ones mask,
  // port 0 with its link clear, and a recovery timeout of 10.
  dir.write("empty.mod", "");
  LoadModFile(back, dir.file("empty.mod"));
  EXPECT_EQ(back[Field::EthMacEdit].text, "00:00:00:00:00:00");
  EXPECT_EQ(back[Field::EthMaskEdit].text, "255.255.255.255");
  EXPECT_EQ(back[Field::Port3Edit].text, "0");
  EXPECT_FALSE(back[Field::cbLink3].checked);
  EXPECT_EQ(back[Field::RecoverTimeoutEdit].text, "10");
}

// Round-trips the Wi-Fi layout. Unlike the GSM APN password, both Wi-Fi passwords are written as
// typed, and the new file is readable by its owner only.
TEST(ExtModFile, WifiLayoutRoundTripsWithPasswordsInClear) {
  TempDir dir;
  ExtModModel m = modelOf(kModWifi);
  m.SetChecked(Field::cbJAP, true);
  m.SetText(Field::ssidJAPEdit, "Сеть");
  m.SetText(Field::pswJAPEdit, "jap pass");
  m.SetText(Field::macJAPEdit, "AA:BB:CC:DD:EE:FF");
  m.SetChecked(Field::rbManualIPJAP, true);
  m.SetText(Field::ipJAPEdit, "192.168.4.2");
  m.SetText(Field::maskJAPEdit, "255.255.255.0");
  m.SetText(Field::gwJAPEdit, "192.168.4.1");
  m.SetChecked(Field::cbSAP, true);
  m.SetChecked(Field::cbHideSAP, true);
  m.SetText(Field::ssidSAPEdit, "Meter");
  m.SetText(Field::pswSAPEdit, "sap pass");
  m.SetIndex(Field::ecnSAPCombo, 1);
  m.SetText(Field::chlSAPEdit, "11");
  m.SetText(Field::ipSAPEdit, "10.0.0.1");
  m.SetText(Field::maskSAPEdit, "255.0.0.0");
  m.SetText(Field::gwSAPEdit, "10.0.0.1");
  m.SetChecked(Field::rbManualDHCPSAP, true);
  m.SetText(Field::ip1DHCPSAPEdit, "10.0.0.10");
  m.SetText(Field::ip2DHCPSAPEdit, "10.0.0.20");
  m.SetText(Field::ServerPortEdit, "4001");
  m.SetChecked(Field::cbRouter, false);
  m.SetText(Field::NetbiosNameEdit, "KIOSK   ");
  m.SetText(Field::ExchangeTimeoutWIFIEdit, "90");
  m.SetText(Field::RecoverTimeoutWIFIEdit, "2000");
  m.SetText(Field::RepeateConnectWIFIEdit, "15");
  ASSERT_TRUE(SaveModFile(m, dir.file("wifi.mod")));
  // A newly created file gets permission 0600.
  EXPECT_EQ(modeOf(dir.file("wifi.mod")), 0600);
  EXPECT_NE(dir.read("wifi.mod").find("psw=jap pass\r\n"), std::string::npos);
  // The trailing spaces of the NetBIOS name are not written.
  EXPECT_NE(dir.read("wifi.mod").find("nb_name=KIOSK\r\n"), std::string::npos);

  ExtModModel back = modelOf(kModWifi);
  LoadModFile(back, dir.file("wifi.mod"));
  // The list also covers radio buttons, cbServer and cbNetbios that were never set, and these must
  // come back unchanged.
  expectSameFields(m, back,
                   {Field::cbJAP, Field::ssidJAPEdit, Field::pswJAPEdit, Field::macJAPEdit, Field::rbAutoIPJAP,
                    Field::rbManualIPJAP, Field::ipJAPEdit, Field::maskJAPEdit, Field::gwJAPEdit, Field::cbSAP,
                    Field::cbHideSAP, Field::ssidSAPEdit, Field::pswSAPEdit, Field::ecnSAPCombo, Field::chlSAPEdit,
                    Field::ipSAPEdit, Field::maskSAPEdit, Field::gwSAPEdit, Field::rbAutoDHCPSAP,
                    Field::rbManualDHCPSAP, Field::ip1DHCPSAPEdit, Field::ip2DHCPSAPEdit, Field::ServerPortEdit,
                    Field::cbServer, Field::cbRouter, Field::cbNetbios, Field::NetbiosNameEdit,
                    Field::ExchangeTimeoutWIFIEdit, Field::RecoverTimeoutWIFIEdit, Field::RepeateConnectWIFIEdit});
  // Loaded passwords go out with the next write.
  EXPECT_TRUE(back.japPasswordPending && back.sapPasswordPending);
}

// Loads a file with only two JAP keys to show the default of every other Wi-Fi field, then saves
// timeouts that cannot be parsed.
TEST(ExtModFile, WifiDefaultsForMissingKeysAndTimeoutsSavedAsTheyLoad) {
  TempDir dir;
  dir.write("jap.mod", "[JAP]\r\nenable=1\r\nssid=Net\r\n");
  ExtModModel m = modelOf(kModWifi);
  // Index 0 is set first, so the 3 seen afterwards can only come from the load.
  m.SetIndex(Field::ecnSAPCombo, 0);
  LoadModFile(m, dir.file("jap.mod"));
  EXPECT_EQ(m[Field::ecnSAPCombo].index, 3);  // "WPA_WPA2_PSK"
  // With no channel key, the channel defaults to 13.
  EXPECT_EQ(m[Field::chlSAPEdit].text, "13");
  EXPECT_TRUE(m[Field::rbManualDHCPSAP].checked);  // automatic only with dhcp=1
  // With no address-mode key, the JAP address also falls back to the manual choice.
  EXPECT_TRUE(m[Field::rbManualIPJAP].checked);
  EXPECT_EQ(m[Field::ExchangeTimeoutWIFIEdit].text, "60");
  EXPECT_EQ(m[Field::RecoverTimeoutWIFIEdit].text, "1100");
  EXPECT_EQ(m[Field::RepeateConnectWIFIEdit].text, "30");
  // With no port key, the port is 0 and the server box is clear.
  EXPECT_EQ(m[Field::ServerPortEdit].text, "0");
  EXPECT_FALSE(m[Field::cbServer].checked);

  // Empty text, a letter and a lone minus are not numbers. Each such timeout is written as the
  // same default a load gives when its key is missing.
  m.SetText(Field::ExchangeTimeoutWIFIEdit, "");
  m.SetText(Field::RecoverTimeoutWIFIEdit, "x");
  m.SetText(Field::RepeateConnectWIFIEdit, "-");
  ASSERT_TRUE(SaveModFile(m, dir.file("jap.mod")));
  EXPECT_NE(dir.read("jap.mod").find("[TIMEOUT]\r\ntoo=60\r\ntpm=1100\r\ntpp=30\r\n"), std::string::npos);
  // A file made elsewhere may bring characters the module cannot hold.
  dir.write("utf8.mod", "[JAP]\r\nssid=网络\r\n");
  // Chinese characters have no CP1251 code. The load throws, and the message names the key, the
  // section and the file path.
  EXPECT_EQ(errorOf([&] { LoadModFile(m, dir.file("utf8.mod")); }),
            "Недопустимые символы в значении ssid раздела [JAP] файла " + dir.file("utf8.mod"));
}

// Saves a Wi-Fi model over an Ethernet file. The Ethernet sections stay, the file keeps its
// permissions, and no other file is left behind.
TEST(ExtModFile, SavingOverAnotherKindKeepsItsSectionsAndModes) {
  TempDir dir;
  const std::string path = dir.file("site.mod");
  ExtModModel eth = modelOf(kModEthernet);
  eth.SetText(Field::EthIpEdit, "10.0.0.2");
  eth.SetText(Field::Port1Edit, "4001");
  SaveModFile(eth, path);
  ::chmod(path.c_str(), 0640);
  ExtModModel wifi = modelOf(kModWifi);
  wifi.SetText(Field::ServerPortEdit, "23");
  SaveModFile(wifi, path);
  // The 0640 set by chmod survives the second save, unlike the 0600 that a newly created Wi-Fi
  // file gets.
  EXPECT_EQ(modeOf(path), 0640);
  ExtModModel back = modelOf(kModEthernet);
  LoadModFile(back, path);
  // The values from the first, Ethernet save are still there after the Wi-Fi save.
  EXPECT_EQ(back[Field::EthIpEdit].text, "10.0.0.2");
  EXPECT_EQ(back[Field::Port1Edit].text, "4001");
  // Both layouts are found in the one file, while GSM, never saved here, is not.
  EXPECT_TRUE(FileHoldsLayout(kModEthernet, path));
  EXPECT_TRUE(FileHoldsLayout(kModWifi, path));
  EXPECT_FALSE(FileHoldsLayout(kModGsm, path));
  ExtModModel wifiBack = modelOf(kModWifi);
  LoadModFile(wifiBack, path);
  EXPECT_EQ(wifiBack[Field::ServerPortEdit].text, "23");
  // Nothing but the file itself is left in the folder.
  std::vector<std::string> names;
  // Collects the file names in the folder, and the only one allowed is the saved file.
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"site.mod"});
}

// For kinds without a file layout, save and load just return false, throw nothing and write
// nothing.
TEST(ExtModFile, KindsWithoutLayoutAndFilesThatCannotBeUsed) {
  TempDir dir;
  for (int code : {kModNone, kModRsRf, kModNbIot, kModUnnamed}) {
    ExtModModel m = modelOf(code);  // its lists are empty: a validation would fail
    EXPECT_FALSE(HasFileLayout(code));
    // This call is not inside errorOf, so a throw would fail the test. The validation that would
    // fail on the empty lists therefore never runs.
    EXPECT_FALSE(SaveModFile(m, dir.file("x.mod")));
    EXPECT_FALSE(LoadModFile(m, dir.file("x.mod")));
  }
  // None of the four failed saves created the file.
  EXPECT_FALSE(textFileExists(dir.file("x.mod")));
  ExtModModel m = modelOf(kModEthernet);
  // A missing file is an error whose message carries the path, not a false return.
  EXPECT_EQ(errorOf([&] { LoadModFile(m, dir.file("missing.mod")); }), "Файл " + dir.file("missing.mod") + " не найден");
  // A folder that does not exist makes the save throw. Only the fact that it throws is checked,
  // not the text.
  EXPECT_NE(errorOf([&] { SaveModFile(m, dir.file("no/such/folder.mod")); }), "no error");
}
