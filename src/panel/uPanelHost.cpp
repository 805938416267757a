#include "panel/uPanelHost.h"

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
};

TQuietPanelHost quietHost;
IPanelHost* installedHost = nullptr;

}  // namespace

IPanelHost& PanelHost() { return installedHost ? *installedHost : quietHost; }

void InstallPanelHost(IPanelHost* host) { installedHost = host; }
