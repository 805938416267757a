// The About box: the program's name and version.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class TfrmAbout : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmAbout(QWidget* parent = nullptr);
  QLabel* TntLabel1 = nullptr;
  QLabel* lbVersion = nullptr;
  QPushButton* btClose = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
};

extern TfrmAbout* frmAbout;
