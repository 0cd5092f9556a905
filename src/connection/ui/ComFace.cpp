/*
 * The base serial page. The constructor takes record_ from the settings for its port type and
 * copies it into the form rows through fill. StoreEdits reads every control back and replaces
 * record_ whole. ParamsText formats record_ against the page's Defaults. Variant constructors call
 * ShowTimeouts, HideEcho, HideHandshake, FixLineSettings or MakePortEditable after this
 * constructor has built every row.
 */
#include "ComFace.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include "NumberValidator.h"
#include "PortList.h"

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

QLineEdit* timeoutEdit(const char* name, QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  // Timeouts are limited to what fits in 32 bits.
  e->setValidator(new TNumberValidator(0xFFFFFFFFu, e));
  return e;
}

}  // namespace

TComFace::TComFace(std::uint8_t portType, const TConnectionSettings& settings, const QStringList& ports,
                   QWidget* parent)
    : TPortFace(portType, settings.portType == portType, parent),
      record_(SerialPanelRecord(settings, portType)),
      form_(new QFormLayout(this)),
      cbPort_(list("cbPort", {})),
      cbBaudRate_(list("cbBaudRate", {"100", "300", "600", "1200", "2400", "4800", "9600", "19200", "38400"})),
      cbParity_(list("cbParity", {"без паритета", "нечетность", "четность"})),
      cbStopBits_(list("cbStopBits", {"1", "2"})),
      cbFlowControl_(list("cbFlowControl", {"нет", "запитка от RTS", "аппаратное", "переключение RTS "})),
      eAnswerTimeout_(timeoutEdit("eAnswerTimeout", this)),
      eInterval_(timeoutEdit("eInterval", this)),
      chkEcho_(new QCheckBox("Контроль ''эхо-сигнала'", this)) {
  // Editable, so a rate missing from the list can be typed. It is held to the same 32-bit limit as
  // the timeouts.
  cbBaudRate_->setEditable(true);
  cbBaudRate_->setValidator(new TNumberValidator(0xFFFFFFFFu, cbBaudRate_));
  chkEcho_->setObjectName("chkEcho");
  form_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  form_->addRow("Номер  порта:", cbPort_);
  form_->addRow("Скорость обмена:", cbBaudRate_);
  form_->addRow("Вид паритета:", cbParity_);
  form_->addRow("Число стоповых бит:", cbStopBits_);
  form_->addRow("Управление потоком:", cbFlowControl_);
  form_->addRow("Время ожидания ответа (мс):", eAnswerTimeout_);
  form_->addRow("Интервал между байтами (мс):", eInterval_);
  form_->addRow(chkEcho_);
  // Both timeout rows start hidden, and each variant shows the ones its port type uses.
  ShowTimeouts(false, false);
  fill(ports);
}

QComboBox* TComFace::list(const char* name, const QStringList& items) {
  auto* c = new QComboBox(this);
  c->setObjectName(name);
  c->addItems(items);
  return c;
}

void TComFace::fill(const QStringList& ports) {
  const TSerialFields f = SerialFieldsFrom(record_);
  FillPortList(cbPort_, ports, f.port);
  cbBaudRate_->setCurrentText(qs(f.baud));
  // These indexes are positions in the lists built in the constructor. Reordering those items
  // changes what a stored value means.
  cbParity_->setCurrentIndex(f.parity);
  cbStopBits_->setCurrentIndex(f.stopBits);
  cbFlowControl_->setCurrentIndex(f.handshake);
  eAnswerTimeout_->setText(qs(f.answerTimeout));
  eInterval_->setText(qs(f.interCharTimeout));
  chkEcho_->setChecked(f.echo);
}

void TComFace::ShowTimeouts(bool answer, bool interval) {
  // Rows are found by their field widget, so the label is shown or hidden together with it.
  form_->setRowVisible(eAnswerTimeout_, answer);
  form_->setRowVisible(eInterval_, interval);
}

void TComFace::HideEcho() { form_->setRowVisible(chkEcho_, false); }

void TComFace::HideHandshake() { form_->setRowVisible(cbFlowControl_, false); }

void TComFace::FixLineSettings() {
  // Flow control is locked as well, even on pages where its row is hidden.
  for (QWidget* w : {static_cast<QWidget*>(cbBaudRate_), static_cast<QWidget*>(cbParity_),
                     static_cast<QWidget*>(cbStopBits_), static_cast<QWidget*>(cbFlowControl_)})
    w->setEnabled(false);
}

void TComFace::MakePortEditable() {
  cbPort_->setEditable(true);
  // Accepts COM1 to COM255 with no leading zero. "COM0", "COM07" and "COM256" are refused.
  static const QRegularExpression kPlace("COM([1-9]|[1-9][0-9]|1[0-9][0-9]|2[0-4][0-9]|25[0-5])");
  cbPort_->setValidator(new QRegularExpressionValidator(kPlace, cbPort_));
  // fill ran before the box was editable, so the port text is set again from record_ here.
  cbPort_->setEditText(qs(ComName(record_.port)));
}

void TComFace::StoreEdits() {
  TSerialFields f;
  // The port is taken as the shown text, whether it was picked from the list or typed.
  f.port = cbPort_->currentText().toStdString();
  f.baud = cbBaudRate_->currentText().toStdString();
  f.parity = cbParity_->currentIndex();
  f.stopBits = cbStopBits_->currentIndex();
  f.handshake = cbFlowControl_->currentIndex();
  f.answerTimeout = eAnswerTimeout_->text().toStdString();
  f.interCharTimeout = eInterval_->text().toStdString();
  f.echo = chkEcho_->isChecked();
  // Every field is rebuilt from the controls, including rows a variant hides or locks.
  record_ = SerialParamsFrom(f);
}

std::string TComFace::ParamsText() const { return FormatSerialParams(Defaults(), record_); }
