/*
 * Starts a private Xvfb, an openbox window manager and a trayer notification area as child
 * processes, and in each constructor waits until the child is usable. TXvfb learns its display
 * from the number Xvfb writes to a pipe handed over as descriptor 3. TWindowManager and TTrayHost
 * each open a short-lived xcb connection to the display and poll it until the manager answers the
 * supporting-WM check and frames a probe window, or until the tray selection has an owner. Every
 * wait ends after 30 s, or early once the child is no longer alive, and the connection is closed
 * before the constructor returns.
 */
#include "support/xserver.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "support/eventually.h"

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// Is a window manager looking after the root window (the _NET_SUPPORTING_WM_CHECK test)?
bool ManagerAnswers(xcb_connection_t* c, xcb_window_t root) {
  // 24 is the length of the atom name without its terminator; another name needs its own count.
  xcb_intern_atom_reply_t* a =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 24, "_NET_SUPPORTING_WM_CHECK"), nullptr);
  if (!a) return false;
  const xcb_atom_t check = a->atom;
  free(a);
  // Reads the first WINDOW item of the check property on w; 0 when the property is missing or
  // shorter than 4 bytes.
  auto windowOf = [&](xcb_window_t w) -> xcb_window_t {
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t v = 0;
    if (r && xcb_get_property_value_length(r) >= 4)
      std::memcpy(&v, xcb_get_property_value(r), 4);
    free(r);
    return v;
  };
  const xcb_window_t child = windowOf(root);
  // Both ends must agree: the root names a window, and that window names itself.
  return child != 0 && windowOf(child) == child;
}

// 0 when the tree query fails, for example because the window is already gone.
xcb_window_t ParentOf(xcb_connection_t* c, xcb_window_t w) {
  xcb_query_tree_reply_t* t = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
  const xcb_window_t parent = t ? t->parent : 0;
  free(t);
  return parent;
}

}  // namespace

TXvfb::TXvfb(const std::string& screen) {
  int fds[2];
  // Without the pipe display_ stays empty, so Started() reports false.
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  // With -displayfd Xvfb picks a free display itself and writes its number, ended by a newline, to
  // descriptor 3, which Spawn makes of fds[1].
  pid_ = Spawn({"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
               {.Descriptor3 = fds[1]});
  // The parent's copy of the write end must be closed, or read would never see end of file once
  // Xvfb exits.
  close(fds[1]);
  std::string number;
  const auto until = Clock::now() + std::chrono::seconds(30);
  while (pid_ > 0 && Clock::now() < until) {
    pollfd p{fds[0], POLLIN, 0};
    // The 100 ms poll lets the loop recheck the deadline; a timeout or an interrupted poll just
    // goes round again.
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[32];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;  // the server ended without a display
    number.append(buf, static_cast<size_t>(n));
    // The number can arrive in pieces; it is complete at the newline.
    if (number.find('\n') != std::string::npos) break;
  }
  close(fds[0]);
  const size_t nl = number.find('\n');
  // "99\n" gives ":99"; a bare newline (nl == 0) or no newline at all counts as a failed start and
  // the child is stopped.
  if (nl != std::string::npos && nl > 0)
    display_ = ":" + number.substr(0, nl);
  else
    Stop();
}

void TXvfb::ExportDisplay() const { setenv("DISPLAY", display_.c_str(), 1); }

TWindowManager::TWindowManager(const std::string& display) {
  pid_ = Spawn({"openbox", "--sm-disable"}, {.Environment = {"DISPLAY=" + display}});
  if (pid_ <= 0) return;
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  if (!xcb_connection_has_error(c)) {
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const auto until = Clock::now() + std::chrono::seconds(30);
    // Repeats until a probe is managed, the 30 s pass, or openbox dies; each failed probe is
    // replaced by a new one.
    while (!running_ && Clock::now() < until && Alive()) {
      if (!ManagerAnswers(c, s->root)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      // The manager advertises itself before it has finished starting; a window mapped then
      // may be let go again. Ready means: a probe window gets managed (and is gone again).
      const xcb_window_t probe = xcb_generate_id(c);
      xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, s->root, 0, 0, 1, 1, 0,
                        XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual, 0, nullptr);
      xcb_map_window(c, probe);
      xcb_flush(c);
      // A managed window has been reparented into a frame, so its parent is neither the root nor 0
      // (unreadable).
      running_ = Eventually(
          [&] {
            const xcb_window_t parent = ParentOf(c, probe);
            return parent != s->root && parent != 0;
          },
          std::chrono::seconds(1));
      xcb_destroy_window(c, probe);
      // The round trip makes sure the destroy has reached the server before the next probe or the
      // disconnect.
      free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
  }
  xcb_disconnect(c);
}

TTrayHost::TTrayHost(const std::string& display) {
  pid_ = Spawn({"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                "--height", "24"},
               {.Environment = {"DISPLAY=" + display}, .Quiet = true});
  if (pid_ <= 0) return;
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  if (!xcb_connection_has_error(c)) {
    const char name[] = "_NET_SYSTEM_TRAY_S0";
    // sizeof name - 1 leaves out the terminating NUL.
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    const xcb_atom_t selection = atom ? atom->atom : 0;
    free(atom);
    running_ = Eventually(
        [&] {
          auto* r = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection),
                                                  nullptr);
          const bool owned = r && r->owner != 0;
          free(r);
          // A dead child also ends the wait early; the Alive() check after it then turns that into
          // running_ == false.
          return owned || !Alive();
        },
        std::chrono::seconds(30)) &&
        Alive();
  }
  xcb_disconnect(c);
}

}  // namespace testsupport
