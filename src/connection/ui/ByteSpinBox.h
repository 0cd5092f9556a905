#pragma once
// The address and repetition edits with their up-down arrows. Typing a value the byte
// cannot hold does not get stuck half-way: the edit falls back to "0" at once, as the
// service engineers are used to.
#include <QSpinBox>

class TByteSpinBox final : public QSpinBox {
  Q_OBJECT
 public:
  explicit TByteSpinBox(QWidget* parent);

 protected:
  QValidator::State validate(QString& input, int& pos) const override;
};
