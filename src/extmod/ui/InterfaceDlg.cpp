/*
 * Builds the serial-interface dialog over one InterfaceDialogModel. The combo boxes mirror the
 * model's lists: a change in the baud, stop-bit or parity box goes into the model, and the whole
 * view is then redrawn from it. Read and Write go through runOperation, which keeps the controls
 * disabled while busy_ is set and shows any error afterwards. A single-shot half-second timer,
 * started on the first show, does the automatic first read. Closing during an operation only
 * records the request, and runOperation closes the dialog once the operation has returned.
 */
#include "InterfaceDlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <optional>

#include "HandlerGuard.h"
#include "Ui.h"

namespace {

QString q(const char* text) { return QString::fromUtf8(text); }

QComboBox* list(const char* name, std::initializer_list<const char*> items) {
  auto* box = new QComboBox;
  box->setObjectName(name);
  for (const char* item : items) box->addItem(q(item));
  return box;
}

QPushButton* button(const char* name, const char* caption) {
  auto* b = new QPushButton(q(caption));
  b->setObjectName(name);
  b->setAutoDefault(false);
  return b;
}

}  // namespace

TInterfaceDlg::TInterfaceDlg(QWidget* owner, TDevice& device, std::function<std::string()> connectionText,
                             int channel, int slot, int side)
    : QDialog(owner), device_(device), connectionText_(std::move(connectionText)), model_(side, slot, channel) {
  setObjectName("InterfaceDlg");
  setWindowTitle(QString::fromStdString(extmod::InterfaceDialogCaption(side)));

  gbInterface = new QGroupBox;
  gbInterface->setObjectName("gbInterface");
  // The type box is never enabled, so the model's type index is shown here but never edited.
  cbInterface1 = list("cbInterface1", {"RS232", "RS485", "MBUS", "нет"});
  cbBaud1 = list("cbBaud1", {"100", "300", "600", "1200", "2400", "4800", "9600", "19200", "38400"});
  cbStop1 = list("cbStop1", {"1", "2"});
  cbParity1 = list("cbParity1", {"без паритета", "нечетность", "четность"});
  auto* grid = new QGridLayout(gbInterface);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(4);
  int row = 0;
  // Each label is buddied to its box, so a mnemonic in a caption moves focus to that box; the rows
  // are laid out in the order of this list.
  for (auto [caption, box] : {std::pair{"Тип интерфейса:", cbInterface1}, std::pair{"Скорость обмена (бод):", cbBaud1},
                              std::pair{"Число стоп-бит:", cbStop1}, std::pair{"Вид паритета:", cbParity1}}) {
    auto* l = new QLabel(q(caption));
    l->setBuddy(box);
    grid->addWidget(l, row, 0);
    grid->addWidget(box, row++, 1);
  }
  grid->setColumnStretch(1, 1);

  ReadBtn = button("ReadBtn", "Прочитать");
  WriteBtn = button("WriteBtn", "Записать");
  CloseBtn = button("CloseBtn", "Отмена");
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {ReadBtn, WriteBtn, CloseBtn}) buttons->addWidget(b);
  auto* v = new QVBoxLayout(this);
  v->addWidget(gbInterface);
  v->addLayout(buttons);
  // The width is fixed at 300, and the height follows the layout.
  resize(300, sizeHint().height());

  // The type box is not connected because it is display only. Each lambda hands listChosen its own
  // box, which is how listChosen tells which model setter to call.
  for (QComboBox* box : {cbBaud1, cbStop1, cbParity1})
    connect(box, &QComboBox::currentIndexChanged, this, [this, box] { listChosen(box); });
  connect(ReadBtn, &QPushButton::clicked, this, [this] { ShowErrorsOf([&] { ReadBtnClick(); }); });
  connect(WriteBtn, &QPushButton::clicked, this, [this] { ShowErrorsOf([&] { WriteBtnClick(); }); });
  connect(CloseBtn, &QPushButton::clicked, this, [this] { reject(); });

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  // Single-shot, and stopped again both in Timer1Timer and in hideEvent, so the automatic read
  // happens at most once per dialog and never after the dialog has been hidden.
  Timer1->setSingleShot(true);
  Timer1->setInterval(500);
  connect(Timer1, &QTimer::timeout, this, [this] { ShowErrorsOf([&] { Timer1Timer(); }); });
  showModel();
}

void TInterfaceDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // FormShow: the record is read once, half a second after the dialog appears.
  if (firstShow_) {
    firstShow_ = false;
    Timer1->start();
  }
}

// A dialog closed before its first read does not read any more.
void TInterfaceDlg::hideEvent(QHideEvent* event) {
  Timer1->stop();
  QDialog::hideEvent(event);
}

void TInterfaceDlg::Timer1Timer() {
  Timer1->stop();
  // ReadBtnClick returns at once while an operation runs, so a timer tick that arrives during a
  // read or write does nothing.
  ReadBtnClick();
}

void TInterfaceDlg::reject() {
  if (!busy_) {
    QDialog::reject();
    return;
  }
  // The operation runs further down this very stack: the window must outlive it. A read
  // is stopped as the wait window's "Отмена" would; a write is let finish, so the meter
  // is never left with half a change.
  closeRequested_ = true;
  if (stopsOnClose_) ui().cancelWait();
}

void TInterfaceDlg::listChosen(QComboBox* box) {
  // The index goes to the model unchanged. showModel then writes back whatever index the model
  // holds, so each box ends up showing the model's value.
  const int index = box->currentIndex();
  if (box == cbBaud1) model_.SetBaud(index);
  else if (box == cbStop1) model_.SetStop(index);
  else model_.SetParity(index);
  showModel();
}

void TInterfaceDlg::showModel() {
  const extmod::InterfaceChoice& c = model_.lists;
  for (auto [box, index] : {std::pair{cbInterface1, c.type}, std::pair{cbBaud1, c.baud}, std::pair{cbStop1, c.stop},
                            std::pair{cbParity1, c.parity}}) {
    // The blocker stops setCurrentIndex from emitting currentIndexChanged, which would call
    // listChosen and come back into showModel.
    const QSignalBlocker quiet(box);
    if (box->currentIndex() != index) box->setCurrentIndex(index);
  }
  // Only busy_ decides whether the group and buttons are enabled; the type box stays disabled in
  // every case.
  gbInterface->setEnabled(!busy_);
  cbInterface1->setEnabled(false);  // display only
  for (QPushButton* b : {ReadBtn, WriteBtn, CloseBtn}) b->setEnabled(!busy_);
}

void TInterfaceDlg::runOperation(const std::function<void()>& body, bool stopsOnClose) {
  // busy_ is set and the view redrawn before the body runs, so the controls are already disabled
  // during a long exchange.
  busy_ = true;
  stopsOnClose_ = stopsOnClose;
  showModel();
  std::optional<std::string> error;
  // Every exception is turned into a message, so busy_ is cleared and the view restored on every
  // path; an exception not derived from std::exception gets a fixed text.
  try {
    body();
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "Непредвиденная ошибка";
  }
  busy_ = false;
  showModel();
  // A read the person stopped by closing needs no message; any other failure does,
  // even when the window is about to close (a write that failed must be known).
  if (error && !(closeRequested_ && *error == kCancelledByUser)) ShowError(*error);
  // The close that reject() only recorded happens here, after busy_ is cleared. Calling
  // QDialog::reject directly skips the override's busy check.
  if (closeRequested_) QDialog::reject();
}

void TInterfaceDlg::ReadBtnClick() {
  // Guards against re-entry, such as a second press or a timer tick while an operation still runs
  // further down the stack.
  if (busy_) return;
  // connectionText_ is called when the read starts, so it takes the main window's entry as it is
  // at that moment. true makes a close during this read stop it.
  runOperation([&] { extmod::ReadInterfaceDialog(device_, model_, connectionText_()); }, true);
}

void TInterfaceDlg::WriteBtnClick() {
  if (busy_) return;
  // false: a close during a write waits until the write has ended.
  runOperation([&] { extmod::WriteInterfaceDialog(device_, model_, connectionText_()); }, false);
}
