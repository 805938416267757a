/*
 * Creates and changes plain X windows over one XCB connection for tests, and waits for client
 * messages sent to them. The constructor records the first screen's root window only when the
 * connection works, and Connected reads that. Most changes are flushed right away. Create ends
 * with Sync, a round trip, so the window and its properties exist on the server before it returns.
 * WaitClientMessage reads the event queue and discards every event that is not a client message.
 */
#include "support/testwindows.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace testsupport {

TTestWindows::TTestWindows(const std::string& display) {
  conn_ = xcb_connect(display.c_str(), nullptr);
  if (!xcb_connection_has_error(conn_))
    root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
}

TTestWindows::~TTestWindows() { xcb_disconnect(conn_); }

// root_ stays 0 when the connection failed in the constructor.
bool TTestWindows::Connected() const { return root_ != 0 && !xcb_connection_has_error(conn_); }

uint32_t TTestWindows::OwnPid() { return static_cast<uint32_t>(getpid()); }

// Interns the atom, creating it if needed; 0 when no reply came.
uint32_t TTestWindows::Atom(const char* name) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
      conn_, xcb_intern_atom(conn_, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
  const uint32_t a = r ? r->atom : 0;
  free(r);
  return a;
}

uint32_t TTestWindows::Create(const std::string& title, int x, int y, int w, int h, bool map,
                              uint32_t pid, bool overrideRedirect) {
  const xcb_window_t win = xcb_generate_id(conn_);
  const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
  // XCB takes values in the order of their mask bits: background pixel, then override-redirect.
  const uint32_t values[] = {s->white_pixel, overrideRedirect ? 1u : 0u};
  xcb_create_window(conn_, XCB_COPY_FROM_PARENT, win, root_, static_cast<int16_t>(x),
                    static_cast<int16_t>(y), static_cast<uint16_t>(w), static_cast<uint16_t>(h),
                    0, XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  // WM_NORMAL_HINTS: user-specified position and size, so a window manager keeps them.
  uint32_t hints[18] = {};
  hints[0] = 1 | 2 | 4 | 8;
  hints[1] = static_cast<uint32_t>(x);
  hints[2] = static_cast<uint32_t>(y);
  hints[3] = static_cast<uint32_t>(w);
  hints[4] = static_cast<uint32_t>(h);
  xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_NORMAL_HINTS,
                      XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
  if (!title.empty()) SetTitle(win, title);
  // A pid of 0 leaves _NET_WM_PID unset.
  if (pid != 0)
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, win, Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL,
                        32, 1, &pid);
  if (map) xcb_map_window(conn_, win);
  Sync();
  return win;
}

// Sets both the UTF-8 _NET_WM_NAME and the legacy WM_NAME to the same bytes.
void TTestWindows::SetTitle(uint32_t w, const std::string& utf8Title) {
  xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"),
                      8, static_cast<uint32_t>(utf8Title.size()), utf8Title.data());
  SetLegacyTitle(w, utf8Title);
}

void TTestWindows::SetLegacyTitle(uint32_t w, const std::string& latin1) {
  xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      static_cast<uint32_t>(latin1.size()), latin1.data());
  xcb_flush(conn_);
}

void TTestWindows::Map(uint32_t w) {
  xcb_map_window(conn_, w);
  xcb_flush(conn_);
}

void TTestWindows::Unmap(uint32_t w) {
  xcb_unmap_window(conn_, w);
  xcb_flush(conn_);
}

void TTestWindows::Move(uint32_t w, int x, int y, int width, int height) {
  // The order matches the mask bits X, Y, WIDTH, HEIGHT.
  const uint32_t v[] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                        static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
  xcb_configure_window(conn_, w,
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                           XCB_CONFIG_WINDOW_HEIGHT,
                       v);
  xcb_flush(conn_);
}

void TTestWindows::Raise(uint32_t w) {
  const uint32_t v = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(conn_, w, XCB_CONFIG_WINDOW_STACK_MODE, &v);
  xcb_flush(conn_);
}

void TTestWindows::Lower(uint32_t w) {
  const uint32_t v = XCB_STACK_MODE_BELOW;
  xcb_configure_window(conn_, w, XCB_CONFIG_WINDOW_STACK_MODE, &v);
  xcb_flush(conn_);
}

void TTestWindows::Destroy(uint32_t w) {
  xcb_destroy_window(conn_, w);
  xcb_flush(conn_);
}

// GetInputFocus serves as a round trip: once its reply arrives, the server has handled every
// earlier request.
void TTestWindows::Sync() { free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }

std::optional<TClientMessage> TTestWindows::WaitClientMessage(int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    while (xcb_generic_event_t* e = xcb_poll_for_event(conn_)) {
      // The top bit marks an event sent by SendEvent and is masked off so that those count too.
      if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
        auto* cm = reinterpret_cast<xcb_client_message_event_t*>(e);
        TClientMessage m;
        m.window = cm->window;
        std::memcpy(m.data, cm->data.data32, sizeof m.data);
        // The type is kept before the event is freed, then resolved to its atom name.
        const xcb_atom_t type = cm->type;
        free(e);
        xcb_get_atom_name_reply_t* n =
            xcb_get_atom_name_reply(conn_, xcb_get_atom_name(conn_, type), nullptr);
        if (n)
          m.type.assign(xcb_get_atom_name_name(n),
                        static_cast<size_t>(xcb_get_atom_name_name_length(n)));
        free(n);
        return m;
      }
      free(e);
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    // Ends on timeout or a broken connection.
    if (left <= 0 || xcb_connection_has_error(conn_)) return std::nullopt;
    pollfd p{xcb_get_file_descriptor(conn_), POLLIN, 0};
    // Waits at most 50 ms at a time, then checks the queue again.
    poll(&p, 1, static_cast<int>(left > 50 ? 50 : left));
  }
}

}  // namespace testsupport
