#include "ui/fDefineTGroup.h"

TfrmDefineTGroup* frmDefineTGroup = nullptr;

TfrmDefineTGroup::TfrmDefineTGroup(QWidget* parent) : QDialog(parent) {
  setObjectName("frmDefineTGroup");
  setWindowTitle("Define Time Group");
}
