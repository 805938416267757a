/*
 * Draws every picture of the site list with QPainter instead of loading it from files. Row bitmaps
 * are painted on 32-bit images and converted at the end to the three-byte BGR layout that
 * TImageControl holds. Glyphs are 16 x 16 transparent images. MakePanelArt adds them to ilMain in
 * a fixed order, so a glyph's position is its index and must agree with the TPanelArt constants.
 */
#include "panel/uPanelArt.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace {

// A vertical gradient from top to bottom with a one-pixel line of colour edge along the
// bottom (and the top, when given), on a 24-bit bitmap.
QImage Band(int width, int height, QColor top, QColor bottom, QColor bottomEdge,
            QColor topEdge = QColor()) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter p(&image);
  // The gradient spans y from 0 to height, so the first row takes the top colour and the last row
  // the bottom colour.
  QLinearGradient g(0, 0, 0, height);
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  p.fillRect(image.rect(), g);
  // A default QColor is invalid, so leaving topEdge out draws no top line. The edges are drawn
  // after the fill and cover its outermost rows; with height 1 the top edge, drawn last, wins.
  if (bottomEdge.isValid()) p.fillRect(QRect(0, height - 1, width, 1), bottomEdge);
  if (topEdge.isValid()) p.fillRect(QRect(0, 0, width, 1), topEdge);
  // Painting is ended before the pixels are read for conversion.
  p.end();
  return image.convertToFormat(QImage::Format_BGR888);
}

TImageControl Control(QImage bitmap, QSize size = QSize()) {
  // The default QSize is invalid, so the control takes the bitmap's size. img_nok_site_bk instead
  // passes 103 x 49 for its 104 x 50 bitmap.
  const QSize s = size.isValid() ? size : bitmap.size();
  return TImageControl{std::move(bitmap), s};
}

// The header's face: a soft golden gradient inside a darker gold outline with rounded corners.
QImage HeaderFrame(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(0xF2, 0xC4, 0x5C));  // the background's colour shows at the corners
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 0, height);
  g.setColorAt(0, QColor(0xFF, 0xF7, 0xE0));
  g.setColorAt(0.55, QColor(0xFF, 0xEA, 0xB4));
  g.setColorAt(1, QColor(0xFF, 0xDC, 0x8C));
  p.setPen(QPen(QColor(0xE0, 0xAE, 0x48), 2));
  p.setBrush(g);
  // The rectangle is inset by one pixel so the 2-pixel pen, centred on the border, stays inside
  // the image: 393 x 30 gives the rectangle (1, 1, 391, 28).
  p.drawRoundedRect(QRectF(1, 1, width - 2, height - 2), 4, 4);
  p.end();
  return image.convertToFormat(QImage::Format_BGR888);
}

QImage NewGlyph() {
  // Premultiplied ARGB filled transparent: whatever a glyph does not paint lets the row behind it
  // show.
  QImage glyph(16, 16, QImage::Format_ARGB32_Premultiplied);
  glyph.fill(Qt::transparent);
  return glyph;
}

QImage Triangle(bool expanded) {
  QImage glyph = NewGlyph();
  QPainter p(&glyph);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x7A, 0x5C, 0x24));
  QPolygonF t;
  // Expanded points down (base along y 5.5, tip at (8, 11.5)); collapsed points right (tip at
  // (11.5, 8)).
  if (expanded)
    t << QPointF(3.5, 5.5) << QPointF(12.5, 5.5) << QPointF(8, 11.5);
  else
    t << QPointF(5.5, 3.5) << QPointF(11.5, 8) << QPointF(5.5, 12.5);
  p.drawPolygon(t);
  return glyph;
}

// A filled disc with a darker rim.
void Disc(QPainter& p, QColor fill, QColor rim) {
  // The hint stays on the caller's painter, so later strokes in OkGlyph and LatelyGlyph are
  // antialiased too.
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(rim, 1));
  p.setBrush(fill);
  // From 1.5 across 13 the circle ends at 14.5; with half the 1-pixel rim it reaches 15 and stays
  // inside 16.
  p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
}

QImage OkGlyph() {
  QImage glyph = NewGlyph();
  QPainter p(&glyph);
  Disc(p, QColor(0x46, 0xA8, 0x4E), QColor(0x2E, 0x7D, 0x36));
  QPen tick(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(tick);
  // Without NoBrush the open tick path would be closed and filled with the disc's brush.
  p.setBrush(Qt::NoBrush);
  QPainterPath path(QPointF(4.8, 8.3));
  path.lineTo(7.0, 10.5);
  path.lineTo(11.2, 5.6);
  p.drawPath(path);
  return glyph;
}

QImage LatelyGlyph() {
  QImage glyph = NewGlyph();
  QPainter p(&glyph);
  Disc(p, QColor(0xFF, 0xFB, 0xF2), QColor(0xD9, 0x7A, 0x2B));
  p.setPen(QPen(QColor(0xD9, 0x7A, 0x2B), 1.6, Qt::SolidLine, Qt::RoundCap));
  // Two strokes from the centre (8, 8), one straight up and one down to the right, like clock
  // hands.
  p.drawLine(QPointF(8, 8), QPointF(8, 4.2));
  p.drawLine(QPointF(8, 8), QPointF(10.8, 9.6));
  return glyph;
}

QImage BlinkGlyph() {
  QImage glyph = NewGlyph();
  QPainter p(&glyph);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x1D, 0x5F, 0xC4), 1));
  p.setBrush(QColor(0x3C, 0x8D, 0xF0));
  QPolygonF arrow;
  // A shaft from x 2.5 to 8.5 between y 5.5 and 10.5, then a head widening to y 2.5..13.5 with its
  // tip at (14, 8).
  arrow << QPointF(2.5, 5.5) << QPointF(8.5, 5.5) << QPointF(8.5, 2.5) << QPointF(14, 8)
        << QPointF(8.5, 13.5) << QPointF(8.5, 10.5) << QPointF(2.5, 10.5);
  p.drawPolygon(arrow);
  return glyph;
}

}  // namespace

TPanelArt MakePanelArt() {
  TPanelArt art;
  art.img_tgroup_head_bk = Control(Band(397, 33, QColor(0xF9, 0xD3, 0x7C), QColor(0xEE, 0xBB, 0x4E),
                                        QColor(0xE0, 0xAE, 0x48)));
  art.img_tgroup_head_fr = Control(HeaderFrame(393, 30));
  art.img_site_splitter_fr =
      Control(Band(104, 50, QColor(0xFC, 0xF3, 0xE6), QColor(0xF1, 0xDE, 0xC6),
                   QColor(0xE2, 0xC6, 0xA2), QColor(0xF0, 0xDC, 0xC2)));
  // Shifted by -46..+46 per colour byte: the middle is a soft rose.
  art.img_nok_site_bk = Control(Band(104, 50, QColor(0xF5, 0xDA, 0xCE), QColor(0xEC, 0xC8, 0xB8),
                                     QColor(0xDE, 0xB4, 0xA2)),
                                QSize(103, 49));
  // Brightened by 39 per colour byte into a light green.
  art.img_site_fr = Control(Band(104, 50, QColor(0xC3, 0xD8, 0xBC), QColor(0xB1, 0xCB, 0xA8),
                                 QColor(0xA0, 0xBC, 0x96)),
                            QSize(105, 49));
  // A flat fill needs no painter; it is created in the stored format at once.
  QImage board(384, 88, QImage::Format_BGR888);
  board.fill(QColor(0xF0, 0xF0, 0xF0));
  art.img_contboard = Control(board);

  // Glyphs 0..16 belong to other parts of the window and stay empty here.
  for (int i = 0; i < TPanelArt::GlyphCollapsed; ++i) art.ilMain.Add(NewGlyph());
  // The filler loop counts up to GlyphCollapsed, so this is added at that index; the next four
  // adds must keep the order 18..21.
  art.ilMain.Add(Triangle(false));
  art.ilMain.Add(Triangle(true));
  art.ilMain.Add(OkGlyph());
  art.ilMain.Add(LatelyGlyph());
  art.ilMain.Add(BlinkGlyph());
  return art;
}
