// The main window on a private X server with a window manager (openbox), the whole form set
// built as the program builds it over a real catalogue service and panel model (without capture):
// the network strip's label and link through resizes and maximising, and the columns of the
// network-activity pane.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/uServiceApp.h"
#include "panel/uPanelApp.h"
#include "support/eventually.h"
#include "support/tempfiles.h"
#include "support/xserver.h"
#include "toolkit/virtualtree.h"
#include "ui/fMain.h"
#include "formSet.h"
#include "mainFormPeer.h"
#include "offscreenApp.h"
#include "x11App.h"

namespace {

using testsupport::Eventually;
using namespace std::chrono_literals;

void ServeEvents() { QCoreApplication::processEvents(); }
constexpr auto kBound = 20s;  // a hang guard only

class MainWindowLookX11Test : public TX11Suite<TX11App::WithWindowManager> {
 protected:
  void SetUp() override {
    VWT_REQUIRE_XVFB(x11_->Xvfb());
    ASSERT_NE(x11_->WindowManager(), nullptr);
    ASSERT_TRUE(x11_->WindowManager()->Running());
    ASSERT_TRUE(temp_.Made());
    UseUserFolders(temp_.Path());
    StartMinimized = false;
    main_ = new TfrmMain;
    CreateForms(main_);
    main_->InitMain();
    main_->show();
    ASSERT_TRUE(Eventually([&] { return main_->isVisible() && main_->ServiceApp; }, kBound,
                           ServeEvents));
    // Only this test changes what the window shows.
    Peer(main_).Timer1()->stop();
    Peer(main_).tmServiceTimer()->stop();
  }
  void TearDown() override {
    if (main_) DestroyForms(main_);
    ForgetUserFolders();
  }

  testsupport::TTempDir temp_{"ui-x11-look"};
  TfrmMain* main_ = nullptr;
};


// The label and its link read as one line of the strip at every size of the window: the same
// height and vertical centre, the link 5 pixels after the label's whole text.
TEST_F(MainWindowLookX11Test, NetworkStripLabelAndLinkStayOnOneLine) {
  QLabel* label = Peer(main_).lbNetworkInfo();
  QLabel* link = Peer(main_).lbNetworkMoreInfo();
  Peer(main_).UpdateNetworkLabel(true, true, 2);
  ASSERT_EQ(label->text(), "Network is monitored on 2 adapters");

  auto onOneLine = [&]() -> testing::AssertionResult {
    const QRect l = label->geometry(), m = link->geometry();
    if (l.height() != m.height() || l.center().y() != m.center().y() ||
        m.left() != l.left() + l.width() + 5 || l.width() < label->sizeHint().width() ||
        l.top() < 0 || l.bottom() >= label->parentWidget()->height())
      return testing::AssertionFailure() << "label (" << l.x() << "," << l.y() << " " << l.width()
                                         << "x" << l.height() << "), link (" << m.x() << ","
                                         << m.y() << " " << m.width() << "x" << m.height()
                                         << ")";
    return testing::AssertionSuccess();
  };
  auto settled = [&](const std::function<bool()>& done) {
    return Eventually(done, kBound, ServeEvents);
  };
  EXPECT_TRUE(settled([&] { return bool(onOneLine()); }))
      << "as shown: " << onOneLine().message();

  struct Case {
    const char* name;
    std::function<void()> act;
    std::function<bool()> done;
  };
  const QSize designed = main_->size();
  const Case cases[] = {
      {"wider and higher", [&] { main_->resize(900, 700); },
       [&] { return main_->size() == QSize(900, 700); }},
      {"narrower", [&] { main_->resize(600, 450); },
       [&] { return main_->size() == QSize(600, 450); }},
      {"maximised", [&] { main_->showMaximized(); },
       [&] { return main_->isMaximized() && main_->width() > 900; }},
      {"restored", [&] { main_->showNormal(); },
       [&] { return !main_->isMaximized() && main_->size() == QSize(600, 450); }},
      {"the design size", [&] { main_->resize(designed); },
       [&] { return main_->size() == designed; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.act();
    ASSERT_TRUE(settled(c.done));
    EXPECT_TRUE(settled([&] { return bool(onOneLine()); })) << onOneLine().message();
  }
  // A new caption: the link follows the label's new width.
  Peer(main_).UpdateNetworkLabel(true, true, 1);
  EXPECT_TRUE(settled([&] { return bool(onOneLine()); })) << onOneLine().message();
}

// The first-start hint stands whole in the list's visible area, its Close button within reach, at
// every size of the window down to its smallest.
TEST_F(MainWindowLookX11Test, FirstStartHintStaysWholeInTheList) {
  QFrame* hint = Peer(main_).pnStartUpHelp();
  QPushButton* close = Peer(main_).btStartUpHintClose();
  QWidget* list = Peer(main_).vsMainView()->viewport();
  ASSERT_TRUE(Peer(main_).FirstStart());
  ASSERT_TRUE(Eventually([&] { return hint->isVisible(); }, kBound, ServeEvents));

  auto whole = [&]() -> testing::AssertionResult {
    // In the window's coordinates.
    const QRect area(list->mapTo(main_, QPoint(0, 0)), list->size());
    const QRect h(hint->mapTo(main_, QPoint(0, 0)), hint->size());
    const QRect b(close->mapTo(main_, QPoint(0, 0)), close->size());
    if (!area.contains(h) || !area.contains(b) || !close->isVisible())
      return testing::AssertionFailure()
             << "list at " << area.x() << "," << area.y() << " " << area.width() << "x"
             << area.height() << ", hint at " << h.x() << ","
             << h.y() << " " << h.width() << "x" << h.height() << ", Close at " << b.x() << ","
             << b.y() << " " << b.width() << "x" << b.height();
    return testing::AssertionSuccess();
  };
  struct Case {
    const char* name;
    QSize asked;  // cut to the window's minimum size
  } cases[] = {
      {"the smallest", {1, 1}},
      {"the smallest height, wide", {1200, 1}},
      {"the smallest width, high", {1, 900}},
      {"the design size", {647, 586}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    main_->resize(c.asked);
    ASSERT_TRUE(Eventually(
        [&] { return main_->size() == c.asked.expandedTo(main_->minimumSize()); }, kBound,
        ServeEvents))
        << main_->width() << "x" << main_->height() << ", at least " << main_->minimumWidth()
        << "x" << main_->minimumHeight();
    EXPECT_TRUE(Eventually([&] { return bool(whole()); }, kBound, ServeEvents))
        << whole().message();
  }
  // Closed, the hint leaves the list its whole height again.
  const int smallestWithHint = main_->minimumHeight();
  close->click();
  EXPECT_FALSE(hint->isVisible());
  EXPECT_TRUE(Eventually([&] { return main_->minimumHeight() < smallestWithHint; }, kBound,
                         ServeEvents));
}

// The pane's rows show the address with its referrer and, beside it, the visit count.
TEST_F(MainWindowLookX11Test, NetworkActivityPaneShowsBothColumns) {
  TPanelApp* panel = main_->PanelApp;
  TVirtualTree* pane = Peer(main_).vsVisitedSites();
  Peer(main_).SetPaneHeight(200);
  main_->resize(647, 586);
  // Requests as the capture hands them over: a page three times, then one reached from it twelve
  // times; the catalogue pushes them to the pane.
  std::vector<R_HTTPdecoded> requests(3, R_HTTPdecoded{true, "/news/", "www.example.org", "", ""});
  requests.insert(requests.end(), 12,
                  R_HTTPdecoded{true, "/about/", "cdn.example.org", "http://www.example.org/news/",
                                ""});
  main_->ServiceApp->RecordVisits(requests);
  main_->ServiceApp->PushToPanel();
  auto row = [&](const std::string& host) -> TTreeNode* {
    for (TTreeNode* n = pane->GetFirst(); n; n = n->NextSibling())
      if (panel->VisitedNodeCell(n)->Visited->Host == host) return n;
    return nullptr;
  };
  TTreeNode* plain = row("www.example.org");
  TTreeNode* followed = row("cdn.example.org");
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(followed, nullptr);
  ASSERT_TRUE(Eventually([&] { return pane->isVisible() && pane->viewport()->height() > 60; },
                         kBound, ServeEvents));

  ASSERT_EQ(pane->model()->columnCount(pane->IndexOf(nullptr)), 2);
  struct Case {
    TTreeNode* node;
    const char* address;
    const char* visits;
  };
  const Case cases[] = {
      {plain, "www.example.org/news/; last ref=", "Visits: 3"},
      {followed, "   cdn.example.org/about/; last ref=http://www.example.org/news/", "Visits: 12"},
  };
  const QRect viewport = pane->viewport()->rect();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.visits);
    EXPECT_EQ(pane->model()->data(pane->IndexOf(c.node, 0)).toString(), c.address);
    EXPECT_EQ(pane->model()->data(pane->IndexOf(c.node, 1)).toString(), c.visits);
    // Both cells stand inside the pane, the count's whole text beside the address.
    const QRect address = pane->visualRect(pane->IndexOf(c.node, 0));
    const QRect visits = pane->visualRect(pane->IndexOf(c.node, 1));
    EXPECT_TRUE(viewport.contains(address.topLeft()));
    EXPECT_TRUE(viewport.contains(visits)) << visits.x() << "+" << visits.width();
    EXPECT_GE(visits.left(), address.right());
    EXPECT_GE(visits.width(), pane->fontMetrics().horizontalAdvance(c.visits));
  }
  EXPECT_FALSE(pane->horizontalScrollBar()->isVisible());
}

}  // namespace
