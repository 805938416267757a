// A panel model on real list views, talking to a real catalogue service, with a hub and a main
// window stand-in that record what the panel shows, and a clock the test sets.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "catalogue/uServiceApp.h"
#include "core/hub.h"
#include "panel/uPanelApp.h"
#include "panel/uPanelHost.h"
#include "support/recordinghub.h"
#include "toolkit/virtualtree.h"

// A record with the fields as given, not checked against the calendar (as the settings file
// may hold one).
SYSTEMTIME MakeRawTime(int y, int mo, int d, int h, int mi, int s, int ms = 0);
// A time of the calendar, its day of the week filled in.
SYSTEMTIME MakeTime(int y, int mo, int d, int h, int mi, int s, int ms = 0);
// st moved by ms milliseconds (either way), as the calendar has it.
SYSTEMTIME AddMs(const SYSTEMTIME& st, int64_t ms);

// The log window, deferred-call queue and message dialog of the main window; the log mask can
// change while a test runs.
class TTestHub : public testsupport::TRecordingHub {
 public:
  int LogMask() const override { return Mask; }
  // Runs the queued calls, also those they queue.
  void RunDeferred() {
    while (queue.ExecuteOne()) {
    }
  }
  int CountLines(const std::string& line) const;

  int Mask = 0;
};

struct TBalloon {
  std::string Title, Text;
  TBalloonHintIcon Icon;
  int Timeout;
};

// The main window as the panel sees it.
class TTestPanelHost : public IPanelHost {
 public:
  bool ShowBaloonHints() const override { return Balloons; }
  bool ShowSampleHosts() const override { return SampleHosts; }
  int BoldTextHeight() const override { return 15; }
  int NormalTextHeight() const override { return 13; }
  void UpdateStatusBar() override { StatusUpdates++; }
  void ShowBalloonHint(const std::string& Title, const std::string& Text, TBalloonHintIcon Icon,
                       int TimeoutSeconds) override {
    Shown.push_back({Title, Text, Icon, TimeoutSeconds});
  }
  bool MainFormActiveAndVisible() const override { return false; }
  bool UseShellExecuteOnlyOption() const override { return ShellOnly; }
  void SetLastBrowser(int Index) override { LastBrowser = Index; }
  TShellFolders ShellFolderPaths() const override { return {}; }
  void mnuHideClick() override { Hides++; }
  void acEditSiteExecute() override { Edits++; }
  void acAddAsNewSiteExecute() override { AddsFromPane++; }
  void SetSiteDialogText(const std::string& Text) override { SiteDialogText = Text; }
  void CallDelayedAddSite(intptr_t) override { AddDialogs.push_back(SiteDialogText); }

  bool Balloons = true;
  bool SampleHosts = false;
  int StatusUpdates = 0;
  std::vector<TBalloon> Shown;
  bool ShellOnly = false;
  int LastBrowser = 0;
  int Hides = 0, Edits = 0, AddsFromPane = 0;
  std::string SiteDialogText;
  std::vector<std::string> AddDialogs;  // the text each Add Website dialog opened with
};

class PanelFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The catalogue's built-in groups (ids 10000001.. in the order Uncategorized, "3 hourly",
  // "Daily", "Weekly", "Monthly").
  static constexpr int kUncategorized = 10000001;
  static constexpr int kThreeHourly = 10000002;
  static constexpr int kDaily = 10000003;
  static constexpr int kWeekly = 10000004;
  static constexpr int kMonthly = 10000005;

  // A site in the catalogue, entered as the panel would send it (stamp 1).
  TServiceSite* AddServiceSite(int id, const std::string& host, const std::string& res,
                               int groupId, int stamp = 1);
  TServiceSite* ServiceSite(int id) const { return service->FindSiteByID(id); }
  // One network-activity record as the catalogue sends it; returns its row.
  TTreeNode* SendVisited(int id, const std::string& host, const std::string& res,
                         const std::string& referer = "", uint32_t count = 1);
  // The first push: the panel takes every group and site.
  void FirstPush() { service->PushToPanel(); }
  // A fresh catalogue and panel on the same trees, as the next run of the program has them (the
  // queued calls of the old panel run first).
  void Restart();
  TSite* PanelSite(int id) const;
  TTimeGroup* PanelGroup(int id) const { return panel->FindGroupByID(id, false); }
  TCellData* GroupCell(int id) const { return panel->FindGroupCell(PanelGroup(id)); }
  // Ids of the site rows directly under node (nullptr: the top level).
  std::vector<int> SiteRows(TTreeNode* node) const;
  // The group's rows as the clock now has them: the rows OK to visit, then the lately-visited
  // node holding the lately visited rows; each part ascending by last visit; the group's counts
  // those of the two parts. Call after a refresh.
  testing::AssertionResult RowsInOrder(const TTimeGroup* group) const;
  // Captions of the header rows, top to bottom.
  std::vector<std::string> HeaderCaptions() const;
  // Hosts of the network-activity rows, top to bottom.
  std::vector<std::string> PaneHosts() const;

  TTestHub hub;
  TTestPanelHost host;
  std::unique_ptr<TVirtualTree> mainView;
  std::unique_ptr<TVirtualTree> visitedView;
  std::unique_ptr<TServiceApp> service;
  std::unique_ptr<TPanelApp> panel;
  SYSTEMTIME clock{};  // what the panel reads as the local time
};
