// The top-level window walk and the little window management the program does, over libxcb.
//
// With a window manager running (one that answers the _NET_SUPPORTING_WM_CHECK test and keeps
// _NET_CLIENT_LIST_STACKING), the top-level windows are its managed clients, in that list's
// order; each client's frame is its ancestor that is a child of the root. Without one (a bare X
// server, or a manager without that list), they are the root's children. Either way the root lists bottom to top; we return top
// first. Override-redirect windows (menus, tooltips, drag icons) and input-only windows are left
// out of the bare walk: they are not windows a user arranges, and no manager would list them.
#include "platform/x11windows.h"

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {
namespace {

// xcb replies are allocated with malloc and must be released with free.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// Latin-1 (the STRING type of X properties) to UTF-8.
std::string Latin1ToUtf8(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // Latin-1 code points are all below 0x100 and so take two bytes: 0xE9 gives 0xC3 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Bounds both the climb up the parents and the descent under the pointer.
constexpr int kMaxParentDepth = 32;

}  // namespace

// Holds the connection, the root of the screen chosen at connect time, whether X-Resource 1.2 can
// be asked, and an atom cache shared across threads under atomMutex.
struct X11Display::Impl {
  xcb_connection_t* conn = nullptr;
  xcb_window_t root = 0;
  bool hasRes = false;
  std::mutex atomMutex;
  std::map<std::string, xcb_atom_t> atoms;

  // The server round trip runs outside the lock; two threads asking for the same new name both
  // intern it and store the same atom. A failure is not cached, so a later call tries again.
  xcb_atom_t Atom(const std::string& name) {
    {
      std::lock_guard<std::mutex> lock(atomMutex);
      auto it = atoms.find(name);
      if (it != atoms.end()) return it->second;
    }
    Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
        conn, xcb_intern_atom(conn, 0, static_cast<uint16_t>(name.size()), name.data()),
        nullptr));
    if (!r) return XCB_ATOM_NONE;
    std::lock_guard<std::mutex> lock(atomMutex);
    atoms[name] = r->atom;
    return r->atom;
  }

  xcb_get_property_cookie_t AskProperty(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) {
    // The length is counted in 32-bit units, so up to 4 MiB of the property is fetched, and it is
    // not deleted.
    return xcb_get_property(conn, 0, w, prop, type, 0, 1u << 20);
  }

  // The property's bytes, and its type; empty with type NONE when it is missing.
  std::string TakeProperty(xcb_get_property_cookie_t c, xcb_atom_t* typeOut = nullptr) {
    // A null reply (a window that is gone, or an error) reports type NONE and empty bytes.
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(conn, c, nullptr));
    if (typeOut) *typeOut = r ? r->type : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    if (!r || r->type == XCB_ATOM_NONE) return {};
    const int len = xcb_get_property_value_length(r.get());
    return std::string(static_cast<const char*>(xcb_get_property_value(r.get())),
                       static_cast<size_t>(std::max(len, 0)));
  }

  std::vector<uint32_t> TakeWords(xcb_get_property_cookie_t c) {
    const std::string bytes = TakeProperty(c);
    // Trailing bytes that do not fill a word are dropped: 10 bytes give two words.
    std::vector<uint32_t> words(bytes.size() / 4);
    if (!words.empty()) std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
  }

  // The window manager's check window, when a live manager advertises itself.
  bool WindowManagerRunning() {
    const xcb_atom_t check = Atom("_NET_SUPPORTING_WM_CHECK");
    auto onRoot = TakeWords(AskProperty(root, check, XCB_ATOM_WINDOW));
    if (onRoot.empty() || onRoot[0] == 0) return false;
    // The manager is taken as live only when the window named on the root names itself too; a
    // value left behind by a manager that exited fails, since that window is gone or lacks the
    // property.
    auto onChild = TakeWords(AskProperty(onRoot[0], check, XCB_ATOM_WINDOW));
    return !onChild.empty() && onChild[0] == onRoot[0];
  }

  // The ancestor of w that is a child of the root (w itself for an unframed window); 0 when w
  // does not exist.
  xcb_window_t FrameOf(xcb_window_t w) {
    xcb_window_t cur = w;
    for (int depth = 0; depth < kMaxParentDepth; ++depth) {
      // One tree query per level: a client whose parent is a frame that is a child of the root
      // answers that frame on the second round.
      Reply<xcb_query_tree_reply_t> t(xcb_query_tree_reply(conn, xcb_query_tree(conn, cur), nullptr));
      if (!t) return 0;
      // A parent of NONE means cur is the root itself, which is then returned as is.
      if (t->parent == root || t->parent == XCB_WINDOW_NONE) return cur;
      cur = t->parent;
    }
    // After kMaxParentDepth levels the ancestor reached so far is returned, even if it is not a
    // child of the root.
    return cur;
  }

  uint32_t ResourcePid(xcb_window_t w) {
    if (!hasRes) return 0;
    // Asks for the local process id of the client that created w.
    xcb_res_client_id_spec_t spec{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    Reply<xcb_res_query_client_ids_reply_t> r(xcb_res_query_client_ids_reply(
        conn, xcb_res_query_client_ids(conn, 1, &spec), nullptr));
    if (!r) return 0;
    for (auto it = xcb_res_query_client_ids_ids_iterator(r.get()); it.rem;
         xcb_res_client_id_value_next(&it)) {
      // Only a value carrying the pid mask with at least one word is used; its first word is the
      // pid.
      if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && it.data->length >= 4)
        return *xcb_res_client_id_value_value(it.data);
    }
    return 0;
  }

  // Facts of several client windows with the given frames (0 = find it), asked for together.
  std::vector<TopWindow> DescribeAll(const std::vector<xcb_window_t>& clients,
                                     const std::vector<xcb_window_t>& frames) {
    // Every request is sent for all windows before any reply is read, so the round trips overlap.
    // frames must have as many entries as clients; frames[i] belongs to clients[i].
    const xcb_atom_t netName = Atom("_NET_WM_NAME"), utf8 = Atom("UTF8_STRING"),
                     netPid = Atom("_NET_WM_PID");
    struct Pending {
      xcb_get_window_attributes_cookie_t attrs;
      xcb_get_geometry_cookie_t geom, clientGeom;
      xcb_translate_coordinates_cookie_t clientAt;
      xcb_get_property_cookie_t netName, name, pid;
    };
    std::vector<Pending> pending;
    pending.reserve(clients.size());
    for (size_t i = 0; i < clients.size(); ++i) {
      const xcb_window_t w = clients[i];
      pending.push_back({xcb_get_window_attributes(conn, w), xcb_get_geometry(conn, frames[i]),
                         xcb_get_geometry(conn, w), xcb_translate_coordinates(conn, w, root, 0, 0),
                         AskProperty(w, netName, utf8),
                         AskProperty(w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY),
                         AskProperty(w, netPid, XCB_ATOM_CARDINAL)});
    }
    std::vector<TopWindow> out;
    out.reserve(clients.size());
    for (size_t i = 0; i < clients.size(); ++i) {
      Pending& p = pending[i];
      Reply<xcb_get_window_attributes_reply_t> a(
          xcb_get_window_attributes_reply(conn, p.attrs, nullptr));
      Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(conn, p.geom, nullptr));
      Reply<xcb_get_geometry_reply_t> cg(xcb_get_geometry_reply(conn, p.clientGeom, nullptr));
      Reply<xcb_translate_coordinates_reply_t> at(
          xcb_translate_coordinates_reply(conn, p.clientAt, nullptr));
      // All seven replies of a window are taken before it may be skipped, so none is left unread
      // on the connection.
      std::string title = TakeProperty(p.netName);
      xcb_atom_t nameType = XCB_ATOM_NONE;
      std::string wmName = TakeProperty(p.name, &nameType);
      auto pid = TakeWords(p.pid);
      // A window whose attributes, geometries or position have no reply is left out, so the result
      // can be shorter than clients.
      if (!a || !g || !cg || !at) continue;  // gone meanwhile
      TopWindow t;
      t.window = clients[i];
      t.frame = frames[i];
      t.visible = a->map_state == XCB_MAP_STATE_VIEWABLE;
      // Only a WM_NAME of type STRING is converted from Latin-1; any other type is kept byte for
      // byte.
      if (title.empty()) title = nameType == XCB_ATOM_STRING ? Latin1ToUtf8(wmName) : wmName;
      // A title holding a NUL is cut at the first one.
      t.title = title.substr(0, title.find('\0'));
      const int border = 2 * g->border_width;
      // The border counts on both sides: x 10, width 100, border 1 gives right 112.
      t.rect = {g->x, g->y, g->x + g->width + border, g->y + g->height + border};
      // The client's origin is translated into root coordinates; its size excludes its border.
      t.client = {at->dst_x, at->dst_y, at->dst_x + cg->width, at->dst_y + cg->height};
      // The X-Resource pid is asked for only when _NET_WM_PID is absent.
      t.pid = !pid.empty() ? pid[0] : ResourcePid(clients[i]);
      out.push_back(std::move(t));
    }
    return out;
  }

  // The root's children, topmost first, without override-redirect and input-only windows;
  // with unmappedOnly, only those that are not mapped.
  std::vector<xcb_window_t> RootChildren(bool unmappedOnly) {
    // The tree lists the children bottom to top; the loop below walks it backwards for topmost
    // first, with all attribute requests sent beforehand.
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(conn, xcb_query_tree(conn, root), nullptr));
    if (!tree) return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int n = xcb_query_tree_children_length(tree.get());
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    for (int i = 0; i < n; ++i) cookies.push_back(xcb_get_window_attributes(conn, children[i]));
    std::vector<xcb_window_t> out;
    for (int i = n - 1; i >= 0; --i) {
      Reply<xcb_get_window_attributes_reply_t> a(
          xcb_get_window_attributes_reply(conn, cookies[static_cast<size_t>(i)], nullptr));
      // Windows without an attributes reply are gone and skipped.
      if (!a || a->override_redirect || a->_class == XCB_WINDOW_CLASS_INPUT_ONLY) continue;
      if (unmappedOnly && a->map_state != XCB_MAP_STATE_UNMAPPED) continue;
      out.push_back(children[i]);
    }
    return out;
  }

  bool Send(xcb_window_t dest, xcb_window_t about, xcb_atom_t type, const uint32_t data[5]) {
    xcb_client_message_event_t ev;
    std::memset(&ev, 0, sizeof ev);
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = about;
    ev.type = type;
    if (data) std::memcpy(ev.data.data32, data, sizeof ev.data.data32);
    // Messages to the root carry the substructure masks the window manager selects; any other
    // destination gets an empty mask, which delivers the event to the client that created that
    // window.
    const uint32_t mask = dest == root ? XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT |
                                             XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY
                                       : XCB_EVENT_MASK_NO_EVENT;
    // A checked request waits for the server's answer: false when it reported an error.
    Reply<xcb_generic_error_t> err(xcb_request_check(
        conn, xcb_send_event_checked(conn, 0, dest, mask, reinterpret_cast<const char*>(&ev))));
    return !err;
  }
};

std::mutex& DisplayOpeningLock() {
  // One mutex for the whole process, built on first use and shared by X11Display and the exported
  // entries.
  static std::mutex lock;
  return lock;
}

X11Display::X11Display(const std::string& displayName) : impl_(new Impl) {
  int screenNum = 0;
  {
    std::lock_guard<std::mutex> opening(DisplayOpeningLock());
    // An empty name passes null, so xcb takes the display from $DISPLAY; screenNum receives its
    // screen.
    impl_->conn = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNum);
  }
  // On failure the connection object is kept for the destructor and root stays 0, so Connected
  // answers false.
  if (xcb_connection_has_error(impl_->conn)) return;
  auto it = xcb_setup_roots_iterator(xcb_get_setup(impl_->conn));
  for (int i = 0; i < screenNum && it.rem; ++i) xcb_screen_next(&it);
  if (it.rem) impl_->root = it.data->root;
  // The client-id query needs X-Resource 1.2; hasRes stays false for older servers or when the
  // extension is absent.
  const xcb_query_extension_reply_t* res = xcb_get_extension_data(impl_->conn, &xcb_res_id);
  if (res && res->present) {
    Reply<xcb_res_query_version_reply_t> v(
        xcb_res_query_version_reply(impl_->conn, xcb_res_query_version(impl_->conn, 1, 2), nullptr));
    impl_->hasRes = v && (v->server_major > 1 || (v->server_major == 1 && v->server_minor >= 2));
  }
}

X11Display::~X11Display() {
  // xcb_connect hands back an object even when connecting fails, and it is freed here.
  if (impl_->conn) xcb_disconnect(impl_->conn);
  delete impl_;
}

bool X11Display::Connected() const {
  return impl_->conn && !xcb_connection_has_error(impl_->conn) && impl_->root != 0;
}

std::vector<TopWindow> X11Display::TopLevelWindows() {
  if (!Connected()) return {};
  Impl& d = *impl_;
  std::vector<xcb_window_t> clients, frames;
  xcb_atom_t listType = XCB_ATOM_NONE;
  std::vector<uint32_t> stacking;
  // The stacking list is read only when the manager check passes; otherwise listType stays NONE
  // and the bare walk is taken.
  if (d.WindowManagerRunning()) {
    const std::string list = d.TakeProperty(
        d.AskProperty(d.root, d.Atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW), &listType);
    stacking.resize(list.size() / 4);
    if (!stacking.empty()) std::memcpy(stacking.data(), list.data(), stacking.size() * 4);
  }
  if (listType == XCB_ATOM_WINDOW) {
    // The list runs bottom to top, so it is walked backwards; clients whose frame lookup answers 0
    // are gone and dropped.
    for (auto it = stacking.rbegin(); it != stacking.rend(); ++it) {
      if (xcb_window_t frame = d.FrameOf(*it)) {
        clients.push_back(*it);
        frames.push_back(frame);
      }
    }
  } else {
    // No manager, or one that keeps no stacking list: the root's children as they stand.
    clients = d.RootChildren(false);
    // In the bare walk each window is its own frame.
    frames = clients;
  }
  return d.DescribeAll(clients, frames);
}

std::optional<TopWindow> X11Display::Describe(WindowId w) {
  if (!Connected() || w == 0) return std::nullopt;
  const xcb_window_t frame = impl_->FrameOf(w);
  if (!frame) return std::nullopt;
  // Empty when the window disappeared between the frame lookup and the description.
  auto all = impl_->DescribeAll({w}, {frame});
  if (all.empty()) return std::nullopt;
  return all.front();
}

bool X11Display::SendClientMessage(WindowId target, const std::string& type,
                                   const uint32_t data[5]) {
  if (!Connected() || target == 0) return false;
  // The atom is created when the server lacks it, so NONE here means interning failed.
  const xcb_atom_t atom = impl_->Atom(type);
  if (atom == XCB_ATOM_NONE) return false;
  return impl_->Send(target, target, atom, data);
}

std::optional<uint32_t> X11Display::CardinalProperty(WindowId w, const std::string& property) {
  if (!Connected() || w == 0) return std::nullopt;
  const xcb_atom_t atom = impl_->Atom(property);
  if (atom == XCB_ATOM_NONE) return std::nullopt;
  // A property of another type yields no value, hence none.
  const std::vector<uint32_t> words =
      impl_->TakeWords(impl_->AskProperty(w, atom, XCB_ATOM_CARDINAL));
  if (words.empty()) return std::nullopt;
  return words.front();
}

bool X11Display::BringToFront(WindowId w) {
  if (!Connected() || w == 0) return false;
  Impl& d = *impl_;
  // The manager check is made before restacking, so the focus step below knows which case applies.
  const bool managed = d.WindowManagerRunning();
  // Under a manager the request on the client window reaches the manager, which restacks the
  // frame; on a bare server it restacks the window itself.
  const uint32_t above = XCB_STACK_MODE_ABOVE;
  Reply<xcb_generic_error_t> err(xcb_request_check(
      d.conn, xcb_configure_window_checked(d.conn, w, XCB_CONFIG_WINDOW_STACK_MODE, &above)));
  // An error here means the window does not exist; the activation message and focus are then not
  // attempted.
  if (err) return false;
  // Source indication 2: a request on behalf of the user, as pagers and task bars send it.
  const uint32_t activate[5] = {2, XCB_CURRENT_TIME, 0, 0, 0};
  // Its result is ignored: the restack above already succeeded.
  d.Send(d.root, w, d.Atom("_NET_ACTIVE_WINDOW"), activate);
  Reply<xcb_get_window_attributes_reply_t> attrs(
      xcb_get_window_attributes_reply(d.conn, xcb_get_window_attributes(d.conn, w), nullptr));
  if (!managed && attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE) {
    // Nobody else hands out the focus on a bare server (and only a viewable window takes it).
    err.reset(xcb_request_check(
        d.conn, xcb_set_input_focus_checked(d.conn, XCB_INPUT_FOCUS_PARENT, w, XCB_CURRENT_TIME)));
  }
  // Pushes out any request still buffered before returning.
  xcb_flush(d.conn);
  return true;
}

std::optional<FrameExtents> X11Display::RequestFrameExtents(WindowId w, int limitMs) {
  if (!Connected() || w == 0) return std::nullopt;
  Impl& d = *impl_;
  if (!d.WindowManagerRunning()) return std::nullopt;
  const xcb_atom_t request = d.Atom("_NET_REQUEST_FRAME_EXTENTS");
  const xcb_atom_t extents = d.Atom("_NET_FRAME_EXTENTS");
  const std::vector<uint32_t> supported =
      d.TakeWords(d.AskProperty(d.root, d.Atom("_NET_SUPPORTED"), XCB_ATOM_ATOM));
  // The request is sent only when the manager lists _NET_REQUEST_FRAME_EXTENTS in _NET_SUPPORTED.
  if (request == XCB_ATOM_NONE || extents == XCB_ATOM_NONE ||
      std::find(supported.begin(), supported.end(), request) == supported.end())
    return std::nullopt;
  // What an earlier framing left on the window may no longer be right: only the answer counts.
  Reply<xcb_generic_error_t> err(
      xcb_request_check(d.conn, xcb_delete_property_checked(d.conn, w, extents)));
  if (err) return std::nullopt;  // no such window
  // Sent to the root with w as its subject, which is how the manager receives it.
  if (!d.Send(d.root, w, request, nullptr)) return std::nullopt;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  // Polls every 2 ms until four words appear: a limit of 100 allows about 50 polls; a limit of 0
  // or less still polls once.
  for (;;) {
    const std::vector<uint32_t> e = d.TakeWords(d.AskProperty(w, extents, XCB_ATOM_CARDINAL));
    if (e.size() == 4) {
      // The property's words come in left, right, top, bottom order, the order of FrameExtents'
      // fields.
      return FrameExtents{static_cast<int>(e[0]), static_cast<int>(e[1]), static_cast<int>(e[2]),
                          static_cast<int>(e[3])};
    }
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void SyncConnection(void* connection) {
  auto* c = static_cast<xcb_connection_t*>(connection);
  if (!c || xcb_connection_has_error(c)) return;
  // A request with a reply: the server answers it after everything sent before it.
  Reply<xcb_get_input_focus_reply_t> r(
      xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

bool SetCardinalProperty(void* connection, WindowId w, const std::string& property,
                         uint32_t value) {
  auto* c = static_cast<xcb_connection_t*>(connection);
  if (!c || xcb_connection_has_error(c) || w == 0) return false;
  // Interned on the caller's connection each time; the cache of X11Display is not used here.
  Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(property.size()), property.data()), nullptr));
  if (!atom) return false;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom->atom, XCB_ATOM_CARDINAL, 32, 1, &value);
  // A positive flush means the request went out, not that the server accepted it.
  return xcb_flush(c) > 0;
}

std::vector<WindowId> X11Display::PointerWindows() {
  std::vector<WindowId> path;
  if (!Connected()) return path;
  xcb_window_t cur = impl_->root;
  for (int depth = 0; depth < kMaxParentDepth; ++depth) {
    // Each query names the child of cur that holds the pointer; the descent stops at the deepest
    // window, when the pointer is on another screen, or after kMaxParentDepth levels.
    Reply<xcb_query_pointer_reply_t> r(
        xcb_query_pointer_reply(impl_->conn, xcb_query_pointer(impl_->conn, cur), nullptr));
    if (!r || !r->same_screen || r->child == XCB_WINDOW_NONE) break;
    cur = r->child;
    path.push_back(cur);
  }
  return path;
}

std::vector<WindowId> X11Display::UnmappedRootChildren() {
  if (!Connected()) return {};
  return impl_->RootChildren(true);
}

ClientMessageReader::ClientMessageReader(void* connection, const std::string& type) {
  auto* conn = static_cast<xcb_connection_t*>(connection);
  // A broken or null connection leaves atom_ at 0, so Active answers false.
  if (!conn || xcb_connection_has_error(conn)) return;
  Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
      conn, xcb_intern_atom(conn, 0, static_cast<uint16_t>(type.size()), type.data()), nullptr));
  if (r) atom_ = r->atom;
}

std::optional<ClientMessage> ClientMessageReader::Decode(const void* event) const {
  if (atom_ == 0 || !event) return std::nullopt;
  const auto* ev = static_cast<const xcb_generic_event_t*>(event);
  // The high bit marks an event another client sent.
  if ((ev->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return std::nullopt;
  const auto* cm = static_cast<const xcb_client_message_event_t*>(event);
  // Only 32-bit messages are decoded; all five data words are copied.
  if (cm->type != atom_ || cm->format != 32) return std::nullopt;
  ClientMessage m;
  m.window = cm->window;
  std::memcpy(m.data, cm->data.data32, sizeof m.data);
  return m;
}

PropertyChangeReader::PropertyChangeReader(void* connection, const std::string& property) {
  auto* conn = static_cast<xcb_connection_t*>(connection);
  if (!conn || xcb_connection_has_error(conn)) return;
  Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
      conn, xcb_intern_atom(conn, 0, static_cast<uint16_t>(property.size()), property.data()),
      nullptr));
  if (r) atom_ = r->atom;
}

std::optional<WindowId> PropertyChangeReader::Decode(const void* event) const {
  if (atom_ == 0 || !event) return std::nullopt;
  const auto* ev = static_cast<const xcb_generic_event_t*>(event);
  // As above, property notifications sent by another client also match.
  if ((ev->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return std::nullopt;
  const auto* pn = static_cast<const xcb_property_notify_event_t*>(event);
  // Both a new value and a deletion report the window: the notification's state is not looked at.
  if (pn->atom != atom_) return std::nullopt;
  return pn->window;
}

bool IsBreakKeySym(uint32_t KeySym) {
  constexpr uint32_t kBreak = 0xff6b;  // XK_Break of the X11 key symbols
  return KeySym == kBreak;
}

}  // namespace platform

// Lock and unlock must come in pairs from the same thread, as std::mutex requires.
void VwtLockDisplayOpening(void) { platform::DisplayOpeningLock().lock(); }

void VwtUnlockDisplayOpening(void) { platform::DisplayOpeningLock().unlock(); }
