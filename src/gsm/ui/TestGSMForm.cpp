#include "TestGSMForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QToolTip>
#include <algorithm>
#include <memory>
#include <utility>

#include "HandlerGuard.h"

namespace {

constexpr int kDesignWidth = 416;
constexpr int kClientHeight = 265;
constexpr int kInfoHeight = 35;  // what the info area adds below the buttons

// Rows: a label, and under it the code edit and the text edit.
constexpr int kRowStep = 38;
constexpr int kLabelTop = 4;
constexpr int kEditTop = 19;
constexpr int kCodeX = 8, kCodeWidth = 44;
constexpr int kTextX = 56;
constexpr int kPanelX = 230;  // the indicator panel beside the profile line

QColor colorOf(gsm::IndicatorColor c, const QPalette& palette) {
  switch (c) {
    case gsm::IndicatorColor::Red: return Qt::red;
    case gsm::IndicatorColor::Yellow: return Qt::yellow;
    case gsm::IndicatorColor::Lime: return QColor(0, 255, 0);
    case gsm::IndicatorColor::Aqua: return Qt::cyan;
    case gsm::IndicatorColor::ButtonFace: break;
  }
  return palette.color(QPalette::Button);
}

void paint(QWidget* w, gsm::IndicatorColor c) {
  QPalette p = w->palette();
  p.setColor(QPalette::Window, colorOf(c, QApplication::palette()));
  w->setPalette(p);
}

QString text(const std::string& s) { return QString::fromStdString(s); }

// The design width, or wider where the font needs it for the time stamp lines: a
// synchronisation result and the correction's two stamps show whole, brackets included.
int clientWidth(const QWidget& probe) {
  const QFontMetrics fm(probe.font());
  const int frame = 2 * (probe.style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 2) + 4;
  const int stamps = std::max(fm.horizontalAdvance("[31-12-2024 23:59:59] Время скорректировано успешно"),
                              fm.horizontalAdvance("[31-12-2024 23:59:59]  =>  [31-12-2024 23:59:59]"));
  return std::max(kDesignWidth, kTextX + stamps + frame + 8);
}

// A read-only field shows the beginning of a text too long for it, not its end.
void showText(QLineEdit* edit, const QString& value) {
  edit->setText(value);
  edit->setCursorPosition(0);
}

}  // namespace

TTestGSMForm::TTestGSMForm(QWidget* owner, FloatingHint hint) : QDialog(owner), floatingHint_(std::move(hint)) {
  setObjectName("TestGSMForm");
  setWindowTitle(gsm::kTestWindowCaption);
  // A fixed frame with no buttons of its own: only "Ввод" ends the loop that owns it.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  const int windowWidth = clientWidth(QLineEdit());
  const int textWidth = windowWidth - kTextX - 8;
  setFixedSize(windowWidth, kClientHeight);

  const char* labels[] = {"Текущий профиль:", "Текущая передача:", "Тестовая передача:", "Синхронизация времени:",
                          "Синхронизация времени (успешная):"};
  for (int row = 0; row < 5; ++row) {
    auto* l = new QLabel(labels[row], this);
    // Only the profile line shares its height with the indicator panel.
    const int right = row == 0 ? kPanelX - 4 : windowWidth - 8;
    l->setGeometry(kCodeX, kLabelTop + row * kRowStep, right - kCodeX, 15);
  }
  auto row = [](int r) { return kEditTop + r * kRowStep; };
  // The profile number is the one field a person may want to copy out and type over.
  ProfileEdit = edit("ProfileEdit", kCodeX, row(0), kCodeWidth, false);
  ProfileDescEdit = edit("ProfileDescEdit", kTextX, row(0), kPanelX - kTextX - 6);
  CurKodEdit = edit("CurKodEdit", kCodeX, row(1), kCodeWidth);
  CurDescrEdit = edit("CurDescrEdit", kTextX, row(1), textWidth);
  TestKodEdit = edit("TestKodEdit", kCodeX, row(2), kCodeWidth);
  TestDescrEdit = edit("TestDescrEdit", kTextX, row(2), textWidth);
  SyncKodEdit = edit("SyncKodEdit", kCodeX, row(3), kCodeWidth);
  SyncDescEdit = edit("SyncDescEdit", kTextX, row(3), textWidth);
  SuccessSyncKodEdit = edit("SuccessSyncKodEdit", kCodeX, row(4), kCodeWidth);
  SuccessSyncDescEdit = edit("SuccessSyncDescEdit", kTextX, row(4), textWidth);
  SuccessTimeEdit = edit("SuccessTimeEdit", kTextX, row(4) + 24, textWidth);

  StatPanel = new QFrame(this);
  StatPanel->setObjectName("StatPanel");
  StatPanel->setGeometry(kPanelX, kLabelTop, windowWidth - kPanelX - 8, 38);
  StatPanel->setAutoFillBackground(true);
  auto* open = new QLabel("<", StatPanel);
  open->setGeometry(2, 0, 10, 38);
  auto* close = new QLabel(">", StatPanel);
  close->setGeometry(StatPanel->width() - 10, 0, 10, 38);
  CSDPanel = indicator("CSDPanel", "CSD", 12, 2, 38);
  TCPPanel = indicator("TCPPanel", "TCP", 51, 2, 38);
  SMSPanel = indicator("SMSPanel", "SMS", 90, 2, 38);
  NTPPanel = indicator("NTPPanel", "NTP", 129, 2, 38);
  SendPanel = indicator("SendPanel", "SEND", 12, 20, 155);
  CSDPanel->setMouseTracking(true);
  CSDPanel->installEventFilter(this);
  StatPanel->hide();

  const int buttonsTop = row(4) + 24 + 21 + 10;
  NeedResetBtn = new QPushButton("Перезапуск\nGSM-модема", this);
  NeedResetBtn->setObjectName("NeedResetBtn");
  NeedResetBtn->setGeometry(kCodeX, buttonsTop - 4, 110, 36);
  NeedResetBtn->hide();
  OkBtn = new QPushButton("Ввод", this);
  OkBtn->setObjectName("OkBtn");
  OkBtn->setGeometry((windowWidth - 90) / 2, buttonsTop, 90, 28);
  OkBtn->setDefault(true);
  InfoBtn = new QToolButton(this);
  InfoBtn->setObjectName("InfoBtn");
  InfoBtn->setText("V");
  InfoBtn->setToolTip("Rev., IMEI, IMSI, CCID");
  InfoBtn->setCheckable(true);
  InfoBtn->setGeometry(windowWidth - 8 - 28, buttonsTop, 28, 28);

  auto* separator = new QFrame(this);
  separator->setFrameShape(QFrame::HLine);
  separator->setFrameShadow(QFrame::Sunken);
  separator->setGeometry(0, kClientHeight - 1, windowWidth, 2);
  cbInfo = new QComboBox(this);
  cbInfo->setObjectName("cbInfo");
  cbInfo->addItems({"Rev.", "IMEI", "IMSI", "CCID"});
  cbInfo->setGeometry(kCodeX, kClientHeight + 6, 70, 23);
  cbInfo->setEnabled(false);
  InfoEdit = edit("InfoEdit", kCodeX + 76, kClientHeight + 7, windowWidth - kCodeX - 76 - 8);
  InfoEdit->setEnabled(false);

  connect(OkBtn, &QPushButton::clicked, this, [this] { ShowErrorsOf([&] { OkBtnClick(); }); });
  connect(NeedResetBtn, &QPushButton::clicked, this, [this] { ShowErrorsOf([&] { NeedResetBtnClick(); }); });
  connect(InfoBtn, &QToolButton::clicked, this, [this] { ShowErrorsOf([&] { InfoBtnClick(); }); });
  connect(cbInfo, &QComboBox::currentIndexChanged, this, [this] { ShowErrorsOf([&] { cbInfoChange(); }); });

  if (owner) {
    const QRect o = owner->frameGeometry();
    move(o.center() - QPoint(width() / 2, kClientHeight / 2));
  }
}

QLineEdit* TTestGSMForm::edit(const char* name, int x, int y, int width, bool readOnly) {
  auto* e = new QLineEdit(this);
  e->setObjectName(name);
  e->setGeometry(x, y, width, 21);
  e->setReadOnly(readOnly);
  QPalette p = e->palette();
  p.setColor(QPalette::Base, p.color(QPalette::Button));
  e->setPalette(p);
  return e;
}

QLabel* TTestGSMForm::indicator(const char* name, const char* caption, int x, int y, int width) {
  auto* l = new QLabel(caption, StatPanel);
  l->setObjectName(name);
  l->setGeometry(x, y, width, 16);
  l->setAlignment(Qt::AlignCenter);
  l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  l->setAutoFillBackground(true);
  return l;
}

void TTestGSMForm::Show(const gsm::GsmTestView& v) {
  if (v.caption) setWindowTitle(text(*v.caption));
  csdHint_ = text(v.csdHint);
  StatPanel->setVisible(v.statePanel);
  NeedResetBtn->setVisible(v.statePanel);
  if (v.statePanel) {
    paint(StatPanel, v.indicators.panel);
    paint(CSDPanel, v.indicators.csd);
    paint(TCPPanel, v.indicators.tcp);
    paint(SMSPanel, v.indicators.sms);
    paint(NTPPanel, v.indicators.ntp);
    paint(SendPanel, v.indicators.send);
    if (v.indicators.sendCaption) SendPanel->setText(text(*v.indicators.sendCaption));
  }
  ProfileEdit->setText(text(v.profileCode));
  showText(ProfileDescEdit, text(v.profileName));
  showText(CurKodEdit, text(v.currentCode));
  showText(CurDescrEdit, text(v.currentText));
  showText(TestKodEdit, text(v.testCode));
  showText(TestDescrEdit, text(v.testText));
  showText(SyncKodEdit, text(v.syncCode));
  showText(SyncDescEdit, text(v.syncText));
  showText(SuccessSyncKodEdit, text(v.successCode));
  showText(SuccessSyncDescEdit, text(v.successText));
  showText(SuccessTimeEdit, text(v.successTime));
  if (v.info) InfoEdit->setText(text(*v.info));
}

std::optional<gsm::InfoItem> TTestGSMForm::InfoShown() const {
  if (!InfoBtn->isChecked()) return std::nullopt;
  return static_cast<gsm::InfoItem>(std::max(0, cbInfo->currentIndex()));
}

void TTestGSMForm::ProcessEvents() { QCoreApplication::processEvents(); }

bool TTestGSMForm::TakeRestartRequest() { return std::exchange(restartRequested_, false); }

void TTestGSMForm::OkBtnClick() { closeRequested_ = true; }

// The click leaves the focus on the restart button, where Enter would restart the module
// again; Enter belongs to "Ввод".
void TTestGSMForm::NeedResetBtnClick() {
  restartRequested_ = true;
  OkBtn->setFocus();
}

void TTestGSMForm::InfoBtnClick() {
  const bool down = InfoBtn->isChecked();
  setFixedHeight(down ? normalHeight_ + kInfoHeight : normalHeight_);
  cbInfo->setEnabled(down);
  InfoEdit->setEnabled(down);
}

// The next cycle reads the newly chosen item; until then the old one must not pass for it.
void TTestGSMForm::cbInfoChange() { InfoEdit->clear(); }

// Service staff see the modem's model and radio with Ctrl+Alt; the user is not bothered.
// The main window's floating hint shows it, as it shows every hint of the program.
void TTestGSMForm::CSDPanelMouseMove(Qt::KeyboardModifiers modifiers) {
  const bool reveal = (modifiers & Qt::ControlModifier) && (modifiers & Qt::AltModifier);
  if (floatingHint_) {
    floatingHint_(reveal ? csdHint_ : QString(), CSDPanel);
  } else if (reveal) {
    QToolTip::showText(QCursor::pos(), csdHint_, CSDPanel);
  } else {
    QToolTip::hideText();
  }
}

void TTestGSMForm::FormShow() {
  if (normalHeight_ == 0) normalHeight_ = height();
}

void TTestGSMForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  ShowErrorsOf([&] { FormShow(); });
}

void TTestGSMForm::closeEvent(QCloseEvent* event) { event->ignore(); }

bool TTestGSMForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == CSDPanel && event->type() == QEvent::MouseMove)
    ShowErrorsOf([&] { CSDPanelMouseMove(static_cast<QMouseEvent*>(event)->modifiers()); });
  return QDialog::eventFilter(watched, event);
}

gsm::GsmOutcome RunGsmTestWindow(QWidget* owner, TDevice& device, bool macroRunning, FloatingHint hint) {
  const auto gates = gsm::IdentifyForTestWindow(device);
  if (!gates) return gsm::GsmOutcome::TwoSlotMeter;
  // Owned here rather than by the owner widget, so it goes on every way out of the loop.
  auto form = std::make_unique<TTestGSMForm>(owner, std::move(hint));
  form->show();
  form->OkBtn->setFocus();
  gsm::GsmTestPoll poll(device, *gates);
  return gsm::RunTestLoop(poll, *form, macroRunning, gsm::PauseBetweenCycles);
}
