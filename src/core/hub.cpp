// The log gate, the deferred-call queue and the installed hub.
#include "core/hub.h"

#include <atomic>
#include <cstdio>

bool LogGateOpen(int LogMask, int Kind) {
  if (Kind == LOG_BIT_HTTP || Kind == LOG_BIT_MOUSE) return (LogMask & Kind) != 0;
  return Kind <= LogMask;
}

TProcedureHolder* TDeferredCallQueue::PostProcDelayed(intptr_t Param,
                                                      std::function<void(intptr_t)> Proc) {
  auto holder = std::make_unique<TProcedureHolder>();
  holder->Code = std::move(Proc);
  holder->Param = Param;
  TProcedureHolder* result = holder.get();
  queue_.push_back(std::move(holder));
  if (post_) post_();
  return result;
}

bool TDeferredCallQueue::ExecuteOne() {
  if (queue_.empty()) return false;
  // Off the queue before the call, so a call that posts further calls queues them behind every
  // call posted before it.
  std::unique_ptr<TProcedureHolder> holder = std::move(queue_.front());
  queue_.pop_front();
  if (holder->Code) holder->Code(holder->Param);
  return true;
}

void IHub::LogAndTell(const std::string& Text) {
  AddLogLine(Text);
  std::fprintf(stderr, "Velmor Web Tracker: %s\n", Text.c_str());
}

namespace {

// Answers until the main window installs itself: nothing logged or shown, calls kept and never
// run, message boxes answer OK.
class TSilentHub final : public IHub {
 public:
  int LogMask() const override { return 0; }
  void AddLogLine(const std::string&) override {}
  TProcedureHolder* PostProcDelayed(intptr_t Param, std::function<void(intptr_t)> Proc) override {
    return queue_.PostProcDelayed(Param, std::move(Proc));
  }
  int MsgBox(const std::string&, const std::string&, unsigned) override { return IDOK; }
  void ShowMessage(const std::string&) override {}

 private:
  TDeferredCallQueue queue_{nullptr};
};

TSilentHub& SilentHub() {
  static TSilentHub hub;
  return hub;
}

// Read by every thread (the log gate), written once at start-up.
std::atomic<IHub*> g_hub{nullptr};

}  // namespace

IHub& Hub() {
  IHub* hub = g_hub.load(std::memory_order_acquire);
  return hub ? *hub : SilentHub();
}

void InstallHub(IHub* hub) { g_hub.store(hub, std::memory_order_release); }
