#include "panel/uPanelCommandThread.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "core/hub.h"
#include "core/uCommon.h"
#include "panel/uPanelHost.h"
#include "platform/asciitext.h"
#include "platform/process.h"

void InitBrowserTable(TBrowserTable& Table) {
  struct Row {
    const char* dde;
    const char* keyword;
    const char* exe;
  };
  static const Row kRows[10] = {
      {"", "", ""},
      {"IExplore", "internet explorer", "iexplore.exe"},
      {"Firefox", "firefox", "firefox.exe"},
      {"Opera", "Opera", "opera.exe"},
      {"", "Chrome", "chrome.exe"},
      {"", "", "Safari.exe"},
      {"Netscape", "Netscape", ""},
      {"Mosaic", "", ""},
      {"Netscp6", "", ""},
      {"Mozilla", "", ""},
  };
  for (size_t i = 0; i < Table.size(); i++) {
    Table[i] = RBrowserProps{};
    Table[i].DdeService = kRows[i].dde;
    Table[i].TitleKeyword = kRows[i].keyword;
    Table[i].ExeName = kRows[i].exe;
  }
}

bool ExeNameMatches(const std::string& Path, const std::string& Name) {
  const size_t slash = Path.find_last_of('/');
  const std::string file = platform::AsciiLowerText(
      slash == std::string::npos ? Path : Path.substr(slash + 1));
  const std::string name = platform::AsciiLowerText(Name);
  if (file == name) return true;
  // Programs here carry no ".exe".
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0 &&
         file == name.substr(0, name.size() - 4);
}

TPanelCommandThread::TPanelCommandThread(bool CreateSuspended, TBrowserTable& Browsers,
                                         platform::TDdeClientConv& Dde)
    : TThread(CreateSuspended), browsers_(Browsers), dde_(Dde) {
  AfterConstruction();
}

TPanelCommandThread::~TPanelCommandThread() {
  Terminate();
  WaitFor();
}

void TPanelCommandThread::RequestOpen(const std::string& Url) {
  // The event is raised under the lock too: the thread takes the address and lowers the event
  // under it, so it never takes this address and then meets its event again (opening it twice
  // and losing the one before).
  std::lock_guard<std::mutex> lock(urlLock_);
  url_ = Url;
  openEvent_.Signal();
}

void TPanelCommandThread::Execute() {
  if (Hub().LogEnabled(LOG_LEVEL_EVENTS)) {
    const TShellFolders folders = PanelHost().ShellFolderPaths();
    Log("1:" + folders.CommonAppData + "2:" + folders.LocalAppData + ", 3:" +
        folders.ProgramFiles);
  }
  // Terminate first, then open; both are noticed at once (Terminate raises the terminate event),
  // and an idle opener does not wake up.
  const int fds[2] = {terminateEvent_.Fd(), openEvent_.Fd()};
  while (!Terminated()) {
    bool ready[2] = {false, false};
    platform::WaitReadable(fds, 2, -1, ready);
    if (ready[0]) break;
    if (ready[1]) OpenURL();
  }
}

void TPanelCommandThread::Log(const std::string& Text) {
  logText_ = Text;
  Synchronize([this] { LogSync(); });
}

void TPanelCommandThread::LogSync() {
  if (!Terminated()) Hub().AddLogLine(logText_);
}

void TPanelCommandThread::Tell(const std::string& Text) {
  logText_ = Text;
  Synchronize([this] {
    if (!Terminated()) Hub().LogAndTell(logText_);
  });
}

std::string TPanelCommandThread::ErrorText(int Error) {
  return std::error_code(Error, std::generic_category()).message();
}

int TPanelCommandThread::FindBrowserWindows() {
  int result = 0;
  for (RBrowserProps& row : browsers_) {
    row.Found = false;
    row.Count = 0;
  }
  try {
    platform::X11Display display;
    if (!display.Connected()) return 0;
    const std::vector<platform::TopWindow> windows = display.TopLevelWindows();
    // The topmost window is not examined: while the user clicks a site it is this program's.
    for (size_t i = 1; i < windows.size(); i++) {
      const platform::TopWindow& w = windows[i];
      if (!w.visible) continue;
      std::string title = w.title.substr(0, 512);
      title.resize(title.find('\0') == std::string::npos ? title.size() : title.find('\0'));
      if (title.empty()) continue;
      for (size_t r = 0; r < browsers_.size(); r++) {
        RBrowserProps& row = browsers_[r];
        if (PosFrom(title, row.TitleKeyword, 1) < 1) continue;
        if (!row.ExeName.empty() && w.pid != 0) {
          std::string path;
          GetProcessExePath(w.pid, path);
          if (!path.empty()) {
            if (!ExeNameMatches(path, row.ExeName)) continue;
            row.ExePath = path;
          }
        }
        row.Found = true;
        row.Count++;
        row.Window = w.window;
        if (result == 0) result = static_cast<int>(r);
      }
    }
  } catch (const std::exception&) {
    Log("Exception while searching last used browser");
  }
  return result;
}

void TPanelCommandThread::OpenURL() {
  std::string url;
  {
    // The event is lowered with the copy taken, so a request made while this one is opened is
    // served next instead of being lost.
    std::lock_guard<std::mutex> lock(urlLock_);
    url = url_;
    openEvent_.Clear();
  }
  bool opened = false;
  std::string tried;  // why the browser's own executable opened nothing
  const int index = FindBrowserWindows();
  if (!PanelHost().UseShellExecuteOnlyOption()) {
    RBrowserProps& row = browsers_[static_cast<size_t>(index)];
    if (row.Count == 1 && index != 3 && !row.DdeService.empty()) {
      ddeService_ = row.DdeService;
      ddeUrl_ = url;
      Synchronize([this] { DdeOpenURL(); });
      opened = ddeOk_;
      if (opened) {
        platform::X11Display display;
        if (display.Connected()) display.BringToFront(row.Window);
        PanelHost().SetLastBrowser(index);
        return;
      }
    }
    if (index != 0) {
      Log(row.ExePath);
      std::error_code ec;
      if (!row.ExePath.empty() && std::filesystem::exists(row.ExePath, ec) &&
          !std::filesystem::is_directory(row.ExePath, ec)) {
        int error = 0;
        opened = platform::StartDetached(row.ExePath, {url}, &error);
        if (!opened) tried = row.ExePath + " could not be started (" + ErrorText(error) + "); ";
      } else if (!row.ExePath.empty()) {
        tried = row.ExePath + " is gone; ";
      }
    }
  }
  if (opened) return;
  // The desktop's handler; whether it manages is its own to say. That it cannot even be started
  // the user hears of: the click would do nothing.
  int error = 0;
  if (!platform::StartDetached("xdg-open", {url}, &error))
    Tell("Could not open " + url + ": " + tried + "xdg-open could not be started (" +
         ErrorText(error) + ")");
}

void TPanelCommandThread::DdeOpenURL() {
  ddeOk_ = false;
  dde_.SetLink(ddeService_, "WWW_Activate");
  dde_.RequestData("0xFFFFFFFF,0x0");
  dde_.SetLink(ddeService_, "WWW_OpenURL");
  dde_.RequestData(ddeUrl_ + ",,0xFFFFFFFF,0x0,,,");
  dde_.SetLink(ddeService_, "WWW_GetWindowInfo");
  if (!dde_.RequestData("0xFFFFFFFF").empty()) ddeOk_ = true;
  dde_.CloseLink();
}
