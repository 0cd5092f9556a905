#pragma once
// The engineer reads Russian everywhere, the buttons of Qt's standard boxes included.
#include <QString>

class QApplication;
class QDialogButtonBox;
class QMessageBox;

inline const QString kRussianOk = QStringLiteral("ОК");  // Cyrillic letters, as the meter's "ОК"
inline const QString kRussianCancel = QStringLiteral("Отмена");

// Loads Qt's own Russian translation (qtbase_ru.qm from Qt's translations folder) into
// app, so that every dialog Qt builds itself speaks Russian. False when the file is not
// installed; the boxes of this program name their buttons themselves all the same.
bool InstallRussianTranslation(QApplication& app);

// Names the standard buttons a box holds "ОК", "Отмена", "Да", "Нет", "Закрыть", whether
// or not a translation is loaded.
void SetRussianButtonTexts(QMessageBox& box);
void SetRussianButtonTexts(QDialogButtonBox& buttons);
