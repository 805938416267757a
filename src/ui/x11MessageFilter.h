// Window messages from other programs: an X11 client message of the atom
// _VELMOR_WINDOW_MESSAGE (format 32; data[0] message number, data[1] wParam, data[2] lParam)
// sent to the main window becomes the same posted message the program uses inside itself.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <cstdint>
#include <optional>

#include "platform/x11windows.h"

class QWidget;

// The atom's name, shared with the senders (a second start, outside tools, tests).
inline constexpr const char* VELMOR_WINDOW_MESSAGE_ATOM = "_VELMOR_WINDOW_MESSAGE";

class TX11MessageFilter : public QAbstractNativeEventFilter {
 public:
  // target: the window whose X11 window receives the messages. Does nothing unless the
  // application runs on the xcb platform.
  explicit TX11MessageFilter(QWidget* target);
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
  bool Active() const;

 private:
  QPointer<QWidget> target_;
  std::optional<platform::ClientMessageReader> reader_;
};
