/*
 * Gives Qt's dialogs Russian texts in two ways: by loading Qt's own translation into the
 * application, and by renaming the standard buttons of a given box directly. The renaming relies
 * on russianText, which gives a Russian label for a standard button value, or empty text for a
 * button it does not know.
 */
#include "RussianTexts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>

namespace {

// QMessageBox and QDialogButtonBox number their standard buttons alike.
QString russianText(int standardButton) {
  switch (standardButton) {
    case QDialogButtonBox::Ok: return kRussianOk;
    case QDialogButtonBox::Cancel: return kRussianCancel;
    case QDialogButtonBox::Yes: return QStringLiteral("Да");
    case QDialogButtonBox::No: return QStringLiteral("Нет");
    case QDialogButtonBox::Close: return QStringLiteral("Закрыть");
    default: return {};
  }
}

}  // namespace

bool InstallRussianTranslation(QApplication& app) {
  auto* translator = new QTranslator(&app);
  // Looks in Qt's translations folder for the Russian-locale file with prefix "qtbase" and
  // separator "_"; on failure the translator is deleted here instead of lingering as a child of
  // app.
  if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), "qtbase", "_",
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QApplication::installTranslator(translator);
}

void SetRussianButtonTexts(QMessageBox& box) {
  for (auto* button : box.buttons()) {
    const QString text = russianText(box.standardButton(button));
    // A button without a known Russian name keeps Qt's own text.
    if (!text.isEmpty()) button->setText(text);
  }
}

void SetRussianButtonTexts(QDialogButtonBox& buttons) {
  for (auto* button : buttons.buttons()) {
    const QString text = russianText(buttons.standardButton(button));
    if (!text.isEmpty()) button->setText(text);
  }
}
