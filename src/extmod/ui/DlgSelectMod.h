#pragma once
// Which module of a two-slot meter with both slots fitted the person configures: "М1"
// or "М2", each with the name of the module fitted in it.
#include <QDialog>
#include <string>

class QLineEdit;
class QPushButton;

class TDlgSelectMod : public QDialog {
  Q_OBJECT
 public:
  // The display names of the modules in slot 1 and slot 2 ("MOD3 (ETHERNET)").
  TDlgSelectMod(QWidget* owner, const std::string& mod1Name, const std::string& mod2Name);

  // 1 or 2: the button that closed the dialog; 0 while none was pressed.
  int Tag() const { return tag_; }

 private:
  // Bound to both buttons: the pressed button's tag becomes the dialog's.
  void Mod1BtnClick(QPushButton* sender);

  int tag_ = 0;
  QPushButton *Mod1Btn = nullptr, *Mod2Btn = nullptr, *CloseBtn = nullptr;
  QLineEdit *Mod1Edit = nullptr, *Mod2Edit = nullptr;
};
