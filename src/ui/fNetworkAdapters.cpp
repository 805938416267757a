#include "ui/fNetworkAdapters.h"

TfrmNetworkAdapters* frmNetworkAdapters = nullptr;

TfrmNetworkAdapters::TfrmNetworkAdapters(QWidget* parent) : QDialog(parent) {
  setObjectName("frmNetworkAdapters");
  setWindowTitle("Network adapters");
}
