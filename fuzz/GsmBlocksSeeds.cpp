// Writes the seeds of gsm_blocks_fuzz: blocks as the module sends them, built with the
// page's own encoders where it has them (the state blocks it only reads are laid out by
// hand). Usage: gsm_blocks_seeds FOLDER
#include <cstdio>
#include <fstream>
#include <string>

#include "GsmSettings.h"

using namespace gsm;

namespace {

// Each seed is one file in folder holding exactly the given bytes, and an existing file of that
// name is overwritten.
void write(const std::string& folder, const std::string& name, const Bytes& bytes) {
  std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Copies the characters without a terminating zero; callers append '\0' themselves where a block
// ends in one.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

int main(int argc, char** argv) {
  // A wrong argument count returns 2 before anything is written.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  // The texts go through GsmSettings, so the seeds carry the bytes the page's own encoders
  // produce, including a non-ASCII sender name.
  GsmSettings s;
  s.setText(GsmText::Apn, "internet.mts.ru");
  s.setText(GsmText::SmtpHost, "smtp.example.ru");
  s.setText(GsmText::SenderName, "Счетчик №5");
  s.setRecipient(0, "meter@example.ru");
  s.profiles[0].words = {kBitProfileEnabled | kBitNtp | kBitFirstDirection, 0x1F, 0, 0xFFFFFFFF, 7, 0, 60, 1};
  // The sizes 81 and 82 match the wire sizes the fuzzer checks: 81 bytes for these settings texts
  // and 82 for a recipient.
  write(folder, "133-apn", EncodeText(s.apn, 81));
  write(folder, "131-sender", EncodeText(s.senderName, 81));
  write(folder, "000-recipient", EncodeText(s.recipients[0], 82));
  write(folder, "128-smtp", EncodePortHost(465, s.smtpHost));
  // s.ntpHost is not set above, so this seed holds whatever GsmSettings starts with.
  write(folder, "138-ntp", EncodePortHost(123, s.ntpHost));
  write(folder, "001-profile", EncodeProfile(s.profiles[0]));
  write(folder, "137-timers", EncodeTimers(s.timers));
  write(folder, "136-port", EncodeU16(502));
  write(folder, "139-utc", Bytes{0x03});
  write(folder, "250-model", text(std::string("SIM7600E-H") + '\0'));
  write(folder, "251-signal", text(std::string("23/7") + '\0'));
  // These hand-built blocks are 6, 2 and 20 bytes long, the lengths the fuzzer's state,
  // status-flag and synchronisation decoders require.
  write(folder, "255-state", Bytes{0x05, 0xA8, 0x01, 0x00, 0x03, 0x00});
  write(folder, "253-flags", Bytes{0x1D, 0x02});
  write(folder, "254-sync", Bytes{0x80, 0x80, 5, 4, 3, 2, 1, 24, 0, 0, 12, 31, 12, 23, 1, 0, 12, 31, 12, 23});
  return 0;
}
