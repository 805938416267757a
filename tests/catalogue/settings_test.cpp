// The settings file: the writer's exact bytes, the reader's paths and rules, the round trip,
// a failed write that keeps the old file, and hostile files.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "catalogue/uServiceApp.h"
#include "catalogueTestSupport.h"
#include "platform/asciitext.h"

namespace {

// The worked example file: the writer's output must equal it byte for byte, and several tests load
// it as input.
const std::string kFixture = std::string(VWT_FIXTURES_DIR) + "/catalogue/worked_example.vwt";
// Thirty-two '0' characters. This is the zeroed time SiteXml writes for LastVis and for a default
// LastAcc, and the value the reader tests expect when a LastAcc of the wrong length is read.
const std::string kZeroTime(32, '0');
// The hex text the tests expect SystemTimeToHex to give for the worked example's LastAcc. It is
// also written into SiteXml as a 32-digit value, and the length cases cut it or extend it.
const std::string kExampleTime = "D8070300030005000E00070009007B00";

// Every line gets CRLF, the last one included, so pieces built by separate Join calls can be
// concatenated into the writer's layout; an empty vector gives an empty string.
std::string Join(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

// Builds one TimeGroup element with the writer's indentation and the caption inside CDATA. Enabled
// defaults to 1 and both expanded flags to 0, so a call with four arguments gives an enabled group
// with both panels closed.
std::string GroupXml(const std::string& id, const std::string& caption, const std::string& minutes,
                     const std::string& tag, const std::string& enabled = "1",
                     const std::string& ge = "0", const std::string& se = "0") {
  std::vector<std::string> l = {"    <TimeGroup>", "      <ID>" + id + "</ID>",
                                "      <Caption><![CDATA[" + caption + "]]></Caption>",
                                "      <Minutes>" + minutes + "</Minutes>"};
  // An empty tag leaves the FixedTag element out entirely, which is how the cases build a user
  // group that has no FixedTag at all.
  if (!tag.empty()) l.push_back("      <FixedTag>" + tag + "</FixedTag>");
  l.push_back("      <Enabled>" + enabled + "</Enabled>");
  l.push_back("      <GroupExpanded>" + ge + "</GroupExpanded>");
  l.push_back("      <SplitterExpanded>" + se + "</SplitterExpanded>");
  l.push_back("    </TimeGroup>");
  return Join(l);
}

// A site element; an empty group means no BelongsToTG element.
std::string SiteXml(const std::string& host, const std::string& res, const std::string& group,
                    const std::string& filter = "0", const std::string& acc = "0",
                    const std::string& lastAcc = kZeroTime) {
  // The host and resource go inside CDATA. VisCnt is always 0 and LastVis always the zeroed time,
  // so only FilterPeriod, AccCnt and LastAcc vary between calls.
  std::vector<std::string> l = {"    <Site>", "      <Host><![CDATA[" + host + "]]></Host>",
                                "      <Resrc><![CDATA[" + res + "]]></Resrc>"};
  if (!group.empty()) l.push_back("      <BelongsToTG>" + group + "</BelongsToTG>");
  l.push_back("      <FilterPeriod>" + filter + "</FilterPeriod>");
  l.push_back("      <Cnt>");
  l.push_back("        <VisCnt>0</VisCnt>");
  l.push_back("        <AccCnt>" + acc + "</AccCnt>");
  l.push_back("        <LastVis>" + kZeroTime + "</LastVis>");
  l.push_back("        <LastAcc>" + lastAcc + "</LastAcc>");
  l.push_back("      </Cnt>");
  l.push_back("    </Site>");
  return Join(l);
}

// Wraps groups and sites in the root element, with TimeGroups before Sites; passing "" for either
// gives the empty container element the writer produces for an empty list.
std::string FileXml(const std::string& groups, const std::string& sites) {
  return "<VelmorTrackerSettings>\r\n  <TimeGroups>\r\n" + groups + "  </TimeGroups>\r\n  <Sites>\r\n" +
         sites + "  </Sites>\r\n</VelmorTrackerSettings>\r\n";
}

// Each test gets a fresh temporary home and a recording hub; the tests inspect hub_.messages and
// hub_.boxes after loading or saving to see what the service showed.
class CatalogueSettingsFile : public ::testing::Test {
 protected:
  // Overwrites the file at path_ on each call, so a case never sees text left over from the
  // previous one.
  std::unique_ptr<TServiceApp> Load(const std::string& text) {
    WriteFileText(path_, text);
    return LoadPath(path_);
  }
  // A new TServiceApp each time, so its built-in groups exist before reading starts;
  // SettingsFileName has to be set before LoadSettings, which reads from it.
  std::unique_ptr<TServiceApp> LoadPath(const std::string& path) {
    auto app = std::make_unique<TServiceApp>();
    app->SettingsFileName = path;
    app->LoadSettings();
    return app;
  }
  // The state of an app that read nothing usable: the five built-in groups, each enabled with both
  // panels closed, and no sites. Because ASSERT_EQ sits in a void helper, a wrong count returns
  // from the helper only and the caller carries on.
  static void ExpectBuiltInOnly(const TServiceApp& app) {
    ASSERT_EQ(app.TimeGroups().size(), 5u);
    for (const auto& g : app.TimeGroups()) {
      EXPECT_EQ(g->Enabled, 1);
      EXPECT_EQ(g->GroupExpanded, 0);
      EXPECT_EQ(g->SplitterExpanded, 0);
    }
    EXPECT_TRUE(app.Sites().empty());
  }

  TTempHome home_;
  TRecordingHub hub_;
  // Members are initialised in declaration order, so home_ already exists when this calls
  // home_.Dir(); moving path_ above home_ would read an unconstructed object.
  std::string path_ = home_.Dir() + "/def_conf.vwt";
};

// The catalogue of the worked example, built through the service's own operations.
void BuildWorkedExample(TServiceApp& app) {
  // g refers to the transfer record that UpdateGroupFromTransfer reads. Value-initialising it
  // first clears any fields set by earlier use of app.
  RTimeGroup_ExThread_transfer& g = app.ExArgs.Group;
  g = RTimeGroup_ExThread_transfer{};
  g.ID = 10000001;  // the panel expanded the Uncategorized header
  // The read-back test expects Stamp 1 on the first built-in group and 0 on the user group, so the
  // writer must carry these values through the file.
  g.Stamp = 1;
  g.Caption = "Uncategorized";
  g.Enabled = 1;
  g.GroupExpanded = 1;
  g.FixedTag = 1;
  g.Minutes = 1;
  app.UpdateGroupFromTransfer();
  // The second group reuses g without a reset, so every field that must differ is set again.
  // SplitterExpanded, still 0 from the reset, is now set to 1; FixedTag 0 makes this a user group,
  // listed after the five built-ins at index 5.
  g.ID = 10001;
  g.Stamp = 0;
  g.Caption = "Reading list";
  g.Enabled = 1;
  g.GroupExpanded = 1;
  g.SplitterExpanded = 1;
  g.FixedTag = 0;
  g.Minutes = 120;
  app.UpdateGroupFromTransfer();

  RSite_ExThread_transfer& s = app.ExArgs.Site;
  // ID 10002 is the id FindSiteByID finds right after the update. After the file is read back the
  // site carries a fresh id, 10000001, instead.
  s = RSite_ExThread_transfer{};
  s.ID = 10002;
  s.Stamp = 1;
  s.Host = "example.com";
  s.Resource = "/news/today.html";
  // Links the site to the user group above, so the file's BelongsToTG must name 10001.
  s.GroupID = 10001;
  app.UpdateSiteFromTransfer();
  // The counters are set on the stored site after the update; the read-back test expects AccCnt 3
  // and this LastAcc to survive the file.
  TServiceSite* site = app.FindSiteByID(10002);
  site->Counters.AccCnt = 3;
  // Fields in struct order. The read-back test compares SystemTimeToHex of this value, read from
  // the fixture, with kExampleTime.
  site->Counters.LastAcc = {2008, 3, 3, 5, 14, 7, 9, 123};
}

// Checks the writer's exact bytes, its line count, its permission bits, and that it shows no
// message on success.
TEST_F(CatalogueSettingsFile, WriterGivesTheWorkedExampleByteForByte) {
  TServiceApp app;
  BuildWorkedExample(app);
  app.SaveSettingsToFile(path_);
  const std::string written = ReadFileText(path_);
  EXPECT_EQ(written, ReadFileText(kFixture));
  size_t lines = 0;
  // Counts CRLF pairs; stepping p by 2 moves past each pair found, so every line break is counted
  // once.
  for (size_t p = 0; (p = written.find("\r\n", p)) != std::string::npos; p += 2) ++lines;
  EXPECT_EQ(lines, 72u);
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  // Masking with 0777 drops the file-type bits, leaving owner read and write only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(hub_.messages.empty());
}

// The fixture yields six groups: the first built-in keeps its saved GroupExpanded and Stamp, and
// the user group sits at index 5.
TEST_F(CatalogueSettingsFile, WorkedExampleReadsBackAndRoundTrips) {
  auto app = LoadPath(kFixture);
  ASSERT_EQ(app->TimeGroups().size(), 6u);
  EXPECT_EQ(app->TimeGroups()[0]->GroupExpanded, 1);
  EXPECT_EQ(app->TimeGroups()[0]->Stamp, 1);
  const TTimeGroup& user = *app->TimeGroups()[5];
  EXPECT_EQ(user.ID, 10001);
  EXPECT_EQ(user.Caption, "Reading list");
  EXPECT_EQ(user.Minutes, 120);
  EXPECT_EQ(user.FixedTag, 0);
  EXPECT_EQ(user.Enabled, 1);
  EXPECT_EQ(user.GroupExpanded, 1);
  EXPECT_EQ(user.SplitterExpanded, 1);
  EXPECT_EQ(user.Stamp, 0);
  ASSERT_EQ(app->Sites().size(), 1u);
  const TServiceSite& site = *app->Sites()[0];
  // Compared by address: the site must point at the very group object held in the list, not at a
  // copy.
  EXPECT_EQ(site.Group, &user);
  EXPECT_EQ(site.Host, "example.com");
  EXPECT_EQ(site.Resrc, "/news/today.html");
  EXPECT_EQ(site.Counters.AccCnt, 3u);
  EXPECT_EQ(SystemTimeToHex(site.Counters.LastAcc), kExampleTime);
  EXPECT_EQ(site.Stamp, 1);
  EXPECT_EQ(site.Id, 10000001);  // a new id
  EXPECT_TRUE(hub_.messages.empty());

  // Saving what was read reproduces the fixture exactly, so nothing the writer emits is lost by
  // the reader.
  app->SaveSettingsToFile(path_);
  EXPECT_EQ(ReadFileText(path_), ReadFileText(kFixture));
}

TEST_F(CatalogueSettingsFile, WriterWithoutSitesOrGroups) {
  TServiceApp app;
  app.SaveSettingsToFile(path_);
  const std::string noSites = ReadFileText(path_);
  // With only the built-in groups and no sites, the empty Sites element follows the last TimeGroup
  // immediately.
  EXPECT_NE(noSites.find("    </TimeGroup>\r\n  </TimeGroups>\r\n  <Sites>\r\n  </Sites>\r\n"
                         "</VelmorTrackerSettings>\r\n"),
            std::string::npos);
  // Marking every group stale and deleting the stale ones removes even the built-ins, as the empty
  // TimeGroups element in the next expected text shows.
  app.MarkAllGroupsStale();
  app.DeleteStaleGroups();
  app.SaveSettingsToFile(path_);
  EXPECT_EQ(ReadFileText(path_),
            "<VelmorTrackerSettings>\r\n  <TimeGroups>\r\n  </TimeGroups>\r\n  <Sites>\r\n"
            "  </Sites>\r\n</VelmorTrackerSettings>\r\n");
}

TEST_F(CatalogueSettingsFile, RoundTripKeepsGroupsAndSites) {
  // Two groups carry built-in ids with tags 1 and 4 and update those built-ins. Groups 7, 8 and 9
  // are user groups; group 9's tag 9 matches no built-in group, and it is expected back at index 7
  // with FixedTag 9, giving 5 + 3 = 8 groups.
  const std::string groups =
      GroupXml("10000001", "Uncategorized", "1", "1", "0", "1", "1") +
      GroupXml("10000004", "Weekly", "8640", "4", "1", "1", "0") +
      GroupXml("7", "  Spaced  ", "30", "0", "0", "1", "0") +
      GroupXml("8", "Second", "45", "0", "1", "0", "1") + GroupXml("9", "Odd tag", "5", "9");
  // Site a has the largest 32-bit count and a full LastAcc, site b the largest signed 32-bit
  // count, and site c names the built-in weekly group by its id.
  const std::string sites = SiteXml("a.example", "/a", "7", "1800", "4294967295", kExampleTime) +
                            SiteXml("b.example", "/", "9", "12", "2147483647") +
                            SiteXml("c.example", "/c?x=1", "10000004");
  auto first = Load(FileXml(groups, sites));
  first->SaveSettingsToFile(path_);
  auto second = LoadPath(path_);
  ASSERT_EQ(second->TimeGroups().size(), 8u);
  // Compares every stored field of all eight groups between the first load and the reload, in list
  // order.
  for (size_t k = 0; k < 8; ++k) {
    const TTimeGroup& a = *first->TimeGroups()[k];
    const TTimeGroup& b = *second->TimeGroups()[k];
    EXPECT_EQ(a.ID, b.ID);
    EXPECT_EQ(a.Caption, b.Caption);
    EXPECT_EQ(a.Minutes, b.Minutes);
    EXPECT_EQ(a.FixedTag, b.FixedTag);
    EXPECT_EQ(a.Enabled, b.Enabled);
    EXPECT_EQ(a.GroupExpanded, b.GroupExpanded);
    EXPECT_EQ(a.SplitterExpanded, b.SplitterExpanded);
  }
  // Leading and trailing blanks in a caption survive, so captions are not trimmed on reading.
  EXPECT_EQ(second->TimeGroups()[5]->Caption, "  Spaced  ");
  EXPECT_EQ(second->TimeGroups()[7]->FixedTag, 9);
  ASSERT_EQ(second->Sites().size(), 3u);
  const TServiceSite& a = *second->Sites()[0];
  EXPECT_EQ(a.Group->ID, 7);
  EXPECT_EQ(a.FilterPeriod, 1800);
  EXPECT_EQ(a.Counters.AccCnt, 0u);  // 4294967295 reads back as 0
  EXPECT_EQ(SystemTimeToHex(a.Counters.LastAcc), kExampleTime);
  EXPECT_EQ(second->Sites()[1]->Counters.AccCnt, 2147483647u);
  EXPECT_EQ(second->Sites()[1]->Group->Caption, "Odd tag");
  EXPECT_EQ(second->Sites()[2]->Resrc, "/c?x=1");
  EXPECT_EQ(second->Sites()[2]->Group->Caption, "Weekly");
  // Written twice, the same bytes.
  const std::string once = ReadFileText(path_);
  // Saving the reloaded catalogue must give the same bytes again, so a second save is stable.
  second->SaveSettingsToFile(path_);
  EXPECT_EQ(ReadFileText(path_), once);
}

// Whatever a caption, host or resource holds comes back as it was after a save and a load, and
// the groups and sites written after it are all read.
TEST_F(CatalogueSettingsFile, TextValuesComeBackWholeWhateverTheyHold) {
  // Values holding the CDATA end marker, stray brackets, line breaks, text that looks like
  // entities or CDATA, the empty string, and long values, including one with the marker straddling
  // the 998-character mark.
  const std::string values[] = {
      "exa]]>mple.com",
      "/q]]><x",
      "]]>",
      "a]]]]>>b]]",
      "x]",
      "]]]",
      "two\nlines",
      "cr\rand\r\ncrlf",
      "\nbreaks at both ends\n",
      "&#10; and <![CDATA[x]]> as written",
      "",
      // a marker across the writer's longest section, and a value longer than one token
      std::string(998, 'x') + "]]>" + std::string(1500, 'y'),
      std::string(4000, 'z') + "\n" + std::string(1100, ']') + ">",
  };
  // Each value starts from a fresh app, so one value's groups and sites never reach the next
  // check.
  for (const std::string& v : values) {
    SCOPED_TRACE(v.substr(0, 40));
    TServiceApp app;
    // Added before BuildWorkedExample, and expected at index 5 with "Reading list" at index 6, so
    // groups keep the order in which they were added.
    TTimeGroup* group = app.AddTimeGroup(v, 0, 30);
    BuildWorkedExample(app);
    TServiceSite* site = app.FindSiteByID(10002);
    ASSERT_NE(site, nullptr);
    // The forms the catalogue keeps them in: a host is bare, a resource trimmed.
    ExtractHostName(v, site->Host);
    site->Resrc = platform::TrimControls(v);
    // The site is moved to the added group, so the group link must survive the round trip of a
    // caption holding this value.
    site->Group = group;
    app.SaveSettingsToFile(path_);

    auto back = LoadPath(path_);
    // No message means the reader read to the end without stopping at an error, whatever the value
    // held.
    EXPECT_TRUE(hub_.messages.empty());
    // Seven is the five built-ins, the added group and "Reading list".
    ASSERT_EQ(back->TimeGroups().size(), 7u);
    EXPECT_EQ(back->TimeGroups()[5]->Caption, v);
    EXPECT_EQ(back->TimeGroups()[6]->Caption, "Reading list");
    ASSERT_EQ(back->Sites().size(), 1u);
    EXPECT_EQ(back->Sites()[0]->Host, site->Host);
    EXPECT_EQ(back->Sites()[0]->Resrc, site->Resrc);
    ASSERT_NE(back->Sites()[0]->Group, nullptr);
    EXPECT_EQ(back->Sites()[0]->Group->Caption, v);
    EXPECT_EQ(back->Sites()[0]->Counters.AccCnt, 3u);
    // Cleared so the next value's check sees only its own messages.
    hub_.messages.clear();
  }
}

// One reader case: the file text, and a check run against the loaded app and the hub.
struct TReadCase {
  const char* title;
  std::string text;
  std::function<void(TServiceApp&, const TRecordingHub&)> check;
};

std::vector<TReadCase> ReadCases() {
  // Names group 10000003, the built-in group that another case shows as "Daily"; it is used where
  // nothing should be read at all.
  const std::string oneSite = SiteXml("s.example", "/p", "10000003");
  return {
      {"empty file", "",
       [](TServiceApp& app, const TRecordingHub& hub) {
         // An empty file leaves the built-ins alone and shows nothing.
         EXPECT_EQ(app.TimeGroups().size(), 5u);
         EXPECT_TRUE(app.Sites().empty());
         EXPECT_TRUE(hub.messages.empty());
       }},
      {"root element only", "<VelmorTrackerSettings>\r\n</VelmorTrackerSettings>\r\n",
       [](TServiceApp& app, const TRecordingHub& hub) {
         EXPECT_EQ(app.TimeGroups().size(), 5u);
         EXPECT_TRUE(app.Sites().empty());
         EXPECT_TRUE(hub.messages.empty());
       }},
      {"XML declaration hides everything",
       "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n" +
           FileXml(GroupXml("5", "G", "5", "0"), oneSite),
       [](TServiceApp& app, const TRecordingHub& hub) {
         // After an XML declaration nothing is read: neither the group nor the site, and no
         // message appears.
         EXPECT_EQ(app.TimeGroups().size(), 5u);
         EXPECT_TRUE(app.Sites().empty());
         EXPECT_TRUE(hub.messages.empty());
       }},
      {"names in any letter case",
       "<velmortrackersettings><SITES><site><HOST><![CDATA[x.example]]></host>"
       "<ResRC><![CDATA[/r]]></RESRC><belongsTOtg>10000002</BelongsToTG></SITE></Sites>"
       "</VELMORTRACKERSETTINGS>\r\n",
       [](TServiceApp& app, const TRecordingHub& hub) {
         // Element names match in any letter case, and an end tag may differ in case from its
         // start tag; id 10000002 resolves to the built-in "3 hourly" group.
         ASSERT_EQ(app.Sites().size(), 1u);
         EXPECT_EQ(app.Sites()[0]->Host, "x.example");
         EXPECT_EQ(app.Sites()[0]->Resrc, "/r");
         EXPECT_EQ(app.Sites()[0]->Group->Caption, "3 hourly");
         EXPECT_TRUE(hub.messages.empty());
       }},
      {"user group without FixedTag is appended at its end tag",
       FileXml(GroupXml("77", "NoTag", "15", "", "0", "1", "1"), ""),
       [](TServiceApp& app, const TRecordingHub&) {
         // Without a FixedTag the group is still appended when its end tag arrives, with FixedTag
         // 0 and the flags exactly as written, Enabled 0 included.
         ASSERT_EQ(app.TimeGroups().size(), 6u);
         const TTimeGroup& g = *app.TimeGroups()[5];
         EXPECT_EQ(g.ID, 77);
         EXPECT_EQ(g.FixedTag, 0);
         EXPECT_EQ(g.Enabled, 0);
         EXPECT_EQ(g.GroupExpanded, 1);
         EXPECT_EQ(g.SplitterExpanded, 1);
         EXPECT_EQ(g.Stamp, 0);
       }},
      {"user groups each keep their own flags",
       FileXml(GroupXml("81", "A", "10", "0", "0", "1", "0") +
                   GroupXml("82", "B", "20", "0", "1", "0", "1") +
                   GroupXml("83", "C", "30", "0", "1", "1", "0"),
               ""),
       [](TServiceApp& app, const TRecordingHub&) {
         // Each row holds id, minutes, Enabled, GroupExpanded and SplitterExpanded for groups 81,
         // 82 and 83, in file order.
         const struct {
           int id, minutes, enabled, ge, se;
         } expected[] = {{81, 10, 0, 1, 0}, {82, 20, 1, 0, 1}, {83, 30, 1, 1, 0}};
         ASSERT_EQ(app.TimeGroups().size(), 8u);
         for (size_t k = 0; k < 3; ++k) {
           const TTimeGroup& g = *app.TimeGroups()[5 + k];
           EXPECT_EQ(g.ID, expected[k].id);
           EXPECT_EQ(g.Minutes, expected[k].minutes);
           EXPECT_EQ(g.Enabled, expected[k].enabled);
           EXPECT_EQ(g.GroupExpanded, expected[k].ge);
           EXPECT_EQ(g.SplitterExpanded, expected[k].se);
         }
         // A user group's Enabled 0 does not reach the built-ins, which stay enabled.
         for (size_t k = 0; k < 5; ++k) EXPECT_EQ(app.TimeGroups()[k]->Enabled, 1);
       }},
      {"values over 1023 characters are cut; a host then to 200",
       FileXml(GroupXml("84", std::string(2000, 'c'), "5", "0"),
               SiteXml(std::string(2000, 'h'), "/" + std::string(1999, 'r'), "")),
       [](TServiceApp& app, const TRecordingHub&) {
         // Values over 1023 characters are cut: 2000 'c' become 1023, the host goes down further
         // to 200, and the resource keeps "/" plus 1022 'r', 1023 in all.
         ASSERT_EQ(app.TimeGroups().size(), 6u);
         EXPECT_EQ(app.TimeGroups()[5]->Caption, std::string(1023, 'c'));
         ASSERT_EQ(app.Sites().size(), 1u);
         EXPECT_EQ(app.Sites()[0]->Host, std::string(200, 'h'));
         EXPECT_EQ(app.Sites()[0]->Resrc, "/" + std::string(1022, 'r'));
       }},
      {"built-in group: only its three flags count",
       FileXml(GroupXml("555", "Renamed", "1", "3", "0", "1", "1"), ""),
       [](TServiceApp& app, const TRecordingHub&) {
         // Tag 3 selects the built-in at index 2, whose id 10000003, caption "Daily" and 960
         // minutes stay as they were. Only Enabled, GroupExpanded and SplitterExpanded are taken
         // from the file, and id 555 is never added.
         ASSERT_EQ(app.TimeGroups().size(), 5u);
         const TTimeGroup& d = *app.TimeGroups()[2];
         EXPECT_EQ(d.ID, 10000003);
         EXPECT_EQ(d.Caption, "Daily");
         EXPECT_EQ(d.Minutes, 960);
         EXPECT_EQ(d.Enabled, 0);
         EXPECT_EQ(d.GroupExpanded, 1);
         EXPECT_EQ(d.SplitterExpanded, 1);
         EXPECT_EQ(app.FindGroupByID(555, false), nullptr);
       }},
      {"missing or unknown group id means Uncategorized",
       FileXml("", SiteXml("a.example", "/", "") + SiteXml("b.example", "/", "123456") +
                       SiteXml("c.example", "/", "abc")),
       [](TServiceApp& app, const TRecordingHub& hub) {
         // An empty, an unknown (123456) and a non-numeric ("abc") group id each send the site to
         // the group with FixedTag 1.
         ASSERT_EQ(app.Sites().size(), 3u);
         for (const auto& s : app.Sites()) EXPECT_EQ(s->Group->FixedTag, 1);
         EXPECT_TRUE(hub.messages.empty());
       }},
      {"filter period clamped and parsed",
       FileXml("", SiteXml("a", "/", "", "-5") + SiteXml("b", "/", "", "5000") +
                       SiteXml("c", "/", "", "abc") + SiteXml("d", "/", "", "7 ") +
                       SiteXml("e", "/", "", "  7") + SiteXml("f", "/", "", "$10")),
       [](TServiceApp& app, const TRecordingHub&) {
         // -5 becomes 0 and 5000 is clamped to 1800. "abc" gives 0, and so does "7 ", since a
         // trailing blank rejects the whole value, while "  7" gives 7 because leading blanks are
         // skipped. "$10" gives 16, read as hexadecimal.
         const int expected[] = {0, 1800, 0, 0, 7, 16};
         ASSERT_EQ(app.Sites().size(), 6u);
         for (size_t k = 0; k < 6; ++k) EXPECT_EQ(app.Sites()[k]->FilterPeriod, expected[k]);
       }},
      {"access count as unsigned 32 bits",
       FileXml("", SiteXml("a", "/", "", "0", "4294967295") + SiteXml("b", "/", "", "0", "-1") +
                       SiteXml("c", "/", "", "0", "12")),
       [](TServiceApp& app, const TRecordingHub&) {
         // "4294967295" reads as 0, while "-1" wraps around to 4294967295; "12" reads as 12.
         ASSERT_EQ(app.Sites().size(), 3u);
         EXPECT_EQ(app.Sites()[0]->Counters.AccCnt, 0u);
         EXPECT_EQ(app.Sites()[1]->Counters.AccCnt, 4294967295u);
         EXPECT_EQ(app.Sites()[2]->Counters.AccCnt, 12u);
       }},
      {"short or long LastAcc",
       FileXml("", SiteXml("a", "/", "", "0", "0", kExampleTime.substr(0, 31)) +
                       SiteXml("b", "/", "", "0", "0", kExampleTime.substr(0, 30)) +
                       SiteXml("c", "/", "", "0", "0", kExampleTime + "AB")),
       [](TServiceApp& app, const TRecordingHub&) {
         // A LastAcc of 31 or 30 digits gives the zeroed time; one of 34 digits yields the first
         // 32, the full example time.
         ASSERT_EQ(app.Sites().size(), 3u);
         EXPECT_EQ(SystemTimeToHex(app.Sites()[0]->Counters.LastAcc), kZeroTime);
         EXPECT_EQ(SystemTimeToHex(app.Sites()[1]->Counters.LastAcc), kZeroTime);
         EXPECT_EQ(SystemTimeToHex(app.Sites()[2]->Counters.LastAcc), kExampleTime);
       }},
      {"\"]]>\" inside a caption", FileXml(GroupXml("70", "a]]>b", "5", "0"), ""),
       [](TServiceApp& app, const TRecordingHub& hub) {
         // A caption written as "a]]>b" inside CDATA comes back as "b]]>" with no message.
         ASSERT_EQ(app.TimeGroups().size(), 6u);
         EXPECT_EQ(app.TimeGroups()[5]->Caption, "b]]>");
         EXPECT_TRUE(hub.messages.empty());
       }},
      {"CDATA sections apart from each other: the last one counts",
       FileXml(GroupXml("70", "a]]> <![CDATA[b", "5", "0") + GroupXml("71", "c]]>x<![CDATA[d", "5", "0"),
               ""),
       [](TServiceApp& app, const TRecordingHub& hub) {
         // With two CDATA sections apart from each other, the later one is the value: "a]]>
         // <![CDATA[b" gives "b" and "c]]>x<![CDATA[d" gives "d".
         ASSERT_EQ(app.TimeGroups().size(), 7u);
         EXPECT_EQ(app.TimeGroups()[5]->Caption, "b");
         EXPECT_EQ(app.TimeGroups()[6]->Caption, "d");
         EXPECT_TRUE(hub.messages.empty());
       }},
      {"a value over two lines",
       FileXml(GroupXml("70", "first\r\nsecond", "5", "0"),
               SiteXml("two\r\nlines.example", "/a\r\nb", "")),
       [](TServiceApp& app, const TRecordingHub& hub) {
         // CRLF inside a value is dropped and the two parts are joined: "first\r\nsecond" becomes
         // "firstsecond".
         ASSERT_EQ(app.TimeGroups().size(), 6u);
         EXPECT_EQ(app.TimeGroups()[5]->Caption, "firstsecond");
         ASSERT_EQ(app.Sites().size(), 1u);
         EXPECT_EQ(app.Sites()[0]->Host, "twolines.example");
         EXPECT_EQ(app.Sites()[0]->Resrc, "/ab");
         EXPECT_TRUE(hub.messages.empty());
       }},
      {"host and resource clean-up",
       FileXml("", SiteXml("  http://www.Host.example/path/x  ", " \t/r \x01", "")),
       [](TServiceApp& app, const TRecordingHub&) {
         // The host loses its surrounding blanks, its scheme and its path but keeps its letter
         // case. The resource loses its leading blank and tab, its trailing blank and its control
         // character.
         ASSERT_EQ(app.Sites().size(), 1u);
         EXPECT_EQ(app.Sites()[0]->Host, "www.Host.example");
         EXPECT_EQ(app.Sites()[0]->Resrc, "/r");
       }},
      {"a mismatched end tag stops the reading with \"error\"",
       FileXml(GroupXml("71", "Kept", "5", "0"),
               SiteXml("kept.example", "/", "71") +
                   "    <Site>\r\n      <Host><![CDATA[pending.example]]></Host>\r\n"
                   "      <BelongsToTG>71</BelongsToTG>\r\n    </Wrong>\r\n" +
                   SiteXml("lost.example", "/", "")),
       [](TServiceApp& app, const TRecordingHub& hub) {
         // The mismatched end tag gives one "error" message and stops reading. The site still open
         // is committed with its group "Kept", and lost.example after it is never read, leaving
         // two sites.
         EXPECT_EQ(hub.messages, std::vector<std::string>{"error"});
         ASSERT_EQ(app.Sites().size(), 2u);
         EXPECT_EQ(app.Sites()[1]->Host, "pending.example");
         EXPECT_EQ(app.Sites()[1]->Group->Caption, "Kept");  // the pending site is committed
       }},
      {"a resource without CDATA beginning with / ends in \"error\"",
       FileXml("", "    <Site>\r\n      <Host>h.example</Host>\r\n      <Resrc>/path</Resrc>\r\n"
                   "      <FilterPeriod>9</FilterPeriod>\r\n    </Site>\r\n"),
       [](TServiceApp& app, const TRecordingHub& hub) {
         // A Resrc without CDATA that begins with "/" gives "error". The host read before it is
         // kept, the FilterPeriod after it is not read and stays 0, and the site falls to the
         // FixedTag 1 group.
         EXPECT_EQ(hub.messages, std::vector<std::string>{"error"});
         ASSERT_EQ(app.Sites().size(), 1u);
         EXPECT_EQ(app.Sites()[0]->Host, "h.example");
         EXPECT_EQ(app.Sites()[0]->FilterPeriod, 0);
         EXPECT_EQ(app.Sites()[0]->Group->FixedTag, 1);
       }},
      {"an end tag naming the tail of the open element closes it",
       "<VelmorTrackerSettings><TimeGroups><TimeGroup><ID>90</ID><FixedTag>0</FixedTag>"
       "<Caption>T</Caption></Group><TimeGroup><ID>91</ID><FixedTag>0</FixedTag></TimeGroup>"
       "</TimeGroups></VelmorTrackerSettings>\r\n",
       [](TServiceApp& app, const TRecordingHub& hub) {
         // "</Group>" matches the tail of the open "TimeGroup" and closes it, so group 90 is
         // committed and group 91 after it is still read, with no message.
         EXPECT_TRUE(hub.messages.empty());
         ASSERT_EQ(app.TimeGroups().size(), 7u);
         EXPECT_EQ(app.TimeGroups()[5]->ID, 90);
         EXPECT_EQ(app.TimeGroups()[5]->Caption, "T");
         EXPECT_EQ(app.TimeGroups()[6]->ID, 91);
       }},
      {"an end tag with nothing open is passed over",
       "</Stray>\r\n" + FileXml("", SiteXml("a.example", "/", "")),
       [](TServiceApp& app, const TRecordingHub& hub) {
         // An end tag with nothing open is skipped, and the catalogue after it reads normally.
         EXPECT_TRUE(hub.messages.empty());
         EXPECT_EQ(app.Sites().size(), 1u);
       }},
      {"an empty-element tag is not seen, nor the rest of its line",
       "<VelmorTrackerSettings><Sites>\r\n<Site/><Site>\r\n<Site>\r\n</Site></Sites>\r\n"
       "</VelmorTrackerSettings>\r\n",
       [](TServiceApp& app, const TRecordingHub& hub) {
         // "<Site/>" on the second line hides the "<Site>" after it on that line; the next line's
         // "<Site>" and the "</Site>" give the one site.
         EXPECT_TRUE(hub.messages.empty());
         EXPECT_EQ(app.Sites().size(), 1u);
       }},
      {"an empty element with a blank before /> opens and closes",
       "<VelmorTrackerSettings><Sites><Site /><Site a=\"1\"/></Sites></VelmorTrackerSettings>",
       [](TServiceApp& app, const TRecordingHub& hub) {
         // With a blank before "/>", or with an attribute, an empty element opens and closes, so
         // each counts as a site.
         EXPECT_TRUE(hub.messages.empty());
         EXPECT_EQ(app.Sites().size(), 2u);
       }},
      {"a file ending inside a built-in group keeps its built-in state",
       "<VelmorTrackerSettings>\r\n  <TimeGroups>\r\n    <TimeGroup>\r\n      <FixedTag>2"
       "</FixedTag>\r\n      <Enabled>0</Enabled>\r\n",
       [](TServiceApp& app, const TRecordingHub&) {
         // A built-in group's values are applied only at its end tag, so the Enabled 0 read before
         // the file ended leaves index 1 enabled.
         ASSERT_EQ(app.TimeGroups().size(), 5u);
         EXPECT_EQ(app.TimeGroups()[1]->Enabled, 1);
       }},
      {"a file ending inside a user group keeps it once its tag was read",
       "<VelmorTrackerSettings>\r\n  <TimeGroups>\r\n    <TimeGroup>\r\n      <ID>60</ID>\r\n"
       "      <FixedTag>0</FixedTag>\r\n      <Minutes>3",
       [](TServiceApp& app, const TRecordingHub&) {
         // A user group whose FixedTag 0 was read is kept even though the file ends inside it.
         ASSERT_EQ(app.TimeGroups().size(), 6u);
         EXPECT_EQ(app.TimeGroups()[5]->ID, 60);
       }},
      {"comments and attributes are passed over",
       "<VelmorTrackerSettings>\r\n<!-- a comment\r\n over lines --><Sites k=\"v\">\r\n" +
           SiteXml("a.example", "/", "") + "</Sites></VelmorTrackerSettings>\r\n",
       [](TServiceApp& app, const TRecordingHub& hub) {
         // The comment spanning two lines and the attribute on Sites are passed over, and the site
         // after them is read.
         EXPECT_TRUE(hub.messages.empty());
         EXPECT_EQ(app.Sites().size(), 1u);
       }},
      {"VisCnt and LastVis are not read",
       FileXml("", "    <Site>\r\n      <Cnt><VisCnt>5</VisCnt><LastVis>" + kExampleTime +
                       "</LastVis></Cnt>\r\n    </Site>\r\n"),
       [](TServiceApp& app, const TRecordingHub&) {
         // VisCnt and LastVis stay zero even when the file gives values for them.
         ASSERT_EQ(app.Sites().size(), 1u);
         EXPECT_EQ(app.Sites()[0]->Counters.VisCnt, 0u);
         EXPECT_EQ(SystemTimeToHex(app.Sites()[0]->Counters.LastVis), kZeroTime);
       }},
      {"a later FixedTag of a listed user group moves it onto the built-in group",
       "<VelmorTrackerSettings><TimeGroups><TimeGroup><FixedTag>0</FixedTag><ID>61</ID>"
       "<Enabled>0</Enabled><FixedTag>4</FixedTag></TimeGroup></TimeGroups>"
       "</VelmorTrackerSettings>",
       [](TServiceApp& app, const TRecordingHub&) {
         // A second FixedTag 4 after FixedTag 0 and ID 61 turns the group into the built-in with
         // tag 4, at index 3. Enabled 0 lands there, and no group 61 exists.
         ASSERT_EQ(app.TimeGroups().size(), 5u);
         EXPECT_EQ(app.TimeGroups()[3]->Enabled, 0);
         EXPECT_EQ(app.FindGroupByID(61, false), nullptr);
       }},
  };
}

TEST_F(CatalogueSettingsFile, ReaderPaths) {
  // Each case writes its own file and loads it into a new app.
  for (const TReadCase& c : ReadCases()) {
    SCOPED_TRACE(c.title);
    // Cleared so the case's check sees only the messages of its own load.
    hub_.messages.clear();
    auto app = Load(c.text);
    c.check(*app, hub_);
    // Whatever was read, every site has a group of the list.
    for (const auto& s : app->Sites()) {
      ASSERT_NE(s->Group, nullptr);
      // The pointer FindGroupByID returns must equal the site's own, so every site points into the
      // group list itself.
      EXPECT_EQ(app->FindGroupByID(s->Group->ID, false), s->Group);
    }
  }
}

// A missing file leaves the built-ins only and shows neither a message nor a box.
TEST_F(CatalogueSettingsFile, MissingFileChangesNothingAndShowsNothing) {
  auto app = LoadPath(home_.Dir() + "/none.vwt");
  ExpectBuiltInOnly(*app);
  EXPECT_TRUE(hub_.messages.empty());
  EXPECT_TRUE(hub_.boxes.empty());
}

// A file that is read only in part (the reading stops at an error, or the file is no whole
// catalogue of this program) is kept as it was under a free name beside it before the save
// writes what was read over it; an error box says where. The file behind a link is kept too,
// also from another file system, where only a copy can keep it.
TEST_F(CatalogueSettingsFile, FileReadOnlyInPartIsKeptAsItWasBeforeTheSave) {
  namespace fs = std::filesystem;
  // Two hundred sites; the 100th has its Host end tag misspelled, so reading stops halfway through
  // with "error".
  std::string sites;
  for (int k = 1; k <= 200; ++k) {
    std::string site = SiteXml("s" + std::to_string(k) + ".example", "/", "10000001");
    if (k == 100) site.replace(site.find("</Host>"), 7, "</Hots>");
    sites += site;
  }
  const std::string wrongEndTag = FileXml("", sites);
  // A fixed seed makes the random bytes the same on every run.
  std::mt19937 rng(22);
  std::string randomBytes(4000, '\0');
  for (char& c : randomBytes) c = char(rng() & 0xFF);
  const std::string catalogue = FileXml(GroupXml("10001", "Mine", "120", "0"),
                                        SiteXml("a.example", "/", "10001") +
                                            SiteXml("b.example", "/", "10001"));
  // A directory under /dev/shm named after the home's last path component; it is removed before
  // each case and after the last one.
  const std::string elsewhere = "/dev/shm/" + fs::path(home_.Dir()).filename().string();
  struct Case {
    const char* title;
    std::string text;
    std::vector<std::string> messages;
    std::string link;         // where the file is, when def_conf.vwt is a link to it
    bool earlierKept = false;  // a file kept the same way by an earlier run is there already
  } cases[] = {
      {"a wrong end tag half way through 200 sites", wrongEndTag, {"error"}},
      {"random bytes", randomBytes, {}},
      {"a file of another program",
       "<?xml version=\"1.0\"?>\r\n<rss><channel><title>News</title></channel></rss>\r\n", {}},
      {"a catalogue cut off inside a site", catalogue.substr(0, catalogue.size() / 2), {}},
      {"a site after the end of the catalogue", catalogue + SiteXml("c.example", "/", ""), {}},
      {"a kept file of an earlier run beside it", wrongEndTag, {"error"}, "", true},
      {"a file behind a link", wrongEndTag, {"error"}, home_.Dir() + "/dots/def_conf.vwt"},
      {"a file behind a link into another file system", wrongEndTag, {"error"},
       elsewhere + "/def_conf.vwt"},
  };
  // Every file in the home whose name starts with def_conf is removed first, including the link
  // and earlier kept copies, so each case finds def_conf-1.vwt free unless it places one itself.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    for (const auto& e : fs::directory_iterator(home_.Dir()))
      if (e.path().filename().string().rfind("def_conf", 0) == 0) fs::remove(e.path());
    fs::remove_all(elsewhere);
    // For a link case the catalogue is written at the target, and path_ becomes a symbolic link to
    // it.
    if (!c.link.empty()) {
      fs::create_directories(fs::path(c.link).parent_path());
      WriteFileText(c.link, c.text);
      fs::create_symlink(c.link, path_);
    } else {
      WriteFileText(path_, c.text);
    }
    // A file already named def_conf-1.vwt with other content makes def_conf-2.vwt the free name
    // the box must report.
    if (c.earlierKept) WriteFileText(home_.Dir() + "/def_conf-1.vwt", "earlier run");
    const std::string kept = home_.Dir() + (c.earlierKept ? "/def_conf-2.vwt" : "/def_conf-1.vwt");
    hub_.boxes.clear();
    hub_.messages.clear();

    // Loading alone must keep the file and open exactly one "Error" box; the expected messages
    // differ by case, and only a wrong end tag gives "error".
    auto app = LoadPath(path_);
    EXPECT_EQ(hub_.messages, c.messages);
    ASSERT_EQ(hub_.boxes.size(), 1u);
    EXPECT_EQ(hub_.boxes[0].caption, "Error");
    // The box names the settings path, where it was kept, and that what was read is saved back to
    // the same path.
    EXPECT_EQ(hub_.boxes[0].text, "The settings file " + path_ +
                                      " could be read only in part. It is kept as it was in " +
                                      kept + "; the sites and groups read from it are saved to " +
                                      path_ + ".");
    const size_t sitesRead = app->Sites().size();
    // SaveSettings with no argument writes to SettingsFileName, here path_.
    app->SaveSettings();
    // After the save has overwritten path_, the kept file still holds the original bytes.
    EXPECT_EQ(ReadFileText(kept), c.text) << "not kept byte for byte";
    if (c.earlierKept) {
      EXPECT_EQ(ReadFileText(home_.Dir() + "/def_conf-1.vwt"), "earlier run");
    }
    if (!c.link.empty()) {
      // The save writes through the link without replacing it with a plain file.
      EXPECT_TRUE(fs::is_symlink(path_));
    }
    // What was read is saved, and that file is whole: read again, it is not kept a second time.
    EXPECT_NE(ReadFileText(path_), c.text);
    hub_.boxes.clear();
    hub_.messages.clear();
    // The saved file reads back with the same number of sites and opens no box, so it is whole and
    // is not kept again.
    auto again = LoadPath(path_);
    EXPECT_EQ(again->Sites().size(), sitesRead);
    EXPECT_TRUE(hub_.boxes.empty());
  }
  fs::remove_all(elsewhere);
}

// The program may save while the "error" box of a stopped reading waits (the session ends, or
// its manager asks for a checkpoint): the file is kept as it was before that box opens.
TEST_F(CatalogueSettingsFile, FileReadOnlyInPartIsKeptBeforeTheErrorBoxOpens) {
  // A hub that saves from inside ShowMessage, while the "error" message is being shown, before the
  // box. The test reads messages and boxes from this hub rather than from hub_.
  class TSavingHub : public TRecordingHub {
   public:
    TServiceApp* app = nullptr;
    void ShowMessage(const std::string& Text) override {
      TRecordingHub::ShowMessage(Text);
      // Needs app set first, which happens before LoadSettings below.
      app->SaveSettings();
    }
  } hub;
  std::string second = SiteXml("b.example", "/", "");
  // The misspelled Host end tag in the second site stops reading there with "error".
  second.replace(second.find("</Host>"), 7, "</Hots>");
  const std::string text =
      FileXml("", SiteXml("a.example", "/", "") + second + SiteXml("c.example", "/", ""));
  WriteFileText(path_, text);
  TServiceApp app;
  app.SettingsFileName = path_;
  hub.app = &app;
  app.LoadSettings();
  EXPECT_EQ(hub.messages, std::vector<std::string>{"error"});
  const std::string kept = home_.Dir() + "/def_conf-1.vwt";
  // The kept copy holds the original text, so it was made before the save inside ShowMessage
  // overwrote path_.
  EXPECT_EQ(ReadFileText(kept), text) << "not kept byte for byte";
  ASSERT_EQ(hub.boxes.size(), 1u);
  EXPECT_EQ(hub.boxes[0].text, "The settings file " + path_ +
                                   " could be read only in part. It is kept as it was in " + kept +
                                   "; the sites and groups read from it are saved to " + path_ +
                                   ".");
  // path_ now holds what was read before the stop, including a.example.
  EXPECT_NE(ReadFileText(path_).find("a.example"), std::string::npos);
}

// A run that ends before its save (killed, the power gone) leaves the file as it was: the next
// run finds it kept already, says where, and keeps no second copy. A file that a kept one does
// not hold byte for byte is kept anew.
TEST_F(CatalogueSettingsFile, FileReadOnlyInPartIsKeptOnceOverRunsThatEndBeforeTheirSave) {
  namespace fs = std::filesystem;
  std::string second = SiteXml("b.example", "/", "");
  second.replace(second.find("</Host>"), 7, "</Hots>");
  const std::string damaged =
      FileXml("", SiteXml("a.example", "/", "") + second + SiteXml("c.example", "/", ""));
  const std::string elsewhere = "/dev/shm/" + fs::path(home_.Dir()).filename().string();
  const struct {
    const char* title;
    std::string link;  // where the file is, when def_conf.vwt is a link to it
  } cases[] = {
      {"a file", ""},
      {"a file behind a link into another file system, kept as a copy",
       elsewhere + "/def_conf.vwt"},
  };
  const std::string first = home_.Dir() + "/def_conf-1.vwt";
  const std::string next = home_.Dir() + "/def_conf-2.vwt";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    for (const auto& e : fs::directory_iterator(home_.Dir()))
      if (e.path().filename().string().rfind("def_conf", 0) == 0) fs::remove(e.path());
    fs::remove_all(elsewhere);
    // The file's real location: path_ itself, or the link's target in the other directory.
    const std::string file = c.link.empty() ? path_ : c.link;
    if (!c.link.empty()) {
      fs::create_directories(elsewhere);
      fs::create_symlink(c.link, path_);
    }
    WriteFileText(file, damaged);
    // Two runs that load and never save. Both must name def_conf-1.vwt, and def_conf-2.vwt must
    // never appear, so an existing kept file holding the same bytes is reused.
    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      hub_.boxes.clear();
      LoadPath(path_);  // and ended before any save
      ASSERT_EQ(hub_.boxes.size(), 1u);
      EXPECT_EQ(hub_.boxes[0].text, "The settings file " + path_ +
                                        " could be read only in part. It is kept as it was in " +
                                        first + "; the sites and groups read from it are saved to " +
                                        path_ + ".");
      EXPECT_EQ(ReadFileText(first), damaged);
      EXPECT_FALSE(fs::exists(next));
    }
    // Damaged otherwise (a new file in its place): kept beside the earlier one.
    fs::remove(file);
    // Content no kept file holds exactly, so it is kept anew under def_conf-2.vwt while
    // def_conf-1.vwt stays as it was.
    WriteFileText(file, damaged + "<Site>");
    LoadPath(path_);
    EXPECT_EQ(ReadFileText(first), damaged);
    EXPECT_EQ(ReadFileText(next), damaged + "<Site>");
  }
  fs::remove_all(elsewhere);
}

// A whole file is never kept aside, whatever the reader tolerates in it.
TEST_F(CatalogueSettingsFile, WholeFilesAreNotKeptAside) {
  // Variants of the fixture, and trivial files, that the reader must treat as whole.
  const std::string written = ReadFileText(kFixture);
  std::string lineFeedsOnly;
  for (char c : written)
    if (c != '\r') lineFeedsOnly += c;
  const struct {
    const char* title;
    std::string text;
  } cases[] = {
      {"the worked example", written},
      {"line feeds only", lineFeedsOnly},
      {"no line break at the end", written.substr(0, written.size() - 2)},
      {"an empty file", ""},
      {"blank lines only", "\r\n  \r\n\t\r\n"},
      {"the root element alone", "<VelmorTrackerSettings>\r\n</VelmorTrackerSettings>\r\n"},
      {"names in other cases, all on one line, a comment and blanks around",
       "<!-- mine -->\r\n  <velmortrackersettings><SITES><site><Host><![CDATA[x.example]]></Host>"
       "</site></SITES></VELMORTRACKERSETTINGS>  \r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    hub_.boxes.clear();
    // Removed before each case, so its absence after loading is this case's own result.
    std::filesystem::remove(home_.Dir() + "/def_conf-1.vwt");
    auto app = Load(c.text);
    EXPECT_TRUE(hub_.boxes.empty());
    EXPECT_TRUE(hub_.messages.empty());
    EXPECT_FALSE(std::filesystem::exists(home_.Dir() + "/def_conf-1.vwt"));
  }
}

TEST_F(CatalogueSettingsFile, FailedWriteKeepsTheOldFile) {
  WriteFileText(path_, "old contents\r\n");
  TServiceApp app;
  BuildWorkedExample(app);
  // A write that runs out of room part-way (the file size limit stands in for a full disk and
  // holds for root too).
  struct rlimit old {};
  // The old limit is saved to restore later. Ignoring SIGXFSZ makes a write past the limit fail
  // with an error instead of ending the process.
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // A 100-byte limit, far below the 72-line worked example, so the write fails partway.
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  app.SaveSettingsToFile(path_);
  // The limit and the signal handler are restored before the checks, so later file writes in this
  // test are not cut short.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(hub_.messages, std::vector<std::string>{"Write of file failed"});
  // The old contents survive a write that failed partway.
  EXPECT_EQ(ReadFileText(path_), "old contents\r\n");

  // A file that cannot be created at all.
  hub_.messages.clear();
  // A folder that does not exist and an empty file name each give one "Write of file failed".
  app.SaveSettingsToFile(home_.Dir() + "/no/such/folder/def_conf.vwt");
  app.SaveSettingsToFile("");
  EXPECT_EQ(hub_.messages,
            (std::vector<std::string>{"Write of file failed", "Write of file failed"}));

  // No temporary file is left behind.
  for (auto& e : std::filesystem::directory_iterator(home_.Dir()))
    EXPECT_EQ(e.path().filename().string().find("def_conf.vwt."), std::string::npos)
        << e.path();
}

// ---------------------------------------------------------------- hostile files

TEST_F(CatalogueSettingsFile, TruncatedAtEveryByte) {
  // Loads every prefix of the fixture, from empty to full.
  const std::string full = ReadFileText(kFixture);
  const std::string kept = home_.Dir() + "/def_conf-1.vwt";
  for (size_t n = 0; n <= full.size(); ++n) {
    auto app = Load(full.substr(0, n));
    // Any prefix yields at most one site and five or six groups, and each site has a group.
    ASSERT_LE(app->Sites().size(), 1u) << n;
    ASSERT_GE(app->TimeGroups().size(), 5u) << n;
    ASSERT_LE(app->TimeGroups().size(), 6u) << n;
    for (const auto& s : app->Sites()) ASSERT_NE(s->Group, nullptr) << n;
    // Every file cut short of its root's end tag is kept as it was; an empty one, or one that
    // lacks only its last line break, is whole.
    const bool whole = n == 0 || n + 2 >= full.size();
    ASSERT_EQ(std::filesystem::exists(kept), !whole) << n;
    if (!whole) {
      ASSERT_EQ(ReadFileText(kept), full.substr(0, n));
      std::filesystem::remove(kept);
    }
  }
  // No cut gives "error": a file that simply ends stops reading without that message.
  EXPECT_TRUE(hub_.messages.empty());
}

TEST_F(CatalogueSettingsFile, RandomBytesAndMarkupNoise) {
  // A fixed seed. Even rounds draw from markup characters, odd rounds from arbitrary bytes, each
  // up to 19999 bytes after a whole empty catalogue.
  std::mt19937 rng(20261212);
  const std::string alphabet = "<>/![]-\" \t\r\nCDATAsiteSite0x$9";
  for (int round = 0; round < 40; ++round) {
    std::string text(size_t(rng() % 20000), '\0');
    for (char& c : text)
      c = (round % 2) ? char(rng() & 0xFF) : alphabet[rng() % alphabet.size()];
    auto app = Load(FileXml("", "") + text);
    // Whatever is read from the noise, every site must have a group.
    for (const auto& s : app->Sites()) ASSERT_NE(s->Group, nullptr);
    // The save runs on whatever the noise produced.
    app->SaveSettingsToFile(path_);
  }
}

// Each huge or deeply nested input must leave only the built-ins, with no site read.
TEST_F(CatalogueSettingsFile, HugeAndDeeplyNestedFiles) {
  struct {
    const char* title;
    std::function<std::string()> make;
  } cases[] = {
      {"endless text, one short line after another",
       [] {
         std::string s;
         for (int k = 0; k < 5000000; ++k) s += "a\n";
         return s;
       }},
      {"a comment that never ends, over many lines",
       [] {
         std::string s = "<!--";
         for (int k = 0; k < 3000000; ++k) s += "-- x\n";
         return s;
       }},
      {"one line of 20 MB without a line break", [] { return std::string(20 << 20, 'x'); }},
      {"a name of 20 MB", [] { return "<" + std::string(20 << 20, 'n'); }},
      {"5 million nested elements on one line",
       [] {
         std::string s;
         for (int k = 0; k < 5000000; ++k) s += "<a>";
         return s;
       }},
      {"2 million nested elements, one per line",
       [] {
         std::string s;
         for (int k = 0; k < 2000000; ++k) s += "<b>\n";
         return s;
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.title);
    auto app = Load(c.make());
    ExpectBuiltInOnly(*app);
  }
}

TEST_F(CatalogueSettingsFile, ManySitesAndGroups) {
  std::string groups, sites;
  for (int k = 0; k < 20000; ++k) {
    // Distinct ids and fixed tags, and sites naming groups listed later or not at all.
    groups += GroupXml(std::to_string(30000000 - k), "g" + std::to_string(k), "5",
                       k % 2 ? "0" : std::to_string(100 + k));
    sites += SiteXml("s" + std::to_string(k) + ".example", "/", std::to_string(30000000 - k));
  }
  auto app = Load(FileXml(groups, sites));
  ASSERT_EQ(app->TimeGroups().size(), 20005u);
  ASSERT_EQ(app->Sites().size(), 20000u);
  EXPECT_EQ(app->Sites()[19999]->Group->Caption, "g19999");
  // Sites read from a file get fresh ids counting from 10000001, so the 20000th site has 10000001
  // + 19999 = 10020000.
  EXPECT_EQ(app->Sites()[19999]->Id, 10020000);
  app->SaveSettingsToFile(path_);
  // The saved catalogue of 20000 sites loads back with all of them.
  auto again = LoadPath(path_);
  EXPECT_EQ(again->Sites().size(), 20000u);
}

TEST_F(CatalogueSettingsFile, DuplicateGroupIdsResolveToTheFirstGroup) {
  // Many user groups sharing one id, their FixedTag before their ID; sites name that id.
  std::string groups, sites;
  for (int k = 0; k < 20000; ++k) {
    // FixedTag comes before ID in each group, and every group has id 70.
    groups += "<TimeGroup><FixedTag>0</FixedTag><ID>70</ID><Caption>c" + std::to_string(k) +
              "</Caption></TimeGroup>\r\n";
    sites += SiteXml("s" + std::to_string(k), "/", "70");
  }
  auto app = Load(FileXml(groups, sites));
  // All 20000 duplicates are still added after the five built-ins.
  ASSERT_EQ(app->TimeGroups().size(), 20005u);
  ASSERT_EQ(app->Sites().size(), 20000u);
  // Each site naming 70 resolves to the first group with that id, at index 5.
  for (const auto& s : app->Sites()) ASSERT_EQ(s->Group, app->TimeGroups()[5].get());
  // FindGroupByID returns that same first group, caption "c0".
  EXPECT_EQ(app->FindGroupByID(70, false)->Caption, "c0");
}

}  // namespace
