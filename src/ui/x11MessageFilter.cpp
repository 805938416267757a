#include "ui/x11MessageFilter.h"

#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>
#include <xcb/xcb.h>

#include "ui/windowMessage.h"

TX11MessageFilter::TX11MessageFilter(QWidget* target) : target_(target) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* conn = x11 ? x11->connection() : nullptr;
  if (!conn) return;
  const char* name = VELMOR_WINDOW_MESSAGE_ATOM;
  xcb_intern_atom_cookie_t cookie = xcb_intern_atom(conn, 0, static_cast<uint16_t>(strlen(name)), name);
  if (xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(conn, cookie, nullptr)) {
    atom_ = reply->atom;
    free(reply);
  }
}

bool TX11MessageFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (atom_ == 0 || !target_ || eventType != "xcb_generic_event_t" || !message) return false;
  auto* ev = static_cast<xcb_generic_event_t*>(message);
  if ((ev->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
  auto* cm = reinterpret_cast<xcb_client_message_event_t*>(ev);
  if (cm->type != atom_ || cm->format != 32) return false;
  if (cm->window != static_cast<xcb_window_t>(target_->winId())) return false;
  PostWindowMessage(target_, cm->data.data32[0], cm->data.data32[1],
                    static_cast<intptr_t>(cm->data.data32[2]));
  return true;
}
