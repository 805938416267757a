// The Options dialog with the time-group definition, the network adapters report, the About box
// and the log window, and the keys of every dialog the program keeps, on Qt's offscreen platform. The whole form set is built as the program
// builds it, over a real catalogue service and panel model (without capture), with the registry
// store and the settings file in a private folder.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QtTest/QTest>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/uPcapInitThread.h"
#include "catalogue/uServiceApp.h"
#include "formSet.h"
#include "offscreenApp.h"
#include "panel/uPanelApp.h"
#include "support/eventually.h"
#include "support/tempfiles.h"
#include "toolkit/JDUrlLabel.h"
#include "toolkit/UpDownEdit.h"
#include "toolkit/virtualtree.h"
#include "ui/fAbout.h"
#include "ui/fAddSite.h"
#include "ui/fConfig.h"
#include "ui/fDefineTGroup.h"
#include "ui/fLog.h"
#include "ui/fMain.h"
#include "ui/fMyMessageBox.h"
#include "ui/fNetworkAdapters.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The main window with the message boxes recorded instead of shown.
class TTestMain : public TfrmMain {
 public:
  std::vector<std::string> Boxes;  // "Caption: Text"
  int MsgBox(const std::string& Text, const std::string& Caption, unsigned) override {
    Boxes.push_back(Caption + ": " + Text);
    return 1;
  }
  void ShowMessage(const std::string& Text) override { Boxes.push_back(Text); }
  bool MainWindowUncovered() override { return true; }
};

void Settle() {
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
}

// Runs `run` (which opens `dialog` modally) and, once the dialog shows, `act` inside its loop.
void WhileShown(QWidget* dialog, const std::function<void()>& act, const std::function<void()>& run) {
  bool done = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done || !dialog->isVisible()) return;
    done = true;
    poll.stop();
    act();
  });
  poll.start(5);
  run();
  EXPECT_TRUE(done) << "the dialog never showed";
}

class DialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    ASSERT_TRUE(temp_.Made());
    UseUserFolders(dir_);
    StartMinimized = false;
    main_ = new TTestMain;
    CreateForms(main_);
    main_->InitMain();
    main_->show();
    ASSERT_TRUE(testsupport::Eventually([&] { return Panel()->GroupCells.size() >= 5; }, 20s, Settle));
    main_->Boxes.clear();
  }

  void TearDown() override {
    DestroyForms(main_);
    ForgetUserFolders();
  }

  TPanelApp* Panel() { return main_->PanelApp; }

  TTimeGroup* GroupByCaption(const std::string& caption) {
    for (TCellData* cell : Panel()->GroupCells)
      if (cell->Group && cell->Group->Caption == caption) return cell->Group;
    return nullptr;
  }

  TTimeGroup* AddCustomGroupToPanel(const std::string& caption, int minutes) {
    TTimeGroup* g = Panel()->CreateGroup(Panel()->NewGroupID());
    g->Caption = caption;
    g->Minutes = minutes;
    g->Enabled = 1;
    Panel()->AddGroupOrSite(g, nullptr, true);
    return g;
  }

  // The Options dialog as the main window's Options button shows it (here without its own loop).
  void ShowOptions() {
    frmConfig->show();
    Settle();
  }

  // Name and interval typed into the definition dialog, then OK (and Cancel should OK refuse).
  void FillDefinition(const QString& name, const QString& days, const QString& hours,
                      const QString& minutes) {
    frmDefineTGroup->edTGroupCaption->setText(name);
    frmDefineTGroup->udDays->Edit->setText(days);
    frmDefineTGroup->udHours->Edit->setText(hours);
    frmDefineTGroup->udMinutes->Edit->setText(minutes);
    frmDefineTGroup->btOkClick();
    if (frmDefineTGroup->isVisible()) frmDefineTGroup->btCancelClick();
  }

  void AddInDialog(const QString& name, const QString& days, const QString& hours,
                   const QString& minutes) {
    WhileShown(
        frmDefineTGroup, [&] { FillDefinition(name, days, hours, minutes); },
        [] { frmConfig->acAddCustomTGroup->trigger(); });
  }

  // The list's rows as "Name | Interval".
  std::vector<std::string> ListRows() {
    std::vector<std::string> rows;
    TVirtualTree* t = frmConfig->vsCustomTGroups;
    for (TTreeNode* n = t->GetFirst(); n; n = t->GetNext(n)) {
      const QAbstractItemModel* m = t->model();
      rows.push_back((m->data(t->IndexOf(n, 0)).toString() + " | " +
                      m->data(t->IndexOf(n, 1)).toString()).toStdString());
    }
    return rows;
  }

  TTreeNode* RowOf(const std::string& caption) {
    TVirtualTree* t = frmConfig->vsCustomTGroups;
    for (TTreeNode* n = t->GetFirst(); n; n = t->GetNext(n))
      if (frmConfig->NodeGroup(n)->Caption == caption) return n;
    return nullptr;
  }

  void Focus(const std::string& caption) {
    TTreeNode* n = RowOf(caption);
    ASSERT_NE(n, nullptr) << caption;
    frmConfig->vsCustomTGroups->SetFocusedNode(n);
  }

  void DeleteInDialog(const std::string& caption, bool confirm) {
    Focus(caption);
    WhileShown(
        frmMsgBox, [&] { (confirm ? frmMsgBox->btOK2 : frmMsgBox->btCancel)->click(); },
        [] { frmConfig->acDeleteCustomTGroup->trigger(); });
  }

  testsupport::TTempDir temp_{"ui-dialogs"};
  const fs::path dir_ = temp_.Path();
  TTestMain* main_ = nullptr;
};

// ---- Options and the time-group definition ----

TEST_F(DialogsTest, CustomGroupOfNinetyHoursIsSavedInMinutesAndShownAgainInDays) {
  ShowOptions();
  EXPECT_TRUE(ListRows().empty());
  EXPECT_FALSE(frmConfig->acEditCustomTGroup->isEnabled());
  EXPECT_FALSE(frmConfig->btTGroupDelete->isEnabled());
  AddInDialog("  Every few days\t", "0", "90", "0");
  EXPECT_EQ(ListRows(), std::vector<std::string>{"Every few days | 3 days, 18 hours"});
  // Both columns fit in the list: nothing to scroll sideways for.
  EXPECT_EQ(frmConfig->vsCustomTGroups->horizontalScrollBar()->maximum(), 0);
  EXPECT_EQ(GroupByCaption("Every few days"), nullptr);  // nothing before OK
  frmConfig->btOK->click();
  EXPECT_FALSE(frmConfig->isVisible());
  TTimeGroup* g = GroupByCaption("Every few days");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->Minutes, 5400);
  EXPECT_EQ(g->FixedTag, 0);
  EXPECT_TRUE(g->Enabled);
  EXPECT_GT(g->ID, 10000);
  EXPECT_TRUE(main_->Boxes.empty());

  // Shown again: 3 days, 18 hours, 0 minutes in the definition dialog; edited to 1500 minutes.
  ShowOptions();
  Focus("Every few days");
  EXPECT_TRUE(frmConfig->acEditCustomTGroup->isEnabled());
  EXPECT_TRUE(frmConfig->btTGroupDelete->isEnabled());
  QString shown;
  WhileShown(
      frmDefineTGroup,
      [&] {
        shown = frmDefineTGroup->edTGroupCaption->text() + "/" + frmDefineTGroup->udDays->ValText() +
                "/" + frmDefineTGroup->udHours->ValText() + "/" +
                frmDefineTGroup->udMinutes->ValText();
        FillDefinition("Renamed", "1", "1", "0");
      },
      [] { frmConfig->vsCustomTGroupsDblClick(); });
  EXPECT_EQ(shown, "Every few days/3/18/0");
  EXPECT_EQ(ListRows(), std::vector<std::string>{"Renamed | 1 day, 1 hours"});
  const int stamp = g->Stamp;
  frmConfig->btOKClick();
  EXPECT_EQ(g->Caption, "Renamed");
  EXPECT_EQ(g->Minutes, 1500);
  EXPECT_EQ(g->Stamp, stamp + 1);
  // The next push takes the change to the catalogue.
  Panel()->PushToService();
  bool inCatalogue = false;
  for (const auto& sg : main_->ServiceApp->TimeGroups())
    if (sg->Caption == "Renamed" && sg->Minutes == 1500) inCatalogue = true;
  EXPECT_TRUE(inCatalogue);
}

TEST_F(DialogsTest, DefinitionRefusesABlankNameThenAZeroIntervalAndStaysOpen) {
  ShowOptions();
  std::vector<bool> open;
  std::string nameAfterTrim;
  WhileShown(
      frmDefineTGroup,
      [&] {
        frmDefineTGroup->edTGroupCaption->setText(" \t ");
        frmDefineTGroup->btOkClick();
        open.push_back(frmDefineTGroup->isVisible());
        nameAfterTrim = frmDefineTGroup->edTGroupCaption->text().toStdString();
        // The name is looked at before the interval.
        frmDefineTGroup->edTGroupCaption->setText("Named");
        frmDefineTGroup->btOkClick();
        open.push_back(frmDefineTGroup->isVisible());
        // Letters count as 0.
        frmDefineTGroup->udMinutes->Edit->setText("xyz");
        frmDefineTGroup->btOkClick();
        open.push_back(frmDefineTGroup->isVisible());
        // Each part is limited to 1000.
        frmDefineTGroup->udDays->Edit->setText("5000");
        frmDefineTGroup->udHours->Edit->setText("1000");
        frmDefineTGroup->udMinutes->Edit->setText("1000");
        frmDefineTGroup->btOkClick();
        open.push_back(frmDefineTGroup->isVisible());
      },
      [] { frmConfig->acAddCustomTGroup->trigger(); });
  EXPECT_EQ(open, (std::vector<bool>{true, true, true, false}));
  EXPECT_EQ(nameAfterTrim, "");
  EXPECT_EQ(main_->Boxes, (std::vector<std::string>{"Error: Please enter a Name for the Time Group",
                                                    "Error: Please define Time Interval",
                                                    "Error: Please define Time Interval"}));
  EXPECT_EQ(frmDefineTGroup->IntervalMinutes, 1501000);
  EXPECT_EQ(ListRows(), std::vector<std::string>{"Named | 1042 days, 8 hours"});
  // A fresh add starts empty.
  QString fresh;
  WhileShown(
      frmDefineTGroup,
      [&] {
        fresh = frmDefineTGroup->edTGroupCaption->text() + "/" + frmDefineTGroup->udDays->ValText();
        frmDefineTGroup->btCancelClick();
      },
      [] { frmConfig->acAddCustomTGroup->trigger(); });
  EXPECT_EQ(fresh, "/0");
  frmConfig->btCancelClick();
}

TEST_F(DialogsTest, CancelAfterAddEditAndDeleteChangesNothing) {
  TTimeGroup* kept = AddCustomGroupToPanel("Kept", 90);
  TTimeGroup* other = AddCustomGroupToPanel("Other", 0);
  const int groups = static_cast<int>(Panel()->GroupCells.size());
  const int version = Panel()->GroupsVersion;
  ShowOptions();
  EXPECT_EQ(ListRows(), (std::vector<std::string>{"Kept | 01:30:00 hours", "Other | -"}));
  AddInDialog("Added", "1", "0", "0");
  Focus("Kept");
  WhileShown(
      frmDefineTGroup, [&] { FillDefinition("Kept renamed", "2", "0", "0"); },
      [] { frmConfig->acEditCustomTGroup->trigger(); });
  DeleteInDialog("Other", true);
  EXPECT_EQ(ListRows(),
            (std::vector<std::string>{"Kept renamed | 2 days", "Added | 1 day"}));
  frmConfig->btCancel->click();
  EXPECT_FALSE(frmConfig->isVisible());
  EXPECT_EQ(static_cast<int>(Panel()->GroupCells.size()), groups);
  EXPECT_EQ(Panel()->GroupsVersion, version);
  EXPECT_EQ(kept->Caption, "Kept");
  EXPECT_EQ(kept->Minutes, 90);
  EXPECT_EQ(GroupByCaption("Other"), other);
  EXPECT_EQ(GroupByCaption("Added"), nullptr);
  // The next show lists the panel's groups again.
  ShowOptions();
  EXPECT_EQ(ListRows(), (std::vector<std::string>{"Kept | 01:30:00 hours", "Other | -"}));
  frmConfig->btCancelClick();
}

TEST_F(DialogsTest, DeletionNeedsTheConfirmationAndAGroupAddedAndDeletedIsNeverMade) {
  AddCustomGroupToPanel("Doomed", 60);
  ShowOptions();
  AddInDialog("Fleeting", "0", "0", "30");
  DeleteInDialog("Fleeting", true);
  DeleteInDialog("Doomed", false);  // Cancel in the question: kept
  EXPECT_EQ(ListRows(), std::vector<std::string>{"Doomed | 01:00:00 hours"});
  DeleteInDialog("Doomed", true);
  EXPECT_TRUE(ListRows().empty());
  EXPECT_FALSE(frmConfig->acDeleteCustomTGroup->isEnabled());
  const int version = Panel()->GroupsVersion;
  frmConfig->btOKClick();
  EXPECT_EQ(GroupByCaption("Fleeting"), nullptr);
  EXPECT_EQ(GroupByCaption("Doomed"), nullptr);
  EXPECT_EQ(Panel()->GroupsVersion, version + 1);  // the one deletion
  // Without a focused row the double click does nothing.
  ShowOptions();
  frmConfig->vsCustomTGroupsDblClick();
  Settle();
  EXPECT_FALSE(frmDefineTGroup->isVisible());
  frmConfig->btCancelClick();
}

// A custom group deleted in the dialog takes none of its sites with it: they go to
// Uncategorized, in the panel and, after the next push, in the catalogue.
TEST_F(DialogsTest, SitesOfACustomGroupDeletedInTheDialogGoToUncategorized) {
  TTimeGroup* doomed = AddCustomGroupToPanel("Doomed", 60);
  auto site = std::make_unique<TSite>(Panel()->NewSiteID());
  site->Host = "www.example.net";
  site->Resource = "/kept/";
  TSite* s = site.get();
  ASSERT_NE(Panel()->AddGroupOrSite(doomed, std::move(site), true), nullptr);
  Panel()->PushToService();
  ShowOptions();
  DeleteInDialog("Doomed", true);
  frmConfig->btOKClick();
  TTimeGroup* uncategorized = Panel()->FindGroupByFixedTag(1);
  EXPECT_EQ(GroupByCaption("Doomed"), nullptr);
  EXPECT_EQ(s->Group, uncategorized);
  Panel()->PushToService();
  int inCatalogue = 0;
  for (const auto& cs : main_->ServiceApp->Sites()) {
    if (cs->Host != "www.example.net") continue;
    ++inCatalogue;
    ASSERT_NE(cs->Group, nullptr);
    EXPECT_EQ(cs->Group->FixedTag, 1);
  }
  EXPECT_EQ(inCatalogue, 1);
  for (const auto& sg : main_->ServiceApp->TimeGroups()) EXPECT_NE(sg->Caption, "Doomed");
}

TEST_F(DialogsTest, UncheckingWeeklyParksItsSitesAndCheckingItBringsThemBack) {
  TTimeGroup* weekly = Panel()->FindGroupByFixedTag(4);
  ASSERT_NE(weekly, nullptr);
  auto site = std::make_unique<TSite>(Panel()->NewSiteID());
  site->Host = "www.example.org";
  site->Resource = "/weekly/";
  TSite* s = site.get();
  ASSERT_NE(Panel()->AddGroupOrSite(weekly, std::move(site), true), nullptr);
  ShowOptions();
  EXPECT_EQ(frmConfig->cbFixedTGroupWeekly->text().toStdString(), weekly->Caption);
  EXPECT_EQ(frmConfig->cbFixedTGroup2ndHours->text().toStdString(),
            Panel()->FindGroupByFixedTag(2)->Caption);
  EXPECT_TRUE(frmConfig->cbFixedTGroupWeekly->isChecked());
  frmConfig->cbFixedTGroupWeekly->setChecked(false);
  frmConfig->btOKClick();
  EXPECT_FALSE(weekly->Enabled);
  EXPECT_EQ(s->Group, Panel()->FindGroupByFixedTag(1));
  EXPECT_EQ(s->HomeGroup, weekly);
  ShowOptions();
  EXPECT_FALSE(frmConfig->cbFixedTGroupWeekly->isChecked());
  frmConfig->cbFixedTGroupWeekly->setChecked(true);
  frmConfig->btOKClick();
  EXPECT_TRUE(weekly->Enabled);
  EXPECT_EQ(s->Group, weekly);
}

TEST_F(DialogsTest, OkSavesTheOptionsAndWritesOrRemovesTheAutostartEntryAtOnce) {
  const fs::path entry = dir_ / "config/autostart/VelmorWebTrackerPanel.desktop";
  const fs::path registry = dir_ / "config/VelmorTracker/registry.reg";
  ShowOptions();
  frmConfig->cbPanelAutoStartup->setChecked(false);
  frmConfig->cbStayOnTop->setChecked(true);
  frmConfig->btOKClick();
  EXPECT_FALSE(fs::exists(entry));
  std::string reg = testsupport::ReadFileText(registry);
  EXPECT_NE(reg.find("\"cbPanelAutoStartup\"=dword:00000000"), std::string::npos) << reg;
  EXPECT_TRUE(main_->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  // Cancel (here by Esc) applies nothing.
  ShowOptions();
  EXPECT_FALSE(frmConfig->cbPanelAutoStartup->isChecked());
  frmConfig->cbPanelAutoStartup->setChecked(true);
  QTest::keyClick(frmConfig, Qt::Key_Escape);
  EXPECT_FALSE(frmConfig->isVisible());
  EXPECT_EQ(frmConfig->result(), 2);
  EXPECT_FALSE(fs::exists(entry));
  ShowOptions();
  EXPECT_FALSE(frmConfig->cbPanelAutoStartup->isChecked());
  frmConfig->cbPanelAutoStartup->setChecked(true);
  frmConfig->cbStayOnTop->setChecked(false);
  frmConfig->btOKClick();
  const std::string text = testsupport::ReadFileText(entry);
  EXPECT_NE(text.find("-minimize"), std::string::npos) << text;
  reg = testsupport::ReadFileText(registry);
  EXPECT_NE(reg.find("\"cbPanelAutoStartup\"=dword:ffffffff"), std::string::npos) << reg;
}

// OK when the options cannot be written says so in a box (the user is there to read it), naming
// the file and why; the options still apply to the run.
TEST_F(DialogsTest, OkWhenTheOptionsCannotBeWrittenSaysSo) {
  const fs::path registry = dir_ / "config/VelmorTracker/registry.reg";
  fs::remove_all(registry.parent_path());
  testsupport::WriteFileText(registry.parent_path(), "a file where the options folder belongs");
  ShowOptions();
  frmConfig->cbStayOnTop->setChecked(true);
  frmConfig->btOKClick();
  EXPECT_EQ(main_->Boxes, std::vector<std::string>{"The options file " + registry.string() +
                                                   " cannot be written (" +
                                                   std::strerror(ENOTDIR) +
                                                   "); the options are not saved."});
  EXPECT_TRUE(main_->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_FALSE(frmConfig->isVisible());
  // Cancel writes nothing, so it has nothing to say.
  main_->Boxes.clear();
  ShowOptions();
  frmConfig->btCancelClick();
  EXPECT_TRUE(main_->Boxes.empty());
}

// ---- The network adapters report ----

struct TReportController {
  TPcapInitThread Controller{true, nullptr};  // never resumed: the test plays its walks
  TPcapAdapterInfo* Add(const std::string& name, std::vector<std::string> addresses,
                        std::vector<std::string> masks, bool opened, const std::string& error) {
    auto* a = new TPcapAdapterInfo;
    a->Name = name;
    a->Description = "Desc of " + name;
    a->HasAddresses = !addresses.empty();
    a->Addresses = std::move(addresses);
    a->Netmasks = std::move(masks);
    a->Opened = opened;
    a->ErrorText = error;
    Controller.AdapterInfos.push_back(a);
    return a;
  }
};

// The report's lines as the memo shows them.
std::vector<std::string> Report() {
  std::vector<std::string> lines;
  for (const QString& l : frmNetworkAdapters->memInfo->toPlainText().split('\n'))
    lines.push_back(l.toStdString());
  return lines;
}

TEST_F(DialogsTest, AdaptersReportWithoutAdapters) {
  TReportController rc;
  frmNetworkAdapters->FillReport(&rc.Controller);
  EXPECT_EQ(Report(),
            (std::vector<std::string>{"Found Network Adapters:", "  No suitable Network Adapter found",
                                      "  (Diagnostics of WinPcap driver not tried)"}));
  // Diagnosed, the driver running and started automatically: no advice.
  rc.Controller.DiagnosisDone = true;
  rc.Controller.NpfLine = "\"npf\",\"NetGroup Packet Filter\",\"Kernel\",\"Auto\",\"Running\"";
  frmNetworkAdapters->FillReport(&rc.Controller);
  EXPECT_EQ(Report(),
            (std::vector<std::string>{"Found Network Adapters:", "  No suitable Network Adapter found",
                                      "  Diagnostic info of WinPcap driver: ",
                                      "  >" + rc.Controller.NpfLine + "<"}));
  // Stopped, and the listing needed rights it did not have: advice.
  rc.Controller.DiagnosisFailed = true;
  rc.Controller.NpfStopped = true;
  rc.Controller.NpfLine.clear();
  frmNetworkAdapters->FillReport(&rc.Controller);
  EXPECT_EQ(
      Report(),
      (std::vector<std::string>{
          "Found Network Adapters:", "  No suitable Network Adapter found",
          "  Diagnostic info of WinPcap driver: ",
          "  Could not diagnose because of insufficient User rights. Please Log in As "
          "Administrator and try again!",
          "  ><", "", "  Try following actions: ",
          "    As the WinPcap NPF driver is not running, the easiest solution would be",
          "    to reinstall Velmor Web Tracker and to make sure during",
          "    the installation process that the option",
          "    \"Automatically start the WinPcap driver at boot time\" is set!"}));
  // No controller at all (no capture): nothing is known.
  frmNetworkAdapters->FillReport(nullptr);
  EXPECT_EQ(Report().size(), 3u);
  // Esc closes the report through Close.
  frmNetworkAdapters->show();
  QTest::keyClick(frmNetworkAdapters, Qt::Key_Escape);
  EXPECT_FALSE(frmNetworkAdapters->isVisible());
  EXPECT_EQ(frmNetworkAdapters->result(), 2);
}

TEST_F(DialogsTest, AdaptersReportListsEachAdapterInTheControllersOrder) {
  TReportController rc;
  rc.Add("veth0", {"10.0.0.1", "10.0.0.2"}, {"255.0.0.0", "255.255.0.0"}, true, "");
  rc.Add("eth1", {}, {}, false,
         "You don't have permission to perform this capture on that device");
  frmNetworkAdapters->FillReport(&rc.Controller);
  EXPECT_EQ(Report(),
            (std::vector<std::string>{
                "Found Network Adapters:",
                "  Adapter#0 \"veth0\"",
                "     Description: \"Desc of veth0\"",
                "     Addresses assigned: Yes",
                "     Address: 10.0.0.1, 10.0.0.2",
                "     Netmask: 255.0.0.0, 255.255.0.0",
                "     Monitored: Yes",
                "",
                "  Adapter#1 \"eth1\"",
                "     Description: \"Desc of eth1\"",
                "     Addresses assigned: NO",
                "     Address: -",
                "     Netmask: -",
                "     Monitored: NO, (error message: \"You don't have permission to perform this "
                "capture on that device\")",
                "",
                "    Additional info: Dialup Network Adapters (for mobile access to the Internet), and some",
                "            Wireless Network Adapters cannot be monitored by this version of Velmor Web Tracker!",
                "            This version of Velmor Web Tracker works best with Wired LAN Network Adapters.",
                "            Check for the latest version on www.example.com. Thanks!"}));
  EXPECT_TRUE(frmNetworkAdapters->memInfo->isReadOnly());
}

TEST_F(DialogsTest, RescanEndsAtItsLimitWhileTheControllerIsBusyAndKeepsTheWindowServed) {
  TReportController rc;
  rc.Add("lo", {"127.0.0.1"}, {"255.0.0.0"}, true, "");
  frmNetworkAdapters->RescanTimeLimitMs = 600;
  frmNetworkAdapters->show();
  int served = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { ++served; });
  tick.start(20);
  QElapsedTimer took;
  took.start();
  frmNetworkAdapters->Rescan([&] { return &rc.Controller; });  // nobody answers the request
  EXPECT_GE(took.elapsed(), 600);
  EXPECT_LT(took.elapsed(), 20000);  // a hang guard only
  EXPECT_GT(served, 0);              // events were served during the wait
  EXPECT_TRUE(rc.Controller.RescanRequest.load());
  EXPECT_EQ(Report()[1], "  Adapter#0 \"lo\"");
  EXPECT_FALSE(QApplication::overrideCursor());
  EXPECT_TRUE(frmNetworkAdapters->btRescan->isEnabled());
  frmNetworkAdapters->hide();
  rc.Controller.RescanRequest = false;
}

TEST_F(DialogsTest, RescanShowsTheWalkOnceTheControllerAnswers) {
  TReportController rc;
  rc.Add("lo", {"127.0.0.1"}, {"255.0.0.0"}, true, "");
  frmNetworkAdapters->RescanTimeLimitMs = 60000;  // the answer ends the wait, not the limit
  // The controller's walk, played by a thread: it takes the lock, appends a record made by
  // this walk after the kept one, and clears the request.
  std::thread walk([&] {
    while (!rc.Controller.RescanRequest.load()) std::this_thread::sleep_for(1ms);
    {
      std::lock_guard<std::mutex> hold(rc.Controller.Lock);
      rc.Add("veth1", {"10.1.0.1"}, {"255.255.255.0"}, true, "");
    }
    rc.Controller.RescanRequest = false;
  });
  QElapsedTimer took;
  took.start();
  frmNetworkAdapters->Rescan([&] { return &rc.Controller; });
  walk.join();
  EXPECT_LT(took.elapsed(), 30000);
  const std::vector<std::string> lines = Report();
  ASSERT_GT(lines.size(), 9u);
  EXPECT_EQ(lines[1], "  Adapter#0 \"lo\"");
  EXPECT_EQ(lines[8], "  Adapter#1 \"veth1\"");
}

// The events served during the wait may stop the capture (freeing the controller), close the
// report or end the program; each ends the wait at once, long before its limit.
TEST_F(DialogsTest, RescanStopsWaitingWhenTheCaptureStopsTheReportClosesOrTheProgramEnds) {
  struct TCase {
    const char* What;
    std::function<void(std::unique_ptr<TReportController>&)> During;
  };
  const std::vector<TCase> cases{
      {"capture stopped", [](std::unique_ptr<TReportController>& rc) { rc.reset(); }},
      {"report closed", [](std::unique_ptr<TReportController>&) {
         QTest::keyClick(frmNetworkAdapters, Qt::Key_Escape);
       }},
      // Last: once the program ends no event loop runs until the application's loop has run.
      {"program ended", [](std::unique_ptr<TReportController>&) { QCoreApplication::exit(0); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    auto rc = std::make_unique<TReportController>();
    rc->Add("lo", {"127.0.0.1"}, {"255.0.0.0"}, true, "");
    frmNetworkAdapters->RescanTimeLimitMs = 60000;
    frmNetworkAdapters->show();
    Settle();
    QTimer::singleShot(150, [&] { c.During(rc); });
    QElapsedTimer took;
    took.start();
    frmNetworkAdapters->Rescan([&] { return rc ? &rc->Controller : nullptr; });
    EXPECT_LT(took.elapsed(), 20000);
    EXPECT_FALSE(QApplication::overrideCursor());
    EXPECT_TRUE(frmNetworkAdapters->btRescan->isEnabled());
    // Without a controller nothing is known; else its records as they stand.
    EXPECT_EQ(Report().size(), rc ? 12u : 3u);
    frmNetworkAdapters->hide();
  }
  // A full run of the application's loop clears the end for the tests that follow.
  QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
  QCoreApplication::exec();
}

// ---- The About box and the log window ----

class TTestAbout : public TfrmAbout {
 public:
  using TfrmAbout::TfrmAbout;
  std::vector<std::string> Opened;

 private:
  void OpenInBrowser(const std::string& Url) override { Opened.push_back(Url); }
};

TEST_F(DialogsTest, AboutShowsTheVersionCentredOnTheMainFormEvenOffScreen) {
  main_->move(-400, 30);
  Settle();
  frmAbout->show();
  Settle();
  EXPECT_EQ(frmAbout->lbVersion->text(), "Version " + main_->GetVersionText(true));
  // Centre on centre (the offscreen platform shifts every placed window by its frame alike).
  const QRect a = frmAbout->frameGeometry(), m = main_->frameGeometry();
  EXPECT_NEAR(a.x() + a.width() / 2, m.x() + m.width() / 2, 2);
  EXPECT_NEAR(a.y() + a.height() / 2, m.y() + m.height() / 2, 2);
  EXPECT_LT(frmAbout->x(), 0);
  EXPECT_EQ(frmAbout->minimumSize(), frmAbout->maximumSize());  // not sizeable
  frmAbout->hide();
}

// The program's icon is the application's: every window and box carries it, and the About box
// shows it as its picture.
TEST_F(DialogsTest, EveryWindowCarriesTheProgramsIconAndTheAboutBoxShowsIt) {
  const QIcon own = main_->windowIcon();
  ASSERT_FALSE(own.isNull());
  const auto image = [](const QPixmap& p) {
    return p.toImage().convertToFormat(QImage::Format_ARGB32);
  };
  EXPECT_EQ(image(frmAbout->TntImage1->pixmap()), image(own.pixmap(40, 40)))
      << "the About box shows another picture than the program's icon";
  QMessageBox box(QMessageBox::Information, "Info", "text", QMessageBox::Ok, main_);
  for (QWidget* w : std::vector<QWidget*>{frmAbout, frmConfig, frmDefineTGroup, frmMsgBox,
                                          frmNetworkAdapters, frmLog, &box}) {
    SCOPED_TRACE(w->objectName().toStdString());
    EXPECT_EQ(w->windowIcon().cacheKey(), own.cacheKey());
  }
}

TEST_F(DialogsTest, AboutClosesOnCtrlBreakAndOnEscThroughCloseOnly) {
  int closeClicks = 0;
  QObject::connect(frmAbout->btClose, &QPushButton::clicked, [&] { ++closeClicks; });
  auto key = [](int k, Qt::KeyboardModifiers m) {
    QKeyEvent e(QEvent::KeyPress, k, m);
    QApplication::sendEvent(frmAbout, &e);
  };
  frmAbout->show();
  key(Qt::Key_A, Qt::NoModifier);
  key(Qt::Key_Pause, Qt::NoModifier);
  EXPECT_TRUE(frmAbout->isVisible());
  key(Qt::Key_Pause, Qt::ControlModifier);  // Ctrl+Break, Windows' key code 3
  EXPECT_FALSE(frmAbout->isVisible());
  EXPECT_EQ(frmAbout->result(), 2);
  EXPECT_EQ(closeClicks, 0);
  // Ctrl+Break as the X server delivers it: the Break key symbol, no Qt key code.
  frmAbout->show();
  QKeyEvent xBreak(QEvent::KeyPress, 0, Qt::ControlModifier, 110, 0xff6b, 0x4);
  QApplication::sendEvent(frmAbout, &xBreak);
  EXPECT_FALSE(frmAbout->isVisible());
  EXPECT_EQ(closeClicks, 0);
  int code = 3;
  frmAbout->show();
  frmAbout->TntFormKeyDown(code, Qt::NoModifier);
  EXPECT_EQ(code, 0);  // consumed
  EXPECT_FALSE(frmAbout->isVisible());
  frmAbout->show();
  key(Qt::Key_Escape, Qt::NoModifier);
  EXPECT_FALSE(frmAbout->isVisible());
  EXPECT_EQ(closeClicks, 1);
}

TEST_F(DialogsTest, AboutLinksHandTheirAddressesOnAndTheMailMenuCopiesTheCaption) {
  TTestAbout about(main_);
  about.show();
  Settle();
  QTest::mouseClick(about.urlVelmorTracker, Qt::LeftButton, {}, QPoint(3, 3));
  QTest::mouseClick(about.urlWWWQuorvik, Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_EQ(about.Opened, (std::vector<std::string>{"https://www.example.com/velmor-web-tracker/",
                                                    "https://www.example.org/"}));
  // The mail link: any press opens its menu; the hint is the mailto form.
  EXPECT_EQ(about.urlMailQuorvik->toolTip(), "mailto:contact@example.org");
  QTest::mousePress(about.urlMailQuorvik, Qt::RightButton, {}, QPoint(3, 3));
  EXPECT_TRUE(about.pmnuLinkMail->isVisible());
  about.pmnuLinkMail->hide();
  QTest::mouseRelease(about.urlMailQuorvik, Qt::RightButton, {}, QPoint(3, 3));
  QApplication::clipboard()->setText("before");
  about.mnuCopyLinkClick(nullptr);  // no sender: nothing
  about.mnuCopyLinkClick(about.btClose);  // no tag 2: nothing
  EXPECT_EQ(QApplication::clipboard()->text(), "before");
  about.TntMenuItem2->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), "contact@example.org");
  EXPECT_TRUE(about.Opened.size() == 2);
}

TEST_F(DialogsTest, LinesWrittenToTheHiddenLogWindowAreThereWhenItIsShown) {
  frmLog->hide();
  const int before = frmLog->memLogs->blockCount();
  main_->AddLogLine("first line");
  main_->AddLogLine("second line");
  frmLog->show();
  Settle();
  const QStringList lines = frmLog->memLogs->toPlainText().split('\n');
  ASSERT_GE(lines.size(), 2);
  EXPECT_EQ(lines[lines.size() - 2], "first line");
  EXPECT_EQ(lines.back(), "second line");
  EXPECT_GE(frmLog->memLogs->blockCount(), before + 1);
  frmLog->hide();
}

// ---- Keyboard and names ----

// Every control a person can tab to carries a name for assistive tools (its caption, or its
// label's).
TEST_F(DialogsTest, EveryTabStopOfTheDialogsHasAnAccessibleName) {
  for (QDialog* d : std::vector<QDialog*>{frmConfig, frmDefineTGroup, frmAbout, frmNetworkAdapters}) {
    SCOPED_TRACE(d->objectName().toStdString());
    d->show();
    Settle();
    int stops = 0;
    for (QWidget* w : d->findChildren<QWidget*>()) {
      if (!(w->focusPolicy() & Qt::TabFocus) || w->focusProxy() || !w->isVisibleTo(d)) continue;
      ++stops;
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
      ASSERT_NE(a, nullptr) << w->metaObject()->className();
      EXPECT_FALSE(a->text(QAccessible::Name).trimmed().isEmpty())
          << w->metaObject()->className() << " " << w->objectName().toStdString();
    }
    EXPECT_GT(stops, 2);
    d->hide();
  }
}

// Enter presses the default button and Esc the cancel button at every showing of a dialog the
// program keeps for the whole run, also after an earlier showing was closed by a mouse click on
// Cancel (the clicked button kept the focus, which the dialog hands back at its next showing).
TEST_F(DialogsTest, EnterAndEscPressTheDesignedButtonsAtEveryShowingAfterAClickedCancel) {
  constexpr int kStaysOpen = -1;
  struct Case {
    const char* name;
    QDialog* dialog;
    QPushButton* clicked;               // closes the first showing
    std::function<void()> fill;         // what OK needs, typed at the second showing
    std::function<int()> open;          // shows the dialog modally: its result
    int clickResult, enterResult, escResult;
  };
  const auto type = [](const QString& text) {
    QTest::keyClicks(static_cast<QWidget*>(nullptr), text);  // into the control with the focus
  };
  const Case cases[] = {
      {"Add Website", frmAddSite, frmAddSite->btCancel,
       [&] { type("www.Example.org/news/"); },
       [] {
         frmAddSite->edWebSite->clear();
         return frmAddSite->ShowModal();
       },
       2, 1, 2},
      {"Options", frmConfig, frmConfig->btCancel, [] {}, [] { return frmConfig->exec(); }, 2, 1,
       2},
      {"Define Custom Time Group", frmDefineTGroup, frmDefineTGroup->btCancel,
       [&] {
         type("Fortnightly");
         frmDefineTGroup->udDays->Edit->setText("14");
       },
       [] {
         frmDefineTGroup->Editing = false;
         return frmDefineTGroup->ShowModal();
       },
       2, 1, 2},
      {"message box, OK and Cancel", frmMsgBox, frmMsgBox->btCancel, [] {},
       [] { return int(MyMessageBox("Delete?", "Delete web site?", 33, 300, 300)); }, 2, 1, 2},
      {"message box, OK alone", frmMsgBox, frmMsgBox->btOK, [] {},
       [] { return int(MyMessageBox("Done", "Info", 0x40, 300, 300)); }, 1, 1, 1},
      {"About", frmAbout, frmAbout->btClose, [] {}, [] { return frmAbout->exec(); }, 2, 2, 2},
      // No default button: Enter presses nothing.
      {"adapters report", frmNetworkAdapters, frmNetworkAdapters->btClose, [] {},
       [] { return frmNetworkAdapters->exec(); }, 2, kStaysOpen, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int result = -1;
    WhileShown(
        c.dialog,
        [&] {
          Settle();
          QTest::mouseClick(c.clicked, Qt::LeftButton);
        },
        [&] { result = c.open(); });
    EXPECT_EQ(result, c.clickResult) << "the click";

    bool stayedOpen = false;
    WhileShown(
        c.dialog,
        [&] {
          Settle();
          c.fill();
          QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Return);
          Settle();
          stayedOpen = c.dialog->isVisible();
          if (stayedOpen) c.dialog->done(0);
        },
        [&] { result = c.open(); });
    if (c.enterResult == kStaysOpen)
      EXPECT_TRUE(stayedOpen) << "Enter closed the dialog with " << result;
    else
      EXPECT_EQ(result, c.enterResult) << "Enter";

    WhileShown(
        c.dialog,
        [&] {
          Settle();
          QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Escape);
          Settle();
          if (c.dialog->isVisible()) c.dialog->done(0);
        },
        [&] { result = c.open(); });
    EXPECT_EQ(result, c.escResult) << "Esc";
  }
}

}  // namespace

