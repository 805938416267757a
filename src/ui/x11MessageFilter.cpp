/*
 * Connects the main window to other programs over X11: client messages of the shared atom become
 * posted window messages, and show requests are answered through a window property.
 */
#include "ui/x11MessageFilter.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include "core/uVWTWindowMSGconsts.h"
#include "ui/windowMessage.h"

platform::WindowId NativeWindowOf(QWidget* w) {
  if (!w) return 0;
  w->winId();  // makes the native window when the widget has none
  QWindow* handle = w->windowHandle();
  // Gives 0 when there is no widget or window handle.
  return handle ? static_cast<platform::WindowId>(handle->winId()) : 0;
}

xcb_connection_t* ToolkitConnection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

void AnswerShowRequest(QWidget* w, uint32_t Count) {
  // Off the xcb platform there is no connection and nothing is set.
  if (xcb_connection_t* c = ToolkitConnection())
    platform::SetCardinalProperty(c, NativeWindowOf(w), VELMOR_SHOWN_ATOM, Count);
}

TX11MessageFilter::TX11MessageFilter(QWidget* target) : target_(target) {
  // Off the xcb platform no reader is made, so Active is false and the filter lets every event
  // pass.
  if (xcb_connection_t* c = ToolkitConnection()) reader_.emplace(c, VELMOR_WINDOW_MESSAGE_ATOM);
}

bool TX11MessageFilter::Active() const { return reader_ && reader_->Active(); }

bool TX11MessageFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (!Active() || !target_ || eventType != platform::kNativeX11EventType) return false;
  const std::optional<platform::ClientMessage> m = reader_->Decode(message);
  if (!m) return false;
  const QWindow* handle = target_->windowHandle();
  // Messages to any other window, or arriving before the target has a native window, are left for
  // Qt to handle.
  if (!handle || !handle->handle() || m->window != static_cast<platform::WindowId>(handle->winId()))
    return false;
  // A message to the target with any other number is consumed here (true) and never posted.
  if (m->data[0] != WM_MSG_CLOSEFROMOUTSIDE && m->data[0] != WM_MSG_SHOW_RUNNING_INSTANCE)
    return true;
  PostWindowMessage(target_, m->data[0], m->data[1], static_cast<intptr_t>(m->data[2]));
  return true;
}
