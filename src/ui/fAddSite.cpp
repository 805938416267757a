/*
 * Shows the Add or Edit Website dialog modally and hands back the checked address and a time
 * group. EditedSiteID picks the mode: at each showing FormShow fills the group list and queues
 * CallDelayedSetEditFocus, which sets the captions, the address field and the focus for that mode,
 * and it also queues BringAboveMainForm, which raises the dialog when the X11 stacking order puts
 * it below the main form. On OK, btOkClick checks the address and the group and leaves the group
 * in ChosenGroup with result 1; Cancel gives 2.
 */
#include "ui/fAddSite.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWindow>
#include <algorithm>

#include "core/hub.h"
#include "core/uCommon.h"
#include "panel/siteAddress.h"
#include "panel/uPanelApp.h"
#include "platform/x11windows.h"
#include "ui/dialogButtons.h"
#include "ui/fMain.h"
#include "ui/x11MessageFilter.h"

TfrmAddSite* frmAddSite = nullptr;

TfrmAddSite::TfrmAddSite(QWidget* parent) : QDialog(parent) {
  setObjectName("frmAddSite");
  setWindowTitle("Add");
  UseDialogFrame(this);
  auto* root = new QVBoxLayout(this);
  // Only a bottom margin, so the white caption panel spans the full width and the top.
  root->setContentsMargins(0, 0, 0, 8);

  pnCaption = new QWidget(this);
  pnCaption->setObjectName("pnCaption");
  pnCaption->setFixedHeight(50);
  pnCaption->setAutoFillBackground(true);
  QPalette white = pnCaption->palette();
  white.setColor(QPalette::Window, Qt::white);
  pnCaption->setPalette(white);
  auto* capLay = new QHBoxLayout(pnCaption);
  lbCaption = new QLabel("Add Website", pnCaption);
  lbCaption->setObjectName("lbCaption");
  QFont big = lbCaption->font();
  big.setPixelSize(20);
  lbCaption->setFont(big);
  capLay->addWidget(lbCaption);
  root->addWidget(pnCaption);

  auto* grid = new QGridLayout;
  grid->setContentsMargins(12, 8, 12, 0);
  QFont bold = font();
  bold.setBold(true);
  TntLabel1 = new QLabel("Website URL:", this);
  TntLabel1->setFont(bold);
  TntLabel1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  edWebSite = new QLineEdit(this);
  edWebSite->setObjectName("edWebSite");
  lbEgSite = new QLabel("e.g. www.example.com/news/", this);
  lbEgSite->setObjectName("lbEgSite");
  lbTimeGroup = new QLabel("Time Group:", this);
  lbTimeGroup->setObjectName("lbTimeGroup");
  lbTimeGroup->setFont(bold);
  lbTimeGroup->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  cbTimeGroup = new QComboBox(this);
  cbTimeGroup->setObjectName("cbTimeGroup");
  cbTimeGroup->setEditable(false);
  TntLabel2 = new QLabel("(can be changed later, e.g. by drag-n-drop)", this);
  grid->addWidget(TntLabel1, 0, 0);
  grid->addWidget(edWebSite, 0, 1);
  grid->addWidget(lbEgSite, 1, 1);
  grid->addWidget(lbTimeGroup, 2, 0);
  grid->addWidget(cbTimeGroup, 2, 1);
  grid->addWidget(TntLabel2, 3, 1);
  root->addLayout(grid);
  root->addStretch(1);

  QHBoxLayout* buttons = MakeOkCancelRow(this, btOk, btCancel);
  buttons->setContentsMargins(12, 0, 12, 0);
  root->addLayout(buttons);
  setTabOrder(edWebSite, cbTimeGroup);

  connect(btOk, &QPushButton::clicked, this, &TfrmAddSite::btOkClick);
  connect(btCancel, &QPushButton::clicked, this, &TfrmAddSite::btCancelClick);
  UseFixedSize(this, QSize(592, 194));  // 740 x 242 at 120 pixels per inch
}

TPanelApp* TfrmAddSite::Panel() const { return frmMain ? frmMain->PanelApp : nullptr; }

TSite* TfrmAddSite::EditedSite() const {
  TPanelApp* panel = Panel();
  // A fresh lookup at each call; no panel, an ID of 0 or a site no longer found gives null.
  TCellData* cell = EditedSiteID != 0 && panel ? panel->FindSiteCellByID(EditedSiteID) : nullptr;
  return cell ? cell->Site.get() : nullptr;
}

int TfrmAddSite::ShowModal() {
  LiftCountdown = 5;
  return exec();
}

void TfrmAddSite::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  CentreFrameOnOwner(this);
  FormShow();
}

void TfrmAddSite::FormShow() {
  // The first showing records the add-mode title and heading, which CallDelayedSetEditFocus puts
  // back when an add follows an edit.
  if (!CaptionsSaved) {
    CaptionsSaved = true;
    SavedCaption = windowTitle();
    SavedHeading = lbCaption->text();
  }
  // Not queued while a lift runs, so a lift never queues another.
  if (!Lifting) Hub().PostProcDelayed(0, [this](intptr_t) { BringAboveMainForm(); });
  // The list is rebuilt at every showing, so groups added or renamed since the last one appear.
  cbTimeGroup->clear();
  TPanelApp* panel = Panel();
  if (panel) {
    TTimeGroup* preselect = nullptr;
    if (EditedSiteID != 0) {
      // A site parked under Uncategorized while its group is off shows that group.
      if (TSite* site = EditedSite()) preselect = panel->OwnGroup(site);
    } else {
      // A header or lately-visited row gives its group; a site row gives none.
      panel->GetFocusedItem(nullptr, &preselect);
    }
    // Falls back to the group with fixed tag 1. That group is never listed, so when it is the
    // preselection nothing matches and the first item is chosen; e.g. a site row focused in add
    // mode gives null, then the tag 1 group, then index 0.
    if (!preselect) preselect = panel->FindGroupByFixedTag(1);
    int selected = -1;
    for (TCellData* cell : panel->GroupCells) {
      if (!cell->Group || cell->Group->FixedTag == 1) continue;
      cbTimeGroup->addItem(QString::fromStdString(cell->Group->Caption),
                           QVariant::fromValue(static_cast<void*>(cell)));
      if (cell->Group == preselect) selected = cbTimeGroup->count() - 1;
    }
    // An empty list keeps index -1, which btOkClick refuses with a message; with no panel the list
    // stays empty.
    if (selected < 0 && cbTimeGroup->count() > 0) selected = 0;
    cbTimeGroup->setCurrentIndex(selected);
  }
  Hub().PostProcDelayed(0, [this](intptr_t) { CallDelayedSetEditFocus(); });
}

void TfrmAddSite::CallDelayedSetEditFocus() {
  if (EditedSiteID == 0) {
    setWindowTitle(SavedCaption);
    lbCaption->setText(SavedHeading);
    lbEgSite->setVisible(true);
    edWebSite->setEnabled(true);
    // The earlier text stays in the field, selected, so typing replaces it.
    edWebSite->selectAll();
    edWebSite->setFocus();
  } else {
    setWindowTitle("Edit Website");
    lbCaption->setText("Edit Website");
    lbEgSite->setVisible(false);
    edWebSite->setEnabled(false);
    // Edit mode shows host and resource joined, read-only; if the site has gone the field keeps
    // the text it had.
    if (TSite* site = EditedSite()) edWebSite->setText(QString::fromStdString(site->Host + site->Resource));
    cbTimeGroup->setFocus();
  }
  raise();
  activateWindow();
}

void TfrmAddSite::btOkClick() {
  // Cleared first, so an error or a vanished cell leaves no group from an earlier showing.
  ChosenGroup = nullptr;
  std::string host, path;
  // A new address is checked as it will be kept; an edited site keeps the address it has.
  std::string error;
  if (EditedSiteID == 0) {
    // SplitEnteredURL returns an error text, empty when the address is accepted.
    error = SplitEnteredURL(edWebSite->text(), host, path);
  } else {
    SplitURL(edWebSite->text().toStdString(), host, path);
    if (host.empty()) error = "Please enter a valid web address";
  }
  if (!error.empty()) {
    ShowError(error);
    return;
  }
  if (cbTimeGroup->currentIndex() < 0) {
    ShowError("Please select a TimeGroup");
    return;
  }
  auto* cell = static_cast<TCellData*>(cbTimeGroup->currentData().value<void*>());
  if (TPanelApp* panel = Panel()) {
    // The cell may have gone while the dialog was open: then no group is chosen.
    if (std::find(panel->GroupCells.begin(), panel->GroupCells.end(), cell) !=
        panel->GroupCells.end()) {
      ChosenGroup = cell->Group;
    }
  }
  // OK ends with 1 even when the cell has gone; ChosenGroup is then null.
  done(1);
}

void TfrmAddSite::btCancelClick() { done(2); }

bool TfrmAddSite::IsBehindMainForm() const {
  // Not visible, no main form or no X display: treated as not behind.
  if (!frmMain || !isVisible()) return false;
  const platform::WindowId self = NativeWindowOf(const_cast<TfrmAddSite*>(this));
  const platform::WindowId main = NativeWindowOf(frmMain);
  platform::X11Display display;
  if (!display.Connected()) return false;
  // Every window from the top down, the topmost included: whichever of the two comes first lies
  // above the other.
  for (const platform::TopWindow& w : display.TopLevelWindows()) {
    if (w.window == self) return false;
    if (w.window == main) return true;
  }
  // Neither window found in the list: not behind.
  return false;
}

void TfrmAddSite::BringAboveMainForm() {
  Lifting = true;
  if (IsBehindMainForm()) {
    // Normal, then stay-on-top: the window goes to the top, above a stay-on-top main window.
    // The flags change on the native window, so the modal dialog is not hidden meanwhile.
    if (QWindow* w = windowHandle()) {
      w->setFlags(w->flags() & ~Qt::WindowStaysOnTopHint);
      w->setFlags(w->flags() | Qt::WindowStaysOnTopHint);
    }
    raise();
  }
  Lifting = false;
}
