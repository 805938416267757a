// The look of the panel: the texts both lists ask for, the owner drawing of every row of
// vsMainView (group headers, each group's lately-visited row with its countdown, site rows with
// their shaded gauge, link, icons and blink), the colour stacks the drawing uses, the shaded row
// images and the status-line text.
//
// Rows are drawn on a TCanvas over the tree's painter; its origin is the row's top, so a cell
// rectangle runs from (L, T) = (0, 0) to the exclusive edges (R, B).
#include <QPainter>
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "core/uCommon.h"
#include "panel/uPanelApp.h"
#include "panel/uPanelHost.h"
#include "platform/systime.h"
#include "toolkit/virtualtree.h"

namespace {

// Base colour of every text that sets none of its own.
constexpr TColor kBaseText = 0x444444;
// Fill colour for header rows. It is pushed as both pen and brush colour before the header
// background is stretched over the row.
constexpr TColor kHeaderFill = 0x70D5FF;
constexpr TColor kCaptionText = 0x404040;
// Colour of a header's OK-to-visit count. kLatelyCountText colours the lately row's count in the
// same way.
constexpr TColor kOkCountText = 0x008000;
constexpr TColor kLatelyCountText = 0x0000FF;
constexpr TColor kLatelyFrame = 0x62C5F7;
constexpr TColor kHoverLink = 0xD00000;
constexpr TColor kLatelyLink = 0x40406F;
constexpr TColor kOkLink = 0x405F40;
constexpr TColor kRowLine = 0xF0F0F0;
constexpr TColor kWhite = 0xFFFFFF;

constexpr int kGaugeShades = 47;  // gauge -46..46 in steps of two
// Brightness added to every colour byte of the OK-row image; ShiftBrightness clamps the result at
// 255.
constexpr int kOkImageShift = 39;

// Draws text at (x, y) and returns its width (texts whose width nothing reads are only drawn).
int Out(TCanvas& canvas, int x, int y, const QString& text) {
  canvas.TextOut(x, y, text);
  return canvas.TextWidth(text);
}

// The sample host a row shows in the sample-hosts mode instead of its own, or null.
const char* SampleHostOf(TTreeNode* node) {
  // Returns null unless the sample-hosts mode is on. Only Index() values 0 to 6 have a sample; a
  // row at any other index shows its real host.
  if (!node || !PanelHost().ShowSampleHosts()) return nullptr;
  const int i = node->Index();
  return i >= 0 && i < 7 ? TPanelApp::SampleHosts[i] : nullptr;
}

}  // namespace

// Seven sample hosts, picked by SampleHostOf from the node's Index().
const char* const TPanelApp::SampleHosts[7] = {
    "www.example.com",      "news.example.org",   "shop.example.net", "blog.example.com",
    "weather.example.org",  "forum.example.net",  "mail.example.com",
};

// ---- texts -------------------------------------------------------------------------------

void TPanelApp::vsMainViewGetText(TVirtualTree*, TTreeNode* Node, int, QString& CellText) {
  TCellData* cell = MainNodeCell(Node);
  if (!cell) return;
  // The row height is brought up to date whenever the tree asks for a text, not only when the row
  // is painted.
  UpdateRowHeight(cell);
  // A cell with neither a site nor a group leaves CellText as the tree passed it.
  if (cell->Site)
    CellText = QString::fromStdString(cell->Site->Host);
  else if (cell->Group)
    CellText = QString::fromStdString(cell->Group->Caption);
}

void TPanelApp::vsVisitedSitesGetText(TVirtualTree*, TTreeNode* Node, int Column,
                                      QString& CellText) {
  const TVisitedCellData* cell = VisitedNodeCell(Node);
  if (!cell) return;
  const TVisitedSite& v = *cell->Visited;
  // Column 0 and any negative column show the address. A non-empty referer indents the text by
  // three spaces.
  if (Column <= 0) {
    if (const char* sample = SampleHostOf(Node))
      CellText = QString::fromLatin1(sample) + "; ref=http://" + QString::fromLatin1(sample);
    else
      CellText = QString::fromStdString((v.Referer.empty() ? "" : "   ") + v.Host + v.Resource +
                                        "; last ref=" + v.Referer);
  } else if (Column == 1) {
    CellText = "Visits: " + QString::number(v.Counters.AccCnt);
  } else {
    CellText = "-";
  }
}

std::string TPanelApp::StatusText() const {
  // Example: five cells, three of them sites not visited lately, give "Sites: 5 (OK to visit: 3,
  // lately visited: 2)".
  const int sites = static_cast<int>(SiteCells.size());
  const int ok = static_cast<int>(std::count_if(SiteCells.begin(), SiteCells.end(),
                                                [](const auto& c) { return c->Site && !c->Site->Lately; }));
  char text[96];
  std::snprintf(text, sizeof text, "Sites: %d (OK to visit: %d, lately visited: %d)", sites, ok,
                sites - ok);
  return text;
}

std::string TPanelApp::LatelyCountdownText(const TCellData* GroupCell) const {
  // Returns empty when the cell is not a group, the group has no lately row, or the first child of
  // that row is not a site.
  if (!GroupCell || !GroupCell->Group || !GroupCell->LatelyNode) return {};
  // The first site under the lately row sets the countdown: the group's minutes in seconds, plus
  // one, minus that visit's age. Example: Minutes 30 and an age of 600 s give 1800 + 1 - 600 =
  // 1201 s, shown as "20:01 minutes". A visit ahead of now has age 0.
  const TCellData* first = MainNodeCell(GroupCell->LatelyNode->FirstChild());
  if (!first || !first->Site) return {};
  // In 64 bits: a period of many years must not wrap around.
  const int64_t left = int64_t{GroupCell->Group->Minutes} * 60 + 1 -
                       VisitAgeSec(Now, first->Site->Counters.LastAcc);
  const int seconds = static_cast<int>(std::clamp<int64_t>(left, INT32_MIN, INT32_MAX));
  return ", (countdown to next: " + SecondsText(seconds) + ")";
}

// ---- colour stacks -----------------------------------------------------------------------

void TPanelApp::PushColors(TCanvas& Canvas, TColor PenColor, TColor BrushColor,
                           TColor FontColor) {
  // Bit 1 records a pushed pen colour, bit 2 a brush colour and bit 4 a font colour.
  int mask = 0;
  if (PenColor != KeepColor) {
    PenStack.push_back(Canvas.PenColor());
    Canvas.SetPenColor(PenColor);
    mask |= 1;
  }
  if (BrushColor != KeepColor) {
    BrushStack.push_back(Canvas.BrushColor());
    Canvas.SetBrushColor(BrushColor);
    mask |= 2;
  }
  if (FontColor != KeepColor) {
    FontStack.push_back(Canvas.FontColor());
    Canvas.SetFontColor(FontColor);
    mask |= 4;
  }
  // One mask is pushed per call, even when all three colours are KeepColor, so each PopColors
  // pairs with exactly one PushColors.
  MaskStack.push_back(mask);
}

void TPanelApp::PopColors(TCanvas& Canvas) {
  // A pop without its push restores nothing.
  if (MaskStack.empty()) return;
  // Only the colours the matching push changed are restored. A push of just the font colour (mask
  // 4) leaves pen and brush as they are now.
  const int mask = MaskStack.back();
  MaskStack.pop_back();
  if ((mask & 1) && !PenStack.empty()) {
    Canvas.SetPenColor(PenStack.back());
    PenStack.pop_back();
  }
  if ((mask & 2) && !BrushStack.empty()) {
    Canvas.SetBrushColor(BrushStack.back());
    BrushStack.pop_back();
  }
  if ((mask & 4) && !FontStack.empty()) {
    Canvas.SetFontColor(FontStack.back());
    FontStack.pop_back();
  }
}

void TPanelApp::ClearColorStacks() {
  // Called at the start of each cell paint. Pushes the previous row left unpopped, such as the
  // base text colour or a header's fill, are dropped here.
  BrushStack.clear();
  FontStack.clear();
  PenStack.clear();
  MaskStack.clear();
}

// ---- row images --------------------------------------------------------------------------

void ShiftBrightness(const QImage& Source, QImage& Dest, int Shift) {
  // The loop below reads three bytes per pixel, so any other format is converted first.
  const QImage source = Source.format() == QImage::Format_BGR888
                            ? Source
                            : Source.convertToFormat(QImage::Format_BGR888);
  Dest = QImage(source.size(), QImage::Format_BGR888);
  // Only the pixel bytes of each scan line are shifted; any padding at the end of a line is not
  // touched.
  const int bytes = source.width() * 3;
  for (int y = 0; y < source.height(); ++y) {
    const uchar* from = source.constScanLine(y);
    uchar* to = Dest.scanLine(y);
    // Each byte moves by Shift and is then clamped. With Shift 39 a byte of 230 becomes 255; with
    // Shift -46 a byte of 30 becomes 0.
    for (int i = 0; i < bytes; ++i) to[i] = static_cast<uchar>(std::clamp(from[i] + Shift, 0, 255));
  }
}

namespace {

// A new image of the control's size showing the scratch bitmap stretched over it.
QImage StretchedCopy(const QImage& board, const QSize& size) {
  QImage image(size, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Smooth scaling stretches the whole board to fill the new image.
  painter.drawImage(QRect(QPoint(0, 0), size), board);
  return image;
}

}  // namespace

void TPanelApp::BuildGaugeImages() {
  // The images are built once; every later call returns here.
  if (GaugeImagesBuilt) return;
  GaugeImages.clear();
  GaugeImages.reserve(kGaugeShades);
  for (int k = 0; k < kGaugeShades; ++k) {
    // img_contboard is scratch space. Each pass overwrites it and copies it out before the next
    // pass, so the two calls must stay in this order. Shade k gets shift 2k - 46: k = 0 is -46, k
    // = 23 is 0 and k = 46 is +46.
    ShiftBrightness(Art.img_nok_site_bk.Bitmap, Art.img_contboard.Bitmap, 2 * k - 46);
    GaugeImages.push_back(StretchedCopy(Art.img_contboard.Bitmap, Art.img_nok_site_bk.Size));
  }
  ShiftBrightness(Art.img_site_fr.Bitmap, Art.img_contboard.Bitmap, kOkImageShift);
  OkImage = StretchedCopy(Art.img_contboard.Bitmap, Art.img_site_fr.Size);
  GaugeImagesBuilt = true;
}

int TPanelApp::GaugeImageIndex(int Gauge) {
  // Example: Gauge 0 gives (0 + 46) / 2 = 23, the unshifted shade, and Gauge 45 gives 45. Integer
  // division truncates toward zero, so -47 gives 0. Values past either end clamp to the first or
  // last shade.
  return std::clamp((Gauge + 46) / 2, 0, kGaugeShades - 1);
}

// ---- painting ----------------------------------------------------------------------------

void TPanelApp::vsMainViewBeforePaint(TVirtualTree*, QPainter*) { Now = LocalTime(); }

void TPanelApp::vsMainViewAfterCellPaint(TVirtualTree* Sender, QPainter* Painter,
                                         TTreeNode* Node, int, const QRect& CellRect) {
  TCellData* cell = MainNodeCell(Node);
  if (!cell) return;
  TCanvas canvas(Painter);
  // Heights are measured once, on the first painted cell. The bold height spaces a site row's two
  // lines, and the plain height centres header and lately texts. The canvas font is restored
  // afterwards.
  if (!TextMetricsMeasured) {
    const QFont font = canvas.Font();
    canvas.SetBold(true);
    BoldTextHeight = canvas.TextHeight("aBgH");
    QFont plain = font;
    plain.setBold(false);
    plain.setItalic(false);
    plain.setUnderline(false);
    plain.setStrikeOut(false);
    canvas.SetFont(plain);
    NormalTextHeight = canvas.TextHeight("aBgH");
    canvas.SetFont(font);
    TextMetricsMeasured = true;
  }

  // Stacks are emptied first so that this row's pushes and pops start balanced.
  ClearColorStacks();
  UpdateRowHeight(cell);
  // The base text colour; never popped, the next row starts with empty stacks.
  PushColors(canvas, KeepColor, KeepColor, kBaseText);

  // A group cell is painted as its header on any node except its own lately node. On that node it
  // is painted as the lately row.
  if (cell->Group && cell->LatelyNode != Node)
    PaintHeaderRow(Sender, canvas, cell, Node, CellRect);
  else if (cell->Group)
    PaintLatelyRow(canvas, cell, Node, CellRect);
  else if (cell->Site)
    PaintSiteRow(canvas, cell, Node, CellRect);

  // The row's bottom line, on its last pixel row (the edge B itself belongs to the next row).
  const int L = CellRect.left(), R = L + CellRect.width();
  const int B = CellRect.top() + CellRect.height();
  canvas.SetPenColor(kRowLine);
  canvas.Line(L, B - 1, R, B - 1);
}

void TPanelApp::PaintHeaderRow(TVirtualTree* Tree, TCanvas& Canvas, TCellData* Cell,
                               TTreeNode* Node, const QRect& CellRect) {
  const int L = CellRect.left(), T = CellRect.top();
  const int R = L + CellRect.width(), B = T + CellRect.height();
  const TTimeGroup* group = Cell->Group;
  // Offsets are computed from the first header painted and reused for every header. They hold only
  // while header rows share one height.
  if (!HeaderOffsetsSet) {
    HeaderTextTop = (B - T - NormalTextHeight) / 2;
    HeaderGlyphTop = (B - T - Art.ilMain.Height()) / 2;
    HeaderOffsetsSet = true;
  }
  // This push is never popped here; ClearColorStacks drops it at the next row.
  PushColors(Canvas, kHeaderFill, kHeaderFill, KeepColor);
  Canvas.StretchDraw(QRect(L, T, R - L, B - T), Art.img_tgroup_head_bk.Bitmap);

  // Headers one under the other join: the frame then starts at the top edge.
  TTreeNode* prevNode = Tree->GetPreviousVisible(Node);
  const TCellData* prev = MainNodeCell(prevNode);
  const bool prevIsHeader = prev && prev->Group && prev->LatelyNode != prevNode;
  if (prevIsHeader)
    Canvas.StretchDraw(QRect(L + 1, T, R - 2, B - 1), Art.img_tgroup_head_fr.Bitmap);
  else
    Canvas.StretchDraw(QRect(L + 1, T + 1, R - 2, B - 2), Art.img_tgroup_head_fr.Bitmap);

  const int items = group->OkCount + group->LatelyCount;
  // An expanded header shows the expanded glyph even with no items, while a collapsed empty group
  // shows no glyph. The collapsed glyph sits one pixel lower.
  if (Node->Expanded())
    Art.ilMain.Draw(Canvas, L + 3, T + HeaderGlyphTop, TPanelArt::GlyphExpanded);
  else if (items > 0)
    Art.ilMain.Draw(Canvas, L + 3, T + HeaderGlyphTop + 1, TPanelArt::GlyphCollapsed);

  Canvas.SetBrushStyle(TBrushStyle::bsClear);
  Canvas.SetBold(true);
  int x = L + 20;
  const int y = T + HeaderTextTop;
  PushColors(Canvas, KeepColor, KeepColor, kCaptionText);
  // The caption's width moves x past the caption, then a further 7-pixel gap before the count.
  const int captionWidth = Out(Canvas, x, y, QString::fromStdString(group->Caption));
  Canvas.SetBold(false);
  PopColors(Canvas);

  // The count is drawn one font size smaller and one pixel lower. ChangeFontSize(+1) at the end
  // undoes the size change.
  Canvas.ChangeFontSize(-1);
  x += captionWidth + 7;
  // An empty group shows "- 0 items" in the grey text colour. Otherwise only the OK-to-visit count
  // is shown, in brackets.
  if (items < 1) {
    PushColors(Canvas, KeepColor, KeepColor, TCanvas::GrayTextColor());
    Canvas.TextOut(x, y + 1, "- 0 items");
    PopColors(Canvas);
  } else {
    x += Out(Canvas, x, y + 1, "(");
    PushColors(Canvas, KeepColor, KeepColor, kOkCountText);
    x += Out(Canvas, x, y + 1, QString::number(group->OkCount));
    PopColors(Canvas);
    Canvas.TextOut(x, y + 1, ")");
  }
  Canvas.ChangeFontSize(+1);
}

void TPanelApp::PaintLatelyRow(TCanvas& Canvas, TCellData* Cell, TTreeNode* Node,
                               const QRect& CellRect) {
  const int L = CellRect.left(), T = CellRect.top();
  const int R = L + CellRect.width(), B = T + CellRect.height();
  // Like the header offsets, these are taken from the first lately row painted and reused for all
  // the others.
  if (!LatelyOffsetsSet) {
    LatelyTextTop = (B - T - NormalTextHeight) / 2;
    LatelyGlyphTop = (B - T - Art.ilMain.Height()) / 2;
    LatelyOffsetsSet = true;
  }
  Canvas.StretchDraw(QRect(L + 20, T, R - 21, B), Art.img_site_splitter_fr.Bitmap);
  if (Node->Expanded())
    Art.ilMain.Draw(Canvas, L + 23, T + LatelyGlyphTop, TPanelArt::GlyphExpanded);
  else
    Art.ilMain.Draw(Canvas, L + 23, T + LatelyGlyphTop + 1, TPanelArt::GlyphCollapsed);

  Canvas.SetBrushStyle(TBrushStyle::bsClear);
  int x = L + 40;
  const int y = T + LatelyTextTop;
  x += Out(Canvas, x, y, "lately visited sites in this category ");

  Canvas.ChangeFontSize(-1);
  x += Out(Canvas, x, y + 1, "(");
  PushColors(Canvas, KeepColor, KeepColor, kLatelyCountText);
  x += Out(Canvas, x, y + 1, QString::number(Cell->Group->LatelyCount));
  PopColors(Canvas);
  x += Out(Canvas, x, y + 1, ")");
  Canvas.ChangeFontSize(+1);

  // The countdown is appended only when LatelyCountdownText finds a site under this row.
  const std::string countdown = LatelyCountdownText(Cell);
  if (!countdown.empty()) {
    Canvas.ChangeFontSize(-1);
    Canvas.TextOut(x, y + 1, QString::fromStdString(countdown));
    Canvas.ChangeFontSize(+1);
  }
}

void TPanelApp::PaintSiteRow(TCanvas& Canvas, TCellData* Cell, TTreeNode* Node,
                             const QRect& CellRect) {
  const int L = CellRect.left(), T = CellRect.top();
  const int R = L + CellRect.width(), B = T + CellRect.height();
  const TSite* site = Cell->Site.get();
  // The blink glyph always sits a fixed 6 pixels below the row top.
  if (!BlinkGlyphOffsetSet) {
    BlinkGlyphTop = 6;
    BlinkGlyphOffsetSet = true;
  }
  // A white pen and brush fill the whole row first. This push is left for ClearColorStacks to
  // drop.
  PushColors(Canvas, kWhite, kWhite, KeepColor);
  Canvas.Rectangle(L, T, R, B);
  // The shade images are built on the first site row painted.
  BuildGaugeImages();

  // A lately site gets a frame and the shade chosen by its gauge. Any other site gets the single
  // OK image.
  if (site->Lately) {
    PushColors(Canvas, kLatelyFrame, KeepColor, KeepColor);
    Canvas.Rectangle(QRect(L + 30, T, R - 31, B));
    PopColors(Canvas);
    Canvas.StretchDraw(QRect(L + 31, T, R - 33, B),
                       GaugeImages[static_cast<std::size_t>(GaugeImageIndex(site->Gauge))]);
  } else {
    Canvas.StretchDraw(QRect(L + 20, T, R - 21, B), OkImage);
  }

  Canvas.SetBrushStyle(TBrushStyle::bsClear);
  // Hover beats the lately colour, which beats the OK colour.
  const TColor link = Cell == HoverCell ? kHoverLink : site->Lately ? kLatelyLink : kOkLink;
  PushColors(Canvas, KeepColor, KeepColor, link);
  Canvas.SetBold(true);
  Canvas.SetUnderline(true);

  // The text of a lately site is indented 10 pixels further, past its frame.
  const int left = L + 29 + (site->Lately ? 10 : 0);
  int y = T + 3;
  const char* sample = SampleHostOf(Node);
  const QString text =
      sample ? QString::fromLatin1(sample) : QString::fromStdString(site->Host + site->Resource);
  Canvas.TextOut(left, y, text);
  const QSize extent = Canvas.TextExtent(text);
  // TextRect is relative to the row top. vsMainViewMouseMove adds GetNodeTop to it to decide
  // whether the pointer is over the link.
  Cell->TextRect = QRect(left, y, extent.width(), extent.height());

  const int glyphHeight = Art.ilMain.Height();
  // When the text is taller than the glyph, the glyph moves down so that both bottoms line up.
  const int iconOffset = extent.height() > glyphHeight ? extent.height() - glyphHeight : 0;
  Art.ilMain.Draw(Canvas, left + extent.width() + 5, y + iconOffset,
                  site->Lately ? TPanelArt::GlyphLatelyVisited : TPanelArt::GlyphOkToVisit);

  // The blink runs down while the row is painted.
  if (Cell->BlinkLeft > 0) {
    const uint32_t t = platform::TickCount();
    // Example: BlinkLeft 1500 with 400 ticks since BlinkTick leaves 1100. The tick is then reset,
    // so the next paint counts only from here.
    const int64_t remaining = int64_t{Cell->BlinkLeft} - ElapsedTicks(t, Cell->BlinkTick);
    Cell->BlinkLeft = static_cast<int>(std::max<int64_t>(remaining, 0));
    Cell->BlinkTick = t;
    if (Cell->BlinkLeft > 0)
      Art.ilMain.Draw(Canvas, L + 15, T + BlinkGlyphTop, TPanelArt::GlyphBlink);
  }

  Canvas.SetBold(false);
  Canvas.SetUnderline(false);
  PopColors(Canvas);

  // The second line sits one bold text height below the link line.
  y += BoldTextHeight;
  Canvas.TextOut(left, y,
                 QString::fromStdString("Last visited at: " + VisitText(site->Counters.LastAcc)));
}
