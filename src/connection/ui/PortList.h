#pragma once
// The serial port drop-downs of the pages.
#include <QStringList>
#include <string>

class QComboBox;

// Puts the ports present on the machine into the list and selects the one a
// description names, or the first when it is gone. Without any port on the machine the
// list holds the named one alone, so opening and accepting the dialog changes nothing.
void FillPortList(QComboBox* list, const QStringList& ports, const std::string& name);
