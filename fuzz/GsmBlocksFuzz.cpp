// The GSM module's answers to reads of parameter 69, of any size, through every decoder
// the page and the test window use. A reply shorter than its layout fails with the
// damaged-block text and nothing else; a text reply is cut and zero-filled and goes back
// out as it came in; numeric and record replies go back out byte for byte; every text
// shown is valid UTF-8 and holds the module's cp1251 bytes; the page shows list items
// that exist; what a numeric edit shows is what it stores.
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Cp1251.h"
#include "FuzzSupport.h"
#include "GsmCodeText.h"
#include "GsmEditRules.h"
#include "GsmGates.h"
#include "GsmPageModel.h"
#include "GsmSettings.h"

using namespace gsm;

namespace {

std::string hex(const Bytes& b) {
  static const char* const digits = "0123456789ABCDEF";
  std::string s;
  for (const auto v : b) {
    s += digits[v >> 4];
    s += digits[v & 0xF];
    s += ' ';
  }
  return s;
}

// A decoder either takes the reply or, exactly when it is shorter than needed, refuses it
// with the damaged-block text.
template <typename T>
std::optional<T> decoded(const Bytes& d, int needed, const char* name, const std::function<T()>& decode) {
  try {
    T value = decode();
    FUZZ_CHECK(static_cast<int>(d.size()) >= needed, std::string(name) + " took a reply of " +
                                                         std::to_string(d.size()) + " bytes");
    return value;
  } catch (const std::runtime_error& e) {
    FUZZ_CHECK(static_cast<int>(d.size()) < needed, std::string(name) + " refused a whole reply: " + e.what());
    FUZZ_CHECK(e.what() == DamagedBlockText(), std::string(name) + " failed with " + fuzz::Shown(e.what()));
    return std::nullopt;
  }
}

Bytes prefix(const Bytes& d, std::size_t n) { return Bytes(d.begin(), d.begin() + static_cast<long>(n)); }

void checkShownText(const std::string& text, const char* what) {
  FUZZ_CHECK(isValidUtf8(text), std::string(what) + " is not valid UTF-8: " + fuzz::Shown(text));
}

// forceZeroAt 80: the texts of blocks 128..138 (81 bytes out); 81: recipients (82 bytes out).
void checkTextField(const std::uint8_t* data, int length, std::size_t forceZeroAt, std::size_t wireSize) {
  const TextField f = DecodeText(data, length, forceZeroAt);
  // Taken as far as it goes, up to its own zero and the forced one, and zero after that.
  std::size_t end = 0;
  while (end < f.size() && end < static_cast<std::size_t>(std::max(length, 0)) && end < forceZeroAt &&
         data[end] != 0)
    ++end;
  for (std::size_t i = 0; i < f.size(); ++i)
    FUZZ_CHECK(i < end ? f[i] == data[i] : f[i] == 0, "text field byte " + std::to_string(i) + " is wrong");
  // Written back as it came, read again unchanged.
  const Bytes wire = EncodeText(f, wireSize);
  FUZZ_CHECK(wire.size() == wireSize && wire.back() == 0, "a text block goes out with a wrong size or end");
  FUZZ_CHECK(DecodeText(wire.data(), static_cast<int>(wire.size()), forceZeroAt) == f,
             "a text block does not read back as written: " + hex(wire));
  // What the page shows is the module's text, and typing it back gives the same bytes.
  const std::string shown = FieldText(f);
  checkShownText(shown, "a text field");
  // (An edit takes 80 characters; a recipient read with 81 keeps them until it is edited.)
  const auto typed = MakeTextField(shown);
  FUZZ_CHECK(typed && (end > kTextMaxChars || *typed == f), "typing the shown text " + fuzz::Shown(shown) + " gives other bytes");
}

void checkBlocks(const Bytes& d) {
  const int n = static_cast<int>(d.size());
  const std::uint8_t* p = d.data();

  checkTextField(p, n, kTextMaxChars, 81);
  checkTextField(p, n, kTextMaxChars + 1, 82);

  if (const auto ph = decoded<std::pair<std::uint16_t, TextField>>(d, 2, "port and host", [&] {
        std::pair<std::uint16_t, TextField> v;
        DecodePortHost(p, n, v.first, v.second);
        return v;
      })) {
    const Bytes wire = EncodePortHost(ph->first, ph->second);
    FUZZ_CHECK(wire.size() == 83, "port and host go out with " + std::to_string(wire.size()) + " bytes");
    std::uint16_t port = 0;
    TextField host{};
    DecodePortHost(wire.data(), static_cast<int>(wire.size()), port, host);
    FUZZ_CHECK(port == ph->first && host == ph->second, "port and host do not read back: " + hex(wire));
  }
  if (const auto r = decoded<ProfileRecord>(d, 30, "profile", [&] { return DecodeProfile(p, n); }))
    FUZZ_CHECK(EncodeProfile(*r) == prefix(d, 30), "a profile record does not go back out as read: " + hex(d));
  if (const auto t = decoded<std::array<std::uint16_t, 8>>(d, 16, "timers", [&] { return DecodeTimers(p, n); }))
    FUZZ_CHECK(EncodeTimers(*t) == prefix(d, 16), "the timers do not go back out as read: " + hex(d));
  if (const auto v = decoded<std::uint16_t>(d, 2, "word", [&] { return DecodeU16(p, n); }))
    FUZZ_CHECK(EncodeU16(*v) == prefix(d, 2), "a word does not go back out as read");
  decoded<std::uint8_t>(d, 1, "byte", [&] { return DecodeU8(p, n); });

  // Read-only texts (model, signal report, IMEI): the module's bytes up to the zero.
  const std::string plain = DecodePlainText(p, n);
  checkShownText(plain, "a plain text");
  std::size_t zero = 0;
  while (zero < d.size() && d[zero] != 0) ++zero;
  const auto bytes = utf8ToCp1251(plain);
  FUZZ_CHECK(bytes && *bytes == std::string(d.begin(), d.begin() + static_cast<long>(zero)),
             "a plain text does not hold the module's bytes");
  checkShownText(ModemInformation(plain, plain), "the modem information");
  checkShownText(ModemInformation(std::nullopt, plain), "the modem information");
  checkShownText(SignalCaption(plain), "the signal caption");
  checkShownText(PrintablePrefix(plain), "a printable prefix");
  ModemFamily(plain);

  if (const auto s = decoded<GsmStateRecord>(d, 6, "state", [&] { return DecodeStateRecord(p, n); })) {
    checkShownText(TestCodeText(*s, true), "a test code text");
    checkShownText(TestCodeText(*s, false), "a test code text");
    checkShownText(GsmCodeText(s->operation), "an operation code text");
    checkShownText(ProfileName(s->profile), "a profile name");
  }
  if (const auto f = decoded<GsmStatusFlags>(d, 2, "status flags", [&] { return DecodeStatusFlags(p, n); })) {
    const GsmIndicators ind = IndicatorsFor(*f);
    if (ind.sendCaption) checkShownText(*ind.sendCaption, "the send caption");
  }
  if (const auto s = decoded<NtpStateBlock>(d, 20, "synchronisation state", [&] { return DecodeNtpState(p, n); })) {
    checkShownText(SyncAttemptText(*s), "a synchronisation attempt");
    checkShownText(CorrectionText(*s), "a correction");
  }
}

// The page shown for a record filled from the reply: list items that exist, whatever
// bytes the module keeps.
void checkPage(const Bytes& d) {
  if (d.size() < 8) return;
  GsmPageModel m;
  m.gates = GsmGates(d[0] % 8 + 1, d[1] | (d[2] << 8));
  m.settings.radioMode = d[3];
  m.settings.authMethod = d[4];
  m.settings.smtpSecurity = d[5];
  m.settings.utcOffset = static_cast<std::int8_t>(d[6]);
  m.settings.flags() = d[7] | static_cast<std::uint32_t>(d[7]) << 20;
  for (std::size_t w = 0; w < 8 && 9 + 2 * w < d.size(); ++w)
    m.settings.timers[w] = static_cast<std::uint16_t>(d[8 + 2 * w] | d[9 + 2 * w] << 8);
  const GsmPageTexts t = PageTextsOf(m);
  FUZZ_CHECK(t.radioItem >= 0 && t.radioItem < kRadioItems, "radio list item " + std::to_string(t.radioItem));
  FUZZ_CHECK(t.authItem >= 0 && t.authItem < kAuthItems, "authentication list item " + std::to_string(t.authItem));
  FUZZ_CHECK(t.sslItem >= 0 && t.sslItem < kSslItems, "security list item " + std::to_string(t.sslItem));
  checkShownText(t.utc, "the UTC text");
}

// A numeric edit: the text it shows stores what the typed text stored.
void checkEdits(const std::string& text) {
  const EditValue u = EditU16(text, 300);
  FUZZ_CHECK(u.stored >= 0 && u.stored <= 0xFFFF, "a word edit stores " + std::to_string(u.stored));
  FUZZ_CHECK(EditU16(u.shown, 300).stored == u.stored, "word edit " + fuzz::Shown(text) + " shows " +
                                                            fuzz::Shown(u.shown) + " but stores " +
                                                            std::to_string(u.stored));
  const EditValue z = EditUtc(text);
  FUZZ_CHECK(z.stored >= -128 && z.stored <= 127, "the UTC edit stores " + std::to_string(z.stored));
  FUZZ_CHECK(EditUtc(z.shown).stored == z.stored, "UTC edit " + fuzz::Shown(text) + " shows " + fuzz::Shown(z.shown) +
                                                      " but stores " + std::to_string(z.stored));
  for (const int security : {0, 1, 2}) {
    const EditValue s = EditSmtpPort(text, security);
    FUZZ_CHECK(EditSmtpPort(s.shown, security).stored == s.stored,
               "SMTP port edit " + fuzz::Shown(text) + " shows " + fuzz::Shown(s.shown) + " but stores " +
                   std::to_string(s.stored));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the reply's size: a decoder that reads past it is caught.
  const Bytes reply(data, data + size);
  checkBlocks(reply);
  checkPage(reply);
  checkEdits(std::string(reply.begin(), reply.end()));
  return 0;
}
