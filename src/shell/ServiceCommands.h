#pragma once
// The meter service commands of the main window. They run with the link open (the
// guarded runner opens and closes it) and take their argument from the macro line.
#include <ctime>
#include <functional>
#include <string>

class TDevice;

// The local time at the moment of the call; tests give a fixed one.
using TClockFn = std::function<std::tm()>;
std::tm LocalNow();

// Writes the meter's clock (parameter 32): a small correction first, and when the meter
// wants a password for it, the main password and the full setting.
void SyncTime(TDevice& device, const TClockFn& now = LocalNow);
// argument: the new password; empty = ask in the password change dialog.
void NewParol(TDevice& device, const std::string& argument);
// argument: the address (modulo 256; no number, or a multiple of 256 other than 0, is an
// error); empty = the loop position + 1 (loopIndex -1: no loop).
void SetNetAdr(TDevice& device, const std::string& argument, int loopIndex);
// argument: the baud rate, 9600 when empty.
void SetBaudRate(TDevice& device, const std::string& argument);

struct TMeterIdentity {
  std::string typeText, serialNumber, userNumber;
};
// Reads the identity; the caller holds the link open.
TMeterIdentity ReadIdentity(TDevice& device);
