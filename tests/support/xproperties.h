// Reading what the X server holds about windows, on an own connection: atoms, 32-bit properties,
// and what the window manager publishes (its stacking, a window's allowed actions and state).
//
// Usage (#include "support/xproperties.h", link xcb):
//   testsupport::TXProperties x(display);  ASSERT_TRUE(x.Connected());
//   std::vector<uint32_t> owner = x.Words(window, "WM_TRANSIENT_FOR");
#pragma once

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace testsupport {

class TXProperties {
 public:
  explicit TXProperties(const std::string& display)
      : conn_(xcb_connect(display.c_str(), nullptr)) {}
  ~TXProperties() { xcb_disconnect(conn_); }
  TXProperties(const TXProperties&) = delete;
  TXProperties& operator=(const TXProperties&) = delete;

  bool Connected() const { return xcb_connection_has_error(conn_) == 0; }
  xcb_connection_t* Connection() const { return conn_; }
  uint32_t Root() const { return xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root; }

  xcb_atom_t Atom(const char* name) {
    auto* r = xcb_intern_atom_reply(
        conn_, xcb_intern_atom(conn_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : 0;
    free(r);
    return a;
  }

  // A property of 32-bit items (at most 64 of them); empty when the window has none.
  std::vector<uint32_t> Words(uint32_t window, const char* property) {
    std::vector<uint32_t> out;
    auto* r = xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, window, Atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
        nullptr);
    if (r && r->format == 32) {
      const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
      out.assign(v, v + xcb_get_property_value_length(r) / 4);
    }
    free(r);
    return out;
  }
  // The first item, 0 when there is none.
  uint32_t Word(uint32_t window, const char* property) {
    const std::vector<uint32_t> w = Words(window, property);
    return w.empty() ? 0 : w.front();
  }

  // The window manager's frames from bottom to top, by their client windows.
  std::vector<uint32_t> Stacking() { return Words(Root(), "_NET_CLIENT_LIST_STACKING"); }

  bool Allows(uint32_t window, const char* action) {
    const std::vector<uint32_t> actions = Words(window, "_NET_WM_ALLOWED_ACTIONS");
    return std::find(actions.begin(), actions.end(), Atom(action)) != actions.end();
  }

  // A window's rectangle on the screen: the client area, or with the frame the window manager put
  // around it (its _NET_FRAME_EXTENTS: left, right, top, bottom). Empty when the window is gone.
  struct TRect {
    int X = 0, Y = 0, Width = 0, Height = 0;
    int CentreX() const { return X + Width / 2; }
    int CentreY() const { return Y + Height / 2; }
  };
  TRect ClientRect(uint32_t window) {
    TRect out;
    auto* g = xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, window), nullptr);
    auto* t = xcb_translate_coordinates_reply(
        conn_, xcb_translate_coordinates(conn_, window, Root(), 0, 0), nullptr);
    if (g && t) out = TRect{t->dst_x, t->dst_y, g->width, g->height};
    free(g);
    free(t);
    return out;
  }
  TRect FrameRect(uint32_t window) {
    TRect r = ClientRect(window);
    const std::vector<uint32_t> e = Words(window, "_NET_FRAME_EXTENTS");
    if (e.size() == 4) {
      r.X -= static_cast<int>(e[0]);
      r.Y -= static_cast<int>(e[2]);
      r.Width += static_cast<int>(e[0] + e[1]);
      r.Height += static_cast<int>(e[2] + e[3]);
    }
    return r;
  }

  // ICCCM's state of a client window as the window manager keeps it: 1 normal, 3 iconic (on the
  // taskbar), 0 withdrawn (hidden).
  uint32_t WmState(uint32_t window) { return Word(window, "WM_STATE"); }

 private:
  xcb_connection_t* conn_;
};

}  // namespace testsupport
