// Helpers for the catalogue tests: a hub that records what the service shows and logs, and a
// private temporary HOME with its own XDG data folder.
#pragma once

#include <string>
#include <vector>

#include "core/hub.h"
#include "support/recordinghub.h"
#include "support/tempfiles.h"

using testsupport::ReadFileText;
using testsupport::WriteFileText;

// The shared recording hub, installed while it lives.
class TRecordingHub : public testsupport::TRecordingHub {
 public:
  explicit TRecordingHub(int mask = 0) : testsupport::TRecordingHub(mask) { InstallHub(this); }
  ~TRecordingHub() override { InstallHub(nullptr); }
};

// A fresh temporary folder used as HOME and XDG_DATA_HOME=<it>/data while the object lives.
class TTempHome {
 public:
  TTempHome();
  ~TTempHome();
  const std::string& Dir() const { return temp_.Path(); }
  std::string DataDir() const { return Dir() + "/data"; }
  std::string SettingsFile() const { return DataDir() + "/VelmorTracker/def_conf.vwt"; }

 private:
  testsupport::TTempDir temp_{"catalogue"};
  std::string oldHome_, oldData_;
  bool hadHome_ = false, hadData_ = false;
};
