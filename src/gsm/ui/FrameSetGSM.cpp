/*
 * Builds the Qt page that edits the GSM module's settings and keeps model_ (whose settings are the
 * module's record) in step with the controls. Change handlers store each edit into the record as
 * it is typed. showModel puts the whole record back on the controls. Read, Write and Special each
 * build a fresh TGsmExchange over the device and model_. thenAlways runs showModel after the
 * exchange even when it throws. refreshing_ is raised while the page fills controls itself.
 * cbMailTo holds one item per profile, and the selection grid edits the record of the selected
 * profile.
 */
#include "FrameSetGSM.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "GsmBackupFile.h"
#include "GsmEditRules.h"
#include "GsmPageRules.h"
#include "HandlerGuard.h"
#include "SelectionGrid.h"
#include "Ui.h"

using namespace gsm;

namespace {

// Fixed heights of the top panel in pixels; the expanded one is only a floor that HideShowBtnClick
// raises when the boxes need more.
constexpr int kExpandedHeight = 371;
constexpr int kCollapsedHeight = 29;
// Four recipients, matching GsmSettings' four recipient fields and profile records.
constexpr int kRecipients = 4;

// All conversions go through UTF-8, the encoding GsmSettings takes and returns its texts in.
QString q(const char* text) { return QString::fromUtf8(text); }
QString q(const std::string& text) { return QString::fromStdString(text); }
std::string s(const QString& text) { return text.toStdString(); }

// The arrow of the collapse button: pointing up while the parameters are shown (a
// click hides them), down while they are hidden.
QIcon arrow(bool up, const QColor& colour) {
  // 12×12 transparent pixmap; the triangle spans x 1..11 with its apex at the centre x 6, pointing
  // up or down between y 3 and y 9.
  QPixmap pixmap(12, 12);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  if (up)
    p.drawPolygon(QPolygonF({QPointF(1, 9), QPointF(11, 9), QPointF(6, 3)}));
  else
    p.drawPolygon(QPolygonF({QPointF(1, 3), QPointF(11, 3), QPointF(6, 9)}));
  return QIcon(pixmap);
}

// Runs an operation's body, and whatever it ends with, copies the record back into
// the controls: a read that failed halfway has still refilled part of the record.
template <typename Body, typename After>
void thenAlways(Body&& body, After&& after) {
  // after runs exactly once on either path, and the exception is rethrown so the caller still
  // reports it.
  try {
    body();
  } catch (...) {
    after();
    throw;
  }
  after();
}

}  // namespace

TFrameSetGSM::TFrameSetGSM(QWidget* parent, const QList<QAction*>& windowActions, TPageContext context)
    : TFrameBase(parent, windowActions,
                 {{"SaveGsm", "Сохранить настройки в файл..."}, {"LoadGsm", "Загрузить настройки из файла..."}}),
      context_(std::move(context)) {
  setObjectName("FrameSetGSM");
  Capabilities = {1, 3};
  // FilePrefix begins the file name SaveSettingsWithDialog suggests.
  FilePrefix = "GSM";
  // Arrow colours match the button text colours HideShowBtnClick sets: WindowText when expanded,
  // Dark when collapsed.
  expandedImage_ = arrow(true, palette().color(QPalette::WindowText));
  collapsedImage_ = arrow(false, palette().color(QPalette::Dark));

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  ScrollBox = new QScrollArea(this);
  ScrollBox->setObjectName("ScrollBox");
  ScrollBox->setWidgetResizable(true);
  ScrollBox->setFrameShape(QFrame::NoFrame);
  outer->addWidget(ScrollBox);

  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(6, 4, 6, 4);
  layout->setSpacing(4);
  lbHeader = new QLabel(q("Конфигурация модуля расширения GSM-модема"));
  lbHeader->setObjectName("lbHeader");
  QFont bold = lbHeader->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.2);
  lbHeader->setFont(bold);
  lbHeader->setAlignment(Qt::AlignHCenter);
  layout->addWidget(lbHeader);
  lbReadState = new QLabel;
  lbReadState->setObjectName("lbReadState");
  lbReadState->setAlignment(Qt::AlignHCenter);
  lbReadState->setStyleSheet("QLabel { color: #B00000; font-weight: bold; }");
  lbReadState->hide();
  layout->addWidget(lbReadState);

  // The module strip: this build configures the module in slot 0 only, so the strip
  // has no tabs and is not shown.
  ModulTab = new QTabBar(content);
  ModulTab->setObjectName("ModulTab");
  ModulTab->hide();

  TopPanel = new QWidget;
  TopPanel->setObjectName("TopPanel");
  buildTopPanel(TopPanel);
  layout->addWidget(TopPanel);

  MainPanel = new QWidget;
  MainPanel->setObjectName("MainPanel");
  auto* main = new QVBoxLayout(MainPanel);
  main->setContentsMargins(0, 0, 0, 0);
  main->addWidget(buildRecipients());
  auto* gridRow = new QHBoxLayout;
  MeterTab = new QTabBar;
  MeterTab->setObjectName("MeterTab");
  MeterTab->setShape(QTabBar::RoundedWest);
  MeterTab->hide();  // one meter kind: the strip stays empty
  gridRow->addWidget(MeterTab);
  sgParam = new TSelectionGrid(MainPanel);
  // Low enough that the collapsed page fits the smallest main window without scrolling.
  sgParam->setMinimumHeight(160);
  gridRow->addWidget(sgParam, 1);
  main->addLayout(gridRow, 1);
  main->addWidget(buildAddresses());
  layout->addWidget(MainPanel, 1);
  ScrollBox->setWidget(content);
  // This filter is what calls ScrollBoxResize; without it the fixed widths set there would not
  // follow the window.
  ScrollBox->viewport()->installEventFilter(this);

  // Creation: the record starts from what the edits show.
  for (int p = 0; p < kRecipients; ++p) cbMailTo->addItem(QString());
  cbMailTo->setCurrentIndex(0);
  // After the reset, each edit's textChanged is emitted with its current text, so the connected
  // handlers store what the edits show into the fresh record.
  model_ = GsmPageModel{};
  for (QLineEdit* e : {ApnEdit, ApnUserEdit, ApnPasswordEdit, SmtpServerEdit, SmtpUserEdit, SmtpPasswordEdit,
                       MailFromNameEdit, MailFromEdit, NTPServerEdit, NTPPortEdit, UTCEdit, SyncTimeEdit,
                       AboveTimeEdit, BelowTimeEdit, RepeatTimeoutEdit, ExchangeTimeoutEdit, ServerTimeoutEdit, SmsEdit,
                       MaxClientsEdit, ServerPortEdit})
    emit e->textChanged(e->text());
  // The SMTP port is a combo box, not in the list above, so its handler is called directly.
  SmtpPortEditChange();
  cbShowPasswords->setChecked(false);
  // Starts expanded; the handler is called directly to apply the height, font and icon.
  HideShowBtn->setChecked(true);
  HideShowBtnClick();
  // Last, so the controls show the record's own form of everything just stored.
  showModel();
}

// ---- building ----

void TFrameSetGSM::storeTimer(QLineEdit* edit, int word) {
  // EditU16 yields both the value stored and the text to show; the word selects its fallback in
  // kTimerFallbacks.
  const auto value = EditU16(s(edit->text()), kTimerFallbacks[static_cast<std::size_t>(word)]);
  model_.settings.timers[static_cast<std::size_t>(word)] = static_cast<std::uint16_t>(value.stored);
  setTextQuietly(edit, value.shown);
}

void TFrameSetGSM::setTextQuietly(QLineEdit* edit, const std::string& text) {
  // Nothing is rewritten when the text already matches, so typing is not disturbed by setText
  // resetting the cursor.
  if (s(edit->text()) == text) return;
  // The previous flag is restored, not cleared, so a call made inside showModel keeps the page
  // quiet.
  const bool was = refreshing_;
  refreshing_ = true;
  edit->setText(q(text));
  refreshing_ = was;
}

bool TFrameSetGSM::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ScrollBox->viewport() && event->type() == QEvent::Resize) {
    // Handler exceptions go through ShowErrorsOf rather than out of the event filter.
    ShowErrorsOf([&] { ScrollBoxResize(); });
  } else if (watched == MailToEdit && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Return or Enter confirms and Escape cancels the recipient edit; returning true consumes the
    // key.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      ShowErrorsOf([&] { MailToOkBtnClick(); });
      return true;
    }
    if (key == Qt::Key_Escape) {
      ShowErrorsOf([&] { MailToCancelBtnClick(); });
      return true;
    }
  }
  return TFrameBase::eventFilter(watched, event);
}

void TFrameSetGSM::HideShowBtnClick() {
  const bool down = HideShowBtn->isChecked();
  TopContent->setVisible(down);
  // The design height, or more when the boxes in their current arrangement need it.
  const int needed = HideShowBtn->sizeHint().height() + TopPanel->layout()->spacing() +
                     TopRow->minimumSize().height();
  TopPanel->setFixedHeight(down ? std::max(kExpandedHeight, needed) : kCollapsedHeight);
  QFont font = HideShowBtn->font();
  // Collapsed: bold text in the Dark colour, so the hidden state stands out.
  font.setBold(!down);
  HideShowBtn->setFont(font);
  QPalette pal = HideShowBtn->palette();
  pal.setColor(QPalette::ButtonText, palette().color(down ? QPalette::WindowText : QPalette::Dark));
  HideShowBtn->setPalette(pal);
  HideShowBtn->setIcon(down ? expandedImage_ : collapsedImage_);
}

void TFrameSetGSM::ScrollBoxResize() {
  // The page's width, not the panel's: the panel grows with what is fixed inside it.
  const QMargins margins = ScrollBox->widget()->layout()->contentsMargins();
  // Viewport width less the content margins (6 + 6). Example: 400 gives 388, so the combo and
  // editor get 358, the meters edit 258, and the button moves to x 288.
  const int width = ScrollBox->viewport()->width() - margins.left() - margins.right();
  cbMailTo->setFixedWidth(std::max(100, width - 30));
  MailToEdit->setFixedWidth(std::max(100, width - 30));
  MetersEdit->setFixedWidth(std::max(50, width - 130));
  SelectMetersBtn->move(std::max(0, width - 100), 18);
  arrangeTopPanel();
}

// The combo's index, −1 when nothing is selected.
int TFrameSetGSM::CurrentProfile() const { return cbMailTo->currentIndex(); }

void TFrameSetGSM::showProfile() {
  const int p = CurrentProfile();
  // With no valid profile the grid holds no record and is disabled.
  if (p < 0 || p >= kRecipients) {
    sgParam->SetProfile(nullptr);
    sgParam->setEnabled(false);
    return;
  }
  const bool enabled = ProfileEnabled(model_.settings, p);
  sgParam->SetProfile(&model_.settings.profiles[static_cast<std::size_t>(p)]);
  // The grid stays disabled while the recipient editor is open or the profile is off.
  sgParam->setEnabled(enabled && !MailToEdit->isVisible());
  cbEnableProfile->setChecked(enabled);
  // Repainted explicitly, since the record pointer may be unchanged while its contents changed.
  sgParam->viewport()->update();
}

void TFrameSetGSM::cbMailToChange() { showProfile(); }

void TFrameSetGSM::cbEnableProfileClick() {
  const int p = CurrentProfile();
  if (p < 0 || p >= kRecipients) return;
  SetProfileEnabled(model_.settings, p, cbEnableProfile->isChecked());
  showProfile();
}

void TFrameSetGSM::btnEditDstClick() {
  const int p = CurrentProfile();
  if (p < 0) return;
  cbMailTo->hide();
  ListButtons->hide();
  sgParam->setEnabled(false);
  MailToEdit->setText(cbMailTo->itemText(p));
  MailToEdit->show();
  EditorButtons->show();
  MailToEdit->setFocus();
}

void TFrameSetGSM::endRecipientEditing() {
  MailToEdit->hide();
  EditorButtons->hide();
  cbMailTo->show();
  ListButtons->show();
}

void TFrameSetGSM::MailToOkBtnClick() {
  const int p = CurrentProfile();
  if (p >= 0 && p < kRecipients) {
    // The field holds 80 characters, as many as the editor takes.
    if (!model_.settings.setRecipient(p, s(MailToEdit->text().left(static_cast<int>(kTextMaxChars)))))
      throw std::runtime_error("Недопустимые символы в адресе получателя");
    // The combo shows the text as the record now holds it, not as typed.
    cbMailTo->setItemText(p, q(model_.settings.recipient(p)));
    cbMailTo->setCurrentIndex(p);
  }
  endRecipientEditing();
  showProfile();
}

void TFrameSetGSM::MailToCancelBtnClick() {
  endRecipientEditing();
  showProfile();
}

void TFrameSetGSM::btnDelDstClick() {
  const int p = CurrentProfile();
  if (p < 0 || p >= kRecipients) return;
  // The record is cleared through ClearRecipient; the combo item only loses its text.
  ClearRecipient(model_.settings, p);
  cbMailTo->setItemText(p, QString());
  cbMailTo->setCurrentIndex(p);
  showProfile();
}

void TFrameSetGSM::ServerPortEditChange() {
  const auto value = EditU16(s(ServerPortEdit->text()), 0);
  model_.settings.serverPort = static_cast<std::uint16_t>(value.stored);
  setTextQuietly(ServerPortEdit, value.shown);
  // The server checkbox follows the port: any nonzero port checks it.
  cbServer->setChecked(model_.settings.serverPort != 0);
}

void TFrameSetGSM::cbServerClick() {
  // ServerPortAfterCheck gives a new edit text, or none when the edit should stay; the port is
  // then parsed from whatever the edit holds.
  if (const auto text = ServerPortAfterCheck(cbServer->isChecked(), model_.settings.serverPort))
    ServerPortEdit->setText(q(*text));
  const auto value = EditU16(s(ServerPortEdit->text()), 0);
  model_.settings.serverPort = static_cast<std::uint16_t>(value.stored);
}

void TFrameSetGSM::SmtpPortEditChange() {
  // How the port text is read depends on the chosen SMTP security.
  const auto value = EditSmtpPort(s(SmtpPortEdit->currentText()), model_.settings.smtpSecurity);
  model_.settings.smtpPort = static_cast<std::uint16_t>(value.stored);
  // The combo text is rewritten, with refreshing_ raised, only when it differs from the shown
  // form.
  if (s(SmtpPortEdit->currentText()) != value.shown) {
    const bool was = refreshing_;
    refreshing_ = true;
    SmtpPortEdit->setEditText(q(value.shown));
    refreshing_ = was;
  }
}

void TFrameSetGSM::cbSSLChange() {
  model_.settings.smtpSecurity = static_cast<std::uint8_t>(cbSSL->currentIndex());
  // Choosing a security replaces any typed port with that security's default port.
  SmtpPortEdit->setEditText(q(std::to_string(DefaultSmtpPort(model_.settings.smtpSecurity))));
}

void TFrameSetGSM::cbShowPasswordsClick() {
  const auto mode = cbShowPasswords->isChecked() ? QLineEdit::Normal : QLineEdit::Password;
  ApnPasswordEdit->setEchoMode(mode);
  SmtpPasswordEdit->setEchoMode(mode);
}

void TFrameSetGSM::TestBtnClick() {
  // The command is remembered for Special, which turns it into the module command through
  // SpecialCommand; 1 is the test and 2 the time sync.
  pendingCommand_ = 1;
  if (context_.executeCommand) context_.executeCommand("Special");
}

void TFrameSetGSM::SyncBtnClick() {
  pendingCommand_ = 2;
  if (context_.executeCommand) context_.executeCommand("Special");
}

// ---- operations ----

TGsmExchange TFrameSetGSM::exchange() {
  // An empty macroRunning callback counts as no macro running.
  TGsmExchange e(context_.device, model_, context_.macroRunning && context_.macroRunning(), context_.batch);
  e.SetConnection(selectedConnection());
  return e;
}

std::string TFrameSetGSM::selectedConnection() const {
  // Empty when the host gave no connectionText callback.
  return context_.connectionText ? context_.connectionText() : std::string();
}

void TFrameSetGSM::refreshRecipients() {
  const int selected = CurrentProfile();
  for (int p = 0; p < kRecipients; ++p) cbMailTo->setItemText(p, q(model_.settings.recipient(p)));
  // Selection is kept across the rewrite; no selection falls back to profile 0.
  cbMailTo->setCurrentIndex(selected < 0 ? 0 : selected);
  showProfile();
}

// Puts the model on the screen after every operation, whatever it ended with: the
// exchange has stored everything already, so the controls' handlers stay quiet.
void TFrameSetGSM::showModel() {
  const GsmSettings& st = model_.settings;
  // Page texts are computed before any control changes.
  const GsmPageTexts t = PageTextsOf(model_);
  const bool was = refreshing_;
  refreshing_ = true;
  const std::pair<QLineEdit*, GsmText> texts[] = {
      {ApnEdit, GsmText::Apn},
      {ApnUserEdit, GsmText::ApnUser},
      {ApnPasswordEdit, GsmText::ApnPassword},
      {SmtpServerEdit, GsmText::SmtpHost},
      {SmtpUserEdit, GsmText::SmtpUser},
      {SmtpPasswordEdit, GsmText::SmtpPassword},
      {MailFromNameEdit, GsmText::SenderName},
      {MailFromEdit, GsmText::SenderAddress},
  };
  // A password shows as the record holds it: as read, or empty once it went to the module.
  for (const auto& [edit, which] : texts) edit->setText(q(st.text(which)));

  // Availability boxes come from the model; the four flags come from word 0 of profile 0.
  cbCSD->setChecked(model_.availability.csd);
  cbSMS->setChecked(model_.availability.sms);
  cbGPRS->setChecked(model_.availability.gprs);
  cbROUTER->setChecked(model_.availability.routing);
  cbEnableModem->setChecked(st.flag(kBitModemCalls));
  cbEnableInputSMS->setChecked(st.flag(kBitIncomingSms));
  cbEnableRouter->setChecked(st.flag(kBitRouting));
  cbEnableNTP->setChecked(st.flag(kBitNtp));

  cbRadioMode->setCurrentIndex(t.radioItem);
  cbAuthMethod->setCurrentIndex(t.authItem);
  cbSSL->setCurrentIndex(t.sslItem);
  SmtpPortEdit->setEditText(q(t.smtpPort));
  ServerPortEdit->setText(q(t.serverPort));
  cbServer->setChecked(t.serverChecked);
  // When the server is not offered, both the checkbox and the port edit are disabled.
  cbServer->setEnabled(t.serverOffered);
  ServerPortEdit->setEnabled(t.serverOffered);
  QLineEdit* timers[8] = {RepeatTimeoutEdit, ExchangeTimeoutEdit, ServerTimeoutEdit, SmsEdit,
                          SyncTimeEdit,      AboveTimeEdit,       BelowTimeEdit,     MaxClientsEdit};
  // The array order follows TimerWord 0..7.
  for (std::size_t w = 0; w < 8; ++w) timers[w]->setText(q(t.timers[w]));
  ServerTimeoutLabel->setText(q(t.serverTimeout.label));
  ServerTimeoutLabel->setToolTip(q(t.serverTimeout.hint));
  NTPServerEdit->setText(q(t.ntpHost));
  NTPPortEdit->setText(q(t.ntpPort));
  UTCEdit->setText(q(t.utc));
  lbReadState->setText(q(t.readState));
  // The read-state label is visible only while it has text.
  lbReadState->setVisible(!t.readState.empty());
  refreshing_ = was;
  // Runs after the flag is restored; it calls showProfile, which refreshes the grid and the enable
  // box.
  refreshRecipients();
}

void TFrameSetGSM::Read() {
  // Read with Ctrl+Alt held opens the test window instead of reading.
  if (ui().ctrlAltDown()) {
    if (openTestWindow) openTestWindow();
    return;
  }
  // An open recipient editor is closed first and its text dropped.
  endRecipientEditing();
  thenAlways([&] { exchange().ReadSettings(); }, [&] { showModel(); });
}

void TFrameSetGSM::Write() {
  // Declined is assigned only when Write returns; after a throw it keeps its previous value.
  thenAlways([&] { Declined = exchange().Write(CurrentProfile()) == GsmOutcome::Declined; }, [&] { showModel(); });
}

void TFrameSetGSM::Special() {
  const int command = SpecialCommand(pendingCommand_, context_.batch);
  // On a two-slot meter no test window opens.
  if (exchange().Special(command, CurrentProfile()) == GsmOutcome::TwoSlotMeter) return;
  if (openTestWindow) openTestWindow();
}

// ---- the settings file ----

namespace {

constexpr const char* kFileFilter = "Настройки GSM-модема (*.gsm)";

}  // namespace

void TFrameSetGSM::SaveSettingsFile(const std::string& path) { SaveGsmFile(model_.settings, GsmFilePath(path)); }

void TFrameSetGSM::LoadSettingsFile(const std::string& path) {
  LoadGsmFileInto(model_, GsmFilePath(path));
  endRecipientEditing();
  showModel();
}

bool TFrameSetGSM::SaveSettingsWithDialog() {
  // The meter's serial number names the file, so that a folder of backups says whose each is.
  const std::string serial = model_.lastRead ? model_.lastRead->serial : std::string();
  const QString suggested = q(FilePrefix + (serial.empty() ? std::string() : "_" + serial) + kGsmFileExtension);
  const QString path = QFileDialog::getSaveFileName(this, q("Сохранить настройки в файл"), suggested, q(kFileFilter));
  // A cancelled dialog returns false and writes nothing.
  if (path.isEmpty()) return false;
  SaveSettingsFile(s(path));
  return true;
}

bool TFrameSetGSM::LoadSettingsWithDialog() {
  const QString path = QFileDialog::getOpenFileName(this, q("Загрузить настройки из файла"), QString(), q(kFileFilter));
  if (path.isEmpty()) return false;
  LoadSettingsFile(s(path));
  return true;
}

void TFrameSetGSM::RequireSettingsOfSelectedConnection() const {
  RequireSettingsOfConnection(model_, selectedConnection());
}

void TFrameSetGSM::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  // Only the two file actions that were found go in the menu; with neither found, the base class
  // handles the event.
  for (const char* name : {"SaveGsm", "LoadGsm"})
    if (QAction* a = findAction(name)) menu.addAction(a);
  if (menu.isEmpty()) return TFrameBase::contextMenuEvent(event);
  menu.exec(event->globalPos());
}
