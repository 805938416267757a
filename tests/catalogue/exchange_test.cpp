// The exchange between the catalogue service and a panel: list versions, stamps, stale marks,
// the history push. The panel here is a small stand-in implementing the panel's side of the
// interface with the duties the panel model has on each call.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalogue/uServiceApp.h"
#include "catalogueTestSupport.h"

namespace {

// Panel side of the exchange that logs each call's name in `calls` and keeps its own copies of
// groups, sites and history rows, each with a stale flag. The mark calls set that flag and each
// update clears it on the record it touches. The tests then compare the call order and the copies
// with what the service sent.
class TTestPanel : public TPanelExchange {
 public:
  // The panel's copy of a group as last taken from the service. `stale` is set by MarkGroupsStale
  // and cleared when the group arrives again.
  struct TGroupCopy {
    RTimeGroup_ExThread_transfer rec;
    bool stale = false;
  };
  struct TSiteCopy {
    RSite_ExThread_transfer rec;
    bool stale = false;
  };
  struct TRow {
    RVisitedSite_ExThread_transfer rec;
    bool stale = false;
  };

  // Linear search by ID, returning null when none matches. The pointer points into the vector, so
  // a later push_back can invalidate it.
  TGroupCopy* Group(int id) {
    for (auto& g : groups)
      if (g.rec.ID == id) return &g;
    return nullptr;
  }
  TSiteCopy* Site(int id) {
    for (auto& s : sites)
      if (s.rec.ID == id) return &s;
    return nullptr;
  }
  TRow* Row(int id) {
    for (auto& r : rows)
      if (r.rec.ID == id) return &r;
    return nullptr;
  }
  // The ID of the first group whose FixedTag is 1, or 0 when there is none. A site whose group is
  // unknown falls back to this, so with no such group it gets 0.
  int UncategorizedId() {
    for (auto& g : groups)
      if (g.rec.FixedTag == 1) return g.rec.ID;
    return 0;
  }

  void MarkSitesStale() override {
    calls.push_back("MarkSitesStale");
    for (auto& s : sites) s.stale = true;
  }
  void MarkGroupsStale() override {
    calls.push_back("MarkGroupsStale");
    for (auto& g : groups) g.stale = true;
  }
  // A group not seen before enters as the whole record, because its stamp is zeroed and then
  // restored by the copy below whenever the incoming stamp is above 0. A known group takes the
  // record only on a strictly greater stamp. Either way it is no longer stale.
  void UpdateGroupFromTransfer() override {
    calls.push_back("UpdateGroup");
    const auto& r = ExArgs.Group;
    TGroupCopy* g = Group(r.ID);
    if (!g) {
      groups.push_back({r, false});
      g = &groups.back();
      g->rec.Stamp = 0;
    }
    g->stale = false;
    if (r.Stamp > g->rec.Stamp) g->rec = r;
  }
  // Only records the call and erases nothing. A test that drops a group therefore removes it from
  // `groups` itself.
  void DeleteStaleGroups() override { calls.push_back("DeleteStaleGroups"); }
  // Counters and LastReferer are taken on every call. FilterPeriod and GroupID are taken only on a
  // greater stamp, and Host and Resource only when the site first arrives. A GroupID naming no
  // group this panel holds becomes the Uncategorized ID. Groups come before sites in a push, so
  // the group lookup sees the current groups.
  void UpdateSiteFromTransfer() override {
    calls.push_back("UpdateSite");
    const auto& r = ExArgs.Site;
    TSiteCopy* s = Site(r.ID);
    if (!s) {
      sites.push_back({r, false});
      s = &sites.back();
      s->rec.Stamp = 0;
      s->rec.GroupID = Group(r.GroupID) ? r.GroupID : UncategorizedId();
    }
    s->stale = false;
    s->rec.Counters = r.Counters;
    s->rec.LastReferer = r.LastReferer;
    if (r.Stamp > s->rec.Stamp) {
      s->rec.Stamp = r.Stamp;
      s->rec.FilterPeriod = r.FilterPeriod;
      s->rec.GroupID = Group(r.GroupID) ? r.GroupID : UncategorizedId();
    }
  }
  void DeleteStaleSites() override {
    calls.push_back("DeleteStaleSites");
    std::erase_if(sites, [](const TSiteCopy& s) { return s.stale; });
  }
  // History rows have no stamps. Every row is marked here, and each row the service resends
  // replaces its copy whole.
  void MarkVisitedStale() override {
    calls.push_back("MarkVisitedStale");
    for (auto& r : rows) r.stale = true;
  }
  void UpdateVisitedFromTransfer() override {
    calls.push_back("UpdateVisited");
    const auto& v = ExArgs.Visited;
    TRow* r = Row(v.ID);
    if (!r) {
      rows.push_back({v, false});
      r = &rows.back();
    }
    r->rec = v;
    r->stale = false;
  }
  void DeleteStaleVisited() override {
    calls.push_back("DeleteStaleVisited");
    // Rows the last push did not resend are dropped, so after a push the rows mirror the service's
    // history exactly.
    std::erase_if(rows, [](const TRow& r) { return r.stale; });
  }

  // The panel's push to the service, in its five steps.
  void PushToService(TServiceApp& service) {
    // The panel's versions are compared with the service's. Marks and deletes happen only on the
    // side where the panel is ahead. For example, the panel at 2 and the service at 1 marks every
    // service site, deletes those not resent, and then sets the service to 2.
    service.ExArgs.Site.ListVersion = SitesVersion;
    const bool sitesMarked = SitesVersion > service.SitesVersion;
    if (sitesMarked) service.MarkAllSitesStale();
    service.ExArgs.Group.ListVersion = GroupsVersion;
    const bool groupsMarked = GroupsVersion > service.GroupsVersion;
    if (groupsMarked) service.MarkAllGroupsStale();
    for (const auto& g : groups) {
      RTimeGroup_ExThread_transfer& r = service.ExArgs.Group;
      // `r = g.rec` would overwrite the ListVersion just set from the panel with the copy's stored
      // one, so it is saved and put back.
      const int version = r.ListVersion;
      r = g.rec;
      r.ListVersion = version;
      service.UpdateGroupFromTransfer();
    }
    if (groupsMarked) {
      service.DeleteStaleGroups();
      service.GroupsVersion = GroupsVersion;
    }
    for (const auto& s : sites) {
      RSite_ExThread_transfer& r = service.ExArgs.Site;
      // Fields are copied one by one so the ListVersion set above survives.
      r.ID = s.rec.ID;
      r.Stamp = s.rec.Stamp;
      r.Host = s.rec.Host;
      r.Resource = s.rec.Resource;
      r.GroupID = s.rec.GroupID;
      r.FilterPeriod = s.rec.FilterPeriod;
      r.LastReferer = "not read";
      r.Counters.AccCnt = 999;
      service.UpdateSiteFromTransfer();
    }
    if (sitesMarked) {
      service.DeleteStaleSites();
      service.SitesVersion = SitesVersion;
    }
  }

  std::vector<TGroupCopy> groups;
  std::vector<TSiteCopy> sites;
  std::vector<TRow> rows;
  std::vector<std::string> calls;
};

class CatalogueExchange : public ::testing::Test {
 protected:
  // Starts from one user group, Mine (10001), and two sites. a.example is in Mine and b.example is
  // in built-in group 10000003, so the tests cover both kinds.
  void SetUp() override {
    service_.SetPanel(&panel_);
    // One user group and two sites, the way the panel first hands them over.
    RTimeGroup_ExThread_transfer& g = service_.ExArgs.Group;
    g.ID = 10001;
    g.Stamp = 0;
    g.Caption = "Mine";
    g.Enabled = 1;
    g.Minutes = 60;
    service_.UpdateGroupFromTransfer();
    AddServiceSite(10002, "a.example", "/a", 10001);
    AddServiceSite(10003, "b.example", "/b", 10000003);
    // Set straight on the service's record, so the tests can tell the service's counters and
    // referer apart from what the panel sends.
    service_.FindSiteByID(10002)->Counters.AccCnt = 5;
    service_.FindSiteByID(10002)->LastReferer = "http://ref/";
    // Drops the setup's log lines, so each test sees only its own.
    hub_.lines.clear();
  }
  // Every site goes in at stamp 1, so any later record needs stamp 2 or more to change it.
  void AddServiceSite(int id, const std::string& host, const std::string& res, int group) {
    RSite_ExThread_transfer& s = service_.ExArgs.Site;
    s.ID = id;
    s.Stamp = 1;
    s.Host = host;
    s.Resource = res;
    s.GroupID = group;
    s.FilterPeriod = 0;
    service_.UpdateSiteFromTransfer();
  }
  void Request(const std::string& host, const std::string& res) {
    service_.ExArgs.Visited.Host = host;
    service_.ExArgs.Visited.Resource = res;
    service_.ExArgs.Visited.Referer = "";
    service_.RecordVisit();
  }

  // Declared before service_ and panel_, so it is installed before they are built and removed only
  // after both are destroyed.
  TRecordingHub hub_{LOG_LEVEL_EVENTS};
  TServiceApp service_;
  TTestPanel panel_;
};

TEST_F(CatalogueExchange, FirstPushTakesEverything) {
  Request("a.example", "/a");
  service_.PushToPanel();
  // The panel starts behind on both versions, so both are marked. Sites are marked first, but
  // groups are updated and their stale ones deleted before any site arrives, which lets each
  // site's GroupID be found among the groups.
  std::vector<std::string> expected = {"MarkSitesStale", "MarkGroupsStale"};
  // Six groups: the five the service always has plus Mine, which comes last.
  expected.insert(expected.end(), 6, "UpdateGroup");
  expected.push_back("DeleteStaleGroups");
  expected.insert(expected.end(), 2, "UpdateSite");
  expected.insert(expected.end(), {"DeleteStaleSites", "MarkVisitedStale", "UpdateVisited",
                                   "DeleteStaleVisited"});
  EXPECT_EQ(panel_.calls, expected);
  // The panel's list versions come out as 1 after the first push.
  EXPECT_EQ(panel_.SitesVersion, 1);
  EXPECT_EQ(panel_.GroupsVersion, 1);
  ASSERT_EQ(panel_.groups.size(), 6u);
  EXPECT_EQ(panel_.groups[0].rec.Caption, "Uncategorized");
  EXPECT_EQ(panel_.groups[0].rec.ListVersion, 1);
  EXPECT_EQ(panel_.groups[5].rec.Caption, "Mine");
  ASSERT_EQ(panel_.sites.size(), 2u);
  const auto& a = panel_.sites[0].rec;
  EXPECT_EQ(a.ID, 10002);
  EXPECT_EQ(a.ListVersion, 1);
  EXPECT_EQ(a.Host, "a.example");
  EXPECT_EQ(a.Resource, "/a");
  EXPECT_EQ(a.GroupID, 10001);
  EXPECT_EQ(a.Counters.AccCnt, 6u);  // 5 + the request
  EXPECT_EQ(a.LastReferer, "");
  EXPECT_EQ(panel_.sites[1].rec.GroupID, 10000003);
  ASSERT_EQ(panel_.rows.size(), 1u);
  EXPECT_EQ(panel_.rows[0].rec.Host, "a.example");
  // The history row counts this run's one request, while the site's counter also holds the 5 set
  // in SetUp.
  EXPECT_EQ(panel_.rows[0].rec.Counters.AccCnt, 1u);
}

// Once the versions match, the catalogue push resends every group and site with no marks or
// deletes.
TEST_F(CatalogueExchange, LaterPushesResendEverythingWithoutMarks) {
  service_.PushToPanel();
  panel_.calls.clear();
  service_.PushCatalogueToPanel();
  std::vector<std::string> expected(6, "UpdateGroup");
  expected.insert(expected.end(), 2, "UpdateSite");
  EXPECT_EQ(panel_.calls, expected);
  EXPECT_EQ(panel_.SitesVersion, 1);
}

// A panel with a higher version has changes the service lacks. The service then leaves the
// catalogue alone and pushes only the history.
TEST_F(CatalogueExchange, PanelAheadGetsOnlyTheHistory) {
  service_.PushToPanel();
  panel_.calls.clear();
  panel_.SitesVersion = 2;  // the user added a site the service has not seen yet
  Request("x.example", "/");
  service_.PushToPanel();
  EXPECT_EQ(panel_.calls,
            (std::vector<std::string>{"MarkVisitedStale", "UpdateVisited", "DeleteStaleVisited"}));
  panel_.SitesVersion = 1;
  // The groups being ahead is enough to hold back the whole catalogue push, even with the site
  // versions equal.
  panel_.GroupsVersion = 3;
  panel_.calls.clear();
  service_.PushCatalogueToPanel();
  EXPECT_TRUE(panel_.calls.empty());
}

TEST_F(CatalogueExchange, SiteDeletedInThePanelLeavesTheService) {
  service_.PushToPanel();
  panel_.sites.erase(panel_.sites.begin());  // the user deletes a.example
  panel_.SitesVersion += 1;
  // The panel's version 2 is above the service's 1, so every service site is marked. Only
  // b.example is resent, so a.example is deleted and the service takes version 2.
  panel_.PushToService(service_);
  ASSERT_EQ(service_.Sites().size(), 1u);
  EXPECT_EQ(service_.Sites()[0]->Host, "b.example");
  EXPECT_EQ(service_.FindSiteByID(10002), nullptr);
  EXPECT_EQ(service_.SitesVersion, 2);
  EXPECT_NE(std::find(hub_.lines.begin(), hub_.lines.end(), "Deleted site a.example"), hub_.lines.end());
  // The service speaks again at its next tick, and the next save omits the site.
  panel_.calls.clear();
  // With the versions equal again, the service's catalogue pushes resume.
  service_.PushCatalogueToPanel();
  EXPECT_FALSE(panel_.calls.empty());
  TTempHome home;
  service_.SaveSettingsToFile(home.Dir() + "/s.vwt");
  const std::string text = ReadFileText(home.Dir() + "/s.vwt");
  EXPECT_EQ(text.find("a.example"), std::string::npos);
  EXPECT_NE(text.find("b.example"), std::string::npos);
}

// GroupExpanded differs while the stamp stays 1, and the service still takes the flag without
// changing the stamp.
TEST_F(CatalogueExchange, ExpandedFlagsReachTheServiceWithoutAStamp) {
  service_.PushToPanel();
  panel_.Group(10000003)->rec.GroupExpanded = 1;
  panel_.PushToService(service_);
  TTimeGroup* daily = service_.FindGroupByID(10000003, false);
  EXPECT_EQ(daily->GroupExpanded, 1);
  EXPECT_EQ(daily->Stamp, 1);
  // The service's later pushes leave the panel's group as it is.
  service_.PushCatalogueToPanel();
  EXPECT_EQ(panel_.Group(10000003)->rec.GroupExpanded, 1);

  // A changed flag comes in even with a lower stamp, and the record's stamp and fields with it.
  RTimeGroup_ExThread_transfer& r = service_.ExArgs.Group;
  r = panel_.Group(10000003)->rec;
  r.Stamp = 0;
  r.SplitterExpanded = 1;
  r.Minutes = 5;
  service_.UpdateGroupFromTransfer();
  EXPECT_EQ(daily->SplitterExpanded, 1);
  EXPECT_EQ(daily->Stamp, 0);
  EXPECT_EQ(daily->Minutes, 5);
}

TEST_F(CatalogueExchange, GroupRecordWithoutAGreaterStampChangesNothing) {
  const struct {
    const char* title;
    void (*edit)(RTimeGroup_ExThread_transfer&);
  } cases[] = {
      {"Enabled", [](RTimeGroup_ExThread_transfer& r) { r.Enabled = 0; }},
      {"Caption", [](RTimeGroup_ExThread_transfer& r) { r.Caption = "Other"; }},
      {"FixedTag", [](RTimeGroup_ExThread_transfer& r) { r.FixedTag = 0; }},
      {"Minutes", [](RTimeGroup_ExThread_transfer& r) { r.Minutes = 5; }},
      {"lower stamp", [](RTimeGroup_ExThread_transfer& r) { r.Stamp = 0; r.Minutes = 5; }},
  };
  // Each case rebuilds the record from Weekly's current fields, so only the one edit differs. None
  // of them raises the stamp above 1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    TTimeGroup* weekly = service_.FindGroupByID(10000004, false);
    RTimeGroup_ExThread_transfer& r = service_.ExArgs.Group;
    r.ID = weekly->ID;
    r.Stamp = weekly->Stamp;
    r.Caption = weekly->Caption;
    r.Enabled = weekly->Enabled;
    r.GroupExpanded = weekly->GroupExpanded;
    r.SplitterExpanded = weekly->SplitterExpanded;
    r.FixedTag = weekly->FixedTag;
    r.Minutes = weekly->Minutes;
    c.edit(r);
    service_.UpdateGroupFromTransfer();
    EXPECT_EQ(weekly->Caption, "Weekly");
    EXPECT_EQ(weekly->Enabled, 1);
    EXPECT_EQ(weekly->FixedTag, 4);
    EXPECT_EQ(weekly->Minutes, 8640);
    EXPECT_EQ(weekly->Stamp, 1);
    // A FixedTag change that was not taken leaves the tag lookup still pointing at Weekly.
    EXPECT_EQ(service_.FindGroupByFixedTag(4), weekly);
  }
  // A greater stamp takes every field.
  RTimeGroup_ExThread_transfer& r = service_.ExArgs.Group;
  r.Stamp = 2;
  r.Caption = "Weekly!";
  r.FixedTag = 9;
  service_.UpdateGroupFromTransfer();
  TTimeGroup* weekly = service_.FindGroupByID(10000004, false);
  EXPECT_EQ(weekly->Caption, "Weekly!");
  EXPECT_EQ(weekly->Stamp, 2);
  EXPECT_EQ(service_.FindGroupByFixedTag(9), weekly);
  // The lookup by fixed tag follows the new tag, and the old tag 4 finds nothing.
  EXPECT_EQ(service_.FindGroupByFixedTag(4), nullptr);
}

TEST_F(CatalogueExchange, MovedSiteTakesTheNewGroupButKeepsTheServiceCounters) {
  service_.PushToPanel();
  // Points into panel_.sites, and PushToService leaves that vector untouched.
  TTestPanel::TSiteCopy* s = panel_.Site(10002);
  s->rec.Stamp += 1;
  s->rec.GroupID = 10000005;
  s->rec.Host = "a2.example";
  s->rec.Resource = "/a2";
  s->rec.FilterPeriod = 30;
  // Stamp 2 beats the service's 1, so the group, host, resource and filter period are all taken.
  // The 999 count and the "not read" referer the panel sends are not.
  panel_.PushToService(service_);
  TServiceSite* site = service_.FindSiteByID(10002);
  EXPECT_EQ(site->Group->Caption, "Monthly");
  EXPECT_EQ(site->Host, "a2.example");
  EXPECT_EQ(site->Resrc, "/a2");
  EXPECT_EQ(site->FilterPeriod, 30);
  EXPECT_EQ(site->Stamp, 2);
  EXPECT_EQ(site->Counters.AccCnt, 5u);
  EXPECT_EQ(site->LastReferer, "http://ref/");
  EXPECT_NE(std::find(hub_.lines.begin(), hub_.lines.end(), "Updated existing site a.example"),
            hub_.lines.end());
  // An equal stamp changes nothing.
  s->rec.Host = "a3.example";
  panel_.PushToService(service_);
  EXPECT_EQ(site->Host, "a2.example");
}

TEST_F(CatalogueExchange, UnknownGroupIdMeansUncategorizedOnBothSides) {
  // 4242 names no group, so the service files the site under the group with FixedTag 1, which the
  // panel knows as 10000001.
  AddServiceSite(10004, "c.example", "/", 4242);
  EXPECT_EQ(service_.FindSiteByID(10004)->Group->FixedTag, 1);
  service_.PushToPanel();
  EXPECT_EQ(panel_.Site(10004)->rec.GroupID, 10000001);
}

TEST_F(CatalogueExchange, DeletedGroupLeavesNoSiteWithoutAGroup) {
  service_.PushToPanel();
  // The panel drops the user group but (unlike the real panel) re-points none of its sites.
  panel_.groups.pop_back();
  panel_.GroupsVersion += 1;
  panel_.PushToService(service_);
  EXPECT_EQ(service_.FindGroupByID(10001, false), nullptr);
  EXPECT_EQ(service_.TimeGroups().size(), 5u);
  // The service itself moves the orphaned site to Uncategorized, and the save writes it with that
  // group's ID.
  EXPECT_EQ(service_.FindSiteByID(10002)->Group->FixedTag, 1);
  EXPECT_NE(std::find(hub_.lines.begin(), hub_.lines.end(), "Deleted timegroup Mine"), hub_.lines.end());
  EXPECT_EQ(service_.GroupsVersion, 2);
  TTempHome home;
  service_.SaveSettingsToFile(home.Dir() + "/s.vwt");
  EXPECT_NE(ReadFileText(home.Dir() + "/s.vwt").find("<BelongsToTG>10000001</BelongsToTG>"),
            std::string::npos);
}

TEST_F(CatalogueExchange, NewItemsFromThePanelAreLoggedByKind) {
  RTimeGroup_ExThread_transfer& g = service_.ExArgs.Group;
  g.ID = 10010;
  g.Stamp = 0;
  g.Caption = "Fresh";
  // A group the service has not seen is taken whole despite stamp 0.
  service_.UpdateGroupFromTransfer();
  EXPECT_EQ(service_.FindGroupByID(10010, false)->Caption, "Fresh");  // a new group takes all
  // Adding a site logs two lines, "Added new site " and then "Updated existing site ", after the
  // group's line. None of the three carries a name.
  AddServiceSite(10011, "new.example", "/", 10010);
  EXPECT_EQ(hub_.lines, (std::vector<std::string>{"Added new Timegroup site ", "Added new site ",
                                                "Updated existing site "}));
  // A second hub replaces the fixture's hub while it lives. At mask 0 it records no event lines.
  TRecordingHub quiet(0);
  AddServiceSite(10012, "quiet.example", "/", 10010);
  EXPECT_TRUE(quiet.lines.empty());
}

TEST_F(CatalogueExchange, SiteWithoutAnyUncategorizedGroup) {
  // Even at mask 0 this hub records the error line and the message below.
  TRecordingHub quiet(0);
  service_.MarkAllGroupsStale();
  // Marking every group stale and resending none deletes them all, Uncategorized included, which
  // leaves 10002 with no group.
  service_.DeleteStaleGroups();
  EXPECT_EQ(service_.FindSiteByID(10002)->Group, nullptr);
  // 777 is unknown and no group has FixedTag 1. The site is still added, with a null Group, an
  // error line and a message.
  AddServiceSite(10020, "lost.example", "/", 777);
  EXPECT_EQ(quiet.lines,
            std::vector<std::string>{"Logic ERROR: iSiteBelongsToTimeGroupID unknown "});
  EXPECT_EQ(quiet.messages,
            std::vector<std::string>{"Fatal Error: uncategorized time group not found!?"});
  ASSERT_NE(service_.FindSiteByID(10020), nullptr);
  EXPECT_EQ(service_.FindSiteByID(10020)->Group, nullptr);
  service_.PushToPanel();  // sends GroupID 0 for a site without a group
  // The panel holds no groups either, so its own fallback is also 0.
  EXPECT_EQ(panel_.Site(10020)->rec.GroupID, 0);
}

TEST_F(CatalogueExchange, ReusedHistoryNodeReplacesItsRowInOnePush) {
  // 101 distinct addresses fill the history. The 101st request takes over the seed node, so all
  // 101 come to the panel as rows.
  for (int k = 1; k <= 101; ++k) Request("h" + std::to_string(k) + ".example", "/");
  service_.PushToPanel();
  ASSERT_EQ(panel_.rows.size(), 101u);
  // h101 re-used the seed, so the least recently requested address is h1.
  int h1Id = 0;
  for (const auto& r : panel_.rows)
    if (r.rec.Host == "h1.example") h1Id = r.rec.ID;
  ASSERT_NE(h1Id, 0);
  // This request reuses the node of the least recently requested address, h1. The node comes back
  // under a new Id, so h1's old row goes stale and is deleted while the count stays at 101.
  Request("new.example", "/");
  service_.PushToPanel();
  EXPECT_EQ(panel_.rows.size(), 101u);
  EXPECT_EQ(panel_.Row(h1Id), nullptr);
  ASSERT_NE(panel_.Row(service_.HistoryHead()->Id), nullptr);
  EXPECT_EQ(panel_.Row(service_.HistoryHead()->Id)->rec.Host, "new.example");
}

}  // namespace
