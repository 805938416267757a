// The Add or Edit Website dialog: the address of a site to watch and its time group, or, for a
// site that exists, another time group. The main window fills it, shows it and acts on OK.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QComboBox;
class QPushButton;
class TSite;
class TTimeGroup;
class TPanelApp;

class TfrmAddSite : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmAddSite(QWidget* parent = nullptr);

  QWidget* pnCaption = nullptr;
  QLabel* lbCaption = nullptr;
  QLabel* TntLabel1 = nullptr;
  QLineEdit* edWebSite = nullptr;
  QLabel* lbEgSite = nullptr;
  QLabel* lbTimeGroup = nullptr;
  QComboBox* cbTimeGroup = nullptr;
  QLabel* TntLabel2 = nullptr;
  QPushButton* btOk = nullptr;
  QPushButton* btCancel = nullptr;

  bool CaptionsSaved = false;
  bool Lifting = false;
  QString SavedCaption;
  QString SavedHeading;
  // Set by the caller for edit mode, cleared afterwards; 0 means add mode. The dialog keeps the
  // site's id, not the site: the exchange that runs while the dialog is open may free the site.
  int EditedSiteID = 0;
  TTimeGroup* ChosenGroup = nullptr;  // the result on OK; not owned
  int LiftCountdown = 0;

  // LiftCountdown := 5, then the modal loop; returns the modal result (1 OK, 2 Cancel).
  int ShowModal();
  // The edited site as the panel holds it now; null in add mode or once the site is gone.
  TSite* EditedSite() const;
  // Lifts the dialog above the main form when the main form lies above it.
  void BringAboveMainForm();
  bool IsBehindMainForm() const;
  void CallDelayedSetEditFocus();
  void btOkClick();
  void btCancelClick();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void FormShow();
  TPanelApp* Panel() const;
};

extern TfrmAddSite* frmAddSite;
