#pragma once
// The new password typed twice, and which of the two meter passwords it replaces.
#include <QDialog>

class QLabel;
class QLineEdit;
class QRadioButton;

class TChangePasswordDlg final : public QDialog {
  Q_OBJECT
 public:
  TChangePasswordDlg(const QString& caption, QWidget* owner);
  QString NewPassword() const;
  // 0 main, 1 additional
  int Level() const;

 private slots:
  void rgPasswordClick();
  void WriteBtnClick();

 private:
  QLineEdit* eNewPassword_;
  QLineEdit* eConfirm_;
  QRadioButton* rbMain_;
  QRadioButton* rbAdditional_;
  QLabel* lWarning_;
};
