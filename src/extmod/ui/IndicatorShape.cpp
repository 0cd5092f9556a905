/*
 * Paints a fixed 10 by 10 round lamp filled with the colour from SetState and outlined in the
 * palette's dark colour, with the hint as its tooltip. Clear goes back to the palette's button
 * colour and no tooltip.
 */
#include "IndicatorShape.h"

#include <QPainter>

TIndicatorShape::TIndicatorShape(const char* name, QWidget* parent) : QWidget(parent) {
  setObjectName(name);
  // The fixed size is the 10 by 10 sizeHint, so no layout stretches the lamp.
  setFixedSize(sizeHint());
  Clear();
}

void TIndicatorShape::SetState(const QColor& colour, const QString& hint) {
  colour_ = colour;
  setToolTip(hint);
  update();
}

void TIndicatorShape::Clear() { SetState(palette().color(QPalette::Button), QString()); }

void TIndicatorShape::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(palette().color(QPalette::Dark));
  p.setBrush(colour_);
  // A lamp smaller than the check boxes and radio buttons beside it.
  p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}
