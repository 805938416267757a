// The main window at work: the website actions with the Add or Edit Website dialog, the hidden
// key words of the network-activity list, the buttons, and the two timers.
#include "ui/fMain.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <mutex>

#include "capture/uPcapInitThread.h"
#include "catalogue/uServiceApp.h"
#include "core/uCommon.h"
#include "panel/siteAddress.h"
#include "panel/uPanelApp.h"
#include "toolkit/virtualtree.h"
#include "ui/fAbout.h"
#include "ui/fAddSite.h"
#include "ui/fConfig.h"
#include "ui/fMainParts.h"
#include "ui/fMyMessageBox.h"
#include "ui/fNetworkAdapters.h"
#include "ui/uSettingsSaver.h"

using namespace fmain;

namespace {
// The home page of the packet-capture library, for a user who has to install it.
const char kCaptureLibraryHomePage[] = "https://www.tcpdump.org/";
}  // namespace

// ---------------------------------------------------------------------------------------------
// Website actions

void TfrmMain::TntActionList1Update() {
  TSite* site = nullptr;
  if (Initialized && PanelApp) PanelApp->GetFocusedItem(&site, nullptr);
  acAddSite->setEnabled(Initialized);
  acEditSite->setEnabled(Initialized && site != nullptr);
  acDeleteSite->setEnabled(acEditSite->isEnabled());
  acAddAsNewSite->setEnabled(Initialized && PanelApp && PanelApp->GetFocusedVisitedSite() != nullptr);
  acClearAll->setEnabled(Initialized && vsVisitedSites->RootNodeCount() > 0);
}

void TfrmMain::acOnAddSite() {
  SiteDialogText.clear();
  ShowSiteDialog();
}

void TfrmMain::CallDelayedAddSite(intptr_t) { ShowSiteDialog(); }

void TfrmMain::acEditSiteExecute() {
  TSite* site = nullptr;
  if (PanelApp) PanelApp->GetFocusedItem(&site, nullptr);
  if (!site) return;
  frmAddSite->EditedSiteID = site->ID;
  ShowSiteDialog();
  frmAddSite->EditedSiteID = 0;
}

void TfrmMain::acAddAsNewSiteExecute() {
  TVisitedSite* v = PanelApp ? PanelApp->GetFocusedVisitedSite() : nullptr;
  if (!v) return;
  SiteDialogText = v->Host + v->Resource;
  ShowSiteDialog();
}

void TfrmMain::acDeleteSiteExecute() {
  TSite* site = nullptr;
  if (PanelApp) PanelApp->GetFocusedItem(&site, nullptr);
  if (!site) return;
  const QString text = "Are you sure to delete web site \"" + Q(site->Host + site->Resource) + "\"?";
  // The exchange goes on while the box is open and may free the site: look it up again after.
  const int id = site->ID;
  if (MyMessageBoxOver(text, "Delete web site?", 33, this) == 1) {
    if (TCellData* cell = PanelApp->FindSiteCellByID(id)) PanelApp->DeleteSite(cell->Site.get(), true);
  }
  TntActionList1Update();
}

void TfrmMain::ShowSiteDialog() {
  frmAddSite->edWebSite->setText(Q(SiteDialogText));
  if (frmAddSite->ShowModal() != 1) return;
  std::string host, path;
  if (frmAddSite->EditedSiteID != 0) {
    SplitURL(frmAddSite->edWebSite->text().toStdString(), host, path);
    if (host.empty()) {
      ShowError("Please enter a valid web address");
      return;
    }
    // Edit mode moves the site to another group; its address never changes. A site that went
    // while the dialog was open is left alone. The moved site stays selected, in sight in its
    // new group.
    TSite* edited = frmAddSite->EditedSite();
    if (edited && frmAddSite->ChosenGroup) {
      PanelApp->MoveSiteToGroup(edited, frmAddSite->ChosenGroup);
      PanelApp->RemoveEmptyUncategorized();
      PanelApp->SelectSite(edited);
    }
    return;
  }
  // A new site: its host and path as browsers send them, in the form the settings file gives
  // back.
  const std::string error = SplitEnteredURL(frmAddSite->edWebSite->text(), host, path);
  if (!error.empty()) {
    ShowError(error);
    return;
  }
  if (TSite* existing = PanelApp->FindSiteByHostPath(host, path)) {
    PanelApp->SelectSite(existing);
    ShowInfo("Site \"" + host + path + "\" already exists");
    return;
  }
  auto site = std::make_unique<TSite>(PanelApp->NewSiteID());
  site->Host = host;
  site->Resource = path;
  TSite* added = site.get();
  if (!frmAddSite->ChosenGroup) frmAddSite->ChosenGroup = PanelApp->FindGroupByFixedTag(1);
  if (!PanelApp->AddGroupOrSite(frmAddSite->ChosenGroup, std::move(site), true)) return;
  PanelApp->PushToService();
  PanelApp->SelectSite(added);
}

// The hidden key words of the network-activity list.
void TfrmMain::vsVisitedSitesKeyDown(int& Key, Qt::KeyboardModifiers Shift) {
  static const std::string LogWord = "QUERNALOBIX";
  static const std::string SampleWord = "TAVERLINQUOSPEX";
  // The shift state is Shift, Ctrl, Alt and the mouse buttons; the Meta (Windows) key is not
  // part of it.
  const bool noShift =
      (Shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == 0 &&
      QGuiApplication::mouseButtons() == Qt::NoButton;
  if (noShift) {
    struct Word {
      const std::string& text;
      int& pos;
    } words[] = {{LogWord, LogWordPos}, {SampleWord, SampleWordPos}};
    for (Word& w : words) {
      if (Key == static_cast<unsigned char>(w.text[static_cast<size_t>(w.pos)])) {
        if (++w.pos == static_cast<int>(w.text.size())) {
          w.pos = 0;
          if (&w.text == &LogWord) {
            ShowLog = !ShowLog;
            AppSettings->SetValueByID(SettIDShowLog, TSettingValue(ShowLog ? 1 : 0));
            ShowInfo(ShowLog ? "Show log ON" : "Show log OFF");
          } else {
            ShowSampleHostsFlag = true;
            ShowInfo("Sample hosts showing");
          }
        }
      } else if (PrevKey == static_cast<unsigned char>(w.text[0]) &&
                 Key == static_cast<unsigned char>(w.text[1])) {
        w.pos = 2;
      } else {
        w.pos = 0;
      }
    }
    PrevKey = Key;
  } else if (Key != 0) {
    LogWordPos = 0;
    SampleWordPos = 0;
  }
  // The key goes on to the list in every case.
}

// ---------------------------------------------------------------------------------------------
// Buttons

void TfrmMain::btOptionsClick() { frmConfig->exec(); }

void TfrmMain::btHelpClick() { frmAbout->exec(); }

void TfrmMain::btStartUpHintCloseClick() {
  pnStartUpHelp->hide();
  ArrangeControls();  // the list no longer keeps room for it
}

void TfrmMain::lbNetworkMoreInfoClick() {
  // With tag 1 the link leads to the capture library's page, opened in the last used browser.
  if (lbNetworkMoreInfoTag == 1)
    PanelApp->OpenUrlInBrowser(kCaptureLibraryHomePage);
  else
    frmNetworkAdapters->exec();
}

// ---------------------------------------------------------------------------------------------
// The timers

void TfrmMain::Timer1Timer() {
  if (!Initialized) return;
  UpdateStatusBar();
  // After the service stopped there is no controller: the label stays as it is.
  if (auto* c = dynamic_cast<TPcapInitThread*>(ServiceApp ? ServiceApp->CaptureController()
                                                          : nullptr)) {
    const bool rightMissing = [c] {
      std::lock_guard<std::mutex> hold(c->Lock);
      return c->CaptureRightMissing();
    }();
    UpdateNetworkLabel(c->Started.load(), c->Loaded.load(), c->MonitoredCount.load(), rightMissing);
  }
  PanelApp->RefreshGroups();
  vsMainView->viewport()->update();
  if (frmAddSite && frmAddSite->LiftCountdown > 0) {
    --frmAddSite->LiftCountdown;
    if (frmAddSite->isVisible()) frmAddSite->BringAboveMainForm();
  }
  PanelApp->PushToService();
}

void TfrmMain::UpdateNetworkLabel(bool Started, bool Loaded, int MonitoredCount,
                                  bool RightMissing) {
  if ((MonitoredCount == LastAdapterCount && RightMissing == LastRightMissing) || !Started) return;
  LastAdapterCount = MonitoredCount;
  LastRightMissing = RightMissing;
  QPalette pal = lbNetworkInfo->palette();
  if (!Loaded) {
    pal.setColor(QPalette::WindowText, QColor(255, 0, 0));
    lbNetworkInfo->setText("Network monitoring not installed!");
    lbNetworkMoreInfo->setText("Please reinstall WinPCap!>>");
    lbNetworkMoreInfoTag = 1;
    LastAdapterCount = -1;  // set again at every tick
  } else if (MonitoredCount <= 0) {
    pal.setColor(QPalette::WindowText, QColor(255, 0, 0));
    // Adapters that could not be opened for lack of the right are no fault of the network.
    lbNetworkInfo->setText(RightMissing ? CaptureRightMissingText()
                                        : "No Network suitable for monitoring found!");
    lbNetworkMoreInfo->setText("more info...");
    lbNetworkMoreInfoTag = 0;
  } else {
    pal.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::WindowText));
    lbNetworkInfo->setText(QString("Network is monitored on %1 %2")
                               .arg(MonitoredCount)
                               .arg(MonitoredCount == 1 ? "adapter" : "adapters"));
    lbNetworkMoreInfo->setText("more info...");
    lbNetworkMoreInfoTag = 0;
  }
  lbNetworkInfo->setPalette(pal);
  ArrangeControls();
}

void TfrmMain::tmServiceTimerTimer() {
  if (Initialized) ServiceApp->PushToPanel();
}
