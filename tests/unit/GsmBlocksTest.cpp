// Byte layouts of the GSM module's blocks and the page's numeric edits.
#include <gtest/gtest.h>

#include "GsmEditRules.h"
#include "GsmSettings.h"

using namespace gsm;

namespace {

// Expected block: the text's bytes followed by zeros up to size. A longer text would be cut to
// size.
Bytes textBytes(const std::string& s, std::size_t size) {
  Bytes b(s.begin(), s.end());
  b.resize(size, 0);
  return b;
}

}  // namespace

// An 81-byte text block holds up to 80 characters, zeros after the text, and a last byte that is
// always zero.
TEST(GsmBlocks, TextFieldsAreCp1251WithZerosAfterTheTextAndTheLastByteForced) {
  GsmSettings s;
  ASSERT_TRUE(s.setText(GsmText::Apn, "Точка"));
  EXPECT_EQ(EncodeText(s.apn, 81), textBytes("\xD2\xEE\xF7\xEA\xE0", 81));
  EXPECT_EQ(s.text(GsmText::Apn), "Точка");
  // 90 characters typed: 80 kept, byte 80 of the 81-byte block is the terminator.
  ASSERT_TRUE(s.setText(GsmText::SmtpUser, std::string(90, 'u')));
  const Bytes user = EncodeText(s.smtpUser, 81);
  EXPECT_EQ(user, textBytes(std::string(80, 'u'), 81));
  // Passwords take one character less, as their edit does.
  ASSERT_TRUE(s.setText(GsmText::SmtpPassword, std::string(90, 'p')));
  // Of the 90 characters typed, 79 are kept.
  EXPECT_EQ(s.text(GsmText::SmtpPassword), std::string(79, 'p'));
  // Characters cp1251 has no place for are refused, the field keeps its text.
  EXPECT_FALSE(s.setText(GsmText::Apn, "internet\u4E2D"));
  EXPECT_EQ(s.text(GsmText::Apn), "Точка");
}

TEST(GsmBlocks, PortAndHostBlocksAre83BytesLittleEndian) {
  GsmSettings s;
  ASSERT_TRUE(s.setText(GsmText::NtpHost, "ntp.example"));
  // The port comes first, low byte first (0x34, then 0x12), followed by the 81-byte host text: 2 +
  // 81 = 83 bytes.
  const Bytes block = EncodePortHost(0x1234, s.ntpHost);
  ASSERT_EQ(block.size(), 83u);
  EXPECT_EQ(block[0], 0x34);
  EXPECT_EQ(block[1], 0x12);
  EXPECT_EQ(Bytes(block.begin() + 2, block.end()), textBytes("ntp.example", 81));
  std::uint16_t port = 0;
  TextField host{};
  DecodePortHost(block.data(), 83, port, host);
  EXPECT_EQ(port, 0x1234);
  EXPECT_EQ(FieldText(host), "ntp.example");
}

// Eight 32-bit words would need 32 bytes but only 30 are sent, so word 7 loses its upper two
// bytes.
TEST(GsmBlocks, ProfileRecordSends30BytesOfItsEightWords) {
  ProfileRecord r;
  for (std::uint32_t w = 0; w < 8; ++w) r.words[w] = 0x01020304u * (w + 1);
  const Bytes b = EncodeProfile(r);
  ASSERT_EQ(b.size(), 30u);
  // Words go low byte first, so 0x01020304 becomes 04 03 02 01.
  EXPECT_EQ((Bytes{b[0], b[1], b[2], b[3]}), (Bytes{0x04, 0x03, 0x02, 0x01}));
  EXPECT_EQ((Bytes{b[28], b[29]}), (Bytes{0x20, 0x18}));  // low half of word 7 (0x08101820)
  const ProfileRecord back = DecodeProfile(b.data(), 30);
  for (std::size_t w = 0; w < 7; ++w) EXPECT_EQ(back.words[w], r.words[w]) << w;
  // From 30 bytes, words 0 to 6 come back whole and word 7 only as its low half, 0x1820.
  EXPECT_EQ(back.words[7], 0x1820u);
}

// Eight 16-bit values, low byte first, 16 bytes in all.
TEST(GsmBlocks, TimerBlockIsEightLittleEndianWords) {
  const Bytes b = EncodeTimers({300, 60, 1800, 60, 24, 1, 60, 1});
  EXPECT_EQ(b, (Bytes{0x2C, 0x01, 60, 0, 0x08, 0x07, 60, 0, 24, 0, 1, 0, 60, 0, 1, 0}));
  EXPECT_EQ(DecodeTimers(b.data(), 16)[2], 1800);
}

TEST(GsmBlocks, TextRepliesStopAtTheirDataAndLeaveNoStaleBytes) {
  // A reply shorter than the layout is taken as far as it goes.
  const Bytes shortReply{'a', 'b', 'c'};
  // A reply shorter than the layout decodes without error as far as it goes.
  TextField f = DecodeText(shortReply.data(), 3);
  EXPECT_EQ(f, *MakeTextField("abc"));
  // Bytes after the text's own zero are not kept.
  const Bytes stale{'x', 0, 'y', 'z'};
  // Decoding stops at the first zero, so "yz" is dropped.
  EXPECT_EQ(DecodeText(stale.data(), 4), *MakeTextField("x"));
  // The byte at the forced position is zero whatever the module sent.
  const Bytes full(82, 'q');
  // Without the third argument, 82 bytes of 'q' keep 80 characters. Passing 81 keeps 81, so that
  // argument sets where the zero is forced.
  EXPECT_EQ(FieldText(DecodeText(full.data(), 82)), std::string(80, 'q'));
  EXPECT_EQ(FieldText(DecodeText(full.data(), 82, 81)), std::string(81, 'q'));
}

// Each decoder gets fewer bytes than its layout needs (29 of 30, 15 of 16, 1 of 2, 0 of 1, 5 of 6,
// 19 of 20, 1 of 83) and must throw rather than read past the data.
TEST(GsmBlocks, NumericAndRecordRepliesShorterThanTheirLayoutAreDamaged) {
  const Bytes b(29, 0);
  const auto damaged = [&](auto f) {
    try {
      f();
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(damaged([&] { DecodeProfile(b.data(), 29); }), "Блок данных поврежден");
  EXPECT_EQ(damaged([&] { DecodeTimers(b.data(), 15); }), "Блок данных поврежден");
  EXPECT_EQ(damaged([&] { DecodeU16(b.data(), 1); }), "Блок данных поврежден");
  EXPECT_EQ(damaged([&] { DecodeU8(b.data(), 0); }), "Блок данных поврежден");
  EXPECT_EQ(damaged([&] { DecodeStateRecord(b.data(), 5); }), "Блок данных поврежден");
  EXPECT_EQ(damaged([&] { DecodeNtpState(b.data(), 19); }), "Блок данных поврежден");
  std::uint16_t port = 0;
  TextField host{};
  EXPECT_EQ(damaged([&] { DecodePortHost(b.data(), 1, port, host); }), "Блок данных поврежден");
}

// Operation, test and profile are single bytes. Detail is a signed 16-bit value, low byte first,
// so FD FF gives -3.
TEST(GsmBlocks, StatusBlocks) {
  const Bytes state{0x05, 0xA8, 0x02, 0x00, 0xFD, 0xFF};
  const auto r = DecodeStateRecord(state.data(), 6);
  EXPECT_EQ(r.operation, 5);
  EXPECT_EQ(r.test, 0xA8);
  EXPECT_EQ(r.profile, 2);
  EXPECT_EQ(r.detail, -3);
  // Two result bytes are followed by three 6-byte times: seconds, minutes, hours, day, month and a
  // two-digit year. The first time has day 4 and year 26, which becomes 2026; the third has hour
  // 7.
  Bytes sync{0x65, 0xE3, 1, 2, 3, 4, 5, 26, 10, 20, 30, 31, 12, 25, 11, 21, 7, 1, 1, 26};
  const auto n = DecodeNtpState(sync.data(), 20);
  EXPECT_EQ(n.lastSuccess, 0x65);
  EXPECT_EQ(n.lastAttempt, 0xE3);
  EXPECT_EQ(n.attemptTime.day, 4);
  EXPECT_EQ(n.attemptTime.year, 2026);
  EXPECT_EQ(n.correctedTo.hour, 7);
}

TEST(GsmEditRules, NumbersFallbacksAndWhatTheEditShows) {
  struct Case {
    const char* text;
    long long stored;
    const char* shown;
  };
  // "70000" wraps modulo 65536 to 4464 and "-1" wraps to 65535, and the edit then shows the
  // wrapped number. Empty or non-numeric text stores the fallback 7 but keeps showing what was
  // typed. "+12" stores 12 and keeps its plus sign.
  for (const Case& c : {Case{"70000", 4464, "4464"}, Case{"10001", 10001, "10001"}, Case{"", 7, ""},
                        Case{"abc", 7, "abc"}, Case{"+12", 12, "+12"}, Case{"-1", 65535, "65535"}}) {
    const auto v = EditU16(c.text, 7);
    EXPECT_EQ(v.stored, c.stored) << c.text;
    EXPECT_EQ(v.shown, c.shown) << c.text;
  }
  // UTC is a signed byte, so "200" wraps to 200 - 256 = -56. "x" stores 3, and a leading plus
  // stays as typed.
  for (const Case& c : {Case{"+3", 3, "+3"}, Case{"-5", -5, "-5"}, Case{"200", -56, "-56"}, Case{"x", 3, "x"},
                        Case{"+0", 0, "+0"}}) {
    const auto v = EditUtc(c.text);
    EXPECT_EQ(v.stored, c.stored) << c.text;
    EXPECT_EQ(v.shown, c.shown) << c.text;
  }
  // The SMTP port falls back to its security mode's default, and says so.
  EXPECT_EQ(EditSmtpPort("", 2).shown, "587");
  EXPECT_EQ(EditSmtpPort("70000", 1).stored, 465);
  EXPECT_EQ(EditSmtpPort("2525", 1).stored, 2525);
  EXPECT_EQ(EditSmtpPort("x", 0).stored, 25);
}
