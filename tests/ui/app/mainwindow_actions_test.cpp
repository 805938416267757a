// The main window at work on Qt's offscreen platform: the website actions with the Add or Edit
// Website dialog, the hidden key words, the tray icon's clicks. The whole form set is built as the
// program builds it, over a real catalogue service and panel model (without capture), with the
// registry store and the settings file in a private folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QWheelEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/uServiceApp.h"
#include "core/hub.h"
#include "panel/uPanelApp.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/thread.h"
#include "support/childprocess.h"
#include "support/eventually.h"
#include "support/standinbrowser.h"
#include "support/tempfiles.h"
#include "support/testwindows.h"
#include "support/xserver.h"
#include "toolkit/JDUrlLabel.h"
#include "toolkit/virtualtree.h"
#include "ui/fAbout.h"
#include "ui/fAddSite.h"
#include "ui/fLog.h"
#include "ui/fMain.h"
#include "ui/fMainParts.h"
#include "mainFormPeer.h"
#include "ui/fMyMessageBox.h"
#include "ui/uSettingsSaver.h"
#include "formSet.h"
#include "offscreenApp.h"

namespace fs = std::filesystem;

namespace {

// The main window with the message boxes recorded instead of shown, and the window cover test
// answered by the test.
class TTestMain : public TfrmMain {
 public:
  std::vector<std::string> Boxes;  // "Caption: Text"
  bool Uncovered = true;
  int MsgBox(const std::string& Text, const std::string& Caption, unsigned) override {
    Boxes.push_back(Caption + ": " + Text);
    return 1;
  }
  void ShowMessage(const std::string& Text) override { Boxes.push_back(Text); }
  bool MainWindowUncovered() override { return Uncovered; }
  // The offscreen platform has none; the desktop these tests stand for has one. (Without one the
  // built program is tested under a real X server.)
  bool NotificationAreaThere() const override { return true; }
};

class ActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    ASSERT_TRUE(temp_.Made());
    UseUserFolders(dir_);
    if (StoredLogMask != 0) {
      // Stored before the start: the threads read the mask from then on, and it never changes.
      platform::RegKey key = platform::RegKey::CurrentUser();
      ASSERT_TRUE(key.OpenKeyPath({"SOFTWARE", "VelmorTracker", "VelmorTracker", "Settings"},
                                  true, key));
      ASSERT_TRUE(key.WriteDword("SettID" + std::to_string(fmain::SettIDLogMask), StoredLogMask));
    }
    StartMinimized = false;
    main_ = new TTestMain;
    CreateForms(main_);
    main_->InitMain();
    main_->show();
    Settle();  // the options are applied and the services start
    main_->Boxes.clear();
  }

  void TearDown() override {
    DestroyForms(main_);
    ForgetUserFolders();
  }

  static void Settle() {
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  }

  // The log mask in the stored options the program starts with (0: none stored).
  int32_t StoredLogMask = 0;

  // Runs `act` once the modal dialog is on screen and its deferred calls have run, then `run`
  // (which opens the dialog) returns.
  void WithDialog(QWidget* dialog, std::function<void()> act, const std::function<void()>& run) {
    auto* poll = new QTimer;
    bool done = false;
    QObject::connect(poll, &QTimer::timeout, [&, poll] {
      if (done || !dialog->isVisible() || Peer(main_).DeferredCalls()->Count() > 0) return;
      done = true;
      poll->stop();
      act();
    });
    poll->start(5);
    run();
    delete poll;
    EXPECT_TRUE(done) << "the dialog never showed";
  }

  // Add Website with the given address; `ok` false cancels.
  void AddWebsite(const QString& address, bool ok = true) {
    WithDialog(
        frmAddSite,
        [&] {
          frmAddSite->edWebSite->setText(address);
          if (ok) {
            frmAddSite->btOkClick();
          } else {
            frmAddSite->btCancelClick();
          }
        },
        [&] { Peer(main_).acOnAddSite(); });
  }

  TSite* Site(const std::string& host, const std::string& path) {
    return main_->PanelApp->FindSiteByHostPath(host, path);
  }

  // The site's row is the selected one, and in sight.
  testing::AssertionResult ShownSelected(TSite* site) {
    if (!site) return testing::AssertionFailure() << "no such site";
    TVirtualTree* list = Peer(main_).vsMainView();
    TTreeNode* row = main_->PanelApp->FindSiteCell(site)->Node;
    const QRect r = list->GetDisplayRect(row);
    if (list->FocusedNode() != row || !list->IsSelected(row))
      return testing::AssertionFailure() << "not the selected row";
    if (r.isEmpty() || r.top() < 0 || r.bottom() >= list->viewport()->height())
      return testing::AssertionFailure() << "row out of sight";
    return testing::AssertionSuccess();
  }

  // Runs the dialog with the text it opens with and presses OK; true when it stayed open.
  bool OkInDialog(const std::function<void()>& run, const QString* typed = nullptr) {
    bool stillOpen = false;
    WithDialog(
        frmAddSite,
        [&] {
          if (typed) frmAddSite->edWebSite->setText(*typed);
          frmAddSite->btOkClick();
          stillOpen = frmAddSite->isVisible();
          if (stillOpen) frmAddSite->btCancelClick();
        },
        run);
    return stillOpen;
  }

  // The catalogue's sites (host and resource) as the service holds them, and as they come back
  // from its settings file.
  using SiteList = std::vector<std::pair<std::string, std::string>>;
  SiteList CatalogueSites() const {
    SiteList sites;
    for (const auto& s : main_->ServiceApp->Sites()) sites.emplace_back(s->Host, s->Resrc);
    return sites;
  }
  SiteList SitesReadBack() const {
    const std::string file = (dir_ / "read-back.vwt").string();
    main_->ServiceApp->SaveSettingsToFile(file);
    TServiceApp back;
    back.SettingsFileName = file;
    back.LoadSettings();
    SiteList sites;
    for (const auto& s : back.Sites()) sites.emplace_back(s->Host, s->Resrc);
    return sites;
  }

  void TypeIntoVisitedList(const std::string& keys, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    for (char c : keys) {
      QKeyEvent press(QEvent::KeyPress, c, mods, QString(QChar(c)));
      QCoreApplication::sendEvent(Peer(main_).vsVisitedSites(), &press);
    }
  }

  testsupport::TTempDir temp_{"ui-actions"};
  const fs::path dir_ = temp_.Path();
  TTestMain* main_ = nullptr;
};

TEST_F(ActionsTest, AddWebsiteAddsANewSiteThatReachesTheCatalogue) {
  AddWebsite("http://www.example.org/news/");
  TSite* site = Site("www.example.org", "/news/");
  ASSERT_NE(site, nullptr);
  ASSERT_NE(site->Group, nullptr);
  // The preselection: no focused row gives the first listed group ("3 hourly").
  EXPECT_EQ(site->Group->Caption, "3 hourly");
  // The new site is pushed to the catalogue service at once.
  TServiceSite* s = main_->ServiceApp->FindSiteByHostAndResource("www.example.org", "/news/");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Group->Caption, "3 hourly");
  EXPECT_TRUE(main_->Boxes.empty());
  // The status line counts it, once control is back in the event loop.
  const QLabel* status = main_->findChild<QLabel*>("stStatusPanel0");
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(testsupport::Eventually(
      [&] { return status->text() == "Sites: 1 (OK to visit: 1, lately visited: 0)"; },
      std::chrono::seconds(20), [] { QCoreApplication::processEvents(); }))
      << status->text().toStdString();
}

TEST_F(ActionsTest, AddWebsiteWithoutAHostKeepsTheDialogOpen) {
  for (const char* address : {"http://", "/only/a/path"}) {
    SCOPED_TRACE(address);
    main_->Boxes.clear();
    bool stillOpen = false;
    WithDialog(
        frmAddSite,
        [&] {
          frmAddSite->edWebSite->setText(address);
          frmAddSite->btOkClick();
          stillOpen = frmAddSite->isVisible();
          frmAddSite->btCancelClick();
        },
        [&] { Peer(main_).acOnAddSite(); });
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(main_->Boxes.size(), 1u);
    EXPECT_EQ(main_->Boxes[0], "Error: Please enter a valid web address");
    EXPECT_TRUE(main_->PanelApp->SiteCells.empty());
  }
}

TEST_F(ActionsTest, AddingTheSameSiteAgainSelectsItAndSaysSo) {
  AddWebsite("www.example.org/news/");
  ASSERT_NE(Site("www.example.org", "/news/"), nullptr);
  main_->Boxes.clear();
  // Same site by the identity rule: case and one leading "www." do not matter.
  AddWebsite("http://EXAMPLE.org/NEWS/");
  ASSERT_EQ(main_->Boxes.size(), 1u);
  EXPECT_EQ(main_->Boxes[0], "Info: Site \"EXAMPLE.org/NEWS/\" already exists");
  EXPECT_EQ(main_->PanelApp->SiteCells.size(), 1u);
  TSite* focused = nullptr;
  main_->PanelApp->GetFocusedItem(&focused, nullptr);
  EXPECT_EQ(focused, Site("www.example.org", "/news/"));
}

// A site added to a collapsed group, or found already there, is shown selected: its group
// opens and the list scrolls to its row.
TEST_F(ActionsTest, AnAddedOrFoundSiteIsShownInItsGroup) {
  TVirtualTree* list = Peer(main_).vsMainView();
  auto shownSelected = [&](TSite* site) { return ShownSelected(site); };
  TTimeGroup* daily = main_->PanelApp->FindGroupByFixedTag(3);
  ASSERT_NE(daily, nullptr);
  ASSERT_EQ(daily->Caption, "Daily");
  ASSERT_FALSE(list->IsExpanded(daily->HeaderNode));  // as on the first start
  WithDialog(
      frmAddSite,
      [&] {
        frmAddSite->edWebSite->setText("www.example.org/news/");
        frmAddSite->cbTimeGroup->setCurrentIndex(frmAddSite->cbTimeGroup->findText("Daily"));
        frmAddSite->btOkClick();
      },
      [&] { Peer(main_).acOnAddSite(); });
  ASSERT_NE(Site("www.example.org", "/news/"), nullptr);
  EXPECT_EQ(Site("www.example.org", "/news/")->Group, daily);
  EXPECT_TRUE(shownSelected(Site("www.example.org", "/news/")));

  list->SetExpanded(daily->HeaderNode, false);
  list->SetFocusedNode(list->GetFirst());
  main_->Boxes.clear();
  AddWebsite("http://example.org/news/");
  EXPECT_EQ(main_->Boxes,
            std::vector<std::string>{"Info: Site \"example.org/news/\" already exists"});
  EXPECT_TRUE(shownSelected(Site("www.example.org", "/news/")));
}

TEST_F(ActionsTest, EditWebsiteChangesOnlyTheGroup) {
  AddWebsite("www.example.org/news/");
  TSite* site = Site("www.example.org", "/news/");
  ASSERT_NE(site, nullptr);
  main_->PanelApp->SelectSite(site);
  bool editMode = false;
  WithDialog(
      frmAddSite,
      [&] {
        editMode = !frmAddSite->edWebSite->isEnabled() && frmAddSite->windowTitle() == "Edit Website";
        const int weekly = frmAddSite->cbTimeGroup->findText("Weekly");
        ASSERT_GE(weekly, 0);
        frmAddSite->cbTimeGroup->setCurrentIndex(weekly);
        frmAddSite->edWebSite->setText("www.other.org/");  // ignored in edit mode
        frmAddSite->btOkClick();
      },
      [&] { Peer(main_).acEditSiteExecute(); });
  EXPECT_TRUE(editMode);
  EXPECT_EQ(frmAddSite->EditedSiteID, 0);
  EXPECT_EQ(site->Host, "www.example.org");
  EXPECT_EQ(site->Resource, "/news/");
  ASSERT_NE(site->Group, nullptr);
  EXPECT_EQ(site->Group->Caption, "Weekly");
  EXPECT_EQ(Site("www.other.org", "/"), nullptr);
}

// Edit moves the site to another group and keeps it selected there: the collapsed group and the
// lately-visited row above it open and the list scrolls to it.
TEST_F(ActionsTest, ASiteMovedByEditIsShownSelectedInItsNewGroup) {
  TVirtualTree* list = Peer(main_).vsMainView();
  for (int i = 0; i < 30; ++i) AddWebsite(QString("filler%1.example/").arg(i));
  AddWebsite("www.example.org/news/");
  // Visited a moment ago: in "Weekly" it stands under the lately-visited row.
  main_->ServiceApp->CountSiteAccess("www.example.org", "/news/", "");
  main_->ServiceApp->PushToPanel();
  main_->PanelApp->RefreshGroups();
  TSite* site = Site("www.example.org", "/news/");
  ASSERT_NE(site, nullptr);
  ASSERT_EQ(site->Group->Caption, "3 hourly");
  TTimeGroup* weekly = main_->PanelApp->FindGroupByFixedTag(4);
  ASSERT_NE(weekly, nullptr);
  ASSERT_FALSE(list->IsExpanded(weekly->HeaderNode));
  main_->PanelApp->SelectSite(site);
  WithDialog(
      frmAddSite,
      [&] {
        frmAddSite->cbTimeGroup->setCurrentIndex(frmAddSite->cbTimeGroup->findText("Weekly"));
        frmAddSite->btOkClick();
      },
      [&] { Peer(main_).acEditSiteExecute(); });
  site = Site("www.example.org", "/news/");
  ASSERT_NE(site, nullptr);
  EXPECT_EQ(site->Group, weekly);
  TCellData* weeklyCell = main_->PanelApp->FindGroupCell(weekly);
  ASSERT_NE(weeklyCell, nullptr);
  ASSERT_NE(weeklyCell->LatelyNode, nullptr);
  EXPECT_EQ(main_->PanelApp->FindSiteCell(site)->Node->Parent(), weeklyCell->LatelyNode);
  EXPECT_TRUE(ShownSelected(site));

  // Into a group that is switched off: the site stands under Uncategorized, shown there.
  TTimeGroup* monthly = main_->PanelApp->FindGroupByFixedTag(5);
  ASSERT_NE(monthly, nullptr);
  main_->PanelApp->SetGroupEnabled(monthly, false);
  list->ScrollIntoView(main_->PanelApp->FindSiteCell(Site("filler0.example", "/"))->Node);
  WithDialog(
      frmAddSite,
      [&] {
        frmAddSite->cbTimeGroup->setCurrentIndex(
            frmAddSite->cbTimeGroup->findText(QString::fromStdString(monthly->Caption)));
        frmAddSite->btOkClick();
      },
      [&] { Peer(main_).acEditSiteExecute(); });
  site = Site("www.example.org", "/news/");
  ASSERT_NE(site, nullptr);
  EXPECT_EQ(site->Group, main_->PanelApp->FindGroupByFixedTag(1));
  EXPECT_EQ(site->HomeGroup, monthly);
  EXPECT_TRUE(ShownSelected(site));
}

// What the user enters is kept as browsers send it and as the settings file gives it back: the
// blanks around a typed or dropped address go, a host beyond ASCII takes its ASCII form and a
// path its percent-encoded form, so the same address entered again in any of these forms is
// found, not added twice.
TEST_F(ActionsTest, AnEnteredAddressIsKeptAsBrowsersSendIt) {
  AddWebsite("  spaced.example.com/path\t");
  main_->SetSiteDialogText(" \r\nhttp://b\xc3\xbc" "cher.example/stra\xc3\x9f" "e \r\n");
  EXPECT_FALSE(OkInDialog([&] { Peer(main_).CallDelayedAddSite(); }));
  EXPECT_TRUE(main_->Boxes.empty());
  const SiteList added = {{"spaced.example.com", "/path"},
                          {"xn--bcher-kva.example", "/stra%C3%9Fe"}};
  EXPECT_EQ(CatalogueSites(), added);
  ASSERT_NE(Site("spaced.example.com", "/path"), nullptr);
  EXPECT_EQ(Site("spaced.example.com", "/path")->Host, "spaced.example.com");

  AddWebsite("spaced.example.com/path");
  AddWebsite("xn--bcher-kva.example/stra%C3%9Fe");
  AddWebsite(QString::fromUtf8(" B\xc3\x9c" "CHER.example/STRA\xc3\x9f" "E"));
  EXPECT_EQ(main_->Boxes,
            (std::vector<std::string>{
                "Info: Site \"spaced.example.com/path\" already exists",
                "Info: Site \"xn--bcher-kva.example/stra%C3%9Fe\" already exists",
                "Info: Site \"xn--bcher-kva.example/STRA%C3%9FE\" already exists"}));
  EXPECT_EQ(main_->PanelApp->SiteCells.size(), 2u);
  EXPECT_EQ(CatalogueSites(), added);
  EXPECT_EQ(SitesReadBack(), added);
}

// A host longer than the settings file keeps is refused with the limit named, and nothing is
// added; a host at the limit is added and comes back whole.
TEST_F(ActionsTest, AHostLongerThanTheSettingsFileKeepsIsRefused) {
  auto host = [](size_t n) {
    std::string h;
    while (h.size() + 12 < n) h += h.size() % 64 == 63 ? '.' : 'a';
    return h + ".example.com";
  };
  const QString tooLong = QString::fromStdString(host(242) + "/page");
  EXPECT_TRUE(OkInDialog([&] { Peer(main_).acOnAddSite(); }, &tooLong));
  EXPECT_EQ(main_->Boxes,
            std::vector<std::string>{
                "Error: The host name is too long: it has 242 characters, and at most 200 are "
                "allowed"});
  EXPECT_TRUE(main_->PanelApp->SiteCells.empty());
  EXPECT_TRUE(main_->ServiceApp->Sites().empty());

  main_->Boxes.clear();
  AddWebsite(QString::fromStdString(host(200) + "/page"));
  EXPECT_TRUE(main_->Boxes.empty());
  const SiteList added = {{host(200), "/page"}};
  EXPECT_EQ(CatalogueSites(), added);
  EXPECT_EQ(SitesReadBack(), added);
}

// A user name and password that come with an address are never kept, shown or written, nor is
// the fragment; a host with a blank inside is refused and the dialog stays open.
TEST_F(ActionsTest, AUserNameAndPasswordAreNeverKeptAndABlankInAHostIsRefused) {
  main_->SetSiteDialogText("http://user:secret@example.org/private#part");
  EXPECT_FALSE(OkInDialog([&] { Peer(main_).CallDelayedAddSite(); }));
  EXPECT_TRUE(main_->Boxes.empty());
  const SiteList added = {{"example.org", "/private"}};
  EXPECT_EQ(CatalogueSites(), added);
  EXPECT_EQ(SitesReadBack(), added);
  const std::string written = testsupport::ReadFileText(dir_ / "read-back.vwt");
  EXPECT_EQ(written.find("secret"), std::string::npos) << written;
  EXPECT_EQ(written.find("user"), std::string::npos) << written;

  for (const char* typed : {"exa mple.org/x", "http://exa\tmple.org/"}) {
    SCOPED_TRACE(typed);
    main_->Boxes.clear();
    const QString text = typed;
    EXPECT_TRUE(OkInDialog([&] { Peer(main_).acOnAddSite(); }, &text));
    EXPECT_EQ(main_->Boxes, std::vector<std::string>{"Error: Please enter a valid web address: a "
                                                     "host name has no blanks or tabs"});
    EXPECT_EQ(CatalogueSites(), added);
  }
}

TEST_F(ActionsTest, DeleteWebsiteAsksFirst) {
  AddWebsite("www.example.org/news/");
  for (bool confirm : {false, true}) {
    SCOPED_TRACE(confirm);
    TSite* site = Site("www.example.org", "/news/");
    ASSERT_NE(site, nullptr);
    main_->PanelApp->SelectSite(site);
    QString caption;
    WithDialog(
        frmMsgBox,
        [&] {
          caption = frmMsgBox->windowTitle();
          (confirm ? frmMsgBox->btOK2 : frmMsgBox->btCancel)->click();
        },
        [&] { Peer(main_).acDeleteSiteExecute(); });
    EXPECT_EQ(caption, "Delete web site?");
    EXPECT_EQ(Site("www.example.org", "/news/") != nullptr, !confirm);
  }
}

TEST_F(ActionsTest, KeyWords) {
  struct Case {
    const char* keys;
    std::vector<std::string> boxes;
  } cases[] = {
      {"QUERNALOBIX", {"Info: Show log ON"}},
      {"QUERNALOBIX", {"Info: Show log OFF"}},
      {"QQUERNALOBIX", {"Info: Show log ON"}},  // the first letter twice restarts the word
      {"QUERNALOBI", {}},                       // not finished yet...
      {"X", {"Info: Show log OFF"}},            // ...the next key finishes it
      {"TAVERLINQUOSPEX", {"Info: Sample hosts showing"}},
      {"TAVERLINQUOSPEX", {"Info: Sample hosts showing"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    main_->Boxes.clear();
    TypeIntoVisitedList(c.keys);
    EXPECT_EQ(main_->Boxes, c.boxes);
  }
  EXPECT_TRUE(main_->ShowSampleHosts());
  EXPECT_FALSE(Peer(main_).ShowLog());
  EXPECT_EQ(main_->AppSettings->GetValueByID(20002).AsInteger(), 0);
}

// Shift, Ctrl or Alt held resets both words and never matches; Meta is not part of the shift state.
TEST_F(ActionsTest, ShiftResetsBothKeyWords) {
  for (Qt::KeyboardModifier held : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier}) {
    SCOPED_TRACE(held);
    main_->Boxes.clear();
    TypeIntoVisitedList("QUERNA");
    TypeIntoVisitedList("TAVERLINQ");
    TypeIntoVisitedList("L", held);
    TypeIntoVisitedList("OBIX");
    TypeIntoVisitedList("UOSPEX");
    EXPECT_TRUE(main_->Boxes.empty());
    TypeIntoVisitedList("QUERNALOBIX", held);
    EXPECT_TRUE(main_->Boxes.empty());
  }
  TypeIntoVisitedList("QUERNALOBIX", Qt::MetaModifier);
  EXPECT_EQ(main_->Boxes, std::vector<std::string>{"Info: Show log ON"});
  EXPECT_EQ(main_->AppSettings->GetValueByID(20002).AsInteger(), 1);
}

TEST_F(ActionsTest, TrayClicks) {
  struct Case {
    bool visible, uncovered, menuOpen;
    Qt::MouseButton button;
    bool visibleAfter;
  } cases[] = {
      {true, true, false, Qt::LeftButton, false},    // uncovered: hides to the tray
      {true, false, false, Qt::LeftButton, true},    // covered: comes to the front
      {false, true, false, Qt::LeftButton, true},    // hidden: shows
      {false, true, false, Qt::MiddleButton, true},
      {true, true, false, Qt::RightButton, true},    // the menu opens; nothing else
      {true, true, true, Qt::LeftButton, true},      // the click that closed the menu
      {false, true, true, Qt::LeftButton, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.visible << c.uncovered << c.menuOpen << c.button);
    main_->setVisible(c.visible);
    main_->Uncovered = c.uncovered;
    Peer(main_).TrayMenuOpen() = c.menuOpen ? 1 : 0;
    Peer(main_).ctiTrayIconMouseDown(c.button);
    Settle();
    EXPECT_EQ(main_->isVisible(), c.visibleAfter);
    EXPECT_EQ(Peer(main_).TrayMenuOpen(), 0);
  }
}

// The tray icon opens its menu inside the right-button press and reports the press after (the X11
// tray) or before (other hosts); either way the press that opened the menu does not count as the
// click that closes it, and the left click that closes the menu neither hides nor shows.
TEST_F(ActionsTest, TheClickThatClosesTheTrayMenuDoesNothing) {
  for (bool menuFirst : {true, false}) {
    SCOPED_TRACE(menuFirst);
    ASSERT_TRUE(main_->isVisible());
    main_->Uncovered = true;
    if (menuFirst) Peer(main_).mnuTray()->popup(QPoint(10, 10));
    emit Peer(main_).ctiTrayIcon()->activated(QSystemTrayIcon::Context);
    if (!menuFirst) Peer(main_).mnuTray()->popup(QPoint(10, 10));
    Settle();
    EXPECT_EQ(Peer(main_).TrayMenuOpen(), 1);
    EXPECT_TRUE(main_->isVisible());
    // A left click on the icon closes the menu: nothing else happens.
    Peer(main_).mnuTray()->hide();
    emit Peer(main_).ctiTrayIcon()->activated(QSystemTrayIcon::Trigger);
    Settle();
    EXPECT_EQ(Peer(main_).TrayMenuOpen(), 0);
    EXPECT_TRUE(main_->isVisible());
    // The next left click hides the uncovered window; another shows it again.
    emit Peer(main_).ctiTrayIcon()->activated(QSystemTrayIcon::Trigger);
    Settle();
    EXPECT_FALSE(main_->isVisible());
    emit Peer(main_).ctiTrayIcon()->activated(QSystemTrayIcon::Trigger);
    Settle();
    EXPECT_TRUE(main_->isVisible());
  }
}

// The exchange runs while the dialog or the confirmation is open and may free the site they
// were opened for; a new site may then get the freed site's memory. Neither the move nor the
// delete may reach that other site.
TEST_F(ActionsTest, ASiteFreedWhileItsDialogIsOpenIsLeftAlone) {
  TPanelApp* panel = main_->PanelApp;
  TTimeGroup* hourly = nullptr;
  auto replaceSite = [&] {
    TSite* old = Site("www.example.org", "/news/");
    ASSERT_NE(old, nullptr);
    hourly = old->Group;
    panel->DeleteSite(old, false);
    auto fresh = std::make_unique<TSite>(panel->NewSiteID());
    fresh->Host = "www.fresh.org";
    fresh->Resource = "/";
    ASSERT_NE(panel->AddGroupOrSite(hourly, std::move(fresh), false), nullptr);
  };

  AddWebsite("www.example.org/news/");
  panel->SelectSite(Site("www.example.org", "/news/"));
  WithDialog(
      frmAddSite,
      [&] {
        replaceSite();
        frmAddSite->cbTimeGroup->setCurrentIndex(frmAddSite->cbTimeGroup->findText("Weekly"));
        frmAddSite->btOkClick();
      },
      [&] { Peer(main_).acEditSiteExecute(); });
  ASSERT_NE(Site("www.fresh.org", "/"), nullptr);
  EXPECT_EQ(Site("www.fresh.org", "/")->Group, hourly);
  EXPECT_EQ(Site("www.example.org", "/news/"), nullptr);
  panel->DeleteSite(Site("www.fresh.org", "/"), false);

  AddWebsite("www.example.org/news/");
  panel->SelectSite(Site("www.example.org", "/news/"));
  WithDialog(
      frmMsgBox,
      [&] {
        replaceSite();
        frmMsgBox->btOK2->click();
      },
      [&] { Peer(main_).acDeleteSiteExecute(); });
  EXPECT_NE(Site("www.fresh.org", "/"), nullptr);
  EXPECT_EQ(Site("www.example.org", "/news/"), nullptr);
}

TEST_F(ActionsTest, ClosingTheWindowHidesItAndKeepsTheProgramRunning) {
  ASSERT_TRUE(main_->isVisible());
  EXPECT_FALSE(main_->close());
  EXPECT_FALSE(main_->isVisible());
  EXPECT_NE(main_->ServiceApp, nullptr);
  // The outside message with the pair closes for real.
  TMessage m;
  m.Msg = 0x429;
  m.WParam = 1981;
  m.LParam = 801;
  Peer(main_).WndProc(m);
  EXPECT_TRUE(main_->ReallyClose);
  EXPECT_TRUE(fs::exists(dir_ / "data/VelmorTracker/def_conf.vwt"));
}

TEST_F(ActionsTest, TrayMenuShutdownAsksFirstAndHideKeepsRunning) {
  // "Hide to system try": the window goes, the program stays.
  Peer(main_).mnuHideClick();
  EXPECT_FALSE(main_->isVisible());
  EXPECT_FALSE(main_->ReallyClose);
  Peer(main_).mnuTrayShowClick();
  EXPECT_TRUE(main_->isVisible());
  for (bool confirm : {false, true}) {
    SCOPED_TRACE(confirm);
    Peer(main_).TrayMenuOpen() = 1;
    QString text;
    WithDialog(
        frmMsgBox,
        [&] {
          text = frmMsgBox->lbMessage->text();
          (confirm ? frmMsgBox->btOK2 : frmMsgBox->btCancel)->click();
        },
        [&] { Peer(main_).mnuTrayCloseClick(); });
    EXPECT_EQ(text,
              "Are you sure to shutdown Velmor Web Tracker, your web activity would not be "
              "monitored any more?");
    EXPECT_EQ(main_->ReallyClose, confirm);
    EXPECT_EQ(Peer(main_).TrayMenuOpen(), 0);
  }
  // The shutdown saved the catalogue.
  EXPECT_TRUE(fs::exists(dir_ / "data/VelmorTracker/def_conf.vwt"));
}

// Which group the dialog preselects, and its captions in the two modes.
TEST_F(ActionsTest, AddDialogPreselectionAndCaptions) {
  AddWebsite("www.example.org/a/");  // lands in "3 hourly", the first listed group
  TSite* site = Site("www.example.org", "/a/");
  ASSERT_NE(site, nullptr);
  TPanelApp* panel = main_->PanelApp;
  TCellData* weekly = panel->FindGroupCell(panel->FindGroupByFixedTag(4));
  ASSERT_NE(weekly, nullptr);

  struct Shown {
    QString title, heading, group;
    bool example, editable;
    int items;
  };
  auto showAndCancel = [&](const std::function<void()>& open) {
    Shown r;
    WithDialog(
        frmAddSite,
        [&] {
          r = {frmAddSite->windowTitle(), frmAddSite->lbCaption->text(),
               frmAddSite->cbTimeGroup->currentText(), frmAddSite->lbEgSite->isVisible(),
               frmAddSite->edWebSite->isEnabled(), frmAddSite->cbTimeGroup->count()};
          frmAddSite->btCancelClick();
        },
        open);
    return r;
  };

  // A focused group header preselects its group.
  Peer(main_).vsMainView()->SetFocusedNode(weekly->Node);
  Shown header = showAndCancel([&] { Peer(main_).acOnAddSite(); });
  EXPECT_EQ(header.group, "Weekly");
  // A focused site row does not: the first listed group. Uncategorized is never listed.
  panel->SelectSite(site);
  Shown row = showAndCancel([&] { Peer(main_).acOnAddSite(); });
  EXPECT_EQ(row.group, "3 hourly");
  EXPECT_EQ(row.items, 4);  // 3 hourly, Daily, Weekly, Monthly
  // Edit mode: the site's group, the edit disabled, no example, the edit captions...
  Shown edit = showAndCancel([&] { Peer(main_).acEditSiteExecute(); });
  EXPECT_EQ(edit.group, "3 hourly");
  EXPECT_EQ(edit.title, "Edit Website");
  EXPECT_EQ(edit.heading, "Edit Website");
  EXPECT_FALSE(edit.example);
  EXPECT_FALSE(edit.editable);
  // ...and the next add shows the designed captions again.
  Shown add = showAndCancel([&] { Peer(main_).acOnAddSite(); });
  EXPECT_EQ(add.title, "Add");
  EXPECT_EQ(add.heading, "Add Website");
  EXPECT_TRUE(add.example);
  EXPECT_TRUE(add.editable);
  EXPECT_EQ(frmAddSite->LiftCountdown, 5);
}

// A group switched off in Options is still listed by the dialog; a site added into it stands
// where that group's sites stand meanwhile, under Uncategorized, is judged there, and keeps the
// group as its own: the catalogue files it there and Edit shows it.
TEST_F(ActionsTest, AddWebsiteIntoASwitchedOffGroup) {
  TPanelApp* panel = main_->PanelApp;
  TTimeGroup* weekly = panel->FindGroupByFixedTag(4);
  TTimeGroup* uncategorized = panel->FindGroupByFixedTag(1);
  panel->SetGroupEnabled(weekly, false);
  WithDialog(
      frmAddSite,
      [&] {
        frmAddSite->edWebSite->setText("www.example.org/w/");
        const int index = frmAddSite->cbTimeGroup->findText("Weekly");
        ASSERT_GE(index, 0);
        frmAddSite->cbTimeGroup->setCurrentIndex(index);
        frmAddSite->btOkClick();
      },
      [&] { Peer(main_).acOnAddSite(); });
  TSite* site = Site("www.example.org", "/w/");
  ASSERT_NE(site, nullptr);
  EXPECT_EQ(site->Group, uncategorized);
  EXPECT_EQ(site->HomeGroup, weekly);
  TCellData* cell = panel->FindSiteCell(site);
  ASSERT_NE(cell->Node->Parent(), nullptr) << "a row outside every header";
  EXPECT_EQ(cell->Node->Parent(), uncategorized->HeaderNode);
  TServiceSite* s = main_->ServiceApp->FindSiteByHostAndResource("www.example.org", "/w/");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Group->Caption, "Weekly");

  // A visit counted by the catalogue: the row is lately visited and the status line says so.
  main_->ServiceApp->CountSiteAccess("www.example.org", "/w/", "");
  const QLabel* status = main_->findChild<QLabel*>("stStatusPanel0");
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(testsupport::Eventually(
      [&] { return status->text() == "Sites: 1 (OK to visit: 0, lately visited: 1)"; },
      std::chrono::seconds(20), [] { QCoreApplication::processEvents(); }))
      << status->text().toStdString();
  EXPECT_TRUE(site->Lately);

  // Edit preselects its own group; OK there leaves it where it is.
  const int version = site->Version;
  QString shown;
  WithDialog(
      frmAddSite,
      [&] {
        shown = frmAddSite->cbTimeGroup->currentText();
        frmAddSite->btOkClick();
      },
      [&] {
        panel->SelectSite(site);
        Peer(main_).acEditSiteExecute();
      });
  EXPECT_EQ(shown, "Weekly");
  EXPECT_EQ(site->HomeGroup, weekly);
  EXPECT_EQ(site->Version, version);
}

// The program started with the mouse's log lines switched on (log mask 32).
class ActionsWithMouseLogTest : public ActionsTest {
 protected:
  void SetUp() override {
    StoredLogMask = LOG_BIT_MOUSE;
    ActionsTest::SetUp();
  }
};

// Wheel data from the mouse hook goes to the list under the cursor while the window is inactive.
TEST_F(ActionsWithMouseLogTest, WheelFromTheHookGoesToTheListUnderTheCursor) {
  // Open the pane so that the network-activity list has room on screen.
  Peer(main_).SetPaneHeight(200);
  Settle();
  struct TWheelSpy : QObject {
    QWidget* hit = nullptr;
    int delta = 0;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Wheel) {
        hit = static_cast<QWidget*>(o);
        delta = static_cast<QWheelEvent*>(e)->angleDelta().y();
        return true;
      }
      return false;
    }
  } spy;
  Peer(main_).vsMainView()->viewport()->installEventFilter(&spy);
  Peer(main_).vsVisitedSites()->viewport()->installEventFilter(&spy);
  // Another window is the active one (as a browser would be).
  QWidget other;
  other.setGeometry(main_->geometry().right() + 50, 0, 100, 100);
  other.show();
  other.activateWindow();
  Settle();
  ASSERT_FALSE(main_->isActiveWindow());

  struct Case {
    QWidget* over;  // the cursor's place: the middle of this widget, or far outside
    QWidget* expected;
  } cases[] = {{Peer(main_).vsVisitedSites(), Peer(main_).vsVisitedSites()->viewport()},
               {Peer(main_).vsMainView(), Peer(main_).vsMainView()->viewport()},
               {nullptr, nullptr}};
  int logged = 0;
  for (const Case& c : cases) {
    spy.hit = nullptr;
    spy.delta = 0;
    QCursor::setPos(c.over ? c.over->mapToGlobal(c.over->rect().center()) : QPoint(-5000, -5000));
    PostWindowMessage(main_, 0x428, static_cast<uintptr_t>(static_cast<uint16_t>(-120)) << 16, 0);
    Settle();
    EXPECT_EQ(spy.hit, c.expected);
    if (c.expected) {
      EXPECT_EQ(spy.delta, -120);
    }
    // Each wheel message is logged when the log mask has bit 32.
    EXPECT_EQ(frmLog->memLogs->toPlainText().count("wheelX"), ++logged);
  }
  // With the main window active nothing is forwarded; the list under the cursor takes the focus.
  main_->activateWindow();
  Settle();
  ASSERT_TRUE(main_->isActiveWindow());
  spy.hit = nullptr;
  TVirtualTree* list = Peer(main_).vsMainView();
  QCursor::setPos(list->mapToGlobal(list->rect().center()));
  PostWindowMessage(main_, 0x428, static_cast<uintptr_t>(120) << 16, 0);
  Settle();
  EXPECT_EQ(spy.hit, nullptr);
  EXPECT_TRUE(Peer(main_).vsMainView()->hasFocus());
}

TEST_F(ActionsTest, CaptureLibraryLinkOpensItsHomePageInTheBrowser) {
  // No display to look for browser windows on: the desktop's opener, a stand-in here, gets it.
  unsetenv("DISPLAY");
  testsupport::TTempDir bin("more-info");
  ASSERT_TRUE(bin.Made());
  testsupport::TStandinPrograms standins(bin.Path(), VWT_STANDIN_BROWSER);
  standins.InstallXdgOpen();
  Peer(main_).lbNetworkMoreInfoTag() = 1;
  QLabel* link = Peer(main_).lbNetworkMoreInfo();
  const QPoint p = link->rect().center();
  QMouseEvent release(QEvent::MouseButtonRelease, p, link->mapToGlobal(p), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(link, &release);
  ASSERT_TRUE(testsupport::Eventually([&] { return !standins.Records().empty(); },
                                      std::chrono::seconds(20), Settle));
  EXPECT_EQ(standins.Records(),
            (std::vector<std::vector<std::string>>{{"xdg-open", "https://www.tcpdump.org/"}}));
}

TEST_F(ActionsTest, AboutWebLinksOpenTheirPagesInTheBrowserBelowTheProgram) {
  // A browser's window under the program's: the address reaches that browser's executable, which
  // only the panel's opener starts (the link label by itself would run xdg-open).
  testsupport::TXvfb xvfb;
  VWT_REQUIRE_XVFB(xvfb);
  xvfb.ExportDisplay();
  testsupport::TTempDir bin("about-links");
  ASSERT_TRUE(bin.Made());
  testsupport::TStandinPrograms standins(bin.Path(), VWT_STANDIN_BROWSER);
  standins.InstallXdgOpen();
  const std::string firefox = standins.Install("firefox");
  testsupport::TChildProcess browser({firefox, "--stay"});
  ASSERT_TRUE(browser.Started());
  ASSERT_TRUE(testsupport::Eventually([&] {
    return platform::ProcessExePath(uint32_t(browser.Pid())) == firefox;
  }));
  testsupport::TTestWindows windows(xvfb.Display());
  ASSERT_TRUE(windows.Connected());
  windows.Create("Start Page - Mozilla Firefox", 10, 10, 300, 200, true, uint32_t(browser.Pid()));
  windows.Create("About Velmor Web Tracker", 40, 40, 300, 200, true,
                 testsupport::TTestWindows::OwnPid());
  windows.Sync();

  frmAbout->show();
  Settle();
  std::vector<std::vector<std::string>> expected;
  for (TJDUrlLabel* link : {frmAbout->urlVelmorTracker, frmAbout->urlWWWQuorvik}) {
    const QPoint p = link->rect().center();
    QMouseEvent release(QEvent::MouseButtonRelease, p, link->mapToGlobal(p), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(link, &release);
    expected.push_back({"firefox", link->URL().toStdString()});
    // One address waits for the opener at a time; it logs the browser's path on this thread.
    ASSERT_TRUE(testsupport::Eventually(
        [&] { return standins.Records().size() == expected.size(); }, std::chrono::seconds(20),
        [] {
          Settle();
          platform::ServeSynchronizeQueue();
        }));
  }
  frmAbout->hide();
  EXPECT_EQ(standins.Records(), expected);
  unsetenv("DISPLAY");
}

}  // namespace
