// The Options dialog: the five check-box options the option store binds to.
#pragma once

#include <QDialog>

class QCheckBox;
class QPushButton;

class TfrmConfig : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmConfig(QWidget* parent = nullptr);
  QCheckBox* cbStayOnTop = nullptr;
  QCheckBox* cbPanelAutoStartup = nullptr;
  QCheckBox* cbShowBaloonHints = nullptr;
  QCheckBox* cbUseShellExecuteOnly = nullptr;
  QCheckBox* cbMinimizeToTray = nullptr;
  QPushButton* btOk = nullptr;
  QPushButton* btCancel = nullptr;
};

extern TfrmConfig* frmConfig;
