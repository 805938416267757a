// The exchange between the catalogue service and the panel model, both real, in both directions.
#include <algorithm>
#include <string>
#include <tuple>

#include "panelFixture.h"
#include "support/tempfiles.h"

namespace {

class ExchangeTest : public PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    AddServiceSite(10000101, "www.alpha.example", "/", kDaily);
    AddServiceSite(10000102, "beta.example", "/news", kThreeHourly);
    AddServiceSite(10000103, "gamma.example", "/", kWeekly);
  }
};

TEST_F(ExchangeTest, FirstPushBuildsEverythingAndTakesVersionOne) {
  ASSERT_EQ(panel->SitesVersion, 0);
  ASSERT_EQ(panel->GroupsVersion, 0);
  FirstPush();

  EXPECT_EQ(panel->SitesVersion, 1);
  EXPECT_EQ(panel->GroupsVersion, 1);
  EXPECT_EQ(panel->GroupCells.size(), 5u);
  ASSERT_EQ(panel->SiteCells.size(), 3u);
  // Headers stand in order of their period; the empty Uncategorized header is dropped.
  EXPECT_EQ(HeaderCaptions(),
            (std::vector<std::string>{"3 hourly", "Daily", "Weekly", "Monthly"}));
  EXPECT_EQ(PanelGroup(kUncategorized)->HeaderNode, nullptr);
  EXPECT_EQ(SiteRows(PanelGroup(kDaily)->HeaderNode), std::vector<int>{10000101});
  EXPECT_EQ(SiteRows(PanelGroup(kThreeHourly)->HeaderNode), std::vector<int>{10000102});
  const TSite* alpha = PanelSite(10000101);
  EXPECT_EQ(alpha->Host, "www.alpha.example");
  EXPECT_EQ(alpha->Group, PanelGroup(kDaily));
  EXPECT_EQ(alpha->Version, 1);

  // Later pushes change nothing with equal versions.
  service->PushToPanel();
  EXPECT_EQ(panel->SiteCells.size(), 3u);
  EXPECT_EQ(panel->SitesVersion, 1);
}

TEST_F(ExchangeTest, ADeletedSiteLeavesTheServiceWithinOnePanelPush) {
  FirstPush();
  hub.Mask = 1;
  panel->DeleteSite(PanelSite(10000102), true);
  EXPECT_EQ(panel->SitesVersion, 2);
  ASSERT_NE(ServiceSite(10000102), nullptr);

  panel->PushToService();
  EXPECT_EQ(ServiceSite(10000102), nullptr);
  EXPECT_NE(ServiceSite(10000101), nullptr);
  EXPECT_EQ(service->SitesVersion, 2);
  EXPECT_EQ(hub.CountLines("Deleted site beta.example"), 1);

  // The service pushes again and the panel does not get the site back.
  service->PushToPanel();
  EXPECT_EQ(PanelSite(10000102), nullptr);
  EXPECT_EQ(panel->SiteCells.size(), 2u);
}

TEST_F(ExchangeTest, ExpandedFlagsReachTheServiceWithoutRaisingAStamp) {
  FirstPush();
  TTimeGroup* daily = PanelGroup(kDaily);
  const int stamp = service->FindGroupByID(kDaily, false)->Stamp;
  mainView->SetExpanded(daily->HeaderNode, true);

  panel->PushToService();
  const TTimeGroup* serviceDaily = service->FindGroupByID(kDaily, false);
  EXPECT_EQ(serviceDaily->GroupExpanded, 1);
  EXPECT_EQ(serviceDaily->Stamp, stamp);
  EXPECT_EQ(daily->Stamp, stamp);

  // The service's next push carries the flag back under the same stamp: the panel's group keeps
  // its own flag, so a header made again later does not open by itself.
  ASSERT_EQ(daily->GroupExpanded, 0);
  service->PushToPanel();
  EXPECT_EQ(daily->GroupExpanded, 0);

  // Collapsing reaches the service the same way.
  mainView->SetExpanded(daily->HeaderNode, false);
  panel->PushToService();
  EXPECT_EQ(service->FindGroupByID(kDaily, false)->GroupExpanded, 0);
}

TEST_F(ExchangeTest, WhileThePanelIsAheadTheServiceSendsOnlyTheHistory) {
  FirstPush();
  auto site = std::make_unique<TSite>(panel->NewSiteID());
  site->Host = "delta.example";
  site->Resource = "/";
  ASSERT_NE(panel->AddGroupOrSite(PanelGroup(kDaily), std::move(site), true), nullptr);
  EXPECT_EQ(panel->SitesVersion, 2);

  // A visit in the catalogue and a request in the history.
  ServiceSite(10000101)->Counters.LastAcc = MakeTime(2024, 5, 10, 11, 0, 0);
  ServiceSite(10000101)->Counters.AccCnt = 4;
  service->ExArgs.Visited.Host = "unlisted.example";
  service->ExArgs.Visited.Resource = "/";
  service->ExArgs.Visited.Referer = "";
  service->RecordVisit();

  service->PushToPanel();
  EXPECT_EQ(PanelSite(10000101)->Counters.AccCnt, 0u);  // catalogue not sent
  EXPECT_EQ(PaneHosts(), std::vector<std::string>{"unlisted.example"});
  EXPECT_EQ(panel->SitesVersion, 2);

  panel->PushToService();
  ASSERT_NE(ServiceSite(panel->LastSiteID), nullptr);
  EXPECT_EQ(ServiceSite(panel->LastSiteID)->Host, "delta.example");
  EXPECT_EQ(service->SitesVersion, 2);

  service->PushToPanel();
  EXPECT_EQ(PanelSite(10000101)->Counters.AccCnt, 4u);
  EXPECT_EQ(panel->SiteCells.size(), 4u);
}

TEST_F(ExchangeTest, AReusedHistoryNodeReplacesItsRowInOnePush) {
  FirstPush();
  auto request = [this](const std::string& address) {
    service->ExArgs.Visited.Host = address;
    service->ExArgs.Visited.Resource = "/";
    service->ExArgs.Visited.Referer = "";
    service->RecordVisit();
  };
  // More requests than the history holds: it is full and re-uses its oldest node from now on.
  const int requests = 150;
  for (int i = 0; i < requests; i++) request("h" + std::to_string(i) + ".example");
  service->PushToPanel();
  const size_t rows = panel->VisitedCells.size();
  ASSERT_GT(rows, 50u);
  ASSERT_LT(rows, size_t(requests));
  const std::string oldest = "h" + std::to_string(requests - rows) + ".example";
  int oldestId = 0;
  for (const auto& cell : panel->VisitedCells)
    if (cell->Visited->Host == oldest) oldestId = cell->Visited->Id;
  ASSERT_NE(oldestId, 0);

  request("newcomer.example");
  service->PushToPanel();
  EXPECT_EQ(panel->VisitedCells.size(), rows);
  EXPECT_EQ(visitedView->RootNodeCount(), int(rows));
  EXPECT_EQ(panel->FindVisitedCell(oldestId), nullptr);
  const auto hosts = PaneHosts();
  EXPECT_EQ(std::count(hosts.begin(), hosts.end(), "newcomer.example"), 1);
  EXPECT_EQ(std::count(hosts.begin(), hosts.end(), oldest), 0);
}

TEST_F(ExchangeTest, AGroupRecordWithoutAGreaterStampLeavesThePanelGroup) {
  FirstPush();
  const TTimeGroup* daily = PanelGroup(kDaily);
  TTreeNode* const header = daily->HeaderNode;
  ASSERT_NE(header, nullptr);
  TTimeGroup* serviceDaily = service->FindGroupByID(kDaily, false);
  serviceDaily->Caption = "Every day";
  serviceDaily->Enabled = 0;
  serviceDaily->GroupExpanded = 1;
  serviceDaily->SplitterExpanded = 1;
  serviceDaily->FixedTag = 0;
  serviceDaily->Minutes = 5;
  // Caption, Enabled, GroupExpanded, SplitterExpanded, FixedTag, Minutes.
  const auto fields = [daily] {
    return std::make_tuple(daily->Caption, daily->Enabled, daily->GroupExpanded,
                           daily->SplitterExpanded, daily->FixedTag, daily->Minutes);
  };
  service->PushToPanel();
  EXPECT_EQ(fields(), std::make_tuple(std::string("Daily"), 1, 0, 0, 3, 960));

  // A greater stamp brings all six; the header stays (only enabling and disabling move it).
  serviceDaily->Stamp++;
  service->PushToPanel();
  EXPECT_EQ(daily->Stamp, serviceDaily->Stamp);
  EXPECT_EQ(fields(), std::make_tuple(std::string("Every day"), 0, 1, 1, 0, 5));
  EXPECT_EQ(daily->HeaderNode, header);
}

TEST_F(ExchangeTest, AnUnchangedLastVisitOnlyRefreshesTheCounters) {
  ServiceSite(10000101)->Counters.LastAcc = MakeTime(2024, 5, 10, 11, 0, 0);
  FirstPush();
  panel->RefreshGroups();
  TSite* alpha = PanelSite(10000101);
  ASSERT_TRUE(alpha->Lately);
  TTreeNode* row = panel->FindSiteCell(alpha)->Node;
  TTreeNode* parent = row->Parent();
  const int index = row->Index();

  ServiceSite(10000101)->Counters.AccCnt = 9;
  ServiceSite(10000101)->LastReferer = "http://elsewhere.example/";
  clock = MakeTime(2024, 5, 10, 11, 30, 0);
  service->PushToPanel();
  EXPECT_EQ(alpha->Counters.AccCnt, 9u);
  EXPECT_EQ(alpha->LastReferer, "");  // the referrer comes with a new visit only
  EXPECT_EQ(row->Parent(), parent);
  EXPECT_EQ(row->Index(), index);
  EXPECT_TRUE(host.Shown.empty());
}

TEST_F(ExchangeTest, ASiteOfAnUnknownGroupIsFiledUnderUncategorized) {
  AddServiceSite(10000104, "lost.example", "/", 424242);
  // The service files it under Uncategorized itself; the panel does the same with a record
  // naming a group nobody has.
  FirstPush();
  RSite_ExThread_transfer& r = panel->ExArgs.Site;
  r = RSite_ExThread_transfer{};
  r.ListVersion = 1;
  r.ID = 555;
  r.Stamp = 0;
  r.Host = "orphan.example";
  r.GroupID = 777777;
  panel->UpdateSiteFromTransfer();
  TTimeGroup* uncategorized = PanelGroup(kUncategorized);
  EXPECT_EQ(PanelSite(555)->Group, uncategorized);
  EXPECT_EQ(PanelSite(10000104)->Group, uncategorized);
  ASSERT_NE(uncategorized->HeaderNode, nullptr);
  EXPECT_EQ(SiteRows(uncategorized->HeaderNode).size(), 2u);
}

TEST_F(ExchangeTest, ASiteMovedInThePanelTakesItsNewGroupToTheService) {
  ServiceSite(10000102)->Counters.AccCnt = 7;
  ServiceSite(10000102)->FilterPeriod = 600;
  FirstPush();
  TSite* beta = PanelSite(10000102);
  EXPECT_EQ(beta->FilterPeriod, 600);  // taken with the site's stamp, sent back unchanged
  panel->MoveSiteToGroup(beta, PanelGroup(kMonthly));
  EXPECT_EQ(beta->Version, 2);
  beta->Counters.AccCnt = 1;  // the panel's counters never reach the service

  panel->PushToService();
  const TServiceSite* serviceBeta = ServiceSite(10000102);
  EXPECT_EQ(serviceBeta->Group->ID, kMonthly);
  EXPECT_EQ(serviceBeta->Stamp, 2);
  EXPECT_EQ(serviceBeta->FilterPeriod, 600);
  EXPECT_EQ(serviceBeta->Counters.AccCnt, 7u);

  // The service's pushes keep the panel's placement.
  service->PushToPanel();
  EXPECT_EQ(beta->Group, PanelGroup(kMonthly));
  EXPECT_EQ(beta->Counters.AccCnt, 7u);
}

TEST_F(ExchangeTest, AGroupDeletedInThePanelLeavesTheServiceAndItsSitesFollow) {
  FirstPush();
  TTimeGroup* custom = panel->CreateGroup(panel->NewGroupID());
  custom->Caption = "Hourly";
  custom->Enabled = 1;
  custom->Minutes = 60;
  panel->AddGroupOrSite(custom, nullptr, true);
  panel->PushToService();
  ASSERT_NE(service->FindGroupByID(custom->ID, false), nullptr);

  panel->MoveSiteToGroup(PanelSite(10000101), custom);
  panel->PushToService();
  ASSERT_EQ(ServiceSite(10000101)->Group->ID, custom->ID);

  panel->DeleteGroup(custom, true);
  EXPECT_EQ(PanelSite(10000101)->Group, PanelGroup(kUncategorized));
  panel->PushToService();
  EXPECT_EQ(service->FindGroupByID(custom->ID, false), nullptr);
  EXPECT_EQ(ServiceSite(10000101)->Group->ID, kUncategorized);
  EXPECT_EQ(service->GroupsVersion, panel->GroupsVersion);
}

TEST_F(ExchangeTest, ADisabledGroupDeletedInThePanelTakesItsSitesToUncategorized) {
  FirstPush();
  // A custom group without a header (disabled, as the settings file may have it) and a site
  // filed under it, known to the catalogue.
  TTimeGroup* hidden = panel->CreateGroup(panel->NewGroupID());
  hidden->Caption = "Hidden";
  hidden->Minutes = 60;
  panel->AddGroupOrSite(hidden, nullptr, true);
  auto site = std::make_unique<TSite>(panel->NewSiteID());
  site->Host = "filed.example";
  site->Resource = "/";
  TCellData* cell = panel->AddGroupOrSite(hidden, std::move(site), true);
  ASSERT_NE(cell, nullptr);
  ASSERT_EQ(hidden->HeaderNode, nullptr);
  panel->PushToService();
  ASSERT_EQ(ServiceSite(cell->Site->ID)->Group->ID, hidden->ID);

  panel->DeleteGroup(hidden, true);
  TTimeGroup* uncategorized = PanelGroup(kUncategorized);
  EXPECT_EQ(cell->Site->Group, uncategorized);
  EXPECT_EQ(cell->Site->HomeGroup, hidden);
  ASSERT_NE(uncategorized->HeaderNode, nullptr);
  EXPECT_EQ(cell->Node->Parent(), uncategorized->HeaderNode);

  panel->PushToService();
  EXPECT_EQ(service->FindGroupByID(hidden->ID, false), nullptr);
  EXPECT_EQ(ServiceSite(cell->Site->ID)->Group->ID, kUncategorized);
  EXPECT_EQ(ServiceSite(cell->Site->ID)->Stamp, cell->Site->Version);
}

// A site whose group is switched off stands under Uncategorized but keeps its own group in the
// catalogue: the settings file names that group, the next run parks the site again, and the
// group switched on there takes it back. The switch itself reaches the file each time, also
// when the group's header was open (its expanded flags then do not change).
TEST_F(ExchangeTest, AParkedSiteKeepsItsOwnGroupThroughTheSettingsFile) {
  testsupport::TTempDir dir("parked");
  ASSERT_TRUE(dir.Made());
  const std::string file = dir.Path() + "/def_conf.vwt";
  FirstPush();
  TTimeGroup* daily = PanelGroup(kDaily);
  mainView->SetExpanded(daily->HeaderNode, true);
  panel->PushToService();
  ASSERT_EQ(service->FindGroupByID(kDaily, false)->GroupExpanded, 1);

  panel->SetGroupEnabled(daily, false);
  EXPECT_EQ(PanelSite(10000101)->Group, PanelGroup(kUncategorized));
  panel->PushToService();
  EXPECT_EQ(service->FindGroupByID(kDaily, false)->Enabled, 0);
  EXPECT_EQ(ServiceSite(10000101)->Group->ID, kDaily);
  service->PushToPanel();  // the catalogue's pushes leave the site parked
  EXPECT_EQ(PanelSite(10000101)->Group, PanelGroup(kUncategorized));
  EXPECT_EQ(PanelSite(10000101)->HomeGroup, daily);
  service->SaveSettingsToFile(file);

  // Each run reads the file the run before wrote; the sites get new ids.
  auto nextRun = [&] {
    Restart();
    service->SettingsFileName = file;
    service->LoadSettings();
    FirstPush();
    hub.RunDeferred();
  };
  auto alpha = [this]() -> TSite* {
    for (const auto& cell : panel->SiteCells)
      if (cell->Site->Host == "www.alpha.example") return cell->Site.get();
    return nullptr;
  };

  nextRun();
  daily = PanelGroup(kDaily);
  TTimeGroup* uncategorized = PanelGroup(kUncategorized);
  ASSERT_NE(alpha(), nullptr);
  EXPECT_EQ(daily->Enabled, 0);
  EXPECT_EQ(daily->HeaderNode, nullptr);
  EXPECT_EQ(alpha()->Group, uncategorized);
  EXPECT_EQ(alpha()->HomeGroup, daily);
  ASSERT_NE(uncategorized->HeaderNode, nullptr);
  EXPECT_EQ(SiteRows(uncategorized->HeaderNode), std::vector<int>{alpha()->ID});
  panel->PushToService();
  service->PushToPanel();
  EXPECT_EQ(alpha()->HomeGroup, daily);

  panel->SetGroupEnabled(daily, true);
  ASSERT_NE(daily->HeaderNode, nullptr);
  EXPECT_EQ(alpha()->Group, daily);
  EXPECT_EQ(alpha()->HomeGroup, nullptr);
  EXPECT_EQ(SiteRows(daily->HeaderNode), std::vector<int>{alpha()->ID});
  EXPECT_EQ(uncategorized->HeaderNode, nullptr);  // left empty
  panel->PushToService();
  service->SaveSettingsToFile(file);

  nextRun();
  daily = PanelGroup(kDaily);
  EXPECT_EQ(daily->Enabled, 1);
  ASSERT_NE(daily->HeaderNode, nullptr);
  ASSERT_NE(alpha(), nullptr);
  EXPECT_EQ(alpha()->Group, daily);
  EXPECT_EQ(alpha()->HomeGroup, nullptr);
  EXPECT_EQ(SiteRows(daily->HeaderNode), std::vector<int>{alpha()->ID});
}

}  // namespace
