// The mouse-hook thread with stand-in libraries: the lines it logs when the library is missing,
// lacks its entries or does not start, the lines that follow the log mask, the wheel message it
// posts, and its end when the main window closes.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/uVWTWindowMSGconsts.h"
#include "platform/dynlib.h"
#include "platform/thread.h"
#include "support/eventually.h"
#include "support/recordinghub.h"
#include "support/tempfiles.h"
#include "ui/fMain.h"
#include "ui/uMouseHookThread.h"
#include "ui/windowMessage.h"

namespace {

using testsupport::Eventually;

QApplication* App() {
  static int argc = 1;
  static char arg0[] = "vwt_mousehook_thread_test";
  static char* argv[] = {arg0, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  platform::MarkUiThread();
  return app;
}

void ServeSynchronize() { platform::ServeSynchronizeQueue(); }

// A stand-in library kept loaded by the test, so that its call counters outlive the thread's
// own load and free.
class TStandIn {
 public:
  explicit TStandIn(const char* path) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
    platform::SetLibraryNameOverride("VwtMouse.dll", path);
  }
  ~TStandIn() {
    platform::SetLibraryNameOverride("VwtMouse.dll", "");
    if (handle_) dlclose(handle_);
  }
  TStandIn(const TStandIn&) = delete;
  TStandIn& operator=(const TStandIn&) = delete;
  bool Loaded() const { return handle_ != nullptr; }
  int StartCalls() const { return Counter("StandInStartCalls"); }
  int StopCalls() const { return Counter("StandInStopCalls"); }

 private:
  int Counter(const char* name) const {
    auto* c = static_cast<const std::atomic<int>*>(dlsym(handle_, name));
    return c ? c->load() : -1;
  }
  void* handle_;
};

// Ends the thread the way the main window does when it closes: the quit, then the terminate
// request, then the wait.
void EndThread(TMouseHookThread& t) {
  t.MessageQueue().PostQuit();
  t.Terminate();
  t.WaitFor();
}

// Each failure is logged whatever the log mask; the thread then keeps running its message loop
// until it is told to end. StopMouseHook is called exactly when both entries were found.
TEST(MouseHookThread, FailureLinesAndTheStopCall) {
  App();
  const std::string missing = testing::TempDir() + "/no-such-folder/libVwtMouse.so";
  struct Case {
    const char* library;
    const char* line;
    int startCalls, stopCalls;  // -1: no library, no counters
  } cases[] = {
      {missing.c_str(), "VwtMouse dll not found (126)", -1, -1},
      {VWT_STANDIN_NOSTART, "VWTMouse, could not find essential entry methods (127)", 0, 0},
      {VWT_STANDIN_FAILSTART, "VWTMouse could not started", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    TStandIn lib(c.library);
    testsupport::TRecordingHub hub(0);
    testsupport::THubInstalled installed(hub);
    TMouseHookThread thread(false);
    ASSERT_TRUE(Eventually([&] { return !hub.lines.empty(); }, std::chrono::seconds(20),
                           ServeSynchronize));
    EXPECT_FALSE(thread.Finished());  // the loop runs on without a hook
    EndThread(thread);
    EXPECT_TRUE(thread.Finished());
    EXPECT_EQ(hub.lines, std::vector<std::string>{c.line});
    EXPECT_EQ(thread.LibraryHandle, nullptr);
    EXPECT_EQ(lib.StartCalls(), c.startCalls);
    EXPECT_EQ(lib.StopCalls(), c.stopCalls);
  }
}

// The success line and the library's own lines appear only when the mask holds kind 32.
TEST(MouseHookThread, SuccessAndLibraryLinesFollowTheLogMask) {
  App();
  struct Case {
    int mask;
    std::vector<std::string> lines;
  } cases[] = {
      {32, {"MHk:stand-in watching", "VWTMouse started"}},
      {32 | 16 | 2, {"MHk:stand-in watching", "VWTMouse started"}},
      {0, {}},
      {16 | 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    TStandIn lib(VWT_STANDIN_STARTS);
    ASSERT_TRUE(lib.Loaded());
    testsupport::TRecordingHub hub(c.mask);
    testsupport::THubInstalled installed(hub);
    TMouseHookThread thread(false);
    ASSERT_TRUE(Eventually([&] { return lib.StartCalls() == 1; }));
    // The quit alone (no terminate request): a line still on its way is shown, not dropped.
    thread.MessageQueue().PostQuit();
    thread.WaitFor();
    EXPECT_EQ(hub.lines, c.lines);
    EXPECT_EQ(lib.StopCalls(), 1);
  }
}

// The main window with the window messages it is posted recorded (and not handled).
class TRecordingMain : public TfrmMain {
 public:
  std::vector<TMessage> Posted;

 protected:
  bool event(QEvent* e) override {
    if (e->type() == TWindowMessageEvent::EventType()) {
      Posted.push_back(static_cast<TWindowMessageEvent*>(e)->Message);
      return true;
    }
    return TfrmMain::event(e);
  }
};

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    ASSERT_TRUE(temp_.Made());
    setenv("XDG_CONFIG_HOME", temp_.Path().c_str(), 1);
    main_ = std::make_unique<TRecordingMain>();
    frmMain = main_.get();
  }
  void TearDown() override {
    main_.reset();
    frmMain = nullptr;
    unsetenv("XDG_CONFIG_HOME");
  }
  testsupport::TTempDir temp_{"mousehook"};
  std::unique_ptr<TRecordingMain> main_;
};

// A wheel message with code 0 posts one MY_MSG_New_Mouse_data_ready with the data unchanged;
// other messages and other codes post nothing.
TEST_F(MainWindowTest, OnlyAWheelMessageWithCodeZeroIsPosted) {
  struct Case {
    int32_t code;
    uint32_t message, data;
    bool posted;
  } cases[] = {
      {0, 0x20A, 0x00780000u, true},  // one notch away from the user
      {0, 0x20A, 0xFF880000u, true},  // one notch towards
      {0, 0x20A, 0x00F00005u, true},  // two notches at once, low word set: passed on as it is
      {1, 0x20A, 0x00780000u, false},
      {-1, 0x20A, 0x00780000u, false},
      {0, 0x200, 0, false},           // a move
      {0, 0x201, 0, false},           // a button
      {0, 0x20E, 0x00780000u, false}, // the sideways wheel
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.code << " " << std::hex << c.message << " " << c.data);
    main_->Posted.clear();
    EXPECT_EQ(MouseHookProc(c.code, c.message, c.data), 0);
    QCoreApplication::sendPostedEvents();
    if (c.posted) {
      ASSERT_EQ(main_->Posted.size(), 1u);
      EXPECT_EQ(main_->Posted[0].Msg, 0x428u);
      EXPECT_EQ(main_->Posted[0].WParam, c.data);
      EXPECT_EQ(main_->Posted[0].LParam, 0);
    } else {
      EXPECT_TRUE(main_->Posted.empty());
    }
  }
}

// Closing the program ends the thread though it waits for its next message, and the hook is
// stopped on the way.
TEST_F(MainWindowTest, ClosingEndsTheWaitingThread) {
  TStandIn lib(VWT_STANDIN_STARTS);
  ASSERT_TRUE(lib.Loaded());
  main_->MouseHookThread = std::make_unique<TMouseHookThread>(true);
  main_->MouseHookThread->Resume();
  ASSERT_TRUE(Eventually([&] { return lib.StartCalls() == 1; }));
  main_->ReallyClose = true;
  EXPECT_TRUE(main_->close());
  EXPECT_EQ(main_->MouseHookThread, nullptr);
  EXPECT_EQ(lib.StopCalls(), 1);
}

}  // namespace
