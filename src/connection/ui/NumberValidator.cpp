/*
 * Validates by passing the edit's whole text and the field's maximum to NumberTextFits; the result
 * is either Acceptable or Invalid, never Intermediate.
 */
#include "NumberValidator.h"

#include "ConnectionSettings.h"

TNumberValidator::TNumberValidator(std::uint64_t max, QObject* parent) : QValidator(parent), max_(max) {}

QValidator::State TNumberValidator::validate(QString& input, int&) const {
  return NumberTextFits(input.toStdString(), max_) ? Acceptable : Invalid;
}
