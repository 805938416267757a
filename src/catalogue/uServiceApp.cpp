// The catalogue service: built-in groups, id counters, finds, the request history, start and
// stop, and the service side of the exchange with the panel model.
#include "catalogue/uServiceApp.h"

#include <algorithm>
#include <unordered_set>

#include "core/hub.h"
#include "core/uCommon.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/thread.h"

namespace {

constexpr const char* kSettingsFolderName = "VelmorTracker";
constexpr const char* kSettingsFileName = "def_conf.vwt";

// Removes item from its key's entry (searched from the back: the item changed is nearly always
// the one appended last).
template <class T>
void IndexRemove(std::unordered_map<int, std::vector<T*>>& index, int key, const T* item) {
  auto it = index.find(key);
  if (it == index.end()) return;
  auto& v = it->second;
  for (size_t k = v.size(); k-- > 0;) {
    if (v[k] == item) {
      v.erase(v.begin() + std::ptrdiff_t(k));
      break;
    }
  }
  if (v.empty()) index.erase(it);
}

// Adds item under key keeping list order: appended at the end when it is the list's last item,
// otherwise that key's entry is rebuilt from the list.
template <class T, class KeyOf>
void IndexInsert(std::unordered_map<int, std::vector<T*>>& index, int key, T* item,
                 const std::vector<std::unique_ptr<T>>& list, KeyOf keyOf) {
  auto& v = index[key];
  if (!list.empty() && list.back().get() == item) {
    v.push_back(item);
    return;
  }
  v.clear();
  for (const auto& p : list)
    if (keyOf(*p) == key) v.push_back(p.get());
  if (v.empty()) index.erase(key);
}

// The first id above counter that index does not hold; stored in counter.
template <class T>
int NextFreeId(int& counter, const std::unordered_map<int, std::vector<T*>>& index) {
  int candidate = int(uint32_t(counter) + 1u);
  while (index.count(candidate) != 0) candidate = int(uint32_t(candidate) + 1u);
  counter = candidate;
  return candidate;
}

void LogEvent(const std::string& line) {
  if (Hub().LogEnabled(LOG_LEVEL_EVENTS)) Hub().AddLogLine(line);
}

}  // namespace

// ---------------------------------------------------------------- life cycle

TServiceApp::TServiceApp() {
  AddTimeGroup("Uncategorized", 1, 1);
  AddTimeGroup("3 hourly", 2, 180);
  AddTimeGroup("Daily", 3, 960);
  AddTimeGroup("Weekly", 4, 8640);
  AddTimeGroup("Monthly", 5, 43200);

  historyNodes_.push_back(std::make_unique<TVisitedSite>(0, "first", "first"));
  historyHead_ = historyNodes_.back().get();

  if (const auto& factory = CaptureControllerFactory()) captureController_ = factory(*this);
}

TServiceApp::~TServiceApp() {
  // The saver and a controller still here (Stop never ran) are stopped before the catalogue
  // they use goes.
  saver_.reset();
  StopCaptureController();
}

void TServiceApp::StopCaptureController() {
  if (!captureController_) return;
  captureController_->Terminate();
  captureController_->WaitFor();
  captureController_.reset();
}

void TServiceApp::Start() {
  const std::string base = platform::LocalAppDataFolder();
  const std::string folder =
      base.empty() ? std::string(kSettingsFolderName) : base + "/" + kSettingsFolderName;
  if (base.empty() || !platform::MakeFolders(folder, 0700))
    ShowError("Could not create settings folder in " + folder);
  SettingsFileName = base.empty() ? std::string() : folder + "/" + kSettingsFileName;

  LoadSettings();
  // Only now: a file read in part is kept aside by the reading before anything is written.
  if (!SettingsFileName.empty() && !saver_) {
    platform::MarkUiThread();  // the saver takes its copies on this thread
    saver_ = std::make_unique<TCatalogueSaver>(*this, SaveTiming);
  }
  PushCatalogueToPanel();
  if (captureController_) captureController_->Resume();
}

void TServiceApp::Stop() {
  // The save below comes last and holds everything: a copy the saver took earlier is written
  // before it or not at all.
  saver_.reset();
  SaveSettings();
  StopCaptureController();
}

void TServiceApp::NoteChange() {
  ++changes_;
  if (saver_) saver_->Changed();
}

void TServiceApp::SaveSettings() { SaveSettingsToFile(SettingsFileName); }

// ---------------------------------------------------------------- lists and indexes

TServiceSite* TServiceApp::AppendSite(std::unique_ptr<TServiceSite> site) {
  TServiceSite* s = site.get();
  sites_.push_back(std::move(site));
  siteIndex_[s->Id].push_back(s);
  return s;
}

TTimeGroup* TServiceApp::AppendGroup(std::unique_ptr<TTimeGroup> group) {
  TTimeGroup* g = group.get();
  groups_.push_back(std::move(group));
  groupIndex_[g->ID].push_back(g);
  tagIndex_[g->FixedTag].push_back(g);
  return g;
}

bool TServiceApp::GroupInList(const TTimeGroup* group) const {
  auto it = groupIndex_.find(group->ID);
  if (it == groupIndex_.end()) return false;
  // From the back: the group asked about is nearly always the one appended last.
  const auto& v = it->second;
  return std::find(v.rbegin(), v.rend(), group) != v.rend();
}

void TServiceApp::SetGroupKey(TTimeGroup* group, int TTimeGroup::*key, TGroupIndex& index,
                              int value) {
  if (group->*key == value) return;
  if (!GroupInList(group)) {
    group->*key = value;
    return;
  }
  IndexRemove(index, group->*key, group);
  group->*key = value;
  IndexInsert(index, value, group, groups_, [key](const TTimeGroup& g) { return g.*key; });
}

void TServiceApp::RemoveGroup(TTimeGroup* group) {
  for (size_t k = groups_.size(); k-- > 0;) {
    if (groups_[k].get() == group) {
      IndexRemove(groupIndex_, group->ID, group);
      IndexRemove(tagIndex_, group->FixedTag, group);
      groups_.erase(groups_.begin() + std::ptrdiff_t(k));
      return;
    }
  }
}

void TServiceApp::RebuildSiteIndex() {
  siteIndex_.clear();
  for (const auto& s : sites_) siteIndex_[s->Id].push_back(s.get());
}

void TServiceApp::RebuildGroupIndexes() {
  groupIndex_.clear();
  tagIndex_.clear();
  for (const auto& g : groups_) {
    groupIndex_[g->ID].push_back(g.get());
    tagIndex_[g->FixedTag].push_back(g.get());
  }
}

// ---------------------------------------------------------------- catalogue

TTimeGroup* TServiceApp::AddTimeGroup(const std::string& Caption, int FixedTag, int Minutes) {
  auto g = std::make_unique<TTimeGroup>(NewGroupID());
  g->Caption = Caption;
  g->FixedTag = FixedTag;
  g->Minutes = Minutes;
  g->Stamp = 1;
  g->Enabled = 1;
  NoteChange();
  return AppendGroup(std::move(g));
}

int TServiceApp::NewSiteID() { return NextFreeId(SiteIdCounter, siteIndex_); }

int TServiceApp::NewGroupID() { return NextFreeId(GroupIdCounter, groupIndex_); }

TTimeGroup* TServiceApp::FindGroupByID(int Id, bool Fallback) {
  auto it = groupIndex_.find(Id);
  if (it != groupIndex_.end()) return it->second.front();
  if (!Fallback) return nullptr;
  if (TTimeGroup* u = Uncategorized()) return u;
  Hub().ShowMessage("Fatal Error: uncategorized time group not found!?");
  return nullptr;
}

TTimeGroup* TServiceApp::FindGroupByFixedTag(int Tag) const {
  auto it = tagIndex_.find(Tag);
  return it == tagIndex_.end() ? nullptr : it->second.front();
}

TServiceSite* TServiceApp::FindSiteByID(int Id, int* Index) const {
  auto it = siteIndex_.find(Id);
  if (it == siteIndex_.end()) return nullptr;
  TServiceSite* s = it->second.front();
  if (Index) {
    for (size_t k = 0; k < sites_.size(); ++k)
      if (sites_[k].get() == s) *Index = int(k);
  }
  return s;
}

TServiceSite* TServiceApp::FindSiteByHostAndResource(const std::string& Host,
                                                     const std::string& Resource) const {
  for (const auto& s : sites_)
    if (SameSite(Host, Resource, s->Host, s->Resrc)) return s.get();
  return nullptr;
}

void TServiceApp::CountSiteAccess(const std::string& Host, const std::string& Resource,
                                  const std::string& Referer) {
  TServiceSite* s = FindSiteByHostAndResource(Host, Resource);
  if (!s) return;
  s->Counters.AccCnt += 1;  // wraps at 2^32
  s->LastReferer = Referer;
  s->Counters.LastAcc = LocalTime();
  NoteChange();
}

void TServiceApp::RecordVisits(std::span<const R_HTTPdecoded> Requests) {
  for (const R_HTTPdecoded& rec : Requests) {
    ExArgs.Visited.Host = rec.Host;
    ExArgs.Visited.Resource = rec.Resource;
    ExArgs.Visited.Referer = rec.Referer;
    RecordVisit();
  }
}

void TServiceApp::RecordVisit() {
  const std::string host = ExArgs.Visited.Host;
  const std::string resource = ExArgs.Visited.Resource;
  const std::string referer = ExArgs.Visited.Referer;

  // Walk from the newest node: count the active nodes, remember the first one naming the same
  // site; the walk ends at the first inactive node or the last node.
  int active = 0;
  TVisitedSite* match = nullptr;
  TVisitedSite* end = historyHead_;
  for (TVisitedSite* n = historyHead_; n; n = n->Next) {
    end = n;
    if (!n->Active) break;
    ++active;
    if (!match && SameSite(host, resource, n->Host, n->Resource)) match = n;
  }

  TVisitedSite* node = match;
  if (!node) {
    if (active < 100) {
      historyNodes_.push_back(std::make_unique<TVisitedSite>(NewSiteID(), host, resource));
      node = historyNodes_.back().get();
      node->Active = true;
      node->Next = end->Next;
      if (node->Next) node->Next->Prev = node;
      end->Next = node;
      node->Prev = end;
    } else {
      node = end;  // the least recently requested address makes room
      node->Reset(NewSiteID(), host, resource);
      node->Counters = RVisitCounters{};
      node->Active = true;
    }
  }

  node->Referer = referer;
  node->Counters.AccCnt += 1;
  node->Counters.LastAcc = LocalTime();

  if (node != historyHead_) {
    if (node->Prev) node->Prev->Next = node->Next;
    if (node->Next) node->Next->Prev = node->Prev;
    node->Prev = nullptr;
    node->Next = historyHead_;
    historyHead_->Prev = node;
    historyHead_ = node;
  }

  CountSiteAccess(host, resource, referer);
}

// ---------------------------------------------------------------- exchange, service -> panel

void TServiceApp::PushToPanel() {
  PushCatalogueToPanel();
  PushVisitedToPanel();
}

void TServiceApp::PushCatalogueToPanel() {
  TPanelExchange* panel = panel_;
  if (!panel) return;
  // While the panel holds a list change it has not sent yet, it is the one to speak first.
  if (SitesVersion < panel->SitesVersion || GroupsVersion < panel->GroupsVersion) return;

  RPanelExThread_arguments& a = panel->ExArgs;
  a.Site.ListVersion = SitesVersion;
  const bool sitesMarked = SitesVersion > panel->SitesVersion;
  if (sitesMarked) panel->MarkSitesStale();
  a.Group.ListVersion = GroupsVersion;
  const bool groupsMarked = GroupsVersion > panel->GroupsVersion;
  if (groupsMarked) panel->MarkGroupsStale();

  for (size_t k = 0; k < groups_.size(); ++k) {
    const TTimeGroup& g = *groups_[k];
    a.Group.ListVersion = GroupsVersion;
    a.Group.ID = g.ID;
    a.Group.Stamp = g.Stamp;
    a.Group.Caption = g.Caption;
    a.Group.Enabled = g.Enabled;
    a.Group.GroupExpanded = g.GroupExpanded;
    a.Group.SplitterExpanded = g.SplitterExpanded;
    a.Group.FixedTag = g.FixedTag;
    a.Group.Minutes = g.Minutes;
    panel->UpdateGroupFromTransfer();
  }
  if (groupsMarked) {
    panel->DeleteStaleGroups();
    panel->GroupsVersion = a.Group.ListVersion;
  }

  for (size_t k = 0; k < sites_.size(); ++k) {
    const TServiceSite& s = *sites_[k];
    a.Site.ListVersion = SitesVersion;
    a.Site.ID = s.Id;
    a.Site.Stamp = s.Stamp;
    a.Site.Host = s.Host;
    a.Site.Resource = s.Resrc;
    a.Site.LastReferer = s.LastReferer;
    a.Site.GroupID = s.Group ? s.Group->ID : 0;
    a.Site.FilterPeriod = s.FilterPeriod;
    a.Site.Counters = s.Counters;
    panel->UpdateSiteFromTransfer();
  }
  if (sitesMarked) {
    panel->DeleteStaleSites();
    panel->SitesVersion = a.Site.ListVersion;
  }
}

void TServiceApp::PushVisitedToPanel() {
  TPanelExchange* panel = panel_;
  if (!panel) return;
  panel->MarkVisitedStale();
  RVisitedSite_ExThread_transfer& v = panel->ExArgs.Visited;
  for (const TVisitedSite* n = historyHead_; n; n = n->Next) {
    if (!n->Active) continue;
    v.ID = n->Id;
    v.Host = n->Host;
    v.Resource = n->Resource;
    v.Referer = n->Referer;
    v.Counters = n->Counters;
    panel->UpdateVisitedFromTransfer();
  }
  panel->DeleteStaleVisited();
}

// ---------------------------------------------------------------- exchange, panel -> service

void TServiceApp::MarkAllSitesStale() {
  for (auto& s : sites_) s->Stale = true;
}

void TServiceApp::MarkAllGroupsStale() {
  for (auto& g : groups_) g->Stale = true;
}

void TServiceApp::UpdateGroupFromTransfer() {
  const RTimeGroup_ExThread_transfer& r = ExArgs.Group;
  TTimeGroup* g = FindGroupByID(r.ID, false);
  const bool isNew = g == nullptr;
  if (isNew) {
    g = AppendGroup(std::make_unique<TTimeGroup>(r.ID));
    LogEvent("Added new Timegroup site " + g->Caption);
  }
  g->Stale = false;
  if (!isNew && g->Stamp >= r.Stamp && g->GroupExpanded == r.GroupExpanded &&
      g->SplitterExpanded == r.SplitterExpanded)
    return;
  // The two expanded flags alone are how the list looks, kept by the next save as the window's
  // place is: the panel reports its tree's states from the start, so a run that changes nothing
  // would write for them.
  if (isNew || g->Caption != r.Caption || g->Enabled != r.Enabled ||
      g->FixedTag != r.FixedTag || g->Minutes != r.Minutes)
    NoteChange();
  g->Caption = r.Caption;
  g->Stamp = r.Stamp;  // also a lower one: a change of the expanded flags alone comes this way
  g->Enabled = r.Enabled;
  g->GroupExpanded = r.GroupExpanded;
  g->SplitterExpanded = r.SplitterExpanded;
  SetGroupFixedTag(g, r.FixedTag);
  g->Minutes = r.Minutes;
}

void TServiceApp::UpdateSiteFromTransfer() {
  const RSite_ExThread_transfer& r = ExArgs.Site;
  TServiceSite* s = FindSiteByID(r.ID);
  const bool isNew = s == nullptr;
  if (isNew) {
    s = AppendSite(std::make_unique<TServiceSite>(r.ID));
    LogEvent("Added new site " + s->Host);
  }
  s->Stale = false;
  if (!isNew && s->Stamp >= r.Stamp) return;  // the service's counters always stay its own

  const TTimeGroup* oldGroup = s->Group;
  const std::string oldHost = s->Host, oldResrc = s->Resrc;
  const int oldFilterPeriod = s->FilterPeriod;
  if (TTimeGroup* g = FindGroupByID(r.GroupID, true))
    s->Group = g;
  else
    Hub().AddLogLine("Logic ERROR: iSiteBelongsToTimeGroupID unknown " + s->Host);
  LogEvent("Updated existing site " + s->Host);
  s->Host = r.Host;
  s->Resrc = r.Resource;
  s->Stamp = r.Stamp;
  s->FilterPeriod = r.FilterPeriod;
  if (isNew || s->Group != oldGroup || s->Host != oldHost || s->Resrc != oldResrc ||
      s->FilterPeriod != oldFilterPeriod)
    NoteChange();
}

void TServiceApp::DeleteStaleGroups() {
  std::unordered_set<const TTimeGroup*> gone;
  for (size_t k = groups_.size(); k-- > 0;) {
    if (!groups_[k]->Stale) continue;
    LogEvent("Deleted timegroup " + groups_[k]->Caption);
    gone.insert(groups_[k].get());
  }
  if (gone.empty()) return;
  // No site keeps a freed group: those the same push does not re-point go to Uncategorized.
  TTimeGroup* fallback = nullptr;
  for (const auto& g : groups_) {
    if (g->FixedTag == 1 && gone.count(g.get()) == 0) {
      fallback = g.get();
      break;
    }
  }
  for (auto& s : sites_)
    if (gone.count(s->Group) != 0) s->Group = fallback;
  std::erase_if(groups_, [&gone](const auto& g) { return gone.count(g.get()) != 0; });
  RebuildGroupIndexes();
  NoteChange();
}

void TServiceApp::DeleteStaleSites() {
  bool any = false;
  for (size_t k = sites_.size(); k-- > 0;) {
    if (!sites_[k]->Stale) continue;
    LogEvent("Deleted site " + sites_[k]->Host);
    any = true;
  }
  if (!any) return;
  std::erase_if(sites_, [](const auto& s) { return s->Stale; });
  RebuildSiteIndex();
  NoteChange();
}
