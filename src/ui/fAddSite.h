// The Add or Edit Website dialog.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QComboBox;
class QPushButton;
class TSite;
class TTimeGroup;

class TfrmAddSite : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmAddSite(QWidget* parent = nullptr);

  QLabel* lbCaption = nullptr;
  QLineEdit* edWebSite = nullptr;
  QLabel* lbEgSite = nullptr;
  QComboBox* cbTimeGroup = nullptr;
  QPushButton* btOk = nullptr;
  QPushButton* btCancel = nullptr;

  bool CaptionsSaved = false;
  bool Lifting = false;
  QString SavedCaption;
  QString SavedHeading;
  TSite* EditedSite = nullptr;
  TTimeGroup* ChosenGroup = nullptr;
  int LiftCountdown = 0;

  int ShowModal();
  void BringAboveMainForm();
};

extern TfrmAddSite* frmAddSite;
