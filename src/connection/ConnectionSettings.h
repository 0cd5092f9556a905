#pragma once
// What the connection settings dialog decides, kept apart from its widgets: how a
// description fills the common fields and the port pages, how the pages' controls turn
// back into port parameter text, and how the finished description is put together.
// The widgets only copy control texts in and out of these records.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ModemPrm.h"
#include "com/Port.h"
#include "com/SerialParams.h"

// The common panel: name and the addressing settings of the frame engine.
struct TCommonFields {
  std::string name;
  int netAddress = 0;
  int retries = 0;
  bool extended = false;
  bool useSerial = false;
  std::string serial = "????????";  // as typed; padded with "?" only when the description is built
};

// The type part of a description: prefix and the text inside the parentheses.
struct TPortPart {
  std::string prefix;
  std::string params;
  bool operator==(const TPortPart&) const = default;
};

// Controls of a serial page as the user sees them: texts and list indexes.
struct TSerialFields {
  std::string port;           // "COM" + number
  std::string baud;
  int parity = 0;             // list index = parity code
  int stopBits = 0;           // list index: 0 = "1", 1 = "2"
  int handshake = 0;          // list index = handshake code
  std::string answerTimeout;
  std::string interCharTimeout;
  bool echo = false;
};

// Controls of the modem page.
struct TModemFields {
  std::string phone;          // without the dialling letter
  int dialType = 1;           // 0 "импульсный" (P), 1 "тональный" (T)
  std::string port;           // "COM" + number
  std::string init;
  std::string waitConnect;
  std::string holdTime;
  std::string baud;
  bool useRlsd = true;
};

// Initial host of the TCP page: the factory address of the converters the service
// departments usually ship.
inline constexpr const char* kDefaultConverterHost = "192.168.1.100";

// The seven edits of the TCP page, in parameter text order.
struct TXPortFields {
  std::string host = kDefaultConverterHost;
  std::string port = "10001";
  std::string answerTimeout = "5000";
  std::string interval = "0";
  std::string openTimeout = "10000";
  std::string delayAfterOpen = "200";
  std::string delayBeforeSend = "25";
};

// What the dialog opens with.
struct TConnectionSettings {
  TCommonFields common;
  // A type without a page (MBUS, CL) keeps its own prefix and parameters until the user
  // picks a page.
  std::optional<TPortPart> kept;
  // The edited port's type (kPortUnknown when the description did not parse) and its
  // own records; the pages of other types show their defaults. A type with a page is
  // the page shown first.
  std::uint8_t portType = kPortUnknown;
  // Why the description did not parse (empty when it did).
  std::string parseError;
  std::string description;
  TSerialParams serial;
  TModemPrm modem;
  TXPortFields xport;
};

// A description that does not parse gives empty settings and no page.
TConnectionSettings SettingsFromDescription(const std::string& description);

// Types that have a page in the dialog, in page order.
const std::vector<std::uint8_t>& PanelTypes();
bool HasPanel(std::uint8_t portType);
// The description prefix of a port type ("Opto", "Модем", ...).
std::string TypePrefix(std::uint8_t portType);

// Serial pages (optical, RS232, RS485, PLC modem, CLOU bench): the default record of the
// page's type, and the record the page opens with.
TSerialParams SerialPanelDefaults(std::uint8_t portType);
TSerialParams SerialPanelRecord(const TConnectionSettings& settings, std::uint8_t portType);
TSerialFields SerialFieldsFrom(const TSerialParams& params);
// Throws when the baud text is not a number; other texts that are not numbers give the
// record's fallbacks (port 1, timeouts 0).
TSerialParams SerialParamsFrom(const TSerialFields& fields);
// Values equal to the type's defaults are not written.
std::string SerialParamsText(std::uint8_t portType, const TSerialParams& params);

// Items of the modem page's baud list; a rate that is not one of them shows as 9600.
const std::vector<std::string>& ModemBaudItems();
// A phone number without "P" or "T" opens as tone dialling.
TModemFields ModemFieldsFrom(const TModemPrm& prm);
// Waits that are not numbers give 15 s (connection) and 10 s (hold).
TModemPrm ModemPrmFrom(const TModemFields& fields);

std::string XPortParamsText(const TXPortFields& fields);

std::string ComName(int number);
// The digits after "COM"; 1 when they are not a port number.
int ComNumber(const std::string& name);
// Index in the port list of the name to select: the name itself when listed, else the first.
int PortListIndex(const std::vector<std::string>& list, const std::string& name);

// Address and repetition edits: a value of 256 or more, or no number, becomes "0".
std::string NormalizeByteText(const std::string& text);
// Numeric edits: digits only (or nothing) and no more than the field holds.
bool NumberTextFits(const std::string& text, std::uint64_t max);

// Free-text fields must not hold the characters that delimit a description. Empty when
// the text is fine, else the message naming the field.
std::string FreeTextError(const std::string& fieldLabel, const std::string& text);

// The description as the dialog writes it; empty without a port part.
std::string BuildDescription(const TCommonFields& common, const std::optional<TPortPart>& port);
