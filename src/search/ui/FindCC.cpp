/*
 * Builds the search dialog, keeps its controls and a TSearchSettings in step, and runs one
 * TMeterSearch per click of "Найти". Settings are loaded in the constructor and saved whenever the
 * dialog closes. Each edit updates settings_ at once, and the search reads only settings_. While
 * Run goes on, setSearching disables the controls and done turns a close into the wait window's
 * cancel. Result hands the found list to the connection settings dialog only when this showing ran
 * a search and its outcome marked the list usable.
 */
#include "FindCC.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>
#include <filesystem>

#include "ConnectionStore.h"
#include "Device.h"
#include "HandlerGuard.h"
#include "IniFile.h"
#include "ProbeTiming.h"
#include "ProgramFolder.h"
#include "QtUi.h"
#include "WaitForm.h"

namespace {

constexpr const char* kCaption = "Поиск счетчиков";
constexpr const char* kFoundCaption = "Найденные счетчики";

QString qs(const std::string& s) { return QString::fromStdString(s); }

template <typename W>
W* named(W* w, const char* name) {
  w->setObjectName(name);
  return w;
}

// An up-down control whose number is changed by its arrows only, as the settings
// expect a value from the range and nothing typed half-way.
QSpinBox* arrowsOnly(QSpinBox* spin, int max, int step) {
  spin->setRange(0, max);
  spin->setSingleStep(step);
  // Only the inner line edit is made read-only: typing is blocked, while setRange still bounds
  // what the arrows reach.
  if (auto* edit = spin->findChild<QLineEdit*>()) edit->setReadOnly(true);
  return spin;
}

// A bound is read upper-cased; the edit shows it so as it is typed.
std::string boundEdited(QLineEdit* edit) {
  const std::string text = UpperSerialText(edit->text().toStdString());
  // Compared first, so text already upper-case is not set again. The cursor is restored because
  // setText moves it to the end, which would break typing in the middle.
  if (qs(text) != edit->text()) {
    const int cursor = edit->cursorPosition();
    edit->setText(qs(text));
    edit->setCursorPosition(cursor);
  }
  return text;
}

}  // namespace

TFindCC::TFindCC(TDevice* device, QWidget* parent)
    : QDialog(parent),
      device_(device),
      eLoSN_(named(new QLineEdit(this), "eLoSN")),
      eHiSN_(named(new QLineEdit(this), "eHiSN")),
      eCntNode_(named(arrowsOnly(new QSpinBox(this), kMaxWantedCount, 1), "eCntNode")),
      eTmOut_(named(arrowsOnly(new QSpinBox(this), kMaxProbeTimeoutMs, kProbeTimeoutStepMs), "eTmOut")),
      ProgressBar_(named(new QProgressBar(this), "ProgressBar")),
      lProbes_(named(new QLabel(this), "lProbes")),
      gbFound_(named(new QGroupBox(kFoundCaption, this), "gbFound")),
      lbFound_(named(new QListWidget(this), "lbFound")),
      SaveBtn_(named(new QPushButton("Сохранить", this), "SaveBtn")),
      ExitBtn_(named(new QPushButton("Выход", this), "ExitBtn")),
      FindBtn_(named(new QPushButton("Найти", this), "FindBtn")) {
  setObjectName("FindCC");
  setWindowTitle(kCaption);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  buildControls();
  try {
    // Loaded from settingsFilePath, while done saves to writableSettingsFilePath.
    settings_ = LoadSearchSettings(TIniFile(settingsFilePath()));
  } catch (const std::exception&) {
    // An unreadable settings file leaves the defaults; the program starts all the same.
  }
  // The connections already exist here: setValue's valueChanged writes the same numbers back, and
  // setText fires no textEdited.
  showSettings();
}

void TFindCC::buildControls() {
  eLoSN_->setToolTip("Данное поле должно содержать минимальные значения цифр заводского номера искомых счетчиков");
  eHiSN_->setToolTip("Данное поле должно содержать максимальные значения цифр заводского номера искомых счетчиков");
  eCntNode_->setToolTip(
      "Если указать значение больше нуля, то поиск будет остановлен как только будет найдено искомое количество "
      "счетчиков");
  eTmOut_->setToolTip("Максимальное время ожидания ответа");
  // Eight characters at most, the length CheckBounds accepts.
  for (QLineEdit* e : {eLoSN_, eHiSN_}) e->setMaxLength(kSerialLength);
  ProgressBar_->setTextVisible(false);
  // Room for the longest status, so the bar keeps its width while the text changes.
  lProbes_->setMinimumWidth(lProbes_->fontMetrics().horizontalAdvance("Запросов: 99999, осталось около 9:59:59"));

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel("Начальный S/N: ", this), 0, 0);
  grid->addWidget(eLoSN_, 0, 1);
  grid->addWidget(new QLabel("Количество счетчиков:", this), 0, 2);
  grid->addWidget(eCntNode_, 0, 3);
  grid->addWidget(new QLabel("Конечный S/N: ", this), 1, 0);
  grid->addWidget(eHiSN_, 1, 1);
  grid->addWidget(new QLabel("Таймаут для поиска:", this), 1, 2);
  grid->addWidget(eTmOut_, 1, 3);
  grid->setColumnStretch(1, 1);

  auto* progressRow = new QHBoxLayout;
  progressRow->addWidget(ProgressBar_, 1);
  progressRow->addWidget(lProbes_);

  auto* foundLayout = new QVBoxLayout(gbFound_);
  foundLayout->addWidget(lbFound_);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(SaveBtn_);
  buttons->addStretch(1);
  buttons->addWidget(ExitBtn_);
  buttons->addWidget(FindBtn_);
  FindBtn_->setDefault(true);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(progressRow);
  layout->addWidget(gbFound_, 1);
  layout->addLayout(buttons);
  resize(460, 380);

  // Every edit goes into the settings at once; the search reads nothing else.
  connect(eLoSN_, &QLineEdit::textEdited, this, [this] { settings_.low = boundEdited(eLoSN_); });
  connect(eHiSN_, &QLineEdit::textEdited, this, [this] { settings_.high = boundEdited(eHiSN_); });
  connect(eCntNode_, &QSpinBox::valueChanged, this, [this](int v) { settings_.wantedCount = v; });
  connect(eTmOut_, &QSpinBox::valueChanged, this, [this](int v) { settings_.probeTimeoutMs = v; });
  connect(FindBtn_, &QPushButton::clicked, this, &TFindCC::FindBtnClick);
  connect(SaveBtn_, &QPushButton::clicked, this, &TFindCC::SaveBtnClick);
  // Выход goes through accept and so through done, which saves the settings.
  connect(ExitBtn_, &QPushButton::clicked, this, &QDialog::accept);
}

void TFindCC::showSettings() {
  eLoSN_->setText(qs(settings_.low));
  eHiSN_->setText(qs(settings_.high));
  eCntNode_->setValue(settings_.wantedCount);
  eTmOut_->setValue(settings_.probeTimeoutMs);
}

void TFindCC::showFound() {
  const auto& found = search_.Found();
  lbFound_->clear();
  for (const auto& sn : found) lbFound_->addItem(qs(sn));
  // The title carries the count, for example "Найденные счетчики - 3".
  gbFound_->setTitle(QString("%1 - %2").arg(kFoundCaption).arg(found.size()));
}

void TFindCC::SetDescription(const std::string& description) {
  description_ = description;
  // A new description starts a new showing: until Найти gets past the range check again, Result
  // offers no list.
  searchedThisTime_ = false;
}

TSerialSearchResult TFindCC::ShowFor(const std::string& description) {
  SetDescription(description);
  exec();
  return Result();
}

TSerialSearchResult TFindCC::Result() const {
  TSerialSearchResult r;
  // searchedThisTime_ stays false in a showing whose searches were all refused. No list is offered
  // then, whatever lastOutcome_ holds from before.
  r.usable = searchedThisTime_ && lastOutcome_.listUsable;
  if (r.usable) r.serials = search_.Found();
  return r;
}

// The wait window goes directly below the dialog, so the list stays in sight.
void TFindCC::placeWaitWindow() {
  // Only the Qt interface has a wait form to place; with any other ui() this does nothing.
  auto* qt = dynamic_cast<QtUi*>(&ui());
  TWaitForm* wait = qt ? qt->waitForm() : nullptr;
  // The property marks a wait form already placed, so it is moved only the first time and a later
  // move by the person is kept.
  if (!wait || wait->property("placedBelowSearch").toBool()) return;
  // Centred horizontally under the dialog's frame, one pixel below it.
  QPoint at = frameGeometry().bottomLeft() + QPoint((frameGeometry().width() - wait->frameGeometry().width()) / 2, 1);
  if (const QScreen* screen = this->screen()) {
    const QRect area = screen->availableGeometry();
    // Lifted when it would run past the bottom of the screen's available area.
    at.setY(std::min(at.y(), area.bottom() - wait->frameGeometry().height()));
  }
  wait->move(at);
  wait->setProperty("placedBelowSearch", true);
}

void TFindCC::showStatus(const TSearchStatus& s) {
  placeWaitWindow();
  // The maximum is set before the value with every status, so the value is set within the new
  // range.
  ProgressBar_->setMaximum(static_cast<int>(s.maximum));
  ProgressBar_->setValue(static_cast<int>(s.value));
  lProbes_->setText(qs(s.text));
}

void TFindCC::setSearching(bool on) {
  searching_ = on;
  for (QWidget* w : std::initializer_list<QWidget*>{eLoSN_, eHiSN_, eCntNode_, eTmOut_, SaveBtn_, ExitBtn_, FindBtn_})
    w->setEnabled(!on);
}

void TFindCC::FindBtnClick() {
  ShowErrorsOf([&] {
    // Set on each click. A null device leaves the line as it is.
    search_.freeLine = [this] {
      if (device_) device_->Disconnect();
    };
    TSearchObserver observer;
    // The whole list is redrawn from search_.Found() on each find, so the serial passed in is not
    // used.
    observer.found = [this](const std::string&) { showFound(); };
    observer.status = [this](const TSearchStatus& s) { showStatus(s); };
    ProgressBar_->setValue(0);
    lProbes_->clear();
    // Disabled for the walk, so no edit changes settings_ while Run holds it by reference.
    setSearching(true);
    lastOutcome_ = search_.Run(description_, settings_, observer);
    setSearching(false);
    // A refused range is shown as an error, and leaves the list, the count text and
    // searchedThisTime_ untouched.
    if (lastOutcome_.end == SearchEnd::BadRange) {
      ShowError(lastOutcome_.message);
      return;
    }
    searchedThisTime_ = true;
    showFound();
    lProbes_->setText(qs(ProbeCountText(lastOutcome_.probes)));
    // A failed search leaves the bar where the walk stopped; any other end fills it.
    if (lastOutcome_.end != SearchEnd::Failed) ProgressBar_->setValue(ProgressBar_->maximum());
    ui().message(lastOutcome_.icon, kCaption, lastOutcome_.message, MessageButtons::Ok, MessageAnswer::Ok);
  });
  // Repeated outside the lambda for the case where it leaves through an error before its own call.
  setSearching(false);
}

void TFindCC::SaveBtnClick() {
  ShowErrorsOf([&] {
    const std::string folder = WritableSerialListFolder();
    // Created first, so the file dialog can open in the folder even on the first save.
    std::filesystem::create_directories(folder);
    QFileDialog dialog(this, "Сохранить", qs(folder), "Файлы с заводскими номерами (*.snlst)");
    dialog.setObjectName("SaveDialog");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("snlst");
    // A cancelled dialog, or no file chosen, saves nothing.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    // Saves whatever the last walk found, even a list that Result would not hand on.
    SaveSerialNumberList(search_.Found(), dialog.selectedFiles().front().toStdString());
  });
}

void TFindCC::done(int result) {
  // Esc or the title bar's close while a search runs is the wait window's "Отмена":
  // the dialog stays until the walk has stopped.
  if (searching_) {
    // Nothing is saved or closed here. A close after Run has returned takes the normal path below.
    ui().cancelWait();
    return;
  }
  ShowErrorsOf([&] {
    TIniFile ini(writableSettingsFilePath());
    // Saved on every close: Выход, Esc or the title bar.
    SaveSearchSettings(ini, settings_);
  });
  QDialog::done(result);
}

TFindCC::~TFindCC() {
  // The hook is cleared only if Install set it, so the connection settings dialog cannot reach
  // this dialog once it is destroyed.
  if (installed_) SetMeterSearchHook({});
}

void TFindCC::Install() {
  // The parent widget the hook passes is not used; the dialog shows with its own parent.
  SetMeterSearchHook([this](const std::string& description, QWidget*) { return ShowFor(description); });
  installed_ = true;
}
