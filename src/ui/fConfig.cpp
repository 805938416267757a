/*
 * Runs the Options dialog over the main form's settings and time groups. Each showing loads the
 * settings into the controls, checks the boxes of the built-in groups and rebuilds a list of
 * working copies of the custom groups, each shown by one tree node that points at it. Add, Edit
 * and Delete change only those copies; btOKClick applies the boxes and copies to the panel, then
 * saves and applies the settings, while Cancel applies nothing and the next showing starts from
 * the panel again.
 */
#include "ui/fConfig.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/hub.h"
#include "core/uRecords.h"
#include "panel/uPanelApp.h"
#include "toolkit/UpDownEdit.h"
#include "toolkit/virtualtree.h"
#include "ui/dialogButtons.h"
#include "ui/fDefineTGroup.h"
#include "ui/fMain.h"
#include "ui/fMyMessageBox.h"
#include "ui/uSettingsSaver.h"

TfrmConfig* frmConfig = nullptr;

namespace {

QCheckBox* MakeCheckBox(QWidget* parent, QVBoxLayout* lay, const char* name, const char* caption) {
  auto* cb = new QCheckBox(QString::fromUtf8(caption), parent);
  cb->setObjectName(name);
  lay->addWidget(cb);
  return cb;
}

// A button that runs the action and follows its enabled state.
QPushButton* ActionButton(QWidget* parent, const char* name, QAction* action) {
  auto* b = new QPushButton(action->text(), parent);
  b->setObjectName(name);
  QObject::connect(b, &QPushButton::clicked, action, &QAction::trigger);
  // The buttons start enabled; the constructor's closing acListUpdate sets the actions' first
  // states, which the buttons then follow.
  QObject::connect(action, &QAction::changed, b,
                   [b, action] { b->setEnabled(action->isEnabled()); });
  return b;
}

// The fields a working copy takes from its group and gives back.
void CopyGroupFields(const TTimeGroup& From, TTimeGroup& To) {
  // Only these six fields cross over; ID, SourceId, Stamp, HeaderNode, Modified and Stale stay
  // with each side, so applying a copy keeps the group's identity.
  To.Caption = From.Caption;
  To.Enabled = From.Enabled;
  To.GroupExpanded = From.GroupExpanded;
  To.SplitterExpanded = From.SplitterExpanded;
  To.FixedTag = From.FixedTag;
  To.Minutes = From.Minutes;
}

}  // namespace

TfrmConfig::TfrmConfig(QWidget* parent) : QDialog(parent) {
  setObjectName("frmConfig");
  setWindowTitle("Options");
  UseDialogFrame(this);
  auto* lay = new QVBoxLayout(this);
  cbMinimizeToTray = MakeCheckBox(this, lay, "cbMinimizeToTray", "Minimize to system tray");
  cbStayOnTop = MakeCheckBox(this, lay, "cbStayOnTop", "Keep window on top");
  cbPanelAutoStartup = MakeCheckBox(this, lay, "cbPanelAutoStartup",
                                    "Start Velmor Web Tracker automatically at Windows startup");
  cbShowBaloonHints = MakeCheckBox(this, lay, "cbShowBaloonHints",
                                   "Show balloon hint notifications for lately visited sites");
  cbUseShellExecuteOnly = MakeCheckBox(this, lay, "cbUseShellExecuteOnly",
                                       "Always use default web browser to open links");

  TntGroupBox1 = new QGroupBox("Default Time Groups", this);
  TntGroupBox1->setObjectName("TntGroupBox1");
  auto* fixedLay = new QVBoxLayout(TntGroupBox1);
  cbFixedTGroup2ndHours = MakeCheckBox(TntGroupBox1, fixedLay, "cbFixedTGroup2ndHours", "Hourly");
  cbFixedTGroupDaily = MakeCheckBox(TntGroupBox1, fixedLay, "cbFixedTGroupDaily", "Daily");
  cbFixedTGroupWeekly = MakeCheckBox(TntGroupBox1, fixedLay, "cbFixedTGroupWeekly", "Weekly");
  cbFixedTGroupMonthly = MakeCheckBox(TntGroupBox1, fixedLay, "cbFixedTGroupMonthly", "Monthly");
  lay->addWidget(TntGroupBox1);

  TntGroupBox2 = new QGroupBox("Custom Time Groups", this);
  TntGroupBox2->setObjectName("TntGroupBox2");
  auto* customLay = new QVBoxLayout(TntGroupBox2);
  acAddCustomTGroup = new QAction("Add", this);
  acEditCustomTGroup = new QAction("Edit", this);
  acDeleteCustomTGroup = new QAction("Delete", this);
  connect(acAddCustomTGroup, &QAction::triggered, this, [this] { acAddCustomTGroupExecute(); });
  connect(acEditCustomTGroup, &QAction::triggered, this, [this] { acEditCustomTGroupExecute(); });
  connect(acDeleteCustomTGroup, &QAction::triggered, this,
          [this] { acDeleteCustomTGroupExecute(); });
  auto* buttons = new QHBoxLayout;
  btTGroupAdd = ActionButton(TntGroupBox2, "btTGroupAdd", acAddCustomTGroup);
  btTGroupEdit = ActionButton(TntGroupBox2, "btTGroupEdit", acEditCustomTGroup);
  btTGroupDelete = ActionButton(TntGroupBox2, "btTGroupDelete", acDeleteCustomTGroup);
  buttons->addWidget(btTGroupAdd);
  buttons->addWidget(btTGroupEdit);
  buttons->addWidget(btTGroupDelete);
  buttons->addStretch(1);
  customLay->addLayout(buttons);
  vsCustomTGroups = new TVirtualTree(TntGroupBox2);
  vsCustomTGroups->setObjectName("vsCustomTGroups");
  vsCustomTGroups->setAccessibleName("Custom Time Groups");
  // 220 and 200 at 120 pixels per inch, as the dialog's size is.
  vsCustomTGroups->AddColumn("Name", 176);
  vsCustomTGroups->AddColumn("Interval", 160);
  vsCustomTGroups->setHeaderHidden(false);
  vsCustomTGroups->setRootIsDecorated(false);
  // Column 0 shows the copy's caption, column 1 its interval as seconds for SecondsText, e.g. 90
  // minutes gives SecondsText(5400); 0 or fewer minutes shows -.
  vsCustomTGroups->OnGetText = [this](TVirtualTree*, TTreeNode* node, int column, QString& text) {
    const TTimeGroup* copy = NodeGroup(node);
    if (!copy) return;
    if (column == 0) {
      text = QString::fromStdString(copy->Caption);
    } else if (column == 1) {
      text = copy->Minutes > 0 ? QString::fromStdString(TPanelApp::SecondsText(copy->Minutes * 60))
                               : QString("-");
    }
  };
  vsCustomTGroups->OnDblClick = [this](TVirtualTree*) { vsCustomTGroupsDblClick(); };
  // Edit and Delete follow the current node.
  connect(vsCustomTGroups->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { acListUpdate(); });
  customLay->addWidget(vsCustomTGroups);
  lay->addWidget(TntGroupBox2, 1);

  lay->addLayout(MakeOkCancelRow(this, btOK, btCancel));
  btOK->setObjectName("btOK");
  connect(btOK, &QPushButton::clicked, this, &TfrmConfig::btOKClick);
  connect(btCancel, &QPushButton::clicked, this, &TfrmConfig::btCancelClick);
  // Single border: 518 x 578 at 120 pixels per inch, or what the contents need.
  setFixedSize(QSize(414, 462).expandedTo(sizeHint()));
  // Sets the actions' first states: Edit and Delete off while no node has the focus.
  acListUpdate();
}

// Deletes the copies' nodes and frees the copies before the tree goes with the dialog's children.
TfrmConfig::~TfrmConfig() { DropWorkingGroups(); }

TPanelApp* TfrmConfig::Panel() { return frmMain ? frmMain->PanelApp : nullptr; }

std::vector<std::pair<QCheckBox*, int>> TfrmConfig::FixedGroupBoxes() const {
  // Each built-in group's box with the fixed tag that finds its group; TntFormShow and btOKClick
  // walk the same pairs.
  return {{cbFixedTGroup2ndHours, 2}, {cbFixedTGroupDaily, 3}, {cbFixedTGroupWeekly, 4},
          {cbFixedTGroupMonthly, 5}};
}

TTimeGroup* TfrmConfig::NodeGroup(TTreeNode* Node) const {
  // The node data is the working copy AddWorkingGroup gave it, owned by WorkingGroups.
  return Node ? static_cast<TTimeGroup*>(Node->Data()) : nullptr;
}

void TfrmConfig::showEvent(QShowEvent* e) {
  TntFormShow();
  QDialog::showEvent(e);
  CentreFrameOnOwner(this);
}

void TfrmConfig::TntFormShow() {
  TPanelApp* panel = Panel();
  // Reloads the controls from the settings at every showing, so changes left by a Cancel are gone.
  if (frmMain && frmMain->AppSettings) frmMain->AppSettings->ValuesToControls();
  // The built-in groups: captioned at the first show, checked as they are enabled. One that is
  // missing cannot be switched: its box stays off and disabled.
  for (auto [box, tag] : FixedGroupBoxes()) {
    TTimeGroup* g = panel ? panel->FindGroupByFixedTag(tag) : nullptr;
    if (!ListPrepared && g) box->setText(QString::fromStdString(g->Caption));
    box->setEnabled(g != nullptr);
    box->setChecked(g && g->Enabled);
  }
  // Set only with a panel, so the captions come from the first showing that has one.
  if (panel) ListPrepared = true;
  // Copies and nodes from the last showing go, edits never applied included.
  DropWorkingGroups();
  if (panel) {
    for (TCellData* cell : panel->GroupCells) {
      // Only custom groups, those with fixed tag 0, get copies; a cell without a group is skipped.
      if (!cell->Group || cell->Group->FixedTag != 0) continue;
      auto copy = std::make_unique<TTimeGroup>(0);
      CopyGroupFields(*cell->Group, *copy);
      // SourceId ties the copy to its group by ID, so btOKClick finds the group again or skips it
      // once gone.
      copy->SourceId = cell->Group->ID;
      AddWorkingGroup(std::move(copy));
    }
  }
  acListUpdate();
}

void TfrmConfig::DropWorkingGroups() {
  // Each node is deleted before its copy is freed at the end of the pass; a deleted copy's node is
  // already null and is skipped.
  while (!WorkingGroups.empty()) {
    std::unique_ptr<TTimeGroup> copy = std::move(WorkingGroups.back());
    WorkingGroups.pop_back();
    if (copy->HeaderNode) vsCustomTGroups->DeleteNode(copy->HeaderNode);
  }
}

void TfrmConfig::AddWorkingGroup(std::unique_ptr<TTimeGroup> Copy) {
  TTimeGroup* copy = Copy.get();
  WorkingGroups.push_back(std::move(Copy));
  // The vector owns the copy; the node holds its raw pointer, and the copy keeps the node for
  // later deletion and repaints.
  copy->HeaderNode = vsCustomTGroups->AddChild(nullptr, copy);
}

void TfrmConfig::acListUpdate() {
  const bool focused = vsCustomTGroups->FocusedNode() != nullptr;
  acEditCustomTGroup->setEnabled(focused);
  acDeleteCustomTGroup->setEnabled(focused);
  acAddCustomTGroup->setEnabled(true);
}

void TfrmConfig::acAddCustomTGroupExecute() {
  // Editing false makes the define dialog work as Add; only result 1 adds a copy.
  frmDefineTGroup->Editing = false;
  if (frmDefineTGroup->ShowModal() != 1) return;
  // SourceId is left as constructed; btOKClick creates a group for a copy whose SourceId is 0.
  auto copy = std::make_unique<TTimeGroup>(0);
  copy->Caption = frmDefineTGroup->edTGroupCaption->text().toStdString();
  copy->Minutes = frmDefineTGroup->IntervalMinutes;
  copy->Enabled = 1;
  AddWorkingGroup(std::move(copy));
  acListUpdate();
}

void TfrmConfig::acEditCustomTGroupExecute() {
  TTimeGroup* copy = NodeGroup(vsCustomTGroups->FocusedNode());
  if (!copy) return;
  frmDefineTGroup->edTGroupCaption->setText(QString::fromStdString(copy->Caption));
  // The interval is split over the three fields, e.g. 1530 minutes: 1530 / 1440 = 1 day, 1530 %
  // 1440 / 60 = 1 hour, 1530 % 60 = 30 minutes.
  frmDefineTGroup->udDays->SetValText(QString::number(copy->Minutes / 1440));
  frmDefineTGroup->udHours->SetValText(QString::number(copy->Minutes % 1440 / 60));
  frmDefineTGroup->udMinutes->SetValText(QString::number(copy->Minutes % 60));
  frmDefineTGroup->Editing = true;
  const int result = frmDefineTGroup->ShowModal();
  frmDefineTGroup->Editing = false;
  if (result != 1) return;
  copy->Caption = frmDefineTGroup->edTGroupCaption->text().toStdString();
  copy->Minutes = frmDefineTGroup->IntervalMinutes;
  // Modified makes btOKClick copy the fields back to a group that exists; a copy not yet created
  // takes its fields anyway.
  copy->Modified = true;
  vsCustomTGroups->InvalidateNode(copy->HeaderNode);
}

void TfrmConfig::vsCustomTGroupsDblClick() { acEditCustomTGroup->trigger(); }

void TfrmConfig::acDeleteCustomTGroupExecute() {
  TTimeGroup* copy = NodeGroup(vsCustomTGroups->FocusedNode());
  if (!copy) return;
  const QString text = "Are you sure to delete the custom Time Group \"" +
                       QString::fromStdString(copy->Caption) + "\"?";
  // Only a result of 1 deletes.
  if (MyMessageBoxOver(text, "Delete web Time Group?", 33, this) != 1) return;
  // The copy stays in WorkingGroups, marked Stale, so OK can still delete its group; the node goes
  // now and HeaderNode is nulled so DropWorkingGroups does not delete it twice.
  copy->Stale = true;
  vsCustomTGroups->DeleteNode(copy->HeaderNode);
  copy->HeaderNode = nullptr;
  acListUpdate();
}

void TfrmConfig::btOKClick() {
  if (TPanelApp* panel = Panel()) {
    for (auto [box, tag] : FixedGroupBoxes()) {
      // Only built-in groups that exist are switched, each as its box is checked.
      if (TTimeGroup* g = panel->FindGroupByFixedTag(tag))
        panel->SetGroupEnabled(g, box->isChecked());
    }
    for (const auto& copy : WorkingGroups) {
      if (copy->SourceId != 0) {
        // A group removed since the showing is skipped, whatever was done to its copy.
        TTimeGroup* group = panel->FindGroupByID(copy->SourceId, false);
        if (!group) continue;
        if (copy->Stale) {
          panel->DeleteGroup(group, true);
        } else if (copy->Modified) {
          CopyGroupFields(*copy, *group);
          group->Stamp++;
        }
      } else if (!copy->Stale) {
        // The new group gets a fresh ID from the panel and takes the copy's fields before it is
        // added.
        TTimeGroup* group = panel->CreateGroup(panel->NewGroupID());
        CopyGroupFields(*copy, *group);
        panel->AddGroupOrSite(group, nullptr, true);
      }
    }
  }
  if (frmMain && frmMain->AppSettings) {
    // In this order: the values are taken from the controls and saved before the main form applies
    // them and TellOptionsFile runs.
    frmMain->AppSettings->ControlsToValues();
    frmMain->AppSettings->SaveControlSettings();
    frmMain->ApplySettings();
    frmMain->TellOptionsFile();
  }
  if (TPanelApp* panel = Panel())
    Hub().PostProcDelayed(0, [panel](intptr_t p) { panel->FocusTrees(p); });
  done(1);
}

// Nothing is applied; the copies stay until the next showing or the destructor drops them.
void TfrmConfig::btCancelClick() { done(2); }
