// The dialog that defines a custom time group.
#pragma once

#include <QDialog>

class TfrmDefineTGroup : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmDefineTGroup(QWidget* parent = nullptr);
};

extern TfrmDefineTGroup* frmDefineTGroup;
