#pragma once
// What a write will change in the module: the page's record against the record the
// meter held when it was read, one line per field the engineer would recognise on the
// page. Passwords show only that they changed, never a value.
#include <optional>
#include <string>
#include <vector>

#include "GsmGates.h"
#include "GsmSettings.h"

namespace gsm {

struct GsmChange {
  std::string caption;
  std::string oldText;
  std::string newText;
  bool secret = false;  // a password: the texts are empty, the line says only that it changed
};

inline constexpr const char* kChangedSecret = "(изменён)";
inline constexpr const char* kChangeQuestionCaption = "Запись настроек";

// The fields that differ, in the order of the page. With gates, fields the meter's
// firmware does not take are left out: a write does not send them.
std::vector<GsmChange> ChangeList(const GsmSettings& before, const GsmSettings& after,
                                  const std::optional<GsmGates>& gates = std::nullopt);

// "Точка доступа: "internet" -> "m2m.example"", "Пароль SMTP: (изменён)".
std::string ChangeLine(const GsmChange& change);

// The question a write asks before it sends the changes; a long list is cut after
// maxLines lines with the number of the others.
std::string ChangeQuestion(const std::vector<GsmChange>& changes, const std::string& serial, std::size_t maxLines = 25);

}  // namespace gsm
