#pragma once
// The grid of check marks that shows which data the current recipient receives and at
// which period (sgParam). One row per item of the selection table, one column per
// period; it edits the profile record it is given, nothing else.
#include <QPixmap>
#include <QTableWidget>
#include <array>

#include "GsmSettings.h"

class TSelectionGrid : public QTableWidget {
  Q_OBJECT
 public:
  explicit TSelectionGrid(QWidget* parent);

  // The record the check marks show and edit; nullptr shows none marked.
  void SetProfile(gsm::ProfileRecord* record);
  gsm::ProfileRecord* Profile() const { return profile_; }
  // Fits the columns to the grid's width; runs whenever the viewport is resized.
  void SpreadColumns();
  // Check image of a cell: -1 none, 0 clear, 1 marked, 2 marked while disabled.
  int CheckImage(int row, int column) const;
  // What a press on the cell does (sgParamMouseDown); false when it changed nothing.
  bool ClickCell(int row, int column);

  // Not marked, marked, marked and disabled.
  std::array<QPixmap, 3> CheckImages;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  gsm::ProfileRecord* profile_ = nullptr;
};
