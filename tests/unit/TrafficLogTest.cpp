// The traffic log behind the monitor window and --trace: decoded lines in every frame
// mode, the engine's verdicts, the ring of records, filters, the text file and the
// masking of passwords and PINs.
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "AtLine.h"
#include "Connection.h"
#include "Crc16.h"
#include "Device.h"
#include "FakePort.h"
#include "IniFile.h"
#include "LinkEvents.h"
#include "LoopbackPeers.h"
#include "ScriptedUi.h"
#include "TempDir.h"
#include "TextFile.h"
#include "TrafficLog.h"
#include "XPort.h"

namespace {

// Every record 5 ms after the one before, at a fixed time of day.
TTrafficLog::Clock steppedClock() {
  // The counter is shared by copies of the clock, and each call adds 5 before returning. Lines
  // print times counted from the first record, so they read 0, 5, 10.
  auto t = std::make_shared<std::int64_t>(1000);
  return {[t] { return *t += 5; }, [] { return std::string("10:15:03.221"); }};
}

// A meter behind a fake port that answers in the frame's own mode, and a log listening.
struct LoggedDevice {
  ScriptedUi ui;
  TDevice dev;
  FakePort* port = nullptr;
  // Uses the default record limit, which no test here comes near.
  TTrafficLog log{TTrafficLog::kDefaultMaxRecords, steppedClock()};
  std::function<Bytes(const Bytes& frame)> reply;  // empty: a correct answer with status 0 and data 11 22

  // Addressed as 1 and by the serial number sn. The log is added as a listener of the connection,
  // so it sees each frame sent and received.
  LoggedDevice(bool serial, int extended, const std::string& sn = "10203040") {
    auto p = std::make_unique<FakePort>();
    port = p.get();
    dev.Connection->Port = std::move(p);
    dev.Connection->NetAddress = 1;
    dev.Connection->UseSerialNumber = serial;
    dev.Connection->SerialNumber = sn;
    dev.Connection->ExtendedProtocol = extended;
    dev.Connection->AddListener(&log);
    // reply, when set, replaces the default answer for every request.
    port->respond = [this](const Bytes& f) { return std::vector<Bytes>{reply ? reply(f) : answer(f, 0, {0x11, 0x22})}; };
  }
  // Copies the request's header up to the body offset, plus the function and parameter, then
  // appends status, data and two CRC bytes. In extended mode byte 3 holds the frame length, and
  // the CRC is complemented in serial or extended modes.
  Bytes answer(const Bytes& f, std::uint8_t status, const Bytes& data) const {
    const int at = dev.Connection->BodyOffset();
    Bytes a(f.begin(), f.begin() + at + 2);
    if (!dev.Connection->UseSerialNumber && dev.Connection->ExtendedProtocol != 1) a[0] = f[0];
    a.push_back(status);
    a.insert(a.end(), data.begin(), data.end());
    a.resize(a.size() + 2);
    if (dev.Connection->ExtendedProtocol == 1) a[3] = static_cast<std::uint8_t>(a.size());
    PutCrc(a.data(), a.size() - 2, dev.Connection->UseSerialNumber || dev.Connection->ExtendedProtocol == 1);
    return a;
  }
  // The decoded parts of all lines (between the direction and " | "), padding dropped.
  std::vector<std::string> decoded() const {
    std::vector<std::string> out;
    for (const auto& l : log.Lines(TrafficFilter::All)) {
      // Column 23 is where the decoded text starts: a 7-character time, a blank, the 12-character
      // clock, a blank, the direction and a blank.
      std::string d = l.substr(23, l.find(" | ") - 23);
      // The decoded text is padded so that " | " lines up, so trailing blanks are cut here.
      out.push_back(d.erase(d.find_last_not_of(' ') + 1));
    }
    return out;
  }
};

}  // namespace

TEST(TrafficLog, DecodesRequestAndAnswerInEveryFrameMode) {
  struct Case {
    const char* mode;
    bool serial;
    int extended;
    std::string sentLine, answerDecoded;
  };
  const Case cases[] = {
      {"N", false, 0, "      0 10:15:03.221 > N адр=1 чтение пар=69 инд=130 данные=2" + std::string(18, ' ') + " | 01 03 45 82 00 00 3A 1D",
       "N адр=1 чтение пар=69 статус=0 (ОК) данные=2"},
      {"S", true, 0, "", "S сн=10203040 чтение пар=69 статус=0 (ОК) данные=2"},
      {"NX", false, 1, "", "NX адр=1 сч=1 чтение пар=69 статус=0 (ОК) данные=2"},
      {"SX", true, 1, "", "SX сн=10203040 сч=1 чтение пар=69 статус=0 (ОК) данные=2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    LoggedDevice t(c.serial, c.extended);
    t.dev.ReadParam(69, 130);
    const auto lines = t.log.Lines(TrafficFilter::All);
    ASSERT_EQ(lines.size(), 2u);
    // Only the mode-N case gives the whole request line; the other modes check the decoded parts
    // only.
    if (!c.sentLine.empty()) {
      // The CRC of the mode-N frame, as the engine computes it.
      Bytes f{0x01, 0x03, 0x45, 0x82, 0x00, 0x00, 0, 0};
      PutCrc(f.data(), 6, false);
      char crc[8];
      std::snprintf(crc, sizeof crc, "%02X %02X", f[6], f[7]);
      std::string expected = c.sentLine;
      expected.replace(expected.find("3A 1D"), 5, crc);
      EXPECT_EQ(lines[0], expected);
    }
    // The request reads alike in all modes except for the address part and, in extended modes, the
    // counter сч=1.
    EXPECT_EQ(t.decoded()[0], std::string(c.mode) + (c.serial ? " сн=10203040" : " адр=1") +
                                  (c.extended ? " сч=1" : "") + " чтение пар=69 инд=130 данные=2");
    EXPECT_EQ(t.decoded()[1], c.answerDecoded);
    // The answer's raw bytes begin with FF in serial or extended modes, and with the address 01 in
    // mode N.
    EXPECT_EQ(lines[1].substr(lines[1].find(" | "), 5), std::string(" | ") + (c.serial || c.extended ? "FF" : "01"));
    // The answer is timed 5 after the request by the stepped clock.
    EXPECT_EQ(lines[1].substr(0, 23), "      5 10:15:03.221 < ");
  }
}

TEST(TrafficLog, NamesFunctionsAndTheMetersStatusText) {
  LoggedDevice t(false, 0);
  // Status 3 makes TryPassword fail, and the line names the failure with the meter's status text.
  t.reply = [&](const Bytes& f) { return t.answer(f, 3, {}); };
  EXPECT_FALSE(t.dev.TryPassword(1, "11112222"));
  t.reply = nullptr;
  // Phase 2 appears in the decoded request as "фаза 2".
  t.dev.Phase = 2;
  t.dev.ReadParam(20, 0);
  const auto d = t.decoded();
  ASSERT_EQ(d.size(), 4u);
  // The decoded password request shows only the data length, 8.
  EXPECT_EQ(d[0], "N адр=1 пароль пар=0 инд=1 данные=8");
  EXPECT_EQ(d[1], "N адр=1 пароль пар=0 статус=3 (Аргумент недоступен) данные=0");
  EXPECT_EQ(d[2], "N адр=1 чтение фаза 2 пар=20 инд=0 данные=2");
}

// Each failure the engine can decide, as the line shows it.
TEST(TrafficLog, ShowsTheEnginesVerdictOnReceivedFrames) {
  // Each case spoils the answer in its own way. ReadParam must throw, and the decoded answer line
  // must show the engine's verdict.
  struct Case {
    const char* what;
    bool serial;
    std::string mask;
    std::function<Bytes(LoggedDevice&, const Bytes&)> reply;
    std::string decoded;
  };
  const Case cases[] = {
      {"crc", false, "10203040", [](LoggedDevice& t, const Bytes& f) { auto a = t.answer(f, 0, {}); a.back() ^= 1; return a; },
       "ошибка CRC"},
      {"header", false, "10203040", [](LoggedDevice& t, const Bytes& f) {
         auto a = t.answer(f, 0, {});
         a[0] = 7;  // another meter's address, its CRC right
         // The CRC is recomputed, so only the header is wrong.
         PutCrc(a.data(), a.size() - 2, false);
         return a;
       }, "ошибка заголовка"},
      {"echo", false, "10203040", [](LoggedDevice&, const Bytes& f) { return f; }, "эхо"},
      {"short", false, "10203040", [](LoggedDevice&, const Bytes&) { return Bytes{0x01, 0x03, 0x00}; }, "короткий ответ"},
      {"collision", true, "1020????", [](LoggedDevice& t, const Bytes& f) { auto a = t.answer(f, 0, {}); a[12] ^= 0x40; return a; },
       "коллизия"},
      {"crc under a full serial number", true, "10203040",
       [](LoggedDevice& t, const Bytes& f) { auto a = t.answer(f, 0, {}); a[12] ^= 0x40; return a; }, "ошибка CRC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The same flip of byte 12 is a collision when the serial number has wildcards, and a CRC
    // error under a full serial number.
    LoggedDevice t(c.serial, 0, c.mask);
    // c is captured by reference, and the row outlives t.
    t.reply = [&](const Bytes& f) { return c.reply(t, f); };
    EXPECT_THROW(t.dev.ReadParam(0, 0), std::exception);
    const auto d = t.decoded();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[1], c.decoded);
  }
}

TEST(TrafficLog, PasswordsNeverReachARecordOrTheSink) {
  // Uses serial and extended mode together.
  LoggedDevice t(true, 1);
  std::string sunk;
  t.log.SetSink([&](const std::string& l) { sunk += l + "\n"; });
  t.reply = [&](const Bytes& f) {
    const int at = t.dev.Connection->BodyOffset();
    // Only the read of sub-index 130 is answered, with 82 bytes of '7'.
    return t.answer(f, 0, f[at] == 0x03 && f[at + 2] == 130 ? Bytes(82, '7') : Bytes{});
  };
  t.dev.TryPassword(0, "11112222");
  t.dev.WriteParam(69, 135, 0, 4, reinterpret_cast<const std::uint8_t*>("5555"));
  t.dev.ReadParam(69, 130);
  std::string all;
  for (const auto& r : t.log.Records()) all += r.text + "\n";
  // Neither the records nor the sink may hold a run of the password, the written "5555" or the
  // data read from 130. The password request must appear masked byte for byte.
  for (const std::string& text : {all, sunk}) {
    EXPECT_EQ(text.find("31 31 31 31"), std::string::npos) << text;
    EXPECT_EQ(text.find("35 35 35 35"), std::string::npos) << text;
    EXPECT_EQ(text.find("37 37 37 37"), std::string::npos) << text;
    EXPECT_NE(text.find(" 1F 00 00 ** ** ** ** ** ** ** ** "), std::string::npos) << text;
  }
  // The sink must have received exactly the lines that Lines(All) gives, in the same order.
  EXPECT_EQ(sunk, [&] {
    std::string s;
    for (const auto& l : t.log.Lines(TrafficFilter::All)) s += l + "\n";
    return s;
  }());
}

TEST(TrafficLog, KeepsTheNewestRecordsFiltersAndStartsAgainAfterClear) {
  TTrafficLog log(100, steppedClock());
  // One fixed mode-N read frame is used for both directions.
  const std::uint8_t frame[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0xCA, 0x45};
  // 130 pairs plus one network line make 261 records, with ids 1 to 261.
  for (int i = 0; i < 130; ++i) {
    log.OnFrame({FrameDirection::Sent, frame, 8, 2000 + i, FrameVerdict::Sent, 1});
    log.OnFrame({FrameDirection::Received, frame, 8, 2000 + i, FrameVerdict::Ok, 1});
  }
  log.OnLinkLine(LinkLineKind::Network, "соединение TCP установлено");
  ASSERT_EQ(log.Records().size(), 100u);
  EXPECT_EQ(log.Records().front().id, 162u);  // 261 records made, the newest 100 kept
  // The kept ids are 162..261. The sent records are the odd ids 163..259, 49 of them, and the
  // received ones are the even ids 162..260, 50 of them.
  EXPECT_EQ(log.Lines(TrafficFilter::Sent).size(), 49u);
  EXPECT_EQ(log.Lines(TrafficFilter::Received).size(), 50u);
  // The second argument selects the records from id 259 on: 259, 260 and 261.
  EXPECT_EQ(log.Lines(TrafficFilter::All, 259).size(), 3u);
  // substr(7) skips the time column.
  EXPECT_EQ(log.Lines(TrafficFilter::All).back().substr(7), " 10:15:03.221 * сеть: соединение TCP установлено");
  // Clear empties the records but not the id counter, so the next record is 262, while its printed
  // time restarts at 0.
  log.Clear();
  EXPECT_TRUE(log.Records().empty());
  log.OnFrame({FrameDirection::Sent, frame, 8, 9000, FrameVerdict::Sent, 1});
  EXPECT_EQ(log.Lines(TrafficFilter::All),
            std::vector<std::string>{"      0 10:15:03.221 > N адр=1 чтение пар=0 инд=0 данные=2" + std::string(21, ' ') +
                                     " | 01 03 00 00 00 00 CA 45"});
  EXPECT_EQ(log.Records().back().id, 262u);
}

TEST(TrafficLog, ModemLinesAreMaskedBeforeAnyListener) {
  TTrafficLog log(100, steppedClock());
  // The log receives link lines until RemoveLinkEventListener, after which ATZ is not recorded.
  AddLinkEventListener(&log);
  ReportLinkLine(LinkLineKind::ModemSent, "AT+CPIN=1234");
  // The reply is split at CRLF into separate lines. Both quoted arguments of +CPIN are masked, in
  // lower case as in upper.
  ReportModemReply("at+cpin=\"12345678\",\"4321\"\r\nOK\r\n");
  ReportLinkLine(LinkLineKind::ModemSent, "ATE1;+CPIN=9999;+CREG?");
  RemoveLinkEventListener(&log);
  ReportLinkLine(LinkLineKind::ModemSent, "ATZ");  // nobody listens any more
  const std::vector<std::string> expected{
      "      0 10:15:03.221 > модем: AT+CPIN=**",
      "      5 10:15:03.221 < модем: at+cpin=**",
      "     10 10:15:03.221 < модем: OK",
      "     15 10:15:03.221 > модем: ATE1;+CPIN=**;+CREG?",
  };
  EXPECT_EQ(log.Lines(TrafficFilter::All), expected);
  // MaskAtLine leaves a command that carries no PIN unchanged.
  EXPECT_EQ(MaskAtLine("AT+CREG?"), "AT+CREG?");
}

TEST(TrafficLog, SettingsKeyLimitsTheRecords) {
  TempDir dir;
  dir.write("a.cfg", "[common]\r\nmonitor_frames=500\r\n");
  dir.write("b.cfg", "[common]\r\nmonitor_frames=5\r\n");
  dir.write("c.cfg", "[common]\r\n");
  // 500 is taken, 5 is rejected, and a file without the key gives 10000.
  EXPECT_EQ(TrafficMaxRecords(TIniFile(dir.file("a.cfg"))), 500u);
  EXPECT_THROW(TrafficMaxRecords(TIniFile(dir.file("b.cfg"))), std::runtime_error);
  EXPECT_EQ(TrafficMaxRecords(TIniFile(dir.file("c.cfg"))), 10000u);
}

TEST(TrafficLog, SavedFileHoldsTheLinesAndAFailedSaveKeepsTheOldFile) {
  TempDir dir;
  const std::vector<std::string> lines{"      0 10:15:03.221 > 01 03 | N адр=1", "      5 10:15:03.226 * сеть: x"};
  // The lines read back unchanged, and the raw file uses CRLF endings and cp1251 text.
  SaveTrafficLines(dir.file("t.txt"), lines);
  EXPECT_EQ(readTextFileLines(dir.file("t.txt")), lines);
  std::ifstream raw(dir.file("t.txt"), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
  EXPECT_NE(bytes.find("\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("\xE0\xE4\xF0"), std::string::npos);  // "адр" in cp1251

  // A folder that cannot be written: the message names the file, the old one stays.
  ASSERT_EQ(::mkdir(dir.file("ro").c_str(), 0755), 0);
  // Saved once while the folder is still writable, so there is an old file to keep.
  SaveTrafficLines(dir.file("ro/t.txt"), lines);
  ::chmod(dir.file("ro").c_str(), 0555);
  // root ignores folder permissions, so the read-only case runs only for other users.
  if (::geteuid() != 0) {
    try {
      SaveTrafficLines(dir.file("ro/t.txt"), {"new"});
      ADD_FAILURE() << "saved into a read-only folder";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "Не удается записать файл " + dir.file("ro/t.txt") + ": нет прав на запись в папку");
    }
    EXPECT_EQ(readTextFileLines(dir.file("ro/t.txt")), lines);
  }
  ::chmod(dir.file("ro").c_str(), 0755);
  // For root, a save into /sys checks the same message instead.
  if (::geteuid() == 0) {
    // root writes everywhere but in the kernel's own folders
    try {
      SaveTrafficLines("/sys/t.txt", lines);
      ADD_FAILURE() << "saved into /sys";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "Не удается записать файл /sys/t.txt: нет прав на запись в папку");
    }
  }
  // Each errno value maps to its own reason in the message.
  EXPECT_EQ(TrafficFileError("/x/t.txt", ENOSPC), "Не удается записать файл /x/t.txt: диск заполнен");
  EXPECT_EQ(TrafficFileError("/x/t.txt", EROFS), "Не удается записать файл /x/t.txt: диск доступен только для чтения");
  // A file dropped without Commit leaves nothing behind.
  { TTraceFile dropped(dir.file("gone.txt")); dropped.Write("x"); }
  EXPECT_FALSE(textFileExists(dir.file("gone.txt")));
}

// The link's own events reach the log as the ports report them: a TCP converter's
// connect and close, and the AT dialogue with a modem with its PIN masked.
TEST(TrafficLog, RecordsNetworkEventsAndModemLines) {
  ScriptedUi ui;
  TTrafficLog log(100, steppedClock());
  AddLinkEventListener(&log);
  {
    // A local TCP listener plays the converter, and the port's settings string starts with its
    // host and port.
    TcpListener converter;
    TXPort port("127.0.0.1," + std::to_string(converter.port()) + ",500,,1000,0,0");
    port.Open();
    port.Close();
    const std::string endpoint = "127.0.0.1:" + std::to_string(converter.port());
    // Three network lines are expected: connecting, established and closed.
    const std::vector<std::string> expected{"* сеть: соединение TCP с " + endpoint, "* сеть: соединение TCP установлено",
                                            "* сеть: соединение TCP закрыто: " + endpoint};
    std::vector<std::string> got;
    for (const auto& r : log.Records()) got.push_back(std::string(1, r.direction) + " " + r.text);
    EXPECT_EQ(got, expected);
  }
  log.Clear();
  FakePort modem;
  // The fake modem echoes each command and then adds OK.
  modem.respond = [](const Bytes& f) {
    Bytes reply(f);  // the modem's echo, then its result
    for (char c : std::string("\r\nOK\r\n")) reply.push_back(static_cast<std::uint8_t>(c));
    return std::vector<Bytes>{reply};
  };
  // The PIN sent by CommandExpectOk is masked in the command and in the modem's echo alike.
  TAtLine(modem, 0).CommandExpectOk("+CPIN=4321", 1);
  RemoveLinkEventListener(&log);
  std::vector<std::string> got;
  for (const auto& r : log.Records()) got.push_back(std::string(1, r.direction) + " " + r.text);
  // The echo and OK arrive as separate records.
  EXPECT_EQ(got, (std::vector<std::string>{"> модем: AT+CPIN=**", "< модем: AT+CPIN=**", "< модем: OK"}));
}
