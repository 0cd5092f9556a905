/*
 * The connection settings dialog. Common fields sit on top, and a tab holds one page per port
 * type. The port part of the description comes from the picked page. It comes from kept_ when no
 * page was picked and the original line was kept, and from nothing when the line did not parse.
 * pageChosen_ decides between them. "Ввод" checks the free text, then builds the description and
 * accepts. The serial-number list is filled from the save file at start and refreshed by Load or
 * Find.
 */
#include "ConfigDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "ByteSpinBox.h"
#include "ClouSocketFace.h"
#include "ConnectionStore.h"
#include "HandlerGuard.h"
#include "ModemFace.h"
#include "OptoFace.h"
#include "PLCModemFace.h"
#include "RS232Face.h"
#include "RS485Face.h"
#include "TextFile.h"
#include "XPortFace.h"
#include "com/ComPorts.h"

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

template <typename W>
W* named(W* w, const char* name) {
  w->setObjectName(name);
  return w;
}

TMeterSearchHook& meterSearchHook() {
  // A function-level static, so the hook exists before any dialog uses it. It is shared by every
  // dialog and set only through SetMeterSearchHook.
  static TMeterSearchHook hook;
  return hook;
}

QStringList presentPorts() {
  std::vector<std::string> names;
  EnumerateComPorts(names);
  QStringList ports;
  for (const auto& n : names) ports << qs(n);
  return ports;
}

}  // namespace

void SetMeterSearchHook(TMeterSearchHook hook) { meterSearchHook() = std::move(hook); }

TConfigDlg::TConfigDlg(const TConnectionSettings& settings, QWidget* parent)
    : QDialog(parent),
      eName_(named(new QLineEdit(this), "eName")),
      eNetAdr_(named(new TByteSpinBox(this), "eNetAdr")),
      eRetries_(named(new TByteSpinBox(this), "eRetries")),
      chkUseSerial_(named(new QCheckBox("Использовать адресацию по заводскому номеру [S/N]", this), "chkUseSerial")),
      lSerial_(named(new QLabel("Маска S/N:", this), "lSerial")),
      cbSerial_(named(new QComboBox(this), "cbSerial")),
      btnFind_(named(new QPushButton("Найти", this), "btnFind")),
      btnLoad_(named(new QPushButton("Загрузить", this), "btnLoad")),
      chkExtended_(named(new QCheckBox("Использовать расширенный протокол", this), "chkExtended")),
      lKept_(named(new QLabel(this), "lKept")),
      pcPorts_(named(new QTabWidget(this), "pcPorts")),
      kept_(settings.kept),
      pageChosen_(HasPanel(settings.portType)),
      unparsed_(!settings.parseError.empty()) {
  setObjectName("ConfigDlg");
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  auto* buttons = new QDialogButtonBox(this);
  auto* okBtn = named(buttons->addButton("Ввод", QDialogButtonBox::AcceptRole), "OkBtn");
  named(buttons->addButton("Отмена", QDialogButtonBox::RejectRole), "CancelBtn");
  okBtn->setDefault(true);
  // "Ввод" checks and builds first; the dialog closes only when that worked.
  connect(okBtn, &QPushButton::clicked, this, &TConfigDlg::OkBtnClick);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(makeCommonPanel());
  layout->addWidget(pcPorts_);
  layout->addWidget(buttons);

  // Pages are added before the tab signals are connected below. Their addTab and setCurrentIndex
  // calls therefore never count as a pick.
  addPortPanels(settings);
  if (textFileExists(SerialSaveFilePath())) loadSerialList(SerialSaveFilePath());
  Fill(settings.common);
  if (kept_) {
    // For example, prefix "X" with params "9600" reads "Порт X(9600) сохранится…"; empty params
    // drop the brackets.
    lKept_->setText(qs("Порт " + kept_->prefix + (kept_->params.empty() ? "" : "(" + kept_->params + ")") +
                       " сохранится как есть, пока не выбрана одна из страниц ниже."));
  }
  if (unparsed_) {
    // When the line did not parse, this text replaces any kept-port text set just above.
    lKept_->setText(qs("Подключение \"" + settings.description + "\" не распознано (" + settings.parseError +
                       "). Выберите тип порта на одной из страниц ниже; без выбора подключение останется как было."));
  }
  // The note appears only while the port part still comes from kept_ or the unparsed line.
  lKept_->setVisible((kept_ || unparsed_) && !pageChosen_);
  connect(pcPorts_->tabBar(), &QTabBar::tabBarClicked, this, &TConfigDlg::pcPortsPicked);
  // Both signals are needed. Clicking the tab already shown emits no currentChanged, but it is
  // still a pick. A change made by keyboard comes only through currentChanged.
  connect(pcPorts_, &QTabWidget::currentChanged, this, &TConfigDlg::pcPortsPicked);
}

QWidget* TConfigDlg::makeCommonPanel() {
  auto* panel = new QWidget(this);
  auto* grid = new QGridLayout(panel);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->addWidget(new QLabel("Название подключения", panel), 0, 0);
  grid->addWidget(eName_, 0, 1, 1, 3);
  grid->addWidget(new QLabel("Сетевой адрес устройства:", panel), 1, 0);
  grid->addWidget(eNetAdr_, 1, 1);
  grid->addWidget(new QLabel("Количество повторов при ошибках", panel), 2, 0);
  grid->addWidget(eRetries_, 2, 1);
  grid->addWidget(chkUseSerial_, 3, 0, 1, 4);
  auto* serialRow = new QHBoxLayout;
  serialRow->addWidget(cbSerial_, 1);
  serialRow->addWidget(btnFind_);
  serialRow->addWidget(btnLoad_);
  grid->addWidget(lSerial_, 4, 0);
  grid->addLayout(serialRow, 4, 1, 1, 3);
  grid->addWidget(chkExtended_, 5, 0, 1, 4);
  grid->addWidget(lKept_, 6, 0, 1, 4);
  grid->setColumnStretch(3, 1);
  // Room for a whole serial number and the arrow of the list.
  cbSerial_->setMinimumWidth(cbSerial_->fontMetrics().horizontalAdvance("00000000") + 48);
  cbSerial_->setEditable(true);
  cbSerial_->setMaxVisibleItems(20);
  cbSerial_->setToolTip("Введите заводской номер из 8 симвлов (?-любой символ)");
  // Typed masks are not added as new entries in the list.
  cbSerial_->setInsertPolicy(QComboBox::NoInsert);
  lKept_->setWordWrap(true);
  connect(chkUseSerial_, &QCheckBox::toggled, this, &TConfigDlg::chkUseSerialClick);
  connect(btnLoad_, &QPushButton::clicked, this, &TConfigDlg::btnLoadClick);
  connect(btnFind_, &QPushButton::clicked, this, &TConfigDlg::btnFindClick);
  return panel;
}

void TConfigDlg::addPortPanels(const TConnectionSettings& settings) {
  // One look at the machine's ports per dialog: an adapter plugged in since the last
  // one shows up, and every page offers the same list.
  const QStringList ports = presentPorts();
  AddPanel(new TOptoFace(settings, ports, this));
  AddPanel(new TRS232Face(settings, ports, this));
  AddPanel(new TRS485Face(settings, ports, this));
  AddPanel(new TPLCModemFace(settings, ports, this));
  AddPanel(new TModemFace(settings, ports, this));
  AddPanel(new TXPortFace(settings, this));
  AddPanel(new TClouSocketFace(settings, ports, this));
}

void TConfigDlg::AddPanel(TPortFace* face) {
  faces_.push_back(face);
  const int page = pcPorts_->addTab(face, face->PageCaption());
  // The page whose IsCurrent is set becomes the one shown when the dialog opens.
  if (face->IsCurrent()) pcPorts_->setCurrentIndex(page);
}

void TConfigDlg::Fill(const TCommonFields& c) {
  eName_->setText(qs(c.name));
  eNetAdr_->setValue(c.netAddress);
  eRetries_->setValue(c.retries);
  chkExtended_->setChecked(c.extended);
  cbSerial_->setEditText(qs(c.serial));
  chkUseSerial_->setChecked(c.useSerial);
  // Called directly because setChecked emits toggled only on a change. Without it, an unchecked
  // box would leave the serial controls enabled.
  chkUseSerialClick();
}

void TConfigDlg::loadSerialList(const std::string& path) { showSerialList(LoadSerialNumberList(path)); }

void TConfigDlg::showSerialList(const std::vector<std::string>& serials) {
  // The typed mask is kept across the refill, because clear would drop it.
  const QString typed = cbSerial_->currentText();
  cbSerial_->clear();
  for (const auto& sn : serials) cbSerial_->addItem(qs(sn));
  cbSerial_->setEditText(typed);
}

TCommonFields TConfigDlg::commonFields() const {
  TCommonFields c;
  c.name = eName_->text().toStdString();
  c.netAddress = eNetAdr_->value();
  c.retries = eRetries_->value();
  c.extended = chkExtended_->isChecked();
  c.useSerial = chkUseSerial_->isChecked();
  c.serial = cbSerial_->currentText().toStdString();
  return c;
}

std::optional<TPortPart> TConfigDlg::chosenPart() {
  // kept_ wins over unparsed_ while no page is picked. Either way the page in view is ignored.
  if (!pageChosen_ && kept_) return kept_;
  // A line that did not parse has no page of its own: only a page the user picks
  // replaces it, never the first page the dialog happens to show.
  if (!pageChosen_ && unparsed_) return std::nullopt;
  // Every tab comes from AddPanel, so each one is a TPortFace. The pointer is null only when there
  // are no tabs.
  auto* face = static_cast<TPortFace*>(pcPorts_->currentWidget());
  if (!face) return std::nullopt;
  return face->Part();
}

std::string TConfigDlg::BuildDescription() { return ::BuildDescription(commonFields(), chosenPart()); }

// Returns the first widget whose text is refused, with message set, and returns nullptr otherwise.
// The order is name, mask (only while S/N addressing is on), then the page. The page is checked
// only under the same condition on which chosenPart takes its part from it.
QWidget* TConfigDlg::refusedFreeText(std::string& message) const {
  message = FreeTextError("Название подключения", eName_->text().toStdString());
  if (!message.empty()) return eName_;
  if (chkUseSerial_->isChecked()) {
    message = FreeTextError("Маска S/N", cbSerial_->currentText().toStdString());
    if (!message.empty()) return cbSerial_;
  }
  if (pageChosen_ || (!kept_ && !unparsed_))
    if (auto* face = static_cast<TPortFace*>(pcPorts_->currentWidget())) return face->RefusedFreeText(message);
  return nullptr;
}

void TConfigDlg::chkUseSerialClick() {
  ShowErrorsOf([&] {
    const bool on = chkUseSerial_->isChecked();
    lSerial_->setEnabled(on);
    cbSerial_->setEnabled(on);
    btnLoad_->setEnabled(on);
    // Find also needs a search hook, so it stays disabled when none was set.
    btnFind_->setEnabled(on && static_cast<bool>(meterSearchHook()));
  });
}

void TConfigDlg::btnLoadClick() {
  ShowErrorsOf([&] {
    const QString file = QFileDialog::getOpenFileName(this, "Загрузить", qs(SerialListFolder() + "/"),
                                                      "Файлы с заводскими номерами (*.snlst)");
    if (!file.isEmpty()) loadSerialList(file.toStdString());
  });
}

void TConfigDlg::btnFindClick() {
  ShowErrorsOf([&] {
    if (!meterSearchHook()) return;
    // The search uses a description built from the controls as they stand now, not from the last
    // accepted one.
    const TSerialSearchResult result = meterSearchHook()(BuildDescription(), this);
    if (!result.usable) return;
    showSerialList(result.serials);
    // Only a list the user keeps is rewritten; the file is replaced whole or not at all.
    if (textFileExists(SerialSaveFilePath())) SaveSerialNumberList(result.serials, WritableSerialSaveFilePath());
  });
}

void TConfigDlg::pcPortsPicked() {
  ShowErrorsOf([&] {
    // Any click on a tab or change of page counts, and from then on the page in view supplies the
    // port part.
    pageChosen_ = true;
    lKept_->setVisible(false);
  });
}

void TConfigDlg::OkBtnClick() {
  ShowErrorsOf([&] {
    std::string message;
    if (QWidget* bad = refusedFreeText(message)) {
      ShowError(message);
      bad->setFocus();
      return;
    }
    // If BuildDescription throws, accept is never reached and description_ keeps its old value.
    description_ = BuildDescription();
    accept();
  });
}
