#pragma once
// The connection settings dialog: the name and addressing of a connection on top, one
// page per port type below, and the description they make together.
#include <QDialog>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ConnectionSettings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class TByteSpinBox;
class TPortFace;

// What the meter search hands back to the dialog's serial-number list.
struct TSerialSearchResult {
  std::vector<std::string> serials;
  // The search ran far enough for its list to replace the one shown (and "sn_save.cfg"):
  // to its end, or stopped part way with meters found. A search that failed before its
  // first probe, or none at all, leaves both as they were.
  bool usable = false;
};

// The meter search lives above this layer, so the shell hands it in at start-up: it is
// given the description to search with and shows the search modally. Without one the
// search button stays disabled.
using TMeterSearchHook = std::function<TSerialSearchResult(const std::string& description, QWidget* parent)>;
void SetMeterSearchHook(TMeterSearchHook hook);

class TConfigDlg final : public QDialog {
  Q_OBJECT
 public:
  TConfigDlg(const TConnectionSettings& settings, QWidget* parent);

  // A page for the panel; the panel made for the edited port's type is shown first.
  void AddPanel(TPortFace* face);
  void Fill(const TCommonFields& common);
  // Throws when a control holds no usable value (a baud rate that is not a number).
  std::string BuildDescription();
  // What "Ввод" produced; empty until then.
  const std::string& Description() const { return description_; }

 private slots:
  void chkUseSerialClick();
  void btnLoadClick();
  void btnFindClick();
  void pcPortsPicked();
  void OkBtnClick();

 private:
  QWidget* makeCommonPanel();
  void addPortPanels(const TConnectionSettings& settings);
  void loadSerialList(const std::string& path);
  void showSerialList(const std::vector<std::string>& serials);
  TCommonFields commonFields() const;
  std::optional<TPortPart> chosenPart();
  QWidget* refusedFreeText(std::string& message) const;

  QLineEdit* eName_;
  TByteSpinBox* eNetAdr_;
  TByteSpinBox* eRetries_;
  QCheckBox* chkUseSerial_;
  QLabel* lSerial_;
  QComboBox* cbSerial_;
  QPushButton* btnFind_;
  QPushButton* btnLoad_;
  QCheckBox* chkExtended_;
  QLabel* lKept_;
  QTabWidget* pcPorts_;
  std::vector<TPortFace*> faces_;
  std::optional<TPortPart> kept_;
  bool pageChosen_ = false;
  bool unparsed_ = false;  // the description did not parse: no page stands for it
  std::string description_;
};
