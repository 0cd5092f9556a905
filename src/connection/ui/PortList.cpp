/*
 * Fills the list, then hands its item texts and the wanted name to PortListIndex, which chooses
 * the selection.
 */
#include "PortList.h"

#include <QComboBox>
#include <vector>

#include "ConnectionSettings.h"

void FillPortList(QComboBox* list, const QStringList& ports, const std::string& name) {
  list->addItems(ports.isEmpty() ? QStringList{QString::fromStdString(name)} : ports);
  std::vector<std::string> names;
  for (int i = 0; i < list->count(); ++i) names.push_back(list->itemText(i).toStdString());
  list->setCurrentIndex(PortListIndex(names, name));
}
