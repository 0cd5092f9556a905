#include "DlgExtModConfig.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <utility>

#include "ExtModOperations.h"
#include "HandlerGuard.h"
#include "IndicatorShape.h"
#include "InterfaceDlg.h"
#include "ModuleIdentity.h"
#include "ModuleService.h"
#include "Ui.h"

using extmod::Field;

std::function<QString(bool save)> TDlgExtModConfig::fileDialogHook;

namespace {

QString q(const char* text) { return QString::fromUtf8(text); }
QString q(const std::string& text) { return QString::fromStdString(text); }
std::string s(const QString& text) { return text.toStdString(); }

constexpr const char* kFileFilter = "Конфигурация модуля расширения (*.mod)";

// What the dialog looks like for one module code.
struct ModuleLayout {
  int page;           // index into the five pages
  bool state, password, ports, reset;  // top buttons shown
  int width, height;
};

ModuleLayout layoutFor(int code, bool twoSlot) {
  switch (code) {
    case extmod::kModGsm: return {1, true, true, true, true, 630, 574};
    case extmod::kModEthernet: return {2, true, false, false, true, 532, 360};
    case extmod::kModWifi: return {3, true, false, false, true, 686, 555};
    case extmod::kModNbIot: return {4, false, false, false, false, 530, 250};
    default: return {0, false, false, false, false, twoSlot ? 300 : 510, 260};
  }
}

// The fields of the GSM, Ethernet and Wi-Fi pages: disabled while an operation runs.
// The serial interface lists stay as they are.
bool onSettingsPage(Field field) { return field >= Field::cbGsmCSD; }

void showText(QLineEdit* edit, const QString& text) {
  if (edit->text() == text) return;
  const bool typing = edit->hasFocus();
  const int cursor = std::min(edit->cursorPosition(), static_cast<int>(text.size()));
  // A text from a file may be longer than the field takes from the keyboard; it is
  // shown whole, so what the screen shows is what validation and Write see. (Changing
  // the limit puts the cursor at the end: only when it really changes.)
  const int limit = std::max(edit->property("typingLimit").toInt(), static_cast<int>(text.size()));
  if (edit->maxLength() != limit) edit->setMaxLength(limit);
  edit->setText(text);
  // The person goes on typing where they were.
  if (typing) edit->setCursorPosition(cursor);
}

}  // namespace

TDlgExtModConfig::TDlgExtModConfig(QWidget* owner, TDevice& device, std::function<std::string()> connectionText,
                                   const extmod::DialogInputs& inputs)
    // The model refuses a module code it does not know: there is no page to show.
    : QDialog(owner), device_(device), connectionText_(std::move(connectionText)), model_(inputs) {
  setObjectName("DlgExtModConfig");

  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(2);
  TopPanel = new QWidget;
  TopPanel->setObjectName("TopPanel");
  buildTopPanel(TopPanel);
  v->addWidget(TopPanel);

  // The pages carry no tab strip: only the module's own page is ever visible.
  PageControl = new QWidget;
  PageControl->setObjectName("PageControl");
  auto* pages = new QVBoxLayout(PageControl);
  pages->setContentsMargins(0, 0, 0, 0);
  TabSheets = {buildSerialPage(), buildGsmPage(), buildEthernetPage(), buildWifiPage(), buildNbIotPage()};
  static const char* const sheetNames[] = {"Mod1TabSheet", "Mod2TabSheet", "Mod3TabSheet", "Mod4TabSheet",
                                           "Mod5TabSheet"};
  for (std::size_t i = 0; i < TabSheets.size(); ++i) {
    TabSheets[i]->setObjectName(sheetNames[i]);
    TabSheets[i]->hide();
    pages->addWidget(TabSheets[i]);
  }
  v->addWidget(PageControl, 1);

  BottomPanel = new QWidget;
  BottomPanel->setObjectName("BottomPanel");
  buildBottomPanel(BottomPanel);
  v->addWidget(BottomPanel);
  StatusPanel = new QLabel;
  StatusPanel->setObjectName("StatusPanel");
  StatusPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  StatusPanel->setMinimumWidth(1);  // a long status never widens the dialog
  v->addWidget(StatusPanel);

  ConfPopupMenu = new QMenu(this);
  ConfPopupMenu->setObjectName("ConfPopupMenu");
  SaveMenu = ConfPopupMenu->addAction(q("Сохранить конфигурацию в файл"));
  SaveMenu->setObjectName("SaveMenu");
  LoadMenu = ConfPopupMenu->addAction(q("Загрузить конфигурацию из файла"));
  LoadMenu->setObjectName("LoadMenu");
  PageControl->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(PageControl, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { ConfPopup(at); });
  connect(SaveMenu, &QAction::triggered, this, [this] { ShowErrorsOf([&] { SaveMenuClick(); }); });
  connect(LoadMenu, &QAction::triggered, this, [this] { ShowErrorsOf([&] { LoadMenuClick(); }); });

  connect(ReadBtn, &QPushButton::clicked, this, [this] { ShowErrorsOf([&] { ReadBtnClick(); }); });
  connect(WriteBtn, &QPushButton::clicked, this, [this] { ShowErrorsOf([&] { WriteBtnClick(); }); });
  connect(CloseBtn, &QPushButton::clicked, this, [this] { CloseBtnClick(); });
  connect(MeterPortBtn, &QPushButton::clicked, this, [this] { ShowErrorsOf([&] { MeterPortBtnClick(); }); });
  connect(ModPortBtn, &QPushButton::clicked, this, [this] { ShowErrorsOf([&] { ModPortBtnClick(); }); });
  connect(StateBtn, &QPushButton::clicked, this, [this] { ShowErrorsOf([&] { StateBtnClick(); }); });
  connect(ResetBtn, &QPushButton::clicked, this, [this] { ShowErrorsOf([&] { ResetBtnClick(); }); });
  connect(SyncTimeBtn, &QPushButton::clicked, this, [this] { ShowErrorsOf([&] { SyncTimeBtnClick(); }); });
  connect(PasswordBtn, &QPushButton::clicked, this, [this] { ShowErrorsOf([&] { PasswordBtnClick(); }); });

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setSingleShot(true);
  Timer1->setInterval(500);
  connect(Timer1, &QTimer::timeout, this, [this] { ShowErrorsOf([&] { Timer1Timer(); }); });

  setUpForModule();
  showModel();
}

void TDlgExtModConfig::setUpForModule() {
  const int code = model_.moduleCode;
  const extmod::ModuleDescriptor& descriptor = model_.inputs.descriptor;
  if (model_.twoSlot) {
    setWindowTitle(q("Конфигурация модуля расширения (М") + (model_.inputs.slot == 3 ? "2" : "1") + ")");
    TypeEdit->setText(q(extmod::ModuleKindName(code)));
    ModEdit->hide();
    ModLabel->hide();
    // One interface per slot: the slot's own.
    gbInterface1->setTitle(q("Дополнительный интерфейс"));
    gbInterface2->hide();
  } else {
    setWindowTitle(q("Конфигурация модуля расширения"));
    TypeEdit->setText(q(descriptor.typeId()));
    ModEdit->setText(descriptor.installed() ? q("MOD") + QString::number(descriptor.installed()) : QString());
    // Red: the module fitted is not the one the meter is configured for.
    if (descriptor.configured() != descriptor.installed()) {
      QPalette red = ModEdit->palette();
      red.setColor(QPalette::Base, Qt::red);
      ModEdit->setPalette(red);
      ModEdit->setAutoFillBackground(true);
    }
  }
  KodEdit->setText(q("MOD") + QString::number(code));
  if (code == extmod::kModGsm) {
    SyncTimeBtn->setText(q("Синхронизация\nвремени"));
    fitToCaption(SyncTimeBtn);
  }

  const ModuleLayout layout = layoutFor(code, model_.twoSlot);
  TabSheets[static_cast<std::size_t>(layout.page)]->show();
  StateBtn->setVisible(layout.state);
  ShowLabel->setVisible(layout.state);
  PasswordBtn->setVisible(layout.password);
  MeterPortBtn->setVisible(layout.ports);
  ModPortBtn->setVisible(layout.ports);
  ResetBtn->setVisible(layout.reset);
  // The NB-IoT module is configured with a tool of its own: only "Отмена" remains.
  if (code == extmod::kModNbIot) {
    ReadBtn->hide();
    WriteBtn->hide();
  }
  resize(layout.width, layout.height);
  BottomPanelResize();
}

// ---- events ----

void TDlgExtModConfig::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // FormShow: the module is read once, half a second after the dialog appears.
  if (firstShow_) {
    firstShow_ = false;
    Timer1->start();
  }
}

// A dialog closed before its first read does not read any more.
void TDlgExtModConfig::hideEvent(QHideEvent* event) {
  Timer1->stop();
  QDialog::hideEvent(event);
}

bool TDlgExtModConfig::eventFilter(QObject* watched, QEvent* event) {
  if (watched == BottomPanel && event->type() == QEvent::Resize) {
    BottomPanelResize();
  } else if (event->type() == QEvent::KeyPress && watched->property("digitsOnly").toBool()) {
    // Digits and backspace only; keys without a character (arrows, Delete, Tab and
    // shortcuts) keep their usual meaning.
    const QString text = static_cast<QKeyEvent*>(event)->text();
    if (!text.isEmpty() && text.at(0).unicode() >= 0x20 && !(text.at(0) >= u'0' && text.at(0) <= u'9'))
      return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TDlgExtModConfig::BottomPanelResize() {
  std::vector<QPushButton*> shown;
  for (QPushButton* b : {ReadBtn, WriteBtn, CloseBtn})
    if (!b->isHidden()) shown.push_back(b);
  if (shown.empty()) return;
  const int n = static_cast<int>(shown.size());
  const int w = shown.front()->width();
  const int gap = (BottomPanel->width() - n * w) / (n + 1);
  const int y = (BottomPanel->height() - shown.front()->height()) / 2;
  for (int i = 0; i < n; ++i) shown[static_cast<std::size_t>(i)]->move(gap + i * (gap + w), y);
}

void TDlgExtModConfig::Timer1Timer() {
  Timer1->stop();
  ReadBtnClick();
}

// Nothing is asked and nothing is written: the edits are dropped.
void TDlgExtModConfig::CloseBtnClick() { reject(); }

void TDlgExtModConfig::reject() {
  if (model_.view.running) {
    // The loop below us still uses the link and this dialog: it ends first.
    closeAfterView_ = true;
    model_.view.stop = true;
    showModel();
    return;
  }
  QDialog::reject();
}

bool TDlgExtModConfig::event(QEvent* event) {
  if (event->type() == QEvent::DeferredDelete && busy_) {
    deleteAfterOperation_ = true;
    closeAfterView_ = true;
    model_.view.stop = true;
    return true;
  }
  return QDialog::event(event);
}

void TDlgExtModConfig::finishPendingClose() {
  if (std::exchange(closeAfterView_, false)) QDialog::reject();
  if (std::exchange(deleteAfterOperation_, false)) {
    // The deletion held back in event(). Qt takes deleteLater() once per object, so a
    // messenger of its own carries it to the event loop it is meant for.
    auto* messenger = new QObject;
    connect(messenger, &QObject::destroyed, [self = QPointer<TDlgExtModConfig>(this)] { delete self.data(); });
    messenger->deleteLater();
  }
}

void TDlgExtModConfig::ConfPopup(const QPoint& at) { ConfPopupMenu->popup(PageControl->mapToGlobal(at)); }

// ---- the model on the screen ----

void TDlgExtModConfig::fieldEdited(Field field) {
  ShowErrorsOf([&] {
    QWidget* w = bound_[static_cast<std::size_t>(field)];
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
      model_.SetText(field, s(e->text()));
    } else if (auto* box = qobject_cast<QComboBox*>(w)) {
      model_.SetIndex(field, box->currentIndex());
    } else if (qobject_cast<QRadioButton*>(w)) {
      model_.SetChecked(field, true);  // a click selects, the model unselects the other
    } else if (auto* check = qobject_cast<QCheckBox*>(w)) {
      model_.SetChecked(field, check->isChecked());
    }
  });
  // The rule may have changed other fields, or refused this edit: show it all again.
  showModel();
}

bool TDlgExtModConfig::fieldEnabled(Field field) const {
  if (busy_ && onSettingsPage(field)) return false;
  return model_.Enabled(field);
}

void TDlgExtModConfig::showModel() {
  for (std::size_t i = 0; i < bound_.size(); ++i) {
    QWidget* w = bound_[i];
    if (!w) continue;
    const auto field = static_cast<Field>(i);
    const extmod::FieldState& state = model_[field];
    const QSignalBlocker quiet(w);
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
      showText(e, q(state.text));
    } else if (auto* box = qobject_cast<QComboBox*>(w)) {
      if (box->currentIndex() != state.index) box->setCurrentIndex(state.index);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      button->setChecked(state.checked);
    }
    w->setEnabled(fieldEnabled(field));
  }
  const auto wifiEcho = model_[Field::cbShowPasswords].checked ? QLineEdit::Normal : QLineEdit::Password;
  for (Field f : {Field::pswJAPEdit, Field::pswSAPEdit})
    static_cast<QLineEdit*>(bound_[static_cast<std::size_t>(f)])->setEchoMode(wifiEcho);
  {
    const QSignalBlocker quiet(rbManualIPSAP);
    rbManualIPSAP->setChecked(true);
    rbManualIPSAP->setEnabled(bound_[static_cast<std::size_t>(Field::ipSAPEdit)]->isEnabled());
  }
  // A caption on the settings pages is as usable as the control it names (the display
  // only interface type keeps its caption readable).
  for (QLabel* l : findChildren<QLabel*>()) {
    const auto named = std::find(bound_.begin(), bound_.end(), l->buddy());
    if (l->buddy() && named != bound_.end() && onSettingsPage(static_cast<Field>(named - bound_.begin())))
      l->setEnabled(l->buddy()->isEnabled());
  }
  StatusPanel->setText(q(model_.status));
  // Read waits for the first read that the dialog starts itself; Write for a read that
  // completed, so it never sends copies nobody filled.
  ReadBtn->setEnabled(!busy_ && operationRan_);
  WriteBtn->setEnabled(!busy_ && model_.readComplete);
  // The state view leaves restart, synchronisation and itself usable: they only leave
  // requests for its loop.
  const bool view = model_.view.running;
  for (QPushButton* b : {StateBtn, ResetBtn, SyncTimeBtn}) b->setEnabled(!busy_ || view);
  for (QPushButton* b : {PasswordBtn, MeterPortBtn, ModPortBtn}) b->setEnabled(!busy_);
  const bool files = extmod::HasFileLayout(model_.moduleCode);
  SaveMenu->setEnabled(files && !busy_);
  LoadMenu->setEnabled(files && !busy_);
  showStateView();
}

namespace {

void showLamp(TIndicatorShape* shape, const extmod::Lamp& lamp) {
  if (lamp.colour == extmod::LampColour::Face) {
    shape->Clear();
    return;
  }
  shape->SetState(QColor::fromRgb(extmod::LampRgb(lamp.colour)), q(lamp.hint));
}

// A state field shows the beginning of a text too long for it, and the whole in its hint.
void showState(QLineEdit* edit, const std::string& text) {
  const QString value = q(text);
  if (edit->text() == value) return;
  edit->setText(value);
  edit->setCursorPosition(0);
  edit->setToolTip(value);
}

void showParameters(const std::array<QLineEdit*, 4>& edits, const extmod::CurrentParameters& p) {
  const std::string* texts[] = {&p.ip, &p.mask, &p.gate, &p.mac};
  for (std::size_t i = 0; i < edits.size(); ++i) showState(edits[i], *texts[i]);
}

}  // namespace

void TDlgExtModConfig::showStateView() {
  const extmod::StateView& v = model_.view;
  {
    const QSignalBlocker quiet(StateBtn);
    StateBtn->setChecked(v.running && !v.stop);
  }
  ShowLabel->setText(q(v.spinnerText));

  showLamp(CsdShape, v.gsm.csd);
  showLamp(TcpShape, v.gsm.tcp);
  showLamp(NtpShape, v.gsm.ntp);
  gbGsmState->setEnabled(v.running);
  showState(GsmStateEdit, v.gsmState);
  showState(NtpStateEdit, v.ntpState);
  showState(NtpLastStateEdit, v.ntpLast);
  {
    const QSignalBlocker quiet(cbInfo);
    cbInfo->setCurrentIndex(v.infoIndex);
  }
  showState(InfoEdit, v.info);

  showLamp(LinkShape, v.ethernet.module);
  for (std::size_t i = 0; i < LinkShapes.size(); ++i) showLamp(LinkShapes[i], v.ethernet.links[i]);

  // The Wi-Fi state exists only while the view runs.
  for (QWidget* w : std::initializer_list<QWidget*>{JAPShape, SAPShape, LinkWIFIPanel}) w->setVisible(v.running);
  JAPStack->setCurrentWidget(v.running ? static_cast<QWidget*>(JAPSetupPanel) : JAPStack->widget(0));
  SAPStack->setCurrentWidget(v.running ? static_cast<QWidget*>(SAPSetupPanel) : SAPStack->widget(0));
  showLamp(WIFIShape, v.wifi.module);
  showLamp(JAPShape, v.wifi.jap);
  showLamp(SAPShape, v.wifi.sap);
  for (std::size_t i = 0; i < WifiLinkShapes.size(); ++i) showLamp(WifiLinkShapes[i], v.wifi.links[i]);
  showParameters(JAPSetupEdits, v.wifi.japNow);
  showParameters(SAPSetupEdits, v.wifi.sapNow);
}

void TDlgExtModConfig::ProcessEvents() { QCoreApplication::processEvents(); }

void TDlgExtModConfig::cbInfoChange() {
  extmod::SelectInfoItem(model_, cbInfo->currentIndex());
  showModel();
}

void TDlgExtModConfig::focusField(Field field) {
  if (field == Field::None) return;
  if (QWidget* w = bound_[static_cast<std::size_t>(field)]) {
    w->setFocus(Qt::OtherFocusReason);
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->selectAll();
  }
}

void TDlgExtModConfig::runShowing(const std::function<void()>& body, bool deviceOperation) {
  if (deviceOperation) {
    busy_ = true;
    showModel();
  }
  std::optional<std::string> error;
  Field focus = Field::None;
  try {
    body();
  } catch (const extmod::ValidationError& e) {
    error = e.what();
    focus = e.field;
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "Непредвиденная ошибка";
  }
  if (deviceOperation) {
    busy_ = false;
    operationRan_ = true;
  }
  // Whatever the operation ended with, the screen shows what the model holds now (a
  // read that failed halfway has refilled part of it); then the error, at its field.
  showModel();
  if (error) {
    focusField(focus);
    ShowError(*error);
  }
  if (deviceOperation) finishPendingClose();
}

// ---- operations ----

void TDlgExtModConfig::ReadBtnClick() {
  if (busy_) return;
  runShowing([&] { extmod::ReadModule(device_, model_, connectionText_()); }, true);
}

void TDlgExtModConfig::WriteBtnClick() {
  if (busy_) return;
  runShowing([&] { extmod::WriteModule(device_, model_, connectionText_()); }, true);
}

// Down: the view runs here until its loop ends. Up: the loop stops at its next cycle.
void TDlgExtModConfig::StateBtnClick() {
  extmod::StateView& v = model_.view;
  if (!StateBtn->isChecked()) {
    v.stop = true;
    showModel();
    return;
  }
  if (v.running) {
    // Down again before the loop saw it go up: the view simply goes on.
    if (!closeAfterView_) v.stop = false;
    showModel();
    return;
  }
  if (busy_) {
    showModel();
    return;
  }
  runShowing([&] { extmod::RunStateView(device_, model_, connectionText_(), *this); }, true);
}

void TDlgExtModConfig::ResetBtnClick() {
  if (busy_ && !model_.view.running) return;
  if (extmod::PressRestart(model_) != extmod::ServiceAction::Run) return;
  runShowing([&] { extmod::RestartModule(device_, model_, connectionText_()); }, true);
}

void TDlgExtModConfig::SyncTimeBtnClick() {
  if (busy_ && !model_.view.running) return;
  if (extmod::PressSync(model_) != extmod::ServiceAction::Run) return;
  runShowing([&] { extmod::SyncModuleTime(device_, model_, connectionText_()); }, true);
}

void TDlgExtModConfig::PasswordBtnClick() {
  if (busy_) return;
  runShowing([&] { extmod::ChangeModulePassword(device_, model_, connectionText_()); }, true);
}

QString TDlgExtModConfig::chooseFile(bool save) {
  if (fileDialogHook) return fileDialogHook(save);
  QFileDialog dialog(this, q(save ? "Сохранение конфигурации" : "Загрузка конфигурации"), QDir::currentPath(),
                     q(kFileFilter));
  dialog.setDefaultSuffix("mod");
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Saving asks before it overwrites (the dialog's default); loading takes existing files.
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().front();
}

void TDlgExtModConfig::SaveMenuClick() {
  // Only GSM, Ethernet and Wi-Fi modules have a file: for the others there is nothing
  // to validate either.
  if (busy_ || !extmod::HasFileLayout(model_.moduleCode)) return;
  bool valid = false;
  runShowing(
      [&] {
        extmod::Validate(model_);
        valid = true;
      },
      false);
  if (!valid) return;
  const QString path = chooseFile(true);
  if (path.isEmpty()) return;
  runShowing([&] { extmod::SaveModFile(model_, s(path)); }, false);
}

// The interface dialog runs its own operations on a copy of this dialog's channel number.
void TDlgExtModConfig::MeterPortBtnClick() {
  if (busy_) return;
  TInterfaceDlg dialog(this, device_, connectionText_, model_.channel, model_.inputs.slot, extmod::kSideMeter);
  dialog.exec();
}

void TDlgExtModConfig::ModPortBtnClick() {
  if (busy_) return;
  TInterfaceDlg dialog(this, device_, connectionText_, model_.channel, model_.inputs.slot, extmod::kSideModule);
  dialog.exec();
}

void TDlgExtModConfig::LoadMenuClick() {
  if (busy_ || !extmod::HasFileLayout(model_.moduleCode)) return;
  const QString path = chooseFile(false);
  if (path.isEmpty()) return;
  runShowing([&] { extmod::LoadModFile(model_, s(path)); }, false);
}
