#pragma once
// Qt has no handler for an exception that leaves an event handler: it would end the
// program in the middle of an engineer's work. Every slot runs its body through this,
// so a failure reaches the person as the usual error box instead.
#include <exception>
#include <utility>

#include "Ui.h"

template <typename Body>
void ShowErrorsOf(Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (const std::exception& e) {
    ShowError(e.what());
  } catch (...) {
    ShowError("Непредвиденная ошибка");
  }
}
