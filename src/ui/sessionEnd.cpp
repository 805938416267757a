#include "ui/sessionEnd.h"

#include <poll.h>

#include <QEvent>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

TSessionEndWatcher::TSessionEndWatcher(QObject* parent) : QObject(parent) {
  if (endSignals_.ReadDescriptor() >= 0) {
    notifier_ = new QSocketNotifier(endSignals_.ReadDescriptor(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TSessionEndWatcher::readSignal);
  }
  if (qGuiApp) {
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager&) { emit queryEndSession(); }, Qt::DirectConnection);
  }
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

TSessionEndWatcher::~TSessionEndWatcher() = default;

bool TSessionEndWatcher::eventFilter(QObject* watched, QEvent* e) {
  // Left alone, the Quit event would close the windows (the main window hides to the tray) and
  // end the loop without the saving that belongs to the end of the session.
  if (e->type() == QEvent::Quit && watched == QCoreApplication::instance() &&
      !(ProgramEnded && ProgramEnded())) {
    emit terminateRequested();
    return true;
  }
  return QObject::eventFilter(watched, e);
}

bool TSessionEndWatcher::EndSignalWaiting() const {
  pollfd p{endSignals_.ReadDescriptor(), POLLIN, 0};
  return p.fd >= 0 && poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

void TSessionEndWatcher::readSignal() {
  if (endSignals_.TakeSignal() != 0) emit terminateRequested();
}
