// A hub for tests of code that logs, posts deferred calls or shows message boxes: it answers
// with the log mask it was given and records what it is asked to do.
//
// Usage:
//   testsupport::TRecordingHub hub(2);      // log mask 2
//   testsupport::THubInstalled installed(hub);
//   ... code under test ...
//   EXPECT_EQ(hub.lines, ...);  hub.boxes, hub.messages; hub.queue.ExecuteOne() runs a call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/hub.h"

namespace testsupport {

class TRecordingHub : public IHub {
 public:
  explicit TRecordingHub(int mask = 0) : mask_(mask) {}
  int LogMask() const override { return mask_; }
  void AddLogLine(const std::string& line) override { lines.push_back(line); }
  TProcedureHolder* PostProcDelayed(intptr_t Param, std::function<void(intptr_t)> Proc) override {
    return queue.PostProcDelayed(Param, std::move(Proc));
  }
  int MsgBox(const std::string& Text, const std::string& Caption, unsigned Flags) override {
    boxes.push_back({Text, Caption, Flags});
    return answer;
  }
  void ShowMessage(const std::string& Text) override { messages.push_back(Text); }

  struct Box {
    std::string text, caption;
    unsigned flags;
  };
  std::vector<std::string> lines;     // log lines, in order
  std::vector<Box> boxes;             // message boxes, in order
  std::vector<std::string> messages;  // simple message dialogs, in order
  int answer = IDOK;                  // what every message box answers
  TDeferredCallQueue queue{nullptr};  // calls posted, run only when a test runs them

 private:
  int mask_;
};

// Installs a hub for one scope and puts the silent one back at its end.
class THubInstalled {
 public:
  explicit THubInstalled(IHub& hub) { InstallHub(&hub); }
  ~THubInstalled() { InstallHub(nullptr); }
  THubInstalled(const THubInstalled&) = delete;
  THubInstalled& operator=(const THubInstalled&) = delete;
};

}  // namespace testsupport
