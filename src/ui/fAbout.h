// The About box: the program's name and version and three links, two web pages opened in the
// browser the user used last, and the maker's mail address with a small menu.
#pragma once

#include <QDialog>
#include <string>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QWidget;
class TJDUrlLabel;

class TfrmAbout : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmAbout(QWidget* parent = nullptr);

  QWidget* TntPanel1 = nullptr;
  QLabel* TntLabel1 = nullptr;
  QLabel* TntImage1 = nullptr;
  QLabel* lbVersion = nullptr;
  TJDUrlLabel* urlVelmorTracker = nullptr;
  QLabel* TntLabel5 = nullptr;
  QLabel* TntLabel6 = nullptr;
  TJDUrlLabel* urlMailQuorvik = nullptr;
  TJDUrlLabel* urlWWWQuorvik = nullptr;
  QLabel* imgLinkLabelVK = nullptr;
  QPushButton* btClose = nullptr;
  QMenu* pmnuLinkMail = nullptr;
  QAction* TntMenuItem1 = nullptr;  // "Start default Email editor"
  QAction* TntMenuItem2 = nullptr;  // "Copy Email address"

  void TntFormShow();
  void btCloseClick();
  // Key is a Windows key code; 3 (the Ctrl+Break code) closes the box and is consumed (set to 0).
  void TntFormKeyDown(int& Key, Qt::KeyboardModifiers Shift);
  void mnuVisitLinkClick(QObject* Sender);
  void mnuCopyLinkClick(QObject* Sender);
  void urlVelmorTrackerClick();
  void urlWWWQuorvikClick();

 protected:
  void showEvent(QShowEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  // Hands the address to the browser opener, which opens it in the browser used last.
  virtual void OpenInBrowser(const std::string& Url);
};

extern TfrmAbout* frmAbout;
