#pragma once
// The Ui of the tests: prompts are answered from queues, every message is recorded,
// and a prompt nobody scripted fails the test (the strict message-box harness).
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "Ui.h"

class ScriptedUi final : public Ui {
 public:
  struct Shown {
    MessageIcon icon;
    std::string title, text;
  };

  ScriptedUi();
  ~ScriptedUi() override;

  std::deque<std::optional<std::string>> passwords;       // nullopt = "Отмена"
  std::deque<std::optional<PasswordChange>> newPasswords;
  std::deque<MessageAnswer> answers;
  std::vector<Shown> messages;
  std::vector<std::string> passwordPrompts;  // "caption|prompt" of every prompt shown
  std::deque<std::optional<std::string>> secrets;  // what is typed into masked input boxes
  std::vector<std::string> secretOffers;           // "caption|initial" of every masked input box
  // Presses the wait window's "Отмена" after this many event pumps (-1 = never).
  int cancelAfterPumps = -1;
  bool ctrlAlt = false;  // Ctrl and Alt held down
  int pumps = 0;

  void processEvents() override;
  MessageAnswer message(MessageIcon icon, const std::string& title, const std::string& text,
                        MessageButtons buttons, MessageAnswer defaultAnswer) override;
  std::optional<std::string> askPassword(const std::string& caption, const std::string& prompt) override;
  std::optional<PasswordChange> askNewPassword(const std::string& caption) override;
  bool ctrlAltDown() override { return ctrlAlt; }
  std::optional<std::string> inputBox(const std::string& caption, const std::string& prompt,
                                      const std::string& initial) override;
  std::optional<std::string> inputSecret(const std::string& caption, const std::string& prompt,
                                         const std::string& initial) override;
};
