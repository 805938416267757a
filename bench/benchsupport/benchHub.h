// A hub for benchmarks: no log, no boxes, and calls handed to it are dropped, so nothing piles up
// across iterations.
#pragma once

#include <functional>
#include <string>

#include "core/hub.h"

class TBenchHub : public IHub {
 public:
  int LogMask() const override { return 0; }
  void AddLogLine(const std::string&) override {}
  TProcedureHolder* PostProcDelayed(intptr_t, std::function<void(intptr_t)>) override {
    return nullptr;
  }
  int MsgBox(const std::string&, const std::string&, unsigned) override { return IDOK; }
  void ShowMessage(const std::string&) override {}
};
