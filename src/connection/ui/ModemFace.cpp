/*
 * Builds the modem page and moves its values between a TModemPrm record and the form's controls.
 * fill turns prm_ into text fields through ModemFieldsFrom, and StoreEdits turns the controls back
 * into prm_ through ModemPrmFrom. Between those two calls, prm_ is the page's record. ParamsText
 * only formats prm_, so it reflects the controls only after StoreEdits has run. The phone and
 * init-string edits are registered as free text, so the dialog can refuse characters that a
 * description cannot carry.
 */
#include "ModemFace.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>

#include "NumberValidator.h"
#include "PortList.h"

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Sets the object name and hands the same widget back, so each control can be created and named
// inside the member initialiser list.
template <typename W>
W* named(W* w, const char* name) {
  w->setObjectName(name);
  return w;
}

}  // namespace

// A page made for another port type starts from a default TModemPrm, not the settings' modem
// record, so it shows defaults; the base learns whether this type is the one being edited.
TModemFace::TModemFace(const TConnectionSettings& settings, const QStringList& ports, QWidget* parent)
    : TPortFace(kPortModem, settings.portType == kPortModem, parent),
      prm_(settings.portType == kPortModem ? settings.modem : TModemPrm{}),
      edTelNumber(named(new QLineEdit(this), "edTelNumber")),
      cbTypeDial(named(new QComboBox(this), "cbTypeDial")),
      cbNumPort(named(new QComboBox(this), "cbNumPort")),
      edInitString(named(new QLineEdit(this), "edInitString")),
      edWaitConnect(named(new QLineEdit(this), "edWaitConnect")),
      eTimeout(named(new QLineEdit(this), "eTimeout")),
      cbBaudrate(named(new QComboBox(this), "cbBaudrate")),
      useRLSD(named(new QCheckBox("Использовать RLSD", this), "useRLSD")) {
  setObjectName("ModemFace");
  // The item's index is the dial type: fill selects it by f.dialType and StoreEdits reads
  // currentIndex back, so this order must match those numbers.
  cbTypeDial->addItems({"импульсный", "тональный"});
  for (const auto& b : ModemBaudItems()) cbBaudrate->addItem(qs(b));
  // Both waits live in eight bits in the description.
  edWaitConnect->setValidator(new TNumberValidator(0xFF, edWaitConnect));
  eTimeout->setValidator(new TNumberValidator(0xFF, eTimeout));

  auto* form = new QFormLayout(this);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  // Inputs reach the page's right edge less 10 pixels however wide the dialog is.
  QMargins m = form->contentsMargins();
  m.setRight(10);
  form->setContentsMargins(m);
  form->addRow("Номер телефона:", edTelNumber);
  form->addRow("Тип набора номера:", cbTypeDial);
  form->addRow("Номер  порта:", cbNumPort);
  form->addRow("Строка инициализации:", edInitString);
  form->addRow("Ожидать соединение (с):", edWaitConnect);
  form->addRow("Отключить модем при простое (с):", eTimeout);
  form->addRow("Скорость обмена:", cbBaudrate);
  form->addRow(useRLSD);
  // Only these two edits take arbitrary text; RefusedFreeText checks them in this order, so a bad
  // phone number is reported before a bad init string.
  addFreeText(edTelNumber, "Номер телефона");
  addFreeText(edInitString, "Строка инициализации");
  // fill runs last because choosing the dial type, port and baud needs the items to exist already.
  fill(ports);
}

void TModemFace::fill(const QStringList& ports) {
  const TModemFields f = ModemFieldsFrom(prm_);
  edTelNumber->setText(qs(f.phone));
  cbTypeDial->setCurrentIndex(f.dialType);
  FillPortList(cbNumPort, ports, f.port);
  edInitString->setText(qs(f.init));
  edWaitConnect->setText(qs(f.waitConnect));
  eTimeout->setText(qs(f.holdTime));
  // On a non-editable list this selects only an item with exactly that text; a baud not among
  // ModemBaudItems leaves the first item selected.
  cbBaudrate->setCurrentText(qs(f.baud));
  useRLSD->setChecked(f.useRlsd);
}

// Reads every control into the fields form and converts it in one step; if ModemPrmFrom throws,
// the assignment never happens and prm_ keeps the last good record.
void TModemFace::StoreEdits() {
  TModemFields f;
  f.phone = edTelNumber->text().toStdString();
  f.dialType = cbTypeDial->currentIndex();
  // The port is stored by its shown name, not its index, because the list differs from machine to
  // machine.
  f.port = cbNumPort->currentText().toStdString();
  f.init = edInitString->text().toStdString();
  f.waitConnect = edWaitConnect->text().toStdString();
  f.holdTime = eTimeout->text().toStdString();
  f.baud = cbBaudrate->currentText().toStdString();
  f.useRlsd = useRLSD->isChecked();
  prm_ = ModemPrmFrom(f);
}
