// Helpers for the catalogue tests: a hub that records what the service shows and logs, and a
// private temporary HOME with its own XDG data folder.
#pragma once

#include <string>
#include <vector>

#include "core/hub.h"

class TRecordingHub : public IHub {
 public:
  explicit TRecordingHub(int mask = 0) : mask_(mask) { InstallHub(this); }
  ~TRecordingHub() override { InstallHub(nullptr); }
  int LogMask() const override { return mask_; }
  void AddLogLine(const std::string& line) override { Log.push_back(line); }
  TProcedureHolder* PostProcDelayed(intptr_t, std::function<void(intptr_t)>) override {
    return nullptr;
  }
  int MsgBox(const std::string& Text, const std::string& Caption, unsigned) override {
    Boxes.push_back(Caption + ": " + Text);
    return IDOK;
  }
  void ShowMessage(const std::string& Text) override { Messages.push_back(Text); }

  std::vector<std::string> Log;       // lines written to the log window
  std::vector<std::string> Boxes;     // "Caption: Text" of each system message box
  std::vector<std::string> Messages;  // texts of the simple message dialog

 private:
  int mask_;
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
