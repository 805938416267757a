// The browser opener: a worker thread that opens a site in the browser the user works with,
// without holding up the user interface. For each request it looks among the visible top-level
// windows for a known browser, hands the address by DDE to the single window of a browser that
// speaks DDE, else starts that browser's own executable with the address, else lets the desktop
// open it (xdg-open). An option confines it to the last way. When not even xdg-open can be
// started, the log window and standard error say what was tried and why it failed.
#pragma once

#include <array>
#include <mutex>
#include <string>

#include "platform/ddeclient.h"
#include "platform/eventwait.h"
#include "platform/thread.h"
#include "platform/x11windows.h"

// One known browser.
struct RBrowserProps {
  std::string DdeService;   // empty: not addressed by DDE
  std::string TitleKeyword; // sought in window titles, any case; empty: the row never matches
  std::string ExeName;      // the executable's file name; empty: the process is not compared
  std::string ExePath;      // executable of the last matching window's process (kept)
  platform::WindowId Window = 0;  // the last matching window of the last scan
  bool Found = false;       // the row matched in the last scan
  int Count = 0;            // windows that matched the row in the last scan
};

using TBrowserTable = std::array<RBrowserProps, 10>;

// The ten known browsers; row 0 stands for none.
void InitBrowserTable(TBrowserTable& Table);

// Does an executable's path name the table's executable? Its file name equals Name without
// regard to case, or Name without its trailing ".exe".
bool ExeNameMatches(const std::string& Path, const std::string& Name);

class TPanelCommandThread : public platform::TThread {
 public:
  // Browsers: the table the thread alone works on while it runs. Dde: the conversation of the
  // user-interface thread, used only there. Both outlive the thread.
  TPanelCommandThread(bool CreateSuspended, TBrowserTable& Browsers, platform::TDdeClientConv& Dde);
  // Sets the terminate event, terminates the thread and waits for its end.
  ~TPanelCommandThread() override;

  // User-interface thread: hands the address over under the lock, then sets the open event.
  void RequestOpen(const std::string& Url);

 protected:
  void Execute() override;
  void TerminateRequested() override { terminateEvent_.Signal(); }

 private:
  // On the thread. The row of the highest browser window below the topmost window; 0 when none.
  int FindBrowserWindows();
  void OpenURL();
  // User-interface thread, while the worker waits.
  void DdeOpenURL();
  void LogSync();
  void Log(const std::string& Text);
  // A line for the log window and standard error, whatever the log mask: an address that
  // nothing could be started for.
  void Tell(const std::string& Text);
  static std::string ErrorText(int Error);

  TBrowserTable& browsers_;
  platform::TDdeClientConv& dde_;
  bool ddeOk_ = false;
  std::string ddeService_;
  std::string ddeUrl_;
  std::string logText_;
  platform::TWakeEvent terminateEvent_;
  platform::TWakeEvent openEvent_;
  std::mutex urlLock_;
  std::string url_;  // guarded by urlLock_
};
