#include "toolkit/JDUrlLabel.h"

#include <QCursor>
#include <QEnterEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QUrl>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <thread>

extern char** environ;

TJDUrlLabel::TJDUrlLabel(QWidget* parent) : QLabel(parent) {
  QFont f = font();
  f.setFamily(QFontDatabase::families().contains("Tahoma", Qt::CaseInsensitive) ? "Tahoma"
                                                                                : "Arial");
  setFont(f);
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, QColor(0, 0, 128));
  setPalette(pal);
  setCursor(Qt::PointingHandCursor);
  setTextFormat(Qt::PlainText);
  // Reachable by the keyboard: Tab stops here, Enter or Space clicks.
  setFocusPolicy(Qt::StrongFocus);
  SetShowUrlHint(true);
}

void TJDUrlLabel::SetFontLook(const QColor& Color, bool Underline) {
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, Color);
  setPalette(pal);
  QFont f = font();
  f.setUnderline(Underline);
  setFont(f);
}

void TJDUrlLabel::SetDetectMouse(bool V) {
  FDetectMouse = V;
  QFont f = font();
  f.setUnderline(!V);
  setFont(f);
}

void TJDUrlLabel::SetShowUrlHint(bool V) {
  FShowUrlHint = V;
  if (V) {
    setToolTip(BuildUrl());
  } else if (toolTip() == BuildUrl()) {
    setToolTip(QString());
  }
}

void TJDUrlLabel::UrlChanged() {
  if (FShowUrlHint) setToolTip(BuildUrl());
}

void TJDUrlLabel::SetBcc(const QString& V) {
  FBcc = V;
  UrlChanged();
}

void TJDUrlLabel::SetCc(const QString& V) {
  FCc = V;
  UrlChanged();
}

void TJDUrlLabel::SetMailSubject(const QString& V) {
  FMailSubject = V;
  UrlChanged();
}

void TJDUrlLabel::SetURL(const QString& V) {
  FURL = V;
  UrlChanged();
}

void TJDUrlLabel::SetMailBody(const QStringList& V) {
  FMailBody = V;
  UrlChanged();
}

void TJDUrlLabel::SetURLType(TUrlType V) {
  FURLType = V;
  UrlChanged();
}

QString TJDUrlLabel::BuildUrl() const {
  switch (FURLType) {
    case utCustom: return CustomURLType + FURL;
    case utFile: return "file://" + FURL;
    case utFtp: return "ftp://" + FURL;
    case utGopher: return "gopher://" + FURL;
    case utHttp: return "http://" + FURL;
    case utHttps: return "https://" + FURL;
    case utNews: return "news:" + FURL;
    case utTelnet: return "telnet:" + FURL;
    case utWais: return "wais:" + FURL;
    case utMail: break;
  }
  QString url = "mailto:" + FURL;
  bool first = true;
  // Each value percent-encoded (the body's line breaks become %0D%0A), so that a blank, '&', '='
  // or '#' in a subject stays part of it.
  auto field = [&](const char* name, const QString& value) {
    if (value.isEmpty()) return;
    url += (first ? "?" : "&") + QString::fromLatin1(name) +
           QString::fromLatin1(QUrl::toPercentEncoding(value, "!$'()*,;:@"));
    first = false;
  };
  field("Subject=", FMailSubject);
  field("Body=", FMailBody.join("\r\n"));
  field("Bcc=", FBcc);
  field("Cc=", FCc);
  return url;
}

void TJDUrlLabel::OpenUrl() {
  // xdg-open with the URL as its one argument, never through a shell; the outcome is not
  // examined. It runs on its own (a session of its own, standard input on /dev/null, signals at
  // their defaults) and gets standard output and error and no other descriptor of ours. (Qt's
  // startDetached of this Qt version hands it every descriptor not marked close-on-exec.)
  std::string url = BuildUrl().toStdString();
  char program[] = "xdg-open";
  char* argv[] = {program, url.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                      POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int err = posix_spawnp(&pid, program, &actions, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return;
  // Waited for when it ends, so that it stays no zombie.
  try {
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
  }
}

void TJDUrlLabel::Click() {
  if (PopupMenu) {
    PopupMenu->popup(QCursor::pos());
  } else if (!WillLaunchManualy) {
    OpenUrl();
  } else if (OnClick) {
    OnClick(this);
  }
}

void TJDUrlLabel::enterEvent(QEnterEvent* e) {
  if (FDetectMouse) SetFontLook(ActiveColor, UnderlineOnEnter || font().underline());
  QLabel::enterEvent(e);
  if (OnMouseEnter) OnMouseEnter(this);
}

void TJDUrlLabel::leaveEvent(QEvent* e) {
  if (FDetectMouse) SetFontLook(InactiveColor, false);
  QLabel::leaveEvent(e);
  if (OnMouseLeave) OnMouseLeave(this);
}

void TJDUrlLabel::mousePressEvent(QMouseEvent* e) {
  QLabel::mousePressEvent(e);
  if (PopupMenu) Click();
}

void TJDUrlLabel::mouseReleaseEvent(QMouseEvent* e) {
  QLabel::mouseReleaseEvent(e);
  // With a menu the press has done everything.
  if (!PopupMenu && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
    Click();
}

void TJDUrlLabel::keyPressEvent(QKeyEvent* e) {
  const int key = e->key();
  if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
    if (PopupMenu) {
      PopupMenu->popup(mapToGlobal(rect().bottomLeft()));
    } else {
      Click();
    }
    return;
  }
  QLabel::keyPressEvent(e);
}
