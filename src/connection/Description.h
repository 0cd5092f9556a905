#pragma once
// Connection descriptions: one line of text that names a connection, selects the port
// type, carries the addressing settings and the port's own parameters:
//   name=PREFIX[address,retries,serial,extended](port parameters)
#include <memory>
#include <string>

#include "com/Port.h"

class TConnection;

struct TDescription {
  std::unique_ptr<TPort> port;
  std::string name;
  std::uint8_t netAddress = 0;
  std::uint8_t retries = 0;
  std::string serial;   // empty = network addressing
  int extended = 0;     // 1 = extended protocol; any other value is off
  std::uint8_t portType = kPortUnknown;
  std::string portParams;
};

// Throws "Ошибка создания соединения '<text after the name>'" for an unknown prefix or
// an unclosed bracket; port constructors throw their own parameter errors.
TDescription ParseDescription(const std::string& description);

// Builds the port, reuses an equal open modem port, opens it and takes over the
// addressing settings; the keep-open value of the port.
int ConnectDescription(TConnection& connection, const std::string& description);

// Early frame end (see TConnection) unless the settings file has early_frame_end=0 in
// section "common"; any other value than 0 or 1 is an error that names the key.
bool EarlyFrameEndSetting();

// Network address inside a description, 0 when it has none. Throws like ParseDescription.
int GetNetAddress(const std::string& description);
// The description with its network address replaced; unchanged for an address outside 0..255.
std::string SetNetAddress(const std::string& description, int address);
