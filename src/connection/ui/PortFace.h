#pragma once
// One page of the connection settings dialog: the settings of one port type, turned
// into the type prefix and the parameter text of the description.
#include <QWidget>
#include <cstdint>
#include <string>

#include "ConnectionSettings.h"

class QLineEdit;

class TPortFace : public QWidget {
  Q_OBJECT
 public:
  TPortFace(std::uint8_t portType, bool current, QWidget* parent);

  virtual QString PageCaption() const = 0;
  // Parameter text of the description, without the parentheses; call StoreEdits first.
  virtual std::string ParamsText() const = 0;
  virtual std::string TypePrefix() const { return ::TypePrefix(portType_); }
  // Copies the controls into the page's record; throws when a control holds no value.
  virtual void StoreEdits() = 0;
  // The first free-text edit that holds a character a description cannot carry, with
  // the message for it; nullptr when every edit is fine.
  virtual QLineEdit* RefusedFreeText(std::string& message) const;

  // Set when the page was made for the type of the port being edited.
  bool IsCurrent() const { return current_; }
  std::uint8_t PortType() const { return portType_; }
  // StoreEdits, then the prefix and the parameter text.
  TPortPart Part();

 protected:
  // Free-text edits of the page with the field names the refusal message uses.
  void addFreeText(QLineEdit* edit, const char* fieldName);

 private:
  std::uint8_t portType_;
  bool current_;
  std::vector<std::pair<QLineEdit*, std::string>> freeTexts_;
};
