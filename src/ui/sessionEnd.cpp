#include "ui/sessionEnd.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
int g_pipe[2] = {-1, -1};

// Signals that end the program the way the end of the session does: SIGTERM from the session,
// SIGINT and SIGHUP from the terminal it was started in.
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

void OnSigTerm(int) {
  const char c = 'T';
  if (g_pipe[1] >= 0) {
    ssize_t n = write(g_pipe[1], &c, 1);
    (void)n;
  }
}
}  // namespace

TSessionEndWatcher::TSessionEndWatcher(QObject* parent) : QObject(parent) {
  if (g_pipe[0] < 0 && pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_pipe[0] = g_pipe[1] = -1;
  }
  if (g_pipe[0] >= 0) {
    notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TSessionEndWatcher::readSignal);
    struct sigaction sa {};
    sa.sa_handler = OnSigTerm;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : kEndSignals) sigaction(sig, &sa, nullptr);
  }
  if (qGuiApp) {
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager&) { emit queryEndSession(); }, Qt::DirectConnection);
  }
}

TSessionEndWatcher::~TSessionEndWatcher() {
  if (notifier_) {
    for (int sig : kEndSignals) signal(sig, SIG_DFL);
  }
}

void TSessionEndWatcher::readSignal() {
  char buf[16];
  bool got = false;
  while (read(g_pipe[0], buf, sizeof buf) > 0) got = true;
  if (got) emit terminateRequested();
}
