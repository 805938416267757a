// The main window at the end of the session, on Qt's offscreen platform: the session manager's
// checkpoint, its Die, the signals, and a settings or options file that cannot be written
// meanwhile. The whole form set is built as the program builds it, over a real catalogue service
// with a capture controller that only records whether it still runs, and the registry store and
// the settings file in a private folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTimer>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/captureSeam.h"
#include "catalogue/uServiceApp.h"
#include "core/uVWTWindowMSGconsts.h"
#include "panel/uPanelApp.h"
#include "formSet.h"
#include "mainFormPeer.h"
#include "offscreenApp.h"
#include "support/eventually.h"
#include "support/tempfiles.h"
#include "ui/fLog.h"
#include "ui/fMain.h"
#include "ui/sessionEnd.h"

namespace fs = std::filesystem;

namespace {

// The saves made for the session manager: at a checkpoint, after which the program goes on, and
// at the end of the session (a signal).
struct TSaveAt {
  const char* name;
  bool ends;
};
constexpr TSaveAt kCheckpointAndEnd[] = {{"checkpoint", false}, {"signal", true}};

class SessionEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    ASSERT_TRUE(temp_.Made());
    UseUserFolders(dir_);
    SetCaptureControllerFactory(
        [](IVisitRecorder&) { return std::make_unique<TIdleCapture>(); });
    StartMinimized = false;
    main_ = new TfrmMain;
    CreateForms(main_);
    main_->InitMain();
    main_->show();
    Settle();  // the options are applied and the services start
    watcher_ = std::make_unique<TSessionEndWatcher>();
    main_->WatchSessionEnd(*watcher_);
    ASSERT_FALSE(main_->ServiceApp->SettingsFileName.empty());
    // Any modal box that comes up is counted and closed, so that a test never hangs on one.
    QObject::connect(&boxWatch_, &QTimer::timeout, [this] {
      if (QWidget* box = QApplication::activeModalWidget()) {
        ++boxes_;
        if (auto* message = qobject_cast<QMessageBox*>(box))
          boxTexts_.push_back(message->text().toStdString());
        box->close();
      }
    });
    boxWatch_.start(20);
  }

  void TearDown() override {
    boxWatch_.stop();
    watcher_.reset();
    main_->ServiceApp->SettingsFileName = (dir_ / "data/VelmorTracker/def_conf.vwt").string();
    DestroyForms(main_);
    SetCaptureControllerFactory({});
    ForgetUserFolders();
  }

  static void Settle() {
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  }

  fs::path SettingsFile() const { return main_->ServiceApp->SettingsFileName; }
  fs::path RegistryFile() const { return dir_ / "config/VelmorTracker/registry.reg"; }
  bool Capturing() const { return main_->ServiceApp->CaptureController() != nullptr; }
  std::string Log() const { return frmLog->memLogs->toPlainText().toStdString(); }
  // The settings file's place turned into one that cannot be written (its folder is a file).
  void BreakSettingsFolder() {
    const fs::path blocker = dir_ / "not-a-folder";
    testsupport::WriteFileText(blocker, "x");
    main_->ServiceApp->SettingsFileName = (blocker / "def_conf.vwt").string();
  }
  // What the log window and standard error got from a checkpoint (Ends false) or from the end of
  // the session (true).
  struct TTold {
    std::string Log, Err;
    // How often the log window holds Text as a line of its own (other threads, the mouse hook's
    // among them, may log meanwhile).
    int LogLines(const std::string& Text) const {
      int n = 0;
      std::istringstream in(Log);
      for (std::string line; std::getline(in, line);) n += line == Text;
      return n;
    }
  };
  TTold CheckpointOrEnd(bool Ends) {
    frmLog->memLogs->clear();
    ::testing::internal::CaptureStderr();
    if (Ends) {
      emit watcher_->terminateRequested();
    } else {
      emit watcher_->queryEndSession();
    }
    Settle();
    return {Log(), ::testing::internal::GetCapturedStderr()};
  }
  // The options file's folder taken by a file while the program runs; gives what a failed write
  // of the options says.
  std::string BreakOptionsFolder() {
    const fs::path folder = RegistryFile().parent_path();
    fs::remove_all(folder);
    testsupport::WriteFileText(folder, "x");
    return "The options file " + RegistryFile().string() + " cannot be written (" +
           std::strerror(ENOTDIR) + "); the options are not saved.";
  }

  testsupport::TTempDir temp_{"ui-session"};
  const fs::path dir_ = temp_.Path();
  TfrmMain* main_ = nullptr;
  std::unique_ptr<TSessionEndWatcher> watcher_;
  QTimer boxWatch_;
  int boxes_ = 0;
  std::vector<std::string> boxTexts_;  // of the message boxes among them
};

// A checkpoint (a save without log-out, or a log-out that is then cancelled) saves the
// catalogue and the options and leaves the program at work; the capture goes on.
TEST_F(SessionEndTest, ACheckpointSavesAndTheProgramGoesOn) {
  ASSERT_FALSE(fs::exists(SettingsFile()));
  emit watcher_->queryEndSession();
  EXPECT_TRUE(fs::exists(SettingsFile()));
  const std::string reg = testsupport::ReadFileText(RegistryFile());
  EXPECT_NE(reg.find("\"FirstStart\"=dword:00000000"), std::string::npos) << reg;
  EXPECT_NE(reg.find("\"SettID20003\"=dword:"), std::string::npos) << reg;
  EXPECT_TRUE(Capturing());
  EXPECT_TRUE(main_->isVisible());
  // A second checkpoint the same.
  fs::remove(SettingsFile());
  emit watcher_->queryEndSession();
  EXPECT_TRUE(fs::exists(SettingsFile()));
  EXPECT_TRUE(Capturing());
  EXPECT_EQ(boxes_, 0);
}

// A checkpoint while the tray menu is open leaves the tray as it was: the click that closes the
// menu only closes it, and the window stays.
TEST_F(SessionEndTest, ACheckpointLeavesAnOpenTrayMenuAlone) {
  Peer(main_).TrayMenuOpen() = 1;  // as the menu's opening sets it
  emit watcher_->queryEndSession();
  EXPECT_EQ(Peer(main_).TrayMenuOpen(), 1);
  Peer(main_).ctiTrayIconMouseDown(Qt::LeftButton);
  Settle();
  EXPECT_TRUE(main_->isVisible()) << "the click that closed the menu hid the window";
}

// The session manager's Die reaches the application as a Quit event: the program saves and ends
// (without it the main window would only hide to the tray and the loop end unsaved).
TEST_F(SessionEndTest, TheManagersDieSavesAndEnds) {
  QEvent quit(QEvent::Quit);
  QCoreApplication::sendEvent(qApp, &quit);
  Settle();
  EXPECT_TRUE(fs::exists(SettingsFile()));
  EXPECT_FALSE(Capturing());
  EXPECT_FALSE(main_->isVisible());
}

// At the end of the session nobody answers a message box: a save that fails is written to the
// log and standard error, and the program ends all the same. Again at a checkpoint, after which
// the program goes on.
TEST_F(SessionEndTest, ASaveFailingAtTheEndIsLoggedAndTheProgramEnds) {
  BreakSettingsFolder();
  for (const TSaveAt& c : kCheckpointAndEnd) {
    SCOPED_TRACE(c.name);
    const TTold told = CheckpointOrEnd(c.ends);
    EXPECT_EQ(boxes_, 0);
    EXPECT_NE(told.Log.find("Write of file failed"), std::string::npos) << told.Log;
    EXPECT_NE(told.Err.find("Write of file failed"), std::string::npos) << told.Err;
    EXPECT_EQ(Capturing(), !c.ends);
    EXPECT_EQ(main_->isVisible(), !c.ends);
  }
  // A second signal while ending adds nothing.
  emit watcher_->terminateRequested();
  Settle();
  EXPECT_EQ(boxes_, 0);
}

// A save made while the user is at work still shows the box.
TEST_F(SessionEndTest, ASaveFailingAtWorkShowsTheBox) {
  BreakSettingsFolder();
  QTimer::singleShot(0, [this] { main_->ServiceApp->SaveSettings(); });
  ASSERT_TRUE(testsupport::Eventually([this] { return boxes_ > 0; }, std::chrono::seconds(20),
                                      [] { QCoreApplication::processEvents(); }));
  EXPECT_EQ(Log().find("Write of file failed"), std::string::npos) << Log();
}

// A failed save of the options is said as a failed save of the catalogue: at the end of the
// session and at a checkpoint in the log window and on standard error, once per save.
TEST_F(SessionEndTest, AFailedSaveOfTheOptionsIsSaidAsTheCataloguesIs) {
  const std::string said = BreakOptionsFolder();
  for (const TSaveAt& c : kCheckpointAndEnd) {
    SCOPED_TRACE(c.name);
    const TTold told = CheckpointOrEnd(c.ends);
    EXPECT_EQ(boxes_, 0);
    EXPECT_EQ(told.LogLines(said), 1) << told.Log;
    EXPECT_NE(told.Err.find(said), std::string::npos) << told.Err;
    EXPECT_EQ(told.Err.find(said), told.Err.rfind(said)) << "said twice: " << told.Err;
    EXPECT_EQ(main_->isVisible(), !c.ends);
  }
  EXPECT_TRUE(fs::is_regular_file(RegistryFile().parent_path()));
  EXPECT_TRUE(fs::exists(SettingsFile())) << "the catalogue was not saved";
}

// After the tray's Shutdown the user is there: a box says it.
TEST_F(SessionEndTest, AFailedSaveOfTheOptionsAfterTheTraysShutdownShowsABox) {
  const std::string said = BreakOptionsFolder();
  main_->ReallyClose = true;
  main_->close();
  EXPECT_EQ(boxTexts_, std::vector<std::string>{said});
  EXPECT_EQ(Log().find(said), std::string::npos) << Log();
  EXPECT_FALSE(main_->isVisible());
  EXPECT_TRUE(fs::exists(SettingsFile())) << "the catalogue was not saved";
}

// An options file that another program damaged while this one ran is read in part by the end's
// save, kept as it was beside it before the save writes over it, and said as at start: in the
// log window and on standard error.
TEST_F(SessionEndTest, AnOptionsFileDamagedDuringTheRunIsSaidAtTheEnd) {
  const std::string damaged = "REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\VelmorTracker]\n"
                              "\"kept\"=dword:00000001\nsomebody's note\n";
  const fs::path kept = RegistryFile().parent_path() / "registry-1.reg";
  const fs::path fresh = RegistryFile().parent_path() / "registry.new";
  fs::create_directories(RegistryFile().parent_path());
  testsupport::WriteFileText(fresh, damaged);
  fs::rename(fresh, RegistryFile());
  const TTold told = CheckpointOrEnd(true);
  const std::string said = "The options file " + RegistryFile().string() +
                           " could be read only in part. It is kept as it was in " +
                           kept.string() + "; the options read from it are saved to " +
                           RegistryFile().string() + ".";
  EXPECT_EQ(told.LogLines(said), 1) << told.Log;
  EXPECT_NE(told.Err.find(said), std::string::npos) << told.Err;
  EXPECT_EQ(boxes_, 0);
  EXPECT_EQ(testsupport::ReadFileText(kept), damaged);
  const std::string reg = testsupport::ReadFileText(RegistryFile());
  EXPECT_NE(reg.find("\"kept\"=dword:00000001"), std::string::npos) << reg;
  EXPECT_NE(reg.find("\"FirstStart\"=dword:00000000"), std::string::npos) << reg;
}

// The threads of the program end with its main window, as the end of the process would take the
// form and the X connection from under them: the mouse hook's and the browser opener's.
TEST_F(SessionEndTest, TheThreadsEndWithTheMainWindow) {
  TPanelCommandThread* opener = main_->PanelApp->CommandThread.get();
  ASSERT_TRUE(opener);
  ASSERT_FALSE(opener->Suspended()) << "the start of the services did not start the opener";
  TMessage closeFromOutside{WM_MSG_CLOSEFROMOUTSIDE, 1981, 801};
  Peer(main_).WndProc(closeFromOutside);
  EXPECT_FALSE(main_->MouseHookThread);
  EXPECT_TRUE(opener->Finished());
  EXPECT_EQ(boxes_, 0);
}

// The end of the session while a box of a failed save at work waits for an answer (the tray's
// Shutdown): the box goes and the program ends. (Last in this file: the loops of this process are
// told to end.)
TEST_F(SessionEndTest, TheEndOfTheSessionTakesAWaitingBoxAway) {
  BreakSettingsFolder();
  boxWatch_.stop();
  QTimer endOnBox;
  bool rescued = false;
  QObject::connect(&endOnBox, &QTimer::timeout, [this, &endOnBox, &rescued] {
    if (QApplication::activeModalWidget()) {
      endOnBox.stop();
      ++boxes_;
      emit watcher_->terminateRequested();
      // A hang guard only: a box still there long after is closed here, and the test fails.
      QTimer::singleShot(20000, &endOnBox, [&rescued] {
        if (QWidget* box = QApplication::activeModalWidget()) {
          rescued = true;
          box->close();
        }
      });
    }
  });
  endOnBox.start(20);
  main_->ReallyClose = true;
  main_->close();  // returns once the box has gone
  EXPECT_EQ(boxes_, 1);
  EXPECT_FALSE(rescued) << "the box stayed at the end of the session";
  EXPECT_FALSE(Capturing());
  EXPECT_FALSE(main_->isVisible());
}

}  // namespace
