// Helpers for the catalogue tests: a hub that records what the service shows and logs, and a
// private temporary HOME with its own XDG data folder.
#pragma once

#include <string>
#include <vector>

#include "core/hub.h"
#include "support/recordinghub.h"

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
  const std::string& Dir() const { return dir_; }
  std::string DataDir() const { return dir_ + "/data"; }
  std::string SettingsFile() const { return DataDir() + "/VelmorTracker/def_conf.vwt"; }

 private:
  std::string dir_;
  std::string oldHome_, oldData_;
  bool hadHome_ = false, hadData_ = false;
};

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& data);
