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
struct xcb_connection_t;

// The atom's name, shared with the senders (a second start, outside tools, tests).
inline constexpr const char* VELMOR_WINDOW_MESSAGE_ATOM = "_VELMOR_WINDOW_MESSAGE";

// The property of the main window that counts the show requests it has answered; a second start
// waits for it to change.
inline constexpr const char* VELMOR_SHOWN_ATOM = "_VELMOR_SHOWN";

// The widget's present native window, made when it has none. A change of some window flags
// (stay on top) makes the toolkit replace a shown window's native window while the widget's own
// id keeps the old one, so every X11 use of a window asks here.
platform::WindowId NativeWindowOf(QWidget* w);

// The toolkit's own X connection; null off the xcb platform.
xcb_connection_t* ToolkitConnection();

// Sets VELMOR_SHOWN_ATOM of the widget's native window to Count (on the xcb platform).
void AnswerShowRequest(QWidget* w, uint32_t Count);

// Only the two messages other programs may send get through: WM_MSG_CLOSEFROMOUTSIDE and
// WM_MSG_SHOW_RUNNING_INSTANCE (their handlers check the pair 1981/801); any other number sent to
// the target from outside is dropped.
class TX11MessageFilter : public QAbstractNativeEventFilter {
 public:
  // target: the window whose X11 window (its present one) receives the messages. Does nothing
  // unless the application runs on the xcb platform.
  explicit TX11MessageFilter(QWidget* target);
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
  bool Active() const;

 private:
  QPointer<QWidget> target_;
  std::optional<platform::ClientMessageReader> reader_;
};
