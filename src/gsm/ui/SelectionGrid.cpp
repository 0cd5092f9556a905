/*
 * Shows the selection table as a grid with one caption column and several check columns, and lets
 * a click toggle a cell in the profile record it was given. Rows and column titles come from the
 * fixed selection table and column list, and a single delegate paints every cell. The delegate
 * asks CheckImage which of the three prepared images a cell shows, so painting and clicking read
 * the same record. SpreadColumns refits the column widths each time the viewport is resized.
 */
#include "SelectionGrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QWheelEvent>

#include "HandlerGuard.h"
#include "SelectionTable.h"

namespace {

// The caption column's width while there is room; a longer caption still widens it past this in
// SpreadColumns.
constexpr int kCaptionWidth = 325;
constexpr int kImageSize = 13;

const gsm::SelectionRow& rowOf(int row) { return gsm::SelectionTable().at(static_cast<std::size_t>(row)); }

// Draws a square box on a transparent pixmap, with a tick when marked; grey sets the colours used
// while the grid is disabled. The half-pixel offset puts the one-pixel pen on pixel centres so the
// antialiased border stays sharp.
QPixmap checkImage(bool marked, bool grey) {
  QPixmap image(kImageSize, kImageSize);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QColor(grey ? 160 : 90, grey ? 160 : 90, grey ? 160 : 90));
  p.setBrush(grey ? QColor(235, 235, 235) : Qt::white);
  p.drawRect(QRectF(0.5, 0.5, kImageSize - 1, kImageSize - 1));
  if (marked) {
    QPen tick(grey ? QColor(128, 128, 128) : QColor(0, 120, 0), 2);
    p.setPen(tick);
    p.drawPolyline(QPolygonF({QPointF(3, 6.5), QPointF(5.5, 9.5), QPointF(10, 3.5)}));
  }
  return image;
}

// Draws every cell itself: captions, the bold group rows, the striped background and
// the check images, grey while the recipient is not served.
class TSelectionDelegate final : public QStyledItemDelegate {
 public:
  explicit TSelectionDelegate(TSelectionGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const int row = index.row(), column = index.column();
    const QPalette& pal = grid_->palette();
    // Stripes start with Base: row 0 gives (0+1)%2 = 1 and gets Base, row 1 gives 0 and gets
    // ToolTipBase.
    QColor background = column == 0 ? pal.color(QPalette::Button)
                        : (row + 1) % 2 ? pal.color(QPalette::Base)
                                        : pal.color(QPalette::ToolTipBase);
    painter->fillRect(option.rect, background);
    // The pen and font set below are restored before the next cell is painted.
    painter->save();
    painter->setPen(grid_->isEnabled() ? pal.color(QPalette::WindowText) : QColor(128, 128, 128));
    if (column == 0) {
      QFont font = grid_->font();
      font.setBold(rowOf(row).header);
      painter->setFont(font);
      painter->drawText(option.rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                        QString::fromUtf8(rowOf(row).caption));
    } else if (const int image = grid_->CheckImage(row, column); image >= 0) {
      const QPixmap& pixmap = grid_->CheckImages[static_cast<std::size_t>(image)];
      const QPoint at = option.rect.center() - QPoint(pixmap.width() / 2, pixmap.height() / 2);
      painter->drawPixmap(at, pixmap);
    }
    // The grid lines are off, so each cell draws its own bottom and right edges.
    painter->setPen(pal.color(QPalette::Mid));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    painter->restore();
  }

 private:
  TSelectionGrid* grid_;
};

}  // namespace

TSelectionGrid::TSelectionGrid(QWidget* parent) : QTableWidget(parent) {
  setObjectName("sgParam");
  // The order matches the indexes CheckImage returns: 0 clear, 1 marked, 2 marked while disabled.
  CheckImages = {checkImage(false, false), checkImage(true, false), checkImage(true, true)};
  setColumnCount(gsm::kSelectionColumns);
  QStringList titles;
  for (const auto& c : gsm::SelectionColumns()) titles << QString::fromUtf8(c.title);
  setHorizontalHeaderLabels(titles);
  QFont bold = horizontalHeader()->font();
  bold.setBold(true);
  horizontalHeader()->setFont(bold);
  horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
  horizontalHeader()->setSectionsClickable(false);
  // Starting widths only; the first viewport resize replaces them through SpreadColumns.
  for (int c = 0; c < gsm::kSelectionColumns; ++c)
    setColumnWidth(c, gsm::SelectionColumns().at(static_cast<std::size_t>(c)).width);
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(18);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Counts table rows up to the first one whose caption is empty.
  int rows = 0;
  while (gsm::SelectionTable().at(static_cast<std::size_t>(rows)).caption[0] != '\0') ++rows;
  setRowCount(rows);
  setShowGrid(false);
  setEditTriggers(NoEditTriggers);
  setSelectionMode(NoSelection);
  setFocusPolicy(Qt::NoFocus);
  // Scrolling by item makes the scroll bar value count rows, which wheelEvent relies on.
  setVerticalScrollMode(ScrollPerItem);
  setItemDelegate(new TSelectionDelegate(this));
}

void TSelectionGrid::SetProfile(gsm::ProfileRecord* record) {
  profile_ = record;
  viewport()->update();
}

// The check columns share what the caption column leaves, but never get narrower than
// their titles; the caption column keeps its design width while there is room and never
// gets narrower than its longest caption. Whatever integer division leaves over goes to
// the caption column, so the columns fill the grid exactly.
void TSelectionGrid::SpreadColumns() {
  constexpr int checks = gsm::kSelectionColumns - 1;
  const int available = viewport()->width();
  const QFontMetrics titles(horizontalHeader()->font());
  const int titleMargins = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, horizontalHeader()) + 2;
  int check = 0;
  for (int c = 1; c < gsm::kSelectionColumns; ++c)
    check = std::max(check, titles.horizontalAdvance(horizontalHeaderItem(c)->text()) + titleMargins);
  QFont bold = font();
  bold.setBold(true);
  const QFontMetrics plain(font()), headers(bold);
  int caption = titles.horizontalAdvance(horizontalHeaderItem(0)->text()) + titleMargins;
  for (int r = 0; r < rowCount(); ++r) {
    const QString text = QString::fromUtf8(rowOf(r).caption);
    caption = std::max(caption, (rowOf(r).header ? headers : plain).horizontalAdvance(text) + 6);
  }
  // With, say, four check columns, a minimum check width of 50, a minimum caption of 200 and 600
  // px available: caption = max(200, min(325, 400)) = 325, check = max(50, 275/4 = 68) = 68, and
  // column 0 gets max(325, 600-272) = 328, so the 3 px left over go to the caption. With only 300
  // px the minimums win (200 and 50), and the columns are wider than the viewport.
  caption = std::max(caption, std::min(kCaptionWidth, available - checks * check));
  check = std::max(check, (available - caption) / checks);
  setColumnWidth(0, std::max(caption, available - checks * check));
  for (int c = 1; c < gsm::kSelectionColumns; ++c) setColumnWidth(c, check);
}

bool TSelectionGrid::viewportEvent(QEvent* event) {
  // The viewport narrows when the vertical scroll bar appears, without the grid resizing.
  if (event->type() == QEvent::Resize) ShowErrorsOf([&] { SpreadColumns(); });
  return QTableWidget::viewportEvent(event);
}

int TSelectionGrid::CheckImage(int row, int column) const {
  // Out-of-range cells, including column 0, show no image.
  if (row < 0 || row >= rowCount() || column < 1 || column >= gsm::kSelectionColumns) return -1;
  const auto& r = rowOf(row);
  if (!gsm::HasCell(r, column)) return -1;
  // A cell that is always sent shows as marked even with no profile set.
  const bool marked = gsm::AlwaysSent(r, column) || (profile_ && gsm::CellMarked(*profile_, r, column));
  if (!marked) return 0;
  return isEnabled() ? 1 : 2;
}

bool TSelectionGrid::ClickCell(int row, int column) {
  // Nothing changes with no record, while disabled, or on the caption column.
  if (!profile_ || !isEnabled() || row < 0 || row >= rowCount() || column < 1 || column >= columnCount()) return false;
  if (!gsm::ToggleCell(*profile_, rowOf(row), column)) return false;
  // Only the clicked cell is repainted.
  viewport()->update(visualRect(model()->index(row, column)));
  return true;
}

void TSelectionGrid::mousePressEvent(QMouseEvent* event) {
  ShowErrorsOf([&] {
    const QModelIndex index = indexAt(event->position().toPoint());
    // The base class handler is not called, so a press never selects or edits a cell.
    if (index.isValid()) ClickCell(index.row(), index.column());
  });
}

void TSelectionGrid::wheelEvent(QWheelEvent* event) {
  ShowErrorsOf([&] {
    // One line per notch: the rows are few and the engineer counts them.
    const int notches = event->angleDelta().y() / 120;
    if (notches == 0) return;
    // A positive delta means the wheel was rolled away from the user, so the value goes down and
    // the view scrolls up.
    verticalScrollBar()->setValue(verticalScrollBar()->value() - notches);
    event->accept();
  });
}

void TSelectionGrid::changeEvent(QEvent* event) {
  QTableWidget::changeEvent(event);
  // Enabling or disabling switches marked cells between images 1 and 2 and greys the captions, so
  // everything is repainted.
  if (event->type() == QEvent::EnabledChange) viewport()->update();
}
