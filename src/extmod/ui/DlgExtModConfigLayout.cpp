// The extension module dialog's controls and pages: how the dialog is put together.
// What the controls do lives in DlgExtModConfig.cpp.
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "DlgExtModConfig.h"
#include "IndicatorShape.h"

using extmod::Field;

namespace {

QString q(const char* text) { return QString::fromUtf8(text); }

// Tooltip texts only: they tell the person the expected form of an address, and nothing in this
// file checks a typed value against them.
constexpr const char* kIpHint = "DDD.DDD.DDD.DDD";
constexpr const char* kMacHint = "HH:HH:HH:HH:HH:HH";
// Also given to number fields that keep edit()'s default typing limit (the Ethernet and Wi-Fi
// timeouts, the Wi-Fi server port), so there the width, not the limit, is what keeps them narrow.
constexpr int kNumberWidth = 48;   // five digits and room for the cursor
// Used as the minimum width of the Ethernet address fields, which may grow with their column, and
// as the fixed width of the module name field on the Wi-Fi page.
constexpr int kAddressWidth = 130; // "255.255.255.255", "HH:HH:HH:HH:HH:HH"

// The buddy ties a caption to its control: showModel finds settings-page captions through buddy()
// and enables or disables each together with its control. A hint goes on the caption's tooltip,
// not on the control's.
QLabel* label(const char* text, QWidget* buddy = nullptr, const char* hint = nullptr) {
  auto* l = new QLabel(q(text));
  if (buddy) l->setBuddy(buddy);
  if (hint) l->setToolTip(q(hint));
  return l;
}

// Titles are used as given, including the spaces around them that some callers pass.
QGroupBox* group(const char* name, const char* title) {
  auto* box = new QGroupBox(q(title));
  box->setObjectName(name);
  return box;
}

// For the inside of a group box: a small frame around the rows and tight line spacing.
QGridLayout* compactGrid(QWidget* owner) {
  auto* g = new QGridLayout(owner);
  g->setContentsMargins(4, 4, 4, 4);
  g->setHorizontalSpacing(6);
  g->setVerticalSpacing(2);
  return g;
}

// For a grid nested in another grid: no margins, so its column 0 starts where the outer grid's
// column 0 starts and alignCaptions can line the two up.
QGridLayout* innerGrid(QWidget* owner) {
  auto* g = new QGridLayout(owner);
  g->setContentsMargins(0, 0, 0, 0);
  g->setHorizontalSpacing(6);
  g->setVerticalSpacing(2);
  return g;
}

// Grids one above the other whose fields start at one line: the first column as wide as
// the widest caption of them all.
void alignCaptions(std::initializer_list<QGridLayout*> grids, const std::vector<QLabel*>& captions) {
  // Example: if the widest caption collected is the SAP start-address caption, both the outer grid
  // and the inner settings grid get a column 0 at least that wide. Every field in the group then
  // begins at the same x, even though the two grids lay out separately.
  int width = 0;
  for (const QLabel* l : captions) width = std::max(width, l->sizeHint().width());
  for (QGridLayout* g : grids) g->setColumnMinimumWidth(0, width);
}

// Two faces of one place on the page; the first shows until told otherwise.
QStackedWidget* stack(QWidget* first, QWidget* second) {
  // The order matters: showStateView picks widget(0), the address settings, when the view is not
  // running, and the current-parameters panel when it is.
  auto* s = new QStackedWidget;
  s->addWidget(first);
  s->addWidget(second);
  return s;
}

// A field the state view fills: read only, never focused by Tab.
QLineEdit* stateEdit(const char* name) {
  // Click focus still lets the person select and copy a value. showState also keeps the full text
  // in the tooltip, because the field may show only its start.
  auto* e = new QLineEdit;
  e->setObjectName(name);
  e->setReadOnly(true);
  e->setFocusPolicy(Qt::ClickFocus);
  return e;
}

// Every button made here has autoDefault off, so in this QDialog none of them becomes the default
// button that Enter presses.
QPushButton* button(const char* name, const char* caption) {
  auto* b = new QPushButton(q(caption));
  b->setObjectName(name);
  b->setAutoDefault(false);
  return b;
}

}  // namespace

// A button just as wide as its longest caption line, two lines high: the top panel holds
// up to five of them beside the module's identity.
void TDlgExtModConfig::fitToCaption(QPushButton* b) {
  // Each line is measured on its own: for a caption split by a newline the width is that of the
  // longer line, plus 12 for the button's frame and padding.
  int width = 0;
  for (const QString& line : b->text().split('\n'))
    width = std::max(width, b->fontMetrics().horizontalAdvance(line));
  // The height is always two text lines plus 8, even for a one-line caption, so all buttons fitted
  // this way share one height. setUpForModule fits SyncTimeBtn again after giving it a two-line
  // caption.
  b->setFixedSize(width + 12, 2 * b->fontMetrics().height() + 8);
}

// ---- bound controls ----

QLineEdit* TDlgExtModConfig::edit(Field field, const char* name, int maxLength) {
  auto* e = new QLineEdit;
  e->setObjectName(name);
  e->setMaxLength(maxLength);
  // The typing limit; a longer text from a file is still shown whole (see showModel).
  e->setProperty("typingLimit", maxLength);
  // textChanged also fires when the program sets the text. showModel sets texts under a
  // QSignalBlocker, so only the person's typing reaches fieldEdited, which hands the text to the
  // model and then redraws everything.
  connect(e, &QLineEdit::textChanged, this, [this, field] { fieldEdited(field); });
  // Some fields take only digits and backspace from the keyboard.
  if (extmod::DigitsOnly(field)) {
    // eventFilter looks for this property on every key press it sees. Installing the filter on the
    // field is what routes that field's key presses there.
    e->setProperty("digitsOnly", true);
    e->installEventFilter(this);
  }
  bind(field, e);
  return e;
}

QCheckBox* TDlgExtModConfig::checkBox(Field field, const char* name, const char* caption) {
  auto* box = new QCheckBox(q(caption));
  box->setObjectName(name);
  // As with line edits: showModel checks the box with its signals blocked, so only a click reaches
  // fieldEdited, which reads isChecked() and passes it to the model.
  connect(box, &QCheckBox::toggled, this, [this, field] { fieldEdited(field); });
  bind(field, box);
  return box;
}

// A radio button is selected by a click and never unselected by one: the model decides
// which of a pair is on, so the buttons are not exclusive among themselves.
QRadioButton* TDlgExtModConfig::radio(Field field, const char* name, const char* caption) {
  auto* button = new QRadioButton(q(caption));
  button->setObjectName(name);
  // With auto-exclusivity off, a click on a checked button may clear it. fieldEdited passes true
  // to the model whatever the toggle left, and showModel then puts the model's choice back on both
  // buttons.
  button->setAutoExclusive(false);
  connect(button, &QRadioButton::toggled, this, [this, field] { fieldEdited(field); });
  bind(field, button);
  return button;
}

QComboBox* TDlgExtModConfig::list(Field field, const char* name, std::initializer_list<const char*> items) {
  auto* box = new QComboBox;
  box->setObjectName(name);
  // Item positions are the values: the model stores the current index, so reordering or inserting
  // items changes what every stored index means.
  for (const char* item : items) box->addItem(q(item));
  connect(box, &QComboBox::currentIndexChanged, this, [this, field] { fieldEdited(field); });
  bind(field, box);
  return box;
}

// bound_ has one slot per Field. A slot left null is skipped by showModel, and binding a field a
// second time replaces the first widget.
void TDlgExtModConfig::bind(Field field, QWidget* widget) { bound_[static_cast<std::size_t>(field)] = widget; }

// ---- panels ----

void TDlgExtModConfig::buildTopPanel(QWidget* panel) {
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(6, 4, 6, 2);
  row->setSpacing(4);
  // These identity fields take no focus at all, unlike the state fields, which keep click focus.
  auto readOnly = [](const char* name, int width) {
    auto* e = new QLineEdit;
    e->setObjectName(name);
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);
    e->setFixedWidth(width);
    return e;
  };
  // The module's identity in two rows, so the narrowest dialog still has room for it.
  KodEdit = readOnly("KodEdit", 56);
  TypeEdit = readOnly("TypeEdit", 90);
  ModEdit = readOnly("ModEdit", 56);
  ModLabel = label("Установлен:", ModEdit);
  ModLabel->setObjectName("ModLabel");
  // The type field spans columns 1 to 3, the room the code field shares with the installed-module
  // caption and field on the row above. setUpForModule hides those two for a two-slot meter.
  auto* identity = new QGridLayout;
  identity->setHorizontalSpacing(4);
  identity->setVerticalSpacing(2);
  identity->addWidget(label("Код:", KodEdit), 0, 0);
  identity->addWidget(KodEdit, 0, 1);
  identity->addWidget(ModLabel, 0, 2, Qt::AlignRight);
  identity->addWidget(ModEdit, 0, 3);
  identity->addWidget(label("Тип (ID):", TypeEdit), 1, 0);
  identity->addWidget(TypeEdit, 1, 1, 1, 3);
  row->addLayout(identity);
  row->addStretch(1);

  // The service buttons: whether they can be pressed follows the operation that runs
  // (showModel).
  StateBtn = button("StateBtn", "Состояние");
  // Checkable so it stays down while the view runs. showStateView sets its checked state with
  // signals blocked, and StateBtnClick reads isChecked() to tell a start from a stop.
  StateBtn->setCheckable(true);
  ShowLabel = new QLabel;
  ShowLabel->setObjectName("ShowLabel");
  // The spinner turns in a fixed-pitch font, wide enough for its dash.
  QFont spinnerFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  spinnerFont.setBold(true);
  ShowLabel->setFont(spinnerFont);
  ShowLabel->setAlignment(Qt::AlignCenter);
  // The fixed width keeps the buttons to its right from shifting as the text showStateView puts
  // here changes from cycle to cycle.
  ShowLabel->setFixedWidth(QFontMetrics(spinnerFont).horizontalAdvance(QString::fromUtf8("—")) + 4);
  PasswordBtn = button("PasswordBtn", "Смена пароля");
  ResetBtn = button("ResetBtn", "Перезапуск");
  ModPortBtn = button("ModPortBtn", "Интерфейс\nмодуля");
  MeterPortBtn = button("MeterPortBtn", "Интерфейс\nсчетчика");
  // SyncTimeBtn is not among these: it lives on the GSM page and is fitted when it is built there.
  for (QPushButton* b : {StateBtn, PasswordBtn, ResetBtn, ModPortBtn, MeterPortBtn}) fitToCaption(b);
  row->addWidget(StateBtn, 0, Qt::AlignVCenter);
  row->addWidget(ShowLabel);
  row->addWidget(PasswordBtn, 0, Qt::AlignVCenter);
  row->addWidget(ResetBtn, 0, Qt::AlignVCenter);
  row->addWidget(ModPortBtn, 0, Qt::AlignVCenter);
  row->addWidget(MeterPortBtn, 0, Qt::AlignVCenter);
}

void TDlgExtModConfig::buildBottomPanel(QWidget* panel) {
  // No layout: the visible buttons are spread evenly over the panel's width.
  panel->setFixedHeight(36);
  ReadBtn = button("ReadBtn", "Прочитать");
  WriteBtn = button("WriteBtn", "Записать");
  CloseBtn = button("CloseBtn", "Отмена");
  // "Отмена" is the cancel button (Escape) but not the default one: Enter in a field
  // would otherwise close the dialog and drop everything typed.
  for (QPushButton* b : {ReadBtn, WriteBtn, CloseBtn}) {
    b->setParent(panel);
    // BottomPanelResize spreads the buttons using the first visible button's width, so all three
    // keep one fixed size. Example: a panel 510 pixels wide with three 90-pixel buttons gives a
    // gap of (510 - 270) / 4 = 60, placing them at x 60, 210 and 360. With Read and Write hidden,
    // a 530-pixel panel gives (530 - 90) / 2 = 220 for the one button left.
    b->setFixedSize(90, 26);
  }
  // Read and Write start disabled. showModel enables Read only after the timer's first read has
  // run, and Write only after a read has completed.
  ReadBtn->setEnabled(false);
  WriteBtn->setEnabled(false);
  // The dialog's eventFilter calls BottomPanelResize on each resize of this panel. With no layout,
  // nothing else moves the buttons.
  panel->installEventFilter(this);
}

// ---- serial interfaces ----

QGroupBox* TDlgExtModConfig::buildInterfaceGroup(int n) {
  // n == 1 picks the first interface's fields and names; any other value builds the second group.
  const bool first = n == 1;
  auto* box = group(first ? "gbInterface1" : "gbInterface2",
                    first ? "Дополнительный интерфейс 1" : "Дополнительный интерфейс 2");
  auto* g = compactGrid(box);
  // The interface type, baud rate, stop bits and parity are all stored in the model as indexes
  // into these lists.
  QComboBox* type = list(first ? Field::cbInterface1 : Field::cbInterface2, first ? "cbInterface1" : "cbInterface2",
                         {"RS232", "RS485", "MBUS", "нет"});
  QComboBox* baud = list(first ? Field::cbBaud1 : Field::cbBaud2, first ? "cbBaud1" : "cbBaud2",
                         {"100", "300", "600", "1200", "2400", "4800", "9600", "19200", "38400"});
  QComboBox* stop = list(first ? Field::cbStop1 : Field::cbStop2, first ? "cbStop1" : "cbStop2", {"1", "2"});
  QComboBox* parity = list(first ? Field::cbParity1 : Field::cbParity2, first ? "cbParity1" : "cbParity2",
                           {"без паритета", "нечетность", "четность"});
  const std::pair<const char*, QComboBox*> rows[] = {{"Тип интерфейса:", type},
                                                       {"Скорость обмена (бод):", baud},
                                                       {"Число стоп-бит:", stop},
                                                       {"Вид паритета:", parity}};
  int r = 0;
  for (const auto& [caption, box2] : rows) {
    g->addWidget(label(caption, box2), r, 0);
    g->addWidget(box2, r++, 1);
  }
  // Column 1 takes the spare width, so the combo boxes widen with the group while the captions
  // keep their size.
  g->setColumnStretch(1, 1);
  return box;
}

QWidget* TDlgExtModConfig::buildSerialPage() {
  auto* page = new QWidget;
  auto* row = new QHBoxLayout(page);
  row->setContentsMargins(6, 2, 6, 2);
  // Both groups are always built. For a two-slot meter, setUpForModule hides the second and gives
  // the first a title without a number.
  gbInterface1 = buildInterfaceGroup(1);
  gbInterface2 = buildInterfaceGroup(2);
  row->addWidget(gbInterface1, 1, Qt::AlignTop);
  row->addWidget(gbInterface2, 1, Qt::AlignTop);
  return page;
}

// ---- GSM ----

QGroupBox* TDlgExtModConfig::buildGsmModes() {
  auto* box = group("gbGsmModes", " Режимы работы ");
  auto* g = compactGrid(box);
  int r = 0;
  // What the module offers, two by two beside its caption.
  auto* available = new QGridLayout;
  available->setHorizontalSpacing(10);
  available->setVerticalSpacing(0);
  available->addWidget(label("Доступно:"), 0, 0);
  int n = 0;
  // Entry n lands on row n / 2, column 1 + n % 2: CSD and SMS on the first row, GPRS (n = 2) and
  // ROUTER (n = 3) on the second, all to the right of the caption in column 0.
  for (auto [field, name, caption] : {std::tuple{Field::cbGsmCSD, "cbGsmCSD", "CSD"},
                                      std::tuple{Field::cbGsmSMS, "cbGsmSMS", "SMS"},
                                      std::tuple{Field::cbGsmGPRS, "cbGsmGPRS", "GPRS"},
                                      std::tuple{Field::cbGsmROUTER, "cbGsmROUTER", "ROUTER"}}) {
    available->addWidget(checkBox(field, name, caption), n / 2, 1 + n % 2);
    ++n;
  }
  // The empty column 3 takes the spare width, which keeps the check boxes near their caption.
  available->setColumnStretch(3, 1);
  g->addLayout(available, r++, 0, 1, 2);

  // The model holds the position in this list.
  QComboBox* radioMode = list(Field::cbGsmRadioMode, "cbGsmRadioMode", {"авто", "2G", "3G", "4G", "5G"});
  g->addWidget(label("Технология радиодоступа", radioMode), r, 0);
  g->addWidget(radioMode, r++, 1, Qt::AlignLeft);

  auto* modem = new QHBoxLayout;
  modem->setSpacing(4);
  // showStateView colours this lamp from the view's CSD state, or clears it when the model gives
  // the face colour.
  CsdShape = new TIndicatorShape("CsdShape");
  modem->addWidget(CsdShape);
  modem->addWidget(checkBox(Field::cbGsmEnableModem, "cbGsmEnableModem", "Разрешение модемных соединений"));
  modem->addStretch(1);
  g->addLayout(modem, r++, 0, 1, 2);
  g->addWidget(checkBox(Field::cbGsmEnableRouter, "cbGsmEnableRouter", "Маршрутизация на RS485 модуля"), r++, 0,
               1, 2);

  // All three take five characters from the keyboard. A longer value loaded from a file is still
  // shown whole, because showText raises the limit.
  QLineEdit* exchange = edit(Field::GsmExchangeTimeoutEdit, "GsmExchangeTimeoutEdit", 5);
  QLineEdit* restart = edit(Field::GsmServerTimeoutEdit, "GsmServerTimeoutEdit", 5);
  QLineEdit* retry = edit(Field::GsmRepeatTimeoutEdit, "GsmRepeatTimeoutEdit", 5);
  g->addWidget(label("Таймаут отсутствия обмена, c:", exchange), r, 0);
  g->addWidget(exchange, r++, 1, Qt::AlignLeft);
  g->addWidget(label("Таймаут перезапуска модема, c:", restart, "Таймаут безусловного перезапуска GSM-модема"), r, 0);
  g->addWidget(restart, r++, 1, Qt::AlignLeft);
  g->addWidget(label("Таймаут повтора по ошибке, c:", retry), r, 0);
  g->addWidget(retry, r++, 1, Qt::AlignLeft);
  for (QLineEdit* e : {exchange, restart, retry}) e->setFixedWidth(kNumberWidth);
  return box;
}

QGroupBox* TDlgExtModConfig::buildGsmInternet() {
  auto* box = group("gbGsmInternet", " Интернет ");
  auto* v = new QVBoxLayout(box);
  v->setContentsMargins(2, 4, 2, 4);  // the sections inside bring their own margins
  v->setSpacing(4);

  auto* apn = group("gbApn", "Точка доступа (APN)");
  auto* ga = compactGrid(apn);
  QLineEdit* apnEdit = edit(Field::GsmApnEdit, "GsmApnEdit", 80);
  QLineEdit* user = edit(Field::GsmApnUserEdit, "GsmApnUserEdit", 80);
  QLineEdit* password = edit(Field::GsmApnPasswordEdit, "GsmApnPasswordEdit", 79);
  password->setEchoMode(QLineEdit::Password);  // always masked
  ga->addWidget(label("Точка доступа:", apnEdit), 0, 0);
  ga->addWidget(apnEdit, 0, 1);
  ga->addWidget(label("Пользователь:", user), 1, 0);
  ga->addWidget(user, 1, 1);
  ga->addWidget(label("Пароль:", password), 2, 0);
  ga->addWidget(password, 2, 1);
  v->addWidget(apn);

  auto* tcp = group("gbTcpServer", "TCP сервер");
  auto* gt = compactGrid(tcp);
  auto* serverRow = new QHBoxLayout;
  serverRow->setSpacing(4);
  // The lamp and the check box share a row spanning all four columns. Column 2 takes the spare
  // width, so the port and client fields stay at their fixed widths on the left.
  TcpShape = new TIndicatorShape("TcpShape");
  serverRow->addWidget(TcpShape);
  serverRow->addWidget(checkBox(Field::cbGsmServer, "cbGsmServer", "Разрешение TCP сервера"));
  serverRow->addStretch(1);
  gt->addLayout(serverRow, 0, 0, 1, 4);
  QLineEdit* port = edit(Field::GsmServerPortEdit, "GsmServerPortEdit", 5);
  QLineEdit* clients = edit(Field::MaxClientsEdit, "MaxClientsEdit", 2);
  port->setFixedWidth(kNumberWidth);
  // The field takes two characters from the keyboard, hence the narrower fixed width.
  clients->setFixedWidth(40);
  gt->addWidget(label("Порт TCP:", port), 1, 0);
  gt->addWidget(port, 1, 1);
  gt->addWidget(label("Макс.TCP-клиентов:", clients), 2, 0);
  gt->addWidget(clients, 2, 1);
  gt->setColumnStretch(2, 1);
  v->addWidget(tcp);

  auto* ntp = group("gbNtp", "Синхронизация времени");
  auto* nv = new QVBoxLayout(ntp);
  nv->setContentsMargins(4, 4, 4, 4);
  nv->setSpacing(2);
  auto* ntpRow = new QHBoxLayout;
  ntpRow->setSpacing(4);
  // Coloured by showStateView from the view's NTP state while the view runs.
  NtpShape = new TIndicatorShape("NtpShape");
  ntpRow->addWidget(NtpShape);
  ntpRow->addWidget(checkBox(Field::cbEnableNTP, "cbEnableNTP", "Разрешение синхронизации времени"));
  ntpRow->addStretch(1);
  nv->addLayout(ntpRow);
  // Labels in one column, the fields of a row side by side in the other.
  auto* gn = new QGridLayout;
  gn->setHorizontalSpacing(6);
  gn->setVerticalSpacing(2);
  QLineEdit* server = edit(Field::NTPServerEdit, "NTPServerEdit", 80);
  gn->addWidget(label("Сервер NTP:", server), 0, 0);
  gn->addWidget(server, 0, 1);
  QLineEdit* ntpPort = edit(Field::NTPPortEdit, "NTPPortEdit", 5);
  QLineEdit* utc = edit(Field::UTCEdit, "UTCEdit", 5);
  ntpPort->setFixedWidth(kNumberWidth);
  utc->setFixedWidth(kNumberWidth);
  // The port and the time zone share the field column. The port sits on the left, and the stretch
  // pushes the UTC caption and its field to the right edge.
  auto* portRow = new QHBoxLayout;
  portRow->addWidget(ntpPort);
  portRow->addSpacing(6);
  portRow->addStretch(1);
  portRow->addWidget(label("UTC", utc, "Часовой пояс"));
  portRow->addWidget(utc);
  gn->addWidget(label("Порт NTP:", ntpPort), 1, 0);
  gn->addLayout(portRow, 1, 1);
  QLineEdit* period = edit(Field::NTPSyncTimeEdit, "NTPSyncTimeEdit", 5);
  period->setFixedWidth(kNumberWidth);
  gn->addWidget(label("Таймаут синхронизации, ч:", period, "Таймаут синхронизации времени"), 2, 0);
  gn->addWidget(period, 2, 1, Qt::AlignLeft);
  gn->setColumnStretch(1, 1);
  nv->addLayout(gn);
  auto* correct = label("Корректировать часы, если разница во времени");
  correct->setWordWrap(true);  // two lines when the column is narrow
  correct->setMinimumWidth(200);
  nv->addWidget(correct);
  auto* bounds = new QHBoxLayout;
  // The correction window reads as one sentence with the caption above: the first field follows
  // "больше", the second follows "и меньше", and the unit label ends the row.
  QLineEdit* above = edit(Field::NTPAboveTimeEdit, "NTPAboveTimeEdit", 5);
  QLineEdit* below = edit(Field::NTPBelowTimeEdit, "NTPBelowTimeEdit", 5);
  above->setFixedWidth(kNumberWidth);
  below->setFixedWidth(kNumberWidth);
  bounds->addWidget(label("больше", above));
  bounds->addWidget(above);
  bounds->addWidget(label("и меньше", below));
  bounds->addWidget(below);
  bounds->addWidget(label("с"));
  bounds->addStretch(1);
  nv->addLayout(bounds);
  // The button exists only on the GSM page. For a GSM module, setUpForModule replaces its caption
  // with a two-line one and fits it again. While the state view runs, a press only leaves a
  // request for the loop (see showModel and SyncTimeBtnClick).
  SyncTimeBtn = button("SyncTimeBtn", "Синхронизировать");
  SyncTimeBtn->setToolTip(q("Запуск синхронизации времени NTP"));
  fitToCaption(SyncTimeBtn);
  nv->addWidget(SyncTimeBtn, 0, Qt::AlignRight);
  v->addWidget(ntp);
  v->addStretch(1);
  return box;
}

QGroupBox* TDlgExtModConfig::buildGsmAddresses() {
  auto* box = group("gbGsmAddresses", " Адреса маршрутизации ");
  auto* g = compactGrid(box);
  QLineEdit* net = edit(Field::NetAdrEdit, "NetAdrEdit", 3);
  QLineEdit* fiz = edit(Field::FizAdrEdit, "FizAdrEdit", 5);
  QLineEdit* log = edit(Field::LogAdrEdit, "LogAdrEdit", 5);
  net->setToolTip(q("Сетевой адрес для протокола KVN"));
  fiz->setToolTip(q("Физический адрес для протокола DLMS"));
  log->setToolTip(q("Логический адрес для протокола DLMS"));
  const std::pair<const char*, QLineEdit*> rows[] = {{"Сет.адр.:", net}, {"Физ.адр.:", fiz}, {"Лог.адр.:", log}};
  // Three rows, all fields at kNumberWidth. Column 2 takes the spare width, so the fields stay
  // right beside their captions.
  for (int r = 0; r < 3; ++r) {
    rows[r].second->setFixedWidth(kNumberWidth);
    g->addWidget(label(rows[r].first, rows[r].second), r, 0);
    g->addWidget(rows[r].second, r, 1);
  }
  g->setColumnStretch(2, 1);
  return box;
}

// The module's live state: disabled outside the state view.
QGroupBox* TDlgExtModConfig::buildGsmState() {
  // Kept in a member so showStateView can enable it while the view runs. It starts disabled below.
  gbGsmState = group("gbGsmState", " Состояние ");
  auto* g = compactGrid(gbGsmState);
  g->setContentsMargins(4, 1, 4, 2);
  g->setVerticalSpacing(1);
  GsmStateEdit = stateEdit("GsmStateEdit");
  NtpStateEdit = stateEdit("NtpStateEdit");
  NtpLastStateEdit = stateEdit("NtpLastStateEdit");
  // The two time stamps of a correction show whole, whatever the font.
  NtpLastStateEdit->setMinimumWidth(
      NtpLastStateEdit->fontMetrics().horizontalAdvance("[31-12-2024 23:59:59]  =>  [31-12-2024 23:59:59]") + 12);
  g->addWidget(label("Текущее состояние:", GsmStateEdit), 0, 0, 1, 2);
  g->addWidget(GsmStateEdit, 1, 0, 1, 2);
  g->addWidget(label("Синхронизация времени (успешная):", NtpStateEdit), 2, 0, 1, 2);
  g->addWidget(NtpStateEdit, 3, 0, 1, 2);
  g->addWidget(NtpLastStateEdit, 4, 0, 1, 2);
  cbInfo = new QComboBox;
  cbInfo->setObjectName("cbInfo");
  // The entry's position is what cbInfoChange passes to SelectInfoItem: 0 for the dash, then the
  // four identifiers in this order.
  for (const char* item : {"-", "Rev.", "IMEI", "IMSI", "CCID"}) cbInfo->addItem(q(item));
  InfoEdit = stateEdit("InfoEdit");
  g->addWidget(cbInfo, 5, 0);
  g->addWidget(InfoEdit, 5, 1);
  g->setColumnStretch(1, 1);
  // The stretch row below the last one keeps the fields at the top when the column grows taller.
  g->setRowStretch(6, 1);
  // cbInfo is bound to no model field. showStateView sets its index with signals blocked, so only
  // the person's choice reaches cbInfoChange.
  connect(cbInfo, &QComboBox::currentIndexChanged, this, [this] { cbInfoChange(); });
  gbGsmState->setEnabled(false);
  return gbGsmState;
}

QWidget* TDlgExtModConfig::buildGsmPage() {
  auto* page = new QWidget;
  auto* columns = new QHBoxLayout(page);
  columns->setContentsMargins(4, 2, 4, 2);
  auto* left = new QVBoxLayout;
  left->addWidget(buildGsmModes());
  left->addWidget(buildGsmAddresses());
  auto* auth = new QHBoxLayout;
  // The model stores the index into this list, as for every bound combo box.
  QComboBox* method = list(Field::cbAuthMethod, "cbAuthMethod", {"-", "none/def", "PAP", "CHAP", "PAP/CHAP"});
  method->setToolTip(q("Метод проверки пароля при настройке точки доступа"));
  auth->addWidget(label("Метод проверки пароля:", method));
  auth->addWidget(method);
  auth->addStretch(1);
  left->addLayout(auth);
  // The state group takes the height left over in the left column.
  left->addWidget(buildGsmState(), 1);
  columns->addLayout(left, 1);
  columns->addWidget(buildGsmInternet(), 1);
  return page;
}

// ---- Ethernet ----

QWidget* TDlgExtModConfig::buildEthernetPage() {
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(6, 2, 6, 2);

  auto* net = group("gbEthNet", "Сетевые настройки");
  auto* gn = compactGrid(net);
  // The module lamp of the Ethernet page. showStateView fills it from the view's Ethernet module
  // state.
  auto* state = new QHBoxLayout;
  LinkShape = new TIndicatorShape("LinkShape");
  state->setSpacing(6);
  state->addWidget(LinkShape);
  state->addWidget(label("Состояние"));
  state->addStretch(1);
  gn->addLayout(state, 0, 0, 1, 2);
  // The address fields keep edit()'s default typing limit. Here the hint goes on the field's own
  // tooltip, not on the caption's.
  const std::tuple<Field, const char*, const char*, const char*> addresses[] = {
      {Field::EthIpEdit, "EthIpEdit", "IP-адрес:", kIpHint},
      {Field::EthMaskEdit, "EthMaskEdit", "Маска подсети:", kIpHint},
      {Field::EthGateEdit, "EthGateEdit", "Адрес шлюза:", kIpHint},
      {Field::EthMacEdit, "EthMacEdit", "MAC адрес:", kMacHint}};
  int r = 1;
  for (const auto& [field, name, caption, hint] : addresses) {
    QLineEdit* e = edit(field, name);
    e->setToolTip(q(hint));
    e->setMinimumWidth(kAddressWidth);
    gn->addWidget(label(caption, e), r, 0);
    gn->addWidget(e, r++, 1);
  }
  // A stretch below the last address row keeps the rows packed at the top when the links group
  // beside it is taller.
  gn->setRowStretch(r, 1);
  grid->addWidget(net, 0, 0);

  auto* links = group("gbEthLinks", "Настройки TCP соединений");
  auto* gl = compactGrid(links);
  // These arrays are read in step by index i: entry i of each belongs to connection i + 1.
  // showStateView colours LinkShapes[i] from the view's link i, so all of them must keep one
  // order.
  constexpr Field linkFields[] = {Field::cbLink1, Field::cbLink2, Field::cbLink3, Field::cbLink4};
  constexpr Field portFields[] = {Field::Port1Edit, Field::Port2Edit, Field::Port3Edit, Field::Port4Edit};
  constexpr Field routeFields[] = {Field::cbRoute1, Field::cbRoute2, Field::cbRoute3, Field::cbRoute4};
  static const char* const linkNames[] = {"cbLink1", "cbLink2", "cbLink3", "cbLink4"};
  static const char* const portNames[] = {"Port1Edit", "Port2Edit", "Port3Edit", "Port4Edit"};
  static const char* const routeNames[] = {"cbRoute1", "cbRoute2", "cbRoute3", "cbRoute4"};
  static const char* const shapeNames[] = {"Link1Shape", "Link2Shape", "Link3Shape", "Link4Shape"};
  static const char* const captions[] = {"Соединение 1:", "Соединение 2:", "Соединение 3:", "Соединение 4:"};
  for (int i = 0; i < 4; ++i) {
    LinkShapes[i] = new TIndicatorShape(shapeNames[i]);
    QLineEdit* port = edit(portFields[i], portNames[i], 5);
    port->setFixedWidth(kNumberWidth);
    QCheckBox* route = checkBox(routeFields[i], routeNames[i], "Маршрутизация");
    route->setToolTip(q("Маршрутизация на основной интерфейс счетчика"));
    gl->addWidget(LinkShapes[i], i, 0);
    // The connection check box is created inline; only the route box needs a local, for its
    // tooltip.
    gl->addWidget(checkBox(linkFields[i], linkNames[i], captions[i]), i, 1);
    gl->addWidget(port, i, 2);
    gl->addWidget(route, i, 3);
  }
  gl->setRowStretch(4, 1);
  grid->addWidget(links, 0, 1);

  auto* timeouts = group("gbEthTimeouts", "Таймауты");
  auto* gt = compactGrid(timeouts);
  QLineEdit* exchange = edit(Field::ExchangeTimeoutEdit, "ExchangeTimeoutEdit");
  QLineEdit* recover = edit(Field::RecoverTimeoutEdit, "RecoverTimeoutEdit");
  exchange->setFixedWidth(kNumberWidth);
  recover->setFixedWidth(kNumberWidth);
  gt->addWidget(label("Таймаут отсутствия обмена:", exchange,
                      "Таймаут разъединения при отсутствии обмена через установленное соединение"),
                0, 0);
  gt->addWidget(exchange, 0, 1);
  gt->addWidget(label("Таймаут перезапуска модуля:", recover, "Таймаут безусловного перезапуска модуля"), 0, 2);
  gt->addWidget(recover, 0, 3);
  gt->setColumnStretch(4, 1);
  // Spans both columns under the two groups. The stretch row below keeps all three groups at the
  // top.
  grid->addWidget(timeouts, 1, 0, 1, 2);
  grid->setRowStretch(2, 1);
  return page;
}

// ---- Wi-Fi ----

// An indented address field with its hint, and its caption kept for aligning.
void TDlgExtModConfig::addressRow(QGridLayout* grid, int& row, Field field, const char* name, const char* caption,
                                  std::vector<QLabel*>& captions) {
  // Default typing limit. Every row made here, the DHCP range included, gets the IP hint.
  QLineEdit* e = edit(field, name);
  e->setToolTip(q(kIpHint));
  auto* l = label(caption, e);
  // The indent sets the caption under its radio button.
  l->setIndent(20);
  // row advances by reference, so consecutive calls fill consecutive rows. The caption joins those
  // that alignCaptions measures.
  captions.push_back(l);
  grid->addWidget(l, row, 0);
  grid->addWidget(e, row++, 1);
}

QGroupBox* TDlgExtModConfig::buildWifiJap() {
  auto* box = group("gbJAP", "Внешняя точка доступа Wi-Fi");
  auto* g = compactGrid(box);
  int r = 0;
  auto* top = new QHBoxLayout;
  top->setSpacing(6);
  JAPShape = new TIndicatorShape("JAPShape");
  top->addWidget(JAPShape);
  top->addWidget(checkBox(Field::cbJAP, "cbJAP", "Подключиться"));
  top->addStretch(1);
  g->addLayout(top, r++, 0, 1, 2);
  QLineEdit* ssid = edit(Field::ssidJAPEdit, "ssidJAPEdit", 80);
  g->addWidget(label("Идентификатор беспроводной сети:", ssid), r++, 0, 1, 2);
  g->addWidget(ssid, r++, 0, 1, 2);
  QLineEdit* password = edit(Field::pswJAPEdit, "pswJAPEdit", 80);
  g->addWidget(label("Пароль:", password), r, 0);
  g->addWidget(password, r++, 1);
  QLineEdit* mac = edit(Field::macJAPEdit, "macJAPEdit");
  mac->setToolTip(q(kMacHint));
  g->addWidget(label("MAC-адрес точки доступа:", mac), r, 0);
  g->addWidget(mac, r++, 1);
  // These are the rows just added: r - 2 holds the password caption and r - 1 the MAC caption,
  // both in column 0. The SSID caption spans both columns, so it is left out of the measuring.
  std::vector<QLabel*> captions{qobject_cast<QLabel*>(g->itemAtPosition(r - 2, 0)->widget()),
                                qobject_cast<QLabel*>(g->itemAtPosition(r - 1, 0)->widget())};
  auto* settings = new QWidget;
  QGridLayout* gs = innerGrid(settings);
  int s = 0;
  // Both radios are bound to the model, which decides which of the two is on.
  gs->addWidget(radio(Field::rbAutoIPJAP, "rbAutoIPJAP", "Получить IP-адрес автоматически"), s++, 0, 1, 2);
  gs->addWidget(radio(Field::rbManualIPJAP, "rbManualIPJAP", "Использовать следующий IP-адрес:"), s++, 0, 1, 2);
  addressRow(gs, s, Field::ipJAPEdit, "ipJAPEdit", "IP-адрес:", captions);
  addressRow(gs, s, Field::maskJAPEdit, "maskJAPEdit", "Маска:", captions);
  addressRow(gs, s, Field::gwJAPEdit, "gwJAPEdit", "Шлюз:", captions);
  gs->setRowStretch(s, 1);
  // Called once every caption of the group is collected, from the outer grid and the inner
  // settings grid alike.
  alignCaptions({g, gs}, captions);
  JAPSetupPanel = buildCurrentParameters(true);
  JAPStack = stack(settings, JAPSetupPanel);
  // The stack sits under the MAC row. Outside the state view it shows the settings built above.
  g->addWidget(JAPStack, r++, 0, 1, 2);
  g->setColumnStretch(1, 1);
  return box;
}

QGroupBox* TDlgExtModConfig::buildWifiSap() {
  auto* box = group("gbSAP", "Собственная точка доступа Wi-Fi");
  auto* g = compactGrid(box);
  int r = 0;
  auto* top = new QHBoxLayout;
  top->setSpacing(6);
  SAPShape = new TIndicatorShape("SAPShape");
  top->addWidget(SAPShape);
  top->addWidget(checkBox(Field::cbSAP, "cbSAP", "Создать"));
  top->addStretch(1);
  top->addWidget(checkBox(Field::cbHideSAP, "cbHideSAP", "Скрытая точка"));
  g->addLayout(top, r++, 0, 1, 2);
  QLineEdit* ssid = edit(Field::ssidSAPEdit, "ssidSAPEdit", 80);
  g->addWidget(label("Идентификатор беспроводной сети:", ssid), r++, 0, 1, 2);
  g->addWidget(ssid, r++, 0, 1, 2);
  QLineEdit* password = edit(Field::pswSAPEdit, "pswSAPEdit", 80);
  g->addWidget(label("Пароль:", password), r, 0);
  g->addWidget(password, r++, 1);
  QComboBox* encryption = list(Field::ecnSAPCombo, "ecnSAPCombo", {"OPEN", "WPA_PSK", "WPA2_PSK", "WPA_WPA2_PSK"});
  g->addWidget(label("Тип шифрования:", encryption), r, 0);
  g->addWidget(encryption, r++, 1);
  QLineEdit* channel = edit(Field::chlSAPEdit, "chlSAPEdit");
  channel->setToolTip(q("1...13"));
  channel->setFixedWidth(40);
  g->addWidget(label("Канал:", channel), r, 0);
  g->addWidget(channel, r++, 1);
  std::vector<QLabel*> captions;
  // The last three rows added: the password, encryption and channel captions. As in the JAP group,
  // the SSID caption above spans both columns and is not measured.
  for (int row = r - 3; row < r; ++row) captions.push_back(qobject_cast<QLabel*>(g->itemAtPosition(row, 0)->widget()));
  auto* settings = new QWidget;
  QGridLayout* gs = innerGrid(settings);
  int s = 0;
  // The own access point always has its address set by hand: the one choice there is.
  rbManualIPSAP = new QRadioButton(q("Использовать следующий IP-адрес:"));
  rbManualIPSAP->setObjectName("rbManualIPSAP");
  rbManualIPSAP->setChecked(true);
  rbManualIPSAP->setAutoExclusive(false);
  // Not bound to a field. Any toggle calls showModel, which checks it again with signals blocked
  // and gives it the enabled state of ipSAPEdit, so a click can never leave it cleared.
  connect(rbManualIPSAP, &QRadioButton::toggled, this, [this] { showModel(); });
  gs->addWidget(rbManualIPSAP, s++, 0, 1, 2);
  addressRow(gs, s, Field::ipSAPEdit, "ipSAPEdit", "IP-адрес:", captions);
  addressRow(gs, s, Field::maskSAPEdit, "maskSAPEdit", "Маска:", captions);
  addressRow(gs, s, Field::gwSAPEdit, "gwSAPEdit", "Шлюз:", captions);
  // The DHCP pair is bound like the JAP pair, so the model decides which of the two is on.
  gs->addWidget(radio(Field::rbAutoDHCPSAP, "rbAutoDHCPSAP", "Автоматические настройки DHCP"), s++, 0, 1, 2);
  gs->addWidget(radio(Field::rbManualDHCPSAP, "rbManualDHCPSAP", "Ручные настройки DHCP:"), s++, 0, 1, 2);
  addressRow(gs, s, Field::ip1DHCPSAPEdit, "ip1DHCPSAPEdit", "Начальный IP-адрес:", captions);
  addressRow(gs, s, Field::ip2DHCPSAPEdit, "ip2DHCPSAPEdit", "Конечный IP-адрес:", captions);
  alignCaptions({g, gs}, captions);
  SAPSetupPanel = buildCurrentParameters(false);
  // As for JAP: the settings first, the current parameters second.
  SAPStack = stack(settings, SAPSetupPanel);
  g->addWidget(SAPStack, r++, 0, 1, 2);
  g->setColumnStretch(1, 1);
  return box;
}

QGroupBox* TDlgExtModConfig::buildWifiServer() {
  auto* box = group("gbWifiServer", "TCP-сервер");
  auto* g = compactGrid(box);
  int r = 0;
  QLineEdit* port = edit(Field::ServerPortEdit, "ServerPortEdit");
  port->setToolTip(q("0...65535"));
  port->setFixedWidth(kNumberWidth);
  // The check box is in column 0 and the port row in column 1, aligned right. Column 0 takes the
  // spare width, so the fields of every row line up at the group's right edge.
  g->addWidget(checkBox(Field::cbServer, "cbServer", "Режим TCP-сервера"), r, 0);
  auto* portRow = new QHBoxLayout;
  portRow->addWidget(label("Порт:", port));
  portRow->addWidget(port);
  g->addLayout(portRow, r++, 1, Qt::AlignRight);
  g->addWidget(checkBox(Field::cbRouter, "cbRouter", "Маршрутизация на основной интерфейс"), r++, 0, 1, 2);
  QLineEdit* name = edit(Field::NetbiosNameEdit, "NetbiosNameEdit", 15);
  name->setFixedWidth(kAddressWidth);
  g->addWidget(checkBox(Field::cbNetbios, "cbNetbios", "Использование имени модуля:"), r, 0);
  g->addWidget(name, r++, 1, Qt::AlignRight);
  const std::tuple<Field, const char*, const char*> timeouts[] = {
      {Field::ExchangeTimeoutWIFIEdit, "ExchangeTimeoutWIFIEdit", "Таймаут отсутствия обмена, с:"},
      {Field::RecoverTimeoutWIFIEdit, "RecoverTimeoutWIFIEdit", "Таймаут перезапуска модуля, с:"},
      {Field::RepeateConnectWIFIEdit, "RepeateConnectWIFIEdit", "Таймаут повтора подключения, с:"}};
  // Each timeout gets its own row with the default typing limit and the number width.
  for (const auto& [field, objectName, caption] : timeouts) {
    QLineEdit* e = edit(field, objectName);
    e->setFixedWidth(kNumberWidth);
    g->addWidget(label(caption, e), r, 0);
    g->addWidget(e, r++, 1, Qt::AlignRight);
  }
  g->setColumnStretch(0, 1);
  return box;
}

// The addresses a link of the module uses right now: during the state view they stand
// where the link's address settings are (which cannot be edited meanwhile).
QGroupBox* TDlgExtModConfig::buildCurrentParameters(bool jap) {
  auto* box = group(jap ? "JAPSetupPanel" : "SAPSetupPanel", "Текущие параметры");
  auto* g = compactGrid(box);
  static const char* const japNames[] = {"JAPIPEdit", "JAPMaskEdit", "JAPGateEdit", "JAPMacEdit"};
  static const char* const sapNames[] = {"SAPIPEdit", "SAPMaskEdit", "SAPGateEdit", "SAPMacEdit"};
  static const char* const captions[] = {"IP-адрес:", "Маска:", "Шлюз:", "MAC-адрес:"};
  // A reference to the member array, so the loop fills JAPSetupEdits or SAPSetupEdits directly.
  // showParameters writes them in the order IP, mask, gateway, MAC, which matches the captions
  // here.
  auto& edits = jap ? JAPSetupEdits : SAPSetupEdits;
  for (std::size_t i = 0; i < edits.size(); ++i) {
    edits[i] = stateEdit((jap ? japNames : sapNames)[i]);
    g->addWidget(label(captions[i], edits[i]), static_cast<int>(i), 0);
    g->addWidget(edits[i], static_cast<int>(i), 1);
  }
  g->setColumnStretch(1, 1);
  // A stretch row after the four fields keeps them at the top of the panel.
  g->setRowStretch(static_cast<int>(edits.size()), 1);
  return box;
}

// The module's own state and its five TCP connections, shown during the state view.
QGroupBox* TDlgExtModConfig::buildWifiLinks() {
  // Kept in a member because showStateView shows and hides it with the view. It is hidden from the
  // start.
  LinkWIFIPanel = group("LinkWIFIPanel", "Соединения");
  auto* row = new QHBoxLayout(LinkWIFIPanel);
  row->setContentsMargins(6, 4, 6, 4);
  row->setSpacing(4);
  WIFIShape = new TIndicatorShape("WIFIShape");
  row->addWidget(WIFIShape);
  row->addWidget(label("Модуль"));
  row->addSpacing(12);
  static const char* const names[] = {"Link01Shape", "Link02Shape", "Link03Shape", "Link04Shape", "Link05Shape"};
  for (std::size_t i = 0; i < WifiLinkShapes.size(); ++i) {
    WifiLinkShapes[i] = new TIndicatorShape(names[i]);
    row->addWidget(WifiLinkShapes[i]);
    // Captions 1 to 5, one after each lamp: index i is connection i + 1.
    row->addWidget(label(std::to_string(i + 1).c_str()));
    row->addSpacing(6);
  }
  row->addStretch(1);
  LinkWIFIPanel->hide();
  return LinkWIFIPanel;
}

QWidget* TDlgExtModConfig::buildWifiPage() {
  auto* page = new QWidget;
  auto* columns = new QHBoxLayout(page);
  columns->setContentsMargins(4, 2, 4, 2);
  auto* left = new QVBoxLayout;
  left->addWidget(buildWifiJap());
  left->addWidget(buildWifiServer());
  left->addStretch(1);
  auto* right = new QVBoxLayout;
  right->addWidget(buildWifiSap());
  // Bound like any check box. showModel switches both Wi-Fi password fields between normal and
  // masked echo from its state.
  right->addWidget(checkBox(Field::cbShowPasswords, "cbShowPasswords", "Показать текст паролей"));
  right->addWidget(buildWifiLinks());
  right->addStretch(1);
  columns->addLayout(left, 1);
  columns->addLayout(right, 1);
  return page;
}

// ---- NB-IoT ----

QWidget* TDlgExtModConfig::buildNbIotPage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  v->addStretch(1);
  // Text only: the page binds no fields, and setUpForModule hides Read and Write for this module
  // code, so only the cancel button is left.
  for (const char* line : {"Для конфигурирования используйте", "\"Утилиты для настройки модуля NBIOT\"",
                           "KVN-NBIOT.EXE !"}) {
    auto* l = label(line);
    // Each line is its own centred bold label. The stretches above and below keep the three lines
    // in the middle of the page.
    l->setAlignment(Qt::AlignHCenter);
    QFont font = l->font();
    font.setBold(true);
    l->setFont(font);
    v->addWidget(l);
  }
  v->addStretch(1);
  return page;
}
