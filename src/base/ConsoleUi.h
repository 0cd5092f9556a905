#pragma once
// The Ui of the command-line tools: messages go to standard error as one line
// ("title: text"), a password prompt is answered from the command line once and then
// from the terminal, and Ctrl+C presses the wait window's cancel button.
#include <optional>
#include <string>

#include "Ui.h"

class ConsoleUi final : public Ui {
 public:
  // terminalPrompts = false (unattended runs): a prompt beyond the given password counts
  // as cancelled instead of asking the terminal.
  explicit ConsoleUi(std::optional<std::string> password, bool terminalPrompts = true);
  ~ConsoleUi() override;

  void processEvents() override;
  MessageAnswer message(MessageIcon icon, const std::string& title, const std::string& text,
                        MessageButtons buttons, MessageAnswer defaultAnswer) override;
  std::optional<std::string> askPassword(const std::string& caption, const std::string& prompt) override;
  std::optional<PasswordChange> askNewPassword(const std::string& caption) override;
  std::optional<std::string> inputBox(const std::string& caption, const std::string& prompt,
                                      const std::string& initial) override;

  // True once Ctrl+C was pressed (also outside an exchange).
  static bool interrupted();

 private:
  std::optional<std::string> password_;
  bool terminalPrompts_;
};
