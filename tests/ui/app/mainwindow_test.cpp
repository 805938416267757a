// The main window's Positions key and the start at log-on, on Qt's offscreen platform with the
// registry store in a private configuration folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/uVWTWindowMSGconsts.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "support/tempfiles.h"
#include "ui/fMain.h"
#include "mainFormPeer.h"
#include "ui/uSettingsSaver.h"
#include "offscreenApp.h"

#include <QLabel>
#include <QPushButton>

namespace fs = std::filesystem;

namespace {

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    ASSERT_TRUE(temp_.Made());
    // The third argument 1 replaces any value already set, so the store follows this test's folder
    // even when the variable came from the environment.
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    // StartMinimized is shared by every test; StoredBoundsAndStates changes it, so it is reset
    // both here and in TearDown to keep one test's value out of the next.
    StartMinimized = false;
  }
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    StartMinimized = false;
  }

  // EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function that returns a
  // value; a failed open is recorded and the key is still returned.
  static platform::RegKey Positions() {
    platform::RegKey key;
    EXPECT_TRUE(platform::RegKey::CurrentUser().OpenKeyPath(
        {"SOFTWARE", "VelmorTracker", "VelmorTracker", "Positions"}, true, key));
    return key;
  }

  // Bounds of 700x500 at left 44 and top 33 on monitor 0. With firstStart 0 the stored bounds are
  // used; with 1, loading still reports a first start, as the save test shows.
  static void WriteFullPositions(int state, int firstStart) {
    platform::RegKey k = Positions();
    k.WriteDword("frmState", state);
    k.WriteDword("frmW", 700);
    k.WriteDword("frmH", 500);
    k.WriteDword("frmT", 33);
    k.WriteDword("frmL", 44);
    k.WriteDword("frmMon", 0);
    k.WriteDword("FirstStart", firstStart);
  }

  // Uses the widget's size, not its frame, with integer halves: a 647x586 form on a 1280x1024
  // screen gives (316, 219).
  static QPoint CentreFor(const QWidget& w) {
    const QRect g = QGuiApplication::primaryScreen()->geometry();
    return QPoint((g.width() - w.width()) / 2, (g.height() - w.height()) / 2);
  }

  // Declared before dir_, and members are built in declaration order, so dir_ is read from a
  // directory that already exists.
  testsupport::TTempDir temp_{"ui-mainwin"};
  const fs::path dir_ = temp_.Path();
};

TEST_F(MainWindowTest, FirstStartIsCentredAtDesignSize) {
  TfrmMain form;
  // Taken before LoadPositions, so the checks compare against the size the constructor gave.
  const QSize design = form.size();
  Peer(form).LoadPositions();
  EXPECT_TRUE(Peer(form).FirstStart());
  EXPECT_EQ(form.size(), design);
  EXPECT_EQ(form.pos(), CentreFor(form));
  EXPECT_EQ(Peer(form).NormalWidth(), design.width());
  EXPECT_EQ(Peer(form).NormalHeight(), design.height());
}

// frmW alone is stored. Its 812 still reaches NormalWidth, but the shown size stays the design
// size and the form is centred, so the missing height is enough to make it a first start.
TEST_F(MainWindowTest, WidthWithoutHeightCentresButKeepsTheWidthRead) {
  Positions().WriteDword("frmW", 812);
  TfrmMain form;
  const QSize design = form.size();
  Peer(form).LoadPositions();
  EXPECT_TRUE(Peer(form).FirstStart());  // the value is missing
  EXPECT_EQ(form.size(), design);
  EXPECT_EQ(form.pos(), CentreFor(form));
  EXPECT_EQ(Peer(form).NormalWidth(), 812);
  EXPECT_EQ(Peer(form).NormalHeight(), design.height());
}

// Each case rewrites the whole key and builds a new form, so nothing but StartMinimized carries
// into the load.
TEST_F(MainWindowTest, StoredBoundsAndStates) {
  struct Case {
    int state;
    bool startMinimized;
    Qt::WindowStates expected;
  } cases[] = {
      {0, false, Qt::WindowNoState},
      {1, false, Qt::WindowMinimized},
      {2, false, Qt::WindowMaximized},
      // Starting minimised, the state is not read: no maximise, the window goes to the tray.
      {2, true, Qt::WindowNoState},
      {1, true, Qt::WindowNoState},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "state " << c.state << " minimized " << c.startMinimized);
    WriteFullPositions(c.state, 0);
    StartMinimized = c.startMinimized;
    TfrmMain form;
    Peer(form).LoadPositions();
    // Without this, the maximised case would still read no state when checked below.
    QCoreApplication::processEvents();  // a maximise arrives as a posted message
    EXPECT_FALSE(Peer(form).FirstStart());
    EXPECT_EQ(form.pos(), QPoint(44, 33));
    EXPECT_EQ(form.size(), QSize(700, 500));
    EXPECT_EQ(Peer(form).NormalLeft(), 44);
    EXPECT_EQ(Peer(form).NormalTop(), 33);
    EXPECT_EQ(Peer(form).NormalWidth(), 700);
    EXPECT_EQ(Peer(form).NormalHeight(), 500);
    // The mask drops other state bits such as active, so only minimised and maximised are
    // compared.
    EXPECT_EQ(form.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized), c.expected);
  }
}

// The store file is written with a section and values the parser cannot use. Loading must fall
// back to a centred first start rather than fail or keep partial values.
TEST_F(MainWindowTest, DamagedRegistryFileGivesACentredFirstStart) {
  const std::string file = platform::RegistryFilePath();
  // The file sits under the fresh configuration root, whose folders are not there yet.
  fs::create_directories(fs::path(file).parent_path());
  {
    // Binary mode writes the bytes unchanged, without newline translation.
    std::ofstream out(file, std::ios::binary);
    out << "REGEDIT4\n[HKEY_CURRENT_USER\\SOFTWARE\\VelmorTracker\\VelmorTracker\\Positions\n"
           "\"frmW\"=dword:zz\n\"frmH\"=\x01\x02\x03\n\xff\xfe garbage \"\"=\n[[[\n";
  }
  TfrmMain form;
  Peer(form).LoadPositions();
  EXPECT_TRUE(Peer(form).FirstStart());
  EXPECT_EQ(form.pos(), CentreFor(form));
}

// The key starts with FirstStart 1. Saving after NormalWidth is changed to 640 must write 640,
// keep the left 44 read from the key, write state 0 and clear FirstStart.
TEST_F(MainWindowTest, SavePositionsWritesTheKeyAndClearsFirstStart) {
  WriteFullPositions(0, 1);
  {
    TfrmMain form;
    Peer(form).LoadPositions();
    EXPECT_TRUE(Peer(form).FirstStart());
    // NormalWidth gives a reference; the assignment changes the value that SavePositions writes.
    Peer(form).NormalWidth() = 640;
    Peer(form).SavePositions();
  }
  int32_t v = -1;
  platform::RegKey k = Positions();
  ASSERT_TRUE(k.ReadDword("FirstStart", v));
  EXPECT_EQ(v, 0);
  ASSERT_TRUE(k.ReadDword("frmW", v));
  EXPECT_EQ(v, 640);
  ASSERT_TRUE(k.ReadDword("frmL", v));
  EXPECT_EQ(v, 44);
  ASSERT_TRUE(k.ReadDword("frmState", v));
  EXPECT_EQ(v, 0);
  // A second form shows that the saved FirstStart of 0 is what LoadPositions reads next time.
  TfrmMain again;
  Peer(again).LoadPositions();
  EXPECT_FALSE(Peer(again).FirstStart());
}

// Switching on writes both a desktop entry in the autostart folder and a Run string in the
// registry store; switching off removes the entry.
TEST_F(MainWindowTest, AutoStartOnWritesTheEntryAndOffDeletesIt) {
  TfrmMain form;
  const fs::path entry = fs::path(platform::AutostartFolder()) / "VelmorWebTrackerPanel.desktop";
  Peer(form).SetAutoStart(true);
  ASSERT_TRUE(fs::exists(entry));
  const std::string text = testsupport::ReadFileText(entry);
  EXPECT_NE(text.find(platform::ModuleFileName()), std::string::npos) << text;
  EXPECT_NE(text.find("-minimize"), std::string::npos) << text;
  // The Run value reads back as the quoted path and the switch.
  platform::RegKey run;
  ASSERT_TRUE(platform::RegKey::CurrentUser().OpenKeyPath(
      {"SOFTWARE", "Microsoft", "Windows", "CurrentVersion", "Run"}, false, run));
  std::string value;
  ASSERT_TRUE(run.ReadString("VelmorWebTrackerPanel", value));
  // The path is quoted so that a path with spaces stays one argument before the switch.
  EXPECT_EQ(value, "\"" + platform::ModuleFileName() + "\" -minimize");
  Peer(form).SetAutoStart(false);
  EXPECT_FALSE(fs::exists(entry));
  Peer(form).SetAutoStart(false);  // nothing to delete: no error
  EXPECT_FALSE(fs::exists(entry));
}

// Only WParam 1981 together with LParam 801 sets ReallyClose. The same form is reused, and the
// closing case comes last, so each earlier case starts from a form not yet told to close.
TEST_F(MainWindowTest, OutsideCloseNeedsThePair) {
  TfrmMain form;
  struct Case {
    uintptr_t w;
    intptr_t l;
    bool closes;
  } cases[] = {{1981, 800, false}, {1980, 801, false}, {0, 0, false}, {1981, 801, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "/" << c.l);
    TMessage m;
    m.Msg = WM_MSG_CLOSEFROMOUTSIDE;
    m.WParam = c.w;
    m.LParam = c.l;
    Peer(form).WndProc(m);
    EXPECT_EQ(form.ReallyClose, c.closes);
  }
}

// The network-activity pane from settings 20000 (shown), 20001 (height) and 20002 (show log).
TEST_F(MainWindowTest, PaneFromSettingsAndItsButton) {
  struct Case {
    int shown, height, showLog;
    int openHeight;   // pane height after ApplyHistorySettings (38 = closed, the caption strip)
    int afterClick;   // pane height after one click of the button
    bool showLogFlag;
  } cases[] = {
      {0, 300, 0, 38, 300, false},    // starts closed; the button opens it at 300
      {1, 50, 1, 120, 38, true},      // a height under the splitter's MinSize opens at 120
      {250, 200, 0, 200, 38, false},  // open at the stored height; the button closes it
      {-5, 0, 7, 38, 120, true},      // nothing stored: the button opens at MinSize
  };
  // Traced from the table: shown values 1 and 250 open the pane and 0 and -5 leave it closed. A
  // stored 50 is raised to 120, and showLog 1 and 7 both read as true.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.shown << "/" << c.height << "/" << c.showLog);
    TfrmMain form;
    // A fresh settings object per case. The three IDs are added before SetValueByID changes them.
    TSettings settings("VelmorTracker", "VelmorTracker");
    for (int id : {20000, 20001, 20002}) settings.AddIDSetting(id, TSettingValue(0));
    settings.SetValueByID(20000, TSettingValue(c.shown));
    settings.SetValueByID(20001, TSettingValue(c.height));
    settings.SetValueByID(20002, TSettingValue(c.showLog));
    // The form keeps a plain pointer. Locals are destroyed in reverse order, so settings goes
    // before form, which is why the pointer is cleared at the end of each case.
    form.AppSettings = &settings;
    Peer(form).ApplyHistorySettings();
    EXPECT_EQ(Peer(form).PaneHeight(), c.openHeight);
    EXPECT_EQ(Peer(form).ShowLog(), c.showLogFlag);
    // The caption follows whether the pane opened above the 38-pixel strip.
    EXPECT_EQ(Peer(form).btShowHideHistory()->text(), c.openHeight > 38 ? "Hide Network activity"
                                                                 : "Show Network activity...");
    Peer(form).btShowHideHistory()->click();
    EXPECT_EQ(Peer(form).PaneHeight(), c.afterClick);
    // Only an open pane is closed by the click, so only then is a height written back.
    if (c.openHeight > 38) {
      // Closing remembers the open height in 20001.
      EXPECT_EQ(settings.GetValueByID(20001).AsInteger(), c.openHeight);
    }
    form.AppSettings = nullptr;
  }
}

// The network label from the capture controller's state.
TEST_F(MainWindowTest, NetworkLabelStates) {
  // What the label says when adapters could not be opened for lack of the right to capture.
  const std::string noRight =
      "No right to capture: run bash scripts/run.sh, or setcap cap_net_raw+ep " +
      (fs::path(platform::ModuleFileName()).parent_path() / "vwt-capture-helper").string();
  struct Case {
    bool started, loaded;
    int count;
    bool rightMissing;
    const char* info;  // nullptr: unchanged design text; "no right": noRight
    const char* more;
    bool red;
  } cases[] = {
      {false, true, 1, false, nullptr, "more info...", false},  // first walk not done yet
      {true, true, 1, false, "Network is monitored on 1 adapter", "more info...", false},
      {true, true, 2, false, "Network is monitored on 2 adapters", "more info...", false},
      {true, true, 0, false, "No Network suitable for monitoring found!", "more info...", true},
      {true, true, 0, true, "no right", "more info...", true},
      {true, false, 0, false, "Network monitoring not installed!", "Please reinstall WinPCap!>>",
       true},
  };
  // A new form per case, because the label text is set only when the count changes, as the next
  // test shows.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.started << c.loaded << c.count << c.rightMissing);
    TfrmMain form;
    // The next tests call this with three arguments, so rightMissing has a default there.
    Peer(form).UpdateNetworkLabel(c.started, c.loaded, c.count, c.rightMissing);
    EXPECT_EQ(Peer(form).lbNetworkInfo()->text().toStdString(),
              !c.info                             ? "Network monitoring is being initialized..."
              : std::string(c.info) == "no right" ? noRight
                                                  : std::string(c.info));
    EXPECT_EQ(Peer(form).lbNetworkMoreInfo()->text(), c.more);
    EXPECT_EQ(
        Peer(form).lbNetworkInfo()->palette().color(QPalette::WindowText) == QColor(255, 0, 0),
        c.red);
    // The link's tag is 0 when the capture library loaded and 1 when it did not.
    EXPECT_EQ(Peer(form).lbNetworkMoreInfoTag(), c.loaded ? 0 : 1);
  }
}

// A repeated call with the same count leaves the hand-set "x" alone. With the library missing, the
// repeated call rewrites the label anyway.
TEST_F(MainWindowTest, NetworkLabelIsSetOnlyWhenTheCountChangesUnlessTheLibraryIsMissing) {
  TfrmMain form;
  Peer(form).UpdateNetworkLabel(true, true, 1);
  Peer(form).lbNetworkInfo()->setText("x");
  Peer(form).UpdateNetworkLabel(true, true, 1);
  EXPECT_EQ(Peer(form).lbNetworkInfo()->text(), "x");
  Peer(form).UpdateNetworkLabel(true, false, 0);
  Peer(form).lbNetworkInfo()->setText("x");
  Peer(form).UpdateNetworkLabel(true, false, 0);
  EXPECT_EQ(Peer(form).lbNetworkInfo()->text(), "Network monitoring not installed!");
}

// Nothing monitored either way, the label follows the reason: the right to capture missing, then
// the adapters gone, then the right missing again.
TEST_F(MainWindowTest, NetworkLabelFollowsTheMissingRightAtTheSameCount) {
  // One form is kept and the count stays 0, so the label changes only because rightMissing flips.
  TfrmMain form;
  for (const bool rightMissing : {true, false, true}) {
    Peer(form).UpdateNetworkLabel(true, true, 0, rightMissing);
    EXPECT_EQ(Peer(form).lbNetworkInfo()->text().startsWith("No right to capture: "), rightMissing)
        << Peer(form).lbNetworkInfo()->text().toStdString();
  }
}

}  // namespace
