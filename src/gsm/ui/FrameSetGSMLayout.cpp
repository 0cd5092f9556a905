// The GSM page's controls and boxes: how the page is put together. What they do
// when the person uses them lives in FrameSetGSM.cpp.
#include "FrameSetGSM.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "GsmEditRules.h"
#include "GsmPageRules.h"
#include "HandlerGuard.h"
#include "SelectionGrid.h"
#include "Ui.h"

using namespace gsm;

namespace {

constexpr int kCollapsedHeight = 29;

// Source literals are UTF-8, so the Cyrillic captions and hints pass through q to become QStrings.
// s turns an edit's text back into a UTF-8 std::string for the model and the edit rules.
QString q(const char* text) { return QString::fromUtf8(text); }
std::string s(const QString& text) { return text.toStdString(); }

// The buddy lets the label's mnemonic move focus to its edit. When buddy is nullptr the label is
// only a caption.
QLabel* label(const char* text, QWidget* buddy = nullptr) {
  auto* l = new QLabel(q(text));
  if (buddy) l->setBuddy(buddy);
  return l;
}

// initial indexes items in the order given; for example, cbRadioMode passes 1 and starts on "2G".
QComboBox* list(const char* name, std::initializer_list<const char*> items, int initial) {
  auto* box = new QComboBox;
  box->setObjectName(name);
  for (const char* item : items) box->addItem(q(item));
  box->setCurrentIndex(initial);
  return box;
}

}  // namespace


// Each change of the text goes straight into the model through setText. If the model refuses the
// text, the edit is put back to the text the model still holds. While refreshing_ is set, the
// change is not written back, so filling the edits from the model does not feed them into it
// again.
QLineEdit* TFrameSetGSM::textEdit(const char* name, GsmText which, int maxLength) {
  auto* edit = new QLineEdit;
  edit->setObjectName(name);
  edit->setMaxLength(maxLength);
  // The lambda holds the edit pointer and the GsmText slot, so one connection serves each text
  // field.
  connect(edit, &QLineEdit::textChanged, this, [this, edit, which](const QString& text) {
    ShowErrorsOf([&] {
      if (refreshing_) return;
      // The module holds cp1251; a character outside it is refused where it was typed.
      if (!model_.settings.setText(which, s(text))) setTextQuietly(edit, model_.settings.text(which));
    });
  });
  return edit;
}

// The initial text is given to the constructor before the connection exists, so it never reaches
// the model. Only later changes call changed. That callback gets the edit itself, so it can parse
// the text, store it and reformat what is shown.
QLineEdit* TFrameSetGSM::numberEdit(const char* name, int maxLength, const char* initial,
                                    std::function<void(QLineEdit*)> changed) {
  auto* edit = new QLineEdit(q(initial));
  edit->setObjectName(name);
  edit->setMaxLength(maxLength);
  edit->setMaximumWidth(70);
  // Unlike textEdit, the refreshing_ check guards the whole callback, so a refresh neither stores
  // nor reformats anything.
  connect(edit, &QLineEdit::textChanged, this, [this, edit, changed] {
    ShowErrorsOf([&] {
      if (!refreshing_) changed(edit);
    });
  });
  return edit;
}

// Each box stands for one bit of the model's flag word. There is no refreshing_ check: every
// toggle, whether clicked or set from code, writes the bit through setFlag.
QCheckBox* TFrameSetGSM::flagBox(const char* name, const char* caption, std::uint32_t bit) {
  auto* box = new QCheckBox(q(caption));
  box->setObjectName(name);
  connect(box, &QCheckBox::toggled, this,
          [this, bit](bool on) { ShowErrorsOf([&] { model_.settings.setFlag(bit, on); }); });
  return box;
}

// The panel is the checkable HideShowBtn above TopContent, which gets the remaining height. The
// three column layouts must exist before the boxes are placed, and the four boxes must be built
// before placeTopBoxes puts them into the columns.
void TFrameSetGSM::buildTopPanel(QWidget* panel) {
  auto* v = new QVBoxLayout(panel);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(2);
  HideShowBtn = new QToolButton;
  HideShowBtn->setObjectName("HideShowBtn");
  HideShowBtn->setText(q("Параметры GSM-модема"));
  HideShowBtn->setToolTip(q("Скрыть/показать параметры GSM-модема"));
  HideShowBtn->setCheckable(true);
  HideShowBtn->setAutoRaise(true);
  HideShowBtn->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // With kCollapsedHeight at 29, the button is fixed at 25 pixels.
  HideShowBtn->setFixedHeight(kCollapsedHeight - 4);
  connect(HideShowBtn, &QToolButton::clicked, this, [this] { ShowErrorsOf([&] { HideShowBtnClick(); }); });
  v->addWidget(HideShowBtn, 0, Qt::AlignLeft);

  TopContent = new QWidget;
  TopRow = new QHBoxLayout(TopContent);
  TopRow->setContentsMargins(0, 0, 0, 0);
  // The loop binds by reference so each created layout is stored in TopColumns as well as added to
  // TopRow.
  for (auto*& column : TopColumns) {
    column = new QVBoxLayout;
    TopRow->addLayout(column);
  }
  ApnBox = buildApnBox();
  SmtpBox = buildSmtpBox();
  ModesBox = buildModesBox();
  NtpBox = buildNtpBox();
  // The page starts with three columns; arrangeTopPanel later picks two or three from the real
  // width.
  placeTopBoxes(true);
  v->addWidget(TopContent, 1);
}

// Wide: access point and SMTP on the left, the modes and the NTP box beside them. Narrow
// (the main window at its smallest): two columns, access point over modes and SMTP over
// NTP, so no box is cut at the right; the panel then grows as high as its boxes need.
void TFrameSetGSM::placeTopBoxes(bool wide) {
  // wideTop_ starts at -1, which never equals 0 or 1, so the first call always places the boxes.
  // Later calls do nothing unless the arrangement changes.
  if (wideTop_ == int(wide)) return;
  wideTop_ = wide;
  for (QVBoxLayout* column : TopColumns)
    while (QLayoutItem* item = column->takeAt(0)) delete item;  // the boxes themselves stay
  // The narrow arrangement leaves the third column empty.
  const std::vector<std::vector<QWidget*>> columns =
      wide ? std::vector<std::vector<QWidget*>>{{ApnBox, SmtpBox}, {ModesBox}, {NtpBox}}
           : std::vector<std::vector<QWidget*>>{{ApnBox, ModesBox}, {SmtpBox, NtpBox}, {}};
  for (std::size_t c = 0; c < TopColumns.size(); ++c) {
    for (QWidget* box : columns[c]) TopColumns[c]->addWidget(box);
    // A trailing stretch in every column keeps the boxes at the top of their column.
    TopColumns[c]->addStretch(1);
    // An empty column gets stretch factor 0, so in the narrow case the two filled columns share
    // all the width.
    TopRow->setStretch(static_cast<int>(c), columns[c].empty() ? 0 : 1);
  }
}

// The three columns need the widest of the left boxes plus the other two; below that
// width the page goes to two columns.
void TFrameSetGSM::arrangeTopPanel() {
  // This needs ScrollBox to already hold a widget that has a layout, because both are
  // dereferenced. The usable width is the viewport minus that layout's left and right margins.
  const QMargins margins = ScrollBox->widget()->layout()->contentsMargins();
  const int width = ScrollBox->viewport()->width() - margins.left() - margins.right();
  const int spacing = TopRow->spacing();
  // For example, with a viewport of 1000 and margins of 9 and 9 the width is 982. With minimum
  // widths APN 300, SMTP 350, modes 320, NTP 280 and spacing 6, the need is 350 + 320 + 280 + 12 =
  // 962. Since 962 ≤ 982, the page keeps three columns.
  const int wideNeed = std::max(ApnBox->minimumSizeHint().width(), SmtpBox->minimumSizeHint().width()) +
                       ModesBox->minimumSizeHint().width() + NtpBox->minimumSizeHint().width() + 2 * spacing;
  placeTopBoxes(width >= wideNeed);
  // HideShowBtnClick runs after every call, even when placeTopBoxes changed nothing.
  HideShowBtnClick();
}

QGroupBox* TFrameSetGSM::buildApnBox() {
  auto* box = new QGroupBox(q("Точка доступа (APN)"));
  auto* g = new QGridLayout(box);
  g->setVerticalSpacing(2);
  ApnEdit = textEdit("ApnEdit", GsmText::Apn, 80);
  ApnUserEdit = textEdit("ApnUserEdit", GsmText::ApnUser, 80);
  ApnPasswordEdit = textEdit("ApnPasswordEdit", GsmText::ApnPassword, 79);
  // The echo mode hides the password from view; cbShowPasswordsClick is the handler wired to
  // change it.
  ApnPasswordEdit->setEchoMode(QLineEdit::Password);
  g->addWidget(label("Точка доступа:", ApnEdit), 0, 0);
  g->addWidget(ApnEdit, 0, 1);
  g->addWidget(label("Пользователь:", ApnUserEdit), 1, 0);
  g->addWidget(ApnUserEdit, 1, 1);
  g->addWidget(label("Пароль:", ApnPasswordEdit), 2, 0);
  g->addWidget(ApnPasswordEdit, 2, 1);
  return box;
}

QGroupBox* TFrameSetGSM::buildSmtpBox() {
  auto* box = new QGroupBox(q("Сервер SMTP"));
  auto* g = new QGridLayout(box);
  g->setVerticalSpacing(2);
  SmtpServerEdit = textEdit("SmtpServerEdit", GsmText::SmtpHost, 80);
  // The SMTP port is picked from common ports or typed in. NoInsert keeps typed values out of the
  // list. editTextChanged fires both for typing and for picking an item. Either way
  // SmtpPortEditChange runs, unless a refresh is under way.
  SmtpPortEdit = list("SmtpPortEdit", {"25", "465", "587", "2525"}, 0);
  SmtpPortEdit->setEditable(true);
  SmtpPortEdit->setInsertPolicy(QComboBox::NoInsert);
  connect(SmtpPortEdit, &QComboBox::editTextChanged, this, [this] {
    ShowErrorsOf([&] {
      if (!refreshing_) SmtpPortEditChange();
    });
  });
  // Index 0, "нет", is the starting choice of the secure-connection list.
  cbSSL = list("cbSSL", {"нет", "SSL", "STARTTLS"}, 0);
  // The user's choice only: a read that shows the module's mode keeps its port.
  connect(cbSSL, &QComboBox::activated, this, [this] { ShowErrorsOf([&] { cbSSLChange(); }); });
  SmtpUserEdit = textEdit("SmtpUserEdit", GsmText::SmtpUser, 80);
  SmtpPasswordEdit = textEdit("SmtpPasswordEdit", GsmText::SmtpPassword, 79);
  SmtpPasswordEdit->setEchoMode(QLineEdit::Password);
  MailFromNameEdit = textEdit("MailFromNameEdit", GsmText::SenderName, 80);
  MailFromEdit = textEdit("MailFromEdit", GsmText::SenderAddress, 80);
  cbShowPasswords = new QCheckBox(q("Показать текст паролей"));
  cbShowPasswords->setObjectName("cbShowPasswords");
  // The show-passwords box has no refreshing_ check; any toggle calls cbShowPasswordsClick.
  connect(cbShowPasswords, &QCheckBox::toggled, this, [this] { ShowErrorsOf([&] { cbShowPasswordsClick(); }); });

  // row advances only after each edit, so a label and its edit share a row. cbShowPasswords ends
  // up alone in column 1 of row 6, under the edits.
  int row = 0;
  g->addWidget(label("Сервер:", SmtpServerEdit), row, 0);
  g->addWidget(SmtpServerEdit, row++, 1);
  g->addWidget(label("Порт:", SmtpPortEdit), row, 0);
  g->addWidget(SmtpPortEdit, row++, 1, Qt::AlignLeft);
  g->addWidget(label("Безопасное соединение:", cbSSL), row, 0);
  g->addWidget(cbSSL, row++, 1, Qt::AlignLeft);
  g->addWidget(label("Пользователь:", SmtpUserEdit), row, 0);
  g->addWidget(SmtpUserEdit, row++, 1);
  g->addWidget(label("Пароль:", SmtpPasswordEdit), row, 0);
  g->addWidget(SmtpPasswordEdit, row++, 1);
  g->addWidget(label("Имя отправителя:", MailFromNameEdit), row, 0);
  g->addWidget(MailFromNameEdit, row++, 1);
  g->addWidget(label("E-Mail отправителя: ", MailFromEdit), row, 0);
  g->addWidget(MailFromEdit, row++, 1);
  g->addWidget(cbShowPasswords, row, 1);
  g->setColumnStretch(1, 1);
  return box;
}

QGroupBox* TFrameSetGSM::buildModesBox() {
  auto* box = new QGroupBox(q("Режимы работы"));
  auto* g = new QGridLayout(box);
  g->setVerticalSpacing(2);
  int row = 0;
  auto* available = new QHBoxLayout;
  available->addWidget(label("Доступно:"));
  // Each pair holds the address of a member pointer and its caption, so the loop creates and
  // stores cbCSD, cbSMS, cbGPRS and cbROUTER. Their object names come out as "cbCSD" and so on.
  // The boxes are disabled so the person cannot tick them; they only display state.
  for (auto [box2, name] : {std::pair{&cbCSD, "CSD"}, {&cbSMS, "SMS"}, {&cbGPRS, "GPRS"}, {&cbROUTER, "ROUTER"}}) {
    *box2 = new QCheckBox(q(name));
    (*box2)->setObjectName(QString("cb") + name);
    (*box2)->setEnabled(false);
    available->addWidget(*box2);
  }
  available->addStretch(1);
  g->addLayout(available, row++, 0, 1, 2);
  // These two boxes, like cbEnableRouter and cbEnableNTP, write their bits into the model through
  // flagBox.
  cbEnableModem = flagBox("cbEnableModem", "Разрешение модемных соединений", kBitModemCalls);
  g->addWidget(cbEnableModem, row++, 0, 1, 2);
  cbEnableInputSMS = flagBox("cbEnableInputSMS", "Обработка входящих SMS", kBitIncomingSms);
  g->addWidget(cbEnableInputSMS, row++, 0, 1, 2);

  cbServer = new QCheckBox(q("Режим TCP-сервера"));
  cbServer->setObjectName("cbServer");
  // Unlike the flag boxes, cbServer skips its handler during a refresh and goes through
  // cbServerClick rather than a single flag bit.
  connect(cbServer, &QCheckBox::toggled, this, [this] {
    ShowErrorsOf([&] {
      if (!refreshing_) cbServerClick();
    });
  });
  ServerPortEdit = numberEdit("ServerPortEdit", 5, "0", [this](QLineEdit*) { ServerPortEditChange(); });
  // The validator lets only digits in, and with maxLength 5 the text is at most 99999.
  ServerPortEdit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), ServerPortEdit));
  auto* server = new QHBoxLayout;
  server->addWidget(cbServer);
  server->addStretch(1);
  server->addWidget(label("Порт:", ServerPortEdit));
  server->addWidget(ServerPortEdit);
  g->addLayout(server, row++, 0, 1, 2);
  cbEnableRouter = flagBox("cbEnableRouter", "Маршрутизация на основной интерфейс", kBitRouting);
  g->addWidget(cbEnableRouter, row++, 0, 1, 2);

  // Two characters at most. The callback stores the value in the timer word kTimerMaxClients
  // through storeTimer.
  MaxClientsEdit = numberEdit("MaxClientsEdit", 2, "1", [this](QLineEdit* e) { storeTimer(e, kTimerMaxClients); });
  g->addWidget(label("Максимум TCP-клиентов:       ", MaxClientsEdit), row, 0);
  g->addWidget(MaxClientsEdit, row++, 1);
  // The chosen index is stored as the radio mode byte, so the item order is the encoding: 0 auto,
  // 1 2G, 2 3G, 3 4G, 4 5G. activated fires only on the person's choice, not when a list index is
  // set from code.
  cbRadioMode = list("cbRadioMode", {"авто", "2G", "3G", "4G", "5G"}, 1);
  connect(cbRadioMode, &QComboBox::activated, this, [this](int index) {
    ShowErrorsOf([&] { model_.settings.radioMode = static_cast<std::uint8_t>(index); });
  });
  g->addWidget(label("Технология радиодоступа:", cbRadioMode), row, 0);
  g->addWidget(cbRadioMode, row++, 1);
  // As with the radio mode, the index itself is stored: 0 is "-" and 4 is "PAP/CHAP".
  cbAuthMethod = list("cbAuthMethod", {"-", "none/def", "PAP", "CHAP", "PAP/CHAP"}, 0);
  cbAuthMethod->setToolTip(q("Метод проверки пароля при настройке точки доступа"));
  connect(cbAuthMethod, &QComboBox::activated, this, [this](int index) {
    ShowErrorsOf([&] { model_.settings.authMethod = static_cast<std::uint8_t>(index); });
  });
  auto* authLabel = label("Метод проверки пароля:", cbAuthMethod);
  authLabel->setToolTip(cbAuthMethod->toolTip());
  g->addWidget(authLabel, row, 0);
  g->addWidget(cbAuthMethod, row++, 1);

  // The starting texts are 60, 60, 1800 and 300 seconds. Each edit stores into its own timer word
  // through storeTimer.
  ExchangeTimeoutEdit =
      numberEdit("ExchangeTimeoutEdit", 5, "60", [this](QLineEdit* e) { storeTimer(e, kTimerNoExchange); });
  SmsEdit = numberEdit("SmsEdit", 5, "60", [this](QLineEdit* e) { storeTimer(e, kTimerSms); });
  ServerTimeoutEdit = numberEdit("ServerTimeoutEdit", 5, "1800", [this](QLineEdit* e) { storeTimer(e, kTimerRestart); });
  RepeatTimeoutEdit = numberEdit("RepeatTimeoutEdit", 5, "300", [this](QLineEdit* e) { storeTimer(e, kTimerRetry); });
  // The label text and its hint both come from ServerTimeoutLabel, here with true.
  const TimerLabel timerLabel = gsm::ServerTimeoutLabel(true);
  ServerTimeoutLabel = label(timerLabel.label, ServerTimeoutEdit);
  ServerTimeoutLabel->setObjectName("ServerTimeoutLabel");
  ServerTimeoutLabel->setToolTip(q(timerLabel.hint));
  g->addWidget(label("Таймаут отсутствия обмена, с:", ExchangeTimeoutEdit), row, 0);
  g->addWidget(ExchangeTimeoutEdit, row++, 1);
  g->addWidget(label("Таймаут проверки SMS, c:", SmsEdit), row, 0);
  g->addWidget(SmsEdit, row++, 1);
  g->addWidget(ServerTimeoutLabel, row, 0);
  g->addWidget(ServerTimeoutEdit, row++, 1);
  g->addWidget(label("Таймаут повтора по ошибке, c:", RepeatTimeoutEdit), row, 0);
  g->addWidget(RepeatTimeoutEdit, row++, 1);
  return box;
}

QGroupBox* TFrameSetGSM::buildNtpBox() {
  // The box has no title; the NTP enable box spans all four columns at its top and serves as the
  // heading.
  auto* box = new QGroupBox;
  auto* g = new QGridLayout(box);
  g->setVerticalSpacing(2);
  cbEnableNTP = flagBox("cbEnableNTP", "Синхронизация времени на сервере NTP:", kBitNtp);
  g->addWidget(cbEnableNTP, 0, 0, 1, 4);
  NTPServerEdit = textEdit("NTPServerEdit", GsmText::NtpHost, 80);
  // setText comes after textEdit connected the edit, and refreshing_ is still false at this point.
  // So the default host also goes into the model's NTP host through setText.
  NTPServerEdit->setText(q(kDefaultNtpHost));
  g->addWidget(NTPServerEdit, 1, 0, 1, 4);
  NTPPortEdit = numberEdit("NTPPortEdit", 5, "123", [this](QLineEdit* e) {
    // EditU16 gives the value to store and the text to show, with 123 as its fallback. The edit is
    // rewritten with the shown text, so what stays on screen is what the model holds.
    const auto value = EditU16(s(e->text()), 123);
    model_.settings.ntpPort = static_cast<std::uint16_t>(value.stored);
    setTextQuietly(e, value.shown);
  });
  NTPPortEdit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), NTPPortEdit));
  // No digits-only validator here, so the text can carry a sign, as in "+3". EditUtc parses it;
  // the stored value goes into the signed byte utcOffset and the shown text replaces the edit's
  // text.
  UTCEdit = numberEdit("UTCEdit", 5, "+3", [this](QLineEdit* e) {
    const auto value = EditUtc(s(e->text()));
    model_.settings.utcOffset = static_cast<std::int8_t>(value.stored);
    setTextQuietly(e, value.shown);
  });
  UTCEdit->setToolTip(q("Часовой пояс"));
  g->addWidget(label("Порт NTP:", NTPPortEdit), 2, 0);
  g->addWidget(NTPPortEdit, 2, 1);
  auto* utcLabel = label("UTC", UTCEdit);
  utcLabel->setToolTip(UTCEdit->toolTip());
  g->addWidget(utcLabel, 2, 2, Qt::AlignRight);
  g->addWidget(UTCEdit, 2, 3);
  // The period is in hours, starting at 24.
  SyncTimeEdit = numberEdit("SyncTimeEdit", 5, "24", [this](QLineEdit* e) { storeTimer(e, kTimerSyncPeriod); });
  SyncTimeEdit->setToolTip(q("Таймаут синхронизации времени"));
  auto* syncLabel = label("Таймаут синхронизации, ч:", SyncTimeEdit);
  syncLabel->setToolTip(SyncTimeEdit->toolTip());
  g->addWidget(syncLabel, 3, 0, 1, 3);
  g->addWidget(SyncTimeEdit, 3, 3);
  // The two edits frame the sentence "correct the clock if the difference is above [1] s and below
  // [60] s". They start at 1 and 60 and are stored in their own timer words.
  AboveTimeEdit = numberEdit("AboveTimeEdit", 5, "1", [this](QLineEdit* e) { storeTimer(e, kTimerCorrectAbove); });
  BelowTimeEdit = numberEdit("BelowTimeEdit", 5, "60", [this](QLineEdit* e) { storeTimer(e, kTimerCorrectBelow); });
  auto* correct = label("Корректировать часы, если разница во времени больше", AboveTimeEdit);
  correct->setWordWrap(true);
  g->addWidget(correct, 4, 0, 1, 4);
  auto* range = new QHBoxLayout;
  range->addWidget(AboveTimeEdit);
  range->addWidget(label("с  и меньше", BelowTimeEdit));
  range->addWidget(BelowTimeEdit);
  range->addWidget(label("с"));
  range->addStretch(1);
  g->addLayout(range, 5, 0, 1, 4);
  SyncBtn = new QPushButton(q("Синхронизировать сейчас"));
  SyncBtn->setObjectName("SyncBtn");
  SyncBtn->setToolTip(q("Запуск синхронизации времени NTP"));
  connect(SyncBtn, &QPushButton::clicked, this, [this] { ShowErrorsOf([&] { SyncBtnClick(); }); });
  g->addWidget(SyncBtn, 6, 0, 1, 4, Qt::AlignLeft);
  g->setColumnStretch(1, 1);
  return box;
}

// The recipients list starts in list mode: the combo and the edit/clear buttons are shown, while
// MailToEdit and the Ok/Cancel buttons are hidden. The page's own eventFilter is installed on
// MailToEdit to watch its events while editing.
QWidget* TFrameSetGSM::buildRecipients() {
  auto* box = new QGroupBox(q("Получатели показаний счетчика"));
  auto* v = new QVBoxLayout(box);
  v->setSpacing(3);
  cbMailTo = new QComboBox;
  cbMailTo->setObjectName("cbMailTo");
  cbMailTo->setToolTip(q("Телефоны, адреса IP, FTP, E-Mail получателей"));
  // currentIndexChanged fires for changes made from code as well as by the person, and there is no
  // refreshing_ check before cbMailToChange.
  connect(cbMailTo, &QComboBox::currentIndexChanged, this, [this] { ShowErrorsOf([&] { cbMailToChange(); }); });
  v->addWidget(cbMailTo, 0, Qt::AlignHCenter);
  MailToEdit = new QLineEdit;
  MailToEdit->setObjectName("MailToEdit");
  MailToEdit->setMaxLength(80);
  MailToEdit->setStyleSheet("QLineEdit { background: #C8E6FF; }");
  MailToEdit->installEventFilter(this);
  MailToEdit->hide();
  v->addWidget(MailToEdit, 0, Qt::AlignHCenter);

  ListButtons = new QWidget;
  auto* lb = new QHBoxLayout(ListButtons);
  lb->setContentsMargins(0, 0, 0, 0);
  btnEditDst = new QPushButton(q("Изменить"));
  btnEditDst->setObjectName("btnEditDst");
  btnDelDst = new QPushButton(q("Очистить"));
  btnDelDst->setObjectName("btnDelDst");
  connect(btnEditDst, &QPushButton::clicked, this, [this] { ShowErrorsOf([&] { btnEditDstClick(); }); });
  connect(btnDelDst, &QPushButton::clicked, this, [this] { ShowErrorsOf([&] { btnDelDstClick(); }); });
  lb->addWidget(btnEditDst);
  lb->addWidget(btnDelDst);
  v->addWidget(ListButtons, 0, Qt::AlignHCenter);

  EditorButtons = new QWidget;
  auto* eb = new QHBoxLayout(EditorButtons);
  eb->setContentsMargins(0, 0, 0, 0);
  MailToOkBtn = new QPushButton(q("Ввод"));
  MailToOkBtn->setObjectName("MailToOkBtn");
  MailToCancelBtn = new QPushButton(q("Отмена"));
  MailToCancelBtn->setObjectName("MailToCancelBtn");
  connect(MailToOkBtn, &QPushButton::clicked, this, [this] { ShowErrorsOf([&] { MailToOkBtnClick(); }); });
  connect(MailToCancelBtn, &QPushButton::clicked, this, [this] { ShowErrorsOf([&] { MailToCancelBtnClick(); }); });
  eb->addWidget(MailToOkBtn);
  eb->addWidget(MailToCancelBtn);
  EditorButtons->hide();
  v->addWidget(EditorButtons, 0, Qt::AlignHCenter);

  auto* profile = new QHBoxLayout;
  cbEnableProfile = new QCheckBox(q("Разрешение профиля"));
  cbEnableProfile->setObjectName("cbEnableProfile");
  // clicked, not toggled, so only the person's click reaches cbEnableProfileClick; setting the
  // check from code does not.
  connect(cbEnableProfile, &QCheckBox::clicked, this, [this] { ShowErrorsOf([&] { cbEnableProfileClick(); }); });
  TestBtn = new QPushButton(q("Тестовая передача"));
  TestBtn->setObjectName("TestBtn");
  connect(TestBtn, &QPushButton::clicked, this, [this] { ShowErrorsOf([&] { TestBtnClick(); }); });
  profile->addWidget(cbEnableProfile);
  profile->addStretch(1);
  profile->addWidget(TestBtn);
  v->addLayout(profile);
  return box;
}

QWidget* TFrameSetGSM::buildAddresses() {
  // The meter addresses of the KVN and DLMS protocols and the meter list belong to
  // module kinds this page does not configure; they stay hidden.
  auto* hidden = new QWidget;
  hidden->setObjectName("AddressPanel");
  auto* h = new QHBoxLayout(hidden);
  // Each address edit parses its text. Empty or unparsable text counts as 0. store narrows the
  // number into its field and returns the narrowed value, which is shown back in the edit.
  auto addressEdit = [this](const char* name, const char* hint, int maxLength, auto store) {
    auto* edit = new QLineEdit;
    edit->setObjectName(name);
    edit->setMaxLength(maxLength);
    edit->setToolTip(q(hint));
    connect(edit, &QLineEdit::textChanged, this, [this, edit, store](const QString& text) {
      ShowErrorsOf([&] {
        const auto number = ParseEditNumber(s(text));
        // The narrowing wraps rather than clamps. For example, "300" typed into NetAdrEdit is
        // stored in a uint8 as 44 and the edit then shows "44". "70000" in FizAdrEdit becomes
        // 4464.
        setTextQuietly(edit, std::to_string(store(number ? *number : 0)));
      });
    });
    return edit;
  };
  NetAdrEdit = addressEdit("NetAdrEdit", "Сетевой адрес для протокола KVN", 3,
                           [this](long long v) { return netAddress_ = static_cast<std::uint8_t>(v); });
  FizAdrEdit = addressEdit("FizAdrEdit", "Физический адрес для протокола DLMS", 5,
                           [this](long long v) { return physicalAddress_ = static_cast<std::uint16_t>(v); });
  LogAdrEdit = addressEdit("LogAdrEdit", "Логический адрес для протокола DLMS", 5,
                           [this](long long v) { return logicalAddress_ = static_cast<std::uint16_t>(v); });
  h->addWidget(label("Сет.адр.:", NetAdrEdit));
  h->addWidget(NetAdrEdit);
  h->addWidget(label("Физ.адр.:", FizAdrEdit));
  h->addWidget(FizAdrEdit);
  h->addWidget(label("Лог.адр.:", LogAdrEdit));
  h->addWidget(LogAdrEdit);
  // The meters group box has no layout; its edit is placed by hand at 10, 20 inside it.
  MetersPanel = new QGroupBox(q("Сетевые адреса счетчиков"));
  MetersPanel->setObjectName("MetersPanel");
  MetersEdit = new QLineEdit(MetersPanel);
  MetersEdit->setObjectName("MetersEdit");
  MetersEdit->setMaxLength(200);
  MetersEdit->move(10, 20);
  SelectMetersBtn = new QPushButton(q("Выбрать"), MetersPanel);
  SelectMetersBtn->setObjectName("SelectMetersBtn");
  h->addWidget(MetersPanel, 1);
  // The whole address row is built but hidden before it is returned.
  hidden->hide();
  return hidden;
}

// ---- handlers ----
