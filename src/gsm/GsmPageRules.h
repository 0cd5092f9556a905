#pragma once
// Decisions of the GSM settings page about the settings record, kept out of the widgets:
// the TCP server box and port, and the recipient's profile switches.
#include <optional>
#include <string>

#include "GsmSettings.h"

namespace gsm {

inline constexpr const char* kDefaultServerPort = "10001";

// The text the server port edit takes after the "Режим TCP-сервера" box changed to
// checked; empty optional when the edit keeps its text.
std::optional<std::string> ServerPortAfterCheck(bool checked, std::uint16_t port);

// Bit 8 of the profile's word 0: the module serves the recipient.
bool ProfileEnabled(const GsmSettings& s, int profile);
void SetProfileEnabled(GsmSettings& s, int profile, bool on);

// "Очистить": recipient and selection go; profile 0 keeps the module-wide flags, which
// only live there because the record has room for them.
void ClearRecipient(GsmSettings& s, int profile);

// The commands "Тестовая передача" and "Синхронизировать сейчас" leave for Special.
inline constexpr int kCommandTest = 1;
inline constexpr int kCommandSync = 2;
// The command Special sends. A macro has no button to press: unattended, with nothing
// pending, Special sends the test transmission of the selected profile, so that the run
// has a transmission to watch and report on rather than succeeding at nothing.
int SpecialCommand(int pending, bool unattended);

}  // namespace gsm
