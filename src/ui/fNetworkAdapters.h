// The network adapters report: what the capture controller knows of every adapter (addresses,
// whether it could be opened) or, when it found none, its capture-driver diagnosis with advice.
// Rescan asks the controller for a fresh walk and waits for it, at most RescanTimeLimitMs.
#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>

class QPlainTextEdit;
class QPushButton;
class TPcapInitThread;

class TfrmNetworkAdapters : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmNetworkAdapters(QWidget* parent = nullptr);

  QPlainTextEdit* memInfo = nullptr;
  QPushButton* btRescan = nullptr;
  QPushButton* btClose = nullptr;

  // How long Rescan waits for the controller's walk, in milliseconds from the click. The walk
  // starts at once (the request wakes the controller) and takes well under a second for a few
  // adapters; this leaves room for a slow adapter or the driver diagnosis.
  int RescanTimeLimitMs = 5000;

  void TntFormShow();
  void btCloseClick();
  void btRescanClick();
  // Esc (Close is the cancel button) and the title bar's close button: modal result 2.
  void reject() override { btCloseClick(); }
  // Rebuilds the report from the controller (none: nothing known yet).
  void FillReport(TPcapInitThread* Controller);
  // Raises the controller's rescan request, waits (serving events) until the controller has
  // walked the adapters or the time limit has passed, then rebuilds the report. Current gives
  // the controller as it stands now: the events served during the wait may stop the capture
  // and free it. The wait also ends when the window is closed or the program ends meanwhile.
  void Rescan(const std::function<TPcapInitThread*()>& Current);

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  // The report's lines, as FillReport builds them, read under the controller's lock.
  static QStringList ReportLines(TPcapInitThread* Controller);
  // The main window's capture controller, when it runs one.
  static TPcapInitThread* Controller();
};

extern TfrmNetworkAdapters* frmNetworkAdapters;

// What the window says when adapters could not be opened for lack of the right to capture: that
// the right is missing, and how to grant it (the run command of the README, or the right given
// to the capture helper beside the program, when it is there).
QString CaptureRightMissingText();
