#pragma once
// The number fields of the GSM page that rewrite themselves, with the range a value must
// lie in to reach its working copy. Shared by the field handlers and the validation.
#include <cstdint>
#include <optional>
#include <string_view>

#include "ExtModModel.h"

namespace extmod {

struct NumberField {
  Field field;
  int fallback;  // stored when the text is no number at all
  int min, max;
  const char* message;  // the validation's words for a value outside min..max
  void (*store)(WorkingCopies&, int value);
};

// The GSM page's number fields, in the order the validation examines them.
const NumberField* GsmNumberFieldsBegin();
const NumberField* GsmNumberFieldsEnd();
const NumberField* FindNumberField(Field f);

// What a number field's text means: the value within range, the fallback for a text that
// is no number, or nothing for a number outside the range (kept as typed, refused by the
// validation).
std::optional<int> FieldValue(std::string_view text, int fallback, int min, int max);

}  // namespace extmod
