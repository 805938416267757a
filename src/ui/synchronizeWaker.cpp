/*
 * Bridges the platform's synchronize queue to Qt: each wake-up posts a registered event to this
 * object, and handling that event serves the queue.
 */
#include "ui/synchronizeWaker.h"

#include <QCoreApplication>
#include <QEvent>

#include "platform/thread.h"

namespace {

QEvent::Type WakeEventType() {
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

}  // namespace

TSynchronizeWaker::TSynchronizeWaker() {
  platform::SetSynchronizeWakeup(
      [this] { QCoreApplication::postEvent(this, new QEvent(WakeEventType())); });
}

// Cleared here so that no later wake-up posts to a destroyed object.
TSynchronizeWaker::~TSynchronizeWaker() { platform::SetSynchronizeWakeup({}); }

bool TSynchronizeWaker::event(QEvent* e) {
  if (e->type() == WakeEventType()) {
    platform::ServeSynchronizeQueue();
    return true;
  }
  return QObject::event(e);
}
