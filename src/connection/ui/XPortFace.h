#pragma once
// A serial-to-network converter reached over TCP: its address and the timing the
// converter's line needs.
#include "PortFace.h"

class QLineEdit;

class TXPortFace final : public TPortFace {
  Q_OBJECT
 public:
  TXPortFace(const TConnectionSettings& settings, QWidget* parent);
  QString PageCaption() const override { return "TCP/IP"; }
  std::string ParamsText() const override { return XPortParamsText(fields_); }
  void StoreEdits() override;

 private:
  QLineEdit* addEdit(const char* name, const char* label, const std::string& text, std::uint64_t max);

  TXPortFields fields_;
  QLineEdit* eHost_;
  QLineEdit* ePort_;
  QLineEdit* eAnswerTimeout_;
  QLineEdit* eInterval_;
  QLineEdit* eOpenTimeout_;
  QLineEdit* eDelayAfterOpen_;
  QLineEdit* eDelayBeforeSend_;
};
