// The tests' view of the main window's inside: its state, widgets and handlers, which the form
// keeps private (it names this class its friend).
#pragma once

#include <memory>

#include "ui/fMain.h"

class TfrmMainTestPeer {
 public:
  explicit TfrmMainTestPeer(TfrmMain& form) : f_(form) {}

  // ---- state ----
  bool& FirstStart() { return f_.FirstStart; }
  int& NormalLeft() { return f_.NormalLeft; }
  int& NormalTop() { return f_.NormalTop; }
  int& NormalWidth() { return f_.NormalWidth; }
  int& NormalHeight() { return f_.NormalHeight; }
  bool& ShowLog() { return f_.ShowLog; }
  int& TrayMenuOpen() { return f_.TrayMenuOpen; }
  int& lbNetworkMoreInfoTag() { return f_.lbNetworkMoreInfoTag; }
  TDeferredCallQueue* DeferredCalls() { return f_.DeferredCalls.get(); }

  // ---- widgets ----
  TVirtualTree* vsMainView() { return f_.vsMainView; }
  TVirtualTree* vsVisitedSites() { return f_.vsVisitedSites; }
  QPushButton* btShowHideHistory() { return f_.btShowHideHistory; }
  QLabel* lbNetworkInfo() { return f_.lbNetworkInfo; }
  QLabel* lbNetworkMoreInfo() { return f_.lbNetworkMoreInfo; }
  QTimer* Timer1() { return f_.Timer1; }
  QTimer* tmServiceTimer() { return f_.tmServiceTimer; }
  QSystemTrayIcon* ctiTrayIcon() { return f_.ctiTrayIcon; }
  QMenu* mnuTray() { return f_.mnuTray; }
  QFrame* pnStartUpHelp() { return f_.pnStartUpHelp; }
  QPushButton* btStartUpHintClose() { return f_.btStartUpHintClose; }

  // ---- handlers ----
  void LoadPositions() { f_.LoadPositions(); }
  void SavePositions() { f_.SavePositions(); }
  void SetAutoStart(bool Enable) { f_.SetAutoStart(Enable); }
  void SetStayOnTop(bool OnTop) { f_.SetStayOnTop(OnTop); }
  void ApplyHistorySettings() { f_.ApplyHistorySettings(); }
  int PaneHeight() const { return f_.PaneHeight(); }
  void SetPaneHeight(int h) { f_.SetPaneHeight(h); }
  int CaptionStripHeight() const { return f_.CaptionStripHeight(); }
  void UpdateHistoryButton() { f_.UpdateHistoryButton(); }
  void UpdateNetworkLabel(bool Started, bool Loaded, int Count, bool RightMissing = false) {
    f_.UpdateNetworkLabel(Started, Loaded, Count, RightMissing);
  }
  void WndProc(TMessage& Message) { f_.WndProc(Message); }
  void acOnAddSite() { f_.acOnAddSite(); }
  void CallDelayedAddSite() { f_.CallDelayedAddSite(0); }
  void acEditSiteExecute() { f_.acEditSiteExecute(); }
  void acDeleteSiteExecute() { f_.acDeleteSiteExecute(); }
  bool MainWindowUncovered() { return f_.MainWindowUncovered(); }
  bool PointerOverOwnWindow() const { return f_.PointerOverOwnWindow(); }
  void ctiTrayIconMouseDown(Qt::MouseButton Button) { f_.ctiTrayIconMouseDown(Button); }
  void mnuTrayShowClick() { f_.mnuTrayShowClick(); }
  void mnuHideClick() { f_.mnuHideClick(); }
  void mnuTrayCloseClick() { f_.mnuTrayCloseClick(); }

 private:
  TfrmMain& f_;
};

inline TfrmMainTestPeer Peer(TfrmMain& form) { return TfrmMainTestPeer(form); }
inline TfrmMainTestPeer Peer(TfrmMain* form) { return TfrmMainTestPeer(*form); }
template <class T>
TfrmMainTestPeer Peer(const std::unique_ptr<T>& form) {
  return TfrmMainTestPeer(*form);
}
