// The main window's notification-area icon: its picture and menu, its clicks, and hiding the
// window to it and showing it again.
#include "ui/fMain.h"

#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

#include "platform/x11windows.h"
#include "ui/fMyMessageBox.h"
#include "ui/x11MessageFilter.h"

void TfrmMain::BuildTray() {
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  {
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x2e, 0x7d, 0x32));
    p.setPen(Qt::NoPen);
    p.drawEllipse(2, 2, 28, 28);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(18);
    p.setFont(f);
    p.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, "V");
  }
  const QIcon icon(pm);
  // The program's icon, which every window and box of it carries (the About box shows it too).
  QApplication::setWindowIcon(icon);
  ctiTrayIcon = new QSystemTrayIcon(icon, this);
  ctiTrayIcon->setObjectName("ctiTrayIcon");
  ctiTrayIcon->setToolTip("Velmor Web Tracker");
  mnuTray = new QMenu(this);
  mnuTray->setObjectName("mnuTray");
  mnuTrayShow = mnuTray->addAction("Show...");
  mnuTrayShow->setObjectName("mnuTrayShow");
  mnuHide = mnuTray->addAction("Hide to system try");
  mnuHide->setObjectName("mnuHide");
  mnuTrayClose = mnuTray->addAction("Shutdown");
  mnuTrayClose->setObjectName("mnuTrayClose");
  ctiTrayIcon->setContextMenu(mnuTray);
  connect(mnuTrayShow, &QAction::triggered, this, &TfrmMain::mnuTrayShowClick);
  connect(mnuHide, &QAction::triggered, this, &TfrmMain::mnuHideClick);
  connect(mnuTrayClose, &QAction::triggered, this, &TfrmMain::mnuTrayCloseClick);
  connect(mnuTray, &QMenu::aboutToShow, this, [this] {  // mnuTrayPopup
    TrayMenuPoint = QCursor::pos();
    // The tray icon opens its menu inside the right-button press and reports that press only
    // afterwards; the menu counts as open once the press has been handled, so that the press
    // that opened it is not taken for the one that closes it.
    QTimer::singleShot(0, this, [this] { TrayMenuOpen = 1; });
  });
  connect(ctiTrayIcon, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason r) {
            switch (r) {
              case QSystemTrayIcon::DoubleClick: ShowMainForm(); break;  // ctiTrayIconDblClick
              case QSystemTrayIcon::Trigger: ctiTrayIconMouseDown(Qt::LeftButton); break;
              case QSystemTrayIcon::MiddleClick: ctiTrayIconMouseDown(Qt::MiddleButton); break;
              case QSystemTrayIcon::Context: ctiTrayIconMouseDown(Qt::RightButton); break;
              default: break;
            }
          });
  ctiTrayIcon->show();
}

void TfrmMain::ctiTrayIconMouseDown(Qt::MouseButton Button) {
  if (TrayMenuOpen) {
    TrayMenuOpen = 0;  // the click that closed the menu
    return;
  }
  if (Button == Qt::RightButton) return;  // the menu opens
  if (Button != Qt::LeftButton && Button != Qt::MiddleButton) return;
  if (!isVisible()) {
    ShowMainForm();
  } else if (MainWindowUncovered()) {
    TrayMinimizeToTray = true;
    HideToTray();
  } else {
    ShowMainForm();  // covered: it comes to the front
  }
}

bool TfrmMain::MainWindowUncovered() {
  platform::X11Display display;
  if (!display.Connected()) return isVisible();
  return IsWindowUncovered(display, NativeWindowOf(this));
}

void TfrmMain::mnuTrayShowClick() { ShowMainForm(); }

void TfrmMain::mnuHideClick() {
  TrayMenuOpen = 0;
  const bool minimized = !isVisible() || (windowState() & Qt::WindowMinimized);
  if (minimized && MinimizeToTrayOption) return;
  if (minimized) ShowMainForm();
  TrayMinimizeToTray = true;
  ReallyClose = false;
  close();  // the close query hides it to the tray
}

bool TfrmMain::ConfirmShutdown(bool OverWindow) {
  const QString text =
      "Are you sure to shutdown Velmor Web Tracker, your web activity would not be monitored any "
      "more?";
  const QString caption = "Shutdown Velmor Web Tracker?";
  return (OverWindow ? MyMessageBoxOver(text, caption, 49, this)
                     : MyMessageBox(text, caption, 49, TrayMenuPoint.x(), TrayMenuPoint.y())) == 1;
}

void TfrmMain::mnuTrayCloseClick() {
  if (ConfirmShutdown(false)) {
    ReallyClose = true;
    close();
  }
  TrayMenuOpen = 0;
}

void TfrmMain::ShowMainForm() {
  if (windowState() & Qt::WindowMinimized) setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

bool TfrmMain::NotificationAreaThere() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

bool TfrmMain::TrayTakesWindow() const {
  // Without a notification area nothing could bring a hidden window back: it stays on the
  // taskbar.
  return TrayMinimizeToTray && NotificationAreaThere();
}

void TfrmMain::HideToTray() {
  // The tray icon hides the window when the application is minimised with MinimizeToTray set.
  if (TrayTakesWindow()) {
    hide();
  } else {
    showMinimized();
  }
}

void TfrmMain::changeEvent(QEvent* e) {
  QMainWindow::changeEvent(e);
  // Back in the normal state: a frame the window manager put round the window while it stood
  // minimised (a start with -minimize) or maximised is fitted into the screen now.
  if (e->type() == QEvent::WindowStateChange)
    QTimer::singleShot(0, this, [this] { KeepWindowOnScreen(); });
  if (e->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) &&
      TrayTakesWindow()) {
    // The tray icon takes a minimised window into the notification area.
    QTimer::singleShot(0, this, [this] {
      if (windowState() & Qt::WindowMinimized) hide();
    });
  }
}
