/*
 * A view of model_. Each handler passes one choice to the model, and showModel redraws every
 * control from it. The showing_ flag marks those redraws so that text-change signals raised by
 * them do not feed back into the model. "Ввод" runs ConfigureModem with the model's request while
 * the controls are locked, and accepts only when it succeeds. Closing is refused during a run.
 */
#include "ConfigModemDlg.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <initializer_list>

#include "HandlerGuard.h"
#include "ProgramFolder.h"
#include "com/ComPorts.h"

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

template <typename W>
W* named(W* w, const char* name) {
  w->setObjectName(name);
  return w;
}

// Refills a list only when its entries change, so that a list is never rebuilt under
// the person's hand.
void setItems(QComboBox* box, const std::vector<std::string>& items) {
  QStringList wanted;
  for (const auto& i : items) wanted << qs(i);
  QStringList shown;
  for (int i = 0; i < box->count(); ++i) shown << box->itemText(i);
  // Comparing first matters because clear resets the current index and the edit text.
  if (shown == wanted) return;
  box->clear();
  box->addItems(wanted);
}

std::vector<std::string> presentPorts() {
  std::vector<std::string> ports;
  EnumerateComPorts(ports);
  return ports;
}

}  // namespace

TConfigModemDlg::TConfigModemDlg(QWidget* parent, std::function<void()> releaseLink, const std::string& modemsPath)
    : QDialog(parent),
      releaseLink_(std::move(releaseLink)),
      cbNumPort_(named(new QComboBox(this), "cbNumPort")),
      cbTypeModems_(named(new QComboBox(this), "cbTypeModems")),
      cbPlaceConnect_(named(new QComboBox(this), "cbPlaceConnect")),
      lbForSpeed_(named(new QLabel("Выберите скорость обмена с модемом:", this), "lbForSpeed")),
      cbBaudRate_(named(new QComboBox(this), "cbBaudRate")),
      lbForNumRing_(named(
          new QLabel("Установите количество звонков после которых модем ответит на входящий вызов", this),
          "lbForNumRing")),
      cbNumRings_(named(new QComboBox(this), "cbNumRings")),
      OKBtn_(named(new QPushButton("Ввод", this), "OKBtn")),
      CancelBtn_(named(new QPushButton("Отмена", this), "CancelBtn")) {
  setObjectName("ConfigModemDlg");
  setWindowTitle("Конфигурирование модема ");
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  cbPlaceConnect_->addItems({kComputerSideText, kMeterSideText});
  cbBaudRate_->setEditable(true);
  cbBaudRate_->setInsertPolicy(QComboBox::NoInsert);
  // Entry i holds i rings, so the current index is rings − 1, as used in showModel.
  for (int i = 1; i <= kMaxRings; ++i) cbNumRings_->addItem(QString::number(i));
  lbForNumRing_->setWordWrap(true);
  OKBtn_->setDefault(true);

  auto* layout = new QVBoxLayout(this);
  const auto row = [&](QLabel* label, QComboBox* box) {
    label->setBuddy(box);
    layout->addWidget(label);
    layout->addWidget(box);
    layout->addSpacing(6);
  };
  row(new QLabel("Подключите модем к порту компьютера", this), cbNumPort_);
  row(new QLabel("Выберите тип модема:", this), cbTypeModems_);
  row(new QLabel("Выберите место подключения модема :", this), cbPlaceConnect_);
  row(lbForSpeed_, cbBaudRate_);
  row(lbForNumRing_, cbNumRings_);
  auto* buttons = new QDialogButtonBox(this);
  // Put in ActionRole, so only OKBtnClick closes the dialog, and only after configuring succeeded.
  buttons->addButton(OKBtn_, QDialogButtonBox::ActionRole);
  buttons->addButton(CancelBtn_, QDialogButtonBox::RejectRole);
  buttons->setCenterButtons(true);
  layout->addWidget(buttons);
  setMinimumWidth(380);

  connect(OKBtn_, &QPushButton::clicked, this, &TConfigModemDlg::OKBtnClick);
  // Goes through the overridden reject, so Cancel is also refused during a run.
  connect(CancelBtn_, &QPushButton::clicked, this, &TConfigModemDlg::reject);
  // activated fires only on a user's choice, not on setCurrentIndex, so showModel does not call
  // back into these handlers.
  connect(cbTypeModems_, &QComboBox::activated, this, &TConfigModemDlg::cbTypeModemsChange);
  connect(cbPlaceConnect_, &QComboBox::activated, this, &TConfigModemDlg::cbPlaceConnectChange);
  connect(cbNumPort_, &QComboBox::activated, this, &TConfigModemDlg::cbNumPortChange);
  // editTextChanged also fires on programmatic changes. For that reason cbBaudRateEdited checks
  // showing_.
  connect(cbBaudRate_, &QComboBox::editTextChanged, this, &TConfigModemDlg::cbBaudRateEdited);
  connect(cbNumRings_, &QComboBox::activated, this, &TConfigModemDlg::cbNumRingsChange);

  const std::string error =
      model_.Open(presentPorts(), modemsPath.empty() ? programFile(kModemsFileName) : modemsPath);
  // The controls are filled before any error is shown, so the dialog displays whatever the model
  // holds even when opening failed.
  showModel();
  if (!error.empty()) ShowError(error);
}

void TConfigModemDlg::showModel() {
  showing_ = true;
  setItems(cbNumPort_, model_.Ports());
  cbNumPort_->setCurrentIndex(model_.PortIndex());
  setItems(cbTypeModems_, model_.TypeNames());
  cbTypeModems_->setCurrentIndex(model_.TypeIndex());
  cbPlaceConnect_->setCurrentIndex(model_.Side() == TModemSide::Computer ? 0 : 1);
  setItems(cbBaudRate_, model_.Speeds());
  cbBaudRate_->setCurrentIndex(model_.SpeedIndex());
  // Set after the index, so a speed typed outside the list still shows as typed.
  cbBaudRate_->setEditText(qs(model_.SpeedText()));
  cbNumRings_->setCurrentIndex(model_.Rings() - 1);
  lbForNumRing_->setEnabled(model_.RingsEnabled());
  cbNumRings_->setEnabled(model_.RingsEnabled());
  showing_ = false;
}

void TConfigModemDlg::cbTypeModemsChange(int index) {
  ShowErrorsOf([&] {
    const std::string error = model_.SelectType(index);
    // A new type can bring other speeds and ring settings, so the whole view is redrawn.
    showModel();
    if (!error.empty()) ShowError(error);
  });
}

void TConfigModemDlg::cbPlaceConnectChange(int index) {
  ShowErrorsOf([&] {
    // Index 1 is the second entry added in the constructor, the meter side.
    model_.SelectSide(index == 1 ? TModemSide::Meter : TModemSide::Computer);
    showModel();
  });
}

void TConfigModemDlg::cbNumPortChange(int index) {
  ShowErrorsOf([&] { model_.SelectPort(index); });
}

void TConfigModemDlg::cbBaudRateEdited(const QString& text) {
  if (showing_) return;
  ShowErrorsOf([&] { model_.SetSpeedText(text.toStdString()); });
}

void TConfigModemDlg::cbNumRingsChange(int index) {
  ShowErrorsOf([&] { model_.SelectRings(index + 1); });
}

void TConfigModemDlg::setRunning(bool running) {
  // Rings is left out of this list. When not running, its enabled state comes from the model
  // through showModel. While running it is disabled separately.
  running_ = running;
  for (QWidget* w : std::initializer_list<QWidget*>{cbNumPort_, cbTypeModems_, cbPlaceConnect_, cbBaudRate_,
                                                   OKBtn_, CancelBtn_})
    w->setEnabled(!running);
  if (!running) showModel();
  else cbNumRings_->setEnabled(false);
}

void TConfigModemDlg::OKBtnClick() {
  // A second "Ввод" (Enter held down) while the modem is being configured does nothing.
  if (running_) return;
  bool configured = false;
  ShowErrorsOf([&] {
    setRunning(true);
    // The destructor unlocks the controls even when ConfigureModem throws out of the lambda.
    struct Done {
      TConfigModemDlg& dlg;
      ~Done() { dlg.setRunning(false); }
    } done{*this};
    TModemConfigRun run(model_.Request());
    run.releaseLink = releaseLink_;
    configured = ConfigureModem(run);
  });
  // Accepts outside the lambda, and only when the run reported success.
  if (configured) accept();
}

// "Отмена", Esc and the close box: refused while the modem is being configured, for the
// run holds the port and the modem is half set.
void TConfigModemDlg::reject() {
  if (!running_) QDialog::reject();
}

void TConfigModemDlg::closeEvent(QCloseEvent* event) {
  if (running_) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

bool RunConfigModemDialog(QWidget* parent, std::function<void()> releaseLink) {
  // Shown modally. Returns true only when the dialog was accepted, which OKBtnClick does only
  // after configuring succeeded.
  TConfigModemDlg dlg(parent, std::move(releaseLink));
  return dlg.exec() == QDialog::Accepted;
}
