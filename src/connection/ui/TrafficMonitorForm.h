#pragma once
// "Обмен с прибором": a window that shows every frame the connection sends and
// receives while it is open, the modem's AT lines and the network and bench events. It is
// a view of a TTrafficLog, which does the decoding, masking, keeping and filtering; the
// window only puts the log's lines on the screen, ten times a second at most, so a
// busy line never waits for the screen.
//
// "Пауза" stops showing new lines; the log goes on recording, and the lines come onto the
// screen when the pause ends (the oldest may have left the log by then if more than its
// limit came). "Очистить" empties log and screen. The filter shows all lines, or only
// what was sent or received (events of the link have no direction and show under "Все").
// "Копировать" copies the selected lines, whole, or all shown. "Сохранить..." writes the
// log's lines under the current filter to a text file; it waits while an exchange runs.
#include <QWidget>
#include <functional>
#include <memory>

#include "TrafficLog.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

class TTrafficMonitorForm final : public QWidget {
  Q_OBJECT
 public:
  TTrafficMonitorForm(TConnection& connection, std::size_t maxRecords, QWidget* owner = nullptr);
  ~TTrafficMonitorForm() override;

  TTrafficLog& Log() { return *log_; }
  // Puts the lines recorded since the last flush on the screen (the timer's work).
  void Flush();
  // Where "Сохранить..." saves; the file dialog unless a test sets it. Empty: cancelled.
  std::function<QString()> AskSavePath;

  QPlainTextEdit* View = nullptr;
  QPushButton* PauseBtn = nullptr;
  QPushButton* ClearBtn = nullptr;
  QPushButton* CopyBtn = nullptr;
  QPushButton* SaveBtn = nullptr;
  QComboBox* cbFilter = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private slots:
  void PauseBtnClick(bool paused);
  void ClearBtnClick();
  void CopyBtnClick();
  void SaveBtnClick();
  void cbFilterChange(int index);
  void TimerTick();

 private:
  TrafficFilter filter() const;
  void rebuild();
  void attach(bool on);

  TConnection& connection_;
  std::unique_ptr<TTrafficLog> log_;
  QTimer* timer_ = nullptr;
  QLabel* countLabel_ = nullptr;
  std::uint64_t shownUpTo_ = 0;  // id of the last record considered for the screen
  bool attached_ = false;
};
