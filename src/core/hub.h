// What the lower layers need of the main window: the log gate and log window, the deferred-call
// queue and the simple message dialog. The main window installs the implementation at start-up;
// tests install their own.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

// Log kinds: levels 1 and 2, bits 16 and 32.
constexpr int LOG_LEVEL_EVENTS = 1;
constexpr int LOG_LEVEL_DETAIL = 2;
constexpr int LOG_BIT_HTTP = 16;
constexpr int LOG_BIT_MOUSE = 32;

// The gate: kinds 16 and 32 are bits tested against the mask, every other kind a level.
bool LogGateOpen(int LogMask, int Kind);

// One queued call: a procedure taking one pointer-sized integer, and its argument.
struct TProcedureHolder {
  std::function<void(intptr_t)> Code;
  intptr_t Param = 0;
};

// The deferred-call queue: first in, first out, one call per ExecuteOne.
class TDeferredCallQueue {
 public:
  // `post` posts the message that will make the owner call ExecuteOne once.
  explicit TDeferredCallQueue(std::function<void()> post) : post_(std::move(post)) {}
  TProcedureHolder* PostProcDelayed(intptr_t Param, std::function<void(intptr_t)> Proc);
  // Runs the first queued call, if any. Returns false when the queue was empty.
  bool ExecuteOne();
  size_t Count() const { return queue_.size(); }

 private:
  std::function<void()> post_;
  std::deque<std::unique_ptr<TProcedureHolder>> queue_;
};

class IHub {
 public:
  virtual ~IHub() = default;
  // The log mask; never changes after start-up, so any thread may read it.
  virtual int LogMask() const = 0;
  bool LogEnabled(int Kind) const { return LogGateOpen(LogMask(), Kind); }
  // Appends one line to the log window (user-interface thread only).
  virtual void AddLogLine(const std::string& line) = 0;
  // Writes Text as a line of the log window and to standard error, for what the user must hear
  // of where no box is wanted (user-interface thread only).
  void LogAndTell(const std::string& Text);
  virtual TProcedureHolder* PostProcDelayed(intptr_t Param, std::function<void(intptr_t)> Proc) = 0;
  // The system message box: returns the button pressed (1 OK, 2 Cancel, ...).
  virtual int MsgBox(const std::string& Text, const std::string& Caption, unsigned Flags) = 0;
  // The simple message dialog: modal, the application's title, one OK button.
  virtual void ShowMessage(const std::string& Text) = 0;
};

// The installed hub. Before anything is installed a silent one answers: mask 0, nothing shown,
// calls queued and never run, message boxes answer 1.
IHub& Hub();
void InstallHub(IHub* hub);  // nullptr puts the silent one back

// Message box flags and results as the program uses them.
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
