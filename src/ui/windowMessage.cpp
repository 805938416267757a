/*
 * Carries window-style messages as posted Qt events of one type, registered on first use;
 * postEvent owns each event and deletes it once delivered.
 */
#include "ui/windowMessage.h"

#include <QCoreApplication>
#include <QObject>

TWindowMessageEvent::TWindowMessageEvent(unsigned msg, uintptr_t wParam, intptr_t lParam)
    : QEvent(EventType()) {
  Message.Msg = msg;
  Message.WParam = wParam;
  Message.LParam = lParam;
}

QEvent::Type TWindowMessageEvent::EventType() {
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

bool PostWindowMessage(QObject* target, unsigned msg, uintptr_t wParam, intptr_t lParam) {
  if (!target) return false;
  QCoreApplication::postEvent(target, new TWindowMessageEvent(msg, wParam, lParam));
  return true;
}
