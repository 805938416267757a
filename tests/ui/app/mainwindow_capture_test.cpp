// The main window at work on a real visit, inside the test process: the program's forms over the
// real catalogue service, panel model and capture controller, the process in the client side of
// a private veth pair, and real HTTP GET requests for a listed site. The site's row moves under
// its group's "lately visited sites in this category" node, the outside message ends the program
// and the settings file holds the access. Sites typed with letters beyond ASCII, a fragment, a
// query without a path or marks that browsers encode are counted when the request names them as
// browsers do. Needs root (network namespaces, packet capture).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <vector>

#include "capture/uPcapDispatcherThread.h"
#include "capture/uPcapInitThread.h"
#include "catalogue/captureSeam.h"
#include "core/uVWTWindowMSGconsts.h"
#include "formSet.h"
#include "mainFormPeer.h"
#include "support/eventually.h"
#include "support/capabilities.h"
#include "support/netns.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "siteSettingsFile.h"
#include "toolkit/virtualtree.h"
#include "ui/fAddSite.h"
#include "ui/fMainParts.h"
#include "ui/fNetworkAdapters.h"
#include "ui/synchronizeWaker.h"
#include "ui/windowMessage.h"
#include "offscreenApp.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using testsupport::Eventually;

// Served on every pass of a poll: what the test waits for happens in Qt's events.
void ServeEvents() { QCoreApplication::processEvents(); }

// The program's forms in the test process, on the client side of a private veth pair with an
// HTTP server on the other side.
class MainWindowCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0)
      GTEST_SKIP() << "live capture needs root: network namespaces, packet sockets";
    App();
    platform::MarkUiThread();
    waker_ = std::make_unique<TSynchronizeWaker>();
    ASSERT_TRUE(dir_.isValid());
    home_ = dir_.path().toStdString();
    setenv("HOME", home_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    settingsFile_ = home_ / "data/VelmorTracker/def_conf.vwt";
  }

  void TearDown() override {
    if (rightTaken_) testsupport::SetEffectiveCapability(CAP_NET_RAW, true);
    pair_.LeaveClient();
    if (main_) DestroyForms(main_);
    SetCaptureControllerFactory({});
  }

  // Makes the pair and the server and starts the program's forms. The test thread stays in the
  // client namespace. WithRight false: the program's threads are made without the right to
  // capture.
  void StartForms(bool WithRight = true) {
    std::string error;
    ASSERT_TRUE(pair_.Create(error)) << error;
    watchdog_ = std::make_unique<THangGuard>(pair_, 240s, "the test");
    ASSERT_TRUE(server_.Start(pair_.ServerNs, pair_.ServerAddr, 80));

    // This thread goes into the client namespace before the program's threads exist, so that
    // the capture threads it starts (and the client below) are made there.
    ASSERT_TRUE(pair_.EnterClient());
    if (!WithRight) {
      ASSERT_TRUE(testsupport::SetEffectiveCapability(CAP_NET_RAW, false));
      rightTaken_ = true;
    }
    SetCaptureControllerFactory(NewPcapInitThread);
    StartMinimized = false;
    CreateForms(new TfrmMain());
    main_ = frmMain;
    main_->InitMain();
    main_->show();
  }

  // Starts the forms; returns once the capture monitors the veth adapter.
  void StartOnTheWire() {
    StartForms();
    if (HasFatalFailure()) return;

    // The capture has walked the adapters and monitors the veth adapter (its handle open and
    // filtered, so that every frame from now on reaches it).
    ASSERT_TRUE(Eventually(
        [&] {
          auto* c = dynamic_cast<TPcapInitThread*>(main_->ServiceApp->CaptureController());
          if (!c || !c->Started.load() || !c->Loaded.load() || c->MonitoredCount.load() < 1)
            return false;
          const TPcapDispatcherThread* d = c->FindDispatcher(pair_.ClientIf);
          return d && d->Active.load();
        },
        60s, ServeEvents))
        << "the capture never monitored the veth adapter";
  }

  std::unique_ptr<TSynchronizeWaker> waker_;
  QTemporaryDir dir_;  // removed also when an assertion ends the test early
  fs::path home_, settingsFile_;
  TVethPair pair_;
  THttpServer server_;
  std::unique_ptr<THangGuard> watchdog_;
  TfrmMain* main_ = nullptr;
  bool rightTaken_ = false;
};

TEST_F(MainWindowCapture, AVisitOnTheWireMovesTheSiteToLatelyVisited) {
  sitefile::WriteSettings(settingsFile_);
  StartOnTheWire();
  if (HasFatalFailure()) return;
  TfrmMain* main = main_;
  // The one-second timer shows it on the pane's caption strip.
  QLabel* label = Peer(main).lbNetworkInfo();
  EXPECT_TRUE(Eventually([&] { return label->text().startsWith("Network is monitored on "); },
                         30s, ServeEvents))
      << label->text().toStdString();
  TPanelApp* panel = main->PanelApp;
  EXPECT_TRUE(Eventually(
      [&] { return panel->FindSiteByHostPath(sitefile::kHost, sitefile::kPath) != nullptr; }, 30s,
      ServeEvents));
  TSite* site = panel->FindSiteByHostPath(sitefile::kHost, sitefile::kPath);
  ASSERT_NE(site, nullptr);
  TCellData* groupCell = panel->FindGroupCell(site->Group);
  ASSERT_NE(groupCell, nullptr);
  // Never visited: the row stands directly under its group's header.
  auto parentNode = [&]() -> TTreeNode* {
    TCellData* cell = panel->FindSiteCell(panel->FindSiteByHostPath(sitefile::kHost, sitefile::kPath));
    return cell && cell->Node ? cell->Node->Parent() : nullptr;
  };
  EXPECT_EQ(parentNode(), groupCell->Node);
  EXPECT_EQ(groupCell->LatelyNode, nullptr);

  // One request for the listed page (this thread is in the client namespace): the adapter is
  // monitored, so this one request is seen, counted and moves the site.
  ASSERT_TRUE(
      HttpGet(pair_.ServerAddr, 80, sitefile::kHost, sitefile::kPath, "http://example.test/"));
  ASSERT_TRUE(Eventually(
      [&] { return groupCell->LatelyNode && parentNode() == groupCell->LatelyNode; }, 60s,
      ServeEvents))
      << "the site never moved under its group's lately visited node";
  EXPECT_GE(panel->FindSiteByHostPath(sitefile::kHost, sitefile::kPath)->Counters.AccCnt, 1u);

  // 1981/800 is not the pair: ignored. Posted events are handled in order, so once a call posted
  // after it has run, the message has been handled. 1981/801 ends the program, saving on the way.
  PostWindowMessage(main, WM_MSG_CLOSEFROMOUTSIDE, 1981, 800);
  bool handledAfter = false;
  QMetaObject::invokeMethod(main, [&] { handledAfter = true; }, Qt::QueuedConnection);
  ASSERT_TRUE(Eventually([&] { return handledAfter; }, 20s, ServeEvents));
  EXPECT_FALSE(main->ReallyClose);
  EXPECT_NE(main->ServiceApp->CaptureController(), nullptr);
  PostWindowMessage(main, WM_MSG_CLOSEFROMOUTSIDE, 1981, 801);
  EXPECT_TRUE(Eventually([&] { return main->ServiceApp->CaptureController() == nullptr; }, 60s,
                         ServeEvents))
      << "the program did not end";
  EXPECT_TRUE(main->ReallyClose);
  EXPECT_FALSE(main->isVisible());
  pair_.LeaveClient();

  std::ifstream in(settingsFile_, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const auto access = sitefile::SavedAccess(text.str());
  ASSERT_TRUE(access) << text.str();
  EXPECT_GE(access->AccCnt, 1u) << text.str();
  EXPECT_NE(access->LastAcc, std::string(32, '0')) << text.str();
}

// Typed into Add Website as a user writes it; OK once the dialog is on screen and its deferred
// calls have run.
void TypeNewSite(TfrmMain* main, const QString& typed) {
  QTimer poll;
  bool done = false;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done || !frmAddSite->isVisible() || Peer(main).DeferredCalls()->Count() > 0) return;
    done = true;
    frmAddSite->edWebSite->setText(typed);
    frmAddSite->btOkClick();
  });
  poll.start(5);
  Peer(main).acOnAddSite();
  poll.stop();
  EXPECT_TRUE(done) << "the dialog never showed";
}

// A site typed with letters beyond ASCII in its host and path is counted when a browser asks for
// it: browsers send the host in its ASCII form and the path percent-encoded.
TEST_F(MainWindowCapture, AVisitOfASiteTypedWithLettersBeyondAsciiIsCounted) {
  StartOnTheWire();
  if (HasFatalFailure()) return;
  TPanelApp* panel = main_->PanelApp;
  TypeNewSite(main_, QString::fromUtf8("b\xc3\xbc" "cher.example/stra\xc3\x9f" "e"));

  const std::string host = "xn--bcher-kva.example", path = "/stra%C3%9Fe";
  TSite* site = panel->FindSiteByHostPath(host, path);
  ASSERT_NE(site, nullptr);
  const int id = site->ID;
  EXPECT_EQ(site->Counters.AccCnt, 0u);

  // The request as a browser sends it for that address.
  ASSERT_TRUE(HttpGet(pair_.ServerAddr, 80, host, path, "http://example.test/"));
  EXPECT_TRUE(Eventually(
      [&] {
        TCellData* cell = panel->FindSiteCellByID(id);
        return cell && cell->Site->Counters.AccCnt >= 1;
      },
      60s, ServeEvents))
      << "the visit was never counted";
  pair_.LeaveClient();
}

// Started without the right to capture, the window says that the right is missing and how to
// grant it, not that there is no network: in one line beside "more info...", which stays in
// reach, and the adapters report shows the library's whole reason and the same advice, with no
// line running past its right edge.
TEST_F(MainWindowCapture, WithoutTheRightToCaptureTheWindowSaysHowToGrantIt) {
  StartForms(false);
  if (HasFatalFailure()) return;
  const fs::path helper = fs::path(platform::ModuleFileName()).parent_path() / "vwt-capture-helper";
  ASSERT_TRUE(fs::exists(helper));
  const QString advice = "No right to capture: run bash scripts/run.sh, or setcap cap_net_raw+ep " +
                         QString::fromStdString(helper.string());
  auto* label = dynamic_cast<TOneLineLabel*>(Peer(main_).lbNetworkInfo());
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(Eventually([&] { return label->text() == advice; }, 60s, ServeEvents))
      << label->text().toStdString();
  EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  // What the window shows of it at its first size: the start of the advice, whole when the
  // window is wide enough, and the link after it inside the caption strip.
  QWidget* link = Peer(main_).lbNetworkMoreInfo();
  QWidget* strip = link->parentWidget();
  const QString start = "No right to capture: run bash scripts/run.sh";
  EXPECT_TRUE(Eventually([&] { return label->ShownText().startsWith(start); }, 10s, ServeEvents))
      << label->ShownText().toStdString();
  const QString shown = label->ShownText();
  EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
  EXPECT_LE(label->geometry().right(), link->geometry().left());
  EXPECT_TRUE(strip->rect().contains(link->geometry())) << link->geometry().x();
  EXPECT_EQ(link->sizeHint().width(), link->width());
  main_->resize(label->fontMetrics().horizontalAdvance(advice) + 600, main_->height());
  EXPECT_TRUE(Eventually([&] { return label->ShownText() == advice; }, 10s, ServeEvents))
      << label->ShownText().toStdString();

  // "more info...": the adapters report.
  frmNetworkAdapters->show();
  QPlainTextEdit* memo = frmNetworkAdapters->memInfo;
  const QStringList lines = memo->toPlainText().split('\n');
  const QString monitored = "     Monitored: NO, (error message: \"" +
                            QString::fromStdString(pair_.ClientIf) +
                            ": You don't have permission to perform this capture on that device";
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& l) {
    return l.startsWith(monitored) && l.endsWith("\")");
  })) << memo->toPlainText().toStdString();
  EXPECT_TRUE(lines.contains("  " + advice)) << memo->toPlainText().toStdString();
  // Nothing lies past the memo's right edge: it cannot be scrolled sideways.
  EXPECT_TRUE(
      Eventually([&] { return memo->horizontalScrollBar()->maximum() == 0; }, 10s, ServeEvents))
      << memo->horizontalScrollBar()->maximum();
  frmNetworkAdapters->hide();
}

// Sites typed in forms that browsers never send are counted when a request names them as a
// browser does: a fragment, a query without a path, and a mark that Chromium encodes and Firefox
// sends as it stands.
TEST_F(MainWindowCapture, TheRequestsBrowsersSendForTypedSitesAreCounted) {
  StartOnTheWire();
  if (HasFatalFailure()) return;
  TPanelApp* panel = main_->PanelApp;
  const struct {
    QString typed;
    std::string host, path;  // as kept
    std::vector<std::string> targets;  // as the browsers send them, with the host kept
  } cases[] = {
      {"example.test/page.html#top", "example.test", "/page.html", {"/page.html"}},
      {"other.test?x=1", "other.test", "/?x=1", {"/?x=1"}},
      {"example.test/a|b", "example.test", "/a%7Cb", {"/a%7Cb", "/a|b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    TypeNewSite(main_, c.typed);
    TSite* site = panel->FindSiteByHostPath(c.host, c.path);
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(site->Host + site->Resource, c.host + c.path);
    const int id = site->ID;
    EXPECT_EQ(site->Counters.AccCnt, 0u);
    unsigned sent = 0;
    for (const std::string& target : c.targets) {
      ASSERT_TRUE(HttpGet(pair_.ServerAddr, 80, c.host, target, "http://example.test/"));
      ++sent;
      EXPECT_TRUE(Eventually(
          [&] {
            TCellData* cell = panel->FindSiteCellByID(id);
            return cell && cell->Site->Counters.AccCnt >= sent;
          },
          60s, ServeEvents))
          << "the visit " << target << " was never counted";
    }
  }
  pair_.LeaveClient();
}

}  // namespace
