// The panel model: groups, sites and their cells, identifiers, moves between groups, and the
// panel side of the exchange with the catalogue service.
#include "panel/uPanelApp.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "catalogue/uServiceApp.h"
#include "core/hub.h"
#include "panel/uPanelHost.h"
#include "platform/systime.h"
#include "platform/thread.h"
#include "toolkit/virtualtree.h"

namespace {

const char kNoUncategorized[] = "Fatal Error: uncategorized time group not found2!?";

void DeleteTreeNode(TVirtualTree* tree, TTreeNode*& node) {
  if (!node) return;
  TTreeNode* doomed = node;
  node = nullptr;
  tree->DeleteNode(doomed);
}

}  // namespace

TCellData::~TCellData() { DeleteTreeNode(tree_, Node); }

TVisitedCellData::~TVisitedCellData() { DeleteTreeNode(tree_, Node); }

// ---- construction ------------------------------------------------------------------------

TPanelApp::TPanelApp(TVirtualTree* mainView, TVirtualTree* visitedSites)
    : vsMainView(mainView), vsVisitedSites(visitedSites), LocalTime(platform::LocalTimeNow) {
  LastSiteID = 10000;
  LastGroupID = 10000;
  SitesVersion = 0;
  WireTrees();
  vsMainView->SetDefaultNodeHeight(vsMainView->DefaultNodeHeight() + 3);
  DefaultRowHeight = vsMainView->DefaultNodeHeight();
  Now = LocalTime();
  static const int kMonthDays[13] = {31, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  std::copy(std::begin(kMonthDays), std::end(kMonthDays), DaysInMonth);
  const int year = Now.wYear;
  if (year % 400 == 0 || (year % 4 == 0 && year % 100 != 0)) DaysInMonth[2] = 29;
  InitBrowserTable(BrowserTable);
  // The opener's log lines and DDE conversation run on this thread through synchronous calls;
  // marked here, the thread serves them also while it waits for the opener's end, when nothing
  // had served a call before.
  platform::MarkUiThread();
  CommandThread = std::make_unique<TPanelCommandThread>(true, BrowserTable, DdeConv);
}

TPanelApp::~TPanelApp() {
  // The opener ends in its destructor (terminate event, terminate flag, wait). It may be waiting
  // for this thread (a log line, the DDE conversation): the wait serves those calls meanwhile.
  CommandThread.reset();
  // The rows go with their cells while the trees still tell us about freed nodes; then the trees
  // (which may outlive the model) stop calling into it.
  HoverCell = nullptr;
  SiteCells.clear();
  VisitedCells.clear();
  GroupCells.clear();
  groupCellStore_.clear();
  if (mainViewGuard_) UnwireTree(mainViewGuard_.data());
  if (visitedSitesGuard_) UnwireTree(visitedSitesGuard_.data());
}

// ---- finds -------------------------------------------------------------------------------

TCellData* TPanelApp::MainNodeCell(TTreeNode* Node) const {
  return Node ? static_cast<TCellData*>(Node->Data()) : nullptr;
}

TVisitedCellData* TPanelApp::VisitedNodeCell(TTreeNode* Node) const {
  return Node ? static_cast<TVisitedCellData*>(Node->Data()) : nullptr;
}

TCellData* TPanelApp::FindGroupCell(const TTimeGroup* Group) const {
  for (TCellData* cell : GroupCells)
    if (cell->Group == Group) return cell;
  return nullptr;
}

TTimeGroup* TPanelApp::FindGroupByID(int Id, bool Fallback) const {
  for (TCellData* cell : GroupCells)
    if (cell->Group && cell->Group->ID == Id) return cell->Group;
  if (!Fallback) return nullptr;
  TTimeGroup* group = FindGroupByFixedTag(1);
  if (!group) Hub().ShowMessage(kNoUncategorized);
  return group;
}

TTimeGroup* TPanelApp::FindGroupByFixedTag(int Tag) const {
  for (TCellData* cell : GroupCells)
    if (cell->Group && cell->Group->FixedTag == Tag) return cell->Group;
  Hub().ShowMessage(kNoUncategorized);
  return nullptr;
}

TCellData* TPanelApp::FindSiteCellByID(int Id) const {
  const auto it = siteCellById_.find(Id);
  return it == siteCellById_.end() ? nullptr : it->second;
}

TCellData* TPanelApp::FindSiteCell(const TSite* Site) const {
  if (!Site) return nullptr;
  if (TCellData* cell = FindSiteCellByID(Site->ID); cell && cell->Site.get() == Site) return cell;
  for (const auto& cell : SiteCells)
    if (cell->Site.get() == Site) return cell.get();
  return nullptr;
}

TSite* TPanelApp::FindSiteByHostPath(const std::string& Host, const std::string& Path) const {
  for (const auto& cell : SiteCells)
    if (cell->Site && SameSite(Host, Path, cell->Site->Host, cell->Site->Resource))
      return cell->Site.get();
  return nullptr;
}

TVisitedCellData* TPanelApp::FindVisitedCell(int Id) const {
  const auto it = visitedCellById_.find(Id);
  return it == visitedCellById_.end() ? nullptr : it->second;
}

bool TPanelApp::IsGroupCellListed(const TCellData* Cell) const {
  return Cell && groupCellSet_.count(Cell) != 0;
}

bool TPanelApp::IsSiteCellListed(const TCellData* Cell) const {
  return Cell && siteCellSet_.count(Cell) != 0;
}

// The index keeps, for each id, the first cell in list order that has it.
void TPanelApp::IndexSiteCell(TCellData* Cell) {
  siteCellSet_.insert(Cell);
  siteCellById_.emplace(Cell->Site->ID, Cell);
}

void TPanelApp::UnindexSiteCell(TCellData* Cell) {
  siteCellSet_.erase(Cell);
  const int id = Cell->Site->ID;
  const auto it = siteCellById_.find(id);
  if (it == siteCellById_.end() || it->second != Cell) return;
  siteCellById_.erase(it);
  for (const auto& other : SiteCells)
    if (other.get() != Cell && other->Site && other->Site->ID == id) {
      siteCellById_.emplace(id, other.get());
      break;
    }
}

// ---- identifiers -------------------------------------------------------------------------

// The first id above the last one handed out that no site uses; never one handed out before.
int TPanelApp::NewSiteID() {
  int candidate = LastSiteID + 1;
  while (siteCellById_.count(candidate)) candidate++;
  LastSiteID = candidate;
  return candidate;
}

int TPanelApp::NewGroupID() {
  int candidate = LastGroupID + 1;
  for (bool raised = true; raised;) {
    raised = false;
    for (TCellData* cell : GroupCells)
      if (cell->Group && cell->Group->ID == candidate) {
        candidate++;
        raised = true;
      }
  }
  LastGroupID = candidate;
  return candidate;
}

// ---- groups and sites --------------------------------------------------------------------

TTimeGroup* TPanelApp::CreateGroup(int Id) {
  ownedGroups_.push_back(std::make_unique<TTimeGroup>(Id));
  return ownedGroups_.back().get();
}

TCellData* TPanelApp::AddGroupOrSite(TTimeGroup* Group, std::unique_ptr<TSite> Site, bool Count) {
  if (!Group) return nullptr;
  TCellData* groupCell = nullptr;
  if (!Group->HeaderNode) {
    groupCell = FindGroupCell(Group);
    bool made = false;
    if (!groupCell) {
      groupCellStore_.push_back(std::make_unique<TCellData>(vsMainView));
      groupCell = groupCellStore_.back().get();
      groupCell->Group = Group;
      made = true;
    }
    if (Group->Enabled) {
      vsMainView->SetDefaultNodeHeight(PanelHost().BoldTextHeight() + 4);
      groupCell->Node = vsMainView->AddChild(nullptr, groupCell);
      Group->HeaderNode = groupCell->Node;
      PlaceGroupNode(groupCell);
    }
    groupCell->LatelyNode = nullptr;
    if (made) {
      GroupCells.push_back(groupCell);
      groupCellSet_.insert(groupCell);
    }
    if (Count) GroupsVersion++;
    if (Group->GroupExpanded && Group->HeaderNode) {
      Hub().PostProcDelayed(reinterpret_cast<intptr_t>(groupCell), [this](intptr_t cell) {
        ExpandGroupNode(reinterpret_cast<TCellData*>(cell));
      });
    }
  } else {
    groupCell = MainNodeCell(Group->HeaderNode);
  }

  TCellData* result = nullptr;
  if (Site && groupCell) {
    // A group that is switched off shows no rows: its site stands under Uncategorized, as the
    // sites the group had when it was switched off do, and keeps the group as its own.
    TTimeGroup* standing = Group;
    TTreeNode* header = groupCell->Node;
    if (!Group->Enabled && Group->FixedTag != 1) {
      if (TTimeGroup* uncategorized = FindGroupByFixedTag(1)) {
        AddUncategorizedHeader();
        standing = uncategorized;
        header = uncategorized->HeaderNode;
        Site->HomeGroup = Group;
      }
    }
    auto cell = std::make_unique<TCellData>(vsMainView);
    Site->Group = standing;
    cell->Site = std::move(Site);
    result = cell.get();
    SiteCells.push_back(std::move(cell));
    result->Node = AddSiteNode(result, header);
    IndexSiteCell(result);
    if (Count) SitesVersion++;
  }
  PanelHost().UpdateStatusBar();
  return result;
}

void TPanelApp::DeleteHeaderNode(TCellData* Cell) {
  if (!Cell) return;
  Cell->LatelyNode = nullptr;  // goes with the header
  DeleteTreeNode(vsMainView, Cell->Node);
  if (Cell->Group) Cell->Group->HeaderNode = nullptr;
}

void TPanelApp::SetGroupEnabled(TTimeGroup* Group, bool Enabled) {
  if (!Group || (Group->Enabled != 0) == Enabled) return;
  if (Enabled) {
    if (!FindGroupCell(Group) || Group->HeaderNode) return;
    Group->Enabled = 1;
    Group->Stamp++;
    AddGroupOrSite(Group, nullptr, false);
    std::vector<TSite*> parked;
    for (const auto& cell : SiteCells) {
      TSite* site = cell->Site.get();
      if (site && site->HomeGroup == Group) parked.push_back(site);
    }
    MoveSitesToGroup(parked, Group);
    return;
  }
  Group->Enabled = 0;
  Group->Stamp++;
  TTimeGroup* uncategorized = FindGroupByFixedTag(1);
  if (!uncategorized || !Group->HeaderNode) return;
  std::vector<TSite*> own;
  for (const auto& cell : SiteCells) {
    TSite* site = cell->Site.get();
    if (site && site->Group == Group) own.push_back(site);
  }
  MoveSitesToGroup(own, Group);  // switched off now: they are parked under Uncategorized
  DeleteHeaderNode(MainNodeCell(Group->HeaderNode));
}

TTimeGroup* TPanelApp::OwnGroup(const TSite* Site) const {
  if (!Site) return nullptr;
  if (Site->HomeGroup && IsGroupCellListed(FindGroupCell(Site->HomeGroup))) return Site->HomeGroup;
  return Site->Group;
}

void TPanelApp::MoveSiteToGroup(TSite* Site, TTimeGroup* Target) {
  MoveSitesToGroup({Site}, Target);
}

// Each site is moved as a lone move would move it; the rows then take their places in one pass
// and the tree is refreshed once, however many sites a group switch moves.
void TPanelApp::MoveSitesToGroup(const std::vector<TSite*>& Sites, TTimeGroup* Target) {
  if (!Target) return;
  // A group that is switched off has no rows: its sites stand under Uncategorized and keep it
  // as their HomeGroup.
  TTimeGroup* home = nullptr;
  if (!Target->Enabled) {
    TTimeGroup* uncategorized = FindGroupByFixedTag(1);
    if (!uncategorized) return;
    if (Target->FixedTag != 1) home = Target;
    Target = uncategorized;
  }
  auto same = [](const TTimeGroup* a, const TTimeGroup* b) {
    return a == b || (a && b && a->ID == b->ID);
  };
  std::vector<TCellData*> moved;
  bool fromUncategorized = false;
  for (TSite* site : Sites) {
    if (!site || (same(Target, site->Group) && same(home, site->HomeGroup))) continue;
    site->Version++;
    TCellData* cell = LookupSiteCell(site->ID);
    if (!cell || cell->Site.get() != site) continue;
    site->HomeGroup = home;
    if (same(Target, site->Group)) continue;  // only its own group changed: the row stays
    if (site->Group && site->Group->FixedTag == 1) fromUncategorized = true;
    moved.push_back(cell);
  }
  if (moved.empty()) return;
  if (Target->FixedTag == 1) AddUncategorizedHeader();

  // The rows go from the last of their parent's children to the first, so that the rows still
  // to go keep their positions and no removal has to count its siblings again.
  std::vector<std::pair<TTreeNode*, int>> rows;
  for (TCellData* cell : moved)
    if (cell->Node) rows.emplace_back(cell->Node, cell->Node->Index());
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    const TTreeNode* pa = a.first->Parent();
    const TTreeNode* pb = b.first->Parent();
    return pa != pb ? std::less<const TTreeNode*>()(pa, pb) : a.second > b.second;
  });
  for (TCellData* cell : moved) {
    if (HoverCell == cell) HoverCell = nullptr;
    cell->Site->Group = Target;
  }
  for (auto& row : rows) vsMainView->DeleteNode(row.first);
  for (TCellData* cell : moved) cell->Node = nullptr;

  AddSiteRowsInPlace(Target, moved);
  RefreshGroups();
  if (fromUncategorized) RemoveEmptyUncategorized();
}

void TPanelApp::MoveSiteToGroupID(TSite* Site, int GroupId) {
  MoveSiteToGroup(Site, FindGroupByID(GroupId, true));
}

void TPanelApp::DeleteGroup(TTimeGroup* Group, bool Count) {
  const auto it = std::find_if(GroupCells.begin(), GroupCells.end(),
                               [Group](const TCellData* cell) { return cell->Group == Group; });
  if (it == GroupCells.end()) return;
  TCellData* cell = *it;
  // Sites parked while the group was off already lose their own group with it; the catalogue
  // takes them to Uncategorized by their raised stamps, in the same push that drops the group.
  for (const auto& other : SiteCells)
    if (other->Site && other->Site->HomeGroup == Group) other->Site->Version++;
  SetGroupEnabled(Group, false);  // parks the sites it still shows under Uncategorized
  // The cell itself stays alive (in groupCellStore_) so that calls queued with it stay harmless.
  GroupCells.erase(std::find(GroupCells.begin(), GroupCells.end(), cell));
  groupCellSet_.erase(cell);
  if (Count) GroupsVersion++;
}

void TPanelApp::DeleteSite(TSite* Site, bool Count) {
  for (size_t i = 0; i < SiteCells.size(); i++)
    if (SiteCells[i]->Site.get() == Site) {
      DeleteSiteAt(static_cast<int>(i), Count);
      vsMainView->Invalidate();
      return;
    }
}

void TPanelApp::DeleteSiteAt(int Index, bool Count) {
  if (Index < 0 || Index >= static_cast<int>(SiteCells.size())) return;
  TCellData* cell = SiteCells[Index].get();
  if (cell->Node && cell->Node == vsMainView->FocusedNode()) {
    TTreeNode* next = vsMainView->GetNextVisible(cell->Node);
    if (!next) next = vsMainView->GetPreviousVisible(cell->Node);
    if (next) {
      vsMainView->SetFocusedNode(next);
      vsMainView->SetSelected(next, true);
    }
  }
  UnindexSiteCell(cell);
  std::unique_ptr<TCellData> owned = std::move(SiteCells[Index]);
  SiteCells.erase(SiteCells.begin() + Index);
  if (Count) SitesVersion++;
  if (HoverCell == cell) HoverCell = nullptr;
  owned->Site.reset();
  owned.reset();
}

void TPanelApp::SelectSite(TSite* Site) {
  TCellData* cell = FindSiteCell(Site);
  if (!cell || !cell->Node) return;
  // The row is shown: the header and the lately-visited row above it are opened.
  for (TTreeNode* above = cell->Node->Parent(); above; above = above->Parent())
    vsMainView->SetExpanded(above, true);
  vsMainView->SetFocusedNode(cell->Node);
  vsMainView->SetSelected(cell->Node, true);
  vsMainView->ScrollIntoView(cell->Node);
  vsMainView->Invalidate();
}

void TPanelApp::GetFocusedItem(TSite** Site, TTimeGroup** Group) const {
  if (Site) *Site = nullptr;
  if (Group) *Group = nullptr;
  TCellData* cell = MainNodeCell(vsMainView->FocusedNode());
  if (!cell) return;
  if (cell->Group && Group) *Group = cell->Group;
  if (cell->Site && Site) *Site = cell->Site.get();
}

TVisitedSite* TPanelApp::GetFocusedVisitedSite() const {
  TVisitedCellData* cell = VisitedNodeCell(vsVisitedSites->FocusedNode());
  return cell ? cell->Visited.get() : nullptr;
}

void TPanelApp::FocusTrees(intptr_t) {
  if (!PanelHost().MainFormActiveAndVisible()) return;
  vsVisitedSites->setFocus();
  vsMainView->setFocus();
}

// ---- exchange, panel side ----------------------------------------------------------------

void TPanelApp::MarkGroupsStale() {
  for (TCellData* cell : GroupCells)
    if (cell->Group) cell->Group->Stale = true;
}

// A group leaves the panel only through DeleteGroup: the catalogue never drops one on its own.
void TPanelApp::DeleteStaleGroups() {}

void TPanelApp::UpdateGroupFromTransfer() {
  const RTimeGroup_ExThread_transfer& r = ExArgs.Group;
  auto takeFields = [&r](TTimeGroup* group) {
    group->Caption = r.Caption;
    group->Enabled = r.Enabled;
    group->GroupExpanded = r.GroupExpanded;
    group->SplitterExpanded = r.SplitterExpanded;
    group->FixedTag = r.FixedTag;
    group->Minutes = r.Minutes;
  };
  TTimeGroup* group = FindGroupByID(r.ID, false);
  if (!group) {
    group = CreateGroup(r.ID);
    takeFields(group);
    AddGroupOrSite(group, nullptr, false);
  }
  if (r.Stamp > group->Stamp) {
    group->Stamp = r.Stamp;
    takeFields(group);
  }
}

void TPanelApp::MarkSitesStale() {
  for (const auto& cell : SiteCells)
    if (cell->Site) cell->Site->Stale = true;
}

void TPanelApp::UpdateSiteFromTransfer() {
  const RSite_ExThread_transfer& r = ExArgs.Site;
  TCellData* cell = FindSiteCellByID(r.ID);
  const bool isNew = cell == nullptr;
  if (isNew) {
    auto site = std::make_unique<TSite>(r.ID);
    site->Host = r.Host;
    site->Resource = r.Resource;
    cell = AddGroupOrSite(FindGroupByID(r.GroupID, true), std::move(site), false);
    if (Hub().LogEnabled(LOG_LEVEL_EVENTS))
      Hub().AddLogLine("Added new Site " + r.Host + "(my=" + std::to_string(SitesVersion) +
                       ", new=" + std::to_string(r.ListVersion) + ")");
    if (!cell) return;
  }
  TSite* site = cell->Site.get();
  site->Stale = false;
  if (!isNew && SameSystemTime(site->Counters.LastAcc, r.Counters.LastAcc)) {
    site->Counters = r.Counters;
  } else {
    site->LastReferer = r.LastReferer;
    AlreadyVisitedBalloon(site);
    site->Counters = r.Counters;
    PlaceSite(cell);
  }
  if (site->Version < r.Stamp) {
    site->Version = r.Stamp;
    site->FilterPeriod = r.FilterPeriod;
    MoveSiteToGroupID(site, r.GroupID);
  }
}

void TPanelApp::DeleteStaleSites() {
  for (int i = static_cast<int>(SiteCells.size()) - 1; i >= 0; i--)
    if (SiteCells[i]->Site && SiteCells[i]->Site->Stale) DeleteSiteAt(i, false);
  vsMainView->Invalidate();
  RemoveEmptyUncategorized();
}

void TPanelApp::MarkVisitedStale() {
  for (const auto& cell : VisitedCells) cell->Stale = true;
}

void TPanelApp::DeleteStaleVisited() {
  for (int i = static_cast<int>(VisitedCells.size()) - 1; i >= 0; i--) {
    if (!VisitedCells[i]->Stale) continue;
    std::unique_ptr<TVisitedCellData> owned = std::move(VisitedCells[i]);
    VisitedCells.erase(VisitedCells.begin() + i);
    const auto it = visitedCellById_.find(owned->Visited->Id);
    if (it != visitedCellById_.end() && it->second == owned.get()) {
      visitedCellById_.erase(it);
      for (const auto& other : VisitedCells)
        if (other->Visited->Id == owned->Visited->Id) {
          visitedCellById_.emplace(other->Visited->Id, other.get());
          break;
        }
    }
  }
}

bool TPanelApp::IsGroupExpanded(const TCellData* Cell) const {
  if (!Cell || !Cell->Group || !Cell->Node) return true;
  return vsMainView->IsExpanded(Cell->Node);
}

bool TPanelApp::IsLatelyNodeExpanded(const TCellData* Cell) const {
  if (!Cell) return false;
  if (Cell->Node && Cell->LatelyNode) return vsMainView->IsExpanded(Cell->LatelyNode);
  return Cell->Group && Cell->Group->SplitterExpanded;
}

void TPanelApp::PushToService() {
  if (!Service) return;
  TServiceApp& service = *Service;

  service.ExArgs.Site.ListVersion = SitesVersion;
  const bool sitesMarked = SitesVersion > service.SitesVersion;
  if (sitesMarked) service.MarkAllSitesStale();
  service.ExArgs.Group.ListVersion = GroupsVersion;
  const bool groupsMarked = GroupsVersion > service.GroupsVersion;
  if (groupsMarked) service.MarkAllGroupsStale();

  for (TCellData* cell : GroupCells) {
    const TTimeGroup* group = cell->Group;
    if (!group) continue;
    RTimeGroup_ExThread_transfer& r = service.ExArgs.Group;
    r.ID = group->ID;
    r.Stamp = group->Stamp;
    r.Caption = group->Caption;
    r.Enabled = group->Enabled;
    r.FixedTag = group->FixedTag;
    r.Minutes = group->Minutes;
    r.GroupExpanded = IsGroupExpanded(cell) ? 1 : 0;
    r.SplitterExpanded = IsLatelyNodeExpanded(cell) ? 1 : 0;
    service.UpdateGroupFromTransfer();
  }
  if (groupsMarked) {
    service.DeleteStaleGroups();
    service.GroupsVersion = GroupsVersion;
  }

  for (const auto& cell : SiteCells) {
    const TSite* site = cell->Site.get();
    if (!site) continue;
    RSite_ExThread_transfer& r = service.ExArgs.Site;
    r.ID = site->ID;
    r.Stamp = site->Version;
    r.Host = site->Host;
    r.Resource = site->Resource;
    const TTimeGroup* own = OwnGroup(site);  // a parked site keeps its own group
    r.GroupID = own ? own->ID : 0;
    r.FilterPeriod = site->FilterPeriod;
    service.UpdateSiteFromTransfer();
  }
  if (sitesMarked) {
    service.DeleteStaleSites();
    service.SitesVersion = SitesVersion;
  }
}
