#pragma once
// The Ui of the widget tests: every box answered with its default (or the answer the test
// sets) and remembered as "title: text"; password prompts answered from `password`.
#include <QCoreApplication>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Ui.h"

class RecordingUi final : public Ui {
 public:
  std::vector<std::string> shown;
  std::optional<std::string> password;
  std::optional<MessageAnswer> answer;
  bool pumpEvents = false;  // let the widgets live while a port waits
  std::function<void()> onMessage;  // looks at the screen the moment a box would show

  void processEvents() override {
    if (pumpEvents) QCoreApplication::processEvents();
  }
  MessageAnswer message(MessageIcon, const std::string& title, const std::string& text, MessageButtons,
                        MessageAnswer def) override {
    shown.push_back(title + ": " + text);
    if (onMessage) onMessage();
    return answer.value_or(def);
  }
  std::optional<std::string> askPassword(const std::string&, const std::string&) override { return password; }
  std::optional<PasswordChange> askNewPassword(const std::string&) override { return std::nullopt; }
  std::optional<std::string> inputBox(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
};
