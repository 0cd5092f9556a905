/*
 * Shows the exchange with the meter in a separate window. While the window is shown, the log
 * listens to the connection and to link events. A 100 ms timer moves records newer than shownUpTo_
 * from the log into the view. Pause stops that moving but not the recording. Changing the filter
 * rebuilds the view from the whole log. Copy works on the view, and Save works on the log. Hiding
 * the window detaches the log and flushes what it caught last.
 */
#include "TrafficMonitorForm.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

#include "Ui.h"

// connection_ is held by reference and the destructor detaches from it, so the connection must
// outlive this form.
TTrafficMonitorForm::TTrafficMonitorForm(TConnection& connection, std::size_t maxRecords, QWidget* owner)
    : QWidget(owner, Qt::Window), connection_(connection), log_(std::make_unique<TTrafficLog>(maxRecords)) {
  setObjectName("TrafficMonitorForm");
  setWindowTitle("Обмен с прибором");
  resize(1000, 480);
  auto* bar = new QHBoxLayout;
  PauseBtn = new QPushButton("&Пауза", this);
  PauseBtn->setCheckable(true);
  ClearBtn = new QPushButton("&Очистить", this);
  CopyBtn = new QPushButton("&Копировать", this);
  SaveBtn = new QPushButton("&Сохранить...", this);
  cbFilter = new QComboBox(this);
  cbFilter->addItems({"Все", "Передача", "Прием"});
  countLabel_ = new QLabel(this);
  bar->addWidget(PauseBtn);
  bar->addWidget(ClearBtn);
  bar->addWidget(CopyBtn);
  bar->addWidget(SaveBtn);
  bar->addWidget(new QLabel("Показывать:", this));
  bar->addWidget(cbFilter);
  bar->addStretch();
  bar->addWidget(countLabel_);
  View = new QPlainTextEdit(this);
  View->setReadOnly(true);
  View->setLineWrapMode(QPlainTextEdit::NoWrap);
  View->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // The screen keeps no more than the log does.
  View->setMaximumBlockCount(static_cast<int>(std::min<std::size_t>(maxRecords, 1000000)));
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(bar);
  layout->addWidget(View);
  connect(PauseBtn, &QPushButton::toggled, this, &TTrafficMonitorForm::PauseBtnClick);
  connect(ClearBtn, &QPushButton::clicked, this, &TTrafficMonitorForm::ClearBtnClick);
  connect(CopyBtn, &QPushButton::clicked, this, &TTrafficMonitorForm::CopyBtnClick);
  connect(SaveBtn, &QPushButton::clicked, this, &TTrafficMonitorForm::SaveBtnClick);
  connect(cbFilter, &QComboBox::currentIndexChanged, this, &TTrafficMonitorForm::cbFilterChange);
  // The save path comes through this replaceable function rather than a direct call to the file
  // dialog.
  AskSavePath = [this] {
    return QFileDialog::getSaveFileName(this, "Сохранить обмен", "obmen.txt", "Текстовые файлы (*.txt);;Все файлы (*)");
  };
  timer_ = new QTimer(this);
  timer_->setInterval(100);
  connect(timer_, &QTimer::timeout, this, &TTrafficMonitorForm::TimerTick);
}

// Detaching on destruction keeps the connection and link events from calling into a log that is
// about to be freed.
TTrafficMonitorForm::~TTrafficMonitorForm() { attach(false); }

// Recording runs while the window is open.
void TTrafficMonitorForm::attach(bool on) {
  // Repeated shows or hides do nothing more, so the log is never added twice or removed when it
  // was never added.
  if (on == attached_) return;
  attached_ = on;
  if (on) {
    connection_.AddListener(log_.get());
    AddLinkEventListener(log_.get());
  } else {
    connection_.RemoveListener(log_.get());
    RemoveLinkEventListener(log_.get());
  }
}

void TTrafficMonitorForm::showEvent(QShowEvent* event) {
  attach(true);
  timer_->start();
  QWidget::showEvent(event);
}

void TTrafficMonitorForm::hideEvent(QHideEvent* event) {
  attach(false);
  timer_->stop();
  // Flushing after detaching brings the records caught up to the moment of hiding into the view.
  Flush();
  QWidget::hideEvent(event);
}

// Index 1 shows sent bytes and index 2 received ones; any other index, -1 included, shows
// everything.
TrafficFilter TTrafficMonitorForm::filter() const {
  switch (cbFilter->currentIndex()) {
    case 1: return TrafficFilter::Sent;
    case 2: return TrafficFilter::Received;
    default: return TrafficFilter::All;
  }
}

void TTrafficMonitorForm::Flush() {
  const auto& records = log_->Records();
  // The count covers every record in the log, whatever the filter or the pause state.
  countLabel_->setText(QString("Записей: %1").arg(records.size()));
  // Nothing is moved while paused, when the log is empty, or when the last record's id is no newer
  // than what was already shown.
  if (PauseBtn->isChecked() || records.empty() || records.back().id <= shownUpTo_) return;
  const auto lines = log_->Lines(filter(), shownUpTo_ + 1);
  // The mark advances even when the filter drops every new line, so those records are not asked
  // for again on the next tick.
  shownUpTo_ = records.back().id;
  if (lines.empty()) return;
  QString text;
  for (const auto& l : lines) {
    if (!text.isEmpty()) text += '\n';
    text += QString::fromStdString(l);
  }
  // One append for the whole batch: the screen follows the end unless the person
  // scrolled up to read.
  View->appendPlainText(text);
}

void TTrafficMonitorForm::rebuild() {
  // Replays the whole log under the current filter. Pause is lifted for this one Flush with the
  // button's signals blocked, so PauseBtnClick does not flush a second time, and then it is
  // restored.
  View->clear();
  shownUpTo_ = 0;
  const bool paused = PauseBtn->isChecked();
  PauseBtn->blockSignals(true);
  PauseBtn->setChecked(false);
  Flush();
  PauseBtn->setChecked(paused);
  PauseBtn->blockSignals(false);
}

void TTrafficMonitorForm::TimerTick() {
  // A modal file dialog opened while an exchange waits for bytes would hold the exchange.
  SaveBtn->setEnabled(!ui().waitExists());
  Flush();
}

void TTrafficMonitorForm::PauseBtnClick(bool paused) {
  // Resuming shows at once what arrived during the pause, without waiting for the next tick.
  if (!paused) Flush();
}

void TTrafficMonitorForm::ClearBtnClick() {
  log_->Clear();
  View->clear();
  // Flush after clearing brings the record count in line with the emptied log.
  Flush();
}

void TTrafficMonitorForm::cbFilterChange(int) { rebuild(); }

void TTrafficMonitorForm::CopyBtnClick() {
  QTextCursor c = View->textCursor();
  QString text;
  if (c.hasSelection()) {
    // Whole lines: a line cut in the middle of its bytes says nothing.
    QTextBlock b = View->document()->findBlock(c.selectionStart());
    QTextBlock last = View->document()->findBlock(c.selectionEnd());
    // A selection that ends at the start of a line does not take that line.
    if (last != b && c.selectionEnd() == last.position()) last = last.previous();
    for (;; b = b.next()) {
      text += b.text() + '\n';
      if (b == last || !b.isValid()) break;
    }
  } else {
    // Without a selection the whole view is copied, meaning the lines as filtered on screen, with
    // a final newline.
    text = View->toPlainText() + '\n';
  }
  QApplication::clipboard()->setText(text);
}

void TTrafficMonitorForm::SaveBtnClick() {
  // Checked again here, since the button's enabled state is refreshed only on each timer tick.
  if (ui().waitExists()) return;
  const QString path = AskSavePath();
  if (path.isEmpty()) return;
  try {
    // Writes the log's lines for the current filter rather than the view's text, so records held
    // back by Pause are saved as well.
    SaveTrafficLines(path.toStdString(), log_->Lines(filter()));
  } catch (const std::exception& e) {
    // A failed write is shown in an error box, and the window stays open.
    ShowError(e.what());
  }
}
