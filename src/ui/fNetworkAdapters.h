// The network adapters report.
#pragma once

#include <QDialog>

class TfrmNetworkAdapters : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmNetworkAdapters(QWidget* parent = nullptr);
};

extern TfrmNetworkAdapters* frmNetworkAdapters;
