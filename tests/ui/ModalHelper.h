#pragma once
// Answers the next modal window of type W from inside its own event loop: the code
// under test blocks in exec() until the answer closes it.
#include <QApplication>
#include <QTimer>
#include <functional>

template <typename W>
void whenModal(std::function<void(W*)> answer, int attempts = 200) {
  QTimer::singleShot(10, [answer, attempts] {
    if (auto* w = qobject_cast<W*>(QApplication::activeModalWidget())) answer(w);
    else if (attempts > 0) whenModal<W>(answer, attempts - 1);
  });
}
