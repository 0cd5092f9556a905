#pragma once
// The Ui of the desktop program: message boxes, the password dialogs, the input box and
// the wait window, all on top of the main window.
#include <QPointer>

#include "Ui.h"

class QLabel;
class QWidget;
class TWaitForm;

class QtUi final : public Ui {
 public:
  QtUi() = default;
  ~QtUi() override;

  // The window dialogs and the wait window are centred on.
  void setOwner(QWidget* owner) { owner_ = owner; }
  // Panel 0 of the main window's status bar: the wait window turns a bar in it.
  void setBusyIndicator(QLabel* label);
  // The wait window while a TWait guard lives, else nullptr.
  TWaitForm* waitForm() const;

  void processEvents() override;
  MessageAnswer message(MessageIcon icon, const std::string& title, const std::string& text,
                        MessageButtons buttons, MessageAnswer defaultAnswer) override;
  MessageAnswer report(MessageIcon icon, const std::string& title, const std::string& text, MessageButtons buttons,
                       MessageAnswer defaultAnswer) override;
  std::optional<std::string> askPassword(const std::string& caption, const std::string& prompt) override;
  std::optional<PasswordChange> askNewPassword(const std::string& caption) override;
  std::optional<std::string> inputBox(const std::string& caption, const std::string& prompt,
                                      const std::string& initial) override;
  std::optional<std::string> inputSecret(const std::string& caption, const std::string& prompt,
                                         const std::string& initial) override;
  bool ctrlAltDown() override;

 protected:
  void waitWindowShown() override;
  void waitWindowHidden() override;
  void waitStatusChanged(const std::string& text) override;

 private:
  QWidget* dialogParent() const;
  MessageAnswer showBox(MessageIcon icon, const std::string& title, const std::string& text, MessageButtons buttons,
                        MessageAnswer defaultAnswer, bool fixedPitch);

  QPointer<QWidget> owner_;
  QPointer<QLabel> busy_;
  QPointer<TWaitForm> waitForm_;
};
