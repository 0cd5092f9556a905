#pragma once
// The extension module dialog's model: what the dialog was opened for, the byte-exact
// working copies of the module's blocks, and the state of every control of the current
// page (texts, ticks, list choices). The widgets only show this model and pass every
// edit through SetText/SetChecked/SetIndex, which apply the field rules (a number field
// rewrites itself, a port ticks its connection box, ...). Read, file load, validation
// and Write work on the same model, with or without a window.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "ModuleIdentity.h"
#include "ModuleState.h"

namespace extmod {

using Block82 = std::array<std::uint8_t, 82>;  // zero-terminated text field as held

// The time server the form offers, and the one a file without its key gets.
inline constexpr const char* kDefaultTimeServer = "pool.ntp.org";

// Every control of the dialog whose state lives in the model. The names are those of
// the form's controls.
enum class Field {
  None,
  // Serial interfaces page: group 1 and group 2 (lists: type, baud, stop bits, parity).
  cbInterface1, cbBaud1, cbStop1, cbParity1,
  cbInterface2, cbBaud2, cbStop2, cbParity2,
  // GSM page.
  cbGsmCSD, cbGsmSMS, cbGsmGPRS, cbGsmROUTER,  // display only
  cbGsmRadioMode, cbAuthMethod,
  cbGsmEnableModem, cbGsmEnableRouter, cbGsmServer, cbEnableNTP,
  GsmApnEdit, GsmApnUserEdit, GsmApnPasswordEdit,
  GsmServerPortEdit, MaxClientsEdit,
  GsmExchangeTimeoutEdit, GsmServerTimeoutEdit, GsmRepeatTimeoutEdit,
  NTPServerEdit, NTPPortEdit, UTCEdit, NTPSyncTimeEdit, NTPAboveTimeEdit, NTPBelowTimeEdit,
  NetAdrEdit, FizAdrEdit, LogAdrEdit,
  // Ethernet page.
  EthMacEdit, EthIpEdit, EthMaskEdit, EthGateEdit,
  Port1Edit, Port2Edit, Port3Edit, Port4Edit,
  cbLink1, cbLink2, cbLink3, cbLink4,
  cbRoute1, cbRoute2, cbRoute3, cbRoute4,
  ExchangeTimeoutEdit, RecoverTimeoutEdit,
  // Wi-Fi page.
  cbJAP, ssidJAPEdit, pswJAPEdit, macJAPEdit, rbAutoIPJAP, rbManualIPJAP, ipJAPEdit, maskJAPEdit, gwJAPEdit,
  cbSAP, ssidSAPEdit, cbHideSAP, pswSAPEdit, ecnSAPCombo, chlSAPEdit, ipSAPEdit, maskSAPEdit, gwSAPEdit,
  rbAutoDHCPSAP, rbManualDHCPSAP, ip1DHCPSAPEdit, ip2DHCPSAPEdit, cbShowPasswords,
  cbServer, ServerPortEdit, cbRouter, cbNetbios, NetbiosNameEdit,
  ExchangeTimeoutWIFIEdit, RecoverTimeoutWIFIEdit, RepeateConnectWIFIEdit,
  Count
};

// What the dialog was opened for; fixed for its lifetime.
struct DialogInputs {
  ModuleDescriptor descriptor;  // of the chosen slot
  int meterFirmware = 0;
  int slot = 2;                 // 2 slot 1, 3 slot 2; also the index of the slot's interface in 23
};

// The byte-exact working copies, in their transfer layouts (little-endian words).
struct WorkingCopies {
  std::array<std::uint8_t, 16> timeouts{};     // 69/137, eight words
  std::array<std::uint8_t, 27> ethernet{};     // 69/111
  std::array<std::uint8_t, 20> jap{};          // 69/173
  std::array<std::uint8_t, 24> sap{};          // 69/174
  std::array<std::uint8_t, 4> tcpServer{};     // 69/175 (+1 spare)
  std::array<std::uint8_t, 16> netbios{};      // 69/176
  Block82 japSsid{}, japPassword{}, sapSsid{}, sapPassword{};
  Block82 apn{}, apnUser{}, apnPassword{};
  std::array<std::uint8_t, 30> profile0{};     // 69/1
  std::uint16_t ntpPort = 0;
  Block82 ntpHost{};
  std::int8_t timeZone = 0;
  std::uint8_t netAddress = 0;
  std::uint8_t radioMode = 0;
  std::uint8_t authIndex = 0;                  // list index: module value + 1
  std::uint16_t logicalAddress = 0, physicalAddress = 0;
  std::uint16_t gsmTcpPort = 0;
  std::string serial;                          // key of the password scrambling
};

// State of one control.
struct FieldState {
  std::string text;   // edits
  bool checked = false;  // check boxes and radio buttons
  int index = -1;     // lists: -1 no selection
};

struct ExtModModel {
  // Throws "Неизвестный модуль расширения" for a module code outside 0..6: there is no
  // page for it.
  explicit ExtModModel(const DialogInputs& inputs);

  DialogInputs inputs;
  int moduleCode = 0;   // descriptor byte 13 on a two-slot meter, else byte 12
  bool twoSlot = false;
  int channel = 2;      // the slot number until the meter refuses the channel, then -1 for good

  WorkingCopies copies;
  std::uint32_t accessMemo = 0;

  // The password blocks (APN, JAP, SAP) go out only when their field was typed into,
  // refilled by a read or loaded from a file since that block's last successful write.
  bool apnPasswordPending = false, japPasswordPending = false, sapPasswordPending = false;

  // A Read of this dialog completed without error: only then may Write run.
  bool readComplete = false;
  std::string status;   // the status line (" Версия ПО: ...", " CSQ=...")
  StateView view;       // the live state view and its requests

  std::array<FieldState, static_cast<std::size_t>(Field::Count)> fields;

  const FieldState& operator[](Field f) const { return fields[static_cast<std::size_t>(f)]; }

  // Edits, as the person makes them: each applies the field's rule and updates the
  // working copies at once; other fields may change with it (the caller shows the
  // whole model again afterwards).
  // A number field keeps a value that does not fit it as typed, and its copy keeps the
  // last value that fitted: the validation names the field before anything is sent.
  // SetText returns false and changes nothing when the text holds a character that
  // cp1251 cannot hold (the module could not show it); the caller shows the model again.
  bool SetText(Field f, const std::string& text);
  void SetChecked(Field f, bool checked);
  void SetIndex(Field f, int index);

  // The enable rules of the page when no operation runs (Wi-Fi fields follow their
  // boxes and radio buttons; display-only fields are never enabled).
  bool Enabled(Field f) const;

  FieldState& mutableField(Field f) { return fields[static_cast<std::size_t>(f)]; }
};

// The fields that let only the digits 0-9 (and backspace) through the keyboard.
bool DigitsOnly(Field f);

}  // namespace extmod
