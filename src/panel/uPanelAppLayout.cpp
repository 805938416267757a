// The due rule and the shape of the site tree: group headers in order of their period, each
// group's "OK to visit" rows first and its lately visited rows under the lately-visited node, rows
// ascending by last visit, and the row heights.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/hub.h"
#include "panel/uPanelApp.h"
#include "panel/uPanelHost.h"
#include "toolkit/virtualtree.h"

namespace {

// Elapsed-time shade of a lately visited row: a full step per hour, held at 46 after one hour.
int GaugeOf(int64_t elapsed, int64_t period) {
  if (period < 1) return 0;
  const int64_t gauge = elapsed * 92 / 3600 - 46;
  return gauge > 46 ? 46 : static_cast<int>(gauge);
}

}  // namespace

void TPanelApp::RefreshGroups() {
  const SYSTEMTIME now = LocalTime();
  // The blink runs later; by then the site may be gone and its cell's memory given to another
  // site, so the call also checks that the cell still holds a site of the same id.
  auto queueBlink = [this](TCellData* cell) {
    const int id = cell->Site->ID;
    Hub().PostProcDelayed(reinterpret_cast<intptr_t>(cell), [this, id](intptr_t c) {
      TCellData* queued = reinterpret_cast<TCellData*>(c);
      if (FindSiteCellByID(id) == queued) Blink(queued);
    });
  };
  for (TCellData* groupCell : GroupCells) {
    TTimeGroup* group = groupCell->Group;
    if (!group) continue;
    bool latelySeen = false;
    bool firstLately = true;
    bool anyLately = false;
    group->OkCount = 0;
    group->LatelyCount = 0;
    const bool latelyExpanded =
        groupCell->LatelyNode ? vsMainView->IsExpanded(groupCell->LatelyNode) : false;
    const int64_t period = int64_t(group->Minutes) * 60;

    // Rows of the "OK to visit" part that turn lately visited without a new visit (the clock
    // was set back) are the latest of their part and not later than any row under the
    // lately-visited node: they go to the front of the lately part, in the order met, and the
    // walk then goes on with the rows that were there already.
    TTreeNode* lastJoined = nullptr;
    TTreeNode* node = group->HeaderNode ? group->HeaderNode->FirstChild() : nullptr;
    while (node) {
      TTreeNode* next = nullptr;
      bool continued = false;
      TCellData* cell = MainNodeCell(node);
      if (cell && cell->Site) {
        TSite* site = cell->Site.get();
        const int elapsed = VisitAgeSec(now, site->Counters.LastAcc);
        if (site->Counters.LastAcc.wYear != 0 && elapsed <= period) {
          latelySeen = true;
          if (firstLately) {
            firstLately = false;
            if (!groupCell->LatelyNode) {
              vsMainView->SetDefaultNodeHeight(PanelHost().NormalTextHeight() + 2);
              groupCell->LatelyNode = vsMainView->AddChild(group->HeaderNode, groupCell);
              if (group->SplitterExpanded) {
                Hub().PostProcDelayed(reinterpret_cast<intptr_t>(groupCell), [this](intptr_t c) {
                  ExpandLatelyNode(reinterpret_cast<TCellData*>(c));
                });
              }
            }
          }
          anyLately = true;
          if (!site->Lately && site->StateKnown) queueBlink(cell);
          site->Lately = true;
          site->StateKnown = true;
          group->LatelyCount++;
          site->Gauge = GaugeOf(elapsed, period);
          if (node->Parent() != groupCell->LatelyNode) {
            next = node->NextSibling();
            if (lastJoined)
              vsMainView->MoveTo(node, lastJoined, amInsertAfter);
            else
              vsMainView->MoveTo(node, groupCell->LatelyNode, amAddChildFirst);
            lastJoined = node;
            continued = true;
          }
        } else if (latelySeen) {
          Hub().AddLogLine("Splitter domain already entered, list not sorted?");
        } else {
          if (site->Lately && site->StateKnown) queueBlink(cell);
          site->Lately = false;
          site->StateKnown = true;
          group->OkCount++;
          site->Gauge = 0;
          if (groupCell->LatelyNode && node->Parent() == groupCell->LatelyNode) {
            next = node->NextSibling();
            vsMainView->MoveTo(node, groupCell->LatelyNode, amInsertBefore);
            continued = true;
          }
        }
      }
      if (!continued) {
        if (groupCell->LatelyNode && node == groupCell->LatelyNode)
          next = lastJoined ? lastJoined->NextSibling() : node->FirstChild();
        else
          next = node->NextSibling();
      }
      node = next;
    }

    if (!anyLately && groupCell->LatelyNode) {
      group->SplitterExpanded = latelyExpanded ? 1 : 0;
      TTreeNode* lately = groupCell->LatelyNode;
      groupCell->LatelyNode = nullptr;
      vsMainView->DeleteNode(lately);
    }
  }
}

// Moves the row to its place by last visit in its group, after the rows visited not later than
// it: the rows of the group are taken in the walk order of RefreshGroups (the header's rows up
// to the lately-visited node, then that node's rows) and the row goes just after the last one
// whose last visit is not later than its own. The lately-visited node stands where the last
// "OK to visit" row stands: a row that goes after that row becomes the lately-visited node's
// first child, and the next refresh tells in which part it belongs. A row visited before every
// other row of the group becomes the group's first row. The other rows stand in order of last
// visit, as every placing leaves them, so that last row is found by halving each part's rows.
// Rows go by the stored last visit also where a visit lies ahead of the clock and counts as made
// now: visits that count as made now stand in the order of their stored times, which is the
// order they keep as the clock passes them one by one, and a visit made now goes before them.
void TPanelApp::PlaceSite(TCellData* Cell) {
  if (!Cell || !Cell->Site || !Cell->Node || !Cell->Site->Group) return;
  TSite* site = Cell->Site.get();
  TTreeNode* header = site->Group->HeaderNode;
  if (!header) return;
  TCellData* groupCell = MainNodeCell(header);
  TTreeNode* lately = groupCell ? groupCell->LatelyNode : nullptr;
  if (lately && lately->Parent() != header) lately = nullptr;
  const bool latelyExpanded = lately ? vsMainView->IsExpanded(lately) : false;
  TTreeNode* self = Cell->Node;

  // A row visited not later than the placed row.
  auto visitedNotLater = [&](TTreeNode* node) {
    const TCellData* cell = MainNodeCell(node);
    return node != lately && cell && cell->Site &&
           CompareSystemTime(cell->Site->Counters.LastAcc, site->Counters.LastAcc) <= 0;
  };
  // The same for every child, where the placed row itself counts as its previous sibling does
  // (as the first child, as visited earlier), which keeps the children ordered.
  auto notLater = [&](TTreeNode* node) {
    if (node != self) return visitedNotLater(node);
    TTreeNode* prev = node->PrevSibling();
    return !prev || visitedNotLater(prev);
  };
  // The last child of parent other than the placed row visited not later than it.
  auto lastNotLater = [&](TTreeNode* parent) -> TTreeNode* {
    const int point = parent->PartitionPoint(notLater);
    TTreeNode* node = point > 0 ? parent->ChildAt(point - 1) : nullptr;
    return node == self ? node->PrevSibling() : node;
  };
  auto isOkRow = [&](TTreeNode* node) { return node && node != self && node != lately; };

  TTreeNode* target = lately ? lastNotLater(lately) : nullptr;
  if (!target) {
    if (TTreeNode* okRow = lastNotLater(header)) {
      TTreeNode* next = okRow->NextSibling();
      if (next == self) next = next->NextSibling();
      target = lately && !isOkRow(next) ? lately : okRow;
    } else if (lately) {
      TTreeNode* first = header->FirstChild();
      if (first == self) first = first->NextSibling();
      if (!isOkRow(first)) target = lately;
    }
  }

  if (!target) {
    if (self != header->FirstChild()) vsMainView->MoveTo(self, header, amAddChildFirst);
    return;
  }
  if (self->PrevSibling() == target) return;
  if (target == lately) {
    vsMainView->MoveTo(self, lately, amAddChildFirst);
    vsMainView->SetExpanded(lately, latelyExpanded);
  } else {
    vsMainView->MoveTo(self, target, amInsertAfter);
  }
}

// The new rows are taken in ascending order of last visit, each after the last row of the
// group's walk order (the "OK to visit" rows, then the lately visited ones) visited not later than
// it, and after the new rows placed before it; a row that goes after the last "OK to visit" row
// stays in front of the lately-visited node, and the next refresh tells in which part it belongs.
// Taking them in that order, each goes in just after the row the walk stopped at, so most of
// them are appended and no row's position has to be counted again.
void TPanelApp::AddSiteRowsInPlace(TTimeGroup* Group, std::vector<TCellData*> Cells) {
  TTreeNode* header = Group->HeaderNode;
  if (!header) {  // a group without a header files its rows at the top level
    for (TCellData* cell : Cells)
      if (!cell->Node) cell->Node = AddSiteNode(cell, nullptr);
    return;
  }
  auto lastVisit = [this](TTreeNode* node) -> const SYSTEMTIME& {
    return MainNodeCell(node)->Site->Counters.LastAcc;
  };
  std::stable_sort(Cells.begin(), Cells.end(), [](const TCellData* a, const TCellData* b) {
    return CompareSystemTime(a->Site->Counters.LastAcc, b->Site->Counters.LastAcc) < 0;
  });
  const TCellData* groupCell = MainNodeCell(header);
  TTreeNode* lately = groupCell ? groupCell->LatelyNode : nullptr;
  std::vector<TTreeNode*> rows;
  for (TTreeNode* node = header->FirstChild(); node; node = node->NextSibling()) {
    if (node == lately) {
      for (TTreeNode* row = lately->FirstChild(); row; row = row->NextSibling())
        if (const TCellData* cell = MainNodeCell(row); cell && cell->Site) rows.push_back(row);
    } else if (const TCellData* cell = MainNodeCell(node); cell && cell->Site) {
      rows.push_back(node);
    }
  }

  size_t next = 0;
  TTreeNode* after = nullptr;  // none: the group's first row
  for (TCellData* cell : Cells) {
    while (next < rows.size() &&
           CompareSystemTime(lastVisit(rows[next]), cell->Site->Counters.LastAcc) <= 0)
      after = rows[next++];
    if (cell->Node) {  // a row outside the header keeps its node, and so its focus
      vsMainView->MoveTo(cell->Node, after ? after : header,
                         after ? amInsertAfter : amAddChildFirst);
    } else {
      vsMainView->SetDefaultNodeHeight(SiteRowHeight(cell));
      cell->Node = after ? vsMainView->InsertNode(after, amInsertAfter, cell)
                         : vsMainView->InsertNode(header, amAddChildFirst, cell);
    }
    after = cell->Node;
  }
}

void TPanelApp::PlaceGroupNode(TCellData* Cell) {
  if (!Cell || !Cell->Node || !Cell->Group) return;
  TTreeNode* target = nullptr;
  for (TTreeNode* node = vsMainView->GetFirst(); node; node = node->NextSibling()) {
    const TCellData* cell = MainNodeCell(node);
    if (cell && cell->Group && !cell->Site && cell != Cell &&
        cell->Group->Minutes <= Cell->Group->Minutes)
      target = node;
  }
  if (target)
    vsMainView->MoveTo(Cell->Node, target, amInsertAfter);
  else
    vsMainView->MoveTo(Cell->Node, nullptr, amAddChildFirst);
}

TTreeNode* TPanelApp::AddSiteNode(TCellData* Cell, TTreeNode* Header) {
  vsMainView->SetDefaultNodeHeight(SiteRowHeight(Cell));
  return vsMainView->InsertNode(Header, amAddChildFirst, Cell);
}

void TPanelApp::AddUncategorizedHeader() {
  TTimeGroup* group = FindGroupByFixedTag(1);
  if (group && !group->HeaderNode) AddGroupOrSite(group, nullptr, false);
}

void TPanelApp::RemoveEmptyUncategorized() {
  TTimeGroup* group = FindGroupByFixedTag(1);
  if (!group || !group->HeaderNode) return;
  TCellData* cell = MainNodeCell(group->HeaderNode);
  if (!cell || group->HeaderNode->ChildCount() != 0) return;
  DeleteHeaderNode(cell);
}

void TPanelApp::ExpandGroupNode(TCellData* Cell) {
  if (IsGroupCellListed(Cell) && Cell->Node) vsMainView->SetExpanded(Cell->Node, true);
}

void TPanelApp::ExpandLatelyNode(TCellData* Cell) {
  if (IsGroupCellListed(Cell) && Cell->LatelyNode) vsMainView->SetExpanded(Cell->LatelyNode, true);
}

int TPanelApp::SiteRowHeight(const TCellData* Cell) const {
  int lines = Cell && Cell->Site ? static_cast<int>(Cell->Site->Lines.size()) : 0;
  if (lines < 2) lines = 2;
  return PanelHost().NormalTextHeight() * lines + 10;
}

void TPanelApp::UpdateRowHeight(TCellData* Cell) {
  if (!Cell || !Cell->Site || !Cell->Node) return;
  const int lines = static_cast<int>(Cell->Site->Lines.size());
  if (lines == Cell->LineCount) return;
  vsMainView->SetNodeHeight(Cell->Node, SiteRowHeight(Cell));
  Cell->LineCount = lines;
}
