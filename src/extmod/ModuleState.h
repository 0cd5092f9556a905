#pragma once
// What the module's state blocks say, in the words and colours the state view shows:
// the Ethernet report (69/155), the Wi-Fi report (69/180), the GSM flags, state codes,
// signal report and time stamps. Plain tables and decoders; the view's loop is in
// ModuleStateView.h.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace extmod {

// The colours of the indicator shapes. Face is the dialog's own button face: the idle look.
enum class LampColour { Face, Red, Lime, Green, Yellow, Aqua, Fuchsia, Cream, White, Black };
// 0xRRGGBB of every colour but Face, which belongs to the desktop.
std::uint32_t LampRgb(LampColour colour);

// One indicator shape: its colour and the hint shown when the mouse rests on it.
struct Lamp {
  LampColour colour = LampColour::Face;
  std::string hint;
  bool operator==(const Lamp&) const = default;
};

// ---- Ethernet and Wi-Fi connections ----

// A TCP connection of an Ethernet or Wi-Fi module: 0 closed, 20 waiting, 23 connecting,
// 28 disconnecting, 129 receiving, 131 sending; any other code is undefined.
Lamp ConnectionLamp(std::uint8_t code);

// ---- Ethernet: 69/155 ----

inline constexpr std::uint8_t kBlockEthState = 155;
inline constexpr int kEthStateSize = 5;  // module state and its four connections

struct EthernetState {
  Lamp module;                  // LinkShape
  std::array<Lamp, 4> links;    // Link1Shape..Link4Shape
  bool operator==(const EthernetState&) const = default;
};
// At least kEthStateSize bytes ("Блок данных поврежден" otherwise).
EthernetState DecodeEthernetState(const std::vector<std::uint8_t>& block);

// ---- Wi-Fi: 69/180 ----

inline constexpr std::uint8_t kBlockWifiState = 180;
inline constexpr int kWifiStateSize = 48;

// The addresses a link of the Wi-Fi module uses right now.
struct CurrentParameters {
  std::string ip, mask, gate, mac;
  bool operator==(const CurrentParameters&) const = default;
};

struct WifiState {
  Lamp module;                  // WIFIShape
  Lamp jap;                     // JAPShape: the link to the external access point
  Lamp sap;                     // SAPShape: the module's own access point
  std::array<Lamp, 5> links;    // Link01Shape..Link05Shape
  CurrentParameters japNow, sapNow;  // JAPSetupPanel, SAPSetupPanel
};
// At least kWifiStateSize bytes ("Блок данных поврежден" otherwise).
WifiState DecodeWifiState(const std::vector<std::uint8_t>& block);

// The stage a restarting Wi-Fi module is at, as added to "Перезапуск": "" for 0,
// " (Инициализация)" for 1 ... " (Готово)" for 255, " (Неопределено)" otherwise.
std::string RestartStageText(std::uint8_t stage);
// The link to the external access point (byte 12) and the own access point (byte 26).
Lamp JapLamp(std::uint8_t code);
Lamp SapLamp(std::uint8_t code);

// ---- GSM module of a two-slot meter ----

struct GsmLamps {
  Lamp csd, tcp, ntp;  // CsdShape, TcpShape, NtpShape
  bool operator==(const GsmLamps&) const = default;
};
// From the low byte of the module's state flags (69/253).
GsmLamps GsmLampsFor(std::uint8_t flags);

// A state code as four upper-case hexadecimal digits and its text: "0005 - Готовность".
std::string StateCodeText(std::uint8_t code);

// The status line for a signal report (69/251): " CSQ=" and the report as far as it is
// printable, with the access technology named after a "/" and its digit at the end
// (" CSQ=23/7 - LTE (4G)"); " CSQ=" alone for an empty report.
std::string SignalStatusText(const std::vector<std::uint8_t>& report);

// The two time stamps of the last successful correction from the NTP state block
// (69/254, 20 bytes): "[dd-mm-yyyy hh:mm:ss]  =>  [dd-mm-yyyy hh:mm:ss]".
std::string CorrectionStampsText(const std::vector<std::uint8_t>& block);

// The list beside InfoEdit: "-", "Rev.", "IMEI", "IMSI", "CCID", and the block each item
// reads (0 for "-": nothing is read).
inline constexpr int kInfoItems = 5;
std::uint8_t InfoItemBlock(int index);
// What InfoEdit shows for an item's answer: its data as text up to its end (or a zero).
std::string InfoText(const std::vector<std::uint8_t>& answer);

// The spinner beside StateBtn: character counter mod 8 of
// em dash, em dash, "\", "\", "|", "|", "/", "/".
std::string SpinnerText(std::uint8_t counter);

// What the state view shows and the flags its loop reads: the dialog puts this on the
// screen; nothing of it is kept in the widgets. Idle, every lamp has the face colour.
struct StateView {
  bool running = false;       // the loop runs (StateBtn down)
  bool stop = false;          // ends the loop at the top of its next cycle
  bool resetRequest = false;  // "Перезапуск" pressed while the view runs
  bool syncRequest = false;   // "Синхронизировать" pressed while the view runs
  std::uint8_t spinner = 0;
  std::string spinnerText;    // ShowLabel
  // GSM module of a two-slot meter.
  GsmLamps gsm;
  std::string gsmState, ntpState, ntpLast;  // GsmStateEdit, NtpStateEdit, NtpLastStateEdit
  int infoIndex = 0;          // cbInfo
  std::string info;           // InfoEdit
  // Ethernet and Wi-Fi modules.
  EthernetState ethernet;
  WifiState wifi;
};

}  // namespace extmod
