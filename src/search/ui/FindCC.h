#pragma once
// "Поиск счетчиков": the range, count and timeout of a search, its progress, and the
// meters it found. It lives with the main window and is shown by the connection
// settings dialog's search button, which takes the found list back.
#include <QDialog>
#include <string>

#include "ConfigDlg.h"
#include "MeterSearch.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;
class TDevice;

class TFindCC final : public QDialog {
  Q_OBJECT
 public:
  // device: the program's own link, closed before a search takes the line (may be null).
  TFindCC(TDevice* device, QWidget* parent);
  ~TFindCC() override;

  // Lets the connection settings dialog open this search, until the dialog goes.
  void Install();

  // The description the next search uses (with serial-number addressing).
  void SetDescription(const std::string& description);
  // Shows the dialog modally for one use by the connection settings dialog.
  TSerialSearchResult ShowFor(const std::string& description);
  // What the searches of this showing leave for the serial-number list.
  TSerialSearchResult Result() const;
  const std::vector<std::string>& Found() const { return search_.Found(); }
  bool Searching() const { return searching_; }

  void done(int result) override;

 private slots:
  void FindBtnClick();
  void SaveBtnClick();

 private:
  void buildControls();
  void showSettings();
  void showFound();
  void showStatus(const TSearchStatus& status);
  void placeWaitWindow();
  void setSearching(bool on);

  TDevice* device_;
  TMeterSearch search_;
  TSearchSettings settings_;
  std::string description_;
  TSearchOutcome lastOutcome_;
  bool searchedThisTime_ = false;
  bool searching_ = false;
  bool installed_ = false;

  QLineEdit* eLoSN_;
  QLineEdit* eHiSN_;
  QSpinBox* eCntNode_;
  QSpinBox* eTmOut_;
  QProgressBar* ProgressBar_;
  QLabel* lProbes_;
  QGroupBox* gbFound_;
  QListWidget* lbFound_;
  QPushButton* SaveBtn_;
  QPushButton* ExitBtn_;
  QPushButton* FindBtn_;
};
