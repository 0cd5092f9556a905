/*
 * Holds what every page shares. Part stores the edits before it asks for ParamsText, so the text
 * follows the controls. Free-text edits are checked in the order the page registered them, and the
 * first refusal wins.
 */
#include "PortFace.h"

#include <QLineEdit>

TPortFace::TPortFace(std::uint8_t portType, bool current, QWidget* parent)
    : QWidget(parent), portType_(portType), current_(current) {}

QLineEdit* TPortFace::RefusedFreeText(std::string& message) const {
  for (const auto& [edit, name] : freeTexts_) {
    message = FreeTextError(name, edit->text().toStdString());
    if (!message.empty()) return edit;
  }
  return nullptr;
}

TPortPart TPortFace::Part() {
  StoreEdits();
  return TPortPart{TypePrefix(), ParamsText()};
}

void TPortFace::addFreeText(QLineEdit* edit, const char* fieldName) { freeTexts_.emplace_back(edit, fieldName); }
