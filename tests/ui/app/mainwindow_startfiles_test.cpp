// The main window's start over damaged files, on Qt's offscreen platform with the whole form set
// as the program builds it: a catalogue read only in part is kept and the start-up box says
// where; an options file that cannot be read is kept and the log window and standard error say
// so. Real files in a private folder; a capture controller that does nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "formSet.h"
#include "mainFormPeer.h"
#include "offscreenApp.h"
#include "siteSettingsFile.h"
#include "support/eventually.h"
#include "support/tempfiles.h"
#include "ui/fConfig.h"
#include "ui/fLog.h"
#include "ui/fMain.h"

namespace fs = std::filesystem;

namespace {

class StartFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    ASSERT_TRUE(temp_.Made());
    UseUserFolders(dir_);
    fs::create_directories(SettingsFile().parent_path());
    fs::create_directories(RegistryFile().parent_path());
    SetCaptureControllerFactory(
        [](IVisitRecorder&) { return std::make_unique<TIdleCapture>(); });
    StartMinimized = false;
    // Every box that comes up is noted (caption and text) and closed.
    QObject::connect(&boxWatch_, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        boxes_.push_back({box->windowTitle().toStdString(), box->text().toStdString()});
        box->close();
      }
    });
    boxWatch_.start(20);
  }

  void TearDown() override {
    boxWatch_.stop();
    if (main_) DestroyForms(main_);
    SetCaptureControllerFactory({});
    ForgetUserFolders();
  }

  // The program's start: the forms, the set-up, and the services started once it is shown.
  void StartProgram() {
    main_ = new TfrmMain;
    CreateForms(main_);
    main_->InitMain();
    main_->show();
    ASSERT_TRUE(testsupport::Eventually([this] {
      QCoreApplication::processEvents();
      return main_->ServiceApp->CaptureController() != nullptr;
    })) << "the services did not start";
  }
  // The program's start, which tells `notice` in the log window and on standard error, and in
  // no box.
  void StartProgramTelling(const std::string& notice) {
    ::testing::internal::CaptureStderr();
    StartProgram();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(Log().find(notice), std::string::npos) << Log();
    EXPECT_NE(err.find(notice), std::string::npos) << err;
    EXPECT_TRUE(boxes_.empty());
  }
  // The program's end: everything saved, the forms gone.
  void EndProgram() {
    DestroyForms(main_);
    main_ = nullptr;
  }

  fs::path SettingsFile() const { return dir_ / "data/VelmorTracker/def_conf.vwt"; }
  fs::path RegistryFile() const { return dir_ / "config/VelmorTracker/registry.reg"; }
  std::string Log() const { return frmLog->memLogs->toPlainText().toStdString(); }

  struct Box {
    std::string caption, text;
  };
  testsupport::TTempDir temp_{"ui-startfiles"};
  const fs::path dir_ = temp_.Path();
  TfrmMain* main_ = nullptr;
  QTimer boxWatch_;
  std::vector<Box> boxes_;
};

// One wrong end tag half way through the catalogue: the reading stops there ("error"), the
// start-up box names the file the whole catalogue is kept in, and the end of the run saves what
// was read without touching that file.
TEST_F(StartFilesTest, CatalogueReadOnlyInPartIsKeptAndTheStartUpBoxSaysWhere) {
  sitefile::WriteSettings(SettingsFile());
  std::string text = testsupport::ReadFileText(SettingsFile());
  const size_t sites = text.find("  <Sites>\r\n") + 11;
  text.insert(sites, "    <Site>\r\n      <Host><![CDATA[broken.example]]></Hots>\r\n    </Site>\r\n");
  testsupport::WriteFileText(SettingsFile(), text);
  const fs::path kept = SettingsFile().parent_path() / "def_conf-1.vwt";

  StartProgram();
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[0].text, "error");
  EXPECT_EQ(boxes_[1].caption, "Error");
  EXPECT_EQ(boxes_[1].text, "The settings file " + SettingsFile().string() +
                                " could be read only in part. It is kept as it was in " +
                                kept.string() + "; the sites and groups read from it are saved to " +
                                SettingsFile().string() + ".");
  EndProgram();
  EXPECT_EQ(testsupport::ReadFileText(kept), text);
  EXPECT_NE(testsupport::ReadFileText(SettingsFile()), text);
  EXPECT_NE(testsupport::ReadFileText(SettingsFile()).find("broken.example"), std::string::npos);
}

// An options file that cannot be read is moved aside, the log window and standard error say
// so (no box), and the run's options are saved to a new file.
TEST_F(StartFilesTest, UnreadableOptionsFileIsKeptAndTheLogAndStandardErrorSaySo) {
  struct Case {
    const char* title;
    std::function<void(const fs::path&)> make;
    std::string reason;
  } cases[] = {
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
       "not a regular file"},
      {"a link into a folder that is gone (a drive not mounted)",
       [](const fs::path& p) { fs::create_symlink(p.parent_path() / "gone" / "registry.reg", p); },
       std::strerror(ENOENT)},
      {"a folder, with what it holds",
       [](const fs::path& p) {
         fs::create_directories(p / "inside");
         testsupport::WriteFileText(p / "inside" / "note", "kept");
       },
       "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    fs::remove_all(RegistryFile().parent_path());
    fs::create_directories(RegistryFile().parent_path());
    c.make(RegistryFile());
    const fs::file_type type = fs::symlink_status(RegistryFile()).type();
    const std::string notice = "The options file " + RegistryFile().string() + " cannot be read (" +
                               c.reason + "). It is kept as " +
                               (RegistryFile().parent_path() / "registry-1.reg").string() +
                               "; the options of this run are saved to a new " +
                               RegistryFile().string() + ".";
    boxes_.clear();
    StartProgramTelling(notice);
    Peer(*main_).SavePositions();
    EndProgram();
    EXPECT_EQ(fs::symlink_status(RegistryFile().parent_path() / "registry-1.reg").type(), type);
    if (type == fs::file_type::directory) {
      EXPECT_EQ(testsupport::ReadFileText(RegistryFile().parent_path() / "registry-1.reg" / "inside" / "note"),
                "kept");
    }
    EXPECT_NE(testsupport::ReadFileText(RegistryFile()).find("\"FirstStart\"=dword:00000000"),
              std::string::npos);
  }
}

// An options file with lines the program cannot read (a path written as on Windows, a line that
// is no value) is kept as it was before the program writes over it; the log window and standard
// error say where. The options it could read are used and saved.
TEST_F(StartFilesTest, OptionsFileReadOnlyInPartIsKeptAndTheLogAndStandardErrorSaySo) {
  const std::string text =
      "REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\VelmorTracker\\VelmorTracker\\Settings]\n"
      "\"cbStayOnTop\"=dword:ffffffff\n\"Path\"=\"C:\\Program Files\\x\"\nshow the log = yes\n";
  testsupport::WriteFileText(RegistryFile(), text);
  const fs::path kept = RegistryFile().parent_path() / "registry-1.reg";
  const std::string notice = "The options file " + RegistryFile().string() +
                             " could be read only in part. It is kept as it was in " + kept.string() +
                             "; the options read from it are saved to " + RegistryFile().string() + ".";
  StartProgramTelling(notice);
  EXPECT_TRUE(main_->AppSettings->GetValueByControl(frmConfig->cbStayOnTop).AsBoolean())
      << "the option read is used";
  Peer(*main_).SavePositions();
  EndProgram();
  EXPECT_EQ(testsupport::ReadFileText(kept), text);
  const std::string saved = testsupport::ReadFileText(RegistryFile());
  EXPECT_NE(saved.find("\"cbStayOnTop\"=dword:ffffffff"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"FirstStart\"=dword:00000000"), std::string::npos) << saved;
}

// The options file kept as a link to a file not there yet (a dotfile manager links first): the
// program starts as on a first start and says nothing, the link stays, and the file it leads to
// holds the run's options, which the next start reads.
TEST_F(StartFilesTest, OptionsFileLinkedToAFileNotThereYetIsFilledThroughTheLink) {
  const fs::path target = dir_ / "dotfiles" / "registry.reg";
  fs::create_directories(target.parent_path());
  fs::create_symlink(target, RegistryFile());
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    ::testing::internal::CaptureStderr();
    StartProgram();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Log().find("The options file"), std::string::npos) << Log();
    EXPECT_EQ(err.find("The options file"), std::string::npos) << err;
    EXPECT_TRUE(boxes_.empty());
    Peer(*main_).SavePositions();
    EndProgram();
    ASSERT_TRUE(fs::is_symlink(RegistryFile()));
    EXPECT_EQ(fs::read_symlink(RegistryFile()), target);
    EXPECT_NE(testsupport::ReadFileText(target).find("\"FirstStart\"=dword:00000000"), std::string::npos);
    EXPECT_EQ(std::distance(fs::directory_iterator(RegistryFile().parent_path()), fs::directory_iterator()), 1)
        << "a file beside the link";
  }
}

}  // namespace
