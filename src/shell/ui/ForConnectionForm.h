#pragma once
// The loop dialog "Выбор параметров цикла": which numbers a ForConnection loop visits.
#include <QDialog>
#include <string>

#include "LoopChoice.h"

class QLabel;
class QLineEdit;
class QListWidget;

class TByteSpinBox;

class TForConnectionForm : public QDialog {
  Q_OBJECT
 public:
  TForConnectionForm(QWidget* parent, const std::string& argument, TLoopChoice& choice);
  // Shows the dialog for the choice; false when the user cancelled (the choice is then unchanged).
  static bool Choose(QWidget* parent, const std::string& argument, TLoopChoice& choice);

 private:
  void fill(int from, int to);
  void showChoice();
  void takeTicks();

  TLoopChoice& choice_;
  TLoopChoice working_;
  int shownFrom_, shownTo_;
  TByteSpinBox* edFrom;
  TByteSpinBox* edTo;
  QListWidget* lbNumbers;
};
