#pragma once
// Numeric edits take digits only, and only as many as their field in the description
// holds, so a value can never be cut down silently when the description is read back.
#include <QValidator>
#include <cstdint>

class TNumberValidator final : public QValidator {
  Q_OBJECT
 public:
  TNumberValidator(std::uint64_t max, QObject* parent);
  State validate(QString& input, int& pos) const override;

 private:
  std::uint64_t max_;
};
