#include "ui/fAbout.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/fMain.h"

TfrmAbout* frmAbout = nullptr;

TfrmAbout::TfrmAbout(QWidget* parent) : QDialog(parent) {
  setObjectName("frmAbout");
  setWindowTitle("About...");
  auto* lay = new QVBoxLayout(this);
  TntLabel1 = new QLabel("Velmor Web Tracker", this);
  TntLabel1->setObjectName("TntLabel1");
  QFont f("Arial");
  f.setPixelSize(23);
  f.setBold(true);
  TntLabel1->setFont(f);
  TntLabel1->setAlignment(Qt::AlignRight);
  lbVersion = new QLabel(this);
  lbVersion->setObjectName("lbVersion");
  lbVersion->setAlignment(Qt::AlignRight);
  btClose = new QPushButton("Close", this);
  btClose->setObjectName("btClose");
  btClose->setDefault(true);
  lay->addWidget(TntLabel1);
  lay->addWidget(lbVersion);
  lay->addWidget(btClose, 0, Qt::AlignRight);
  connect(btClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmAbout::showEvent(QShowEvent* e) {
  if (frmMain) {
    move(frmMain->x() + (frmMain->width() - width()) / 2,
         frmMain->y() + (frmMain->height() - height()) / 2);
    lbVersion->setText("Version " + frmMain->GetVersionText(true));
  }
  QDialog::showEvent(e);
}
