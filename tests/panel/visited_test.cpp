// The network-activity pane: where rows go, and the "already visited" balloon.
#include "panelFixture.h"

namespace {

class VisitedTest : public PanelFixture {};

TEST_F(VisitedTest, NewRowsGoWhereTheyBelong) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> rows;  // host, resource[, referrer], in order sent
    std::vector<std::string> expected;           // host + resource, top down
  };
  const Case cases[] = {
      {"into an empty pane", {{"A", "/"}}, {"A/"}},
      {"unrelated: to the top", {{"A", "/"}, {"B", "/"}, {"C", "/"}}, {"C/", "B/", "A/"}},
      {"related by host: after the last shorter resource",
       {{"A", "/1"}, {"A", "/12345"}, {"A", "/123"}}, {"A/1", "A/123", "A/12345"}},
      {"host in other letter case is related", {{"Y", "/"}, {"x", "/"}, {"X", "/ab"}},
       {"x/", "X/ab", "Y/"}},
      {"related by the referrer: top of the block",
       {{"A", "/page"}, {"Z", "/"}, {"B", "/img", "http://A/page"}}, {"B/img", "A/page", "Z/"}},
  };
  for (const Case& c : cases) {
    panel->MarkVisitedStale();
    panel->DeleteStaleVisited();
    int id = 1;
    for (const auto& row : c.rows)
      SendVisited(id++, row[0], row[1], row.size() > 2 ? row[2] : "");
    std::vector<std::string> shown;
    for (TTreeNode* n = visitedView->GetFirst(); n; n = n->NextSibling()) {
      const TVisitedSite& v = *panel->VisitedNodeCell(n)->Visited;
      shown.push_back(v.Host + v.Resource);
    }
    EXPECT_EQ(shown, c.expected) << c.name;
  }
}

TEST_F(VisitedTest, ARelatedBlockMovesToTheTopAndTheNewRowGoesInside) {
  // The pane shows X, A1, A3, Y; a new row for host A with a resource of length 5.
  SendVisited(1, "Y", "/");
  SendVisited(2, "A", "/1234567890");  // A3: 11 characters
  SendVisited(3, "A", "/");            // A1: 1 character
  SendVisited(4, "X", "/");
  // Put the rows in the order of the example by hand.
  std::vector<int> order = {4, 3, 2, 1};
  for (int id : order)
    visitedView->MoveTo(panel->FindVisitedCell(id)->Node, nullptr, amAddChildLast);
  ASSERT_EQ(PaneHosts(), (std::vector<std::string>{"X", "A", "A", "Y"}));

  SendVisited(5, "A", "/1234");
  std::vector<int> ids;
  for (TTreeNode* n = visitedView->GetFirst(); n; n = n->NextSibling())
    ids.push_back(panel->VisitedNodeCell(n)->Visited->Id);
  EXPECT_EQ(ids, (std::vector<int>{3, 5, 2, 4, 1}));  // A1, new, A3, X, Y
}

TEST_F(VisitedTest, ARepeatedRequestPlacesTheRowAgainAndTheSameCountLeavesIt) {
  SendVisited(1, "A", "/");
  SendVisited(2, "B", "/");
  SendVisited(3, "C", "/");
  ASSERT_EQ(PaneHosts(), (std::vector<std::string>{"C", "B", "A"}));
  SendVisited(1, "A", "/", "", 1);  // same count: stays
  EXPECT_EQ(PaneHosts(), (std::vector<std::string>{"C", "B", "A"}));
  SendVisited(1, "A", "/", "", 2);  // requested again: placed again
  EXPECT_EQ(PaneHosts(), (std::vector<std::string>{"A", "C", "B"}));
  EXPECT_EQ(panel->FindVisitedCell(1)->Visited->Counters.AccCnt, 2u);
  // The text fields of a row are those of its first record.
  SendVisited(1, "changed", "/x", "http://r/", 3);
  EXPECT_EQ(panel->FindVisitedCell(1)->Visited->Host, "A");
  EXPECT_EQ(panel->FindVisitedCell(1)->Visited->Referer, "");
}

TEST_F(VisitedTest, CompareNodesOrdersByHostThenResourceLengthElseByLatestRequest) {
  SendVisited(1, "a.example", "/long");
  SendVisited(2, "A.EXAMPLE", "/");
  SendVisited(3, "b.example", "/");
  panel->FindVisitedCell(1)->Visited->Counters.LastAcc = MakeTime(2024, 5, 10, 9, 0, 0);
  panel->FindVisitedCell(3)->Visited->Counters.LastAcc = MakeTime(2024, 5, 10, 10, 0, 0);
  auto node = [this](int id) { return panel->FindVisitedCell(id)->Node; };
  EXPECT_EQ(panel->vsVisitedSitesCompareNodes(node(1), node(2), 0), 4);
  EXPECT_EQ(panel->vsVisitedSitesCompareNodes(node(2), node(1), 0), -4);
  EXPECT_EQ(panel->vsVisitedSitesCompareNodes(node(1), node(3), 0), 1);  // 3 is later: first
  EXPECT_EQ(panel->vsVisitedSitesCompareNodes(node(3), node(1), 0), -1);
  EXPECT_EQ(panel->vsVisitedSitesCompareNodes(node(1), nullptr, 0), 0);
}

class BalloonTest : public PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    previous = MakeTime(2024, 5, 10, 11, 0, 0);
    AddServiceSite(10000101, "news.example", "/today", kThreeHourly)->Counters.LastAcc = previous;
    AddServiceSite(10000102, "root.example", "/", kThreeHourly)->Counters.LastAcc = previous;
    clock = AddMs(previous, 1000);
    FirstPush();
    panel->RefreshGroups();  // both lately visited
  }
  // The catalogue records a new visit msAfter the previous one; the panel gets it at that time.
  void VisitAfter(int id, int64_t msAfter, const std::string& referer = "") {
    clock = AddMs(previous, msAfter);
    ServiceSite(id)->Counters.LastAcc = clock;
    ServiceSite(id)->LastReferer = referer;
    service->PushToPanel();
  }
  SYSTEMTIME previous{};
};

TEST_F(BalloonTest, ShownForADirectVisitMoreThanTwoMinutesAfterTheLastOne) {
  VisitAfter(10000101, 120000);
  EXPECT_TRUE(host.Shown.empty());
  VisitAfter(10000102, 120001);
  ASSERT_EQ(host.Shown.size(), 1u);
  EXPECT_EQ(host.Shown[0].Title, "");
  EXPECT_EQ(host.Shown[0].Text, "root.example already visited 02:00 minutes ago.");
  EXPECT_EQ(host.Shown[0].Icon, TBalloonHintIcon::bitInfo);
  EXPECT_EQ(host.Shown[0].Timeout, 10);
  EXPECT_TRUE(SameSystemTime(panel->Now, clock));
}

TEST_F(BalloonTest, ShowsTheResourceWhenLongerThanOneCharacter) {
  VisitAfter(10000101, 3723000);
  ASSERT_EQ(host.Shown.size(), 1u);
  EXPECT_EQ(host.Shown[0].Text, "news.example/today already visited 01:02:03 hours ago.");
}

TEST_F(BalloonTest, NotShownAfterALinkWithTheOptionOffOrForADueSite) {
  VisitAfter(10000101, 600000, "http://elsewhere.example/");
  host.Balloons = false;
  VisitAfter(10000102, 600000);
  host.Balloons = true;
  PanelSite(10000101)->Lately = false;
  previous = clock;
  VisitAfter(10000101, 600000);
  EXPECT_TRUE(host.Shown.empty());
  EXPECT_EQ(PanelSite(10000101)->LastReferer, "");
}

// With the clock set back, the previous visit lies ahead of it: that visit is as young as a visit
// can be, so a new one is no visit "more than two minutes after" it, however far back the clock
// went.
TEST_F(BalloonTest, NotShownWhenThePreviousVisitIsLaterThanNow) {
  const int64_t day = 86400000;
  for (const int64_t back : {int64_t{180000}, day, 30 * day, 40 * day, 400 * day, 3650 * day}) {
    SCOPED_TRACE(back);
    clock = AddMs(previous, -back);
    panel->RefreshGroups();
    ASSERT_TRUE(PanelSite(10000102)->Lately);
    VisitAfter(10000102, -back);
    EXPECT_TRUE(host.Shown.empty()) << host.Shown.back().Text;
    host.Shown.clear();
    ServiceSite(10000102)->Counters.LastAcc = previous;  // the visit ahead, for the next case
    service->PushToPanel();
  }
}

}  // namespace
