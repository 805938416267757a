// The panel model's own operations: identifiers, groups enabled and disabled, moves, deletes,
// focus.
#include <optional>

#include "panelFixture.h"

namespace {

// Exercises the panel model directly: id allocation, switching groups off and on, moving and
// deleting sites and groups, focus and lookups. Every test starts from four catalogue sites (two
// daily, one weekly, one uncategorized) pushed to the panel, with the deferred queue already run.
// Switching a group off parks its sites under Uncategorized, with HomeGroup naming the group they
// belong to. Switching it on, or moving a site to its own group, clears HomeGroup again, and each
// move that changes where a site belongs raises its Version. Tests read the tree through SiteRows
// and HeaderCaptions; expands queued in hub take effect only on RunDeferred.
class ModelTest : public PanelFixture {
 protected:
  // The sites go into the catalogue before FirstPush, so the panel gets them in one push. Running
  // the deferred queue afterwards empties it, so a test that counts queued items sees only what it
  // queues itself.
  void SetUp() override {
    PanelFixture::SetUp();
    AddServiceSite(10000101, "alpha.example", "/", kDaily);
    AddServiceSite(10000102, "beta.example", "/", kDaily);
    AddServiceSite(10000103, "gamma.example", "/", kWeekly);
    AddServiceSite(10000104, "plain.example", "/", kUncategorized);
    FirstPush();
    hub.RunDeferred();
  }

  // Builds a site in the panel alone, without the catalogue, and returns the cell AddGroupOrSite
  // makes for it, so a test can reach its node and site.
  TCellData* AddPanelSite(int id, TTimeGroup* group, const std::string& hostName) {
    auto site = std::make_unique<TSite>(id);
    site->Host = hostName;
    site->Resource = "/";
    return panel->AddGroupOrSite(group, std::move(site), true);
  }
};

// Sites 10001 to 10003 are added directly and leave LastSiteID at 10000, yet NewSiteID answers
// 10004: it steps past ids in use. After 10004 is deleted the next answer is 10005, not 10004
// again.
TEST_F(ModelTest, NewSiteIDSkipsIdsInUseAndNeverReusesOne) {
  for (int id : {10001, 10002, 10003}) AddPanelSite(id, PanelGroup(kDaily), "s.example");
  EXPECT_EQ(panel->LastSiteID, 10000);
  EXPECT_EQ(panel->NewSiteID(), 10004);
  AddPanelSite(10004, PanelGroup(kDaily), "t.example");
  panel->DeleteSite(PanelSite(10004), true);
  EXPECT_EQ(panel->NewSiteID(), 10005);
  // Group ids: the same rule over the groups.
  EXPECT_EQ(panel->NewGroupID(), 10001);
  // Group 10002 is made directly, so NewGroupID, which last answered 10001, now steps past 10002
  // to 10003.
  TTimeGroup* g = panel->CreateGroup(10002);
  g->Enabled = 1;
  panel->AddGroupOrSite(g, nullptr, true);
  EXPECT_EQ(panel->NewGroupID(), 10003);
}

TEST_F(ModelTest, DisablingAndEnablingAGroupParksAndRestoresExactlyItsSites) {
  TTimeGroup* daily = PanelGroup(kDaily);
  TTimeGroup* uncategorized = PanelGroup(kUncategorized);
  ASSERT_NE(uncategorized->HeaderNode, nullptr);  // plain.example lives there

  // Switching Daily off removes its header and its cell's node; both of its sites move under
  // Uncategorized, each counted as one change of Version.
  panel->SetGroupEnabled(daily, false);
  EXPECT_EQ(daily->Enabled, 0);
  EXPECT_EQ(daily->HeaderNode, nullptr);
  EXPECT_EQ(GroupCell(kDaily)->Node, nullptr);
  for (int id : {10000101, 10000102}) {
    EXPECT_EQ(PanelSite(id)->Group, uncategorized);
    EXPECT_EQ(PanelSite(id)->HomeGroup, daily);
    EXPECT_EQ(PanelSite(id)->Version, 2);
  }
  EXPECT_EQ(SiteRows(uncategorized->HeaderNode).size(), 3u);

  // One parked site is moved elsewhere by the user: it stays where the user put it.
  panel->MoveSiteToGroup(PanelSite(10000102), PanelGroup(kWeekly));

  // Only 10000101 comes back: 10000102 was moved to Weekly meanwhile, so Daily no longer holds it.
  // The header returns to its place by period.
  panel->SetGroupEnabled(daily, true);
  EXPECT_EQ(daily->Enabled, 1);
  ASSERT_NE(daily->HeaderNode, nullptr);
  EXPECT_EQ(SiteRows(daily->HeaderNode), std::vector<int>{10000101});
  EXPECT_EQ(PanelSite(10000101)->HomeGroup, nullptr);
  EXPECT_EQ(PanelSite(10000102)->Group, PanelGroup(kWeekly));
  EXPECT_EQ(PanelSite(10000104)->Group, uncategorized);
  EXPECT_EQ(HeaderCaptions(),
            (std::vector<std::string>{"Uncategorized", "3 hourly", "Daily", "Weekly", "Monthly"}));
}

TEST_F(ModelTest, DisablingCreatesTheUncategorizedHeaderAndEnablingDropsItWhenEmpty) {
  // Deleting the only uncategorized site leaves its header in place; RemoveEmptyUncategorized
  // takes it away, so the test starts without one.
  panel->DeleteSite(PanelSite(10000104), true);
  panel->RemoveEmptyUncategorized();
  TTimeGroup* uncategorized = PanelGroup(kUncategorized);
  ASSERT_EQ(uncategorized->HeaderNode, nullptr);

  TTimeGroup* weekly = PanelGroup(kWeekly);
  // Parking a site needs an Uncategorized header, so one is made here.
  panel->SetGroupEnabled(weekly, false);
  ASSERT_NE(uncategorized->HeaderNode, nullptr);
  EXPECT_EQ(SiteRows(uncategorized->HeaderNode), std::vector<int>{10000103});

  // Switching Weekly back on empties Uncategorized, and its header and cell node go with it.
  panel->SetGroupEnabled(weekly, true);
  EXPECT_EQ(uncategorized->HeaderNode, nullptr);
  EXPECT_EQ(GroupCell(kUncategorized)->Node, nullptr);
  EXPECT_EQ(SiteRows(weekly->HeaderNode), std::vector<int>{10000103});
}

TEST_F(ModelTest, ASiteFiledUnderADisabledGroupIsParkedJudgedAndJoinsItsHeaderWhenEnabled) {
  TTimeGroup* weekly = PanelGroup(kWeekly);
  TTimeGroup* uncategorized = PanelGroup(kUncategorized);
  panel->SetGroupEnabled(weekly, false);
  // Added while the group is off (the Add Website dialog lists such groups): it stands with the
  // group's other sites under Uncategorized and keeps the group as its own.
  TCellData* cell = AddPanelSite(10001, weekly, "late.example");
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->Site->Group, uncategorized);
  EXPECT_EQ(cell->Site->HomeGroup, weekly);
  // OwnGroup answers the group the site belongs to, here the parked HomeGroup rather than the
  // group it is shown in.
  EXPECT_EQ(panel->OwnGroup(cell->Site.get()), weekly);
  ASSERT_NE(cell->Node->Parent(), nullptr);
  EXPECT_EQ(cell->Node->Parent(), uncategorized->HeaderNode);
  // Without a header node there are no rows to list.
  EXPECT_EQ(SiteRows(nullptr), std::vector<int>{});

  // There it is judged: a visit makes it lately visited, and the status line counts it so.
  panel->RefreshGroups();
  EXPECT_TRUE(cell->Site->StateKnown);
  EXPECT_FALSE(cell->Site->Lately);
  // Thirty seconds ago lies within Uncategorized's one-minute period. PlaceSite moves the row to
  // match the changed visit before the refresh judges it.
  cell->Site->Counters.LastAcc = AddMs(clock, -30 * 1000);  // within Uncategorized's minute
  panel->PlaceSite(cell);
  panel->RefreshGroups();
  EXPECT_TRUE(cell->Site->Lately);
  EXPECT_EQ(uncategorized->LatelyCount, 1);
  EXPECT_TRUE(RowsInOrder(uncategorized));
  // Five sites: the fixture's four plus the one added here.
  EXPECT_EQ(panel->StatusText(), "Sites: 5 (OK to visit: 4, lately visited: 1)");
  // Set back to never visited, so on enabling it sorts with 10000103 by order of placing, not by
  // visit.
  cell->Site->Counters.LastAcc = SYSTEMTIME{};
  panel->PlaceSite(cell);
  panel->RefreshGroups();

  panel->SetGroupEnabled(weekly, true);
  ASSERT_NE(weekly->HeaderNode, nullptr);
  EXPECT_EQ(cell->Node->Parent(), weekly->HeaderNode);
  EXPECT_EQ(cell->Site->HomeGroup, nullptr);
  // Neither was visited: they keep the order they had.
  EXPECT_EQ(SiteRows(weekly->HeaderNode), (std::vector<int>{10000103, 10001}));
  panel->RefreshGroups();
  EXPECT_EQ(weekly->OkCount, 2);  // the due rule sees it in its own group again

  // Several such rows, made in another order than that of their visits, go in by last visit,
  // among the sites the group gets back from Uncategorized.
  panel->SetGroupEnabled(weekly, false);
  // A negative hoursAgo stands for never visited.
  const struct { int id; int64_t hoursAgo; } added[] = {
      {10003, 30}, {10004, -1}, {10005, 200}, {10006, 2}, {10007, 400}};
  for (const auto& a : added) {
    AddPanelSite(a.id, weekly, "s.example")->Site->Counters.LastAcc =
        a.hoursAgo < 0 ? SYSTEMTIME{} : AddMs(clock, -a.hoursAgo * 3600 * 1000);
  }
  PanelSite(10000103)->Counters.LastAcc = AddMs(clock, -100 * 3600 * 1000);
  panel->SetGroupEnabled(weekly, true);
  // Weekly's period is 10080 minutes, or 168 hours. The never-visited 10001 and 10004 come first
  // in order of placing, then 10007 at 400 h and 10005 at 200 h are due. 10000103 at 100 h, 10003
  // at 30 h and 10006 at 2 h were all visited within 168 h, so they sit under the lately-visited
  // node, oldest first.
  EXPECT_EQ(SiteRows(weekly->HeaderNode), (std::vector<int>{10001, 10004, 10007, 10005}));
  EXPECT_EQ(SiteRows(panel->FindGroupCell(weekly)->LatelyNode),
            (std::vector<int>{10000103, 10003, 10006}));
  EXPECT_TRUE(RowsInOrder(weekly));
}

TEST_F(ModelTest, EnablingAGroupThatHasAHeaderChangesNothing) {
  TTimeGroup* daily = PanelGroup(kDaily);
  daily->Enabled = 0;  // as a record with a greater stamp may leave it
  TTreeNode* header = daily->HeaderNode;
  // The header still exists, so the call returns at once: Enabled stays 0 and the header node is
  // kept.
  panel->SetGroupEnabled(daily, true);
  EXPECT_EQ(daily->Enabled, 0);
  EXPECT_EQ(daily->HeaderNode, header);
}

TEST_F(ModelTest, MovesToADisabledOrTheSameGroup) {
  TSite* alpha = PanelSite(10000101);
  TTimeGroup* monthly = PanelGroup(kMonthly);
  TTimeGroup* uncategorized = PanelGroup(kUncategorized);
  panel->SetGroupEnabled(monthly, false);
  // Moving into a switched-off group parks the site under Uncategorized and records Monthly as its
  // own group; that is one change of Version.
  panel->MoveSiteToGroup(alpha, monthly);
  EXPECT_EQ(alpha->Group, uncategorized);
  EXPECT_EQ(alpha->HomeGroup, monthly);  // parked: Monthly is its own group
  EXPECT_EQ(alpha->Version, 2);
  // Its own group again, or another switched-off group without a row to move.
  panel->MoveSiteToGroup(alpha, monthly);
  // Its own group again: nothing moves and Version stays.
  EXPECT_EQ(alpha->Version, 2);
  TTimeGroup* weekly = PanelGroup(kWeekly);
  panel->SetGroupEnabled(weekly, false);
  panel->MoveSiteToGroup(alpha, weekly);
  EXPECT_EQ(alpha->HomeGroup, weekly);
  // Only the own group changes and the row stays under Uncategorized, yet Version still rises.
  EXPECT_EQ(alpha->Version, 3);
  EXPECT_EQ(alpha->Group, uncategorized);

  // Uncategorized itself as the site's own group.
  panel->MoveSiteToGroup(alpha, uncategorized);
  EXPECT_EQ(alpha->HomeGroup, nullptr);
  EXPECT_EQ(alpha->Version, 4);
  TTimeGroup twin(kUncategorized);  // another object with the same id
  twin.Enabled = 1;
  // A different object carrying the same id leaves Version at 4 both ways, which shows moves
  // compare groups by id.
  panel->MoveSiteToGroup(alpha, &twin);
  panel->MoveSiteToGroup(alpha, uncategorized);
  EXPECT_EQ(alpha->Group, uncategorized);
  EXPECT_EQ(alpha->Version, 4);

  // Switched on, Weekly gets back only what is still its own.
  panel->SetGroupEnabled(weekly, true);
  // Alpha now belongs to Uncategorized, so Weekly takes back only 10000103.
  EXPECT_EQ(alpha->Group, uncategorized);
  EXPECT_EQ(SiteRows(weekly->HeaderNode), std::vector<int>{10000103});
}

TEST_F(ModelTest, DeletingTheFocusedSiteFocusesTheNextRowOrThePreviousOne) {
  TTreeNode* header = PanelGroup(kDaily)->HeaderNode;
  mainView->SetExpanded(header, true);
  const std::vector<int> rows = SiteRows(header);
  ASSERT_EQ(rows.size(), 2u);
  TTreeNode* first = panel->FindSiteCellByID(rows[0])->Node;
  TTreeNode* second = panel->FindSiteCellByID(rows[1])->Node;

  mainView->SetFocusedNode(first);
  // Deleting the focused first row hands focus and selection to the next row.
  panel->DeleteSite(PanelSite(rows[0]), true);
  EXPECT_EQ(mainView->FocusedNode(), second);
  EXPECT_TRUE(mainView->IsSelected(second));

  // The last visible row: the previous one (here its header) takes the focus.
  panel->MoveSiteToGroup(PanelSite(10000103), PanelGroup(kMonthly));
  TTreeNode* monthly = PanelGroup(kMonthly)->HeaderNode;
  mainView->SetExpanded(monthly, true);
  TTreeNode* last = panel->FindSiteCellByID(10000103)->Node;
  // Site 10000103 is moved to Monthly and its header opened, which makes its row the last visible
  // row in the tree.
  ASSERT_EQ(mainView->GetLastVisible(), last);
  mainView->SetFocusedNode(last);
  panel->DeleteSite(PanelSite(10000103), true);
  EXPECT_EQ(mainView->FocusedNode(), monthly);
}

TEST_F(ModelTest, FocusedItemOfASiteAHeaderAndALatelyRow) {
  // A visit at a fixed time; the assert below checks that it falls within Daily's period, so a
  // lately-visited node exists.
  ServiceSite(10000101)->Counters.LastAcc = MakeTime(2024, 5, 10, 11, 0, 0);
  service->PushToPanel();
  panel->RefreshGroups();
  TCellData* dailyCell = GroupCell(kDaily);
  ASSERT_NE(dailyCell->LatelyNode, nullptr);

  struct Case { TTreeNode* node; TSite* site; TTimeGroup* group; };
  const Case cases[] = {
      {panel->FindSiteCellByID(10000101)->Node, PanelSite(10000101), nullptr},
      {dailyCell->Node, nullptr, PanelGroup(kDaily)},
      {dailyCell->LatelyNode, nullptr, PanelGroup(kDaily)},
  };
  for (const Case& c : cases) {
    mainView->SetFocusedNode(c.node);
    // Both outputs start as non-null junk, so the checks prove GetFocusedItem writes null into the
    // pointer of the kind not focused.
    TSite* site = reinterpret_cast<TSite*>(1);
    TTimeGroup* group = reinterpret_cast<TTimeGroup*>(1);
    panel->GetFocusedItem(&site, &group);
    EXPECT_EQ(site, c.site);
    EXPECT_EQ(group, c.group);
  }
  mainView->SetFocusedNode(nullptr);
  TSite* site = PanelSite(10000101);
  // With nothing focused the site comes back null, and a null group pointer is simply not written.
  panel->GetFocusedItem(&site, nullptr);
  EXPECT_EQ(site, nullptr);
}

TEST_F(ModelTest, DeletingAGroupParksItsSitesAndIgnoresItsQueuedExpand) {
  TTimeGroup* custom = panel->CreateGroup(panel->NewGroupID());
  custom->Caption = "Hourly";
  custom->Enabled = 1;
  custom->Minutes = 60;
  custom->GroupExpanded = 1;
  // Adding a group raises GroupsVersion by one, and deleting it raises it again.
  const int groupsVersion = panel->GroupsVersion;
  panel->AddGroupOrSite(custom, nullptr, true);
  EXPECT_EQ(panel->GroupsVersion, groupsVersion + 1);
  // Headers sort by period: 60 minutes places Hourly after Uncategorized's one minute and before 3
  // hourly.
  EXPECT_EQ(HeaderCaptions().at(1), "Hourly");  // after Uncategorized (1 minute)
  // GroupExpanded makes the new header queue one deferred expand.
  ASSERT_EQ(hub.queue.Count(), 1u);              // the header's deferred expand
  hub.RunDeferred();
  EXPECT_TRUE(mainView->IsExpanded(custom->HeaderNode));

  panel->MoveSiteToGroup(PanelSite(10000103), custom);
  TCellData* cell = panel->FindGroupCell(custom);
  panel->SetGroupEnabled(custom, false);
  panel->SetGroupEnabled(custom, true);  // queues another expand of the header
  panel->DeleteGroup(custom, true);
  EXPECT_EQ(panel->FindGroupCell(custom), nullptr);
  EXPECT_EQ(panel->GroupsVersion, groupsVersion + 2);
  EXPECT_EQ(PanelSite(10000103)->Group, PanelGroup(kUncategorized));
  // The deleted group's sites are parked, and HomeGroup still names the group they came from.
  EXPECT_EQ(PanelSite(10000103)->HomeGroup, custom);
  EXPECT_EQ(cell->Node, nullptr);
  hub.RunDeferred();  // the expand finds the cell gone from the list and does nothing
  EXPECT_EQ(HeaderCaptions(),
            (std::vector<std::string>{"Uncategorized", "3 hourly", "Daily", "Weekly", "Monthly"}));
}

TEST_F(ModelTest, SwitchingAGroupOffOrOnOrDeletingItPlacesEverySiteAndRefreshesOnce) {
  TTimeGroup* custom = panel->CreateGroup(panel->NewGroupID());
  custom->Caption = "Half-daily";
  custom->Enabled = 1;
  custom->Minutes = 720;
  panel->AddGroupOrSite(custom, nullptr, true);
  panel->PushToService();
  // An empty optional stands for a site never visited.
  auto addSite = [this](int id, int groupId, std::optional<int64_t> secondsAgo) {
    AddServiceSite(id, "s" + std::to_string(id) + ".example", "/", groupId)->Counters.LastAcc =
        secondsAgo ? AddMs(clock, -*secondsAgo * 1000) : SYSTEMTIME{};
    service->PushToPanel();
  };
  // Made in another order than that of their visits.
  addSite(34, custom->ID, 5 * 3600);
  addSite(31, custom->ID, std::nullopt);
  addSite(36, custom->ID, 2 * 3600);
  addSite(32, custom->ID, 30 * 3600);
  addSite(35, custom->ID, 30);
  addSite(33, custom->ID, 13 * 3600);
  addSite(37, kUncategorized, 20 * 3600);  // beside plain.example, never visited
  panel->RefreshGroups();
  TTimeGroup* uncategorized = PanelGroup(kUncategorized);
  // Uncategorized's period is one minute. The never-visited 10000104 and 31 lead in order of
  // placing, then 32, 37, 33, 34 and 36 by age (30, 20, 13, 5 and 2 hours). Only 35, visited 30
  // seconds ago, is lately visited.
  const std::vector<int> parked{10000104, 31, 32, 37, 33, 34, 36};
  ASSERT_EQ(SiteRows(custom->HeaderNode), (std::vector<int>{31, 32, 33}));

  int clockReads = 0;  // one per refresh of the tree
  // Replacing LocalTime counts clock reads; the panel reads the clock once per refresh, so one
  // read means one refresh.
  panel->LocalTime = [this, &clockReads] {
    clockReads++;
    return clock;
  };
  panel->SetGroupEnabled(custom, false);
  EXPECT_EQ(clockReads, 1);
  EXPECT_EQ(SiteRows(uncategorized->HeaderNode), parked);
  EXPECT_EQ(SiteRows(GroupCell(kUncategorized)->LatelyNode), std::vector<int>{35});
  EXPECT_TRUE(RowsInOrder(uncategorized));
  for (int id = 31; id <= 36; id++) EXPECT_EQ(PanelSite(id)->HomeGroup, custom) << id;

  clockReads = 0;
  panel->SetGroupEnabled(custom, true);
  EXPECT_EQ(clockReads, 1);
  EXPECT_EQ(SiteRows(custom->HeaderNode), (std::vector<int>{31, 32, 33}));
  // Half-daily's period is 720 minutes, or 12 hours: 32 (30 h) and 33 (13 h) are due after the
  // never-visited 31, while 34, 36 and 35 (5 h, 2 h, 30 s) are lately visited.
  EXPECT_EQ(SiteRows(panel->FindGroupCell(custom)->LatelyNode), (std::vector<int>{34, 36, 35}));
  EXPECT_TRUE(RowsInOrder(custom));
  EXPECT_EQ(SiteRows(uncategorized->HeaderNode), (std::vector<int>{10000104, 37}));
  EXPECT_EQ(GroupCell(kUncategorized)->LatelyNode, nullptr);
  for (int id = 31; id <= 36; id++) EXPECT_EQ(PanelSite(id)->HomeGroup, nullptr) << id;

  clockReads = 0;
  panel->DeleteGroup(custom, true);
  EXPECT_EQ(clockReads, 1);
  EXPECT_EQ(SiteRows(uncategorized->HeaderNode), parked);
  EXPECT_TRUE(RowsInOrder(uncategorized));
  for (int id = 31; id <= 36; id++) {
    EXPECT_EQ(PanelSite(id)->Group, uncategorized) << id;
    // Parked on switching off, returned on switching on, parked again on delete: three moves on
    // top of the starting Version.
    EXPECT_EQ(PanelSite(id)->Version, 4) << id;  // three moves
  }
}

TEST_F(ModelTest, FindsWithoutAnUncategorizedGroupShowTheFatalMessage) {
  TVirtualTree tree, pane;
  // A panel built bare, with no Uncategorized group at all.
  TPanelApp bare(&tree, &pane);
  TTimeGroup* g = bare.CreateGroup(7);
  g->Enabled = 1;
  bare.AddGroupOrSite(g, nullptr, false);
  EXPECT_EQ(bare.FindGroupByID(7, true), g);
  EXPECT_TRUE(hub.messages.empty());
  // A missed lookup with the second argument true finds no Uncategorized to fall back on, and the
  // fatal message is shown twice.
  EXPECT_EQ(bare.FindGroupByID(8, true), nullptr);
  ASSERT_EQ(hub.messages.size(), 2u);
  EXPECT_EQ(hub.messages[0], "Fatal Error: uncategorized time group not found2!?");
  EXPECT_EQ(hub.messages[1], "Fatal Error: uncategorized time group not found2!?");

  // A site whose group cannot be had is dropped.
  bare.ExArgs.Site.ID = 99;
  bare.ExArgs.Site.GroupID = 8;
  // Site 99 names group 8, which cannot be had, so no cell is made.
  bare.UpdateSiteFromTransfer();
  EXPECT_EQ(bare.FindSiteCellByID(99), nullptr);
  EXPECT_TRUE(bare.SiteCells.empty());
}

TEST_F(ModelTest, FindSiteByHostPathUsesTheSiteIdentityRule) {
  EXPECT_EQ(panel->FindSiteByHostPath("www.ALPHA.example", ""), PanelSite(10000101));
  EXPECT_EQ(panel->FindSiteByHostPath("alpha.example", "/x"), nullptr);
  EXPECT_EQ(panel->FindSiteByHostPath("WwW.alpha.example", "/"), nullptr);
}

}  // namespace
