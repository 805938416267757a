// The network-activity pane: one row per recently requested address, kept next to the rows it
// belongs with (same host, or the page it was reached from), and the "already visited" balloon.
#include <string>

#include "panel/uPanelApp.h"
#include "panel/uPanelHost.h"
#include "platform/asciitext.h"
#include "toolkit/virtualtree.h"

namespace {

// Is Row related to the placed address: the same host, or the placed address's referrer runs
// along the row's host and resource.
bool Related(const TVisitedSite& placed, const TVisitedSite& row) {
  return platform::AsciiSameText(placed.Host, row.Host) ||
         UrlMatchesHostPath(placed.Referer, row.Host, row.Resource);
}

}  // namespace

void TPanelApp::UpdateVisitedFromTransfer() {
  const RVisitedSite_ExThread_transfer& r = ExArgs.Visited;
  TVisitedCellData* cell = FindVisitedCell(r.ID);
  if (!cell) {
    auto visited = std::make_unique<TVisitedSite>(r.ID, r.Host, r.Resource);
    visited->Referer = r.Referer;
    cell = AddVisitedNode(std::move(visited));
    vsVisitedSites->InvalidateNode(cell->Node);
    PlaceVisited(cell);
  } else if (r.Counters.AccCnt != cell->Visited->Counters.AccCnt) {
    PlaceVisited(cell);
  }
  cell->Stale = false;
  cell->Visited->Counters = r.Counters;
  vsVisitedSites->InvalidateNode(cell->Node);
}

TVisitedCellData* TPanelApp::AddVisitedNode(std::unique_ptr<TVisitedSite> Visited) {
  auto owned = std::make_unique<TVisitedCellData>(vsVisitedSites, std::move(Visited));
  TVisitedCellData* cell = owned.get();
  cell->Node = vsVisitedSites->AddChild(nullptr, cell);
  VisitedCells.push_back(std::move(owned));
  visitedCellById_.emplace(cell->Visited->Id, cell);
  return cell;
}

void TPanelApp::PlaceVisited(TVisitedCellData* Cell) {
  if (!Cell || !Cell->Node) return;
  TTreeNode* const row = Cell->Node;
  const TVisitedSite& placed = *Cell->Visited;

  // 1. The first related row, the first unrelated row after it, the last related row with a
  //    shorter resource.
  TTreeNode* first = nullptr;
  TTreeNode* stop = nullptr;
  TTreeNode* shorter = nullptr;
  for (TTreeNode* node = vsVisitedSites->GetFirst(); node; node = node->NextSibling()) {
    if (node == row) continue;
    const TVisitedCellData* other = VisitedNodeCell(node);
    if (other && Related(placed, *other->Visited)) {
      if (!first) first = node;
      if (placed.Resource.size() > other->Visited->Resource.size()) shorter = node;
    } else if (first) {
      stop = node;
      break;
    }
  }

  // 2. The rows above the related block go to just before stop, or to the end.
  TTreeNode* current = vsVisitedSites->GetFirst();
  TTreeNode* next = current ? current->NextSibling() : nullptr;
  while (current && current != first && next != row) {
    next = current->NextSibling();
    if (stop)
      vsVisitedSites->MoveTo(current, stop, amInsertBefore);
    else
      vsVisitedSites->MoveTo(current, nullptr, amAddChildLast);
    current = next;
  }

  // 3. The row goes after the last shorter related row, else to the top.
  if (shorter)
    vsVisitedSites->MoveTo(row, shorter, amInsertAfter);
  else if (TTreeNode* top = vsVisitedSites->GetFirst())
    vsVisitedSites->MoveTo(row, top, amInsertBefore);
}

// Runs while the site's visit block still holds the previous visit and LastReferer holds the new
// request's referrer.
void TPanelApp::AlreadyVisitedBalloon(TSite* Site) {
  Now = LocalTime();
  const int ms = SystemTimeDiffMs(Now, Site->Counters.LastAcc);
  // A previous visit ahead of now is as young as a visit can be; the difference, cut to 32 bits,
  // would tell any age once it is more than 24 days ahead.
  if (!Site->Lately || VisitAhead(Now, Site->Counters.LastAcc) || ms < 120001 ||
      !Site->LastReferer.empty() || !PanelHost().ShowBaloonHints())
    return;
  std::string elapsed;
  ElapsedText(Now, Site->Counters.LastAcc, elapsed, ms);
  std::string text = Site->Host;
  if (Site->Resource.size() > 1) text += Site->Resource;
  text += " already visited " + elapsed + " ago.";
  PanelHost().ShowBalloonHint("", text, TBalloonHintIcon::bitInfo, 10);
}

int TPanelApp::vsVisitedSitesCompareNodes(TTreeNode* Node1, TTreeNode* Node2, int) const {
  const TVisitedCellData* a = VisitedNodeCell(Node1);
  const TVisitedCellData* b = VisitedNodeCell(Node2);
  if (!a || !b) return 0;
  if (platform::AsciiSameText(a->Visited->Host, b->Visited->Host))
    return static_cast<int>(a->Visited->Resource.size()) -
           static_cast<int>(b->Visited->Resource.size());
  return CompareSystemTime(b->Visited->Counters.LastAcc, a->Visited->Counters.LastAcc);
}
