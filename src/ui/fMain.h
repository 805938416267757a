// The main window: the hub of the process. It owns the catalogue service, the panel model and the
// option store, answers the lower layers' hub (log window, deferred calls, message boxes) and the
// panel's host, and handles the program's window messages.
#pragma once

#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QSystemTrayIcon>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/hub.h"
#include "core/uCommon.h"
#include "panel/uPanelHost.h"
#include "ui/windowMessage.h"

class QAction;
class QFont;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class QToolBar;
class QVBoxLayout;
class QWidget;
class TServiceApp;
class TPanelApp;
class TSettings;
class TSessionEndWatcher;
class TVirtualTree;
class THistorySplitter;
class TMouseHookThread;

// Set by the command line: start hidden in the notification area.
extern bool StartMinimized;
// The executable's folder with a trailing '/'.
extern std::string ProgramFolder;

// Upper-cases each argument (ASCII) and compares it whole: "-MINIMIZE" or "/MINIMIZE" sets
// StartMinimized; "-REGLSP" and "/REGLSP" change nothing; everything else is ignored.
void CheckCommandLine(int argc, char** argv);
// Posts WM_MSG_SHOW_RUNNING_INSTANCE with 1981/801 to every top-level window whose title holds
// "velmor w" (any case), hidden ones included, and brings to the front the hidden one that shows
// itself on it (the running program's main window). It never maps a window. The running program
// answers once it has shown itself; one on its way out does not: until an answer comes, Ended is
// asked every few milliseconds whether it has gone, ten seconds at most, and windows that appear
// meanwhile (a program still starting) are told too. True when the running program answered
// (false also when Ended said it has gone).
bool ActivateRunningInstance(const std::function<bool()>& Ended = nullptr);
// Nothing could be locked for this start (Reason says why): says so on standard error and in a
// box (under an application object of its own, made here), since a second instance could run
// beside it over the same catalogue. Returns the exit code of such a start.
int TellNoSingleInstance(int& argc, char** argv, const std::string& Reason);

// The main window's source files, by concern: fMain.cpp (the form, the hub and the panel's
// host), fMainStartup.cpp (start-up, single instance, set-up and options), fMainLayout.cpp (the
// form's widgets and the network-activity pane), fMainPositions.cpp (window positions and
// shut-down), fMainActions.cpp (website actions, buttons and timers), fMainMessages.cpp (window
// messages), fMainTray.cpp (the notification-area icon and its menu).
class TfrmMain : public QMainWindow, public IHub, public IPanelHost {
  Q_OBJECT
 public:
  explicit TfrmMain(QWidget* parent = nullptr);
  ~TfrmMain() override;

  // The window a message box serves and is owned by, centred on and standing above: the modal
  // dialog that is open, else the main window.
  QWidget* MsgBoxOwner();

  // ---- what the rest of the program reads and sets ----
  bool Initialized = false;
  bool ReallyClose = false;
  // Created by InitMain and kept for the life of the process.
  TPanelApp* PanelApp = nullptr;
  TServiceApp* ServiceApp = nullptr;
  TSettings* AppSettings = nullptr;
  // Created suspended by InitMain, resumed by StartServices, ended when the form closes.
  std::unique_ptr<TMouseHookThread> MouseHookThread;

  // ---- IHub ----
  int LogMask() const override { return LogMaskValue; }
  void AddLogLine(const std::string& line) override;
  TProcedureHolder* PostProcDelayed(intptr_t Param, std::function<void(intptr_t)> Proc) override;
  int MsgBox(const std::string& Text, const std::string& Caption, unsigned Flags) override;
  void ShowMessage(const std::string& Text) override;

  // ---- IPanelHost ----
  bool ShowBaloonHints() const override { return ShowBaloonHintsFlag; }
  bool ShowSampleHosts() const override { return ShowSampleHostsFlag; }
  int BoldTextHeight() const override { return BoldTextHeightValue; }
  int NormalTextHeight() const override { return NormalTextHeightValue; }
  void UpdateStatusBar() override;
  void ShowBalloonHint(const std::string& Title, const std::string& Text, TBalloonHintIcon Icon,
                       int TimeoutSeconds) override;
  bool MainFormActiveAndVisible() const override;
  bool UseShellExecuteOnlyOption() const override { return UseShellExecuteOnly.load(); }
  void SetLastBrowser(int Index) override { LastBrowser = static_cast<uint8_t>(Index); }
  TShellFolders ShellFolderPaths() const override { return ShellFolders; }
  void SetSiteDialogText(const std::string& Text) override { SiteDialogText = Text; }

  // ---- start-up and the end of the session ----
  void InitMain();
  // The session manager asks for the data to be saved, at a checkpoint as before a log-out: the
  // catalogue and the options are saved and the program goes on working.
  void WMQueryEndSession_proc();
  // The end of the session (SIGTERM, the session manager's Die) or a terminal's signal: saves
  // and closes the program. A save that fails then goes to the log and standard error.
  void TerminateFromSignal();
  // An end requested from outside the program (the end of the session, a signal,
  // WM_MSG_CLOSEFROMOUTSIDE with its pair): the form closes and saves, also while a question or
  // box is open, and nothing waits for an answer; a failed save goes to the log and standard
  // error. The caller sets ReallyClose or EndSession first.
  void EndFromOutside();
  // The X connection has gone (the toolkit is ending the process): saves as at the end of the
  // session unless the program has closed already.
  void SaveAtLostDisplay();
  // Hands the watcher's requests to the two handlers above.
  void WatchSessionEnd(TSessionEndWatcher& Watcher);
  // The program is on its way out: the close is under way or decided (a signal that the loop
  // has not taken yet included).
  bool Ending() const;
  QString GetVersionText(bool Full) const;
  // Puts the stored options into effect (the Options dialog's OK calls it too).
  void ApplySettings();
  // Says what the option store met since it was last asked: an options file set aside (to the
  // log and standard error), and a write of it that failed (as a failed save of the catalogue:
  // ShowMessage). Called after the options are read and after each save of them.
  void TellOptionsFile();

 protected:
  // The main window is visible and no other window covers 3 % or more of it.
  virtual bool MainWindowUncovered();
  // The desktop has a notification area now, where the tray icon shows.
  virtual bool NotificationAreaThere() const;

  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  friend class THistorySplitter;
  friend class TfrmMainTestPeer;  // the tests' view of the form's inside

  // ---- state ----
  // The browser opener's thread reads the first and writes the second.
  std::atomic<bool> UseShellExecuteOnly{false};
  std::string SiteDialogText;  // what the site dialog opens with
  std::atomic<uint8_t> LastBrowser{0};
  TShellFolders ShellFolders;
  bool FirstStart = false;
  int NormalWidth = 0, NormalHeight = 0, NormalTop = 0, NormalLeft = 0;
  // The frame is to be fitted into the screen once the window manager has put it round the
  // window (after the stored bounds were applied, or the window grew).
  bool FitFramePending = false;
  QObject* FrameWatch = nullptr;  // tells of the window manager's frame; a child of the form
  bool EndSession = false;
  std::unique_ptr<TDeferredCallQueue> DeferredCalls;
  int LastAdapterCount = -1;
  bool LastRightMissing = false;  // the network label says that the right to capture is missing
  bool StatusBarUpdateQueued = false;  // the status line is written when control comes back
  bool ShowLog = false;
  bool ShowSampleHostsFlag = false;
  bool ShowBaloonHintsFlag = false;
  bool MinimizeToTrayOption = false;
  int TrayMenuOpen = 0;
  QPoint TrayMenuPoint;  // where the tray menu opened; the shutdown question shows near it
  int BoldTextHeightValue = 0, NormalTextHeightValue = 0;
  int LogMaskValue = 0;
  // The tray icon's MinimizeToTray: a minimise hides the window to the notification area.
  bool TrayMinimizeToTray = false;
  // Key-word state of the network-activity list.
  int LogWordPos = 0;
  int SampleWordPos = 0;
  int PrevKey = 0;
  bool closing_ = false;
  bool closed_ = false;
  QPointer<TSessionEndWatcher> SessionEnd;
  // Show requests from other starts answered so far (the count a second start waits to change).
  uint32_t ShowRequestsAnswered = 0;
  // The close button's Shutdown question is open inside the close.
  bool AskingShutdown = false;
  // Set while saving for the session manager and from the end of the session on: nobody may be
  // there to answer a message box, so ShowMessage writes to the log and standard error instead.
  bool QuietSaveFailures = false;

  // ---- components ----
  QWidget* pnMainToolBar = nullptr;
  QToolBar* TntToolBar1 = nullptr;
  QToolBar* TntToolBar3 = nullptr;
  QAction* acAddSite = nullptr;
  QAction* acEditSite = nullptr;
  QAction* acDeleteSite = nullptr;
  QAction* acAddAsNewSite = nullptr;
  QAction* acClearAll = nullptr;
  QAction* acSaveChanges = nullptr;
  QMenu* TntPopupMenu1 = nullptr;
  QAction* btOptions = nullptr;
  QAction* btHelp = nullptr;
  QWidget* pnMain2 = nullptr;
  QWidget* pnMainListHolder = nullptr;
  TVirtualTree* vsMainView = nullptr;
  TVirtualTree* vsVisitedSites = nullptr;
  QFrame* pnStartUpHelp = nullptr;
  QLabel* lbStartUpHelpCaption = nullptr;
  QPushButton* btStartUpHintClose = nullptr;
  QLabel* lbInitializing = nullptr;
  THistorySplitter* spHistorySizeSplitter = nullptr;
  QWidget* pnDownerSpaceHolder = nullptr;
  QWidget* pnDownerCaption = nullptr;
  QPushButton* btShowHideHistory = nullptr;
  QPushButton* btAddAsNewSite = nullptr;
  QLabel* lbNetworkInfo = nullptr;
  QLabel* lbNetworkMoreInfo = nullptr;
  int lbNetworkMoreInfoTag = 0;  // 1: the link opens the capture library's home page
  QLabel* stStatusPanels[4] = {};
  QTimer* Timer1 = nullptr;
  QTimer* tmServiceTimer = nullptr;
  QSystemTrayIcon* ctiTrayIcon = nullptr;
  QMenu* mnuTray = nullptr;
  QAction* mnuTrayShow = nullptr;
  QAction* mnuHide = nullptr;
  QAction* mnuTrayClose = nullptr;

  // ---- the form (fMain.cpp) ----
  void FormCreate();
  void FormDestroy();

  // ---- set-up and options (fMainStartup.cpp) ----
  static void SetShellDlgFont(QFont& font);
  static void ApplyVistaFont(QFont& font);
  void StartServices(intptr_t);
  void LoadSettings();
  void MY_MSG_APPLYSETTINGS_proc();
  // Step 1 of ApplySettings: the window stays above the others or not.
  void SetStayOnTop(bool OnTop);
  void SetAutoStart(bool Enable);
  // The option "start at log-on" set off and stored so.
  void SwitchAutoStartOptionOff();
  void ApplyHistorySettings();

  // ---- layout and the network-activity pane (fMainLayout.cpp) ----
  void BuildForm();
  void BuildToolBars(QWidget* central, QVBoxLayout* root);
  void BuildSiteList(QWidget* central, QVBoxLayout* root);
  void BuildHistoryPane(QWidget* central, QVBoxLayout* root);
  void BuildStatusBar();
  void BuildTimers();
  void ConnectControls();
  void ArrangeControls();
  void UpdateHistoryButton();
  int PaneHeight() const;
  void SetPaneHeight(int h);
  // The highest an open pane may be for the window to fit the available area of its screen.
  int PaneHeightBound();
  // Brings the window's layout up to date at once (its minimum size, and its size when below it).
  void ActivateLayouts();
  // Opens the pane at the height kept in the options, at least the splitter's MinSize.
  void OpenHistoryPane();
  int CaptionStripHeight() const;
  void btShowHideHistoryClick();
  void spHistorySizeSplitterMoved();

  // ---- positions and shut-down (fMainPositions.cpp) ----
  void LoadPositions();
  void SavePositions();
  // Everything stored when the program ends; with StopServices false the catalogue is written
  // and the capture goes on (a checkpoint of the session manager).
  void SaveState(bool StopServices = true);
  void FormShow();
  void FormCloseQuery(bool& CanClose);
  void FormClose();
  // Posts the quit to the mouse-hook thread, ends it and frees it.
  void StopMouseHookThread();
  // Ends the panel's browser opener and waits for it.
  void StopBrowserOpener();
  void UpdateNormalBounds();
  // Fits the window's frame into the available area of its screen when that is pending.
  void FitFrameToScreen();
  // Cuts a pane that no longer fits the screen (with the frame of now) and fits the frame.
  void KeepWindowOnScreen();

  // ---- actions, buttons and timers (fMainActions.cpp) ----
  void TntActionList1Update();
  void acOnAddSite();
  void acEditSiteExecute() override;
  void acDeleteSiteExecute();
  void acAddAsNewSiteExecute() override;
  void ShowSiteDialog();
  // The site dialog, run from a deferred call (SiteDialogText set first).
  void CallDelayedAddSite(intptr_t) override;
  void vsVisitedSitesKeyDown(int& Key, Qt::KeyboardModifiers Shift);
  void btOptionsClick();
  void btHelpClick();
  void btStartUpHintCloseClick();
  void lbNetworkMoreInfoClick();
  void Timer1Timer();
  void tmServiceTimerTimer();
  // Step 2 of Timer1Timer: the network label from the capture controller's state. RightMissing:
  // adapters could not be opened for lack of the right to capture.
  void UpdateNetworkLabel(bool Started, bool Loaded, int MonitoredCount, bool RightMissing = false);

  // ---- window messages (fMainMessages.cpp) ----
  void WndProc(TMessage& Message);
  void WM_MSG_CLOSEFROMOUTSIDE_proc(TMessage& Message);
  void WM_MSG_SHOW_RUNNING_INSTANCE_proc(TMessage& Message);
  void MY_MSG_New_Mouse_data_ready(TMessage& Message);
  bool IsMouseOverControl(QWidget* Control);
  // The window at the mouse pointer is one of this program's that no modal dialog blocks: the
  // X server gave it the wheel turn itself and Qt delivers it.
  bool PointerOverOwnWindow() const;

  // ---- the tray icon (fMainTray.cpp) ----
  void BuildTray();
  // A mouse press on the tray icon.
  void ctiTrayIconMouseDown(Qt::MouseButton Button);
  void mnuTrayShowClick();
  void mnuHideClick() override;
  void mnuTrayCloseClick();
  // The tray icon's ShowMainForm: restore, make visible, bring to the front.
  void ShowMainForm();
  // Hides the window to the notification area (MinimizeToTray, then minimise the application);
  // without a notification area the window is minimised to the taskbar.
  void HideToTray();
  // A minimise hides the window: MinimizeToTray is set and there is a notification area.
  bool TrayTakesWindow() const;
  // The tray menu's Shutdown question, near the point where the menu opened or centred over the
  // main window: true for OK.
  bool ConfirmShutdown(bool OverWindow);
};

extern TfrmMain* frmMain;

// Creates the program's forms in their order, the given main form first (it becomes the hub and
// the panel's host), each into its variable.
void CreateForms(TfrmMain* Main);
