/*
 * Turns SIGTERM, SIGINT and SIGHUP into bytes on one process-wide non-blocking pipe. The handler
 * writes the signal number as one byte, and an event loop watching the read end drains it with
 * TakeSignal. The pipe is made once and never closed. Each SignalPipe object, when the pipe
 * exists, installs the handlers and keeps the earlier actions so its destructor can put them back.
 */
#include "platform/signalpipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <mutex>

namespace platform {
namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kSignalCount = sizeof kEndSignals / sizeof kEndSignals[0];

int g_pipe[2] = {-1, -1};

void OnEndSignal(int sig) {
  // write may change errno, and the interrupted code may still be reading its own errno.
  const int savedErrno = errno;
  const char c = static_cast<char>(sig);
  if (g_pipe[1] >= 0) {
    const ssize_t n = write(g_pipe[1], &c, 1);
    (void)n;  // a full pipe already holds a signal to act on
  }
  errno = savedErrno;
}

bool MakePipe() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_pipe[0] = g_pipe[1] = -1;
  });
  return g_pipe[0] >= 0;
}

}  // namespace

struct SignalPipe::Saved {
  struct sigaction before[kSignalCount];
};

SignalPipe::SignalPipe() {
  if (!MakePipe()) return;
  saved_ = std::make_unique<Saved>();
  struct sigaction sa {};
  sa.sa_handler = OnEndSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int i = 0; i < kSignalCount; ++i) sigaction(kEndSignals[i], &sa, &saved_->before[i]);
}

SignalPipe::~SignalPipe() {
  if (!saved_) return;
  for (int i = 0; i < kSignalCount; ++i) sigaction(kEndSignals[i], &saved_->before[i], nullptr);
}

int SignalPipe::ReadDescriptor() const { return saved_ ? g_pipe[0] : -1; }

int SignalPipe::TakeSignal() {
  if (!saved_) return 0;
  int last = 0;
  char buf[16];
  for (;;) {
    const ssize_t n = read(g_pipe[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Only the last byte read counts, so earlier signals drained in the same call are dropped.
    last = static_cast<unsigned char>(buf[n - 1]);
  }
  return last;
}

}  // namespace platform
