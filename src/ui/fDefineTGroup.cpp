#include "ui/fDefineTGroup.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/uCommon.h"
#include "toolkit/UpDownEdit.h"
#include "ui/dialogButtons.h"

TfrmDefineTGroup* frmDefineTGroup = nullptr;

namespace {

TUpDownEdit* MakePart(QWidget* parent, const char* name, const char* unit, QHBoxLayout* row) {
  auto* ud = new TUpDownEdit(parent);
  ud->setObjectName(name);
  ud->SetMinVal(0);
  ud->SetMaxVal(1000);
  ud->SetMagnifier(1);
  ud->SetRangeLowWithZero(false);
  ud->SetValText("0");
  ud->Edit->setAccessibleName(QString::fromLatin1(unit));
  auto* label = new QLabel(QString::fromLatin1(unit), parent);
  label->setBuddy(ud->Edit);
  row->addWidget(ud);
  row->addWidget(label);
  row->addSpacing(12);
  return ud;
}

}  // namespace

TfrmDefineTGroup::TfrmDefineTGroup(QWidget* parent) : QDialog(parent) {
  setObjectName("frmDefineTGroup");
  setWindowTitle("Define Custom Time Group");
  UseDialogFrame(this);
  auto* root = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  auto* lbName = new QLabel("Time Group Name:", this);
  edTGroupCaption = new QLineEdit(this);
  edTGroupCaption->setObjectName("edTGroupCaption");
  lbName->setBuddy(edTGroupCaption);
  auto* lbInterval = new QLabel("Interval: ", this);
  auto* parts = new QHBoxLayout;
  udDays = MakePart(this, "udDays", "days", parts);
  udHours = MakePart(this, "udHours", "hours", parts);
  udMinutes = MakePart(this, "udMinutes", "minutes", parts);
  parts->addStretch(1);
  lbInterval->setBuddy(udDays->Edit);
  grid->addWidget(lbName, 0, 0);
  grid->addWidget(edTGroupCaption, 0, 1);
  grid->addWidget(lbInterval, 1, 0);
  grid->addLayout(parts, 1, 1);
  root->addLayout(grid);
  root->addStretch(1);
  root->addLayout(MakeOkCancelRow(this, btOk, btCancel));
  setTabOrder(edTGroupCaption, udDays->Edit);
  setTabOrder(udDays->Edit, udHours->Edit);
  setTabOrder(udHours->Edit, udMinutes->Edit);
  setTabOrder(udMinutes->Edit, btOk);
  setTabOrder(btOk, btCancel);
  connect(btOk, &QPushButton::clicked, this, &TfrmDefineTGroup::btOkClick);
  connect(btCancel, &QPushButton::clicked, this, &TfrmDefineTGroup::btCancelClick);
  UseFixedSize(this, QSize(546, 156));  // 683 x 195 at 120 pixels per inch
}

void TfrmDefineTGroup::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  CentreFrameOnOwner(this);  // on the main form: the dialog is not owned by Options
  if (!Editing) {
    edTGroupCaption->clear();
    for (TUpDownEdit* ud : {udDays, udHours, udMinutes}) ud->SetValText(QString());
  }
  edTGroupCaption->setFocus();
}

void TfrmDefineTGroup::btOkClick() {
  // Characters below 33 go from both ends.
  QString name = edTGroupCaption->text();
  qsizetype b = 0, e = name.size();
  while (b < e && name[b].unicode() < 33) ++b;
  while (e > b && name[e - 1].unicode() < 33) --e;
  name = name.mid(b, e - b);
  edTGroupCaption->setText(name);
  if (name.isEmpty()) {
    ShowError("Please enter a Name for the Time Group");
    return;
  }
  IntervalMinutes = udDays->GetValue() * 1440 + udHours->GetValue() * 60 + udMinutes->GetValue();
  if (IntervalMinutes <= 0) {
    ShowError("Please define Time Interval");
    return;
  }
  done(1);
}

void TfrmDefineTGroup::btCancelClick() { done(2); }
