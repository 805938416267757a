// The catalogue written while the service runs: every change of what the settings file holds is
// on disk a little later without waiting for the end, a burst of changes is one write, nothing
// else writes, and the save at the end is the last word.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "catalogue/uServiceApp.h"
#include "catalogueTestSupport.h"
#include "platform/thread.h"
#include "support/eventually.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Counts the settings file's replacements: each write renames a whole new file into its place.
// Creations are watched too: identical rename events in a row, not read in between, would be
// merged into one.
class TWriteCounter {
 public:
  explicit TWriteCounter(const std::string& File)
      : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), name_(fs::path(File).filename()) {
    if (fd_ >= 0)
      inotify_add_watch(fd_, fs::path(File).parent_path().c_str(), IN_MOVED_TO | IN_CREATE);
  }
  ~TWriteCounter() {
    if (fd_ >= 0) close(fd_);
  }
  bool Watching() const { return fd_ >= 0; }
  int Count() {
    alignas(inotify_event) char buf[4096];
    ssize_t n;
    while ((n = read(fd_, buf, sizeof buf)) > 0) {
      for (char* p = buf; p < buf + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        if ((e->mask & IN_MOVED_TO) && e->len > 0 && name_ == e->name) ++count_;
        p += sizeof(inotify_event) + e->len;
      }
    }
    return count_;
  }

 private:
  int fd_;
  std::string name_;
  int count_ = 0;
};

void Request(TServiceApp& app, const std::string& host, const std::string& res) {
  app.ExArgs.Visited.Host = host;
  app.ExArgs.Visited.Resource = res;
  app.ExArgs.Visited.Referer.clear();
  app.RecordVisit();
}

// The panel's record of a group or site as the service holds it; the case changes it.
void SendGroup(TServiceApp& app, const TTimeGroup& g,
               const std::function<void(RTimeGroup_ExThread_transfer&)>& change = {}) {
  RTimeGroup_ExThread_transfer& r = app.ExArgs.Group;
  r = RTimeGroup_ExThread_transfer{};
  r.ListVersion = app.GroupsVersion;
  r.ID = g.ID;
  r.Stamp = g.Stamp;
  r.Caption = g.Caption;
  r.Enabled = g.Enabled;
  r.FixedTag = g.FixedTag;
  r.Minutes = g.Minutes;
  r.GroupExpanded = g.GroupExpanded;
  r.SplitterExpanded = g.SplitterExpanded;
  if (change) change(r);
  app.UpdateGroupFromTransfer();
}

void SendSite(TServiceApp& app, const TServiceSite& s,
              const std::function<void(RSite_ExThread_transfer&)>& change = {}) {
  RSite_ExThread_transfer& r = app.ExArgs.Site;
  r = RSite_ExThread_transfer{};
  r.ListVersion = app.SitesVersion;
  r.ID = s.Id;
  r.Stamp = s.Stamp;
  r.Host = s.Host;
  r.Resource = s.Resrc;
  r.GroupID = s.Group ? s.Group->ID : 0;
  r.FilterPeriod = s.FilterPeriod;
  if (change) change(r);
  app.UpdateSiteFromTransfer();
}

// The panel's whole push, every group and site as the service holds them, but for those `keep`
// leaves out, which the stale marks then delete.
void SendAll(TServiceApp& app, const std::function<bool(const std::string&)>& keep = {}) {
  app.MarkAllGroupsStale();
  std::vector<const TTimeGroup*> groups;
  for (const auto& g : app.TimeGroups()) groups.push_back(g.get());
  for (const TTimeGroup* g : groups)
    if (!keep || keep(g->Caption)) SendGroup(app, *g);
  app.DeleteStaleGroups();
  app.MarkAllSitesStale();
  std::vector<const TServiceSite*> sites;
  for (const auto& s : app.Sites()) sites.push_back(s.get());
  for (const TServiceSite* s : sites)
    if (!keep || keep(s->Host)) SendSite(app, *s);
  app.DeleteStaleSites();
}

const TTimeGroup& GroupNamed(const TServiceApp& app, const std::string& caption) {
  for (const auto& g : app.TimeGroups())
    if (g->Caption == caption) return *g;
  throw std::runtime_error("no group " + caption);
}

// Lines of one group as the file holds them, from its caption to its splitter flag.
std::string GroupLines(const std::string& caption, int minutes, int tag, int enabled,
                       int expanded) {
  return "<Caption><![CDATA[" + caption + "]]></Caption>\r\n      <Minutes>" +
         std::to_string(minutes) + "</Minutes>\r\n      <FixedTag>" + std::to_string(tag) +
         "</FixedTag>\r\n      <Enabled>" + std::to_string(enabled) +
         "</Enabled>\r\n      <GroupExpanded>" + std::to_string(expanded) + "</GroupExpanded>";
}

class CatalogueBackgroundSave : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::MarkUiThread();
    // A catalogue of one user group and one listed site in it, from an earlier run.
    TServiceApp first;
    first.Start();
    SendGroup(first, TTimeGroup(20001), [](RTimeGroup_ExThread_transfer& r) {
      r.Caption = "Work";
      r.Minutes = 120;
      r.Enabled = 1;
      r.Stamp = 1;
    });
    TServiceSite listed(30001);
    listed.Host = "listed.example";
    listed.Resrc = "/";
    SendSite(first, listed, [](RSite_ExThread_transfer& r) { r.GroupID = 20001; });
    first.Stop();
    saved_ = ReadFileText(home_.SettingsFile());
    ASSERT_NE(saved_.find("listed.example"), std::string::npos);
    hub_.lines.clear();
    writes_.emplace(home_.SettingsFile());
    ASSERT_TRUE(writes_->Watching());
  }

  // Starts the service with short waits, so that the tests do not sit through the real ones.
  void Start(std::chrono::milliseconds delay = 200ms) {
    app_.SaveTiming.MinDelay = delay;
    app_.SaveTiming.MaxDelay = delay;
    app_.SaveTiming.RetryDelay = 300ms;
    app_.Start();
  }

  // Serves the saver's calls onto this thread until cond holds (or the hang guard).
  static bool Eventually(const std::function<bool()>& cond) {
    return testsupport::Eventually(cond, 20s, [] { platform::ServeSynchronizeQueue(); });
  }
  // Serves the saver's calls for a while, long enough for a due write to be done.
  static void Serve(std::chrono::milliseconds period) {
    testsupport::Eventually([] { return false; }, period,
                            [] { platform::ServeSynchronizeQueue(); });
  }
  std::string File() const { return ReadFileText(home_.SettingsFile()); }

  TTempHome home_;
  TRecordingHub hub_;
  std::string saved_;  // the file as the earlier run left it
  std::optional<TWriteCounter> writes_;  // from the start of the run under test
  TServiceApp app_;
};

// Each change of what the file holds reaches it while the service runs on, in one write.
TEST_F(CatalogueBackgroundSave, EachChangeIsOnDiskSoonInOneWrite) {
  const struct {
    const char* name;
    std::function<void(TServiceApp&)> change;
    std::function<bool(const std::string&)> saved;  // the file holds the change
  } cases[] = {
      {"a visit counted on a listed site",
       [](TServiceApp& app) { Request(app, "www.listed.example", "/"); },
       [](const std::string& f) { return f.find("<AccCnt>1</AccCnt>") != std::string::npos; }},
      {"a site added",
       [](TServiceApp& app) {
         TServiceSite added(40001);
         added.Host = "added.example";
         added.Resrc = "/new";
         SendSite(app, added, [](RSite_ExThread_transfer& r) { r.GroupID = 10000003; });
       },
       [](const std::string& f) { return f.find("added.example") != std::string::npos; }},
      {"a site moved to another group",
       [](TServiceApp& app) {
         SendSite(app, *app.Sites().front(), [](RSite_ExThread_transfer& r) {
           r.Stamp += 1;
           r.GroupID = 10000004;
         });
       },
       [](const std::string& f) {
         return f.find("<BelongsToTG>10000004</BelongsToTG>") != std::string::npos;
       }},
      {"a site deleted",
       [](TServiceApp& app) {
         SendAll(app, [](const std::string& name) { return name != "listed.example"; });
       },
       [](const std::string& f) { return f.find("listed.example") == std::string::npos; }},
      {"a group added",
       [](TServiceApp& app) {
         SendGroup(app, TTimeGroup(20002), [](RTimeGroup_ExThread_transfer& r) {
           r.Caption = "Fortnightly";
           r.Minutes = 20160;
           r.Enabled = 1;
         });
       },
       [](const std::string& f) { return f.find("Fortnightly") != std::string::npos; }},
      {"a group changed",
       [](TServiceApp& app) {
         SendGroup(app, GroupNamed(app, "Work"), [](RTimeGroup_ExThread_transfer& r) {
           r.Stamp += 1;
           r.Caption = "Work days";
           r.Minutes = 480;
         });
       },
       [](const std::string& f) {
         return f.find(GroupLines("Work days", 480, 0, 1, 0)) != std::string::npos;
       }},
      {"a built-in group switched off",
       [](TServiceApp& app) {
         SendGroup(app, GroupNamed(app, "Daily"), [](RTimeGroup_ExThread_transfer& r) {
           r.Stamp += 1;
           r.Enabled = 0;
         });
       },
       [](const std::string& f) {
         return f.find(GroupLines("Daily", 960, 3, 0, 0)) != std::string::npos;
       }},
      {"a group deleted",
       [](TServiceApp& app) {
         SendAll(app, [](const std::string& name) { return name != "Work days"; });
       },
       [](const std::string& f) { return f.find("Work") == std::string::npos; }},
  };
  Start();
  int before = writes_->Count();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.change(app_);
    EXPECT_TRUE(Eventually([&] { return c.saved(File()); })) << File();
    Serve(400ms);  // a second write would come now
    EXPECT_EQ(writes_->Count(), before + 1);
    before = writes_->Count();
  }
  EXPECT_TRUE(hub_.lines.empty());
  EXPECT_TRUE(hub_.messages.empty());
}

// A burst of changes within the wait is one write holding all of them.
TEST_F(CatalogueBackgroundSave, ABurstOfChangesIsOneWrite) {
  Start(500ms);
  for (int k = 0; k < 25; ++k) Request(app_, "listed.example", "/");
  TServiceSite added(40001);
  added.Host = "added.example";
  added.Resrc = "/";
  SendSite(app_, added);
  EXPECT_TRUE(Eventually([&] { return File().find("<AccCnt>25</AccCnt>") != std::string::npos; }))
      << File();
  EXPECT_NE(File().find("added.example"), std::string::npos);
  Serve(1000ms);
  EXPECT_EQ(writes_->Count(), 1);
}

// What leaves the file's contents as they are writes nothing: no wake-up, no write.
TEST_F(CatalogueBackgroundSave, WhatChangesNothingInTheFileWritesNothing) {
  Start();
  // The panel's pushes of the same catalogue, as every second.
  SendAll(app_);
  SendAll(app_);
  // A visit to an address no site names enters the history only, which the file does not hold.
  Request(app_, "unlisted.example", "/somewhere");
  // A site moved away and back between two pushes arrives with a new stamp and as it was.
  SendSite(app_, *app_.Sites().front(), [](RSite_ExThread_transfer& r) { r.Stamp += 1; });
  // A group whose stamp went up with nothing else changed.
  SendGroup(app_, GroupNamed(app_, "Work"), [](RTimeGroup_ExThread_transfer& r) { r.Stamp += 1; });
  // A group's header opened: how the list looks, as the panel reports it from the start.
  SendGroup(app_, GroupNamed(app_, "Weekly"),
            [](RTimeGroup_ExThread_transfer& r) { r.GroupExpanded = 1; });
  Serve(1000ms);
  EXPECT_EQ(writes_->Count(), 0);
  EXPECT_EQ(File(), saved_);
  // It is kept by the next write.
  Request(app_, "listed.example", "/");
  EXPECT_TRUE(Eventually([&] { return writes_->Count() == 1; }));
  EXPECT_NE(File().find(GroupLines("Weekly", 8640, 4, 1, 1)), std::string::npos) << File();
}

// The save at the end comes after a write that was still waiting, holds everything, and nothing
// writes after it.
TEST_F(CatalogueBackgroundSave, TheSaveAtTheEndComesLastAndHoldsEverything) {
  Start(10s);
  Request(app_, "listed.example", "/");  // its write would come in 10 s
  Request(app_, "listed.example", "/");
  app_.Stop();
  EXPECT_NE(File().find("<AccCnt>2</AccCnt>"), std::string::npos) << File();
  Serve(300ms);
  EXPECT_EQ(writes_->Count(), 1);
}

// The same with the saver writing as fast as it can while the visits come and checkpoints save
// between them: whatever the order, the file ends with every visit.
TEST_F(CatalogueBackgroundSave, WritesRacingTheVisitsAndCheckpointsEndWithEverything) {
  app_.SaveTiming.CostFactor = 0;
  Start(1ms);
  for (int k = 1; k <= 300; ++k) {
    Request(app_, "listed.example", "/");
    if (k % 25 == 0) app_.SaveSettings();
    platform::ServeSynchronizeQueue();
    if (k % 10 == 0) std::this_thread::sleep_for(1ms);
  }
  app_.Stop();
  const int atStop = writes_->Count();
  EXPECT_NE(File().find("<AccCnt>300</AccCnt>"), std::string::npos) << File();
  Serve(300ms);
  EXPECT_EQ(writes_->Count(), atStop);
}

// A change made after the saver has taken its copy, while it writes that copy, is not taken for
// written: the saver writes it too, a little later, with no save at an end to make up for it.
TEST_F(CatalogueBackgroundSave, AChangeMadeWhileACopyIsWrittenIsWrittenAfterIt) {
  Start();
  Request(app_, "listed.example", "/");
  // The saver's call for its copy, served here: the copy holds the first visit alone, and the
  // second comes while the saver writes it (or just after).
  ASSERT_TRUE(testsupport::Eventually([] { return platform::ServeSynchronizeQueue() > 0; }));
  Request(app_, "listed.example", "/");
  EXPECT_TRUE(Eventually([&] { return File().find("<AccCnt>2</AccCnt>") != std::string::npos; }))
      << File();
  Serve(400ms);
  EXPECT_EQ(writes_->Count(), 2);
}

// A file read only in part is kept as it was beside it before the first write after a change
// replaces it with what was read, as it is before the save at the end.
TEST_F(CatalogueBackgroundSave, AFileReadInPartIsKeptBeforeTheFirstWrite) {
  const std::string damaged = saved_ + "<Note>written by hand</Note>\r\n";
  WriteFileText(home_.SettingsFile(), damaged);
  Start();
  const std::string kept = fs::path(home_.SettingsFile()).replace_filename("def_conf-1.vwt");
  EXPECT_EQ(ReadFileText(kept), damaged);
  Request(app_, "listed.example", "/");
  EXPECT_TRUE(Eventually([&] { return File().find("<AccCnt>1</AccCnt>") != std::string::npos; }))
      << File();
  EXPECT_EQ(ReadFileText(kept), damaged);
  EXPECT_EQ(File().find("<Note>"), std::string::npos) << File();
}

// A copy taken before a later save is not written over that save.
TEST_F(CatalogueBackgroundSave, ACopyOlderThanTheSavedFileIsLeftOut) {
  Start(10s);
  const TSettingsCopy older = app_.CopyForSave();
  Request(app_, "listed.example", "/");
  app_.SaveSettings();
  EXPECT_TRUE(app_.WriteCopy(older, true));
  EXPECT_NE(File().find("<AccCnt>1</AccCnt>"), std::string::npos) << File();
  // Without the skip (the save at the end) it is written as given.
  EXPECT_TRUE(app_.WriteCopy(older, false));
  EXPECT_NE(File().find("<AccCnt>0</AccCnt>"), std::string::npos) << File();
}

// A write that fails is said once in the log window and on standard error, never in a box, and
// tried again; the changes reach the file once it can be written, and a later failure is said
// again.
TEST_F(CatalogueBackgroundSave, AFailedWriteIsSaidOnceAndTriedAgain) {
  Start();
  const std::string folder = fs::path(home_.SettingsFile()).parent_path();
  fs::remove_all(folder);  // the drive gone
  Request(app_, "listed.example", "/");
  EXPECT_TRUE(Eventually([&] { return !hub_.lines.empty(); }));
  Request(app_, "listed.example", "/");
  Serve(1000ms);  // a few tries more
  EXPECT_EQ(hub_.lines, std::vector<std::string>{"Write of file failed"});
  EXPECT_TRUE(hub_.messages.empty());

  fs::create_directories(folder);
  EXPECT_TRUE(Eventually([&] { return File().find("<AccCnt>2</AccCnt>") != std::string::npos; }))
      << File();
  fs::remove_all(folder);
  Request(app_, "listed.example", "/");
  ASSERT_TRUE(Eventually([&] { return hub_.lines.size() == 2; }));
  EXPECT_EQ(hub_.lines.back(), "Write of file failed");
  EXPECT_TRUE(hub_.messages.empty());
}

}  // namespace
