// The mouse, the keys and drag and drop on the site list: the link under the mouse, presses,
// clicks that open a site (through the opener and a stand-in xdg-open), offers of dragged text
// and links, and sites dragged onto another group.
#include <QApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QStringEncoder>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "panelFixture.h"
#include "platform/thread.h"
#include "support/eventually.h"
#include "support/standinbrowser.h"
#include "support/tempfiles.h"

namespace {

using Record = std::vector<std::string>;

// "Daily" holds two sites OK to visit, "Weekly" one site and one visited a minute ago (so it has
// a lately-visited node); the list is shown and painted, so every link has its rectangle.
class MouseTest : public PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    FirstPush();
    AddSite(1, "WWW.Example.ORG", "/Wiki/Main_Page?Id=AbC", kDaily);
    AddSite(2, "HTTP://Odd.Example", "/A", kDaily);
    AddSite(3, "weekly.example", "/", kWeekly);
    AddSite(4, "lately.example", "/", kWeekly, AddMs(clock, -60000));
    panel->RefreshGroups();
    for (int g : {kDaily, kWeekly}) {
      mainView->SetExpanded(PanelGroup(g)->HeaderNode, true);
      mainView->SetExpanded(GroupCell(g)->LatelyNode, true);
    }
    mainView->resize(560, 500);
    mainView->show();
    Paint();
  }
  void TearDown() override {
    PanelFixture::TearDown();
    if (display_) setenv("DISPLAY", display_->c_str(), 1);
  }

  void AddSite(int id, const std::string& h, const std::string& res, int groupId,
               const SYSTEMTIME& when = SYSTEMTIME{}) {
    AddServiceSite(id, h, res, groupId)->Counters.LastAcc = when;
    service->PushToPanel();
  }
  void Paint() {
    QImage image(mainView->viewport()->size(), QImage::Format_RGB32);
    mainView->viewport()->render(&image);
  }
  TCellData* Cell(int id) const { return panel->FindSiteCellByID(id); }
  TTreeNode* Header(int groupId) const { return PanelGroup(groupId)->HeaderNode; }
  // The middle of a site's link in viewport coordinates.
  QPoint OnLink(int id) const {
    const TCellData* c = Cell(id);
    return c->TextRect.center() + QPoint(0, mainView->GetNodeTop(c->Node));
  }
  // A point of the row away from its link.
  QPoint OffLink(TTreeNode* node) const {
    return QPoint(mainView->viewport()->width() - 5, mainView->GetNodeTop(node) + 2);
  }

  void Mouse(QEvent::Type type, const QPoint& p, Qt::MouseButton button = Qt::LeftButton) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ||
                                          type == QEvent::MouseButtonDblClick
                                      ? Qt::MouseButtons(button)
                                      : Qt::MouseButtons(Qt::NoButton);
    QMouseEvent e(type, p, mainView->viewport()->mapToGlobal(p),
                  type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(mainView->viewport(), &e);
  }
  void Click(const QPoint& p) {
    Mouse(QEvent::MouseMove, p);
    Mouse(QEvent::MouseButtonPress, p);
    Mouse(QEvent::MouseButtonRelease, p);
  }
  int Key(int key) {
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(mainView.get(), &e);
    return key;
  }

  // The opener runs, without a display (so no browser window is found), with a stand-in
  // xdg-open first on PATH.
  void StartOpener() {
    ASSERT_TRUE(dir_.Made());
    if (const char* d = getenv("DISPLAY")) display_ = d;
    unsetenv("DISPLAY");
    standins_.InstallXdgOpen();
    platform::MarkUiThread();
    panel->CommandThread->Resume();
  }
  // Waits until n programs were started; their records.
  std::vector<Record> Started(size_t n) {
    EXPECT_TRUE(testsupport::Eventually([&] { return standins_.Records().size() >= n; },
                                        std::chrono::seconds(20),
                                        [] { platform::ServeSynchronizeQueue(); }));
    return standins_.Records();
  }

  // Offers a drag over the point; returns whether it is accepted.
  bool DragOver(const QMimeData* data, QObject* source, const QPoint& pt,
                TDragState state = dsDragEnter) {
    Qt::DropAction effect = Qt::CopyAction;
    bool accept = false;
    panel->vsMainViewDragOver(mainView.get(), source, data, Qt::NoModifier, state, pt, effect,
                              accept);
    EXPECT_EQ(effect, Qt::CopyAction);  // left alone
    return accept;
  }
  Qt::DropAction Drop(const QMimeData* data, QObject* source, const QPoint& pt) {
    Qt::DropAction effect = Qt::CopyAction;
    panel->vsMainViewDragDrop(mainView.get(), source, data, Qt::NoModifier, pt, effect);
    return effect;
  }

  testsupport::TTempDir dir_{"mouse"};
  testsupport::TStandinPrograms standins_{dir_.Path(), VWT_STANDIN_BROWSER};
  std::optional<std::string> display_;
};

TEST_F(MouseTest, LinkUnderTheMouseWithEveryBoundInside) {
  const TCellData* cell = Cell(1);
  const QRect r = cell->TextRect;
  ASSERT_FALSE(r.isEmpty());
  const int top = mainView->GetNodeTop(cell->Node);
  const int left = r.left(), right = r.left() + r.width();
  const int upper = top + r.top(), lower = top + r.top() + r.height();
  struct Case { int x, y; bool hover; };
  const Case cases[] = {
      {left, upper, true},       {right, lower, true},      {left - 1, upper, false},
      {right + 1, upper, false}, {left, upper - 1, false},  {right, lower + 1, false},
      {(left + right) / 2, (upper + lower) / 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    Mouse(QEvent::MouseMove, QPoint(c.x, c.y));
    EXPECT_EQ(panel->HoverCell, c.hover ? cell : nullptr);
    EXPECT_EQ(mainView->viewport()->cursor().shape(),
              c.hover ? Qt::PointingHandCursor : Qt::ArrowCursor);
  }
  // A group row never has a link.
  Mouse(QEvent::MouseMove, OffLink(Header(kDaily)) - QPoint(mainView->viewport()->width() / 2, 0));
  EXPECT_EQ(panel->HoverCell, nullptr);
  // Leaving the list forgets the link.
  Mouse(QEvent::MouseMove, OnLink(1));
  ASSERT_EQ(panel->HoverCell, cell);
  panel->vsMainViewMouseLeave(mainView.get());
  EXPECT_EQ(panel->HoverCell, nullptr);
}

TEST_F(MouseTest, PressKindsAndTheDeferredBlinkOfTheFocusedRow) {
  struct Case { TTreeNode* node; bool onLink; int kind; int sitePress; int blink; };
  const Case cases[] = {
      {Cell(1)->Node, true, 10, 10, 1500},
      {Header(kDaily), false, 10, 0, 0},
      {Header(kWeekly), false, 11, 0, 0},  // its group has a lately-visited node
      {GroupCell(kWeekly)->LatelyNode, false, 11, 0, 0},
  };
  for (const Case& c : cases) {
    for (const auto& cell : panel->SiteCells) cell->BlinkLeft = 0;
    const QPoint p = c.onLink ? OnLink(1) : QPoint(mainView->viewport()->width() - 5,
                                                   mainView->GetNodeTop(c.node) + 2);
    Mouse(QEvent::MouseButtonPress, p);
    Mouse(QEvent::MouseButtonRelease, p);
    EXPECT_EQ(panel->PressKind, c.kind);
    EXPECT_EQ(panel->SitePress, c.sitePress);
    hub.RunDeferred();
    EXPECT_EQ(Cell(1)->BlinkLeft, c.blink);
  }
  // Below the last row: the site press is cleared, the kind stays.
  const QPoint below(10, mainView->viewport()->height() - 2);
  ASSERT_EQ(mainView->GetNodeAt(below), nullptr);
  Mouse(QEvent::MouseButtonPress, below);
  EXPECT_EQ(panel->PressKind, 11);
  EXPECT_EQ(panel->SitePress, 0);
}

// The host in lower case, the path and query exactly as listed: most servers tell their case.
TEST_F(MouseTest, ClickOnALinkOpensTheSiteWithItsHostInLowerCaseAndOnePrefix) {
  StartOpener();
  // One address waits for the opener at a time: the second click waits for the first open.
  Click(OnLink(1));
  Started(1);
  Click(OnLink(2));
  EXPECT_EQ(Started(2), (std::vector<Record>{{"xdg-open", "http://www.example.org/Wiki/Main_Page?Id=AbC"},
                                          {"xdg-open", "http://odd.example/A"}}));
}

TEST_F(MouseTest, ClickAfterTheRowsMovedUnderAStillMouseOpensWhatIsUnderItNow) {
  StartOpener();
  const QPoint p = OnLink(1);
  Mouse(QEvent::MouseMove, p);
  ASSERT_EQ(panel->HoverCell, Cell(1));
  // The list changes under the mouse, which does not move: the group folds away, its rows gone.
  mainView->SetExpanded(Header(kDaily), false);
  Paint();
  Mouse(QEvent::MouseButtonPress, p);
  Mouse(QEvent::MouseButtonRelease, p);
  EXPECT_NE(panel->HoverCell, Cell(1));
  Click(OnLink(3));
  EXPECT_EQ(Started(1).front(), (Record{"xdg-open", "http://weekly.example/"}));
}

TEST_F(MouseTest, ClickAwayFromALinkOpensNothingAndBlinksOnlyASiteRow) {
  StartOpener();
  Click(OffLink(Cell(3)->Node));
  EXPECT_EQ(Cell(3)->BlinkLeft, 1500);
  Cell(3)->BlinkLeft = 0;
  Click(OffLink(Header(kDaily)));
  hub.RunDeferred();
  for (const auto& cell : panel->SiteCells) EXPECT_EQ(cell->BlinkLeft, 0);
  // The next program started is the one of the next link clicked.
  Click(OnLink(3));
  EXPECT_EQ(Started(1).front(), (Record{"xdg-open", "http://weekly.example/"}));
}

TEST_F(MouseTest, AfterADragAClickOpensNothingUntilTheNextPress) {
  StartOpener();
  mainView->SetFocusedNode(Cell(1)->Node);
  QMimeData own;
  own.setData(TVirtualTree::NodeDragFormat, QByteArray());
  Mouse(QEvent::MouseMove, OnLink(1));
  DragOver(&own, mainView.get(), OnLink(1));
  EXPECT_EQ(panel->PressKind, 20);
  panel->vsMainViewClick(mainView.get());  // the link is under the mouse, the drag went before
  Click(OnLink(2));
  EXPECT_EQ(Started(1).front(), (Record{"xdg-open", "http://odd.example/A"}));
}

TEST_F(MouseTest, DoubleClickEditsASiteOnly) {
  Mouse(QEvent::MouseButtonPress, OnLink(3));
  Mouse(QEvent::MouseButtonRelease, OnLink(3));
  Mouse(QEvent::MouseButtonDblClick, OnLink(3));
  EXPECT_EQ(host.Edits, 1);
  const QPoint header = OffLink(Header(kDaily));
  Mouse(QEvent::MouseButtonPress, header);
  Mouse(QEvent::MouseButtonRelease, header);
  Mouse(QEvent::MouseButtonDblClick, header);
  EXPECT_EQ(host.Edits, 1);
  panel->vsVisitedSitesDblClick(visitedView.get());
  EXPECT_EQ(host.AddsFromPane, 1);
}

TEST_F(MouseTest, EscHidesOtherKeysKeepTheTreesBehaviour) {
  mainView->SetFocusedNode(Cell(1)->Node);
  Key(Qt::Key_Return);
  Key(Qt::Key_Down);
  EXPECT_EQ(host.Hides, 0);
  EXPECT_EQ(mainView->FocusedNode(), Cell(2)->Node);
  Key(Qt::Key_Up);
  EXPECT_EQ(mainView->FocusedNode(), Cell(1)->Node);
  Key(Qt::Key_Escape);
  EXPECT_EQ(host.Hides, 1);
}

// The opener may be waiting for this thread (a log line) when the panel ends: the end serves it
// and does not hang.
std::atomic<bool> callQueued{false};

TEST_F(MouseTest, PanelEndsWhileTheOpenerWaitsForThisThread) {
  platform::SetSynchronizeWakeup([] { callQueued = true; });
  hub.Mask = 1;  // the opener's first act is a line for the log window, written on this thread
  StartOpener();
  ASSERT_TRUE(testsupport::Eventually([] { return callQueued.load(); }));
  std::atomic<bool> ended{false};
  std::thread watchdog([&] {
    if (!testsupport::Eventually([&] { return ended.load(); })) {
      std::fputs("The panel's end hangs on the opener's call\n", stderr);
      std::_Exit(1);
    }
  });
  service->SetPanel(nullptr);
  panel.reset();
  ended = true;
  watchdog.join();
  platform::SetSynchronizeWakeup({});
  // The line of an opener told to end is not written.
  EXPECT_EQ(hub.CountLines("1:2:, 3:"), 0);
}

// ---- drag and drop of text and links ---------------------------------------------------------

QByteArray Utf16(const QString& s) {
  QStringEncoder encode(QStringConverter::Utf16LE);
  return encode(s);
}

TEST_F(MouseTest, OffersOfTextAndLinks) {
  struct Offer { QString format; QByteArray data; };
  struct Case { const char* name; std::vector<Offer> offers; bool accepted; std::string url; };
  const Case cases[] = {
      {"bare host", {{"text/plain", "example.org"}}, true, "example.org"},
      {"empty text", {{"text/plain", ""}}, false, ""},
      {"blanks and a line end around", {{"text/plain", "  example.org/a \r\n"}}, true,
       "example.org/a"},
      {"only blanks and line ends", {{"text/plain", " \t\r\n"}}, false, ""},
      {"path only", {{"text/plain", "/path"}}, false, ""},
      {"nothing offered", {}, false, ""},
      {"moz url in UTF-16", {{"text/x-moz-url", Utf16("http://a.example/x\nA title")}}, true,
       "http://a.example/x"},
      {"moz url in UTF-8", {{"text/x-moz-url", "https://b.example/y\r\nTitle"}}, true,
       "https://b.example/y"},
      {"uri list after comments",
       {{"text/uri-list", "# from a file manager\r\nhttp://c.example/z\r\nhttp://d.example/\r\n"}},
       true, "http://c.example/z"},
      {"uri list of comments only", {{"text/uri-list", "# nothing\r\n"}}, false, ""},
      {"only a later format carries a link",
       {{"text/html", "<a href=\"http://e.example/\">e</a>"},
        {"text/plain", "/no/host"},
        {"text/uri-list", "http://f.example/w\r\n"}},
       true, "http://f.example/w"},
      {"plain text offered first wins",
       {{"text/plain", "g.example/first"}, {"text/uri-list", "http://h.example/\r\n"}}, true,
       "g.example/first"},
  };
  hub.Mask = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QMimeData data;
    for (const Offer& o : c.offers) data.setData(o.format, o.data);
    EXPECT_EQ(DragOver(&data, nullptr, OnLink(1)), c.accepted);
    EXPECT_EQ(panel->DraggedURLValid, c.accepted);
    EXPECT_EQ(panel->DraggedURL, c.url);
  }
  // The log names each offered format by its MIME type.
  EXPECT_GE(hub.CountLines("draggedover format: text/uri-list"), 3);
  EXPECT_GE(hub.CountLines("uniformrl: http://f.example/w"), 1);
}

TEST_F(MouseTest, MovesOfAnAcceptedDragKeepTheResultAndAnEnterTestsAgain) {
  QMimeData link;
  link.setText("example.org/a");
  ASSERT_TRUE(DragOver(&link, nullptr, OnLink(1), dsDragEnter));
  QMimeData none;
  EXPECT_TRUE(DragOver(&none, nullptr, OnLink(1), dsDragMove));
  EXPECT_EQ(panel->DraggedURL, "example.org/a");
  EXPECT_FALSE(DragOver(&none, nullptr, OnLink(1), dsDragEnter));
  EXPECT_FALSE(panel->DraggedURLValid);
}

TEST_F(MouseTest, DropOfALinkOpensAddWebsiteWithTheWholeText) {
  QMimeData link;
  link.setText("http://www.example.com/some/page?q=1");
  ASSERT_TRUE(DragOver(&link, nullptr, OnLink(1)));
  EXPECT_EQ(Drop(&link, nullptr, OnLink(1)), Qt::IgnoreAction);
  EXPECT_TRUE(host.AddDialogs.empty());  // deferred
  hub.RunDeferred();
  EXPECT_EQ(host.AddDialogs, (std::vector<std::string>{"http://www.example.com/some/page?q=1"}));
  EXPECT_EQ(SiteRows(Header(kDaily)), (std::vector<int>{1, 2}));
}

// ---- sites dragged onto another group ----------------------------------------------------------

TEST_F(MouseTest, SiteDraggedOntoAnotherGroupMovesThere) {
  QMimeData own;
  own.setData(TVirtualTree::NodeDragFormat, QByteArray());
  mainView->SetFocusedNode(Cell(1)->Node);
  struct Case { const char* name; TTreeNode* over; bool accepted; };
  const Case cases[] = {
      {"own header", Header(kDaily), false},
      {"own group's other site", Cell(2)->Node, false},
      {"itself", Cell(1)->Node, false},
      {"other header", Header(kWeekly), true},
      {"other group's site", Cell(3)->Node, true},
      {"other group's lately node", GroupCell(kWeekly)->LatelyNode, true},
      {"other group's lately site", Cell(4)->Node, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DragOver(&own, mainView.get(), OffLink(c.over)), c.accepted);
  }
  // From another widget the same data is nothing.
  QWidget elsewhere;
  EXPECT_FALSE(DragOver(&own, &elsewhere, OffLink(Header(kWeekly))));

  mainView->SetExpanded(Header(kWeekly), false);
  const int version = PanelSite(1)->Version;
  EXPECT_EQ(Drop(&own, mainView.get(), OffLink(Header(kWeekly))), Qt::IgnoreAction);
  EXPECT_EQ(PanelSite(1)->Group, PanelGroup(kWeekly));
  EXPECT_EQ(PanelSite(1)->Version, version + 1);
  EXPECT_TRUE(mainView->IsExpanded(Header(kWeekly)));
  EXPECT_EQ(mainView->FocusedNode(), Cell(1)->Node);
  EXPECT_TRUE(mainView->IsSelected(Cell(1)->Node));
  EXPECT_EQ(panel->PressKind, 20);
  EXPECT_TRUE(host.AddDialogs.empty());

  // Dropped on a site row of another group: that site's group.
  EXPECT_EQ(Drop(&own, mainView.get(), OffLink(Cell(2)->Node)), Qt::IgnoreAction);
  EXPECT_EQ(PanelSite(1)->Group, PanelGroup(kDaily));
}

}  // namespace
