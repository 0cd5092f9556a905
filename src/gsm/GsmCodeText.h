#pragma once
// What the test window says about the module's state blocks: operation code texts, the
// access technology behind the signal report, the indicator colours, the number formats.
#include <cstdint>
#include <optional>
#include <string>

#include "GsmSettings.h"

namespace gsm {

// The text of an operation, test or synchronisation code (0-255).
std::string GsmCodeText(int code);

// The test result text; on firmware that reports it, the detail number follows the
// codes that carry one.
std::string TestCodeText(const GsmStateRecord& state, bool detailOffered);

// "Профиль 0".."Профиль 3", "Входящие SMS", "Синхронизация времени"; empty for others.
std::string ProfileName(int profile);

// The access technology named by the digit after "/" in the signal report ("LTE (4G)";
// "?" for a character that is not a digit), and the line the test window adds for it.
std::string AccessTechnologyName(char digit);
std::string AccessTechnologyLine(char digit);
// A module text as far as it is printable ASCII (32..127).
std::string PrintablePrefix(const std::string& text);

// Model text, signal report and access technology as the "CSD" panel's hint shows
// them; ":(" when nothing could be read.
std::string ModemInformation(const std::optional<std::string>& model, const std::optional<std::string>& signal);
// The window caption while the signal report is offered.
std::string SignalCaption(const std::string& signal);

std::string Hex2(unsigned value);  // "06"
std::string Hex4(unsigned value);  // "00A8"
// "[dd-mm-yyyy hh:mm:ss]"
std::string FormatTimeStamp(const GsmTimeStamp& t);
std::string SyncAttemptText(const NtpStateBlock& s);  // time of the attempt, then its code text
std::string CorrectionText(const NtpStateBlock& s);   // "[...]  =>  [...]"

enum class IndicatorColor { ButtonFace, Red, Yellow, Lime, Aqua };

struct GsmIndicators {
  IndicatorColor panel = IndicatorColor::ButtonFace;
  IndicatorColor csd = IndicatorColor::ButtonFace;
  IndicatorColor tcp = IndicatorColor::ButtonFace;
  IndicatorColor sms = IndicatorColor::ButtonFace;
  IndicatorColor ntp = IndicatorColor::ButtonFace;
  IndicatorColor send = IndicatorColor::ButtonFace;
  std::optional<std::string> sendCaption;  // empty: the caption stays as it was
};
GsmIndicators IndicatorsFor(const GsmStatusFlags& flags);

}  // namespace gsm
