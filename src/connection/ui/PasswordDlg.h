#pragma once
// Asks for the meter's (or the module controller's) password.
#include <QDialog>

class QLabel;
class QLineEdit;

class TPasswordDlg final : public QDialog {
  Q_OBJECT
 public:
  TPasswordDlg(const QString& caption, const QString& prompt, QWidget* owner);
  QString Password() const;

 private:
  QLabel* lPrompt_;
  QLineEdit* ePassword_;
};
