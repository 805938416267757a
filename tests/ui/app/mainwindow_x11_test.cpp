// The main window on a private X server with a window manager (openbox), the whole form set
// built as the program builds it over a real catalogue service and panel model (without capture):
// the network strip's label and link through resizes and maximising, the columns of the
// network-activity pane, and the keys of the two lists pressed and clicked with xdotool.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/uServiceApp.h"
#include "panel/uPanelApp.h"
#include "support/childprocess.h"
#include "support/eventually.h"
#include "support/tempfiles.h"
#include "support/xproperties.h"
#include "support/xserver.h"
#include "toolkit/virtualtree.h"
#include "ui/fAddSite.h"
#include "ui/fMain.h"
#include "ui/fMyMessageBox.h"
#include "ui/uSettingsSaver.h"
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

  // A listed site, selected in the site list.
  TSite* AddSelectedSite() {
    TPanelApp* panel = main_->PanelApp;
    auto site = std::make_unique<TSite>(panel->NewSiteID());
    site->Host = "www.example.org";
    site->Resource = "/news/";
    TSite* listed = site.get();
    if (!panel->AddGroupOrSite(panel->FindGroupByFixedTag(1), std::move(site), true))
      return nullptr;
    panel->PushToService();
    panel->SelectSite(listed);
    return listed;
  }

  testsupport::TTempDir temp_{"ui-x11-look"};
  TfrmMain* main_ = nullptr;
};

// The boxes and dialogs that keys open, each noted by its title and answered with Cancel.
class TAnsweredWithCancel {
 public:
  TAnsweredWithCancel() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (frmMsgBox && frmMsgBox->isVisible()) {
        opened.push_back(frmMsgBox->windowTitle().toStdString());
        frmMsgBox->btCancel->click();
      } else if (frmAddSite && frmAddSite->isVisible()) {
        opened.push_back("Add Website");
        frmAddSite->btCancelClick();
      }
    });
    timer_.start(10);
  }
  std::vector<std::string> opened;

 private:
  QTimer timer_;
};

// A click of the first mouse button at a point of the screen.
int ClickAt(QPoint at) {
  return testsupport::Run({"xdotool", "mousemove", "--sync", std::to_string(at.x()),
                           std::to_string(at.y()), "click", "1"});
}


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

// However high the network-activity pane is asked to be, the window with its frame and status
// line stays within the screen: a height stored in the options, and the splitter dragged to the
// top of a maximised window that is then restored.
TEST_F(MainWindowLookX11Test, TallNetworkPaneKeepsTheWindowOnTheScreen) {
  testsupport::TXProperties x(x11_->Xvfb().Display());
  ASSERT_TRUE(x.Connected());
  const QRect screen = main_->screen()->availableGeometry();
  ASSERT_EQ(screen, QRect(0, 0, 1280, 1024));
  const uint32_t id = static_cast<uint32_t>(main_->winId());
  QWidget* splitter = main_->findChild<QWidget*>("spHistorySizeSplitter");
  ASSERT_NE(splitter, nullptr);
  QWidget* status = main_->findChild<QWidget*>("stStatusBar");
  ASSERT_NE(status, nullptr);

  auto onScreen = [&]() -> testing::AssertionResult {
    const testsupport::TXProperties::TRect f = x.FrameRect(id);
    const QRect statusLine(status->mapToGlobal(QPoint(0, 0)), status->size());
    if (!screen.contains(QRect(f.X, f.Y, f.Width, f.Height)) || !screen.contains(statusLine) ||
        x.Words(id, "_NET_FRAME_EXTENTS").empty())
      return testing::AssertionFailure()
             << "frame at " << f.X << "," << f.Y << " " << f.Width << "x" << f.Height
             << ", status line at " << statusLine.y() << " " << statusLine.height()
             << " high, pane " << Peer(main_).PaneHeight();
    return testing::AssertionSuccess();
  };
  auto drag = [&](int toGlobalY) {
    const QPoint from = splitter->rect().center();
    const QPoint fromGlobal = splitter->mapToGlobal(from);
    QMouseEvent press(QEvent::MouseButtonPress, from, fromGlobal, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(splitter, &press);
    const QPoint toGlobal(fromGlobal.x(), toGlobalY);
    const QPoint to = splitter->mapFromGlobal(toGlobal);
    QMouseEvent move(QEvent::MouseMove, to, toGlobal, Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(splitter, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, toGlobal, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(splitter, &release);
  };

  // A pane of 900 pixels stored in the options.
  main_->AppSettings->SetValueByID(20000 /* shown */, TSettingValue(900));
  main_->AppSettings->SetValueByID(20001 /* height */, TSettingValue(900));
  Peer(main_).ApplyHistorySettings();
  EXPECT_GE(Peer(main_).PaneHeight(), 120);
  EXPECT_TRUE(Eventually([&] { return bool(onScreen()); }, kBound, ServeEvents))
      << onScreen().message();

  // Closed, maximised, opened, and its splitter dragged to the top of the screen.
  Peer(main_).btShowHideHistory()->click();
  main_->AppSettings->SetValueByID(20001 /* height */, TSettingValue(0));
  // Asked again while the manager may still answer the window's earlier growth.
  ASSERT_TRUE(Eventually(
      [&] {
        if (main_->size() == QSize(647, 586)) return true;
        main_->resize(647, 586);
        return false;
      },
      kBound, ServeEvents));
  main_->showMaximized();
  // Maximised once the frame fills the screen and the window has the room inside it.
  ASSERT_TRUE(Eventually(
      [&] {
        const testsupport::TXProperties::TRect f = x.FrameRect(id);
        const std::vector<uint32_t> e = x.Words(id, "_NET_FRAME_EXTENTS");
        return main_->isMaximized() && e.size() == 4 && f.Width == screen.width() &&
               f.Height == screen.height() &&
               main_->height() == screen.height() - int(e[2] + e[3]);
      },
      kBound, ServeEvents));
  Peer(main_).btShowHideHistory()->click();
  ASSERT_EQ(Peer(main_).PaneHeight(), 120);
  const int maximisedHeight = main_->height();
  drag(0);
  EXPECT_GT(Peer(main_).PaneHeight(), 600);
  EXPECT_TRUE(Eventually([&] { return bool(onScreen()); }, kBound, ServeEvents))
      << onScreen().message();
  EXPECT_EQ(main_->height(), maximisedHeight) << "the pane made the window grow";
  main_->showNormal();
  ASSERT_TRUE(Eventually([&] { return !main_->isMaximized(); }, kBound, ServeEvents));
  EXPECT_TRUE(Eventually([&] { return bool(onScreen()); }, kBound, ServeEvents))
      << onScreen().message();
}

// A pane opened while the window stood maximised, as high as the window's normal frame allows,
// makes the window grow to its new least height when it comes back from maximised; the grown
// frame is kept on the screen (the pane itself is within its bound, so only the frame is moved).
TEST_F(MainWindowLookX11Test, AWindowBackFromMaximisedThatItsPaneMadeGrowIsKeptOnTheScreen) {
  testsupport::TXProperties x(x11_->Xvfb().Display());
  ASSERT_TRUE(x.Connected());
  const QRect screen = main_->screen()->availableGeometry();
  const uint32_t id = static_cast<uint32_t>(main_->winId());
  auto frameRect = [&] {
    const testsupport::TXProperties::TRect f = x.FrameRect(id);
    return QRect(f.X, f.Y, f.Width, f.Height);
  };
  // The normal frame, low on the screen, its pane closed.
  Peer(main_).btShowHideHistory()->click();
  ASSERT_TRUE(Eventually(
      [&] {
        if (main_->geometry() == QRect(300, 400, 647, 420) &&
            x.Words(id, "_NET_FRAME_EXTENTS").size() == 4 && frameRect().y() > 300)
          return true;
        main_->setGeometry(300, 400, 647, 420);
        return false;
      },
      kBound, ServeEvents));
  const int normalFrame = frameRect().height() - main_->height();
  const int others = main_->minimumSizeHint().height() - Peer(main_).PaneHeight();
  main_->showMaximized();
  ASSERT_TRUE(Eventually(
      [&] { return main_->isMaximized() && frameRect().height() == screen.height(); }, kBound,
      ServeEvents));
  // The highest pane that the normal frame can hold on this screen.
  Peer(main_).SetPaneHeight(screen.height() - normalFrame - others);
  main_->showNormal();
  auto onScreen = [&] {
    return !main_->isMaximized() && main_->height() > 420 && screen.contains(frameRect());
  };
  EXPECT_TRUE(Eventually(onScreen, kBound, ServeEvents))
      << "frame at " << frameRect().x() << "," << frameRect().y() << " " << frameRect().width()
      << "x" << frameRect().height() << ", pane " << Peer(main_).PaneHeight();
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

// Delete and Insert act on the site list when it has the focus; in the network-activity pane they
// leave the site list alone.
TEST_F(MainWindowLookX11Test, DeleteAndInsertActOnlyInTheSiteList) {
  TPanelApp* panel = main_->PanelApp;
  TVirtualTree* list = Peer(main_).vsMainView();
  TVirtualTree* pane = Peer(main_).vsVisitedSites();
  Peer(main_).SetPaneHeight(200);
  main_->resize(647, 586);
  Peer(main_).pnStartUpHelp()->hide();  // the first-start hint stands over the list
  // A listed site, selected; two addresses in the pane.
  TSite* listed = AddSelectedSite();
  ASSERT_NE(listed, nullptr);
  const std::vector<R_HTTPdecoded> requests = {{true, "/a/", "one.example.org", "", ""},
                                               {true, "/b/", "two.example.org", "", ""}};
  main_->ServiceApp->RecordVisits(requests);
  main_->ServiceApp->PushToPanel();
  ASSERT_EQ(pane->RootNodeCount(), 2);
  TTreeNode* siteRow = panel->FindSiteCell(listed)->Node;
  ASSERT_TRUE(Eventually([&] {
    return pane->isVisible() && pane->viewport()->height() > 60 &&
           list->IsFullyVisible(siteRow) && QApplication::activeWindow() == main_;
  }, kBound, ServeEvents));

  TAnsweredWithCancel answers;
  std::vector<std::string>& opened = answers.opened;
  // Waiting for events lets the actions follow the focused rows, as they do when the program
  // goes idle.
  auto serve = [] { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); };

  // A click in the middle of the row, away from the site's link.
  auto click = [&](TVirtualTree* tree, TTreeNode* row) {
    ASSERT_EQ(ClickAt(tree->viewport()->mapToGlobal(QPoint(
                  tree->viewport()->width() / 2, tree->GetDisplayRect(row).center().y()))),
              0);
    ASSERT_TRUE(Eventually([&] { return QApplication::focusWidget() == tree; }, kBound, serve));
  };
  // Presses the key, then Down, and waits until Down has moved the pane's focused row: the key
  // before it has been handled by then.
  auto press = [&](const char* key) {
    TTreeNode* focused = pane->FocusedNode();
    ASSERT_EQ(testsupport::Run({"xdotool", "key", key, "Down"}), 0);
    ASSERT_TRUE(Eventually([&] { return pane->FocusedNode() != focused || !opened.empty(); },
                           kBound, serve));
    pane->SetFocusedNode(pane->GetFirst());
  };

  click(pane, pane->GetFirst());
  ASSERT_EQ(list->FocusedNode(), siteRow);  // still the selected site
  for (const char* key : {"Delete", "Insert"}) {
    SCOPED_TRACE(key);
    press(key);
    EXPECT_TRUE(opened.empty());
  }
  EXPECT_EQ(panel->FindSiteCell(listed)->Node, siteRow);

  // In the site list they ask about its site and open Add Website.
  opened.clear();
  click(list, siteRow);
  ASSERT_EQ(testsupport::Run({"xdotool", "key", "Delete"}), 0);
  EXPECT_TRUE(Eventually([&] { return opened.size() == 1; }, kBound, serve));
  ASSERT_EQ(testsupport::Run({"xdotool", "key", "Insert"}), 0);
  EXPECT_TRUE(Eventually([&] { return opened.size() == 2; }, kBound, serve));
  EXPECT_EQ(opened, (std::vector<std::string>{"Delete web site?", "Add Website"}));
  EXPECT_NE(panel->FindSiteCell(listed), nullptr);  // Cancel kept it
}


// The network-activity pane opened with its button takes the focus; closed again with the button,
// the pane is out of sight and Insert and Delete act on the site list once more.
TEST_F(MainWindowLookX11Test, InsertAndDeleteActInTheSiteListOnceThePaneIsClosed) {
  TVirtualTree* list = Peer(main_).vsMainView();
  TVirtualTree* pane = Peer(main_).vsVisitedSites();
  QPushButton* button = Peer(main_).btShowHideHistory();
  Peer(main_).SetPaneHeight(Peer(main_).CaptionStripHeight());
  Peer(main_).UpdateHistoryButton();
  Peer(main_).pnStartUpHelp()->hide();
  ASSERT_NE(AddSelectedSite(), nullptr);
  ASSERT_TRUE(Eventually([&] { return button->isVisible() && QApplication::activeWindow() == main_; },
                         kBound, ServeEvents));

  TAnsweredWithCancel answers;
  const std::vector<std::string>& opened = answers.opened;
  auto serve = [] { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); };
  ASSERT_EQ(ClickAt(button->mapToGlobal(button->rect().center())), 0);  // open
  ASSERT_TRUE(Eventually([&] { return QApplication::focusWidget() == pane; }, kBound, serve));
  ASSERT_EQ(ClickAt(button->mapToGlobal(button->rect().center())), 0);  // closed again
  ASSERT_TRUE(Eventually(
      [&] { return Peer(main_).PaneHeight() <= Peer(main_).CaptionStripHeight(); }, kBound, serve));
  EXPECT_EQ(QApplication::focusWidget(), list);
  for (const char* key : {"Delete", "Insert"}) {
    SCOPED_TRACE(key);
    const size_t before = opened.size();
    ASSERT_EQ(testsupport::Run({"xdotool", "key", key}), 0);
    EXPECT_TRUE(Eventually([&] { return opened.size() > before; }, kBound, serve));
  }
  EXPECT_EQ(opened, (std::vector<std::string>{"Delete web site?", "Add Website"}));
}

}  // namespace
