#pragma once
// What happens on a link besides the frames: the AT lines said to and by a modem, and
// the network and bench events (connect, disconnect, errors, the bench place chosen).
// Ports are built from descriptions far from any window, and the program has one link at
// a time, so they report to one list of listeners for the whole program; with nobody
// listening a report costs a test of an empty list.
#include <string>

enum class LinkLineKind {
  ModemSent,      // an AT line (or "+++") written to a modem
  ModemReceived,  // a line of a modem's reply
  Network,        // TCP converter and bench server events
  Bench,          // the bench control program choosing a place
};

class TLinkEventListener {
 public:
  virtual ~TLinkEventListener() = default;
  virtual void OnLinkLine(LinkLineKind kind, const std::string& text) = 0;
};

void AddLinkEventListener(TLinkEventListener* listener);
void RemoveLinkEventListener(TLinkEventListener* listener);
// True when somebody listens: a port builds its text only then.
bool LinkEventsWanted();
// Modem lines are masked (MaskAtLine) before any listener sees them.
void ReportLinkLine(LinkLineKind kind, const std::string& text);

// Each non-empty line of a modem's reply as a ModemReceived line.
void ReportModemReply(const std::string& text);

// A SIM PIN (and PUK) never reaches a log: "AT+CPIN=1234" becomes "AT+CPIN=**", in
// either letter case, wherever the command stands in the line (the modem's echo too).
std::string MaskAtLine(const std::string& line);
