/*
 * Builds the TCP/IP page of the connection settings: seven line edits in a form, filled from the
 * settings' xport fields, the numeric ones held to a maximum by a validator. The page works on its
 * own copy, fields_. Edits reach fields_ only when StoreEdits runs, and ParamsText reads fields_,
 * so StoreEdits has to come first for the params text to include what was typed.
 */
#include "XPortFace.h"

#include <QFormLayout>
#include <QLineEdit>

#include "NumberValidator.h"

namespace {

// The converter port reads its waits as int.
constexpr std::uint64_t kMaxWait = 0x7FFFFFFF;

}  // namespace

// The second argument tells TPortFace whether the settings name this page's port type.
TXPortFace::TXPortFace(const TConnectionSettings& settings, QWidget* parent)
    : TPortFace(kPortXPort, settings.portType == kPortXPort, parent), fields_(settings.xport) {
  setObjectName("XPortFace");
  // The form becomes this widget's layout here, and addEdit reaches it through layout(), so it
  // must exist before the first addEdit.
  auto* form = new QFormLayout(this);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  eHost_ = addEdit("eHost", "IP адрес:", fields_.host, 0);
  // 0xFFFF = 65535, the largest TCP port number.
  ePort_ = addEdit("ePort", "Номер порта:", fields_.port, 0xFFFF);
  eAnswerTimeout_ = addEdit("eAnswerTimeout", "Время ожидания ответа (мс):", fields_.answerTimeout, kMaxWait);
  eInterval_ = addEdit("eInterval", "Интервал между байтами (мс):", fields_.interval, kMaxWait);
  eOpenTimeout_ = addEdit("eOpenTimeout", "Таймаут открытия соединения (мс):", fields_.openTimeout, kMaxWait);
  eDelayAfterOpen_ =
      addEdit("eDelayAfterOpen", "Задержка после открытия соединения (мс):", fields_.delayAfterOpen, kMaxWait);
  eDelayBeforeSend_ =
      addEdit("eDelayBeforeSend", "Задержка перед передачей пакета (мс):", fields_.delayBeforeSend, kMaxWait);
  addFreeText(eHost_, "IP адрес");
}

// max 0: free text.
QLineEdit* TXPortFace::addEdit(const char* name, const char* label, const std::string& text, std::uint64_t max) {
  auto* e = new QLineEdit(QString::fromStdString(text), this);
  e->setObjectName(name);
  // The validator's parent is the edit, so Qt deletes it along with the edit.
  if (max != 0) e->setValidator(new TNumberValidator(max, e));
  static_cast<QFormLayout*>(layout())->addRow(label, e);
  return e;
}

// The texts are stored as strings, as typed; no number is parsed here.
void TXPortFace::StoreEdits() {
  fields_.host = eHost_->text().toStdString();
  fields_.port = ePort_->text().toStdString();
  fields_.answerTimeout = eAnswerTimeout_->text().toStdString();
  fields_.interval = eInterval_->text().toStdString();
  fields_.openTimeout = eOpenTimeout_->text().toStdString();
  fields_.delayAfterOpen = eDelayAfterOpen_->text().toStdString();
  fields_.delayBeforeSend = eDelayBeforeSend_->text().toStdString();
}
