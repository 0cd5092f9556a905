#pragma once
// The program's one way to speak to the person in front of it. Logic never touches
// widgets: it pumps events, reports progress in the wait window, asks for passwords
// and shows messages through the Ui installed at start-up (Qt in the program, a
// console in meterctl, a scripted one in tests).
#include <optional>
#include <string>

enum class MessageIcon { Error, Warning, Information, Question };
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MessageAnswer { Ok, Cancel, Yes, No };

struct PasswordChange {
  std::string password;  // the new password as typed (confirmation already matched)
  int level = 0;         // 0 main, 1 additional
};

class Ui {
 public:
  virtual ~Ui() = default;

  // Lets the user interface handle what is pending; ports call it between 1 ms waits.
  virtual void processEvents() {}

  virtual MessageAnswer message(MessageIcon icon, const std::string& title, const std::string& text,
                                MessageButtons buttons, MessageAnswer defaultAnswer) = 0;
  // A message whose text holds columns lined up with blanks (the link statistics): the
  // desktop shows it in a fixed-pitch font, everywhere else it is an ordinary message.
  virtual MessageAnswer report(MessageIcon icon, const std::string& title, const std::string& text,
                               MessageButtons buttons, MessageAnswer defaultAnswer) {
    return message(icon, title, text, buttons, defaultAnswer);
  }
  // Empty optional: the person cancelled.
  virtual std::optional<std::string> askPassword(const std::string& caption, const std::string& prompt) = 0;
  virtual std::optional<PasswordChange> askNewPassword(const std::string& caption) = 0;
  virtual std::optional<std::string> inputBox(const std::string& caption, const std::string& prompt,
                                              const std::string& initial) = 0;
  // An input box for a secret (a SIM card's PIN): what is typed is masked; initial is
  // offered for correction. A Ui that cannot mask refuses, as if the person cancelled.
  virtual std::optional<std::string> inputSecret(const std::string& /*caption*/, const std::string& /*prompt*/,
                                                 const std::string& /*initial*/) {
    return std::nullopt;
  }
  // Ctrl and Alt both held down (hidden shortcuts of the pages).
  virtual bool ctrlAltDown() { return false; }

  // The wait window. One exists while at least one TWait guard lives; nested guards
  // share it, so an inner operation keeps the outer window and its cancel button.
  bool waitExists() const { return waitDepth_ > 0; }
  const std::string& waitStatus() const { return waitStatus_; }
  void setWaitStatus(const std::string& text);
  bool waitCancelled() const { return waitDepth_ > 0 && waitCancelled_; }
  // False while a wait window without "Отмена" is shown: work that must not be left half
  // done (a modem being configured) refuses the cancel.
  bool waitCancellable() const { return waitCancellable_; }
  // What the wait window's "Отмена" button does.
  void cancelWait();

 protected:
  // Hooks for the real window; the bookkeeping above is shared by every Ui.
  virtual void waitWindowShown() {}
  virtual void waitWindowHidden() {}
  virtual void waitStatusChanged(const std::string&) {}

 private:
  friend class TWait;
  friend class TCancelPause;
  int waitDepth_ = 0;
  bool waitCancelled_ = false;
  bool waitCancellable_ = true;
  std::string waitStatus_;
};

// The installed Ui; a silent one that cancels every prompt until something is installed.
Ui& ui();
// Installs ui (not owned); nullptr restores the silent one.
void setUi(Ui* ui);

enum class WaitCancel { Allowed, Refused };

// Scope guard of the wait window. The outermost guard decides whether it has "Отмена".
class TWait {
 public:
  explicit TWait(WaitCancel cancel = WaitCancel::Allowed);
  ~TWait();
  TWait(const TWait&) = delete;
  TWait& operator=(const TWait&) = delete;

 private:
  Ui& ui_;
};

// Steps that must reach the meter even after the person pressed "Отмена" (routing the link
// back from a module, ending an access): the cancel is held back while the guard lives and
// comes back when it ends, so the operation still stops as asked.
class TCancelPause {
 public:
  TCancelPause();
  ~TCancelPause();
  TCancelPause(const TCancelPause&) = delete;
  TCancelPause& operator=(const TCancelPause&) = delete;

 private:
  Ui& ui_;
  bool cancelled_;
};

// Error box: title "Ошибка", exclamation icon, OK.
void ShowError(const std::string& text);

// The message every port throws when the wait window's cancel button was pressed.
inline constexpr const char* kCancelledByUser = "Обмен прерван пользователем !";
