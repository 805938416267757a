// Taking down the program's forms in a test. The program leaves the catalogue service, the panel
// model and the option store to the end of the process; a test stops and frees them first (the
// panel before the main window, whose lists it is bound to).
#pragma once

#include "catalogue/captureSeam.h"
#include "catalogue/uServiceApp.h"
#include "core/hub.h"
#include "panel/uPanelApp.h"
#include "panel/uPanelHost.h"
#include "ui/fMain.h"
#include "ui/uSettingsSaver.h"

// A capture controller that does nothing, for tests of the whole form set that need no capture.
class TIdleCapture : public ICaptureController {
 public:
  void Resume() override {}
  void Terminate() override {}
  void WaitFor() override {}
};

inline void DestroyForms(TfrmMain* Main) {
  if (Main->ServiceApp) Main->ServiceApp->Stop();
  delete Main->PanelApp;
  delete Main->ServiceApp;
  delete Main->AppSettings;
  Main->PanelApp = nullptr;
  Main->ServiceApp = nullptr;
  Main->AppSettings = nullptr;
  InstallPanelHost(nullptr);
  InstallHub(nullptr);
  delete Main;  // the other forms are its children
  frmMain = nullptr;
}
