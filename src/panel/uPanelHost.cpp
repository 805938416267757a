/*
 * Hands out the panel's host: the one the main window installed, else a static quiet host that
 * reports options off, text heights of 13, no folders, and ignores every command. The pointer is
 * atomic because the browser opener's thread reads it.
 */
#include "panel/uPanelHost.h"

#include <atomic>

namespace {

class TQuietPanelHost : public IPanelHost {
 public:
  bool ShowBaloonHints() const override { return false; }
  bool ShowSampleHosts() const override { return false; }
  int BoldTextHeight() const override { return 13; }
  int NormalTextHeight() const override { return 13; }
  void UpdateStatusBar() override {}
  void ShowBalloonHint(const std::string&, const std::string&, TBalloonHintIcon, int) override {}
  bool MainFormActiveAndVisible() const override { return false; }
  bool UseShellExecuteOnlyOption() const override { return false; }
  void SetLastBrowser(int) override {}
  TShellFolders ShellFolderPaths() const override { return {}; }
  void mnuHideClick() override {}
  void acEditSiteExecute() override {}
  void acAddAsNewSiteExecute() override {}
  void SetSiteDialogText(const std::string&) override {}
  void CallDelayedAddSite(intptr_t) override {}
};

TQuietPanelHost quietHost;
// Read by the browser opener's thread too; installed and taken away on the user-interface thread.
std::atomic<IPanelHost*> installedHost{nullptr};

}  // namespace

IPanelHost& PanelHost() {
  // Acquire pairs with the release store, so a reader that sees the pointer also sees the host's
  // construction.
  IPanelHost* host = installedHost.load(std::memory_order_acquire);
  return host ? *host : quietHost;
}

void InstallPanelHost(IPanelHost* host) { installedHost.store(host, std::memory_order_release); }
