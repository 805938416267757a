// The pictures the site list is painted with: the row bitmaps (24-bit, three bytes per pixel in
// the order blue, green, red) and the 16 x 16 glyphs of ilMain. They are drawn here by code, on a
// light theme: golden group headers, a sand-coloured "lately visited" bar, rose rows for lately
// visited sites (shaded darker the more recent the visit) and green rows for sites OK to visit.
#pragma once

#include <QImage>
#include <QSize>

#include "toolkit/canvas.h"

// An image control: its bitmap and the size the control has (which may differ by a pixel).
struct TImageControl {
  QImage Bitmap;  // QImage::Format_BGR888
  QSize Size;
};

struct TPanelArt {
  TImageControl img_tgroup_head_bk;    // header background, 397 x 33
  TImageControl img_tgroup_head_fr;    // header frame, 393 x 30
  TImageControl img_site_splitter_fr;  // the lately-visited row, 104 x 50
  TImageControl img_nok_site_bk;       // source of the gauge shades, 104 x 50 (control 103 x 49)
  TImageControl img_site_fr;           // source of the OK-row image, 104 x 50 (control 105 x 49)
  TImageControl img_contboard;         // scratch, 384 x 88
  TImageList ilMain{16, 16};           // glyphs 0..21

  // ilMain's glyphs that the list draws.
  static constexpr int GlyphCollapsed = 17;
  static constexpr int GlyphExpanded = 18;
  static constexpr int GlyphOkToVisit = 19;
  static constexpr int GlyphLatelyVisited = 20;
  static constexpr int GlyphBlink = 21;
};

// Draws every picture.
TPanelArt MakePanelArt();
