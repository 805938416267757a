// What the user does with the mouse and the keyboard on the two lists: a site's link opens the
// site in the browser, a pressed row blinks, a double click edits a site, Esc hides the window,
// links dragged from a browser (or any text) are dropped on the list to add a site, and site
// rows are dragged onto another time group.
#include <QMimeData>
#include <QRegularExpression>
#include <QStringDecoder>

#include "core/hub.h"
#include "core/uCommon.h"
#include "panel/siteAddress.h"
#include "panel/uPanelApp.h"
#include "panel/uPanelHost.h"
#include "platform/asciitext.h"
#include "platform/systime.h"
#include "toolkit/virtualtree.h"

namespace {

const char kTextFormat[] = "text/plain";
// The link formats: browsers offer the address of a dragged link in these.
const char kMozUrlFormat[] = "text/x-moz-url";
const char kUriListFormat[] = "text/uri-list";

std::string AddressText(const void* p) {
  return std::to_string(reinterpret_cast<uintptr_t>(p));
}

// The first line of a text (the end of line not included).
QString FirstLine(const QString& text) {
  const qsizetype end = text.indexOf(QRegularExpression("[\r\n]"));
  return end < 0 ? text : text.left(end);
}

}  // namespace

// ---- the mouse -----------------------------------------------------------------------------

void TPanelApp::vsMainViewMouseMove(TVirtualTree*, Qt::KeyboardModifiers, int X, int Y) {
  TCellData* old = HoverCell;
  HoverCell = nullptr;
  TTreeNode* node = vsMainView->GetNodeAt(X, Y);
  TCellData* cell = MainNodeCell(node);
  if (cell && cell->Site && !cell->TextRect.isEmpty()) {
    const QRect& r = cell->TextRect;
    const int top = vsMainView->GetNodeTop(node);
    // Every bound counts as inside: the right and bottom ones are left + width, top + height.
    if (r.left() <= X && X <= r.left() + r.width() && top + r.top() <= Y &&
        Y <= top + r.top() + r.height())
      HoverCell = cell;
  }
  if (HoverCell != old) vsMainView->Invalidate();
  if (HoverCell)
    vsMainView->viewport()->setCursor(Qt::PointingHandCursor);
  else
    vsMainView->viewport()->unsetCursor();
}

void TPanelApp::vsMainViewMouseLeave(TVirtualTree*) { HoverCell = nullptr; }

void TPanelApp::vsMainViewMouseDown(TVirtualTree* Sender, Qt::MouseButton,
                                    Qt::KeyboardModifiers Shift, int X, int Y) {
  // The rows may have moved under a mouse that did not (a refresh, a folded group): the link
  // the click opens is the one under the mouse now.
  vsMainViewMouseMove(Sender, Shift, X, Y);
  SitePress = 0;
  TTreeNode* node = vsMainView->GetNodeAt(X, Y);
  if (!node) return;
  PressKind = 10;
  TCellData* cell = MainNodeCell(node);
  if (!cell) return;
  if (cell->Site) SitePress = 10;
  if (cell->LatelyNode) PressKind = 11;
  Hub().PostProcDelayed(0, [this](intptr_t) { Blink(nullptr); });
}

void TPanelApp::vsMainViewClick(TVirtualTree*) {
  if (HoverCell && HoverCell->Site && PressKind != 20 && PressKind != 11) {
    // The host in lower case; the path and query as listed, since servers tell their case.
    std::string url =
        platform::AsciiLowerText(HoverCell->Site->Host) + HoverCell->Site->Resource;
    if (PosFrom(url, "http:", 1) != 1) url = "http://" + url;
    OpenUrlInBrowser(url);
    return;
  }
  Blink(nullptr);
}

void TPanelApp::vsMainViewDblClick(TVirtualTree*) {
  if (SitePress == 10) PanelHost().acEditSiteExecute();
}

void TPanelApp::vsMainViewKeyDown(TVirtualTree*, int& Key, Qt::KeyboardModifiers) {
  if (Key == Qt::Key_Escape) PanelHost().mnuHideClick();
}

void TPanelApp::vsVisitedSitesDblClick(TVirtualTree*) { PanelHost().acAddAsNewSiteExecute(); }

void TPanelApp::Blink(TCellData* Cell) {
  const bool given = Cell != nullptr;
  if (!given) Cell = MainNodeCell(vsMainView->FocusedNode());
  if (!IsSiteCellListed(Cell) || !Cell->Node) return;
  Cell->BlinkLeft = given ? 3500 : 1500;
  Cell->BlinkTick = platform::TickCount();
  vsMainView->InvalidateNode(Cell->Node);
}

void TPanelApp::OpenUrlInBrowser(const std::string& Url) { CommandThread->RequestOpen(Url); }

// ---- drag and drop -------------------------------------------------------------------------

void TPanelApp::vsMainViewDragAllowed(TVirtualTree*, TTreeNode* Node, int, bool& Allowed) {
  TCellData* cell = MainNodeCell(Node);
  if (cell && cell->Site) Allowed = true;
}

std::string TPanelApp::GetDroppedText(const QMimeData* DataObject) {
  if (!DataObject || !DataObject->hasFormat(kTextFormat)) return {};
  std::string text = DataObject->text().toStdString();
  if (const size_t zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
  return text;
}

std::string TPanelApp::GetURLFormatText(const QMimeData* DataObject, const QString& Format) {
  if (!DataObject) return {};
  const QByteArray data = DataObject->data(Format);
  if (Format == kMozUrlFormat) {
    // Browsers write it in UTF-16 (little-endian unless a mark says otherwise): address, line
    // feed, title. Bytes without a zero among them are taken as UTF-8.
    QString text;
    if (data.contains('\0') && data.size() % 2 == 0) {
      QStringDecoder decode(data.startsWith("\xfe\xff") ? QStringConverter::Utf16BE
                                                        : QStringConverter::Utf16LE);
      text = decode(data);
      if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    } else {
      text = QString::fromUtf8(data);
    }
    return FirstLine(text).trimmed().toStdString();
  }
  if (Format == kUriListFormat) {
    for (const QString& line : QString::fromUtf8(data).split(QRegularExpression("\r?\n"))) {
      const QString uri = line.trimmed();
      if (!uri.isEmpty() && !uri.startsWith('#')) return uri.toStdString();
    }
  }
  return {};
}

void TPanelApp::vsMainViewDragOver(TVirtualTree* Sender, QObject* Source,
                                   const QMimeData* DataObject, Qt::KeyboardModifiers, int State,
                                   const QPoint& Pt, Qt::DropAction&, bool& Accept) {
  const bool log = Hub().LogEnabled(LOG_LEVEL_DETAIL);
  if (log) Hub().AddLogLine("dragover enter: " + std::to_string(State));
  if (State == dsDragMove && DraggedURLValid) {
    Accept = true;
    return;
  }
  DraggedURLValid = false;
  DraggedURL.clear();
  if (DataObject) {
    if (log)
      Hub().AddLogLine("DragOver: Sender=" + AddressText(Sender) +
                       ", pDataObject=" + AddressText(DataObject));
    for (const QString& format : DataObject->formats()) {
      if (log) Hub().AddLogLine("draggedover format: " + format.toStdString());
      std::string text, host, res;
      if (!DraggedURLValid && format == kTextFormat) {
        text = TrimmedAddress(GetDroppedText(DataObject));
        SplitURL(text, host, res);
        if (!host.empty()) {
          DraggedURL = text;
          DraggedURLValid = true;
        }
      }
      if (!DraggedURLValid && (format == kMozUrlFormat || format == kUriListFormat)) {
        text = TrimmedAddress(GetURLFormatText(DataObject, format));
        if (log) Hub().AddLogLine("uniformrl: " + text);
        SplitURL(text, host, res);
        if (!host.empty()) {
          DraggedURL = text;
          DraggedURLValid = true;
        }
      }
      if (DraggedURLValid) {
        if (log) {
          Hub().AddLogLine("draggedover: " + text + " extracted: " + host);
          Hub().AddLogLine("dragover exit true");
        }
        Accept = true;
        return;
      }
    }
  }
  // A site of this list dragged onto another group.
  if (Source != vsMainView) return;
  TCellData* dragged = MainNodeCell(vsMainView->FocusedNode());
  if (!dragged || !dragged->Site) return;
  PressKind = 20;
  TCellData* target = MainNodeCell(vsMainView->GetNodeAt(Pt));
  if (!target) return;
  const TTimeGroup* group = dragged->Site->Group;
  if (target->Site)
    Accept = target->Site->Group != group;
  else if (target->Group)
    Accept = target->Group != group;
}

void TPanelApp::vsMainViewDragDrop(TVirtualTree*, QObject* Source, const QMimeData* DataObject,
                                   Qt::KeyboardModifiers, const QPoint& Pt,
                                   Qt::DropAction& Effect) {
  Effect = Qt::IgnoreAction;  // nothing happens at the source, whatever was dropped
  if (DraggedURLValid) {
    PanelHost().SetSiteDialogText(DraggedURL);
    Hub().PostProcDelayed(0, [](intptr_t p) { PanelHost().CallDelayedAddSite(p); });
    if (Hub().LogEnabled(LOG_LEVEL_DETAIL)) Hub().AddLogLine("dropped url " + DraggedURL);
    return;
  }
  if (!DataObject || Source != vsMainView) return;
  TCellData* dragged = MainNodeCell(vsMainView->FocusedNode());
  if (!dragged || !dragged->Site) return;
  PressKind = 20;
  TCellData* target = MainNodeCell(vsMainView->GetNodeAt(Pt));
  if (!target) return;
  TTimeGroup* group = target->Group ? target->Group : target->Site ? target->Site->Group : nullptr;
  if (!group) return;
  TSite* site = dragged->Site.get();
  MoveSiteToGroup(site, group);
  if (group->HeaderNode) vsMainView->SetExpanded(group->HeaderNode, true);
  SelectSite(site);
}
