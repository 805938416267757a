// Tests of the drawing canvas over QPainter and of the image list, on Qt's offscreen platform:
// colour values, what each drawing call covers, text placement and the brush behind texts.
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTest>

#include "toolkit/canvas.h"

namespace {

// A white image with a painter and a canvas on it.
struct Board {
  // The members are built in this order: the image first, then the painter on it, then the canvas
  // on the painter.
  QImage image;
  QPainter painter;
  TCanvas canvas;
  explicit Board(int w = 40, int h = 30)
      : image(Fill(w, h)), painter(&image), canvas(&painter) {}
  // RGB32 keeps alpha at 255, so pixelColor comparisons with opaque Qt colours are exact.
  static QImage Fill(int w, int h) {
    QImage i(w, h, QImage::Format_RGB32);
    i.fill(Qt::white);
    return i;
  }
  // Ending the painter finishes all drawing before the image is read back.
  QImage Done() {
    painter.end();
    return image;
  }
};

// Pixels of the image in colour, as a set of points.
QList<QPoint> PixelsOf(const QImage& image, const QColor& colour) {
  // Exact colour matches only, gathered row by row.
  QList<QPoint> points;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y) == colour) points.append(QPoint(x, y));
  return points;
}

}  // namespace

class TstCanvas : public QObject {
  Q_OBJECT

 private slots:
  void colourValuesAreBlueGreenRed();
  void keepColorLeavesTheColourAndABrushColourMakesItSolid();
  void rectangleAndLineLeaveOutTheirEndEdges();
  void textIsPlacedByItsTopLeftAndFilledOnlyWithASolidBrush();
  void fontSizeStepsAndStyles();
  void textWidthsFollowTheDevicesResolution();
  void stretchDrawFillsTheBoxAndImageListDrawsByIndex();
};

void TstCanvas::colourValuesAreBlueGreenRed() {
  // TColor keeps red in the low byte and blue in the high one: 0x62C5F7 gives red F7, green C5,
  // blue 62.
  QCOMPARE(ColorToQColor(0x0000FF), QColor(255, 0, 0));
  QCOMPARE(ColorToQColor(0x008000), QColor(0, 128, 0));
  QCOMPARE(ColorToQColor(0x62C5F7), QColor(0xF7, 0xC5, 0x62));
  QCOMPARE(QColorToColor(QColor(0x12, 0x34, 0x56)), TColor(0x563412));
  const QColor grey = QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text);
  QCOMPARE(ColorToQColor(TCanvas::GrayTextColor()), grey);
}

void TstCanvas::keepColorLeavesTheColourAndABrushColourMakesItSolid() {
  Board b;
  b.canvas.SetPenColor(0x010203);
  b.canvas.SetBrushColor(0x040506);
  b.canvas.SetFontColor(0x070809);
  b.canvas.SetPenColor(KeepColor);
  b.canvas.SetBrushColor(KeepColor);
  b.canvas.SetFontColor(KeepColor);
  QCOMPARE(b.canvas.PenColor(), TColor(0x010203));
  QCOMPARE(b.canvas.BrushColor(), TColor(0x040506));
  QCOMPARE(b.canvas.FontColor(), TColor(0x070809));
  // KeepColor keeps bsClear as it is; only a real brush colour switches the style to bsSolid.
  b.canvas.SetBrushStyle(TBrushStyle::bsClear);
  b.canvas.SetBrushColor(KeepColor);
  QCOMPARE(b.canvas.BrushStyle(), TBrushStyle::bsClear);
  b.canvas.SetBrushColor(0xFFFFFF);
  QCOMPARE(b.canvas.BrushStyle(), TBrushStyle::bsSolid);
}

void TstCanvas::rectangleAndLineLeaveOutTheirEndEdges() {
  Board b;
  b.canvas.SetPenColor(0x0000FF);    // red outline
  b.canvas.SetBrushColor(0x00FF00);  // green inside
  // Right and bottom are exclusive: the outline lies on x 2 and 6 and on y 3 and 8, the green fill
  // on 3..5 by 4..7.
  b.canvas.Rectangle(2, 3, 7, 9);    // pixels 2..6 by 3..8
  b.canvas.SetPenColor(0xFF0000);    // blue lines
  // The end point of a line is not drawn, in any direction.
  b.canvas.Line(10, 1, 15, 1);       // right: 10..14
  b.canvas.Line(20, 2, 15, 2);       // left: 20 down to 16
  b.canvas.Line(30, 5, 30, 1);       // up: 5 down to 2
  b.canvas.Line(33, 1, 36, 4);       // diagonal: 33,1 .. 35,3
  b.canvas.SetBrushStyle(TBrushStyle::bsClear);
  b.canvas.SetPenColor(0x0000FF);
  // A QRect of width 4 and height 3 covers 10..13 by 10..12, so its outline takes those edges.
  b.canvas.Rectangle(QRect(10, 10, 4, 3));  // outline only: pixels 10..13 by 10..12
  const QImage image = b.Done();

  QList<QPoint> red, green, blue;
  // Edge pixels of the first rectangle are expected red and the inner ones green.
  for (int y = 3; y <= 8; ++y)
    for (int x = 2; x <= 6; ++x)
      (x == 2 || x == 6 || y == 3 || y == 8 ? red : green).append(QPoint(x, y));
  for (int y = 10; y <= 12; ++y)
    for (int x = 10; x <= 13; ++x)
      if (x == 10 || x == 13 || y == 10 || y == 12) red.append(QPoint(x, y));
  for (int x = 10; x <= 14; ++x) blue.append(QPoint(x, 1));
  for (int x = 16; x <= 20; ++x) blue.append(QPoint(x, 2));
  for (int y = 2; y <= 5; ++y) blue.append(QPoint(30, y));
  for (int i = 0; i < 3; ++i) blue.append(QPoint(33 + i, 1 + i));
  // Orders by row, then column, so the expected lists can be built in any order.
  auto sorted = [](QList<QPoint> p) {
    std::sort(p.begin(), p.end(), [](QPoint a, QPoint c) {
      return a.y() != c.y() ? a.y() < c.y() : a.x() < c.x();
    });
    return p;
  };
  // Whole-image equality also proves that no pixel of these colours lies anywhere else.
  QCOMPARE(sorted(PixelsOf(image, Qt::red)), sorted(red));
  QCOMPARE(sorted(PixelsOf(image, Qt::green)), sorted(green));
  QCOMPARE(sorted(PixelsOf(image, Qt::blue)), sorted(blue));
}

void TstCanvas::textIsPlacedByItsTopLeftAndFilledOnlyWithASolidBrush() {
  Board b(80, 60);
  QFont font("DejaVu Sans");
  font.setPointSize(10);
  // Without antialiasing glyph pixels are exactly the font colour, not blends that PixelsOf would
  // miss.
  font.setStyleStrategy(QFont::NoAntialias);
  b.canvas.SetFont(font);
  b.canvas.SetFontColor(0x0000FF);
  b.canvas.SetBrushColor(0x00FF00);
  const QSize extent = b.canvas.TextExtent("HH");
  const QFontMetrics metrics(font);
  QCOMPARE(extent, QSize(metrics.horizontalAdvance("HH"), metrics.height()));
  QCOMPARE(b.canvas.TextWidth("HH"), extent.width());
  b.canvas.TextOut(5, 4, "HH");  // solid brush: the text's box in green behind it
  b.canvas.SetBrushStyle(TBrushStyle::bsClear);
  b.canvas.TextOut(5, 30, "HH");
  const QImage image = b.Done();

  const QRect box(5, 4, extent.width(), extent.height());
  const QList<QPoint> green = PixelsOf(image, Qt::green);
  QVERIFY(!green.isEmpty());
  for (const QPoint& p : green) QVERIFY(box.contains(p));
  // The letters: red pixels within the box, starting at its top-left corner; the cap height
  // lies between the top and the baseline.
  for (int top : {4, 30}) {
    const QRect letters(5, top, extent.width(), extent.height());
    // 1000 lies below every row of this 60-pixel image, so the first red pixel always replaces it.
    int inside = 0, highest = 1000;
    for (const QPoint& p : PixelsOf(image, Qt::red)) {
      if (!letters.contains(p)) continue;
      ++inside;
      highest = std::min(highest, p.y());
    }
    QVERIFY(inside > 10);
    // With the box at top the baseline is at top + ascent, so the top of 'H' is ascent - capHeight
    // below it; for example ascent 10 and cap height 7 at top 4 put it on row 7.
    QCOMPARE(highest, top + metrics.ascent() - metrics.capHeight());
  }
  QVERIFY(PixelsOf(image, Qt::red).size() > 20);
  // Nothing green around the second text.
  for (const QPoint& p : green) QVERIFY(p.y() < 30);
}

void TstCanvas::fontSizeStepsAndStyles() {
  Board b;
  QFont points("DejaVu Sans");
  points.setPointSizeF(9.5);
  b.canvas.SetFont(points);
  // A point-size font steps by whole points: 9.5 becomes 8.5 and back.
  b.canvas.ChangeFontSize(-1);
  QCOMPARE(b.canvas.Font().pointSizeF(), 8.5);
  b.canvas.ChangeFontSize(+1);
  QCOMPARE(b.canvas.Font().pointSizeF(), 9.5);
  QFont pixels("DejaVu Sans");
  // A font given in pixels steps its pixel size instead, and never to 0.
  pixels.setPixelSize(1);
  b.canvas.SetFont(pixels);
  b.canvas.ChangeFontSize(-1);  // would be 0: left as it is
  QCOMPARE(b.canvas.Font().pixelSize(), 1);
  b.canvas.ChangeFontSize(+2);
  QCOMPARE(b.canvas.Font().pixelSize(), 3);

  b.canvas.SetFont(points);
  const int plain = b.canvas.TextWidth("Wide text");
  b.canvas.SetBold(true);
  QVERIFY(b.canvas.Bold());
  QVERIFY(b.canvas.TextWidth("Wide text") > plain);  // a width is not taken from another font
  b.canvas.SetUnderline(true);
  QVERIFY(b.canvas.Underline() && b.canvas.Font().underline());
  b.canvas.SetBold(false);
  b.canvas.SetUnderline(false);
  // Switching bold and underline off again gives back the plain width.
  QCOMPARE(b.canvas.TextWidth("Wide text"), plain);
}

void TstCanvas::textWidthsFollowTheDevicesResolution() {
  QFont font("DejaVu Sans");
  font.setPointSize(10);
  const QString text = "A text measured twice";
  // The canvas's width and the device's own measure of it.
  auto widths = [&](int dotsPerMeter) {
    QImage image(10, 10, QImage::Format_RGB32);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    QPainter painter(&image);
    TCanvas canvas(&painter);
    canvas.SetFont(font);
    return std::pair(canvas.TextWidth(text), QFontMetrics(font, &image).horizontalAdvance(text));
  };
  // 3780 dots per metre is 96 dots per inch; the last run at 3780 again checks that the width
  // measured at 3x is not reused.
  for (int dotsPerMeter : {3780, 3 * 3780, 3780}) {  // 96 dots per inch, three times as many
    const auto [canvas, device] = widths(dotsPerMeter);
    QCOMPARE(canvas, device);
  }
  // A width more than doubling at three times the resolution shows the device is really taken into
  // account.
  QVERIFY(widths(3 * 3780).first > 2 * widths(3780).first);
}

void TstCanvas::stretchDrawFillsTheBoxAndImageListDrawsByIndex() {
  // A BGR888 source with a colour not used elsewhere, so its stretched pixels can be counted
  // exactly.
  QImage source(4, 2, QImage::Format_BGR888);
  source.fill(QColor(10, 200, 30));
  QImage glyph(16, 16, QImage::Format_ARGB32_Premultiplied);
  glyph.fill(Qt::transparent);
  glyph.setPixelColor(0, 0, Qt::blue);
  TImageList list(16, 16);
  // Add returns the new image's index, counting from 0.
  QCOMPARE(list.Add(QImage(16, 16, QImage::Format_ARGB32_Premultiplied)), 0);
  QCOMPARE(list.Add(glyph), 1);
  QCOMPARE(list.Count(), 2);
  QCOMPARE(list.Height(), 16);

  Board b(40, 40);
  // Scaled to the full 20 x 7 box: 140 pixels of the source colour and none outside it.
  b.canvas.StretchDraw(QRect(3, 5, 20, 7), source);
  b.canvas.StretchDraw(QRect(3, 20, 0, 7), source);  // an empty box draws nothing
  list.Draw(b.canvas, 30, 30, 1);
  // Index 7 is beyond the two images added, so nothing is drawn.
  list.Draw(b.canvas, 0, 0, 7);  // no such glyph
  const QImage image = b.Done();
  const QList<QPoint> filled = PixelsOf(image, QColor(10, 200, 30));
  QCOMPARE(filled.size(), 20 * 7);
  for (const QPoint& p : filled) QVERIFY(QRect(3, 5, 20, 7).contains(p));
  // Only the glyph's blue pixel at its 0, 0 shows, drawn at 30, 30; the transparent rest leaves
  // the board white.
  QCOMPARE(PixelsOf(image, Qt::blue), QList<QPoint>{QPoint(30, 30)});
}

QTEST_MAIN(TstCanvas)
#include "tst_canvas.moc"
