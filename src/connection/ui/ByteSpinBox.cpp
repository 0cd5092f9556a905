/*
 * A 0–255 spin box whose validator refuses any non-digit character. It rewrites digit strings into
 * the form NormalizeByteText returns, moving the cursor to the end.
 */
#include "ByteSpinBox.h"

#include "ConnectionSettings.h"

TByteSpinBox::TByteSpinBox(QWidget* parent) : QSpinBox(parent) {
  setRange(0, 255);
  setValue(0);
}

QValidator::State TByteSpinBox::validate(QString& input, int& pos) const {
  for (const QChar c : input)
    if (!c.isDigit()) return QValidator::Invalid;
  const QString normal = QString::fromStdString(NormalizeByteText(input.toStdString()));
  if (normal != input) {
    input = normal;
    pos = static_cast<int>(input.size());
  }
  return QValidator::Acceptable;
}
