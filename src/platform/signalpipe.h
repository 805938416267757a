// The signals that end the program the way the end of the session does (SIGTERM from the
// session, SIGINT and SIGHUP from the terminal it was started in), turned into bytes on a pipe
// whose read end an event loop can watch: a signal handler may do nothing more than write.
#pragma once

#include <memory>

namespace platform {

class SignalPipe {
 public:
  // Installs the handlers. One pipe serves the process; it stays open for the process's life,
  // as a handler may still write to it while an object goes.
  SignalPipe();
  // Puts back what handled the signals before.
  ~SignalPipe();
  SignalPipe(const SignalPipe&) = delete;
  SignalPipe& operator=(const SignalPipe&) = delete;

  // The pipe's read end (non-blocking), or -1 when no pipe could be made (the signals then keep
  // what handled them before).
  int ReadDescriptor() const;
  // Empties the pipe; the last signal that arrived since the previous call, 0 when none did.
  int TakeSignal();

 private:
  struct Saved;  // what handled the signals before; none when nothing was installed
  std::unique_ptr<Saved> saved_;
};

}  // namespace platform
