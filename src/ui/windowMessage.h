// The program's window messages inside the process: a posted Qt event carrying the message
// number, wParam and lParam, handled by the receiving form's WndProc.
#pragma once

#include <QEvent>
#include <cstdint>

class QObject;

struct TMessage {
  unsigned Msg = 0;
  uintptr_t WParam = 0;
  intptr_t LParam = 0;
  intptr_t Result = 0;
};

class TWindowMessageEvent : public QEvent {
 public:
  TWindowMessageEvent(unsigned msg, uintptr_t wParam, intptr_t lParam);
  static QEvent::Type EventType();
  TMessage Message;
};

// Queues the message for the target's event loop (like PostMessage); returns false without a target.
bool PostWindowMessage(QObject* target, unsigned msg, uintptr_t wParam, intptr_t lParam);
