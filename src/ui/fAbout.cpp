/*
 * Builds and runs the About box: a white panel with the window icon and the title, the version
 * read from the main form at each showing, two web links whose clicks go through OpenInBrowser to
 * the panel's browser opener, and a mail link with a two-item menu. Each showing sets the version,
 * lays the box out, centres it on its owner and then puts the focus on Close. Close, Esc, Enter
 * and Ctrl+Break all end the modal loop with result 2.
 */
#include "ui/fAbout.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "panel/uPanelApp.h"
#include "platform/x11windows.h"
#include "toolkit/JDUrlLabel.h"
#include "ui/deploymentAddresses.h"
#include "ui/dialogButtons.h"
#include "ui/fMain.h"

TfrmAbout* frmAbout = nullptr;

namespace {

// The tag the mail menu and its items carry.
constexpr int kMailMenuTag = 2;
// The name of the dynamic property that holds the tag; mnuVisitLinkClick and mnuCopyLinkClick act
// only on a sender whose tag equals kMailMenuTag.
const char* const kTag = "Tag";

// Windows' code of the Ctrl+Break key.
constexpr int VK_CANCEL_CODE = 3;

// Makes a link whose shown text, accessible name and target are all the same address; the
// palette's WindowText is given the link colour as well.
TJDUrlLabel* MakeLink(QWidget* parent, const char* name, const QString& address, TUrlType kind) {
  auto* link = new TJDUrlLabel(parent);
  link->setObjectName(name);
  link->setText(address);
  link->setAccessibleName(address);
  link->SetURLType(kind);
  link->SetURL(address);
  // The same colour in both states: only the underline follows the mouse.
  const QColor hot = QApplication::palette().color(QPalette::Link);
  link->ActiveColor = hot;
  link->InactiveColor = hot;
  QPalette pal = link->palette();
  pal.setColor(QPalette::WindowText, hot);
  link->setPalette(pal);
  link->SetDetectMouse(true);
  return link;
}

}  // namespace

TfrmAbout::TfrmAbout(QWidget* parent) : QDialog(parent) {
  setObjectName("frmAbout");
  setWindowTitle("About...");
  UseDialogFrame(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSizeConstraint(QLayout::SetFixedSize);  // a dialog border: not sizeable
  TntPanel1 = new QWidget(this);
  TntPanel1->setObjectName("TntPanel1");
  TntPanel1->setAutoFillBackground(true);
  QPalette white = TntPanel1->palette();
  white.setColor(QPalette::Window, Qt::white);
  TntPanel1->setPalette(white);
  outer->addWidget(TntPanel1);
  auto* lay = new QVBoxLayout(TntPanel1);

  auto* titleRow = new QHBoxLayout;
  TntImage1 = new QLabel(TntPanel1);
  TntImage1->setObjectName("TntImage1");
  TntImage1->setFixedSize(40, 40);
  // Falls back to the style's computer icon when the application has no window icon.
  const QIcon icon = QApplication::windowIcon().isNull()
                         ? style()->standardIcon(QStyle::SP_ComputerIcon)
                         : QApplication::windowIcon();
  TntImage1->setPixmap(icon.pixmap(40, 40));
  TntLabel1 = new QLabel("Velmor Web Tracker", TntPanel1);
  TntLabel1->setObjectName("TntLabel1");
  QFont f("Arial");
  f.setPixelSize(23);
  f.setBold(true);
  TntLabel1->setFont(f);
  TntLabel1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  titleRow->addStretch(1);
  titleRow->addWidget(TntImage1);
  titleRow->addWidget(TntLabel1);
  lay->addLayout(titleRow);
  lbVersion = new QLabel(TntPanel1);
  lbVersion->setObjectName("lbVersion");
  lbVersion->setAlignment(Qt::AlignRight);
  lay->addWidget(lbVersion);

  // The two web links are set to launch manually and hand their clicks to OpenInBrowser; the mail
  // link is not, and carries the popup menu instead.
  urlVelmorTracker = MakeLink(TntPanel1, "urlVelmorTracker", deployment::ProductHomePage, utCustom);
  urlVelmorTracker->WillLaunchManualy = true;
  urlVelmorTracker->OnClick = [this](TJDUrlLabel*) { urlVelmorTrackerClick(); };
  lay->addWidget(urlVelmorTracker, 0, Qt::AlignRight);
  lay->addSpacing(12);

  TntLabel5 = new QLabel("For customization inquiries, ", TntPanel1);
  TntLabel6 = new QLabel("for proposals and questions contact us here:", TntPanel1);
  lay->addWidget(TntLabel5);
  lay->addWidget(TntLabel6);
  urlMailQuorvik = MakeLink(TntPanel1, "urlMailQuorvik", deployment::MakerMail, utMail);
  urlMailQuorvik->WillLaunchManualy = false;
  urlWWWQuorvik = MakeLink(TntPanel1, "urlWWWQuorvik", deployment::MakerHomePage, utCustom);
  urlWWWQuorvik->WillLaunchManualy = true;
  urlWWWQuorvik->OnClick = [this](TJDUrlLabel*) { urlWWWQuorvikClick(); };
  lay->addWidget(urlMailQuorvik);
  lay->addWidget(urlWWWQuorvik);

  pmnuLinkMail = new QMenu(this);
  pmnuLinkMail->setObjectName("pmnuLinkMail");
  pmnuLinkMail->setProperty(kTag, kMailMenuTag);
  TntMenuItem1 = pmnuLinkMail->addAction("Start default Email editor");
  TntMenuItem1->setObjectName("TntMenuItem1");
  TntMenuItem1->setProperty(kTag, kMailMenuTag);
  TntMenuItem2 = pmnuLinkMail->addAction("Copy Email address");
  TntMenuItem2->setObjectName("TntMenuItem2");
  TntMenuItem2->setProperty(kTag, kMailMenuTag);
  // Each action passes itself as the sender, so the tag check in the handler lets it through.
  connect(TntMenuItem1, &QAction::triggered, this, [this] { mnuVisitLinkClick(TntMenuItem1); });
  connect(TntMenuItem2, &QAction::triggered, this, [this] { mnuCopyLinkClick(TntMenuItem2); });
  urlMailQuorvik->PopupMenu = pmnuLinkMail;

  auto* bottom = new QHBoxLayout;
  imgLinkLabelVK = new QLabel(TntPanel1);
  imgLinkLabelVK->setObjectName("imgLinkLabelVK");
  imgLinkLabelVK->setFixedSize(121, 21);
  imgLinkLabelVK->setCursor(Qt::PointingHandCursor);
  bottom->addWidget(imgLinkLabelVK);
  bottom->addStretch(1);
  btClose = new QPushButton("Close", TntPanel1);
  btClose->setObjectName("btClose");
  bottom->addWidget(btClose);
  lay->addLayout(bottom);
  connect(btClose, &QPushButton::clicked, this, &TfrmAbout::btCloseClick);
  KeepButtonRoles(this, btClose, btClose);  // Close is the default and the cancel button
  setTabOrder(urlVelmorTracker, urlMailQuorvik);
  setTabOrder(urlMailQuorvik, urlWWWQuorvik);
  setTabOrder(urlWWWQuorvik, btClose);
}

// TntFormShow runs first, so the box is sized and placed before it is mapped; the focus is set
// after the base showEvent, so every showing starts on Close.
void TfrmAbout::showEvent(QShowEvent* e) {
  TntFormShow();
  QDialog::showEvent(e);
  btClose->setFocus();
}

void TfrmAbout::TntFormShow() {
  // Without the main form the box keeps its last version text and is not centred.
  if (!frmMain) return;
  // The version first: the box takes its final size from its contents before it is centred.
  lbVersion->setText("Version " + frmMain->GetVersionText(true));
  // Activating now applies the new text's size, since the layout's fixed-size constraint sets the
  // dialog's size from its contents.
  layout()->activate();
  // Centred on the main form, frame on frame, wherever that lies (also partly off the screen).
  CentreFrameOnOwner(this, false);
}

// Result 2, the same value the other dialogs' Cancel gives.
void TfrmAbout::btCloseClick() { done(2); }

void TfrmAbout::TntFormKeyDown(int& Key, Qt::KeyboardModifiers) {
  // Any other code is left as it is, so keyPressEvent passes the event on.
  if (Key != VK_CANCEL_CODE) return;
  btCloseClick();
  Key = 0;
}

void TfrmAbout::keyPressEvent(QKeyEvent* e) {
  // Ctrl+Break, Windows' code 3: on X11 the Break key symbol without a Qt key code; elsewhere
  // Pause with Ctrl held, or Cancel.
  int key = e->key();
  if (key == Qt::Key_Cancel || (key == Qt::Key_Pause && (e->modifiers() & Qt::ControlModifier)) ||
      platform::IsBreakKeySym(e->nativeVirtualKey()))
    key = VK_CANCEL_CODE;
  TntFormKeyDown(key, e->modifiers());
  // A consumed key (0) skips the base handler, so the press is not acted on twice; any other key
  // goes on to QDialog's own handling.
  if (key == 0) return;
  QDialog::keyPressEvent(e);
}

void TfrmAbout::mnuVisitLinkClick(QObject* Sender) {
  if (Sender && Sender->property(kTag).toInt() == kMailMenuTag) urlMailQuorvik->OpenUrl();
}

void TfrmAbout::mnuCopyLinkClick(QObject* Sender) {
  if (Sender && Sender->property(kTag).toInt() == kMailMenuTag)
    QApplication::clipboard()->setText(urlMailQuorvik->text());
}

void TfrmAbout::urlVelmorTrackerClick() { OpenInBrowser(urlVelmorTracker->URL().toStdString()); }

void TfrmAbout::urlWWWQuorvikClick() { OpenInBrowser(urlWWWQuorvik->URL().toStdString()); }

void TfrmAbout::OpenInBrowser(const std::string& Url) {
  // The page opens in the browser the user worked with last, through the panel's opener.
  if (frmMain && frmMain->PanelApp) frmMain->PanelApp->OpenUrlInBrowser(Url);
}
