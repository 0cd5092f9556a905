#pragma once
// "COM" + n on this platform. A link ports/COM<n> in the program folder wins (how a
// user pins a number to /dev/serial/by-id/... and how tests pin it to a pty);
// otherwise COM1..COM32 are /dev/ttyS0..31, COM33..COM64 /dev/ttyUSB0..31 and
// COM65..COM96 /dev/ttyACM0..31.
#include <string>
#include <vector>

// Empty when n names no device.
std::string ComDevicePath(int n);

// The device a person should look for when COMn does not open: the target of a pinned
// link as written in it, the pinned file itself, the default device, or, for a number
// with no default, the link that would pin it.
std::string ComDeviceShownPath(int n);

// Fills list with "COM" + n, ascending, for every n that resolves to a device that is
// really there: a pinned link whose target exists, or a default device backed by
// hardware (not the phantom ttyS nodes every PC kernel creates).
void EnumerateComPorts(std::vector<std::string>& list);
