// TCanvas: owner drawing on a QPainter in the terms the panel's painting uses.
//
// - Colours are 0x00BBGGRR values (red in the low byte). The value KeepColor names no colour:
//   setting it leaves the current colour as it is.
// - A text is placed by the top-left corner of its line (not by its baseline) and drawn in the
//   font colour; while the brush style is solid its box is filled with the brush colour first.
// - Rectangle and Line leave out their right and bottom edges (their end point), as the window
//   system's drawing calls do: Rectangle(0, 0, 10, 10) covers pixels 0..9.
// - Setting a brush colour makes the brush solid again.
//
// TImageList: glyphs of one size, drawn unscaled onto a canvas by index.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <vector>

class QPainter;

using TColor = uint32_t;

// "No colour": keep the current one.
inline constexpr TColor KeepColor = 0x0F0F0F0F;

QColor ColorToQColor(TColor color);
TColor QColorToColor(const QColor& color);

enum class TBrushStyle { bsSolid, bsClear };

class TCanvas {
 public:
  // Draws through painter, whose font, pen and brush give the starting state.
  explicit TCanvas(QPainter* painter);
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  QPainter* Painter() const { return painter_; }

  // ---- colours and styles ----
  TColor PenColor() const { return pen_; }
  void SetPenColor(TColor color);
  TColor BrushColor() const { return brush_; }
  void SetBrushColor(TColor color);
  TBrushStyle BrushStyle() const { return brushStyle_; }
  void SetBrushStyle(TBrushStyle style) { brushStyle_ = style; }
  TColor FontColor() const { return fontColor_; }
  void SetFontColor(TColor color);
  // The system's colour of grey (disabled) text.
  static TColor GrayTextColor();

  // ---- font ----
  const QFont& Font() const { return font_; }
  void SetFont(const QFont& font);
  bool Bold() const { return font_.bold(); }
  void SetBold(bool bold);
  bool Underline() const { return font_.underline(); }
  void SetUnderline(bool underline);
  // Makes the font points larger (smaller when negative); a font sized in pixels changes by as
  // many pixels. A size that would drop below 1 is left as it is.
  void ChangeFontSize(int points);

  // ---- text ----
  void TextOut(int x, int y, const QString& text);
  QSize TextExtent(const QString& text) const;
  int TextWidth(const QString& text) const { return TextExtent(text).width(); }
  int TextHeight(const QString& text) const { return TextExtent(text).height(); }

  // ---- shapes and images ----
  // Outline in the pen colour, inside filled with the brush while it is solid.
  void Rectangle(int x1, int y1, int x2, int y2);
  void Rectangle(const QRect& r) { Rectangle(r.left(), r.top(), r.left() + r.width(),
                                             r.top() + r.height()); }
  // From (x1, y1) to just before (x2, y2) in the pen colour.
  void Line(int x1, int y1, int x2, int y2);
  // The whole image scaled into box (x, y, width, height).
  void StretchDraw(const QRect& box, const QImage& image);
  // The image unscaled with its top-left corner at (x, y).
  void Draw(int x, int y, const QImage& image);

 private:
  void UsePen(TColor color);  // the painter's pen, set only when it changes
  void FontChanged();
  const QString& FontKey() const;  // names the font and the device's resolution in the cache
                                   // of text widths

  QPainter* painter_;
  QFont font_;
  TColor pen_ = 0;
  TColor brush_ = 0xFFFFFF;
  TColor fontColor_ = 0;
  TBrushStyle brushStyle_ = TBrushStyle::bsSolid;
  TColor painterPen_ = KeepColor;  // colour of the pen now set on the painter
  bool painterFontSet_ = true;     // the painter holds font_
  mutable QString fontKey_;        // made when first needed
};

class TImageList {
 public:
  TImageList(int width, int height) : width_(width), height_(height) {}
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Count() const { return static_cast<int>(images_.size()); }
  // Appends a glyph (scaled to the list's size when it differs); returns its index.
  int Add(const QImage& image);
  const QImage& Image(int index) const { return images_.at(static_cast<std::size_t>(index)); }
  // Draws glyph index at (x, y); an index outside the list draws nothing.
  void Draw(TCanvas& canvas, int x, int y, int index) const;

 private:
  int width_, height_;
  std::vector<QImage> images_;
};
