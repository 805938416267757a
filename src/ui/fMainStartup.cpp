// The main window's start-up: the command line, the single instance, creating the forms, the
// set-up (InitMain), the start of the services and the options.
#include "ui/fMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QToolBar>
#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "catalogue/uServiceApp.h"
#include "core/uVWTWindowMSGconsts.h"
#include "panel/uPanelApp.h"
#include "core/uCommon.h"
#include "platform/asciitext.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/systime.h"
#include "platform/x11windows.h"
#include "ui/fAbout.h"
#include "ui/fAddSite.h"
#include "ui/fConfig.h"
#include "ui/fDefineTGroup.h"
#include "ui/fLog.h"
#include "ui/fMainParts.h"
#include "ui/uMouseHookThread.h"
#include "ui/fMyMessageBox.h"
#include "ui/fNetworkAdapters.h"
#include "ui/uSettingsSaver.h"
#include "ui/uVista.h"
#include "ui/x11MessageFilter.h"

using namespace fmain;

namespace {

constexpr const char* RunValueName = "VelmorWebTrackerPanel";

}  // namespace

// ---------------------------------------------------------------------------------------------
// Start-up helpers

void CheckCommandLine(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = platform::AsciiLowerText(argv[i] ? argv[i] : "");
    if (a == "-minimize" || a == "/minimize") {
      StartMinimized = true;
    } else if (a == "-reglsp" || a == "/reglsp") {
      // accepted; changes nothing
    }
  }
}

namespace {

void RaiseWindowsThatShowThemselves(platform::X11Display& display,
                                    const std::vector<platform::TopWindow>& told) {
  // Only the running program's main window acts on the message: it shows itself. The other
  // windows told (the toolkit's hidden helper windows titled like the program, another
  // program's hidden window) stay as they are: nothing is mapped from here. A hidden window
  // that shows itself within a moment is brought to the front (the window manager may refuse
  // that to the program itself); a visible one has raised itself.
  std::vector<platform::TopWindow> hidden;
  for (const platform::TopWindow& w : told)
    if (!w.visible) hidden.push_back(w);
  if (hidden.empty()) return;
  // A hidden window whose program already shows a window of those told (its main window is
  // visible, this one is a helper) will not show itself.
  auto shownSibling = [&](const platform::TopWindow& h) {
    return h.pid != 0 && std::any_of(told.begin(), told.end(), [&](const platform::TopWindow& w) {
             return w.visible && w.pid == h.pid;
           });
  };
  if (std::all_of(hidden.begin(), hidden.end(), shownSibling)) return;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (;;) {
    bool raised = false;
    for (const platform::TopWindow& h : hidden) {
      const std::optional<platform::TopWindow> now = display.Describe(h.window);
      if (now && now->visible) raised = display.BringToFront(h.window) || raised;
    }
    if (raised || std::chrono::steady_clock::now() >= until) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

bool ActivateRunningInstance(const std::function<bool()>& Ended) {
  platform::X11Display display;
  std::vector<platform::TopWindow> told;
  std::vector<std::optional<uint32_t>> answeredBefore;  // of each window told
  // Tells the windows not told yet. Every top-level window is examined, the topmost one included
  // (here the running instance's main window is the only window that acts on the message, and it
  // is often the topmost one), then the hidden ones the walk leaves out.
  auto tellNewWindows = [&] {
    if (!display.Connected()) return;
    std::vector<platform::TopWindow> windows = display.TopLevelWindows();
    for (platform::WindowId id : display.UnmappedRootChildren()) {
      const bool listed =
          std::any_of(windows.begin(), windows.end(),
                      [id](const platform::TopWindow& w) { return w.window == id; });
      if (listed) continue;
      if (auto w = display.Describe(id)) windows.push_back(*w);
    }
    for (const platform::TopWindow& w : windows) {
      const std::string title = w.title.substr(0, 512);
      if (title.empty() || PosFrom(title, "velmor w", 1) < 1) continue;
      const bool toldAlready =
          std::any_of(told.begin(), told.end(),
                      [&](const platform::TopWindow& t) { return t.window == w.window; });
      if (toldAlready) continue;
      const std::optional<uint32_t> count = display.CardinalProperty(w.window, VELMOR_SHOWN_ATOM);
      const uint32_t data[5] = {WM_MSG_SHOW_RUNNING_INSTANCE, OUTSIDE_MSG_WPARAM,
                                OUTSIDE_MSG_LPARAM, 0, 0};
      if (display.SendClientMessage(w.window, VELMOR_WINDOW_MESSAGE_ATOM, data)) {
        told.push_back(w);
        answeredBefore.push_back(count);
      }
    }
  };
  // An answer is a count set anew; a window gone (its program ended meanwhile) has none.
  auto answered = [&] {
    for (size_t i = 0; i < told.size(); ++i) {
      const std::optional<uint32_t> now =
          display.CardinalProperty(told[i].window, VELMOR_SHOWN_ATOM);
      if (now && now != answeredBefore[i]) return true;
    }
    return false;
  };
  tellNewWindows();
  auto lookedAgain = std::chrono::steady_clock::now();
  const auto until = lookedAgain + std::chrono::seconds(10);
  bool shown = answered();
  while (Ended && !shown && std::chrono::steady_clock::now() < until) {
    if (Ended()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A holder that is still starting has its window a moment later: told once it is there.
    if (std::chrono::steady_clock::now() - lookedAgain >= std::chrono::milliseconds(200)) {
      lookedAgain = std::chrono::steady_clock::now();
      tellNewWindows();
    }
    shown = answered();
  }
  RaiseWindowsThatShowThemselves(display, told);
  return shown;
}

int TellNoSingleInstance(int& argc, char** argv, const std::string& Reason) {
  const std::string text =
      "Velmor Web Tracker does not start: " + Reason +
      ". Without that lock a second instance could run beside it over the same sites and "
      "overwrite them.";
  // Standard error first: without a display the application object ends the process.
  Hub().LogAndTell(text);
  QApplication app(argc, argv);
  QMessageBox box(QMessageBox::Critical, "Error", Q(text), QMessageBox::Ok);
  box.exec();
  return 1;
}

void CreateForms(TfrmMain* Main) {
  frmMain = Main;
  InstallHub(Main);
  InstallPanelHost(Main);
  frmConfig = new TfrmConfig(Main);
  frmLog = new TfrmLog(Main);
  frmAbout = new TfrmAbout(Main);
  frmMsgBox = new TfrmMsgBox(Main);
  frmAddSite = new TfrmAddSite(Main);
  frmDefineTGroup = new TfrmDefineTGroup(Main);
  frmNetworkAdapters = new TfrmNetworkAdapters(Main);
}

// ---------------------------------------------------------------------------------------------
// Set-up

void TfrmMain::InitMain() {
  if (Initialized) return;
  InitShellFolders(ProgramFolder, ShellFolders);
  LastAdapterCount = -1;
  // The panels take their parent's colour (Qt's default); the tool bars stay in front.
  TntToolBar1->raise();
  TntToolBar3->raise();
  if (IsVistaOrLater()) pnDownerCaption->setAutoFillBackground(false);

  ServiceApp = new TServiceApp();
  PanelApp = new TPanelApp(vsMainView, vsVisitedSites);
  PanelApp->Service = ServiceApp;
  ServiceApp->SetPanel(PanelApp);
  PanelApp->Now = platform::LocalTimeNow();

  LoadPositions();
  AppSettings = new TSettings("VelmorTracker", "VelmorTracker");
  LoadSettings();
  // The log window is shown from the message loop, after the main window: mapped later, it
  // stands above it (a window of its own, neither owned by the main window nor kept on top).
  if (LogMaskValue > 0 && frmLog) {
    PostProcDelayed(0, [](intptr_t) {
      if (!frmLog) return;
      frmLog->show();
      frmLog->raise();
    });
  }

  // Fonts of the program's windows.
  auto apply = [](QWidget* w) {
    if (!w) return;
    QFont f = w->font();
    ApplyVistaFont(f);
    w->setFont(f);
  };
  apply(this);
  apply(frmAbout);
  apply(frmAddSite);
  apply(frmConfig);
  apply(frmMsgBox);
  apply(lbNetworkMoreInfo);
  apply(frmNetworkAdapters);
  apply(lbStartUpHelpCaption);

  // Text heights for the panel's rows.
  QFont f = font();
  f.setBold(true);
  BoldTextHeightValue = QFontMetrics(f).height();
  f.setBold(false);
  f.setItalic(false);
  f.setUnderline(false);
  f.setStrikeOut(false);
  NormalTextHeightValue = QFontMetrics(f).height();

  if (FirstStart) {
    pnStartUpHelp->show();
    pnStartUpHelp->raise();
    ArrangeControls();
    SetAutoStart(true);
  }
  MouseHookThread = std::make_unique<TMouseHookThread>(true);
  PostProcDelayed(0, [this](intptr_t p) { StartServices(p); });
  lbInitializing->hide();
  Initialized = true;
}

void TfrmMain::StartServices(intptr_t) {
  ServiceApp->Start();
  // The start may have waited in a box (a settings file that cannot be read, a folder that
  // cannot be made) while the session ended: the close has saved what was loaded so far and
  // ended the threads, and nothing is started after it.
  if (closing_) return;
  PanelApp->CommandThread->Resume();
  MouseHookThread->Resume();
  ArrangeControls();
}

void TfrmMain::SetShellDlgFont(QFont& font) {
  // "MS Shell Dlg 2" stands for the system's dialog font: use it where installed, else the
  // general UI font of this desktop.
  if (QFontDatabase::families().contains("MS Shell Dlg 2", Qt::CaseInsensitive)) {
    font.setFamily("MS Shell Dlg 2");
  } else {
    font.setFamily(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
  }
}

void TfrmMain::ApplyVistaFont(QFont& font) {
  if (!IsVistaOrLater() || font.family().compare("Segoe UI", Qt::CaseInsensitive) == 0) {
    SetShellDlgFont(font);
    return;
  }
  if (QFontDatabase::families().contains("Segoe UI", Qt::CaseInsensitive)) {
    if (font.pointSize() > 0) font.setPointSize(font.pointSize() + 1);
    font.setFamily("Segoe UI");
    return;
  }
  SetShellDlgFont(font);
}

// ---------------------------------------------------------------------------------------------
// Options

void TfrmMain::LoadSettings() {
  AppSettings->AddControlSetting(frmConfig->cbStayOnTop, TSettingValue(false));
  AppSettings->AddControlSetting(frmConfig->cbPanelAutoStartup, TSettingValue(true));
  AppSettings->AddControlSetting(frmConfig->cbShowBaloonHints, TSettingValue(true));
  AppSettings->AddControlSetting(frmConfig->cbUseShellExecuteOnly, TSettingValue(false));
  AppSettings->AddControlSetting(frmConfig->cbMinimizeToTray, TSettingValue(false));
  for (int id : {SettIDHistoryShown, SettIDHistoryHeight, SettIDShowLog, SettIDLastBrowser,
                 SettIDLogMask}) {
    AppSettings->AddIDSetting(id, TSettingValue(0));
  }
  AppSettings->Load();
  // An entry that the desktop's start-up settings switched off reads as the option switched off
  // by the user: so stored, so shown, and never switched on again by the program on its own.
  if (platform::AutostartSwitchedOff(RunValueName)) SwitchAutoStartOptionOff();
  // An options file that could not be read was kept (the store says where) and is not used.
  TellOptionsFile();
  LastBrowser = static_cast<uint8_t>(AppSettings->GetValueByID(SettIDLastBrowser).AsInteger());
  LogMaskValue = AppSettings->GetValueByID(SettIDLogMask).AsInteger();
  PostWindowMessage(this, MY_MSG_APPLYSETTINGS, 0, 0);
}

void TfrmMain::TellOptionsFile() {
  const std::string notice = platform::TakeOptionsFileNotice();
  if (!notice.empty()) LogAndTell(notice);
  const std::string failed = platform::TakeOptionsFileWriteError();
  if (!failed.empty()) ShowMessage(failed);
}

void TfrmMain::MY_MSG_APPLYSETTINGS_proc() {
  ApplySettings();
  ApplyHistorySettings();
  if (StartMinimized) {
    StartMinimized = false;
    TrayMinimizeToTray = true;
    HideToTray();
  }
}

void TfrmMain::ApplySettings() {
  SetStayOnTop(AppSettings->GetValueByControl(frmConfig->cbStayOnTop).AsBoolean());
  SetAutoStart(AppSettings->GetValueByControl(frmConfig->cbPanelAutoStartup).AsBoolean());
  ShowBaloonHintsFlag = AppSettings->GetValueByControl(frmConfig->cbShowBaloonHints).AsBoolean();
  UseShellExecuteOnly =
      AppSettings->GetValueByControl(frmConfig->cbUseShellExecuteOnly).AsBoolean();
  MinimizeToTrayOption = AppSettings->GetValueByControl(frmConfig->cbMinimizeToTray).AsBoolean();
  TrayMinimizeToTray = MinimizeToTrayOption;
}

void TfrmMain::SetStayOnTop(bool OnTop) {
  if (OnTop == windowFlags().testFlag(Qt::WindowStaysOnTopHint)) return;
  const bool wasVisible = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, OnTop);
  if (wasVisible && !isVisible()) show();
  // The toolkit made a new native window (or, for a hidden window, none yet): have it now, so
  // that a second start and outside tools find the program also while it is hidden.
  NativeWindowOf(this);
}

void TfrmMain::SwitchAutoStartOptionOff() {
  if (!AppSettings) return;  // a window set up without its options
  for (RSettingDescriptor& d : AppSettings->Descriptors)
    if (d.Control == frmConfig->cbPanelAutoStartup) d.Value = TSettingValue(false);
  AppSettings->SaveControlSettings();
}

void TfrmMain::SetAutoStart(bool Enable) {
  platform::RegKey key = platform::RegKey::CurrentUser();
  if (!key.OpenKeyPath({"SOFTWARE", "Microsoft", "Windows", "CurrentVersion"}, false, key)) return;
  platform::RegKey run;
  if (!key.OpenKey("Run", true, run)) return;
  // Registry errors are swallowed.
  if (Enable) {
    // Quoted so that any path, one holding a double quote included, reads back as itself.
    const std::string program = platform::ModuleFileName();
    const std::string command = platform::QuoteCommandLineArgument(program) + " -minimize";
    std::string exec;
    if (!platform::DesktopExecFromCommandLine(command, exec)) {
      // Said once: the option then reads as off, and it is not tried again until switched on.
      LogAndTell("Start at log-on is off: no start-up entry can name the program's path " +
                 program + ".");
      SwitchAutoStartOptionOff();
      return;
    }
    run.WriteString(RunValueName, command);
  } else {
    run.DeleteValue(RunValueName);
  }
}

void TfrmMain::ApplyHistorySettings() {
  const int shown = AppSettings->GetValueByID(SettIDHistoryShown).AsInteger();
  if (shown <= 0) {
    SetPaneHeight(CaptionStripHeight());
  } else {
    OpenHistoryPane();
  }
  UpdateHistoryButton();
  ShowLog = AppSettings->GetValueByID(SettIDShowLog).AsInteger() != 0;
}
