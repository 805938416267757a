#include "ui/fAddSite.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TfrmAddSite* frmAddSite = nullptr;

TfrmAddSite::TfrmAddSite(QWidget* parent) : QDialog(parent) {
  setObjectName("frmAddSite");
  setWindowTitle("Add");
  auto* lay = new QGridLayout(this);
  lbCaption = new QLabel("Add Website", this);
  lbCaption->setObjectName("lbCaption");
  edWebSite = new QLineEdit(this);
  edWebSite->setObjectName("edWebSite");
  lbEgSite = new QLabel("e.g. www.example.com/news/", this);
  lbEgSite->setObjectName("lbEgSite");
  cbTimeGroup = new QComboBox(this);
  cbTimeGroup->setObjectName("cbTimeGroup");
  btOk = new QPushButton("OK", this);
  btOk->setObjectName("btOk");
  btOk->setDefault(true);
  btCancel = new QPushButton("Cancel", this);
  btCancel->setObjectName("btCancel");
  lay->addWidget(lbCaption, 0, 0, 1, 3);
  lay->addWidget(new QLabel("Website URL:", this), 1, 0);
  lay->addWidget(edWebSite, 1, 1, 1, 2);
  lay->addWidget(lbEgSite, 2, 1, 1, 2);
  lay->addWidget(new QLabel("Time Group:", this), 3, 0);
  lay->addWidget(cbTimeGroup, 3, 1, 1, 2);
  lay->addWidget(btOk, 4, 1);
  lay->addWidget(btCancel, 4, 2);
  connect(btOk, &QPushButton::clicked, this, [this] { done(1); });
  connect(btCancel, &QPushButton::clicked, this, [this] { done(2); });
}

int TfrmAddSite::ShowModal() {
  LiftCountdown = 5;
  return exec();
}

void TfrmAddSite::BringAboveMainForm() {}
