/*
 * Builds the shared panel test fixture: a QApplication made once before any test runs, time
 * helpers over the platform's file-time conversions, and a fixture that links a panel and a
 * service to each other around two tree views and a settable clock. Sites and visited entries
 * enter through the same transfer records the service and panel read, filled and then handed to
 * their update calls. Queries read back tree rows: site ids under a node, header captions, visited
 * hosts, and a check that each group's rows are split and ordered by last visit and agree with its
 * counts.
 */
#include "panelFixture.h"

#include <QApplication>
#include <algorithm>

#include "platform/systime.h"

namespace {

// One QApplication for the whole program, made when the tests run (not when they are listed).
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The instance check keeps a second application from being made; argc_ and argv_ are members
    // because QApplication holds on to them for its whole life.
    if (!QApplication::instance()) app_ = new QApplication(argc_, argv_);
  }

 private:
  int argc_ = 1;
  // Eleven letters plus the terminating zero fill the twelve bytes.
  char name_[12] = "panel_tests";
  char* argv_[2] = {name_, nullptr};
  QApplication* app_ = nullptr;
};

::testing::Environment* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

// Copies the fields as given with no checking, so the day of week stays zero and a negative value
// wraps when narrowed to uint16_t.
SYSTEMTIME MakeRawTime(int y, int mo, int d, int h, int mi, int s, int ms) {
  SYSTEMTIME st{};
  st.wYear = uint16_t(y);
  st.wMonth = uint16_t(mo);
  st.wDay = uint16_t(d);
  st.wHour = uint16_t(h);
  st.wMinute = uint16_t(mi);
  st.wSecond = uint16_t(s);
  st.wMilliseconds = uint16_t(ms);
  return st;
}

SYSTEMTIME MakeTime(int y, int mo, int d, int h, int mi, int s, int ms) {
  // day of week filled in as the calendar has it
  return *platform::FileTimeToSystemTime(
      *platform::SystemTimeToFileTime(MakeRawTime(y, mo, d, h, mi, s, ms)));
}

SYSTEMTIME AddMs(const SYSTEMTIME& st, int64_t ms) {
  // File time counts 100-nanosecond units, so one millisecond is 10000 units; AddMs(t, -600000)
  // gives ten minutes before t.
  return *platform::FileTimeToSystemTime(*platform::SystemTimeToFileTime(st) + ms * 10000);
}

int TTestHub::CountLines(const std::string& line) const {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// Hub and host are installed before anything that may use them; LocalTime captures this, so a test
// moves the panel's time just by assigning clock.
void PanelFixture::SetUp() {
  InstallHub(&hub);
  InstallPanelHost(&host);
  mainView = std::make_unique<TVirtualTree>();
  visitedView = std::make_unique<TVirtualTree>();
  service = std::make_unique<TServiceApp>();
  panel = std::make_unique<TPanelApp>(mainView.get(), visitedView.get());
  panel->Service = service.get();
  service->SetPanel(panel.get());
  clock = MakeTime(2024, 5, 10, 12, 0, 0);
  panel->LocalTime = [this] { return clock; };
}

// Undoes SetUp in reverse: the service is unlinked before the panel it points to is destroyed, and
// hub and host are removed last.
void PanelFixture::TearDown() {
  service->SetPanel(nullptr);
  panel.reset();
  service.reset();
  visitedView.reset();
  mainView.reset();
  InstallPanelHost(nullptr);
  InstallHub(nullptr);
}

// Pending deferred work runs against the old panel first; views, hub, host and clock are kept, so
// the new panel and service start over the same trees.
void PanelFixture::Restart() {
  hub.RunDeferred();
  service->SetPanel(nullptr);
  panel.reset();
  service = std::make_unique<TServiceApp>();
  panel = std::make_unique<TPanelApp>(mainView.get(), visitedView.get());
  panel->Service = service.get();
  service->SetPanel(panel.get());
  panel->LocalTime = [this] { return clock; };
}

TServiceSite* PanelFixture::AddServiceSite(int id, const std::string& host_,
                                           const std::string& res, int groupId, int stamp) {
  // Resetting the record keeps fields from an earlier call from leaking into this site.
  RSite_ExThread_transfer& r = service->ExArgs.Site;
  r = RSite_ExThread_transfer{};
  r.ID = id;
  r.Stamp = stamp;
  r.Host = host_;
  r.Resource = res;
  r.GroupID = groupId;
  service->UpdateSiteFromTransfer();
  return service->FindSiteByID(id);
}

TTreeNode* PanelFixture::SendVisited(int id, const std::string& host_, const std::string& res,
                                     const std::string& referer, uint32_t count) {
  // Same reset as for sites; only ID, host, resource, referer and visit count are set.
  RVisitedSite_ExThread_transfer& r = panel->ExArgs.Visited;
  r = RVisitedSite_ExThread_transfer{};
  r.ID = id;
  r.Host = host_;
  r.Resource = res;
  r.Referer = referer;
  r.Counters.AccCnt = count;
  panel->UpdateVisitedFromTransfer();
  return panel->FindVisitedCell(id)->Node;
}

TSite* PanelFixture::PanelSite(int id) const {
  TCellData* cell = panel->FindSiteCellByID(id);
  return cell ? cell->Site.get() : nullptr;
}

std::vector<int> PanelFixture::SiteRows(TTreeNode* node) const {
  std::vector<int> ids;
  // Only direct children are read, so rows under the lately node are not included when node is a
  // header.
  for (TTreeNode* n = mainView->GetFirstChild(node); n; n = n->NextSibling()) {
    const TCellData* cell = panel->MainNodeCell(n);
    if (cell && cell->Site) ids.push_back(cell->Site->ID);
  }
  return ids;
}

testing::AssertionResult PanelFixture::RowsInOrder(const TTimeGroup* group) const {
  TTreeNode* header = group->HeaderNode;
  if (!header) return testing::AssertionSuccess();
  const TCellData* groupCell = panel->FindGroupCell(group);
  TTreeNode* lately = groupCell ? groupCell->LatelyNode : nullptr;
  if (lately && header->LastChild() != lately)
    return testing::AssertionFailure() << group->Caption << ": the lately node is not last";
  // Period in seconds: Minutes 60 gives 3600, so a visit 600 seconds ago is lately.
  const int64_t period = int64_t(group->Minutes) * 60;
  // A visit ahead of the clock counts as made now.
  auto isLately = [&](const TSite* site) {
    const SYSTEMTIME& visit = site->Counters.LastAcc;
    return visit.wYear != 0 &&
           (CompareSystemTime(visit, clock) > 0 || SystemTimeDiffSec(clock, visit) <= period);
  };
  // Index 0 counts rows OK to visit, index 1 lately rows, picked by the bool latelyPart.
  int counts[2] = {0, 0};
  for (TTreeNode* part : {header, lately}) {
    if (!part) continue;
    const bool latelyPart = part == lately;
    const TSite* previous = nullptr;
    for (TTreeNode* n = part->FirstChild(); n; n = n->NextSibling()) {
      // The lately node is itself a child of the header and holds no site.
      if (n == lately) continue;
      const TSite* site = panel->MainNodeCell(n)->Site.get();
      if (isLately(site) != latelyPart)
        return testing::AssertionFailure()
               << group->Caption << ": site " << site->ID
               << (latelyPart ? " is due but stands under the lately node"
                              : " is lately visited but stands among the rows OK to visit");
      // Within each part LastAcc must not fall from one row to the next, so the oldest visit comes
      // first.
      if (previous && CompareSystemTime(previous->Counters.LastAcc, site->Counters.LastAcc) > 0)
        return testing::AssertionFailure() << group->Caption << ": site " << site->ID
                                           << " stands after the later visited " << previous->ID;
      previous = site;
      counts[latelyPart]++;
    }
  }
  if (group->OkCount != counts[0] || group->LatelyCount != counts[1])
    return testing::AssertionFailure()
           << group->Caption << ": counted " << group->OkCount << " + " << group->LatelyCount
           << ", shown " << counts[0] << " + " << counts[1];
  return testing::AssertionSuccess();
}

std::vector<std::string> PanelFixture::HeaderCaptions() const {
  std::vector<std::string> captions;
  // Only top-level rows are walked, and only those whose cell has a group are taken.
  for (TTreeNode* n = mainView->GetFirst(); n; n = n->NextSibling()) {
    const TCellData* cell = panel->MainNodeCell(n);
    if (cell && cell->Group) captions.push_back(cell->Group->Caption);
  }
  return captions;
}

std::vector<std::string> PanelFixture::PaneHosts() const {
  std::vector<std::string> hosts;
  for (TTreeNode* n = visitedView->GetFirst(); n; n = n->NextSibling())
    hosts.push_back(panel->VisitedNodeCell(n)->Visited->Host);
  return hosts;
}
