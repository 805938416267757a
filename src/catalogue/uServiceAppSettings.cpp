// The settings file of the catalogue service: the reader (LoadSettings with CommitSite and
// CommitGroup) and the writer (SaveSettingsToFile; CopyForSave and WriteCopy, its two halves,
// for the saver thread).
#include <algorithm>
#include <string>

#include "catalogue/uFileLoader.h"
#include "catalogue/uServiceApp.h"
#include "core/hub.h"
#include "core/uCommon.h"
#include "platform/asciitext.h"
#include "platform/files.h"

namespace {

// The reader's element paths.
const std::string kRootName = "velmortrackersettings";
const std::string kSitePath = "velmortrackersettings/sites/site/";
const std::string kGroupPath = "velmortrackersettings/timegroups/timegroup/";

// A token that the lines leave unfinished is carried from line to line; after this many joins
// it is given up and reading goes on with the next line alone. No file this program writes
// comes near it, and it keeps a file of endless unfinished text from costing time that grows
// with the square of its size.
constexpr int kMaxCarriedLines = 16;

// Does the path end with name + "/" (ASCII letters without regard to case)?
bool PathEndsWith(const std::string& path, const std::string& name) {
  if (path.size() < name.size() + 1 || path.back() != '/') return false;
  const size_t at = path.size() - name.size() - 1;
  return platform::AsciiSameText(std::string_view(path).substr(at, name.size()), name);
}

void AddLine(std::string& out, const char* before, const std::string& value, const char* after) {
  out += before;
  out += value;
  out += after;
  out += "\r\n";
}

// The longest CDATA section the writer makes: the tokenizer cuts longer values.
constexpr size_t kMaxSection = 1000;
// The character references that stand for a line break between two CDATA sections.
constexpr const char* kLineFeedRef = "&#10;";
constexpr const char* kReturnRef = "&#13;";

// One text value as adjacent CDATA sections that the reader joins again: a "]]>" in the value is
// split between two sections, a line break (the line reader keeps none) is written as a
// character reference between two sections, and no section is longer than the tokenizer takes
// whole. A value without any of these gives one section, as always.
void AddCDataLine(std::string& out, const char* before, const std::string& value,
                  const char* after) {
  out += before;
  out += "<![CDATA[";
  size_t section = 0;  // characters in the open section
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\n' || c == '\r') {
      out += "]]>";
      out += c == '\n' ? kLineFeedRef : kReturnRef;
      out += "<![CDATA[";
      section = 0;
      continue;
    }
    const bool endsMarker = c == '>' && section >= 2 && value[i - 1] == ']' && value[i - 2] == ']';
    if (endsMarker || section == kMaxSection) {
      out += "]]><![CDATA[";
      section = 0;
    }
    out += c;
    ++section;
  }
  out += "]]>";
  out += after;
  out += "\r\n";
}

// The settings file's text for Copy.
std::string SettingsText(const TSettingsCopy& Copy) {
  std::string out;
  out.reserve(512 + Copy.Groups.size() * 300 + Copy.Sites.size() * 400);
  out += "<VelmorTrackerSettings>\r\n";
  out += "  <TimeGroups>\r\n";
  for (const TSettingsCopy::TGroup& g : Copy.Groups) {
    out += "    <TimeGroup>\r\n";
    AddLine(out, "      <ID>", std::to_string(g.ID), "</ID>");
    AddCDataLine(out, "      <Caption>", g.Caption, "</Caption>");
    AddLine(out, "      <Minutes>", std::to_string(g.Minutes), "</Minutes>");
    AddLine(out, "      <FixedTag>", std::to_string(g.FixedTag), "</FixedTag>");
    AddLine(out, "      <Enabled>", std::to_string(g.Enabled), "</Enabled>");
    AddLine(out, "      <GroupExpanded>", std::to_string(g.GroupExpanded), "</GroupExpanded>");
    AddLine(out, "      <SplitterExpanded>", std::to_string(g.SplitterExpanded),
            "</SplitterExpanded>");
    out += "    </TimeGroup>\r\n";
  }
  out += "  </TimeGroups>\r\n";
  out += "  <Sites>\r\n";
  std::string hex;
  for (const TSettingsCopy::TSite& s : Copy.Sites) {
    out += "    <Site>\r\n";
    AddCDataLine(out, "      <Host>", s.Host, "</Host>");
    AddCDataLine(out, "      <Resrc>", s.Resrc, "</Resrc>");
    AddLine(out, "      <BelongsToTG>", std::to_string(s.GroupID), "</BelongsToTG>");
    AddLine(out, "      <FilterPeriod>", std::to_string(s.FilterPeriod), "</FilterPeriod>");
    out += "      <Cnt>\r\n";
    AddLine(out, "        <VisCnt>", std::to_string(s.Counters.VisCnt), "</VisCnt>");
    AddLine(out, "        <AccCnt>", std::to_string(s.Counters.AccCnt), "</AccCnt>");
    BinToHexStr(&s.Counters.LastVis, hex);
    AddLine(out, "        <LastVis>", hex, "</LastVis>");
    BinToHexStr(&s.Counters.LastAcc, hex);
    AddLine(out, "        <LastAcc>", hex, "</LastAcc>");
    out += "      </Cnt>\r\n";
    out += "    </Site>\r\n";
  }
  out += "  </Sites>\r\n";
  out += "</VelmorTrackerSettings>\r\n";
  return out;
}

// Joins the adjacent pieces of one value that AddCDataLine wrote: the value runs on while a CDATA
// section or a line-break reference starts exactly where the piece before it ended, and it
// always begins with a CDATA section. Anything else starts a new value, so a file with one
// section per value reads as it always did.
class TValueJoiner {
 public:
  // The value so far, after the token that GetNextToken found at Start (1-based) and left the
  // position at End.
  const std::string& Add(const std::string& Line, int Start, int End, const std::string& Value) {
    const bool cdata = Line.compare(size_t(Start) - 1, 9, "<![CDATA[") == 0;
    const bool lf = Value == kLineFeedRef && Line[size_t(Start) - 1] == '&';
    const bool cr = Value == kReturnRef && Line[size_t(Start) - 1] == '&';
    if (open_ && Start == end_ && (cdata || lf || cr)) {
      value_ += cdata ? Value : std::string(1, lf ? '\n' : '\r');
    } else {
      value_ = Value;
      open_ = cdata;
    }
    end_ = End;
    return value_;
  }
  // Any other token, and a new line, end the value.
  void Break() { open_ = false; }

 private:
  std::string value_;
  bool open_ = false;
  int end_ = 0;
};

}  // namespace

struct TServiceApp::TReadState {
  TServiceSite* site = nullptr;            // the site most recently created (already listed)
  int groupId = 0;                         // the group id read for the pending site
  bool haveGroupId = false;                // whether one was read
  std::unique_ptr<TTimeGroup> groupOwned;  // the pending group while it is not listed
  TTimeGroup* group = nullptr;             // the pending group, listed or not
};

void TServiceApp::CommitSite(TReadState& st) {
  if (st.site) {
    TTimeGroup* g = st.haveGroupId ? FindGroupByID(st.groupId, true) : Uncategorized();
    if (g) st.site->Group = g;
  }
  st.groupId = 0;
  st.haveGroupId = false;
}

void TServiceApp::CommitGroup(TReadState& st) {
  TTimeGroup* pending = st.group;
  if (!pending) return;
  std::unique_ptr<TTimeGroup> owned = std::move(st.groupOwned);
  st.group = nullptr;

  if (pending->FixedTag == 0) {
    if (owned) AppendGroup(std::move(owned));  // its FixedTag element was missing
    return;
  }
  TTimeGroup* builtIn = FindGroupByFixedTag(pending->FixedTag);
  if (!builtIn) {
    if (owned) AppendGroup(std::move(owned));
    return;
  }
  if (builtIn == pending) return;  // listed already and the first with its tag
  builtIn->Enabled = pending->Enabled;
  builtIn->GroupExpanded = pending->GroupExpanded;
  builtIn->SplitterExpanded = pending->SplitterExpanded;
  // The pending group is discarded. When it was listed (its FixedTag read 0 first, then another)
  // it leaves the list again; no site can point at it, since sites are only committed outside
  // the group's element.
  if (!owned) RemoveGroup(pending);
}

std::string TServiceApp::KeepUnreadableSettingsFile(const std::string& Reason) {
  const std::string unreadable = SettingsFileName;
  // The first name beside it that nothing holds, so that the catalogue of an earlier run saved
  // the same way is not replaced either.
  const std::string saveAs = platform::FreeNameBeside(unreadable);
  SettingsFileName = saveAs;
  return "The settings file " + unreadable + " cannot be read (" + Reason +
         "). It is left as it is; the sites and groups of this run are saved to " + saveAs + ".";
}

std::string TServiceApp::KeepPartlyReadSettingsFile() {
  std::string kept, error;
  if (!platform::KeepUnderFreeName(SettingsFileName, kept, error))
    return KeepUnreadableSettingsFile("it could be read only in part, and it cannot be kept: " +
                                      error);
  return "The settings file " + SettingsFileName +
         " could be read only in part. It is kept as it was in " + kept +
         "; the sites and groups read from it are saved to " + SettingsFileName + ".";
}

void TServiceApp::LoadSettings() {
  TReadState st;
  TFileLoader loader;
  if (!loader.OpenFile(SettingsFileName)) {
    // A file that is there but cannot be read is never replaced by this run's catalogue.
    const std::string why = platform::UnreadableReason(SettingsFileName);
    if (!why.empty()) ShowError(KeepUnreadableSettingsFile(why));
    return;
  }

  std::string line;       // the line in hand
  std::string next;       // the line just read
  int rest = 0;           // characters of the line in hand to carry to the next one
  int carriedLines = 0;   // joins the carried characters have been through
  std::string name, value;
  uint8_t kind = 0;
  bool stop = false;
  TValueJoiner joiner;
  // Whether the reading takes in the whole file: one root element of this program's, closed
  // again, with nothing else at the top and no text given up on the way. A file read only in
  // part is kept as it was before the save replaces it with what was read.
  bool rootSeen = false;
  bool content = false;  // a tag or a non-blank value was met
  bool foreign = false;  // an element or text at the top other than the root
  bool givenUp = false;  // the text of an unfinished token was dropped
  std::string keptNotice;  // what keeping the file did, once it is kept

  while (!stop) {
    std::string kept;
    if (rest > 0) {
      // The whole line in hand carried again: the same unfinished token runs on.
      const bool sameToken = size_t(rest) == line.size();
      carriedLines = sameToken ? carriedLines + 1 : 1;
      if (carriedLines <= kMaxCarriedLines) {
        kept = line.substr(line.size() - size_t(rest));
      } else {
        carriedLines = 0;
        givenUp = true;
      }
    } else {
      carriedLines = 0;
    }
    if (!loader.ReadLine(next)) break;
    line = kept.empty() ? std::move(next) : kept + next;
    next.clear();

    int pos = 1;
    int start = pos;  // where the scan for the token in hand began
    rest = 0;
    joiner.Break();
    while (!stop && (start = pos, loader.GetNextToken(line, pos, rest, name, value, kind))) {
      if (kind == TFileLoader::kValue) {
        value = joiner.Add(line, start, pos, value);
      } else {
        joiner.Break();
      }
      const bool blank = kind == TFileLoader::kValue && platform::TrimControls(value).empty();
      if (!blank) {
        content = true;
        if (loader.Path.empty()) {
          if (kind == TFileLoader::kStartTag && platform::AsciiSameText(name, kRootName))
            rootSeen = true;
          else if (kind == TFileLoader::kStartTag || kind == TFileLoader::kValue)
            foreign = true;
        }
      }
      switch (kind) {
        case TFileLoader::kStartTag:
          loader.PushElement(name);
          if (loader.PathIs(kSitePath)) {
            CommitSite(st);
            auto site = std::make_unique<TServiceSite>(NewSiteID());
            site->Stamp = 1;
            st.site = AppendSite(std::move(site));
          } else if (loader.PathIs(kGroupPath)) {
            CommitGroup(st);
            st.groupOwned = std::make_unique<TTimeGroup>(NewGroupID());
            st.group = st.groupOwned.get();
          }
          break;

        case TFileLoader::kEndTag:
        case TFileLoader::kEmptyEnd:
          if (loader.PathIs(kGroupPath)) CommitGroup(st);
          if (kind == TFileLoader::kEndTag && !loader.Path.empty()) {
            const std::string n = name.empty() ? name : name.substr(1);
            if (!PathEndsWith(loader.Path, n)) {
              // Kept before the box: the program may save while it waits.
              keptNotice = KeepPartlyReadSettingsFile();
              Hub().ShowMessage("error");
              stop = true;
              break;
            }
          }
          loader.PopElement();
          break;

        case TFileLoader::kValue:
          if (loader.PathStartsWith(kSitePath)) {
            TServiceSite* s = st.site;
            if (!s) break;
            if (loader.PathIs(kSitePath + "host/")) {
              ExtractHostName(value, s->Host);
            } else if (loader.PathIs(kSitePath + "resrc/")) {
              s->Resrc = platform::TrimControls(value);
            } else if (loader.PathIs(kSitePath + "filterperiod/")) {
              s->FilterPeriod = TFileLoader::StrToIntRange(value, 0, 1800);
            } else if (loader.PathIs(kSitePath + "belongstotg/")) {
              st.groupId = TFileLoader::StrToIntSafe(value);
              st.haveGroupId = true;
            } else if (loader.PathIs(kSitePath + "cnt/acccnt/")) {
              s->Counters.AccCnt = uint32_t(TFileLoader::StrToIntSafe(value));
            } else if (loader.PathIs(kSitePath + "cnt/lastacc/")) {
              HexStrToBin16(&s->Counters.LastAcc, value);
            }
          } else if (loader.PathStartsWith(kGroupPath)) {
            TTimeGroup* g = st.group;
            if (!g) break;
            if (loader.PathIs(kGroupPath + "id/")) {
              SetGroupID(g, TFileLoader::StrToIntSafe(value));
            } else if (loader.PathIs(kGroupPath + "caption/")) {
              g->Caption = value;
            } else if (loader.PathIs(kGroupPath + "minutes/")) {
              g->Minutes = TFileLoader::StrToIntSafe(value);
            } else if (loader.PathIs(kGroupPath + "fixedtag/")) {
              SetGroupFixedTag(g, TFileLoader::StrToIntSafe(value));
              if (g->FixedTag == 0 && st.groupOwned) AppendGroup(std::move(st.groupOwned));
            } else if (loader.PathIs(kGroupPath + "enabled/")) {
              g->Enabled = TFileLoader::StrToIntSafe(value);
            } else if (loader.PathIs(kGroupPath + "groupexpanded/")) {
              g->GroupExpanded = TFileLoader::StrToIntSafe(value);
            } else if (loader.PathIs(kGroupPath + "splitterexpanded/")) {
              g->SplitterExpanded = TFileLoader::StrToIntSafe(value);
            }
          }
          break;

        default:  // attributes and the ">" after them
          break;
      }
    }
    if (stop) break;
  }

  // Blanks are all that may be left unfinished at the end.
  const bool unfinished =
      rest > 0 &&
      !platform::TrimControls(std::string_view(line).substr(line.size() - size_t(rest))).empty();
  const bool whole = !stop && !givenUp && !unfinished && !loader.InTag && !loader.InComment &&
                     loader.Path.empty() && !foreign && (rootSeen || !content);
  loader.CloseFile();
  CommitSite(st);
  // A pending group whose element was still open is dropped (unless it was listed already).
  if (!whole) ShowError(keptNotice.empty() ? KeepPartlyReadSettingsFile() : keptNotice);
}

TSettingsCopy TServiceApp::CopyForSave() const {
  TSettingsCopy copy;
  copy.FileName = SettingsFileName;
  copy.Generation = changes_;
  copy.Groups.reserve(groups_.size());
  for (const auto& g : groups_)
    copy.Groups.push_back({g->ID, g->Caption, g->Minutes, g->FixedTag, g->Enabled,
                           g->GroupExpanded, g->SplitterExpanded});
  copy.Sites.reserve(sites_.size());
  // A site without a group (no Uncategorized group was left to give it) reads back into
  // Uncategorized through the id 0 that no group has.
  for (const auto& s : sites_)
    copy.Sites.push_back(
        {s->Host, s->Resrc, s->Group ? s->Group->ID : 0, s->FilterPeriod, s->Counters});
  return copy;
}

bool TServiceApp::WriteCopy(const TSettingsCopy& Copy, bool SkipWritten) {
  std::lock_guard<std::mutex> lock(writeLock_);
  if (SkipWritten && Copy.Generation <= written_) return true;
  // Never a partly written file in its place: the old one stays until the new one is whole.
  if (!platform::WriteFileAtomically(Copy.FileName, SettingsText(Copy), 0600)) return false;
  written_ = std::max(written_, Copy.Generation);
  return true;
}

void TServiceApp::SaveSettingsToFile(const std::string& FileName) {
  TSettingsCopy copy = CopyForSave();
  copy.FileName = FileName;
  if (!WriteCopy(copy, false)) Hub().ShowMessage("Write of file failed");
}
