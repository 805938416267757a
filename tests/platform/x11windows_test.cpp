// The top-level window walk, client messages and raising, on a private X server: bare, and
// under a window manager (openbox).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>

#include "platform/x11windows.h"
#include "support/eventually.h"
#include "support/testwindows.h"
#include "support/xserver.h"

namespace {

using platform::TopWindow;
using platform::X11Display;
using testsupport::Eventually;
using testsupport::TTestWindows;

// The walk, restricted to the given windows, topmost first.
std::vector<uint32_t> Order(X11Display& d, const std::set<uint32_t>& ours) {
  // Keeps only the test's own windows, in the order the walk gives, so any other windows on the
  // server do not affect the comparison.
  std::vector<uint32_t> out;
  for (const TopWindow& t : d.TopLevelWindows())
    if (ours.count(t.window)) out.push_back(t.window);
  return out;
}

// Linear search by client window id. It returns nullptr when the walk did not report the window,
// and the pointer is valid only while `all` lives.
const TopWindow* Find(const std::vector<TopWindow>& all, uint32_t w) {
  auto it = std::find_if(all.begin(), all.end(), [w](const TopWindow& t) { return t.window == w; });
  return it == all.end() ? nullptr : &*it;
}

class BareX : public ::testing::Test {
 protected:
  // The window helper and the display under test are built from the same private display name.
  // Both must be connected before a test body runs.
  void SetUp() override {
    VWT_REQUIRE_XVFB(x_);
    tw_ = std::make_unique<TTestWindows>(x_.Display());
    d_ = std::make_unique<X11Display>(x_.Display());
    ASSERT_TRUE(tw_->Connected());
    ASSERT_TRUE(d_->Connected());
  }
  testsupport::TXvfb x_;
  std::unique_ptr<TTestWindows> tw_;
  std::unique_ptr<X11Display> d_;
};

// Each new window stacks above the earlier ones, so creating a, b, c gives c, b, a. Raising a
// gives a, c, b, and lowering c then gives a, b, c. Sync comes before each walk so the restacking
// has reached the server.
TEST_F(BareX, WalkIsTopmostFirstAndFollowsRestacking) {
  const uint32_t a = tw_->Create("A", 10, 10, 100, 100);
  const uint32_t b = tw_->Create("B", 20, 20, 100, 100);
  const uint32_t c = tw_->Create("C", 30, 30, 100, 100);
  const std::set<uint32_t> ours{a, b, c};
  EXPECT_EQ(Order(*d_, ours), (std::vector<uint32_t>{c, b, a}));
  tw_->Raise(a);
  tw_->Sync();
  EXPECT_EQ(Order(*d_, ours), (std::vector<uint32_t>{a, c, b}));
  tw_->Lower(c);
  tw_->Sync();
  EXPECT_EQ(Order(*d_, ours), (std::vector<uint32_t>{a, b, c}));
}

TEST_F(BareX, FactsOfEachWindow) {
  const uint32_t own = tw_->Create("Velmor Web Tracker \xc3\xa4", 100, 50, 300, 200);
  const uint32_t foreign = tw_->Create("Other", 0, 0, 50, 60, true, 4242);
  const uint32_t noPid = tw_->Create("No pid", 5, 5, 10, 10, true, 0);
  const uint32_t legacy = tw_->Create("", 5, 5, 10, 10);
  tw_->SetLegacyTitle(legacy, "Caf\xe9");  // Latin-1
  const uint32_t untitled = tw_->Create("", 5, 5, 10, 10);
  tw_->Sync();
  // The walk is taken once, after Sync, so all five windows and the legacy title are in place.
  const auto all = d_->TopLevelWindows();

  const TopWindow* t = Find(all, own);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->frame, own);  // no manager: the window is its own frame
  EXPECT_TRUE(t->visible);
  EXPECT_EQ(t->title, "Velmor Web Tracker \xc3\xa4");
  EXPECT_EQ(t->pid, static_cast<uint32_t>(getpid()));
  EXPECT_EQ(t->rect.left, 100);
  EXPECT_EQ(t->rect.top, 50);
  // right and bottom are edges, not sizes: 100 + 300 = 400 and 50 + 200 = 250.
  EXPECT_EQ(t->rect.right, 400);
  EXPECT_EQ(t->rect.bottom, 250);

  ASSERT_NE(Find(all, foreign), nullptr);
  EXPECT_EQ(Find(all, foreign)->pid, 4242u);  // _NET_WM_PID wins
  ASSERT_NE(Find(all, noPid), nullptr);
  EXPECT_EQ(Find(all, noPid)->pid, static_cast<uint32_t>(getpid()));  // from X-Resource
  ASSERT_NE(Find(all, legacy), nullptr);
  // The Latin-1 legacy title is reported converted to UTF-8.
  EXPECT_EQ(Find(all, legacy)->title, "Caf\xc3\xa9");
  ASSERT_NE(Find(all, untitled), nullptr);
  EXPECT_EQ(Find(all, untitled)->title, "");

  // Describe answers for one window with the same facts the walk gives.
  auto one = d_->Describe(own);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->title, t->title);
  EXPECT_EQ(one->rect.Width(), 300);
  EXPECT_EQ(one->rect.Height(), 200);
}

TEST_F(BareX, VisibilityMovesAndWhatIsLeftOut) {
  const uint32_t w = tw_->Create("W", 10, 10, 100, 100);
  const uint32_t hidden = tw_->Create("Hidden", 10, 10, 100, 100, false);
  const uint32_t menu = tw_->Create("Menu", 10, 10, 100, 100, true, 0, true);
  // The hidden window is still reported, with visible false, while the override-redirect window is
  // not reported at all.
  auto all = d_->TopLevelWindows();
  ASSERT_NE(Find(all, hidden), nullptr);
  EXPECT_FALSE(Find(all, hidden)->visible);
  EXPECT_EQ(Find(all, menu), nullptr);  // override-redirect windows are not top-level windows

  tw_->Unmap(w);
  tw_->Move(hidden, 200, 300, 40, 50);
  tw_->Map(hidden);
  tw_->Sync();
  all = d_->TopLevelWindows();
  ASSERT_NE(Find(all, w), nullptr);
  EXPECT_FALSE(Find(all, w)->visible);
  EXPECT_TRUE(Find(all, hidden)->visible);
  EXPECT_EQ(Find(all, hidden)->rect.left, 200);
  // After Move to 200,300 with size 40x50, the bottom edge is 300 + 50 = 350.
  EXPECT_EQ(Find(all, hidden)->rect.bottom, 350);

  tw_->Destroy(w);
  tw_->Sync();
  EXPECT_EQ(Find(d_->TopLevelWindows(), w), nullptr);
  // A destroyed window and window 0 both have no description.
  EXPECT_FALSE(d_->Describe(w));
  EXPECT_FALSE(d_->Describe(0));
}

TEST_F(BareX, ClientMessageReachesTheWindowsOwner) {
  const uint32_t w = tw_->Create("Receiver", 0, 0, 10, 10);
  const uint32_t data[5] = {0x42A, 1981, 801, 0, 0};
  ASSERT_TRUE(d_->SendClientMessage(w, "_VELMOR_WINDOW_MESSAGE", data));
  // The message is read back on the helper's connection, with the wait bounded at 20000.
  auto m = tw_->WaitClientMessage(20000);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->window, w);
  EXPECT_EQ(m->type, "_VELMOR_WINDOW_MESSAGE");
  EXPECT_EQ(m->data[0], 0x42Au);
  EXPECT_EQ(m->data[1], 1981u);
  EXPECT_EQ(m->data[2], 801u);

  tw_->Destroy(w);
  tw_->Sync();
  // Sending fails both for a destroyed window and for window 0.
  EXPECT_FALSE(d_->SendClientMessage(w, "_VELMOR_WINDOW_MESSAGE", data));
  EXPECT_FALSE(d_->SendClientMessage(0, "_VELMOR_WINDOW_MESSAGE", data));
}

TEST_F(BareX, BringToFrontRaisesButNeverMaps) {
  const uint32_t a = tw_->Create("A", 10, 10, 100, 100);
  const uint32_t b = tw_->Create("B", 20, 20, 100, 100);
  const uint32_t hidden = tw_->Create("Hidden", 30, 30, 100, 100, false);
  // BringToFront succeeds on an unmapped window but leaves it unmapped, as the Describe below
  // checks. Once b is destroyed, it fails.
  ASSERT_TRUE(d_->BringToFront(a));
  ASSERT_TRUE(d_->BringToFront(hidden));
  tw_->Sync();
  EXPECT_EQ(Order(*d_, {a, b}), (std::vector<uint32_t>{a, b}));
  auto t = d_->Describe(hidden);
  ASSERT_TRUE(t);
  EXPECT_FALSE(t->visible);
  tw_->Destroy(b);
  tw_->Sync();
  EXPECT_FALSE(d_->BringToFront(b));
}

// Interns the atom on the helper's connection, creating it when needed, and gives 0 when there is
// no reply. The reply is released with free, as xcb requires.
uint32_t AtomOf(TTestWindows& tw, const char* name) {
  xcb_connection_t* c = tw.Connection();
  xcb_intern_atom_reply_t* a = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
  const uint32_t atom = a ? a->atom : 0;
  free(a);
  return atom;
}

// Replaces the property with one 32-bit value of type WINDOW, then syncs so the display under test
// sees it.
void SetWindowProperty(TTestWindows& tw, uint32_t on, const char* name, uint32_t value) {
  xcb_change_property(tw.Connection(), XCB_PROP_MODE_REPLACE, on, AtomOf(tw, name),
                      XCB_ATOM_WINDOW, 32, 1, &value);
  tw.Sync();
}

// Only unmapped, non-override-redirect root children are listed, topmost first. Upper was created
// after lower, so it comes first. After lower is mapped and shown is unmapped, the list is upper,
// shown.
TEST_F(BareX, UnmappedRootChildrenAreTheHiddenWindowsTopmostFirst) {
  const uint32_t shown = tw_->Create("Shown", 10, 10, 100, 100);
  const uint32_t lower = tw_->Create("Lower", 10, 10, 100, 100, false);
  const uint32_t upper = tw_->Create("Upper", 10, 10, 100, 100, false);
  const uint32_t menu = tw_->Create("Menu", 10, 10, 100, 100, false, 0, true);
  tw_->Sync();
  auto ours = [&] {
    std::vector<uint32_t> out;
    for (uint32_t w : d_->UnmappedRootChildren())
      if (w == shown || w == lower || w == upper || w == menu) out.push_back(w);
    return out;
  };
  EXPECT_EQ(ours(), (std::vector<uint32_t>{upper, lower}));
  tw_->Map(lower);
  tw_->Unmap(shown);
  tw_->Sync();
  EXPECT_EQ(ours(), (std::vector<uint32_t>{upper, shown}));
}

// The reader on the receiver's own connection, as the program's toolkit holds one.
TEST_F(BareX, ClientMessageReaderDecodesMessagesOfItsTypeOnly) {
  platform::ClientMessageReader reader(tw_->Connection(), "_VELMOR_WINDOW_MESSAGE");
  ASSERT_TRUE(reader.Active());
  const uint32_t w = tw_->Create("Receiver", 0, 0, 10, 10);
  const uint32_t other[5] = {1, 2, 3, 4, 5};
  ASSERT_TRUE(d_->SendClientMessage(w, "_SOME_OTHER_MESSAGE", other));
  const uint32_t data[5] = {0x42A, 1981, 801, 0, 7};
  ASSERT_TRUE(d_->SendClientMessage(w, "_VELMOR_WINDOW_MESSAGE", data));
  std::vector<platform::ClientMessage> got;
  int clientMessages = 0;
  // Drains the helper's event queue until both client messages have arrived. The 0x7f mask clears
  // the flag that marks an event as sent by another client, so both messages are counted, but only
  // the one of the reader's type is decoded.
  ASSERT_TRUE(Eventually([&] {
    while (xcb_generic_event_t* ev = xcb_poll_for_event(tw_->Connection())) {
      if ((ev->response_type & 0x7f) == XCB_CLIENT_MESSAGE) ++clientMessages;
      if (auto m = reader.Decode(ev)) got.push_back(*m);
      free(ev);
    }
    return clientMessages == 2;
  }));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].window, w);
  EXPECT_EQ(std::vector<uint32_t>(got[0].data, got[0].data + 5),
            std::vector<uint32_t>(data, data + 5));

  // Events as they could come: from the server itself, of another format, of another kind.
  xcb_client_message_event_t ev{};
  // This event does not have the sent-by-client flag, standing for one the server produced; it is
  // still decoded. Format 8, a different event kind and nullptr are each rejected.
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = 77;
  ev.type = AtomOf(*tw_, "_VELMOR_WINDOW_MESSAGE");
  ev.data.data32[0] = 0x429;
  auto m = reader.Decode(&ev);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->window, 77u);
  EXPECT_EQ(m->data[0], 0x429u);
  ev.format = 8;
  EXPECT_FALSE(reader.Decode(&ev));
  ev.format = 32;
  ev.response_type = XCB_MAP_NOTIFY;
  EXPECT_FALSE(reader.Decode(&ev));
  EXPECT_FALSE(reader.Decode(nullptr));

  // A reader without a connection is inactive and decodes nothing, even for a matching event.
  platform::ClientMessageReader without(nullptr, "_VELMOR_WINDOW_MESSAGE");
  EXPECT_FALSE(without.Active());
  ev.response_type = XCB_CLIENT_MESSAGE;
  EXPECT_FALSE(without.Decode(&ev));
}

TEST_F(BareX, NoManagerTellsNoFrame) {
  const uint32_t w = tw_->Create("Unframed", 10, 10, 100, 80, false);
  tw_->Sync();
  // Without a manager, there is no answer within the bound.
  EXPECT_FALSE(d_->RequestFrameExtents(w, 20000));
}

// A live manager that offers the question but never answers it: no frame, once the wait is over
// (the test would hang on a wait without an end).
TEST_F(BareX, ManagerThatDoesNotAnswerTellsNoFrame) {
  const uint32_t w = tw_->Create("Unframed", 10, 10, 100, 80, false);
  const uint32_t check = tw_->Create("", 0, 0, 1, 1, false);
  // The root points to a check window that points to itself, and _NET_SUPPORTED lists the
  // frame-extents request, so a manager looks live. Nobody answers, so the 50 ms bound ends the
  // wait.
  SetWindowProperty(*tw_, tw_->Root(), "_NET_SUPPORTING_WM_CHECK", check);
  SetWindowProperty(*tw_, check, "_NET_SUPPORTING_WM_CHECK", check);
  const uint32_t offered = AtomOf(*tw_, "_NET_REQUEST_FRAME_EXTENTS");
  xcb_change_property(tw_->Connection(), XCB_PROP_MODE_REPLACE, tw_->Root(),
                      AtomOf(*tw_, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 32, 1, &offered);
  tw_->Sync();
  EXPECT_FALSE(d_->RequestFrameExtents(w, 50));
  // Nor about a window that is gone.
  tw_->Destroy(w);
  tw_->Sync();
  EXPECT_FALSE(d_->RequestFrameExtents(w, 50));
}

TEST_F(BareX, StaleOrIncompleteManagerAdvertisementFallsBackToTheRootsChildren) {
  const uint32_t a = tw_->Create("A", 10, 10, 100, 100);
  const uint32_t b = tw_->Create("B", 20, 20, 100, 100);
  const uint32_t check = tw_->Create("", 0, 0, 1, 1, false);
  // A stacking list that names only b, but no live manager behind it: not believed.
  SetWindowProperty(*tw_, tw_->Root(), "_NET_CLIENT_LIST_STACKING", b);
  SetWindowProperty(*tw_, tw_->Root(), "_NET_SUPPORTING_WM_CHECK", check);
  EXPECT_EQ(Order(*d_, {a, b}), (std::vector<uint32_t>{b, a}));
  // A live manager (its check window points to itself) that keeps no stacking list.
  SetWindowProperty(*tw_, check, "_NET_SUPPORTING_WM_CHECK", check);
  xcb_delete_property(tw_->Connection(), tw_->Root(), AtomOf(*tw_, "_NET_CLIENT_LIST_STACKING"));
  tw_->Sync();
  // A live manager without a stacking list still leads back to the root's children.
  EXPECT_EQ(Order(*d_, {a, b}), (std::vector<uint32_t>{b, a}));
  // With the list, the manager's word counts.
  SetWindowProperty(*tw_, tw_->Root(), "_NET_CLIENT_LIST_STACKING", a);
  // Once a live manager's list exists, only the windows it names are reported, so b drops out.
  EXPECT_EQ(Order(*d_, {a, b}), (std::vector<uint32_t>{a}));
}

TEST(X11DisplayNoServer, NotConnectedGivesNothing) {
  // A display number no server holds: neither its lock file nor its socket exists.
  int number = 987;
  // Counts up from 987 until a number has neither a lock file nor a socket, so the connection is
  // sure to fail.
  while (access(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), F_OK) == 0 ||
         access(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), F_OK) == 0)
    ++number;
  X11Display d(":" + std::to_string(number));
  EXPECT_FALSE(d.Connected());
  EXPECT_TRUE(d.TopLevelWindows().empty());
  EXPECT_FALSE(d.Describe(1));
  EXPECT_FALSE(d.BringToFront(1));
  EXPECT_TRUE(d.UnmappedRootChildren().empty());
  EXPECT_FALSE(d.RequestFrameExtents(1, 10));
}

// Under openbox: the managed clients in _NET_CLIENT_LIST_STACKING, each in its own frame.
class ManagedX : public BareX {
 protected:
  void SetUp() override {
    BareX::SetUp();
    // When the base setup failed fatally, no window manager is started.
    if (HasFatalFailure()) return;
    wm_ = std::make_unique<testsupport::TWindowManager>(x_.Display());
    ASSERT_TRUE(wm_->Running()) << "openbox could not be started; run scripts/install-deps.sh";
  }
  // Members are destroyed in reverse declaration order, which would end wm_ before the display and
  // the window helper. This order releases those two first.
  void TearDown() override {
    d_.reset();
    tw_.reset();
    wm_.reset();
  }
  std::unique_ptr<testsupport::TWindowManager> wm_;
};

TEST_F(ManagedX, ClientsInFramesTopmostFirst) {
  const uint32_t a = tw_->Create("Managed A", 100, 100, 200, 150);
  const uint32_t b = tw_->Create("Managed B", 400, 300, 200, 150);
  const std::set<uint32_t> ours{a, b};
  // A managed window appears in the walk only once the manager has taken it, so the test waits for
  // that.
  ASSERT_TRUE(Eventually([&] { return Order(*d_, ours).size() == 2; }));

  const auto all = d_->TopLevelWindows();
  for (uint32_t w : {a, b}) {
    const TopWindow* t = Find(all, w);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(t->frame, t->window);  // reparented into the manager's frame
    EXPECT_EQ(t->pid, static_cast<uint32_t>(getpid()));
    // The frame's rectangle encloses the 200x150 client.
    EXPECT_GE(t->rect.Width(), 200);  // the frame holds the client
    EXPECT_GE(t->rect.Height(), 150);
  }
  EXPECT_EQ(Find(all, a)->title, "Managed A");

  // Under a manager, restacking happens asynchronously, so each new order is awaited.
  ASSERT_TRUE(d_->BringToFront(a));
  EXPECT_TRUE(Eventually([&] { return Order(*d_, ours) == std::vector<uint32_t>{a, b}; }));
  ASSERT_TRUE(d_->BringToFront(b));
  EXPECT_TRUE(Eventually([&] { return Order(*d_, ours) == std::vector<uint32_t>{b, a}; }));
  auto top = d_->Describe(b);
  ASSERT_TRUE(top);
  EXPECT_TRUE(top->visible);
  EXPECT_NE(top->frame, b);

  tw_->Unmap(b);  // withdrawn: the manager lets go of it
  EXPECT_TRUE(Eventually([&] { return Order(*d_, ours) == std::vector<uint32_t>{a}; }));
}

// The frame a window will get, asked before it is mapped, is the frame the manager puts around it
// once it is; the question about a window that does not exist has no answer.
TEST_F(ManagedX, FrameExtentsAskedBeforeMappingAreTheFrameItGets) {
  const uint32_t w = tw_->Create("Not mapped yet", 100, 100, 200, 150, false);
  tw_->Sync();
  // Asked while w is still unmapped, with the wait bounded at 20000.
  const std::optional<platform::FrameExtents> asked = d_->RequestFrameExtents(w, 20000);
  ASSERT_TRUE(asked);
  EXPECT_GT(asked->top, 0);  // a title bar

  tw_->Map(w);
  tw_->Sync();
  std::optional<TopWindow> t;
  ASSERT_TRUE(Eventually([&] {
    t = d_->Describe(w);
    return t && t->visible && t->frame != w;
  }));
  // Each extent equals the gap between the frame rectangle and the client rectangle on that side,
  // for example left = client.left - rect.left.
  EXPECT_EQ(t->client.left - t->rect.left, asked->left);
  EXPECT_EQ(t->rect.right - t->client.right, asked->right);
  EXPECT_EQ(t->client.top - t->rect.top, asked->top);
  EXPECT_EQ(t->rect.bottom - t->client.bottom, asked->bottom);

  tw_->Destroy(w);
  tw_->Sync();
  // Once the window is destroyed, the question gets no answer.
  EXPECT_FALSE(d_->RequestFrameExtents(w, 20000));
}

}  // namespace
