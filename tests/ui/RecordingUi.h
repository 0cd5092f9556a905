#pragma once
// The Ui of the widget tests: every box answered with its default (or the answer the test
// sets) and remembered as "title: text"; password prompts answered from `password`.
#include <QCoreApplication>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Ui.h"

class RecordingUi final : public Ui {
 public:
  std::vector<std::string> shown;
  std::optional<std::string> password;
  std::optional<MessageAnswer> answer;
  std::map<std::string, MessageAnswer> answerByTitle;  // wins over `answer` for boxes of that title
  bool pumpEvents = false;  // let the widgets live while a port waits
  std::function<void()> onMessage;  // looks at the screen the moment a box would show

  void processEvents() override {
    if (pumpEvents) QCoreApplication::processEvents();
  }
  MessageAnswer message(MessageIcon, const std::string& title, const std::string& text, MessageButtons,
                        MessageAnswer def) override {
    shown.push_back(title + ": " + text);
    if (onMessage) onMessage();
    if (const auto it = answerByTitle.find(title); it != answerByTitle.end()) return it->second;
    return answer.value_or(def);
  }
  std::optional<std::string> askPassword(const std::string&, const std::string&) override { return password; }
  std::optional<PasswordChange> askNewPassword(const std::string&) override { return std::nullopt; }
  std::optional<std::string> inputBox(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
};

// What was shown besides the change list a Write from the page asks about: for flows about
// what goes out, whose engineer answers it "Да".
inline std::vector<std::string> shownBesidesChangeList(const RecordingUi& ui) {
  std::vector<std::string> out;
  for (const auto& text : ui.shown)
    if (text.rfind("Запись настроек: ", 0) != 0) out.push_back(text);
  return out;
}
