// The catalogue service: the authoritative list of time groups and watched sites with their
// access counters, the history of recently requested addresses (the network activity), the
// settings file, and the service side of the exchange with the panel model.
// Everything here runs on the user-interface thread, but for the writes of the settings file
// that the saver thread makes after a change (WriteCopy).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalogue/captureSeam.h"
#include "catalogue/catalogueSaver.h"
#include "catalogue/uExchange.h"
#include "core/uRecords.h"
#include "platform/systime.h"

// One watched site of the catalogue.
class TServiceSite {
 public:
  explicit TServiceSite(int id) : Id(id) {}
  virtual ~TServiceSite() = default;

  TTimeGroup* Group = nullptr;  // the site's time group (not owned); every site has one
  int FilterPeriod = 0;         // 0..1800 from the settings file, carried unchanged
  int Id = 0;                   // site id
  int Stamp = 0;                // exchange change stamp; the settings reader sets 1
  bool Stale = false;           // exchange mark
  std::string Host;             // host as stored (compared with SameSite)
  std::string Resrc;            // resource (path) as stored
  std::string LastReferer;      // referer of the last matching request
  RVisitCounters Counters{};    // LastAcc and AccCnt of the site
};

// What the settings file holds, copied in one piece on the user-interface thread so that it can
// be written on another.
struct TSettingsCopy {
  struct TGroup {
    int ID = 0;
    std::string Caption;
    int Minutes = 0;
    int FixedTag = 0;
    int Enabled = 0;
    int GroupExpanded = 0;
    int SplitterExpanded = 0;
  };
  struct TSite {
    std::string Host;
    std::string Resrc;
    int GroupID = 0;  // 0 for a site without a group: it reads back into Uncategorized
    int FilterPeriod = 0;
    RVisitCounters Counters{};
  };
  std::string FileName;
  uint64_t Generation = 0;  // the catalogue's change count when the copy was taken
  std::vector<TGroup> Groups;
  std::vector<TSite> Sites;
};

class TServiceApp : public IVisitRecorder {
 public:
  using TSiteList = std::vector<std::unique_ptr<TServiceSite>>;
  using TGroupList = std::vector<std::unique_ptr<TTimeGroup>>;

  // Five built-in groups (ids 10000001..10000005), the history seed, and the capture controller
  // created suspended through the installed factory (none installed: no capture).
  TServiceApp();
  ~TServiceApp() override;
  TServiceApp(const TServiceApp&) = delete;
  TServiceApp& operator=(const TServiceApp&) = delete;

  // ---- the catalogue (read-only views; change it through the operations below) ----
  const TSiteList& Sites() const { return sites_; }          // in load and creation order
  const TGroupList& TimeGroups() const { return groups_; }   // built-in groups first
  TVisitedSite* HistoryHead() const { return historyHead_; } // newest history node, never null

  // ---- exchange state the panel reads and sets (see uExchange.h) ----
  int SitesVersion = 1;   // sites-list version; only ever takes the panel's values
  int GroupsVersion = 1;  // groups-list version; same
  RServiceExThread_arguments ExArgs;  // the service's transfer area

  std::string SettingsFileName;  // full name of the settings file, set by Start
  int SiteIdCounter = 10000000;  // last site id handed out (history nodes draw from it too)
  int GroupIdCounter = 10000000; // last group id handed out
  // Where the service reads the local time it stamps requests with; the local clock unless a
  // test sets it.
  std::function<SYSTEMTIME()> LocalTime = platform::LocalTimeNow;
  // When the catalogue is written after a change while the service runs (read by Start).
  TCatalogueSaveTiming SaveTiming;

  // The capture controller (null when no factory was installed, or after Stop).
  ICaptureController* CaptureController() const { return captureController_.get(); }

  // The panel model the service pushes to (not owned; null = no panel, pushes do nothing).
  void SetPanel(TPanelExchange* panel) { panel_ = panel; }
  TPanelExchange* Panel() const { return panel_; }

  // ---- catalogue service ----
  // New group with a fresh id, Stamp 1, Enabled 1, appended to TimeGroups.
  TTimeGroup* AddTimeGroup(const std::string& Caption, int FixedTag, int Minutes);
  // The first id above the counter that no site (group) uses; stored in the counter.
  int NewSiteID();
  int NewGroupID();
  // Makes the settings folder, loads the settings file, pushes the catalogue to the panel,
  // resumes the capture controller. From then on every change of what the settings file holds
  // is written a few seconds later (SaveTiming), away from this thread.
  void Start();
  // Ends the writing after changes (a write under way is finished first), saves the settings
  // file, then terminates, waits for and frees the capture controller. Safe to call twice
  // (saves again, finds no controller).
  void Stop();
  // SaveSettingsToFile(SettingsFileName).
  void SaveSettings();
  // First group with that ID; with Fallback the Uncategorized group (FixedTag 1) when none,
  // and when that is missing too the fatal message and null.
  TTimeGroup* FindGroupByID(int Id, bool Fallback);
  // First group with that FixedTag, or null.
  TTimeGroup* FindGroupByFixedTag(int Tag) const;
  // First site with that Id (its list index in *Index when given), or null.
  TServiceSite* FindSiteByID(int Id, int* Index = nullptr) const;
  // First site that SameSite names the same as Host + Resource, or null.
  TServiceSite* FindSiteByHostAndResource(const std::string& Host,
                                          const std::string& Resource) const;
  // The matching site (if any): AccCnt + 1, LastReferer := Referer, LastAcc := now.
  void CountSiteAccess(const std::string& Host, const std::string& Resource,
                       const std::string& Referer);
  // Enters the request in ExArgs.Visited (Host, Resource, Referer) into the history (at most
  // 101 active nodes, most recent first) and counts it on a matching site.
  void RecordVisit();
  // The capture's hand-over: each request, oldest first, through ExArgs.Visited and RecordVisit.
  void RecordVisits(std::span<const R_HTTPdecoded> Requests) override;

  // ---- settings file ----
  // Reads SettingsFileName into TimeGroups and Sites; a missing file changes nothing and shows
  // nothing. A file that is there but cannot be read (no access, not a regular file) changes
  // nothing either and is kept: SettingsFileName then names a new file beside it, and an error
  // box says why and where this run's catalogue is saved. A file read only in part (the reading
  // stopped at an error, or the file is not a whole catalogue of this program) is kept as it was
  // under a free name beside it before anything is written over it, and an error box says where.
  void LoadSettings();
  // Writes the whole catalogue to FileName. The old file is replaced only by a complete new one;
  // on failure "Write of file failed" is shown and the old file stays as it was.
  void SaveSettingsToFile(const std::string& FileName);
  // The catalogue as the settings file SettingsFileName is to hold it now.
  TSettingsCopy CopyForSave() const;
  // Any thread: writes Copy to its file as SaveSettingsToFile does, one write at a time. With
  // SkipWritten a copy no newer than one written already is left out (true): a copy taken
  // before a later save never replaces what that save wrote. False when the write failed.
  bool WriteCopy(const TSettingsCopy& Copy, bool SkipWritten);

  // ---- exchange, service -> panel ----
  // PushCatalogueToPanel, then PushVisitedToPanel (the 450 ms timer).
  void PushToPanel();
  // Sends every group and site; does nothing while the panel's versions are ahead.
  void PushCatalogueToPanel();
  // Sends every active history node, newest first, between the panel's stale marks.
  void PushVisitedToPanel();

  // ---- exchange, panel -> service (called by the panel's PushToService) ----
  void MarkAllSitesStale();        // Stale := true on every site
  void MarkAllGroupsStale();       // Stale := true on every group
  void UpdateGroupFromTransfer();  // applies ExArgs.Group (creates the group when unknown)
  void UpdateSiteFromTransfer();   // applies ExArgs.Site (creates the site when unknown)
  void DeleteStaleGroups();        // frees the groups still stale (their sites go to Uncategorized)
  void DeleteStaleSites();         // frees the sites still stale

 private:
  struct TReadState;  // the settings reader's pending site and group
  // Gives the pending site its group (by the pending group id, else Uncategorized).
  void CommitSite(TReadState& st);
  // Appends a pending user group, or copies a built-in group's three flags into the built-in one.
  void CommitGroup(TReadState& st);
  // Points SettingsFileName at a free name beside the unreadable file; gives the error that says
  // so.
  std::string KeepUnreadableSettingsFile(const std::string& Reason);
  // Keeps the settings file, which was read only in part, under a free name beside it; when that
  // cannot be done, leaves it as it is and saves beside it instead. Gives the error that says
  // where.
  std::string KeepPartlyReadSettingsFile();

  // Terminates, waits for and frees the capture controller, when there is one.
  void StopCaptureController();
  // A change of what the settings file holds: counted, and the saver told.
  void NoteChange();

  // List changes that keep the id and fixed-tag indexes in step.
  TServiceSite* AppendSite(std::unique_ptr<TServiceSite> site);
  TTimeGroup* AppendGroup(std::unique_ptr<TTimeGroup> group);
  bool GroupInList(const TTimeGroup* group) const;
  using TGroupIndex = std::unordered_map<int, std::vector<TTimeGroup*>>;
  // Sets a listed or pending group's ID or FixedTag (key) and keeps that key's index right.
  void SetGroupKey(TTimeGroup* group, int TTimeGroup::*key, TGroupIndex& index, int value);
  void SetGroupID(TTimeGroup* group, int id) {
    SetGroupKey(group, &TTimeGroup::ID, groupIndex_, id);
  }
  void SetGroupFixedTag(TTimeGroup* group, int tag) {
    SetGroupKey(group, &TTimeGroup::FixedTag, tagIndex_, tag);
  }
  void RemoveGroup(TTimeGroup* group);
  void RebuildSiteIndex();
  void RebuildGroupIndexes();
  TTimeGroup* Uncategorized() const { return FindGroupByFixedTag(1); }

  TSiteList sites_;
  TGroupList groups_;
  // Ids in use, each with its items in list order: the finds and the id counters then cost no
  // scan of the whole list while giving the same results as one.
  std::unordered_map<int, std::vector<TServiceSite*>> siteIndex_;
  TGroupIndex groupIndex_;
  TGroupIndex tagIndex_;  // by FixedTag
  TVisitedSite* historyHead_ = nullptr;
  std::vector<std::unique_ptr<TVisitedSite>> historyNodes_;  // owns every node of the history
  std::unique_ptr<ICaptureController> captureController_;
  TPanelExchange* panel_ = nullptr;
  uint64_t changes_ = 0;  // changes of what the settings file holds, since creation
  std::mutex writeLock_;  // one write of the settings file at a time; guards written_
  uint64_t written_ = 0;  // the newest change count that a write has put on disk
  std::unique_ptr<TCatalogueSaver> saver_;  // while the service runs
};
