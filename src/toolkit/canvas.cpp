/*
 * Draws owner-drawn content through a QPainter. TCanvas keeps the pen, brush, font colour and font
 * itself and hands them to the painter only when a call needs them. Colours travel as 0x00BBGGRR
 * values and are converted at each drawing call. Two caches, shared by every canvas and created on
 * first use, hold scaled image copies for StretchDraw and measured text widths for TextExtent. A
 * canvas reads its starting state from the painter, so the painter must be set up before the
 * canvas is made.
 */
#include "toolkit/canvas.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <QPaintDevice>
#include <QPainter>
#include <QPalette>
#include <algorithm>
#include <cstdlib>
#include <deque>

// Red comes from the low byte: 0x0000FF gives pure red and 0xFF0000 gives pure blue.
QColor ColorToQColor(TColor color) {
  return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                static_cast<int>((color >> 16) & 0xFF));
}

TColor QColorToColor(const QColor& color) {
  // Alpha is dropped; only red, green and blue are packed.
  const QRgb rgb = color.rgb();
  return static_cast<TColor>(qRed(rgb)) | static_cast<TColor>(qGreen(rgb)) << 8 |
         static_cast<TColor>(qBlue(rgb)) << 16;
}

namespace {

// Scaled copies of the images drawn by StretchDraw, in the format the painter draws fastest, so
// that rows of one kind and size scale their image once. Bounded by the bytes the copies hold.
class TScaledImages {
 public:
  const QImage& Get(const QImage& image, const QSize& size) {
    const qint64 key = image.cacheKey();
    // A hit needs the same image and the same target size; entries are searched newest first.
    for (const Entry& e : entries_)
      if (e.key == key && e.image.size() == size) return e.image;
    QImage scaled = image.convertToFormat(image.hasAlphaChannel()
                                              ? QImage::Format_ARGB32_Premultiplied
                                              : QImage::Format_RGB32);
    if (scaled.size() != size)
      scaled = scaled.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    bytes_ += scaled.sizeInBytes();
    // A new copy goes to the front and a hit does not move its entry, so eviction removes the
    // copies made earliest.
    entries_.push_front({key, std::move(scaled)});
    // The newest copy is always kept, even when it alone exceeds 8 MiB. The returned reference
    // lasts until a later Get evicts that entry.
    while (bytes_ > kMostBytes && entries_.size() > 1) {
      bytes_ -= entries_.back().image.sizeInBytes();
      entries_.pop_back();
    }
    return entries_.front().image;
  }

 private:
  static constexpr qsizetype kMostBytes = 8 * 1024 * 1024;
  struct Entry {
    qint64 key;
    QImage image;
  };
  std::deque<Entry> entries_;
  qsizetype bytes_ = 0;
};

TScaledImages& ScaledImages() {
  static TScaledImages cache;
  return cache;
}

// Widths of texts already measured, by font and text: rows are repainted every second with
// mostly the same texts, and measuring lays a text out as drawing it does.
class TTextWidths {
 public:
  int Get(const QString& fontKey, const QFont& font, const QPaintDevice* device,
          const QString& text) {
    QString key = fontKey;
    // A NUL separates the font key from the text inside the hash key.
    key += QChar(0);
    key += text;
    if (const auto it = widths_.constFind(key); it != widths_.cend()) return *it;
    // When 4096 texts are stored the whole table is dropped at once and fills again as texts are
    // measured.
    if (widths_.size() >= kMostTexts) widths_.clear();
    const int width = QFontMetrics(font, device).horizontalAdvance(text);
    widths_.insert(key, width);
    return width;
  }

 private:
  static constexpr qsizetype kMostTexts = 4096;
  QHash<QString, int> widths_;
};

TTextWidths& TextWidths() {
  static TTextWidths cache;
  return cache;
}

}  // namespace

TCanvas::TCanvas(QPainter* painter) : painter_(painter), font_(painter->font()) {
  pen_ = QColorToColor(painter->pen().color());
  fontColor_ = pen_;
  // A painter without a solid brush gives the palette's base colour as the brush colour.
  if (painter->brush().style() == Qt::SolidPattern)
    brush_ = QColorToColor(painter->brush().color());
  else
    brush_ = QColorToColor(QGuiApplication::palette().color(QPalette::Base));
  // The painter already holds this pen, so UsePen need not set it again. In the same way
  // painterFontSet_ starts true, because font_ is the painter's own font.
  painterPen_ = pen_;
}

void TCanvas::SetPenColor(TColor color) {
  if (color != KeepColor) pen_ = color;
}

void TCanvas::SetBrushColor(TColor color) {
  // KeepColor leaves both the colour and the brush style unchanged.
  if (color == KeepColor) return;
  brush_ = color;
  brushStyle_ = TBrushStyle::bsSolid;
}

void TCanvas::SetFontColor(TColor color) {
  if (color != KeepColor) fontColor_ = color;
}

TColor TCanvas::GrayTextColor() {
  return QColorToColor(QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text));
}

void TCanvas::SetFont(const QFont& font) {
  font_ = font;
  FontChanged();
}

void TCanvas::SetBold(bool bold) {
  if (font_.bold() == bold) return;
  font_.setBold(bold);
  FontChanged();
}

void TCanvas::SetUnderline(bool underline) {
  if (font_.underline() == underline) return;
  font_.setUnderline(underline);
  FontChanged();
}

void TCanvas::ChangeFontSize(int points) {
  if (points == 0) return;
  // A font sized in pixels has no positive point size, so its pixel size changes instead. For
  // example, 8 points with -8 would give 0, so the size stays 8.
  if (font_.pointSizeF() > 0) {
    if (font_.pointSizeF() + points < 1) return;
    font_.setPointSizeF(font_.pointSizeF() + points);
  } else {
    if (font_.pixelSize() + points < 1) return;
    font_.setPixelSize(font_.pixelSize() + points);
  }
  FontChanged();
}

void TCanvas::FontChanged() {
  // The painter's font and the key for cached widths are now out of date; each is renewed when
  // next needed.
  painterFontSet_ = false;
  fontKey_.clear();
}

void TCanvas::UsePen(TColor color) {
  // Only UsePen sets the painter's pen; the fills pass their colour directly, so painterPen_ stays
  // accurate.
  if (painterPen_ == color) return;
  painter_->setPen(ColorToQColor(color));
  painterPen_ = color;
}

const QString& TCanvas::FontKey() const {
  // A font's widths depend on the resolution of the device it is measured for.
  if (fontKey_.isEmpty()) {
    const QPaintDevice* device = painter_->device();
    fontKey_ = font_.key() + QChar(0) + QString::number(device->logicalDpiX()) + QChar('x') +
               QString::number(device->logicalDpiY());
  }
  return fontKey_;
}

QSize TCanvas::TextExtent(const QString& text) const {
  const QFontMetrics metrics(font_, painter_->device());
  // The height is the font's line height, which is the same for every text, an empty one included.
  return QSize(TextWidths().Get(FontKey(), font_, painter_->device(), text), metrics.height());
}

void TCanvas::TextOut(int x, int y, const QString& text) {
  if (!painterFontSet_) {
    painter_->setFont(font_);
    painterFontSet_ = true;
  }
  const QFontMetrics metrics(font_, painter_->device());
  // The background covers the text's advance and one full line height, starting at the top-left
  // corner (x, y).
  if (brushStyle_ == TBrushStyle::bsSolid)
    painter_->fillRect(QRect(x, y, TextExtent(text).width(), metrics.height()),
                       ColorToQColor(brush_));
  UsePen(fontColor_);
  // y is the top of the line, and the baseline lies one ascent below it.
  painter_->drawText(QPoint(x, y + metrics.ascent()), text);
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  if (x2 <= x1 || y2 <= y1) return;
  if (brushStyle_ == TBrushStyle::bsSolid)
    painter_->fillRect(QRect(x1, y1, x2 - x1, y2 - y1), ColorToQColor(brush_));
  const QColor pen = ColorToQColor(pen_);
  // The outline is four one-pixel strips on the box's inner edge: for (0, 0, 10, 10) these are
  // rows 0 and 9 and columns 0 and 9.
  painter_->fillRect(QRect(x1, y1, x2 - x1, 1), pen);
  painter_->fillRect(QRect(x1, y2 - 1, x2 - x1, 1), pen);
  painter_->fillRect(QRect(x1, y1, 1, y2 - y1), pen);
  painter_->fillRect(QRect(x2 - 1, y1, 1, y2 - y1), pen);
}

void TCanvas::Line(int x1, int y1, int x2, int y2) {
  const int dx = x2 - x1, dy = y2 - y1;
  if (dx == 0 && dy == 0) return;
  if (dx == 0 || dy == 0) {  // one pixel wide: a filled strip is the cheapest to draw
    // The strip includes the start point and stops before the end: from x 5 to 2 it covers 3..5,
    // and from 2 to 5 it covers 2..4.
    const QRect strip = dy == 0 ? QRect(std::min(x1, x2 + 1), y1, std::abs(dx), 1)
                                : QRect(x1, std::min(y1, y2 + 1), 1, std::abs(dy));
    painter_->fillRect(strip, ColorToQColor(pen_));
    return;
  }
  // The end point is left out: step back one pixel along the longer axis.
  const int steps = std::max(std::abs(dx), std::abs(dy));
  // For example, a line from (0, 0) to (10, 5) is drawn to (9, 4.5).
  const QPointF end(x2 - static_cast<double>(dx) / steps, y2 - static_cast<double>(dy) / steps);
  UsePen(pen_);
  painter_->drawLine(QPointF(x1, y1), end);
}

void TCanvas::StretchDraw(const QRect& box, const QImage& image) {
  if (box.width() <= 0 || box.height() <= 0 || image.isNull()) return;
  // The cached copy already has the box's size, so it is drawn unscaled at the box's corner.
  painter_->drawImage(box.topLeft(), ScaledImages().Get(image, box.size()));
}

void TCanvas::Draw(int x, int y, const QImage& image) { painter_->drawImage(QPoint(x, y), image); }

int TImageList::Add(const QImage& image) {
  // Glyphs are stored premultiplied and scaled to the list's size regardless of aspect ratio.
  QImage glyph = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (glyph.size() != QSize(width_, height_))
    glyph = glyph.scaled(width_, height_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  images_.push_back(std::move(glyph));
  // The new glyph is the last one, so its index is the count less one.
  return Count() - 1;
}

void TImageList::Draw(TCanvas& canvas, int x, int y, int index) const {
  if (index < 0 || index >= Count()) return;
  canvas.Draw(x, y, images_[static_cast<std::size_t>(index)]);
}
