// What the main window's source files share: the option ids it keeps beside the options
// dialog's, the network-activity pane's sizes, the splitter above that pane, small helpers.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QString>
#include <functional>
#include <string>


class QMouseEvent;
class TfrmMain;

namespace fmain {

constexpr int SettIDHistoryShown = 20000;
constexpr int SettIDHistoryHeight = 20001;
constexpr int SettIDShowLog = 20002;
constexpr int SettIDLastBrowser = 20003;
constexpr int SettIDLogMask = 20004;
constexpr int SplitterMinSize = 120;
constexpr int CaptionStripHeightPx = 38;

inline QString Q(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}

}  // namespace fmain

// The splitter above the network-activity pane: dragging it changes the pane holder's height,
// live, never below MinSize (a drag further down snaps the pane shut, as a splitter does).
class THistorySplitter : public QFrame {
 public:
  THistorySplitter(QWidget* parent, TfrmMain* owner);
  int MinSize = fmain::SplitterMinSize;
  std::function<void()> OnMoved;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  TfrmMain* owner_;
  bool dragging_ = false;
  int startY_ = 0;
  int startH_ = 0;
};

// A label of one line that gives way to its neighbours in a row: where the row lacks the room for
// its whole text, it shows the text's start up to an ellipsis, and the whole text as its tool tip.
class TOneLineLabel : public QLabel {
 public:
  using QLabel::QLabel;
  // The text as the label shows it at its width.
  QString ShownText() const;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* e) override;
  bool event(QEvent* e) override;
};
