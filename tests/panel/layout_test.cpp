// The due rule and the shape of the site tree.
#include <algorithm>

#include "panelFixture.h"

namespace {

class LayoutTest : public PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    FirstPush();
  }

  // A site of the catalogue, pushed to the panel; visited at `when` unless that is all zero.
  void AddSite(int id, int groupId, const SYSTEMTIME& when = SYSTEMTIME{}) {
    AddServiceSite(id, "site" + std::to_string(id) + ".example", "/", groupId)->Counters.LastAcc =
        when;
    service->PushToPanel();
  }
  // A new visit recorded by the catalogue and pushed to the panel.
  void Visit(int id, const SYSTEMTIME& when) {
    ServiceSite(id)->Counters.LastAcc = when;
    ServiceSite(id)->Counters.AccCnt++;
    service->PushToPanel();
  }
  SYSTEMTIME SecondsAgo(int64_t s) const { return AddMs(clock, -s * 1000); }
  TTreeNode* Header(int groupId) const { return PanelGroup(groupId)->HeaderNode; }
  TTreeNode* Lately(int groupId) const { return GroupCell(groupId)->LatelyNode; }
};

TEST_F(LayoutTest, DueRuleAndGaugeOfAThreeHourGroup) {
  struct Case { int id; int64_t secondsAgo; bool visited; bool lately; int gauge; };
  const Case cases[] = {
      {1, 0, false, false, 0},       // never visited
      {2, 0, true, true, -46},       // just visited
      {3, 1800, true, true, 0},      // 1800 * 92 div 3600 - 46
      {4, 3600, true, true, 46},     // one hour: the full shade
      {5, 9000, true, true, 46},     // held at 46
      {6, 10800, true, true, 46},    // exactly Minutes x 60 seconds ago: still lately
      {7, 10801, true, false, 0},    // one second later: OK to visit
      {8, -60, true, true, -46},     // a visit later than now counts as made now
  };
  for (const Case& c : cases)
    AddSite(c.id, kThreeHourly, c.visited ? SecondsAgo(c.secondsAgo) : SYSTEMTIME{});
  panel->RefreshGroups();

  for (const Case& c : cases) {
    const TSite* site = PanelSite(c.id);
    EXPECT_TRUE(site->StateKnown) << c.id;
    EXPECT_EQ(site->Lately, c.lately) << c.id;
    EXPECT_EQ(site->Gauge, c.gauge) << c.id;
    TTreeNode* parent = panel->FindSiteCellByID(c.id)->Node->Parent();
    EXPECT_EQ(parent, c.lately ? Lately(kThreeHourly) : Header(kThreeHourly)) << c.id;
  }
  EXPECT_EQ(PanelGroup(kThreeHourly)->OkCount, 2);
  EXPECT_EQ(PanelGroup(kThreeHourly)->LatelyCount, 6);
  // Each part ascends by last visit, never visited first; the lately node ends the header.
  EXPECT_EQ(SiteRows(Header(kThreeHourly)), (std::vector<int>{1, 7}));
  EXPECT_EQ(Header(kThreeHourly)->LastChild(), Lately(kThreeHourly));
  EXPECT_EQ(SiteRows(Lately(kThreeHourly)), (std::vector<int>{6, 5, 4, 3, 2, 8}));
  EXPECT_TRUE(hub.lines.empty());
}

TEST_F(LayoutTest, AGroupOfZeroMinutesKeepsASiteLatelyForItsFirstSecondOnly) {
  TTimeGroup* instant = panel->CreateGroup(panel->NewGroupID());
  instant->Caption = "Instant";
  instant->Enabled = 1;
  panel->AddGroupOrSite(instant, nullptr, true);
  panel->PushToService();
  struct Case { int id; int64_t msAgo; bool lately; };
  const Case cases[] = {{1, 0, true}, {2, 999, true}, {3, 1000, false}};
  for (const Case& c : cases) AddSite(c.id, instant->ID, AddMs(clock, -c.msAgo));
  panel->RefreshGroups();
  for (const Case& c : cases) {
    EXPECT_EQ(PanelSite(c.id)->Lately, c.lately) << c.id;
    EXPECT_EQ(PanelSite(c.id)->Gauge, 0) << c.id;
  }
}

TEST_F(LayoutTest, AVisitMovesTheRowUnderTheLatelyNodeAndTheEndOfTheDueTimeBack) {
  AddSite(1, kDaily, SecondsAgo(7200));
  AddSite(2, kDaily);
  AddSite(3, kDaily, SecondsAgo(3600));
  panel->RefreshGroups();
  EXPECT_EQ(SiteRows(Lately(kDaily)), (std::vector<int>{1, 3}));

  Visit(2, clock);
  panel->RefreshGroups();
  EXPECT_EQ(SiteRows(Header(kDaily)), std::vector<int>{});
  EXPECT_EQ(SiteRows(Lately(kDaily)), (std::vector<int>{1, 3, 2}));

  // 960 minutes after the first visit site 1 is due again and goes to the end of the OK part.
  clock = AddMs(clock, (960 * 60 - 7200 + 1) * int64_t(1000));
  panel->RefreshGroups();
  EXPECT_EQ(SiteRows(Header(kDaily)), std::vector<int>{1});
  EXPECT_EQ(SiteRows(Lately(kDaily)), (std::vector<int>{3, 2}));
  EXPECT_EQ(PanelGroup(kDaily)->OkCount, 1);
  EXPECT_EQ(PanelGroup(kDaily)->LatelyCount, 2);
}

// Before the next refresh: the row placed by a new visit or a new site of the catalogue stands
// after the last row visited not later than it, in the "OK to visit" part, or first under the
// lately-visited node when that row is the last of the "OK to visit" part.
TEST_F(LayoutTest, ARowIsPlacedByLastVisitBeforeTheNextRefresh) {
  const int64_t hour = 3600;
  // In each case sites 1 to 4 of the daily group (period 16 hours) were visited 48, 30, 2 and
  // 1/6 hours ago and refreshed; then site `id` is sent with a visit `secondsAgo` (0 for none:
  // never visited). Ids 1 to 4 are a new visit of that site, 5 a new site.
  struct Case { int id; int64_t secondsAgo; std::vector<int> due, lately; };
  const Case cases[] = {
      {5, 0, {5, 1, 2}, {3, 4}},
      {5, 72 * hour, {5, 1, 2}, {3, 4}},
      {5, 48 * hour, {1, 5, 2}, {3, 4}},  // after a row of the same last visit
      {5, 40 * hour, {1, 5, 2}, {3, 4}},
      {5, 30 * hour, {1, 2}, {5, 3, 4}},
      {5, 20 * hour, {1, 2}, {5, 3, 4}},
      {5, 1 * hour, {1, 2}, {3, 5, 4}},
      {5, -300, {1, 2}, {3, 4, 5}},
      {1, 40 * hour, {1, 2}, {3, 4}},
      {1, 20 * hour, {2}, {1, 3, 4}},
      {1, hour, {2}, {3, 1, 4}},
      {2, 72 * hour, {2, 1}, {3, 4}},
      {3, 72 * hour, {3, 1, 2}, {4}},
      {3, 40 * hour, {1, 3, 2}, {4}},
      {3, 20 * hour, {1, 2}, {3, 4}},
      {4, 72 * hour, {4, 1, 2}, {3}},
      {4, hour, {1, 2}, {3, 4}},
  };
  int base = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE("site " + std::to_string(c.id) + ", seconds ago " + std::to_string(c.secondsAgo));
    base += 10;
    const int64_t visits[] = {48 * hour, 30 * hour, 2 * hour, hour / 6};
    for (int i = 0; i < 4; i++) AddSite(base + i + 1, kDaily, SecondsAgo(visits[i]));
    panel->RefreshGroups();
    const SYSTEMTIME when = c.secondsAgo ? SecondsAgo(c.secondsAgo) : SYSTEMTIME{};
    if (c.id == 5)
      AddSite(base + 5, kDaily, when);
    else
      Visit(base + c.id, when);
    auto ids = [base](std::vector<int> rows) {
      for (int& row : rows) row += base;
      return rows;
    };
    EXPECT_EQ(SiteRows(Header(kDaily)), ids(c.due));
    EXPECT_EQ(SiteRows(Lately(kDaily)), ids(c.lately));
    for (int i = 1; i <= 5; i++)
      if (TSite* site = PanelSite(base + i)) panel->DeleteSite(site, true);
    panel->PushToService();
    panel->RefreshGroups();
  }
  // A group whose rows are all lately visited: a row visited before them goes first under the
  // lately-visited node.
  AddSite(1, kDaily, SecondsAgo(hour));
  panel->RefreshGroups();
  AddSite(2, kDaily, SecondsAgo(2 * hour));
  EXPECT_EQ(SiteRows(Header(kDaily)), std::vector<int>{});
  EXPECT_EQ(SiteRows(Lately(kDaily)), (std::vector<int>{2, 1}));
}

TEST_F(LayoutTest, SitesWithTheSameLastVisitKeepTheOrderOfPlacing) {
  const SYSTEMTIME when = SecondsAgo(100000);
  AddSite(1, kDaily, when);
  AddSite(2, kDaily, when);
  AddSite(3, kDaily, when);
  EXPECT_EQ(SiteRows(Header(kDaily)), (std::vector<int>{1, 2, 3}));
}

TEST_F(LayoutTest, BlinkOnlyAfterTheFirstDecision) {
  AddSite(1, kThreeHourly, SecondsAgo(60));
  hub.RunDeferred();
  panel->RefreshGroups();
  EXPECT_EQ(hub.queue.Count(), 0u);  // the first decision does not blink
  TCellData* cell = panel->FindSiteCellByID(1);
  panel->RefreshGroups();
  EXPECT_EQ(hub.queue.Count(), 0u);  // nor does an unchanged state

  clock = AddMs(clock, int64_t(3) * 3600 * 1000);  // the period runs out
  panel->RefreshGroups();
  ASSERT_EQ(hub.queue.Count(), 1u);
  hub.RunDeferred();
  EXPECT_EQ(cell->BlinkLeft, 3500);

  cell->BlinkLeft = 0;
  Visit(1, clock);
  panel->RefreshGroups();
  ASSERT_EQ(hub.queue.Count(), 1u);  // and back to lately visited
  hub.RunDeferred();
  EXPECT_EQ(cell->BlinkLeft, 3500);
}

TEST_F(LayoutTest, AQueuedBlinkOfADeletedSiteDoesNothing) {
  AddSite(1, kThreeHourly, SecondsAgo(60));
  panel->RefreshGroups();
  clock = AddMs(clock, int64_t(3) * 3600 * 1000);
  panel->RefreshGroups();
  ASSERT_EQ(hub.queue.Count(), 1u);
  panel->DeleteSite(PanelSite(1), true);
  panel->PushToService();
  // A site made meanwhile may well get the freed cell's memory: it must not blink instead.
  AddSite(2, kThreeHourly);
  TCellData* newcomer = panel->FindSiteCellByID(2);
  ASSERT_NE(newcomer, nullptr);
  hub.RunDeferred();
  EXPECT_EQ(panel->FindSiteCellByID(1), nullptr);
  EXPECT_EQ(newcomer->BlinkLeft, 0);
}

TEST_F(LayoutTest, TheLatelyNodeKeepsItsExpandedStateInSplitterExpanded) {
  service->FindGroupByID(kDaily, false)->SplitterExpanded = 1;
  AddSite(1, kDaily);  // the panel's group took its flags when it was made; set them again
  PanelGroup(kDaily)->SplitterExpanded = 1;

  Visit(1, clock);
  panel->RefreshGroups();
  ASSERT_NE(Lately(kDaily), nullptr);
  EXPECT_FALSE(mainView->IsExpanded(Lately(kDaily)));
  hub.RunDeferred();  // the deferred expand
  EXPECT_TRUE(mainView->IsExpanded(Lately(kDaily)));

  // The user collapses it: the live state reaches the catalogue.
  mainView->SetExpanded(Lately(kDaily), false);
  panel->PushToService();
  EXPECT_EQ(service->FindGroupByID(kDaily, false)->SplitterExpanded, 0);

  // The site becomes due: the node goes, its state stays in the group.
  clock = AddMs(clock, int64_t(960 * 60 + 1) * 1000);
  panel->RefreshGroups();
  EXPECT_EQ(Lately(kDaily), nullptr);
  EXPECT_EQ(PanelGroup(kDaily)->SplitterExpanded, 0);

  // A new visit makes it again, collapsed and without a deferred expand.
  Visit(1, clock);
  panel->RefreshGroups();
  ASSERT_NE(Lately(kDaily), nullptr);
  hub.RunDeferred();
  EXPECT_FALSE(mainView->IsExpanded(Lately(kDaily)));

  // Expanded when it goes: the flag is set again and the next node is expanded.
  mainView->SetExpanded(Lately(kDaily), true);
  clock = AddMs(clock, int64_t(960 * 60 + 1) * 1000);
  panel->RefreshGroups();
  EXPECT_EQ(PanelGroup(kDaily)->SplitterExpanded, 1);
  panel->PushToService();
  EXPECT_EQ(service->FindGroupByID(kDaily, false)->SplitterExpanded, 1);
  Visit(1, clock);
  panel->RefreshGroups();
  hub.RunDeferred();
  EXPECT_TRUE(mainView->IsExpanded(Lately(kDaily)));
}

TEST_F(LayoutTest, HeadersStandInOrderOfTheirPeriodWhenMade) {
  auto addGroup = [this](const std::string& caption, int minutes) {
    TTimeGroup* g = panel->CreateGroup(panel->NewGroupID());
    g->Caption = caption;
    g->Enabled = 1;
    g->Minutes = minutes;
    panel->AddGroupOrSite(g, nullptr, true);
    return g;
  };
  AddSite(1, kUncategorized);  // Uncategorized (1 minute) has a header while it has rows
  addGroup("X 1440", 1440);
  TTimeGroup* y = addGroup("Y 10080", 10080);
  addGroup("Z 1440", 1440);
  EXPECT_EQ(HeaderCaptions(),
            (std::vector<std::string>{"Uncategorized", "3 hourly", "Daily", "X 1440", "Z 1440",
                                      "Weekly", "Y 10080", "Monthly"}));
  // A later change of the period does not move the header.
  y->Minutes = 1;
  panel->RefreshGroups();
  EXPECT_EQ(HeaderCaptions().at(6), "Y 10080");
}

TEST_F(LayoutTest, ADisabledGroupEndsEveryRefreshWithoutCountsOrLatelyNode) {
  AddSite(1, kDaily, SecondsAgo(60));
  AddSite(2, kDaily);
  panel->RefreshGroups();
  ASSERT_EQ(PanelGroup(kDaily)->LatelyCount, 1);
  panel->SetGroupEnabled(PanelGroup(kDaily), false);
  panel->RefreshGroups();
  EXPECT_EQ(PanelGroup(kDaily)->OkCount, 0);
  EXPECT_EQ(PanelGroup(kDaily)->LatelyCount, 0);
  EXPECT_EQ(Lately(kDaily), nullptr);
  EXPECT_EQ(PanelGroup(kUncategorized)->OkCount, 1);
  EXPECT_EQ(PanelGroup(kUncategorized)->LatelyCount, 1);  // a minute ago, Uncategorized: 1 min
}

TEST_F(LayoutTest, RowHeightsFollowTheTextHeights) {
  AddSite(1, kDaily, SecondsAgo(60));
  panel->RefreshGroups();
  EXPECT_EQ(mainView->NodeHeight(Header(kDaily)), 15 + 4);
  EXPECT_EQ(mainView->NodeHeight(Lately(kDaily)), 13 + 2);
  TCellData* cell = panel->FindSiteCellByID(1);
  EXPECT_EQ(mainView->NodeHeight(cell->Node), 13 * 2 + 10);
  EXPECT_EQ(panel->DefaultRowHeight, 21);

  // More text lines than two make the row taller when it is next drawn.
  PanelSite(1)->Lines = {"a", "b", "c"};
  panel->UpdateRowHeight(cell);
  EXPECT_EQ(mainView->NodeHeight(cell->Node), 13 * 3 + 10);
  EXPECT_EQ(cell->LineCount, 3);
}

TEST_F(LayoutTest, ARowOutOfOrderIsReportedOnEveryRefreshAndLeftAlone) {
  AddSite(1, kThreeHourly, SecondsAgo(7200));
  AddSite(2, kThreeHourly, SecondsAgo(3600));
  panel->RefreshGroups();
  ASSERT_EQ(SiteRows(Lately(kThreeHourly)), (std::vector<int>{1, 2}));
  PanelSite(2)->Counters.LastAcc = SecondsAgo(20000);  // due, yet after a lately row
  for (int i = 1; i <= 2; i++) {
    panel->RefreshGroups();
    EXPECT_EQ(hub.CountLines("Splitter domain already entered, list not sorted?"), i);
  }
  EXPECT_EQ(SiteRows(Lately(kThreeHourly)), (std::vector<int>{1, 2}));
  EXPECT_EQ(PanelGroup(kThreeHourly)->OkCount, 0);
  EXPECT_EQ(PanelGroup(kThreeHourly)->LatelyCount, 1);
}

TEST_F(LayoutTest, RowsKeepTheirOrderWhereverTheClockGoes) {
  const SYSTEMTIME base = clock;
  const int64_t hour = 3600;
  AddSite(1, kDaily);
  AddSite(2, kDaily, SecondsAgo(22 * hour));  // the group's period is 16 hours
  AddSite(3, kDaily, SecondsAgo(17 * hour));
  AddSite(4, kDaily, SecondsAgo(15 * hour));
  AddSite(5, kDaily, SecondsAgo(1 * hour));
  panel->RefreshGroups();
  ASSERT_EQ(SiteRows(Header(kDaily)), (std::vector<int>{1, 2, 3}));
  ASSERT_EQ(SiteRows(Lately(kDaily)), (std::vector<int>{4, 5}));

  // The clock is set back and forth (summer time ends, a time sync, a wrong date put right);
  // sites turn lately visited again without a new visit, and due again.
  struct Step { int64_t clockHours; std::vector<int> due, lately; };
  const Step steps[] = {
      {-2, {1, 2}, {3, 4, 5}},
      {-7, {1}, {2, 3, 4, 5}},
      {-48, {1}, {2, 3, 4, 5}},  // site 5's visit now lies ahead of the clock
      {0, {1, 2, 3}, {4, 5}},
      {2, {1, 2, 3, 4}, {5}},
      {-3, {1, 2}, {3, 4, 5}},
      {-3, {1, 2}, {3, 4, 5}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE("clock " + std::to_string(step.clockHours) + " h");
    clock = AddMs(base, step.clockHours * hour * 1000);
    panel->RefreshGroups();
    EXPECT_EQ(SiteRows(Header(kDaily)), step.due);
    EXPECT_EQ(SiteRows(Lately(kDaily)), step.lately);
    EXPECT_TRUE(RowsInOrder(PanelGroup(kDaily)));
  }

  // A visit while the clock is behind lies before visits made earlier: it still finds its
  // place, also before every row of its group.
  Visit(4, clock);  // base - 3 h, before site 5's visit
  panel->RefreshGroups();
  EXPECT_EQ(SiteRows(Lately(kDaily)), (std::vector<int>{3, 4, 5}));
  clock = AddMs(base, -72 * hour * 1000);
  Visit(3, clock);  // before site 2's visit
  panel->RefreshGroups();
  EXPECT_EQ(SiteRows(Header(kDaily)), (std::vector<int>{1}));
  EXPECT_EQ(SiteRows(Lately(kDaily)), (std::vector<int>{3, 2, 4, 5}));
  EXPECT_TRUE(RowsInOrder(PanelGroup(kDaily)));
  AddSite(6, kWeekly, AddMs(base, -20 * 24 * hour * 1000));
  AddSite(7, kWeekly, AddMs(base, -10 * 24 * hour * 1000));
  Visit(7, AddMs(base, -30 * 24 * hour * 1000));  // before every row, none never visited
  panel->RefreshGroups();
  EXPECT_EQ(SiteRows(Header(kWeekly)), (std::vector<int>{7, 6}));
  EXPECT_TRUE(RowsInOrder(PanelGroup(kWeekly)));
  EXPECT_EQ(hub.CountLines("Splitter domain already entered, list not sorted?"), 0);
}

// A visit ahead of the clock (the clock was set back, or the catalogue comes from a machine ahead
// in time) counts as made now for the due rule, the shade and the countdown, until the clock
// passes it; visits that count as made now stand in the order of their stored times, the order
// they keep once the clock passes them.
TEST_F(LayoutTest, AVisitAheadOfTheClockCountsAsMadeNowUntilTheClockPassesIt) {
  const SYSTEMTIME base = clock;
  const int64_t hour = 3600, day = 24 * hour;
  auto at = [&](int64_t seconds) { return AddMs(base, seconds * 1000); };
  // The daily group's period is 16 hours.
  AddSite(1, kDaily);                  // never visited
  AddSite(2, kDaily, at(-10 * hour));  // in the past
  AddSite(3, kDaily, at(day));         // a day ahead
  AddSite(4, kDaily, at(1));           // a second ahead
  AddSite(5, kDaily, MakeTime(2124, 5, 10, 12, 0, 0));  // a century ahead
  AddSite(6, kDaily);
  panel->RefreshGroups();
  Visit(6, base);  // visited now: placed before the visits ahead

  struct Step {
    int64_t clockSeconds;
    std::vector<int> due, lately;
    std::vector<int> gauges;  // of sites 3, 4 and 5
    const char* countdown;
  };
  const Step steps[] = {
      {0, {1}, {2, 6, 4, 3, 5}, {-46, -46, -46}, ", (countdown to next: 06:00:01 hours)"},
      // Site 2 is due; the oldest of the rest, site 6, was visited now.
      {7 * hour, {1, 2}, {6, 4, 3, 5}, {-46, 46, -46}, ", (countdown to next: 09:00:01 hours)"},
      // The clock set back again: the visits ahead stay as young as now.
      {-2 * day, {1}, {2, 6, 4, 3, 5}, {-46, -46, -46}, ", (countdown to next: 16:00:01 hours)"},
      // An hour past site 3's visit: only it and site 5 are left, site 3 the older.
      {day + hour, {1, 2, 6, 4}, {3, 5}, {46, 0, -46}, ", (countdown to next: 15:00:01 hours)"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE("clock " + std::to_string(step.clockSeconds) + " s");
    clock = at(step.clockSeconds);
    panel->RefreshGroups();
    EXPECT_EQ(SiteRows(Header(kDaily)), step.due);
    EXPECT_EQ(SiteRows(Lately(kDaily)), step.lately);
    EXPECT_TRUE(RowsInOrder(PanelGroup(kDaily)));
    EXPECT_EQ((std::vector<int>{PanelSite(3)->Gauge, PanelSite(4)->Gauge, PanelSite(5)->Gauge}),
              step.gauges);
    panel->Now = clock;
    EXPECT_EQ(panel->LatelyCountdownText(GroupCell(kDaily)), step.countdown);
  }
  EXPECT_EQ(hub.CountLines("Splitter domain already entered, list not sorted?"), 0);
}

TEST_F(LayoutTest, ASiteMovedIntoAGroupTakesItsPlaceByLastVisit) {
  const int64_t hour = 3600;
  AddSite(11, kDaily, SecondsAgo(48 * hour));  // the group's period is 16 hours
  AddSite(12, kDaily, SecondsAgo(30 * hour));
  AddSite(13, kDaily, SecondsAgo(2 * hour));
  AddSite(14, kDaily, SecondsAgo(hour / 6));
  panel->RefreshGroups();
  // 0 stands for the moved site.
  struct Case { bool visited; int64_t secondsAgo; std::vector<int> due, lately; };
  const Case cases[] = {
      {false, 0, {0, 11, 12}, {13, 14}},  // never visited: first
      {true, 72 * hour, {0, 11, 12}, {13, 14}},
      {true, 40 * hour, {11, 0, 12}, {13, 14}},
      {true, 20 * hour, {11, 12, 0}, {13, 14}},
      {true, 5 * hour, {11, 12}, {0, 13, 14}},
      {true, 1 * hour, {11, 12}, {13, 0, 14}},
      {true, 0, {11, 12}, {13, 14, 0}},
      {true, -300, {11, 12}, {13, 14, 0}},  // a visit ahead of the clock
  };
  int id = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE("visited " + std::to_string(c.visited) + ", seconds ago " +
                 std::to_string(c.secondsAgo));
    id++;
    auto withMoved = [id](std::vector<int> rows) {
      std::replace(rows.begin(), rows.end(), 0, id);
      return rows;
    };
    AddSite(id, kWeekly, c.visited ? SecondsAgo(c.secondsAgo) : SYSTEMTIME{});
    panel->MoveSiteToGroup(PanelSite(id), PanelGroup(kDaily));  // as the Edit dialog does
    EXPECT_EQ(SiteRows(Header(kDaily)), withMoved(c.due));
    EXPECT_EQ(SiteRows(Lately(kDaily)), withMoved(c.lately));
    EXPECT_TRUE(RowsInOrder(PanelGroup(kDaily)));
    panel->DeleteSite(PanelSite(id), true);
    panel->PushToService();
  }
  // So do new sites the catalogue sends: one never visited, one visited long ago.
  AddSite(40, kDaily);
  AddSite(41, kDaily, SecondsAgo(60 * hour));
  panel->RefreshGroups();
  EXPECT_EQ(SiteRows(Header(kDaily)), (std::vector<int>{40, 41, 11, 12}));
  EXPECT_TRUE(RowsInOrder(PanelGroup(kDaily)));
}

// A selected site is shown, wherever its row was: every collapsed row above it (its group's
// header, the lately-visited row) is opened and the list scrolls to it.
TEST_F(LayoutTest, SelectingASiteOpensTheRowsAboveItAndScrollsToIt) {
  // Daily: more sites OK to visit than the list shows at once, and one visited an hour ago,
  // under the group's lately-visited row; Weekly, below Daily, one site.
  for (int id = 1; id <= 30; ++id) AddSite(id, kDaily);
  AddSite(40, kDaily, SecondsAgo(3600));
  AddSite(50, kWeekly);
  panel->RefreshGroups();
  ASSERT_NE(Lately(kDaily), nullptr);
  mainView->resize(400, 240);
  mainView->show();

  struct Case {
    const char* name;
    int site;
    bool dailyOpen, latelyOpen, weeklyOpen;
  };
  const Case cases[] = {
      {"first row of a collapsed group", 1, false, false, false},
      {"last row of an open group, below the shown rows", 30, true, false, false},
      {"under a collapsed lately-visited row of an open group", 40, true, false, false},
      {"under a collapsed lately-visited row of a collapsed group", 40, false, false, false},
      {"under an open lately-visited row of a collapsed group", 40, false, true, false},
      {"in a collapsed group below an open one", 50, true, true, false},
      {"in an open group below an open one", 50, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mainView->SetExpanded(Header(kDaily), c.dailyOpen);
    mainView->SetExpanded(Lately(kDaily), c.latelyOpen);
    mainView->SetExpanded(Header(kWeekly), c.weeklyOpen);
    mainView->scrollToTop();
    TTreeNode* row = panel->FindSiteCellByID(c.site)->Node;

    panel->SelectSite(PanelSite(c.site));
    EXPECT_EQ(mainView->FocusedNode(), row);
    EXPECT_TRUE(mainView->IsSelected(row));
    EXPECT_TRUE(mainView->IsFullyVisible(row));
    const QRect shown = mainView->GetDisplayRect(row);
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_GE(shown.top(), 0);
    EXPECT_LE(shown.bottom(), mainView->viewport()->height() - 1);
    // The open rows stay open.
    EXPECT_TRUE(!c.dailyOpen || mainView->IsExpanded(Header(kDaily)));
    EXPECT_TRUE(!c.latelyOpen || mainView->IsExpanded(Lately(kDaily)));
  }
}

}  // namespace
