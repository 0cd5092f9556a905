#pragma once
// A small filled shape that shows one state of the module in its colour, with a hint
// that says it in words. Outside the state view it wears the dialog's face colour.
#include <QColor>
#include <QWidget>

class TIndicatorShape final : public QWidget {
  Q_OBJECT
 public:
  explicit TIndicatorShape(const char* name, QWidget* parent = nullptr);

  void SetState(const QColor& colour, const QString& hint);
  // The idle look: face colour, no hint.
  void Clear();
  QColor Colour() const { return colour_; }

  QSize sizeHint() const override { return {10, 10}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor colour_;
};
