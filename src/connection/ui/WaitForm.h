#pragma once
// The small window every exchange with a meter shows: what is being done, and the
// "Отмена" button that the ports look at while they wait for bytes.
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QTimer;

class TWaitForm final : public QWidget {
  Q_OBJECT
 public:
  explicit TWaitForm(QWidget* owner);
  ~TWaitForm() override;

  void SetStatus(const QString& text);
  QString Status() const { return status_; }
  bool Cancelled() const { return cancelled_; }
  // Work that must not stop half way shows the window without "Отмена".
  void SetCancelAllowed(bool allowed);
  // The main window's status bar panel that shows the turning bar; cleared when the
  // window goes.
  void SetBusyIndicator(QLabel* label);
  int BounceCounter() const { return bounce_; }

 signals:
  void cancelRequested();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private slots:
  void TimerTick();
  void CancelBtnClick();

 private:
  void centreOnOwner();
  void advanceBounce();

  QLabel* lStatus_;
  QPushButton* CancelBtn_;
  QTimer* timer_;
  QPointer<QWidget> owner_;
  QPointer<QLabel> busy_;
  QString status_;
  bool cancelled_ = false;
  int cycle_ = 0;
  int bounce_ = 0;
  int bounceStep_ = 1;
};
