#include "ui/dialogButtons.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

QHBoxLayout* MakeOkCancelRow(QDialog* dialog, QPushButton*& btOk, QPushButton*& btCancel) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  btOk = new QPushButton("OK", dialog);
  btOk->setObjectName("btOk");
  btOk->setDefault(true);
  btCancel = new QPushButton("Cancel", dialog);
  btCancel->setObjectName("btCancel");
  row->addWidget(btOk);
  row->addWidget(btCancel);
  return row;
}

Qt::WindowFlags DialogFrameFlags(Qt::WindowFlags Extra) {
  // Customised, so that the window manager is told exactly these buttons and functions.
  return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
         Qt::WindowCloseButtonHint | Extra;
}

void UseDialogFrame(QDialog* Dialog, Qt::WindowFlags Extra) {
  Dialog->setWindowFlags(DialogFrameFlags(Extra));
}
