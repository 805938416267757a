// A label that shows a link and opens it: colours and underline follow the mouse, the hint
// shows the built URL, a press with a popup menu opens the menu, and a click opens the URL with
// the desktop's handler (or fires OnClick, when the owner opens it itself).
#pragma once

#include <QColor>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <functional>

class QMenu;

enum TUrlType {
  utCustom, utFile, utFtp, utGopher, utHttp, utHttps, utMail, utNews, utTelnet, utWais
};

class TJDUrlLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TJDUrlLabel(QWidget* parent = nullptr);

  // ---- properties ----
  bool WillLaunchManualy = false;  // a click fires OnClick instead of opening the URL
  bool UnderlineOnEnter = true;
  QString CustomURLType;           // prefix of a utCustom link
  QColor ActiveColor = QColor(0, 0, 255);
  QColor InactiveColor = QColor(0, 0, 128);
  QMenu* PopupMenu = nullptr;      // not owned; pops up at the cursor on any press
  std::function<void(TJDUrlLabel* Sender)> OnClick;
  std::function<void(TJDUrlLabel* Sender)> OnMouseEnter;
  std::function<void(TJDUrlLabel* Sender)> OnMouseLeave;

  bool DetectMouse() const { return FDetectMouse; }
  void SetDetectMouse(bool V);
  bool ShowUrlHint() const { return FShowUrlHint; }
  void SetShowUrlHint(bool V);
  QString Bcc() const { return FBcc; }
  void SetBcc(const QString& V);
  QString Cc() const { return FCc; }
  void SetCc(const QString& V);
  QString MailSubject() const { return FMailSubject; }
  void SetMailSubject(const QString& V);
  QString URL() const { return FURL; }
  void SetURL(const QString& V);
  QStringList MailBody() const { return FMailBody; }
  void SetMailBody(const QStringList& V);
  TUrlType URLType() const { return FURLType; }
  void SetURLType(TUrlType V);

  // The full URL: the kind's scheme, the address and, for mail, the fields that are set, their
  // values percent-encoded.
  QString BuildUrl() const;
  // Opens the built URL with the desktop's handler (xdg-open, started without a shell).
  void OpenUrl();
  // What a click does: the popup menu at the cursor, else the URL (unless WillLaunchManualy),
  // else OnClick.
  void Click();

 protected:
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void UrlChanged();
  void SetFontLook(const QColor& Color, bool Underline);

  bool FDetectMouse = true;
  bool FShowUrlHint = true;
  QString FBcc, FCc, FMailSubject, FURL;
  QStringList FMailBody;
  TUrlType FURLType = utCustom;
};
