// The Options dialog: the five check-box options the option store binds to, the four built-in
// time groups switched on and off, and the custom time groups, edited on working copies that
// reach the panel model only on OK.
#pragma once

#include <QDialog>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QGroupBox;
class QPushButton;
class TPanelApp;
class TTimeGroup;
class TTreeNode;
class TVirtualTree;

class TfrmConfig : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmConfig(QWidget* parent = nullptr);
  ~TfrmConfig() override;

  QCheckBox* cbMinimizeToTray = nullptr;
  QCheckBox* cbStayOnTop = nullptr;
  QCheckBox* cbPanelAutoStartup = nullptr;
  QCheckBox* cbShowBaloonHints = nullptr;
  QCheckBox* cbUseShellExecuteOnly = nullptr;
  QGroupBox* TntGroupBox1 = nullptr;
  QCheckBox* cbFixedTGroup2ndHours = nullptr;
  QCheckBox* cbFixedTGroupDaily = nullptr;
  QCheckBox* cbFixedTGroupWeekly = nullptr;
  QCheckBox* cbFixedTGroupMonthly = nullptr;
  QGroupBox* TntGroupBox2 = nullptr;
  QAction* acAddCustomTGroup = nullptr;
  QAction* acEditCustomTGroup = nullptr;
  QAction* acDeleteCustomTGroup = nullptr;
  QPushButton* btTGroupAdd = nullptr;
  QPushButton* btTGroupEdit = nullptr;
  QPushButton* btTGroupDelete = nullptr;
  TVirtualTree* vsCustomTGroups = nullptr;
  QPushButton* btOK = nullptr;
  QPushButton* btCancel = nullptr;

  // The first show has set up the list and the built-in groups' captions.
  bool ListPrepared = false;
  // One working copy per custom group listed, plus the groups added since the dialog was shown.
  // A copy's SourceId names the group it copies (0: added here), Stale marks it deleted,
  // Modified edited, HeaderNode holds its row (null once deleted).
  std::vector<std::unique_ptr<TTimeGroup>> WorkingGroups;

  void TntFormShow();
  void btOKClick();
  void btCancelClick();
  void vsCustomTGroupsDblClick();
  void acListUpdate();
  void acAddCustomTGroupExecute();
  void acEditCustomTGroupExecute();
  void acDeleteCustomTGroupExecute();
  // The working copy of a row of the list, or null.
  TTimeGroup* NodeGroup(TTreeNode* Node) const;
  // Esc and the title bar's close button cancel: modal result 2.
  void reject() override { btCancelClick(); }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  static TPanelApp* Panel();
  // The four built-in group boxes with their fixed tags 2, 3, 4 and 5.
  std::vector<std::pair<QCheckBox*, int>> FixedGroupBoxes() const;
  void DropWorkingGroups();
  // Appends the copy to WorkingGroups and gives it a row at the end of the list.
  void AddWorkingGroup(std::unique_ptr<TTimeGroup> Copy);
};

extern TfrmConfig* frmConfig;
