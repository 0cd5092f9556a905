#pragma once
// The pages this build has and the service actions that are live in it.
#include <QList>

#include "FrameBase.h"

class QAction;
class QTabWidget;

// The pages this build has. Creates a tab sheet captioned " " + caption + " " for each
// entry; throws "Ошибка создания Frame " + type for a type without a page class.
void CreatePages(QTabWidget* pages, const QList<QAction*>& windowActions, const TPageContext& context);
// Which service actions are live in this build.
void AdjustServiceActions(const QList<QAction*>& windowActions);
