// What the panel model needs of the main window beyond the hub of the core layer: the options and
// text heights it reads, the status line, the tray balloon and the main window's actions. The
// main window installs its implementation at start-up; until then a quiet one answers.
#pragma once

#include <cstdint>
#include <string>

#include "core/uCommon.h"

// Icon kinds of a tray balloon.
enum class TBalloonHintIcon { bitNone, bitInfo, bitWarning, bitError };

class IPanelHost {
 public:
  virtual ~IPanelHost() = default;
  // The option "show balloon hints" (cbShowBaloonHints).
  virtual bool ShowBaloonHints() const = 0;
  // The sample-hosts mode of the lists.
  virtual bool ShowSampleHosts() const = 0;
  // Heights of the text "aBgH" in bold and without style, measured by the main window's set-up.
  virtual int BoldTextHeight() const = 0;
  virtual int NormalTextHeight() const = 0;
  // Refreshes the status line from the panel.
  virtual void UpdateStatusBar() = 0;
  // Shows a balloon at the tray icon.
  virtual void ShowBalloonHint(const std::string& Title, const std::string& Text,
                               TBalloonHintIcon Icon, int TimeoutSeconds) = 0;
  // Is the main window the active form, and visible?
  virtual bool MainFormActiveAndVisible() const = 0;

  // ---- what the browser opener reads and sets; its own thread calls these ----
  // The option "open sites through the shell only" (cbUseShellExecuteOnly).
  virtual bool UseShellExecuteOnlyOption() const = 0;
  // Index into the browser table of the browser last reached by DDE, kept in the options.
  virtual void SetLastBrowser(int Index) = 0;
  // The program-files, local and common application-data folders.
  virtual TShellFolders ShellFolderPaths() const = 0;

  // ---- the main window's actions reached from the site list (user-interface thread) ----
  virtual void mnuHideClick() = 0;        // hides the main window to the notification area
  virtual void acEditSiteExecute() = 0;   // edits the focused site
  virtual void acAddAsNewSiteExecute() = 0;  // adds the focused network-activity row as a site
  // The text the Add Website dialog opens with.
  virtual void SetSiteDialogText(const std::string& Text) = 0;
  // Opens the Add Website dialog with that text; queued on the deferred-call queue.
  virtual void CallDelayedAddSite(intptr_t) = 0;
};

// The installed host; a quiet default (balloons off, text heights 13 and 13) answers until one is
// installed.
IPanelHost& PanelHost();
void InstallPanelHost(IPanelHost* host);  // nullptr puts the quiet one back
