/*
 * Keeps the installed Ui in a global pointer that falls back to a silent Ui, which returns the
 * default answer for messages and an empty result for every prompt. TWait and TCancelPause change
 * the Ui's wait fields directly as friends, and only the outermost TWait resets those fields and
 * calls the show and hide hooks.
 */
#include "Ui.h"

namespace {

class SilentUi final : public Ui {
 public:
  MessageAnswer message(MessageIcon, const std::string&, const std::string&, MessageButtons,
                        MessageAnswer def) override {
    return def;
  }
  std::optional<std::string> askPassword(const std::string&, const std::string&) override { return {}; }
  std::optional<PasswordChange> askNewPassword(const std::string&) override { return {}; }
  std::optional<std::string> inputBox(const std::string&, const std::string&, const std::string&) override {
    return {};
  }
};

SilentUi gSilent;
Ui* gUi = &gSilent;

}  // namespace

Ui& ui() { return *gUi; }
void setUi(Ui* u) { gUi = u ? u : &gSilent; }

void Ui::setWaitStatus(const std::string& text) {
  waitStatus_ = text;
  if (waitExists()) waitStatusChanged(text);
}

void Ui::cancelWait() {
  if (waitExists() && waitCancellable_) waitCancelled_ = true;
}

TWait::TWait(WaitCancel cancel) : ui_(ui()) {
  if (ui_.waitDepth_++ == 0) {
    ui_.waitCancelled_ = false;
    ui_.waitCancellable_ = cancel == WaitCancel::Allowed;
    ui_.waitStatus_.clear();
    ui_.waitWindowShown();
  }
}

TWait::~TWait() {
  if (--ui_.waitDepth_ == 0) {
    ui_.waitCancelled_ = false;
    ui_.waitCancellable_ = true;
    ui_.waitStatus_.clear();
    ui_.waitWindowHidden();
  }
}

void ShowError(const std::string& text) {
  ui().message(MessageIcon::Warning, "Ошибка", text, MessageButtons::Ok, MessageAnswer::Ok);
}

TCancelPause::TCancelPause() : ui_(ui()), cancelled_(ui_.waitCancelled_) { ui_.waitCancelled_ = false; }

TCancelPause::~TCancelPause() {
  // A cancel pressed during the pause is kept as well, but nothing is restored once no wait window
  // remains.
  if (ui_.waitDepth_ > 0) ui_.waitCancelled_ = ui_.waitCancelled_ || cancelled_;
}
