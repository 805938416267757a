// The panel model: the user-interface thread's mirror of the catalogue (time groups, sites and the
// recently requested addresses), bound to the rows of the main window's two list views, and the
// panel side of the exchange with the catalogue service.
//
// vsMainView shows the sites under their time-group headers; each group's lately visited sites
// stand under a "lately visited sites in this category" node at the end of its header. Every node
// of vsMainView carries one TCellData, every row of vsVisitedSites one TVisitedCellData.
// Everything here runs on the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>

#include "catalogue/uExchange.h"
#include "core/uRecords.h"
#include "panel/uPanelArt.h"
#include "panel/uPanelCommandThread.h"
#include "platform/ddeclient.h"
#include "toolkit/canvas.h"

class QMimeData;
class QPainter;
class TVirtualTree;
class TTreeNode;
class TServiceApp;

// The panel's site.
class TSite {
 public:
  explicit TSite(int id) : ID(id) {}
  virtual ~TSite() = default;

  TTimeGroup* Group = nullptr;      // the group under whose header the row stands
  // The site's own group while that group is switched off: the row then stands under
  // Uncategorized (Group), and the site goes back to its own group when that is switched on.
  TTimeGroup* HomeGroup = nullptr;
  int FilterPeriod = 0;             // from the catalogue, sent back unchanged
  int ID = 0;
  int Version = 0;                  // change stamp: + 1 on every local move to another group
  std::string Host;
  std::string Resource;
  std::string LastReferer;
  std::vector<std::string> Lines;   // extra text lines of the row (none so far)
  RVisitCounters Counters{};        // LastAcc: last visit (year 0: never)
  bool Stale = false;               // exchange mark
  bool StateKnown = false;          // Lately has been decided at least once
  bool Lately = false;              // lately visited
  int Gauge = 0;                    // elapsed-time shade of a lately row, -46..46
};

// Node data of vsMainView. A group cell serves the group's header and its lately-visited node; a
// site cell serves one site row and owns its site.
class TCellData {
 public:
  explicit TCellData(TVirtualTree* tree) : tree_(tree) {}
  ~TCellData();  // deletes Node from the tree when set
  TCellData(const TCellData&) = delete;
  TCellData& operator=(const TCellData&) = delete;

  TTimeGroup* Group = nullptr;       // group cells only
  std::unique_ptr<TSite> Site;       // site cells only
  TTreeNode* Node = nullptr;         // the header (group cell) or the site row (site cell)
  TTreeNode* LatelyNode = nullptr;   // group cells: the lately-visited node, or null
  int LineCount = 0;                 // site cells: the Lines count last applied to the row height
  QRect TextRect;                    // site cells: x, y, width and height of the link text as
                                     // last drawn (node-relative; empty until then)
  int BlinkLeft = 0;                 // blink time left in milliseconds
  uint32_t BlinkTick = 0;            // tick of the last blink step

 private:
  TVirtualTree* tree_;
};

// Node data of vsVisitedSites: one address of the network activity.
class TVisitedCellData {
 public:
  TVisitedCellData(TVirtualTree* tree, std::unique_ptr<TVisitedSite> visited)
      : Visited(std::move(visited)), tree_(tree) {}
  ~TVisitedCellData();  // deletes Node from the tree when set
  TVisitedCellData(const TVisitedCellData&) = delete;
  TVisitedCellData& operator=(const TVisitedCellData&) = delete;

  std::unique_ptr<TVisitedSite> Visited;  // the panel's copy of the address
  TTreeNode* Node = nullptr;
  bool Stale = false;

 private:
  TVirtualTree* tree_;
};

// Decimal text of Value, left-padded with "0" to Width (in front of a minus sign too).
std::string PadNum(int Value, int Width);

// Dest becomes a copy of Source (24-bit, bytes blue, green, red) with Shift added to every colour
// byte, clamped to 0..255.
void ShiftBrightness(const QImage& Source, QImage& Dest, int Shift);

class TPanelApp : public TPanelExchange {
 public:
  TPanelApp(TVirtualTree* vsMainView, TVirtualTree* vsVisitedSites);
  ~TPanelApp() override;
  TPanelApp(const TPanelApp&) = delete;
  TPanelApp& operator=(const TPanelApp&) = delete;

  // ---- state ----
  std::vector<std::unique_ptr<TCellData>> SiteCells;          // in order of creation
  std::vector<TCellData*> GroupCells;                         // in order of creation
  std::vector<std::unique_ptr<TVisitedCellData>> VisitedCells;  // one per pane row
  TVirtualTree* vsMainView;
  TVirtualTree* vsVisitedSites;
  TCellData* HoverCell = nullptr;   // site cell under the mouse
  SYSTEMTIME Now{};                 // the panel's current local time; every time text measures from it
  int DefaultRowHeight = 0;         // vsMainView's default node height as the constructor left it
  int LastSiteID = 10000;
  int LastGroupID = 10000;
  int DaysInMonth[13] = {};         // 1..12 January..December, 0 a copy of 12
  // The catalogue service PushToService sends to (set by the main window's set-up).
  TServiceApp* Service = nullptr;
  // Where the panel reads the local time; the local clock unless a test sets it.
  std::function<SYSTEMTIME()> LocalTime;

  // ---- mouse and drag and drop ----
  // Kind of the last press or drag: 10 a row was pressed; 11 the pressed row is a group row of a
  // group with a lately-visited node; 20 a site of this list was dragged over or dropped on it.
  int PressKind = 0;
  int SitePress = 0;             // 10 when the last press hit a site row, else 0
  bool DraggedURLValid = false;  // the current drag from outside carries a usable address
  std::string DraggedURL;

  // ---- browser opener ----
  // The known browsers; the command thread alone works on it once it runs.
  TBrowserTable BrowserTable;
  // The DDE conversation the opener holds on this thread (declared before the thread, which
  // uses it until it ends).
  platform::TDdeClientConv DdeConv;
  // Created suspended; the start of the services resumes it.
  std::unique_ptr<TPanelCommandThread> CommandThread;
  // Hands the address to the command thread, which opens it in the browser (see
  // uPanelCommandThread.h); returns at once.
  void OpenUrlInBrowser(const std::string& Url);

  // ---- finds ----
  TCellData* FindGroupCell(const TTimeGroup* Group) const;
  // With Fallback, the Uncategorized group when no group has the id.
  TTimeGroup* FindGroupByID(int Id, bool Fallback) const;
  TTimeGroup* FindGroupByFixedTag(int Tag) const;
  TCellData* FindSiteCellByID(int Id) const;
  TCellData* LookupSiteCell(int Id) const { return FindSiteCellByID(Id); }
  TCellData* FindSiteCell(const TSite* Site) const;
  TSite* FindSiteByHostPath(const std::string& Host, const std::string& Path) const;
  TVisitedCellData* FindVisitedCell(int Id) const;
  TCellData* MainNodeCell(TTreeNode* Node) const;
  TVisitedCellData* VisitedNodeCell(TTreeNode* Node) const;

  // ---- identifiers ----
  int NewSiteID();
  int NewGroupID();

  // ---- groups and sites ----
  // A new group owned by the panel for the rest of its life (parked sites may still name it as
  // their HomeGroup after it is deleted).
  TTimeGroup* CreateGroup(int Id);
  // Makes the group's cell and header (when it has none) and, with a site, the site's cell and
  // row under it; count raises the list versions. A site filed in a group that is switched off
  // is parked under Uncategorized with the group as its HomeGroup. Returns the new site cell
  // (which owns the site from then on), or null (the site is then freed).
  TCellData* AddGroupOrSite(TTimeGroup* Group, std::unique_ptr<TSite> Site, bool Count);
  // Switches the group on (its parked sites come back) or off (its sites are parked under
  // Uncategorized); either raises the group's stamp, so that the catalogue takes the change.
  void SetGroupEnabled(TTimeGroup* Group, bool Enabled);
  // Makes Target the site's own group: the row goes under Target's header, or, when Target is
  // switched off, under Uncategorized with Target as the site's HomeGroup.
  void MoveSiteToGroup(TSite* Site, TTimeGroup* Target);
  void MoveSiteToGroupID(TSite* Site, int GroupId);
  void DeleteGroup(TTimeGroup* Group, bool Count);
  // The group the site belongs to, as the catalogue and the settings file keep it: its
  // HomeGroup while it is parked (and that group is still listed), else its Group.
  TTimeGroup* OwnGroup(const TSite* Site) const;
  void DeleteSite(TSite* Site, bool Count);
  void DeleteSiteAt(int Index, bool Count);
  void SelectSite(TSite* Site);
  void GetFocusedItem(TSite** Site, TTimeGroup** Group) const;
  TVisitedSite* GetFocusedVisitedSite() const;
  void FocusTrees(intptr_t = 0);

  // ---- exchange, panel side (called by the catalogue service) ----
  void MarkGroupsStale() override;
  void UpdateGroupFromTransfer() override;
  void DeleteStaleGroups() override;
  void MarkSitesStale() override;
  void UpdateSiteFromTransfer() override;
  void DeleteStaleSites() override;
  void MarkVisitedStale() override;
  void UpdateVisitedFromTransfer() override;
  void DeleteStaleVisited() override;
  // Sends every group and site to the catalogue service (panel to catalogue).
  void PushToService();
  bool IsGroupExpanded(const TCellData* Cell) const;
  bool IsLatelyNodeExpanded(const TCellData* Cell) const;

  // ---- due rule and tree layout ----
  void RefreshGroups();
  void PlaceSite(TCellData* Cell);
  void PlaceGroupNode(TCellData* Cell);
  TTreeNode* AddSiteNode(TCellData* Cell, TTreeNode* Header);
  void AddUncategorizedHeader();
  void RemoveEmptyUncategorized();
  void ExpandGroupNode(TCellData* Cell);
  void ExpandLatelyNode(TCellData* Cell);
  int SiteRowHeight(const TCellData* Cell) const;
  void UpdateRowHeight(TCellData* Cell);

  // ---- time texts ----
  // True when the visit lies later than NowTime; such a visit counts as made at NowTime.
  static bool VisitAhead(const SYSTEMTIME& NowTime, const SYSTEMTIME& Visit);
  // Whole seconds from the visit to NowTime as SystemTimeDiffSec counts them, 0 for a visit ahead.
  static int VisitAgeSec(const SYSTEMTIME& NowTime, const SYSTEMTIME& Visit);
  static std::string MsText(int ms);
  static std::string SecondsText(int s);
  // Calendar difference NowTime - Then in words; Ms: the milliseconds between the two when the
  // caller has them, else SystemTimeDiffMs of the two.
  void ElapsedText(const SYSTEMTIME& NowTime, const SYSTEMTIME& Then, std::string& Text,
                   std::optional<int> Ms = std::nullopt) const;
  std::string VisitText(const SYSTEMTIME& LastVisit) const;

  // ---- network-activity pane ----
  TVisitedCellData* AddVisitedNode(std::unique_ptr<TVisitedSite> Visited);
  void PlaceVisited(TVisitedCellData* Cell);
  void AlreadyVisitedBalloon(TSite* Site);
  int vsVisitedSitesCompareNodes(TTreeNode* Node1, TTreeNode* Node2, int Column) const;

  // ---- tree events (painting, mouse, keys and drag and drop fill these in) ----
  void vsMainViewGetText(TVirtualTree* Sender, TTreeNode* Node, int Column, QString& CellText);
  void vsVisitedSitesGetText(TVirtualTree* Sender, TTreeNode* Node, int Column, QString& CellText);
  void vsMainViewBeforePaint(TVirtualTree* Sender, QPainter* Canvas);
  void vsMainViewAfterCellPaint(TVirtualTree* Sender, QPainter* Canvas, TTreeNode* Node,
                                int Column, const QRect& CellRect);
  void vsMainViewChange(TVirtualTree* Sender, TTreeNode* Node);
  void vsMainViewMouseDown(TVirtualTree* Sender, Qt::MouseButton Button,
                           Qt::KeyboardModifiers Shift, int X, int Y);
  void vsMainViewMouseMove(TVirtualTree* Sender, Qt::KeyboardModifiers Shift, int X, int Y);
  void vsMainViewMouseLeave(TVirtualTree* Sender);
  void vsMainViewClick(TVirtualTree* Sender);
  void vsMainViewDblClick(TVirtualTree* Sender);
  void vsMainViewKeyDown(TVirtualTree* Sender, int& Key, Qt::KeyboardModifiers Shift);
  void vsMainViewDragAllowed(TVirtualTree* Sender, TTreeNode* Node, int Column, bool& Allowed);
  void vsMainViewDragOver(TVirtualTree* Sender, QObject* Source, const QMimeData* DataObject,
                          Qt::KeyboardModifiers Shift, int State, const QPoint& Pt,
                          Qt::DropAction& Effect, bool& Accept);
  void vsMainViewDragDrop(TVirtualTree* Sender, QObject* Source, const QMimeData* DataObject,
                          Qt::KeyboardModifiers Shift, const QPoint& Pt, Qt::DropAction& Effect);
  void vsMainViewCollapsing(TVirtualTree* Sender, TTreeNode* Node, bool& Allowed);
  void vsMainViewExpanding(TVirtualTree* Sender, TTreeNode* Node, bool& Allowed);
  void vsVisitedSitesDblClick(TVirtualTree* Sender);
  // Starts the blink of a site row's icon: the given cell for 3500 ms, else the focused row for
  // 1500 ms; only a listed site cell with a row blinks.
  void Blink(TCellData* Cell);
  // The plain text a drag offers (text/plain), cut at a zero byte; empty when it offers none.
  static std::string GetDroppedText(const QMimeData* DataObject);
  // The address a drag offers in a link format: the first line of text/x-moz-url (UTF-16 as
  // browsers write it, or UTF-8), or the first line of text/uri-list that is not a comment.
  // Empty for another format or when there is none.
  static std::string GetURLFormatText(const QMimeData* DataObject, const QString& Format);

  // ---- painting of vsMainView and the status line ----
  // The pictures the rows are drawn with (row bitmaps and ilMain).
  TPanelArt Art = MakePanelArt();
  // Colours saved by PushColors, and per call the mask of what it saved: 1 pen, 2 brush, 4 font.
  std::vector<TColor> BrushStack, FontStack, PenStack;
  std::vector<int> MaskStack;
  // Taken from the first row of their kind that is painted, then kept.
  bool TextMetricsMeasured = false;
  int BoldTextHeight = 0, NormalTextHeight = 0;  // of "aBgH", bold and without style
  bool HeaderOffsetsSet = false;
  int HeaderTextTop = 0, HeaderGlyphTop = 0;
  bool LatelyOffsetsSet = false;
  int LatelyTextTop = 0, LatelyGlyphTop = 0;
  bool BlinkGlyphOffsetSet = false;
  int BlinkGlyphTop = 0;
  // Shades of img_nok_site_bk for the gauge (index 0 darkest, 23 unchanged, 46 brightest) and
  // the brightened img_site_fr of a site OK to visit; made by the first site row painted.
  bool GaugeImagesBuilt = false;
  std::vector<QImage> GaugeImages;
  QImage OkImage;

  // For each of pen, brush and font given a colour (not KeepColor): saves the canvas's colour on
  // its stack and sets the new one; then saves the mask of what was saved.
  void PushColors(TCanvas& Canvas, TColor PenColor, TColor BrushColor, TColor FontColor);
  // Restores what the last PushColors saved, pen, brush, then font.
  void PopColors(TCanvas& Canvas);
  void ClearColorStacks();
  void BuildGaugeImages();
  // "Sites: n (OK to visit: n, lately visited: n)".
  std::string StatusText() const;
  // Index into GaugeImages for a site's Gauge.
  static int GaugeImageIndex(int Gauge);
  // The countdown a group's lately-visited row shows after its count: ", (countdown to next: "
  // time until its first lately-visited site is due again ")"; empty when that node has no site.
  std::string LatelyCountdownText(const TCellData* GroupCell) const;
  // Made-up hosts the sample-hosts mode shows on the first seven rows of each list.
  static const char* const SampleHosts[7];

 private:
  void WireTrees();
  static void UnwireTree(TVirtualTree* Tree);
  void PaintHeaderRow(TVirtualTree* Tree, TCanvas& Canvas, TCellData* Cell, TTreeNode* Node,
                      const QRect& CellRect);
  void PaintLatelyRow(TCanvas& Canvas, TCellData* Cell, TTreeNode* Node, const QRect& CellRect);
  void PaintSiteRow(TCanvas& Canvas, TCellData* Cell, TTreeNode* Node, const QRect& CellRect);
  void DeleteHeaderNode(TCellData* Cell);
  // Moves the sites to the group as MoveSiteToGroup does, with one refresh for them all.
  // Nothing happens to a site whose group and HomeGroup stay what they are.
  void MoveSitesToGroup(const std::vector<TSite*>& Sites, TTimeGroup* Target);
  // Gives each cell, a site of the group without a row or with one outside the group's header, a
  // row at its place by last visit, as PlaceSite would, in one pass over the group's rows.
  void AddSiteRowsInPlace(TTimeGroup* Group, std::vector<TCellData*> Cells);
  bool IsGroupCellListed(const TCellData* Cell) const;
  bool IsSiteCellListed(const TCellData* Cell) const;
  void IndexSiteCell(TCellData* Cell);
  void UnindexSiteCell(TCellData* Cell);

  QPointer<TVirtualTree> mainViewGuard_;
  QPointer<TVirtualTree> visitedSitesGuard_;
  std::vector<std::unique_ptr<TTimeGroup>> ownedGroups_;
  std::vector<std::unique_ptr<TCellData>> groupCellStore_;  // every group cell ever made
  // Ids are unique in each list, so these give what a walk from the first entry gives.
  std::unordered_map<int, TCellData*> siteCellById_;
  std::unordered_map<int, TVisitedCellData*> visitedCellById_;
  std::unordered_set<const TCellData*> siteCellSet_;
  std::unordered_set<const TCellData*> groupCellSet_;
};
