// The look of the panel: the texts of both lists, the status line, the colour stacks, the shaded
// row images, and the rows of the site list painted for real on Qt's offscreen platform, with
// pixels checked where the drawing rules put them.
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <algorithm>

#include "panelFixture.h"
#include "platform/systime.h"

namespace {

class PaintTest : public PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    FirstPush();
  }

  TTreeNode* Header(int groupId) const { return PanelGroup(groupId)->HeaderNode; }
  TTreeNode* Lately(int groupId) const { return GroupCell(groupId)->LatelyNode; }
  SYSTEMTIME SecondsAgo(int64_t s) const { return AddMs(clock, -s * 1000); }

  // A site of the catalogue, pushed to the panel and filed by the due rule.
  void AddSite(int id, const std::string& hostName, const std::string& res, int groupId,
               const SYSTEMTIME& lastVisit = SYSTEMTIME{}) {
    AddServiceSite(id, hostName, res, groupId)->Counters.LastAcc = lastVisit;
    service->PushToPanel();
    panel->RefreshGroups();
    hub.RunDeferred();
  }

  QString VisitedText(TTreeNode* node, int column) {
    QString text = "tree's own";
    panel->vsVisitedSitesGetText(visitedView.get(), node, column, text);
    return text;
  }
};

// ---- tables ------------------------------------------------------------------------------

TEST_F(PaintTest, ColourStacksSaveWhatEachCallChangesAndRestoreItInReverse) {
  QImage image(4, 4, QImage::Format_RGB32);
  QPainter painter(&image);
  TCanvas canvas(&painter);
  canvas.SetPenColor(0x010101);
  canvas.SetBrushColor(0x020202);
  canvas.SetFontColor(0x030303);
  struct Colours {
    TColor pen, brush, font;
    bool operator==(const Colours&) const = default;
  };
  auto now = [&] { return Colours{canvas.PenColor(), canvas.BrushColor(), canvas.FontColor()}; };

  // Masks 0..7: bit 1 pen, 2 brush, 4 font; a colour left out is KeepColor.
  std::vector<Colours> before;
  for (int mask = 0; mask < 8; ++mask) {
    before.push_back(now());
    const TColor pen = mask & 1 ? 0x100000u + mask : KeepColor;
    const TColor brush = mask & 2 ? 0x200000u + mask : KeepColor;
    const TColor font = mask & 4 ? 0x400000u + mask : KeepColor;
    panel->PushColors(canvas, pen, brush, font);
    EXPECT_EQ(panel->MaskStack.back(), mask);
    const Colours& was = before.back();
    const Colours expected{mask & 1 ? pen : was.pen, mask & 2 ? brush : was.brush,
                           mask & 4 ? font : was.font};
    EXPECT_EQ(now(), expected) << "mask " << mask;
  }
  EXPECT_EQ(panel->MaskStack.size(), 8u);
  EXPECT_EQ(panel->PenStack.size(), 4u);  // masks 1, 3, 5, 7
  EXPECT_EQ(panel->BrushStack.size(), 4u);
  EXPECT_EQ(panel->FontStack.size(), 4u);

  for (int mask = 7; mask >= 0; --mask) {
    panel->PopColors(canvas);
    EXPECT_EQ(now(), before[static_cast<size_t>(mask)]) << "pop of mask " << mask;
  }
  EXPECT_TRUE(panel->MaskStack.empty() && panel->PenStack.empty() &&
              panel->BrushStack.empty() && panel->FontStack.empty());
  // One pop too many restores nothing.
  panel->PopColors(canvas);
  EXPECT_EQ(now(), before[0]);

  panel->PushColors(canvas, 1, 2, 3);
  panel->PushColors(canvas, KeepColor, KeepColor, KeepColor);
  panel->ClearColorStacks();
  EXPECT_TRUE(panel->MaskStack.empty() && panel->PenStack.empty() &&
              panel->BrushStack.empty() && panel->FontStack.empty());
}

TEST_F(PaintTest, ShiftBrightnessMovesEveryByteAndStopsAt0And255) {
  // Three pixels, bytes in the order blue, green, red.
  const uchar bytes[9] = {0, 1, 45, 46, 128, 209, 210, 254, 255};
  QImage source(3, 1, QImage::Format_BGR888);
  std::copy(std::begin(bytes), std::end(bytes), source.scanLine(0));
  for (int shift : {-46, -1, 0, 1, 46, 255, -255}) {
    QImage dest(384, 88, QImage::Format_BGR888);  // a board of another size
    ShiftBrightness(source, dest, shift);
    ASSERT_EQ(dest.size(), source.size());
    ASSERT_EQ(dest.format(), QImage::Format_BGR888);
    for (int i = 0; i < 9; ++i)
      EXPECT_EQ(dest.constScanLine(0)[i], std::clamp(bytes[i] + shift, 0, 255))
          << "byte " << int(bytes[i]) << " shift " << shift;
  }
  // Blue is the first byte of a pixel.
  QImage dest;
  ShiftBrightness(source, dest, 10);
  EXPECT_EQ(dest.pixelColor(0, 0), QColor(55, 11, 10));
}

TEST_F(PaintTest, GaugeImageIndex) {
  const std::pair<int, int> cases[] = {{-100, 0}, {-47, 0}, {-46, 0}, {-45, 0}, {-44, 1},
                                       {0, 23},   {45, 45}, {46, 46}, {47, 46}, {100, 46}};
  for (auto [gauge, index] : cases) EXPECT_EQ(TPanelApp::GaugeImageIndex(gauge), index) << gauge;
}

TEST_F(PaintTest, GaugeImagesAreShadesOfTheirSourceAndTheOkImageIsBrightened) {
  panel->BuildGaugeImages();
  ASSERT_TRUE(panel->GaugeImagesBuilt);
  ASSERT_EQ(panel->GaugeImages.size(), 47u);
  for (const QImage& image : panel->GaugeImages) EXPECT_EQ(image.size(), QSize(103, 49));
  EXPECT_EQ(panel->OkImage.size(), QSize(105, 49));

  // The middle of each shade against the middle of its source, shifted and clamped (the copies
  // are scaled by a pixel, so a little rounding is allowed).
  auto near = [](const QColor& got, const QColor& source, int shift) {
    auto channel = [&](int g, int s) { return std::abs(g - std::clamp(s + shift, 0, 255)) <= 3; };
    return channel(got.red(), source.red()) && channel(got.green(), source.green()) &&
           channel(got.blue(), source.blue());
  };
  const QColor gaugeSource = panel->Art.img_nok_site_bk.Bitmap.pixelColor(52, 25);
  for (int k : {0, 7, 22, 23, 24, 46}) {
    const QColor got = panel->GaugeImages[static_cast<size_t>(k)].pixelColor(51, 24);
    EXPECT_TRUE(near(got, gaugeSource, 2 * k - 46)) << k << ": " << got.name().toStdString();
  }
  EXPECT_TRUE(near(panel->OkImage.pixelColor(52, 24),
                   panel->Art.img_site_fr.Bitmap.pixelColor(52, 25), 39));

  // Built once.
  const qint64 first = panel->GaugeImages[0].cacheKey();
  panel->BuildGaugeImages();
  EXPECT_EQ(panel->GaugeImages[0].cacheKey(), first);
}

TEST_F(PaintTest, CountdownOfAnHourlyGroupRunsFromItsOldestVisit) {
  TTimeGroup* hourly = panel->CreateGroup(panel->NewGroupID());
  hourly->Caption = "Hourly";
  hourly->Enabled = 1;
  hourly->Minutes = 60;
  panel->AddGroupOrSite(hourly, nullptr, true);
  panel->PushToService();
  TCellData* cell = panel->FindGroupCell(hourly);
  EXPECT_EQ(panel->LatelyCountdownText(cell), "");  // no lately-visited node yet

  struct Case { int64_t oldest; const char* text; };
  const Case cases[] = {
      {3599, ", (countdown to next: 02 seconds)"},       // 3601 - 3599
      {0, ", (countdown to next: 01:00:01 hours)"},      // right after the visit
      {1800, ", (countdown to next: 30:01 minutes)"},
      // A visit ahead of the clock (the clock was set back) counts as made now.
      {-1, ", (countdown to next: 01:00:01 hours)"},
      {-86400, ", (countdown to next: 01:00:01 hours)"},
  };
  int id = 1;
  for (const Case& c : cases) {
    // The oldest visit, and a later one that must not count (further ahead when the oldest is).
    AddSite(id, "old" + std::to_string(id) + ".example.org", "/", hourly->ID,
            SecondsAgo(c.oldest));
    AddSite(id + 1, "new" + std::to_string(id) + ".example.org", "/", hourly->ID,
            SecondsAgo(std::min<int64_t>(0, c.oldest - 1)));
    panel->Now = clock;
    EXPECT_EQ(panel->LatelyCountdownText(cell), c.text) << c.oldest;
    panel->DeleteSite(PanelSite(id), true);
    panel->DeleteSite(PanelSite(id + 1), true);
    panel->PushToService();
    panel->RefreshGroups();
    id += 2;
  }

  // A period of many decades (as a settings file may hold) stops at the longest time there is
  // a text for rather than wrapping around.
  hourly->Minutes = 40000000;
  AddSite(id, "decades.example.org", "/", hourly->ID, SecondsAgo(0));
  panel->Now = clock;
  EXPECT_EQ(panel->LatelyCountdownText(cell), ", (countdown to next: 24855 days, 3 hours)");
}

TEST_F(PaintTest, StatusTextCountsSitesOkAndLately) {
  EXPECT_EQ(panel->StatusText(), "Sites: 0 (OK to visit: 0, lately visited: 0)");
  AddSite(1, "a.example.org", "/", kDaily);
  AddSite(2, "b.example.org", "/", kDaily, SecondsAgo(60));
  AddSite(3, "c.example.org", "/", kWeekly, SecondsAgo(86400 * 30));
  EXPECT_EQ(panel->StatusText(), "Sites: 3 (OK to visit: 2, lately visited: 1)");
}

TEST_F(PaintTest, NetworkActivityTexts) {
  TTreeNode* plain = SendVisited(1, "a.example.org", "/page", "", 3);
  TTreeNode* followed = SendVisited(2, "b.example.net", "/img.png", "http://a.example.org/page", 1);
  struct Case { TTreeNode* node; int column; const char* text; };
  const Case cases[] = {
      {plain, 0, "a.example.org/page; last ref="},
      {plain, TVirtualTree::NoColumn, "a.example.org/page; last ref="},
      {followed, 0, "   b.example.net/img.png; last ref=http://a.example.org/page"},
      {plain, 1, "Visits: 3"},
      {followed, 1, "Visits: 1"},
      {plain, 2, "-"},
  };
  for (const Case& c : cases) EXPECT_EQ(VisitedText(c.node, c.column).toStdString(), c.text);
  QString untouched = "tree's own";
  panel->vsVisitedSitesGetText(visitedView.get(), nullptr, 0, untouched);
  EXPECT_EQ(untouched, "tree's own");
}

TEST_F(PaintTest, SampleHostsModeShowsMadeUpHostsOnTheFirstSevenRows) {
  for (int i = 0; i < 8; ++i)
    SendVisited(i + 1, "host" + std::to_string(i) + ".example.org", "/", "", 2);
  host.SampleHosts = true;
  std::vector<std::string> samples;
  for (TTreeNode* n = visitedView->GetFirst(); n; n = n->NextSibling()) {
    const int i = n->Index();
    const std::string text = VisitedText(n, 0).toStdString();
    EXPECT_EQ(VisitedText(n, 1), "Visits: 2");
    if (i < 7) {
      const std::string sample = TPanelApp::SampleHosts[i];
      EXPECT_EQ(text, sample + "; ref=http://" + sample);
      EXPECT_NE(sample.find("example."), std::string::npos) << sample;  // reserved names only
      samples.push_back(sample);
    } else {
      EXPECT_EQ(text, panel->VisitedNodeCell(n)->Visited->Host + "/; last ref=");
    }
  }
  std::sort(samples.begin(), samples.end());
  EXPECT_EQ(std::unique(samples.begin(), samples.end()), samples.end());
  EXPECT_EQ(samples.size(), 7u);
}

// ---- painting ----------------------------------------------------------------------------

// The site list shown offscreen with "Daily" (expanded) holding a site OK to visit and a site
// visited ten minutes ago, "3 hourly" (collapsed) holding one site, and empty groups.
class PaintedListTest : public PaintTest {
 protected:
  void SetUp() override {
    PaintTest::SetUp();
    font.setFamily("DejaVu Sans");
    font.setPointSize(9);
    font.setStyleStrategy(QFont::NoAntialias);  // text pixels in their exact colour
    mainView->setFont(font);
    AddSite(1, "ok.example.org", "/", kDaily);
    AddSite(2, "lately.example.net", "/news", kDaily, SecondsAgo(600));
    AddSite(3, "three.example.com", "/", kThreeHourly);
    mainView->SetExpanded(Header(kDaily), true);
    mainView->SetExpanded(Lately(kDaily), true);
    mainView->SetExpanded(Header(kThreeHourly), false);
    mainView->SetExpanded(Header(kWeekly), false);
    mainView->resize(560, 420);
    mainView->show();
    QCoreApplication::processEvents();
  }

  QImage Render() {
    QImage image(mainView->viewport()->size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    mainView->viewport()->render(&image);
    return image;
  }
  // The node's row in viewport coordinates.
  QRect Row(TTreeNode* node) const {
    const QRect r = mainView->GetDisplayRect(node);
    EXPECT_TRUE(r.isValid());
    return r;
  }
  TCellData* SiteCell(int id) const { return panel->FindSiteCellByID(id); }
  static int Count(const QImage& image, const QRect& area, const QColor& colour) {
    int n = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) n += image.pixelColor(x, y) == colour;
    return n;
  }
  QFont Bold() const { QFont f = font; f.setBold(true); return f; }
  QFont Smaller() const { QFont f = font; f.setPointSizeF(f.pointSizeF() - 1); return f; }
  static int Width(const QFont& f, const QString& s) {
    return QFontMetrics(f).horizontalAdvance(s);
  }

  QFont font;
  const QColor triangle{0x7A, 0x5C, 0x24};  // the expand and collapse glyphs
};

TEST_F(PaintedListTest, SiteRowsAreWhiteWithTheirLinkInItsColourInsideTheHoverRectangle) {
  const QImage image = Render();
  const QColor okLink(0x40, 0x5F, 0x40), latelyLink(0x6F, 0x40, 0x40);
  struct Case { int id; int left; QColor link, other; QColor icon; };
  const Case cases[] = {
      {1, 29, okLink, latelyLink, QColor(0x46, 0xA8, 0x4E)},
      {2, 39, latelyLink, okLink, QColor(0xD9, 0x7A, 0x2B)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const TCellData* cell = SiteCell(c.id);
    const QRect row = Row(cell->Node);
    EXPECT_EQ(image.pixelColor(10, row.top() + row.height() / 2), QColor(Qt::white));
    // The link text and where it was drawn.
    const QRect text = cell->TextRect;
    EXPECT_EQ(text.left(), c.left);
    EXPECT_EQ(text.top(), 3);
    QFont link = Bold();
    link.setUnderline(true);
    const QString shown = QString::fromStdString(cell->Site->Host + cell->Site->Resource);
    EXPECT_EQ(text.width(), Width(link, shown));
    EXPECT_EQ(text.height(), QFontMetrics(link).height());
    const QRect onImage = text.translated(0, row.top());
    EXPECT_GT(Count(image, onImage, c.link), 10);
    EXPECT_EQ(Count(image, row, c.other), 0);
    // Its icon 5 pixels after the text, bottom-aligned with it.
    const int iconTop = row.top() + 3 + std::max(text.height() - 16, 0);
    EXPECT_GT(Count(image, QRect(text.right() + 1 + 5, iconTop, 16, 16), c.icon), 0);
    // The line under the row.
    EXPECT_EQ(image.pixelColor(10, row.bottom()), QColor(0xF0, 0xF0, 0xF0));
  }

  // The lately-visited site stands in an orange frame with its shade inside; the site OK to
  // visit on green.
  const QRect lately = Row(SiteCell(2)->Node);
  const int mid = lately.top() + lately.height() / 2;
  const int R = lately.width();
  EXPECT_EQ(image.pixelColor(30, mid), QColor(0xF7, 0xC5, 0x62));
  EXPECT_EQ(image.pixelColor(R - 2, mid), QColor(0xF7, 0xC5, 0x62));
  EXPECT_EQ(image.pixelColor(29, mid), QColor(Qt::white));
  EXPECT_EQ(SiteCell(2)->Site->Gauge, -31);  // 600 s * 92 div 3600 - 46: shade 7
  const QColor shade = image.pixelColor(R - 10, lately.top() + 1);
  const QColor ok = image.pixelColor(R - 10, Row(SiteCell(1)->Node).top() + 1);
  EXPECT_GT(ok.green(), ok.red());
  EXPECT_GT(shade.red(), shade.green());

  // The site under the mouse shows its link in the hover colour.
  panel->HoverCell = SiteCell(1);
  const QImage hovered = Render();
  const QRect okRow = Row(SiteCell(1)->Node);
  EXPECT_GT(Count(hovered, SiteCell(1)->TextRect.translated(0, okRow.top()), QColor(0, 0, 0xD0)),
            10);
  EXPECT_EQ(Count(hovered, okRow, okLink), 0);
}

TEST_F(PaintedListTest, HeadersShowTheirCountsAndGlyphs) {
  const QImage image = Render();
  const QColor green(0, 0x80, 0), red(0xFF, 0, 0);
  const QColor grey = ColorToQColor(TCanvas::GrayTextColor());

  // "Daily (1)": the OK count in green just after the caption and the bracket.
  const QRect daily = Row(Header(kDaily));
  const int countLeft = 20 + Width(Bold(), "Daily") + 7 + Width(Smaller(), "(");
  const QRect count(countLeft, daily.top(), Width(Smaller(), "1"), daily.height());
  EXPECT_GT(Count(image, count, green), 0);
  EXPECT_EQ(Count(image, daily, green), Count(image, count, green));
  EXPECT_EQ(Count(image, daily, grey), 0);
  // Expanded: glyph 18.
  EXPECT_GT(Count(image, QRect(3, daily.top() + panel->HeaderGlyphTop, 16, 16), triangle), 0);

  // The lately-visited row: its count in red after the label and the bracket.
  const QRect lately = Row(Lately(kDaily));
  const int redLeft = 40 + Width(font, "lately visited sites in this category ") +
                      Width(Smaller(), "(");
  const QRect redCount(redLeft, lately.top(), Width(Smaller(), "1"), lately.height());
  EXPECT_GT(Count(image, redCount, red), 0);
  EXPECT_EQ(Count(image, lately, red), Count(image, redCount, red));
  EXPECT_GT(Count(image, QRect(23, lately.top() + panel->LatelyGlyphTop, 16, 16), triangle), 0);

  // "Weekly - 0 items" in grey, and no glyph while collapsed and empty.
  const QRect weekly = Row(Header(kWeekly));
  const int greyLeft = 20 + Width(Bold(), "Weekly") + 7;
  const QRect items(greyLeft, weekly.top(), Width(Smaller(), "- 0 items"), weekly.height());
  EXPECT_GT(Count(image, items, grey), 0);
  EXPECT_EQ(Count(image, weekly, grey), Count(image, items, grey));
  EXPECT_EQ(Count(image, weekly, green), 0);
  EXPECT_EQ(Count(image, QRect(0, weekly.top(), 20, weekly.height()), triangle), 0);

  // "3 hourly", collapsed with a site: glyph 17, a pixel lower.
  const QRect three = Row(Header(kThreeHourly));
  EXPECT_GT(Count(image, QRect(3, three.top() + panel->HeaderGlyphTop + 1, 16, 16), triangle), 0);

  // The header frame starts at the row's top when the row above is a header too ("Daily" under
  // "3 hourly", "Monthly" under "Weekly"), else a pixel down ("Weekly" under a site row).
  const QRect monthly = Row(Header(kMonthly));
  ASSERT_EQ(mainView->GetPreviousVisible(Header(kDaily)), Header(kThreeHourly));
  ASSERT_EQ(mainView->GetPreviousVisible(Header(kMonthly)), Header(kWeekly));
  const int mid = weekly.width() / 2;
  EXPECT_EQ(image.pixelColor(mid, daily.top()), image.pixelColor(mid, monthly.top()));
  EXPECT_NE(image.pixelColor(mid, weekly.top()), image.pixelColor(mid, monthly.top()));
}

TEST_F(PaintedListTest, MeasuresAndOffsetsAreTakenFromTheFirstRowsAndKept) {
  Render();
  ASSERT_TRUE(panel->TextMetricsMeasured && panel->HeaderOffsetsSet && panel->LatelyOffsetsSet &&
              panel->BlinkGlyphOffsetSet && panel->GaugeImagesBuilt);
  EXPECT_EQ(panel->BoldTextHeight, QFontMetrics(Bold()).height());
  EXPECT_EQ(panel->NormalTextHeight, QFontMetrics(font).height());
  const int headerHeight = Row(Header(kDaily)).height();
  EXPECT_EQ(panel->HeaderTextTop, (headerHeight - panel->NormalTextHeight) / 2);
  EXPECT_EQ(panel->HeaderGlyphTop, (headerHeight - 16) / 2);
  EXPECT_EQ(panel->LatelyTextTop, (Row(Lately(kDaily)).height() - panel->NormalTextHeight) / 2);
  EXPECT_EQ(panel->BlinkGlyphTop, 6);

  const int bold = panel->BoldTextHeight, normal = panel->NormalTextHeight;
  const int headerTop = panel->HeaderTextTop, latelyTop = panel->LatelyTextTop;
  const qint64 shade = panel->GaugeImages[7].cacheKey();
  QFont big = font;
  big.setPointSize(20);
  mainView->setFont(big);
  Render();
  EXPECT_EQ(panel->BoldTextHeight, bold);
  EXPECT_EQ(panel->NormalTextHeight, normal);
  EXPECT_EQ(panel->HeaderTextTop, headerTop);
  EXPECT_EQ(panel->LatelyTextTop, latelyTop);
  EXPECT_EQ(panel->GaugeImages[7].cacheKey(), shade);
}

TEST_F(PaintedListTest, TheBlinkGlyphShowsWhileTimeIsLeftAndRunsDownWithPaints) {
  const QColor blink(0x3C, 0x8D, 0xF0);
  TCellData* cell = SiteCell(1);
  const QRect row = Row(cell->Node);
  const QRect glyph(15, row.top() + 6, 16, 16);
  EXPECT_EQ(Count(Render(), glyph, blink), 0);

  cell->BlinkLeft = 3500;
  cell->BlinkTick = platform::TickCount();
  EXPECT_GT(Count(Render(), glyph, blink), 0);
  EXPECT_GT(cell->BlinkLeft, 0);
  EXPECT_LE(cell->BlinkLeft, 3500);

  // Its time ran out since the last paint: gone at this paint.
  cell->BlinkLeft = 5;
  cell->BlinkTick = platform::TickCount() - 1000;
  EXPECT_EQ(Count(Render(), glyph, blink), 0);
  EXPECT_EQ(cell->BlinkLeft, 0);
}

TEST_F(PaintedListTest, SampleHostsModeShowsMadeUpHostsInTheSiteRows) {
  host.SampleHosts = true;
  Render();
  QFont link = Bold();
  link.setUnderline(true);
  for (int id : {1, 2}) {
    const TCellData* cell = SiteCell(id);
    const int i = cell->Node->Index();
    ASSERT_LT(i, 7);
    EXPECT_EQ(cell->TextRect.width(), Width(link, TPanelApp::SampleHosts[i])) << id;
  }
}

TEST_F(PaintedListTest, ARowWithoutACellIsLeftToTheTree) {
  TTreeNode* bare = mainView->AddChild(nullptr);
  QString text = "tree's own";
  panel->vsMainViewGetText(mainView.get(), bare, 0, text);
  EXPECT_EQ(text, "tree's own");
  const QImage image = Render();
  const QRect row = Row(bare);
  EXPECT_EQ(Count(image, row, QColor(0xF0, 0xF0, 0xF0)), 0);  // no row line of ours
  EXPECT_EQ(image.pixelColor(5, row.top() + row.height() / 2),
            mainView->palette().color(QPalette::Base));
}

}  // namespace
