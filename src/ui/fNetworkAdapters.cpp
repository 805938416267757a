#include "ui/fNetworkAdapters.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextOption>
#include <QTimer>
#include <QVBoxLayout>
#include <filesystem>
#include <mutex>

#include "capture/uPcapInitThread.h"
#include "catalogue/uServiceApp.h"
#include "platform/dynlib.h"
#include "platform/process.h"
#include "ui/deploymentAddresses.h"
#include "ui/dialogButtons.h"
#include "ui/fMain.h"

TfrmNetworkAdapters* frmNetworkAdapters = nullptr;

namespace {

QString JoinOrDash(const std::vector<std::string>& items) {
  if (items.empty()) return "-";
  QStringList parts;
  for (const std::string& s : items) parts << QString::fromStdString(s);
  return parts.join(", ");
}

}  // namespace

QString CaptureRightMissingText() {
  QString text = "No right to capture: run bash scripts/run.sh";
  const std::filesystem::path helper =
      std::filesystem::path(platform::ModuleFileName()).parent_path() /
      platform::kCaptureHelperFileName;
  std::error_code ec;
  if (std::filesystem::exists(helper, ec))
    text += ", or setcap cap_net_raw+ep " + QString::fromStdString(helper.string());
  return text;
}

TfrmNetworkAdapters::TfrmNetworkAdapters(QWidget* parent) : QDialog(parent) {
  setObjectName("frmNetworkAdapters");
  setWindowTitle("Network Adapters Info");
  UseDialogFrame(this);
  auto* root = new QVBoxLayout(this);
  memInfo = new QPlainTextEdit(this);
  memInfo->setObjectName("memInfo");
  memInfo->setAccessibleName("Network Adapters Info");
  memInfo->setReadOnly(true);
  // Long lines (an adapter's error text) wrap, so that the whole of each shows.
  memInfo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  memInfo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  memInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  root->addWidget(memInfo, 1);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  btRescan = new QPushButton("Rescan Adapters", this);
  btRescan->setObjectName("btRescan");
  btClose = new QPushButton("Close", this);
  btClose->setObjectName("btClose");
  row->addWidget(btRescan);
  row->addWidget(btClose);
  root->addLayout(row);
  // Rescan comes first in the tab order; Esc closes through Close.
  setTabOrder(btRescan, btClose);
  setTabOrder(btClose, memInfo);
  btRescan->setAutoDefault(false);
  btClose->setAutoDefault(false);
  KeepButtonRoles(this, nullptr, btClose);
  connect(btRescan, &QPushButton::clicked, this, &TfrmNetworkAdapters::btRescanClick);
  connect(btClose, &QPushButton::clicked, this, &TfrmNetworkAdapters::btCloseClick);
  UseFixedSize(this, QSize(577, 357));  // 721 x 446 at 120 pixels per inch
}

TPcapInitThread* TfrmNetworkAdapters::Controller() {
  if (!frmMain || !frmMain->ServiceApp) return nullptr;
  return dynamic_cast<TPcapInitThread*>(frmMain->ServiceApp->CaptureController());
}

void TfrmNetworkAdapters::showEvent(QShowEvent* e) {
  TntFormShow();
  QDialog::showEvent(e);
  CentreFrameOnOwner(this);
  btRescan->setFocus();
}

void TfrmNetworkAdapters::TntFormShow() { FillReport(Controller()); }

void TfrmNetworkAdapters::btCloseClick() { done(2); }

void TfrmNetworkAdapters::btRescanClick() { Rescan(&TfrmNetworkAdapters::Controller); }

QStringList TfrmNetworkAdapters::ReportLines(TPcapInitThread* C) {
  QStringList lines{"Found Network Adapters:"};
  if (!C) {
    lines << "  No suitable Network Adapter found"
          << "  (Diagnostics of WinPcap driver not tried)";
    return lines;
  }
  std::lock_guard<std::mutex> hold(C->Lock);
  if (C->AdapterInfos.empty()) {
    lines << "  No suitable Network Adapter found";
    if (!C->DiagnosisDone) {
      lines << "  (Diagnostics of WinPcap driver not tried)";
      return lines;
    }
    lines << "  Diagnostic info of WinPcap driver: ";
    if (C->DiagnosisFailed)
      lines << "  Could not diagnose because of insufficient User rights. Please Log in As "
               "Administrator and try again!";
    lines << "  >" + QString::fromStdString(C->NpfLine) + "<";
    if (C->NpfStopped || C->NpfManual) {
      lines << ""
            << "  Try following actions: "
            << "    As the WinPcap NPF driver is not running, the easiest solution would be"
            << "    to reinstall Velmor Web Tracker and to make sure during"
            << "    the installation process that the option"
            << "    \"Automatically start the WinPcap driver at boot time\" is set!";
    }
    return lines;
  }
  // Why nothing is monitored comes first, above the adapters that say it one by one.
  if (C->CaptureRightMissing()) lines << "  " + CaptureRightMissingText() << "";
  int number = 0;
  for (const TPcapAdapterInfo* a : C->AdapterInfos) {
    const QString name = QString::fromStdString(a->Name);
    const QString error = QString::fromStdString(a->ErrorText);
    lines << "  Adapter#" + QString::number(number++) + " \"" + name + "\""
          << "     Description: \"" + QString::fromStdString(a->Description) + "\""
          << "     Addresses assigned: " + QString(a->HasAddresses ? "Yes" : "NO")
          << "     Address: " + JoinOrDash(a->Addresses)
          << "     Netmask: " + JoinOrDash(a->Netmasks)
          << "     Monitored: " +
                 (a->Opened ? QString("Yes") : "NO, (error message: \"" + error + "\")")
          << "";
  }
  lines << "    Additional info: Dialup Network Adapters (for mobile access to the Internet), and some"
        << "            Wireless Network Adapters cannot be monitored by this version of Velmor Web Tracker!"
        << "            This version of Velmor Web Tracker works best with Wired LAN Network Adapters."
        << "            Check for the latest version on " + QString(deployment::ProductHost) +
               ". Thanks!";
  return lines;
}

void TfrmNetworkAdapters::FillReport(TPcapInitThread* C) {
  memInfo->clear();
  memInfo->setPlainText(ReportLines(C).join('\n'));
}

void TfrmNetworkAdapters::Rescan(const std::function<TPcapInitThread*()>& Current) {
  QElapsedTimer since;
  since.start();
  if (TPcapInitThread* c = Current()) c->RescanRequest = true;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The window keeps serving its events meanwhile; a second click waits for this one.
  const bool hadFocus = btRescan->hasFocus();
  const bool shown = isVisible();
  btRescan->setEnabled(false);
  for (;;) {
    // Looked up afresh after every pause: shutting down in the meantime frees the controller.
    TPcapInitThread* c = Current();
    if (!c || !c->RescanRequest.load() || since.elapsed() >= RescanTimeLimitMs) break;
    if (shown && !isVisible()) break;  // closed meanwhile
    QEventLoop pause;
    QTimer::singleShot(100, &pause, &QEventLoop::quit);
    if (pause.exec() != 0) break;  // the program is ending: no loop runs any more
  }
  btRescan->setEnabled(true);
  if (hadFocus) btRescan->setFocus();
  QApplication::restoreOverrideCursor();
  FillReport(Current());
}
