/*
 * Builds the settings dialog from the parsed description and runs it modally; returns its
 * description, or empty text on cancel.
 */
#include "ConnectionDialog.h"

#include "ConfigDlg.h"

std::string RunConnectionDialog(QWidget* parent, const std::string& caption, const std::string& description) {
  TConfigDlg dlg(SettingsFromDescription(description), parent);
  dlg.setWindowTitle(QString::fromStdString(caption));
  if (dlg.exec() != QDialog::Accepted) return {};
  return dlg.Description();
}
