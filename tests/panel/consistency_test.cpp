// Long random runs of what the user, the catalogue and the clock do to the panel model: after
// every step the site tree, the cells and the groups agree with each other, after every refresh
// each group's rows stand in their order (whichever way the clock went), and after every panel
// push the catalogue holds exactly the panel's groups and sites, each site in the same group.
#include <map>
#include <random>
#include <set>

#include "panelFixture.h"

namespace {

class ConsistencyTest : public PanelFixture {
 protected:
  // Every row of the site tree carries a listed cell that points back at it; every site row
  // stands under its group's header or lately-visited node; every site's group is a listed
  // group that is switched on; a site of a group that is switched off stands under
  // Uncategorized with that group as its HomeGroup.
  void CheckTree() {
    std::set<const TCellData*> siteCells, groupCells;
    for (const auto& c : panel->SiteCells) siteCells.insert(c.get());
    for (const TCellData* c : panel->GroupCells) groupCells.insert(c);
    int rows = 0;
    for (TTreeNode* n = mainView->GetFirst(); n; n = mainView->GetNext(n)) {
      rows++;
      const TCellData* cell = panel->MainNodeCell(n);
      ASSERT_NE(cell, nullptr);
      if (cell->Site) {
        ASSERT_TRUE(siteCells.count(cell));
        ASSERT_EQ(cell->Node, n);
      } else {
        ASSERT_TRUE(groupCells.count(cell));
        ASSERT_TRUE(cell->Node == n || cell->LatelyNode == n);
        if (cell->Node == n) {
          ASSERT_EQ(cell->Group->HeaderNode, n);
        } else {
          ASSERT_EQ(n->Parent(), cell->Node);  // the lately-visited node under its header
        }
      }
    }
    ASSERT_EQ(rows, mainView->TotalCount());
    for (const auto& c : panel->SiteCells) {
      const TTimeGroup* group = c->Site->Group;
      const TCellData* groupCell = panel->FindGroupCell(group);
      ASSERT_NE(groupCell, nullptr) << "site " << c->Site->ID << " keeps a deleted group";
      ASSERT_NE(c->Node, nullptr) << "site " << c->Site->ID << " lost its row";
      const TTreeNode* parent = c->Node->Parent();
      ASSERT_TRUE(parent && (parent == group->HeaderNode || parent == groupCell->LatelyNode))
          << "site " << c->Site->ID << " stands outside its group " << group->ID;
      ASSERT_TRUE(group->Enabled) << "site " << c->Site->ID << " stands in a group that is off";
      if (const TTimeGroup* home = c->Site->HomeGroup) {
        ASSERT_EQ(group->FixedTag, 1) << "site " << c->Site->ID << " parked outside Uncategorized";
        ASSERT_TRUE(!home->Enabled || panel->FindGroupCell(home) == nullptr)
            << "site " << c->Site->ID << " parked away from its group " << home->ID
            << ", which is on";
      }
    }
    for (const TCellData* c : panel->GroupCells) {
      ASSERT_EQ(c->Group->HeaderNode, c->Node);
      if (c->LatelyNode) {
        ASSERT_NE(c->Node, nullptr);
      }
    }
    ASSERT_EQ(int(panel->VisitedCells.size()), visitedView->TotalCount());
  }

  void CheckCatalogueAgrees() {
    std::map<int, int> panelSites, serviceSites;
    // A parked site belongs to its own group there, not to Uncategorized.
    for (const auto& c : panel->SiteCells)
      panelSites[c->Site->ID] = panel->OwnGroup(c->Site.get())->ID;
    for (const auto& s : service->Sites()) serviceSites[s->Id] = s->Group->ID;
    ASSERT_EQ(panelSites, serviceSites);
    std::set<int> panelGroups, serviceGroups;
    for (const TCellData* c : panel->GroupCells) panelGroups.insert(c->Group->ID);
    for (const auto& g : service->TimeGroups()) serviceGroups.insert(g->ID);
    ASSERT_EQ(panelGroups, serviceGroups);
    ASSERT_EQ(service->SitesVersion, panel->SitesVersion);
    ASSERT_EQ(service->GroupsVersion, panel->GroupsVersion);
  }
};

TEST_F(ConsistencyTest, RandomRunsKeepTreeCellsAndCatalogueInStep) {
  for (int seed = 1; seed <= 40; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    if (seed > 1) Restart();
    std::mt19937 rng(seed);
    auto pick = [&rng](size_t n) {
      return static_cast<size_t>(std::uniform_int_distribution<size_t>(0, n - 1)(rng));
    };
    for (int i = 0; i < 8; i++)
      AddServiceSite(10000200 + i, "s" + std::to_string(i) + ".example", "/",
                     kUncategorized + int(pick(5)));
    FirstPush();

    for (int step = 0; step < 400; step++) {
      SCOPED_TRACE("step " + std::to_string(step));
      std::vector<TSite*> sites;
      for (const auto& c : panel->SiteCells) sites.push_back(c->Site.get());
      std::vector<TTimeGroup*> groups;
      for (TCellData* c : panel->GroupCells) groups.push_back(c->Group);
      TTimeGroup* someGroup = groups[pick(groups.size())];
      TSite* someSite = sites.empty() ? nullptr : sites[pick(sites.size())];

      switch (pick(16)) {
        case 0: {  // the Add Website dialog (any group, disabled ones too)
          auto site = std::make_unique<TSite>(panel->NewSiteID());
          site->Host = "p" + std::to_string(step) + ".example";
          site->Resource = "/";
          panel->AddGroupOrSite(someGroup, std::move(site), true);
          break;
        }
        case 1:
          if (someSite) panel->DeleteSite(someSite, true);
          break;
        case 2:
        case 3:
          if (someSite) panel->MoveSiteToGroup(someSite, someGroup);
          break;
        case 4:  // the options dialog switches a group on or off
          if (someGroup->FixedTag != 1) panel->SetGroupEnabled(someGroup, !someGroup->Enabled);
          break;
        case 5:  // ... deletes a custom group
          if (someGroup->FixedTag == 0 && pick(3) == 0) panel->DeleteGroup(someGroup, true);
          break;
        case 6: {  // ... adds one (or the settings file brought a disabled one)
          TTimeGroup* g = panel->CreateGroup(panel->NewGroupID());
          g->Caption = "g";
          g->Enabled = pick(4) != 0;
          g->Minutes = int(pick(200));
          g->GroupExpanded = int(pick(2));
          g->SplitterExpanded = int(pick(2));
          panel->AddGroupOrSite(g, nullptr, true);
          break;
        }
        case 7:  // a visit counted by the catalogue
          if (!service->Sites().empty()) {
            const auto& s = service->Sites()[pick(service->Sites().size())];
            s->Counters.LastAcc = AddMs(clock, -int64_t(pick(20000)) * 1000);
            s->Counters.AccCnt++;
          }
          break;
        case 8:
          service->PushToPanel();
          break;
        case 9:
          panel->PushToService();
          ASSERT_NO_FATAL_FAILURE(CheckCatalogueAgrees());
          break;
        case 10:
          panel->RefreshGroups();
          for (const TCellData* c : panel->GroupCells) ASSERT_TRUE(RowsInOrder(c->Group));
          break;
        case 11:
          hub.RunDeferred();
          break;
        case 12:  // mostly forward; now and then set back (summer time ends, a time sync)
          clock = AddMs(clock, (int64_t(pick(9000)) - 1800) * 1000);
          break;
        case 13: {  // the user focuses, selects, expands or collapses a row
          std::vector<TTreeNode*> all;
          for (TTreeNode* n = mainView->GetFirst(); n; n = mainView->GetNext(n)) all.push_back(n);
          if (all.empty()) break;
          TTreeNode* n = all[pick(all.size())];
          mainView->SetFocusedNode(n);
          mainView->SetSelected(n, true);
          mainView->SetExpanded(n, pick(2) != 0);
          break;
        }
        case 14:  // a request in the network activity
          service->ExArgs.Visited.Host = "h" + std::to_string(pick(200)) + ".example";
          service->ExArgs.Visited.Resource = "/" + std::string(pick(5), 'x');
          service->ExArgs.Visited.Referer =
              pick(2) ? "" : "http://h" + std::to_string(pick(200)) + ".example/";
          service->RecordVisit();
          break;
        case 15:
          panel->RemoveEmptyUncategorized();
          break;
      }
      ASSERT_NO_FATAL_FAILURE(CheckTree());
    }
    EXPECT_EQ(hub.CountLines("Splitter domain already entered, list not sorted?"), 0);
  }
}

}  // namespace
