#include "WaitForm.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "HandlerGuard.h"

namespace {

// One step every 200 ms: each character stays for two ticks.
const char* const kTurningBar[] = {"—", "—", "\\", "\\", "|", "|", "/", "/"};
constexpr int kBounceTop = 8;

}  // namespace

TWaitForm::TWaitForm(QWidget* owner)
    : QWidget(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      lStatus_(new QLabel(this)),
      CancelBtn_(new QPushButton("Отмена", this)),
      timer_(new QTimer(this)),
      owner_(owner) {
  setObjectName("WaitForm");
  setWindowTitle("Подождите !!!");
  setFixedSize(363, 104);
  lStatus_->setObjectName("lStatus");
  lStatus_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  lStatus_->setAlignment(Qt::AlignCenter);
  lStatus_->setMinimumHeight(28);
  CancelBtn_->setObjectName("CancelBtn");
  CancelBtn_->setMinimumWidth(90);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->addWidget(lStatus_);
  layout->addWidget(CancelBtn_, 0, Qt::AlignHCenter);
  connect(CancelBtn_, &QPushButton::clicked, this, &TWaitForm::CancelBtnClick);
  connect(timer_, &QTimer::timeout, this, &TWaitForm::TimerTick);
  timer_->start(100);
}

TWaitForm::~TWaitForm() {
  timer_->stop();
  if (busy_) busy_->clear();
}

void TWaitForm::SetStatus(const QString& text) { status_ = text; }

void TWaitForm::SetBusyIndicator(QLabel* label) { busy_ = label; }

void TWaitForm::SetCancelAllowed(bool allowed) { CancelBtn_->setVisible(allowed); }

void TWaitForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  centreOnOwner();
}

// The window has no close button; Alt+F4 means the same as "Отмена", and nothing when
// there is no "Отмена".
void TWaitForm::closeEvent(QCloseEvent* event) {
  event->ignore();
  if (!CancelBtn_->isHidden()) CancelBtnClick();
}

void TWaitForm::centreOnOwner() {
  QRect area;
  if (owner_ && owner_->isVisible()) area = owner_->window()->frameGeometry();
  else if (const QScreen* screen = QGuiApplication::primaryScreen()) area = screen->availableGeometry();
  if (area.isValid()) move(area.center() - rect().center());
}

void TWaitForm::advanceBounce() {
  bounce_ += bounceStep_;
  if (bounce_ >= kBounceTop || bounce_ <= 0) bounceStep_ = -bounceStep_;
}

void TWaitForm::TimerTick() {
  ShowErrorsOf([&] {
    cycle_ = (cycle_ + 1) % 8;
    if (busy_) busy_->setText(QString::fromUtf8(kTurningBar[cycle_]));
    advanceBounce();
    // Non-breaking spaces: ordinary trailing blanks take no room in a centred line, and
    // the text must sway to show the program is alive.
    lStatus_->setText(status_ + QString(bounce_, QChar::Nbsp));
    lStatus_->repaint();
  });
}

void TWaitForm::CancelBtnClick() {
  ShowErrorsOf([&] {
    cancelled_ = true;
    emit cancelRequested();
  });
}
