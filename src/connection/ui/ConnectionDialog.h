#pragma once
// What the main window calls to add or edit a connection.
#include <string>

class QWidget;

// Runs the connection settings dialog for a description under the caller's caption
// ("Добавление нового подключения" or "Редактирование текущего подключения"). The
// description the user accepted, or empty text when he cancelled. A description that
// does not parse opens the dialog with empty settings.
std::string RunConnectionDialog(QWidget* parent, const std::string& caption, const std::string& description);
