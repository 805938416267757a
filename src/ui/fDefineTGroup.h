// The dialog that asks for a custom time group's name and interval (days, hours, minutes).
// Used by the Options dialog: to add, ShowModal with Editing false; to edit, fill the name and
// the three parts, set Editing around ShowModal. On 1 (OK) read the trimmed name and
// IntervalMinutes.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class TUpDownEdit;

class TfrmDefineTGroup : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmDefineTGroup(QWidget* parent = nullptr);

  QLineEdit* edTGroupCaption = nullptr;
  TUpDownEdit* udDays = nullptr;
  TUpDownEdit* udHours = nullptr;
  TUpDownEdit* udMinutes = nullptr;
  QPushButton* btOk = nullptr;
  QPushButton* btCancel = nullptr;

  // Set by the caller around ShowModal when it filled the fields for an edit.
  bool Editing = false;
  // The result of OK: the interval in minutes.
  int IntervalMinutes = 0;

  // Runs the dialog; 1 for OK, 2 for Cancel.
  int ShowModal() { return exec(); }
  void btOkClick();
  void btCancelClick();
  // Esc and the title bar's close button cancel: modal result 2.
  void reject() override { btCancelClick(); }

 protected:
  void showEvent(QShowEvent* e) override;
};

extern TfrmDefineTGroup* frmDefineTGroup;
