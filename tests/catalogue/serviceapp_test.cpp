// The catalogue service: built-in groups, id counters, the request history, site accounting,
// start and stop with the capture controller seam.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "catalogue/uServiceApp.h"
#include "catalogueTestSupport.h"
#include "support/systimes.h"

namespace {

std::vector<TVisitedSite*> HistoryNodes(const TServiceApp& app) {
  std::vector<TVisitedSite*> nodes;
  for (TVisitedSite* n = app.HistoryHead(); n && nodes.size() < 1000; n = n->Next)
    nodes.push_back(n);
  return nodes;
}

// The links run both ways and the head has no newer node.
void ExpectLinksConsistent(const TServiceApp& app) {
  const auto nodes = HistoryNodes(app);
  ASSERT_FALSE(nodes.empty());
  EXPECT_EQ(nodes.front()->Prev, nullptr);
  for (size_t k = 1; k < nodes.size(); ++k) EXPECT_EQ(nodes[k]->Prev, nodes[k - 1]);
}

int ActiveCount(const TServiceApp& app) {
  int n = 0;
  for (TVisitedSite* v : HistoryNodes(app)) n += v->Active ? 1 : 0;
  return n;
}

void Request(TServiceApp& app, const std::string& host, const std::string& res,
             const std::string& referer = "") {
  app.ExArgs.Visited.Host = host;
  app.ExArgs.Visited.Resource = res;
  app.ExArgs.Visited.Referer = referer;
  app.RecordVisit();
}

// The service's clock, set by the test.
struct TSetClock {
  SYSTEMTIME Now = testsupport::MakeSystemTime(2026, 3, 14, 9, 26, 53, 589, 6);
  explicit TSetClock(TServiceApp& app) {
    app.LocalTime = [this] { return Now; };
  }
};

// The same time, word for word.
std::string Words(const SYSTEMTIME& t) { return SystemTimeToHex(t); }

// A site added the way the panel adds one.
TServiceSite* AddSite(TServiceApp& app, int id, const std::string& host, const std::string& res,
                      int groupId = 10000001, int stamp = 0) {
  app.ExArgs.Site = RSite_ExThread_transfer{};
  app.ExArgs.Site.ID = id;
  app.ExArgs.Site.Stamp = stamp;
  app.ExArgs.Site.Host = host;
  app.ExArgs.Site.Resource = res;
  app.ExArgs.Site.GroupID = groupId;
  app.UpdateSiteFromTransfer();
  return app.FindSiteByID(id);
}

TEST(CatalogueService, CreateMakesTheFiveBuiltInGroupsAndTheSeed) {
  TRecordingHub hub;
  TServiceApp app;
  const struct {
    const char* caption;
    int tag, minutes, id;
  } expected[] = {{"Uncategorized", 1, 1, 10000001},
                  {"3 hourly", 2, 180, 10000002},
                  {"Daily", 3, 960, 10000003},
                  {"Weekly", 4, 8640, 10000004},
                  {"Monthly", 5, 43200, 10000005}};
  ASSERT_EQ(app.TimeGroups().size(), 5u);
  for (size_t k = 0; k < 5; ++k) {
    const TTimeGroup& g = *app.TimeGroups()[k];
    EXPECT_EQ(g.Caption, expected[k].caption);
    EXPECT_EQ(g.FixedTag, expected[k].tag);
    EXPECT_EQ(g.Minutes, expected[k].minutes);
    EXPECT_EQ(g.ID, expected[k].id);
    EXPECT_EQ(g.Stamp, 1);
    EXPECT_EQ(g.Enabled, 1);
    EXPECT_EQ(g.GroupExpanded, 0);
    EXPECT_EQ(g.SplitterExpanded, 0);
  }
  EXPECT_TRUE(app.Sites().empty());
  EXPECT_EQ(app.SitesVersion, 1);
  EXPECT_EQ(app.GroupsVersion, 1);
  EXPECT_EQ(app.SiteIdCounter, 10000000);
  EXPECT_EQ(app.GroupIdCounter, 10000005);
  const auto nodes = HistoryNodes(app);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_FALSE(nodes[0]->Active);
  EXPECT_EQ(nodes[0]->Host, "first");
  EXPECT_EQ(nodes[0]->Resource, "first");
  EXPECT_EQ(nodes[0]->Id, 0);
  EXPECT_EQ(app.CaptureController(), nullptr);  // no factory installed: no capture
}

TEST(CatalogueService, NewIdsSkipIdsInUse) {
  TRecordingHub hub;
  TServiceApp app;
  app.GroupIdCounter = 10000000;
  EXPECT_EQ(app.NewGroupID(), 10000006);  // 10000001..10000005 are the built-in groups
  EXPECT_EQ(app.GroupIdCounter, 10000006);
  app.GroupIdCounter = 10000003;
  EXPECT_EQ(app.NewGroupID(), 10000006);
  app.GroupIdCounter = 10000010;
  EXPECT_EQ(app.NewGroupID(), 10000011);

  AddSite(app, 10000001, "a.example", "/");
  AddSite(app, 10000003, "b.example", "/");
  AddSite(app, 10000002, "c.example", "/");
  EXPECT_EQ(app.NewSiteID(), 10000004);
  EXPECT_EQ(app.NewSiteID(), 10000005);
  // History nodes draw from the same counter, but the scan does not look at them.
  Request(app, "h.example", "/");
  EXPECT_EQ(app.HistoryHead()->Id, 10000006);
}

TEST(CatalogueService, SameAddressTwiceMakesOneNodeAtTheHead) {
  TRecordingHub hub;
  TServiceApp app;
  TSetClock clock(app);
  const SYSTEMTIME first = clock.Now;
  Request(app, "example.com", "/", "http://ref/1");
  Request(app, "other.com", "/x");
  clock.Now = testsupport::MakeSystemTime(2026, 3, 15, 0, 0, 1, 7, 0);
  Request(app, "www.example.com", "", "");  // same site: "www." dropped, "" equals "/"
  const auto nodes = HistoryNodes(app);
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0]->Host, "example.com");
  EXPECT_EQ(nodes[0]->Resource, "/");
  EXPECT_EQ(nodes[0]->Counters.AccCnt, 2u);
  EXPECT_EQ(nodes[0]->Referer, "");  // the latest request had none
  EXPECT_EQ(Words(nodes[0]->Counters.LastAcc), Words(clock.Now));  // stamped by the latest
  EXPECT_EQ(nodes[1]->Host, "other.com");
  EXPECT_EQ(Words(nodes[1]->Counters.LastAcc), Words(first));
  EXPECT_FALSE(nodes[2]->Active);  // the seed stays at the tail
  ExpectLinksConsistent(app);
}

TEST(CatalogueService, HistoryHoldsAtMost101ActiveNodes) {
  TRecordingHub hub;
  TServiceApp app;
  for (int k = 1; k <= 100; ++k) Request(app, "h" + std::to_string(k) + ".example", "/");
  auto nodes = HistoryNodes(app);
  ASSERT_EQ(nodes.size(), 101u);
  EXPECT_EQ(ActiveCount(app), 100);
  EXPECT_FALSE(nodes.back()->Active);
  EXPECT_EQ(nodes.front()->Host, "h100.example");
  ExpectLinksConsistent(app);

  // The 101st distinct address re-uses the seed.
  TVisitedSite* seed = nodes.back();
  Request(app, "h101.example", "/");
  nodes = HistoryNodes(app);
  ASSERT_EQ(nodes.size(), 101u);
  EXPECT_EQ(ActiveCount(app), 101);
  EXPECT_EQ(nodes.front(), seed);
  EXPECT_EQ(seed->Host, "h101.example");
  EXPECT_EQ(seed->Counters.AccCnt, 1u);
  ExpectLinksConsistent(app);

  // Requesting h1 again moves it to the front; then the 102nd address re-uses the least
  // recently requested node (h2), which gets a new id and a count of 1.
  Request(app, "h1.example", "/");
  EXPECT_EQ(app.HistoryHead()->Host, "h1.example");
  EXPECT_EQ(app.HistoryHead()->Counters.AccCnt, 2u);
  TVisitedSite* oldest = HistoryNodes(app).back();
  ASSERT_EQ(oldest->Host, "h2.example");
  const int oldId = oldest->Id;
  Request(app, "h102.example", "/", "http://r/");
  nodes = HistoryNodes(app);
  ASSERT_EQ(nodes.size(), 101u);
  EXPECT_EQ(ActiveCount(app), 101);
  EXPECT_EQ(nodes.front(), oldest);
  EXPECT_EQ(oldest->Host, "h102.example");
  EXPECT_NE(oldest->Id, oldId);
  EXPECT_EQ(oldest->Counters.AccCnt, 1u);
  EXPECT_EQ(oldest->Referer, "http://r/");
  EXPECT_EQ(nodes.back()->Host, "h3.example");
  ExpectLinksConsistent(app);
  std::set<int> ids;
  for (TVisitedSite* n : nodes) ids.insert(n->Id);
  EXPECT_EQ(ids.size(), 101u);
}

TEST(CatalogueService, RequestForAListedSiteCountsThere) {
  TRecordingHub hub;
  TServiceApp app;
  TSetClock clock(app);
  TServiceSite* site = AddSite(app, 10001, "Example.com", "/News", 10000001, 7);
  ASSERT_NE(site, nullptr);
  Request(app, "www.example.com", "/news", "http://from/");
  EXPECT_EQ(site->Counters.AccCnt, 1u);
  EXPECT_EQ(site->LastReferer, "http://from/");
  EXPECT_EQ(Words(site->Counters.LastAcc), Words(clock.Now));
  EXPECT_EQ(Words(app.HistoryHead()->Counters.LastAcc), Words(clock.Now));
  clock.Now = testsupport::MakeSystemTime(2027, 1, 1, 0, 0, 0, 0, 5);
  Request(app, "example.com", "/NEWS", "");
  EXPECT_EQ(Words(site->Counters.LastAcc), Words(clock.Now));
  EXPECT_EQ(site->Counters.AccCnt, 2u);
  EXPECT_EQ(site->LastReferer, "");  // an empty referer replaces it too
  EXPECT_EQ(site->Stamp, 7);
  EXPECT_EQ(app.SitesVersion, 1);
  EXPECT_EQ(app.GroupsVersion, 1);
  // A request for another page of the host is not the site.
  const SYSTEMTIME counted = clock.Now;
  clock.Now = testsupport::MakeSystemTime(2027, 1, 2, 3, 4, 5, 6, 6);
  Request(app, "example.com", "/other");
  EXPECT_EQ(site->Counters.AccCnt, 2u);
  EXPECT_EQ(Words(site->Counters.LastAcc), Words(counted));
  // The count wraps at 2^32.
  site->Counters.AccCnt = 0xFFFFFFFFu;
  app.CountSiteAccess("example.com", "/news", "x");
  EXPECT_EQ(site->Counters.AccCnt, 0u);
}

TEST(CatalogueService, FindsAndTheFallbackGroup) {
  TRecordingHub hub;
  TServiceApp app;
  EXPECT_EQ(app.FindGroupByID(10000003, false)->Caption, "Daily");
  EXPECT_EQ(app.FindGroupByID(42, false), nullptr);
  EXPECT_EQ(app.FindGroupByID(42, true)->FixedTag, 1);
  EXPECT_EQ(app.FindGroupByFixedTag(4)->Caption, "Weekly");
  EXPECT_EQ(app.FindGroupByFixedTag(0), nullptr);
  AddSite(app, 20, "a", "/");
  AddSite(app, 21, "b", "/x");
  int index = -1;
  EXPECT_EQ(app.FindSiteByID(21, &index)->Host, "b");
  EXPECT_EQ(index, 1);
  EXPECT_EQ(app.FindSiteByID(22), nullptr);
  EXPECT_EQ(app.FindSiteByHostAndResource("Www.B", "/X"), nullptr);  // mixed case stays
  EXPECT_EQ(app.FindSiteByHostAndResource("WWW.B", "/X")->Id, 21);
  EXPECT_TRUE(hub.messages.empty());

  // Without an Uncategorized group the fallback reports the fault and gives none.
  app.MarkAllGroupsStale();
  app.DeleteStaleGroups();
  EXPECT_EQ(app.FindGroupByID(42, true), nullptr);
  EXPECT_EQ(hub.messages,
            std::vector<std::string>{"Fatal Error: uncategorized time group not found!?"});
}

// The capture controller as the service drives it.
struct TControllerLog {
  std::vector<std::string> calls;
};

class TFakeController : public ICaptureController {
 public:
  explicit TFakeController(TControllerLog& log) : log_(log) { log_.calls.push_back("create"); }
  ~TFakeController() override { log_.calls.push_back("free"); }
  void Resume() override { log_.calls.push_back("resume"); }
  void Terminate() override { log_.calls.push_back("terminate"); }
  void WaitFor() override { log_.calls.push_back("wait"); }

 private:
  TControllerLog& log_;
};

class CatalogueServiceStart : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCaptureControllerFactory([this](IVisitRecorder&) {
      return std::make_unique<TFakeController>(controller_);
    });
  }
  void TearDown() override { SetCaptureControllerFactory(nullptr); }
  TControllerLog controller_;
  TTempHome home_;
};

TEST_F(CatalogueServiceStart, StartWithoutAFileThenStopTwice) {
  TRecordingHub hub;
  std::filesystem::remove_all(home_.DataDir());  // a fresh account has no data folder yet
  TServiceApp app;
  EXPECT_EQ(controller_.calls, std::vector<std::string>{"create"});
  app.Start();
  EXPECT_EQ(app.SettingsFileName, home_.SettingsFile());
  EXPECT_EQ(controller_.calls, (std::vector<std::string>{"create", "resume"}));
  EXPECT_EQ(app.TimeGroups().size(), 5u);
  EXPECT_TRUE(app.Sites().empty());
  EXPECT_EQ(ActiveCount(app), 0);
  EXPECT_TRUE(hub.boxes.empty());
  EXPECT_TRUE(hub.messages.empty());
  struct stat st {};
  ASSERT_EQ(stat((home_.DataDir() + "/VelmorTracker").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_FALSE(std::filesystem::exists(home_.SettingsFile()));

  app.Stop();
  EXPECT_EQ(controller_.calls,
            (std::vector<std::string>{"create", "resume", "terminate", "wait", "free"}));
  EXPECT_EQ(app.CaptureController(), nullptr);
  ASSERT_EQ(stat(home_.SettingsFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string first = ReadFileText(home_.SettingsFile());
  EXPECT_NE(first.find("<VelmorTrackerSettings>\r\n"), std::string::npos);

  std::filesystem::remove(home_.SettingsFile());
  app.Stop();  // saves again, finds no controller
  EXPECT_EQ(controller_.calls.size(), 5u);
  EXPECT_EQ(ReadFileText(home_.SettingsFile()), first);
  EXPECT_TRUE(hub.messages.empty());
  // Nothing but the settings file is left in the folder.
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(home_.DataDir() + "/VelmorTracker")) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

// A settings file that is there but cannot be read is named once at start with the reason and
// never replaced: the run's catalogue goes to a new file beside it, one that no earlier run used.
TEST_F(CatalogueServiceStart, UnreadableSettingsFileIsKeptAndTheRunIsSavedBesideIt) {
  namespace fs = std::filesystem;
  struct Case {
    const char* title;
    std::function<void(const std::string&)> make;
    std::string reason;
    bool earlierRun;  // a catalogue saved the same way by an earlier run is there already
  } cases[] = {
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
       "not a regular file", true},
      {"a folder", [](const std::string& p) { fs::create_directory(p); }, "not a regular file",
       false},
      {"a link to itself", [](const std::string& p) { fs::create_symlink(p, p); },
       std::strerror(ELOOP), false},
      {"a link to a file that is gone (a drive not mounted)",
       [](const std::string& p) { fs::create_symlink(p + ".gone/def_conf.vwt", p); },
       std::strerror(ENOENT), false},
  };
  const std::string folder = home_.DataDir() + "/VelmorTracker";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string file = home_.SettingsFile();
    c.make(file);
    const fs::file_type type = fs::symlink_status(file).type();
    if (c.earlierRun) WriteFileText(folder + "/def_conf-1.vwt", "earlier run");
    const std::string saveAs = folder + (c.earlierRun ? "/def_conf-2.vwt" : "/def_conf-1.vwt");

    TRecordingHub hub;
    TServiceApp app;
    app.Start();
    ASSERT_EQ(hub.boxes.size(), 1u);
    EXPECT_EQ(hub.boxes[0].caption, "Error");
    EXPECT_EQ(hub.boxes[0].text, "The settings file " + file + " cannot be read (" + c.reason +
                                     "). It is left as it is; the sites and groups of this run "
                                     "are saved to " + saveAs + ".");
    EXPECT_EQ(app.TimeGroups().size(), 5u);
    app.AddTimeGroup("Made in this run", 0, 30);
    app.Stop();
    app.Stop();  // a second save goes to the same new file and says nothing more
    EXPECT_EQ(hub.boxes.size(), 1u);
    EXPECT_TRUE(hub.messages.empty());

    EXPECT_EQ(fs::symlink_status(file).type(), type) << "the unreadable file is left alone";
    EXPECT_NE(ReadFileText(saveAs).find("Made in this run"), std::string::npos);
    if (c.earlierRun) {
      EXPECT_EQ(ReadFileText(folder + "/def_conf-1.vwt"), "earlier run");
    }
  }
}

// A settings file kept as a link into another folder, made by a dotfile manager before the first
// save fills it: the file it leads to is not there yet, its folder is. The start reads it as a
// first start (nothing said, nothing set aside), the save makes the file through the link, and
// every later run reads what the one before saved.
TEST_F(CatalogueServiceStart, LinkToASettingsFileNotThereYetIsFilledByTheSaveAndCarriesOver) {
  namespace fs = std::filesystem;
  const std::string folder = home_.DataDir() + "/VelmorTracker";
  const std::string target = home_.Dir() + "/dotfiles/velmor/def_conf.vwt";
  fs::create_directories(folder);
  fs::create_directories(fs::path(target).parent_path());
  fs::create_symlink("../../dotfiles/velmor/def_conf.vwt", home_.SettingsFile());
  for (const char* group : {"First run", "Second run", "Third run"}) {
    SCOPED_TRACE(group);
    TRecordingHub hub;
    TServiceApp app;
    app.Start();
    EXPECT_TRUE(hub.boxes.empty()) << hub.boxes[0].text;
    EXPECT_EQ(app.SettingsFileName, home_.SettingsFile());
    app.AddTimeGroup(group, 0, 30);
    app.Stop();
    EXPECT_TRUE(hub.messages.empty());
    ASSERT_TRUE(fs::is_symlink(home_.SettingsFile()));
    EXPECT_EQ(fs::read_symlink(home_.SettingsFile()), "../../dotfiles/velmor/def_conf.vwt");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
        << "a file beside the link";
  }
  const std::string saved = ReadFileText(target);
  for (const char* group : {"First run", "Second run", "Third run"})
    EXPECT_NE(saved.find(group), std::string::npos) << group;
}

TEST_F(CatalogueServiceStart, SettingsFolderThatCannotBeMade) {
  TRecordingHub hub;
  std::filesystem::create_directories(home_.DataDir());
  WriteFileText(home_.DataDir() + "/VelmorTracker", "a file in the folder's place");
  TServiceApp app;
  app.Start();  // goes on regardless
  ASSERT_EQ(hub.boxes.size(), 1u);
  EXPECT_EQ(hub.boxes[0].caption, "Error");
  EXPECT_EQ(hub.boxes[0].text,
            "Could not create settings folder in " + home_.DataDir() + "/VelmorTracker");
  EXPECT_EQ(controller_.calls, (std::vector<std::string>{"create", "resume"}));
  app.Stop();
  EXPECT_EQ(hub.messages, std::vector<std::string>{"Write of file failed"});
  EXPECT_EQ(ReadFileText(home_.DataDir() + "/VelmorTracker"), "a file in the folder's place");
}

TEST_F(CatalogueServiceStart, ControllerIsStoppedWhenTheServiceGoesWithoutStop) {
  TRecordingHub hub;
  {
    TServiceApp app;
  }
  EXPECT_EQ(controller_.calls,
            (std::vector<std::string>{"create", "terminate", "wait", "free"}));
}

}  // namespace
