// The program's own confirmation box: a message with one of four icons and OK, or OK and Cancel;
// 1 for OK, 2 for Cancel. Placed centred over a window or near a point of the screen.
#pragma once

#include <QDialog>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

class QFontMetrics;
class QLabel;
class QPushButton;

// A rectangle as left, top, right and bottom, in screen pixels.
struct TMsgBoxRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// What the placement needs of the screens: the primary screen's size, the virtual screen that
// spans every monitor, and each monitor's full rectangle.
struct TMsgBoxDesktop {
  int ScreenWidth = 0, ScreenHeight = 0;
  int DesktopLeft = 0, DesktopTop = 0, DesktopWidth = 0, DesktopHeight = 0;
  std::vector<QRect> Monitors;
};

TMsgBoxDesktop CurrentMsgBoxDesktop();

// The top left corner of a box of outer size W x H: centred over PlaceRect when OverRect, else near
// the point (PlaceRect.Left, PlaceRect.Top); kept off the screen edges.
QPoint MsgBoxPlacement(bool OverRect, const TMsgBoxRect& PlaceRect, int W, int H, const TMsgBoxDesktop& Desktop);

// The lines of a message as the box shows it in Width pixels: broken at blanks (and at the line
// breaks it holds), a value in double quotation marks kept on one line when it fits on one, so
// that neither a web address nor a name of a few words is split; only a word longer than a line
// breaks inside itself.
QStringList MsgBoxLines(const QString& Text, const QFontMetrics& Metrics, int Width);
// The lines that a label of Area's size shows of them: whole lines only, from its top; when the
// message needs more than fit, the last one shown ends in an ellipsis.
QStringList MsgBoxShownLines(const QString& Text, const QFontMetrics& Metrics, QSize Area);

class TfrmMsgBox : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmMsgBox(QWidget* parent = nullptr);

  QLabel* imExclamation = nullptr;
  QLabel* imQuestion = nullptr;
  QLabel* imInfo = nullptr;
  QLabel* imError = nullptr;
  QLabel* lbMessage = nullptr;  // shows its text in the lines of MessageLines
  QPushButton* btOK = nullptr;
  QPushButton* btOK2 = nullptr;
  QPushButton* btCancel = nullptr;

  // The message's lines as lbMessage shows them (MsgBoxShownLines at its size and font).
  QStringList MessageLines() const;
  // Sizes lbMessage to hold the whole message, and the box around it: the label keeps its design
  // width and grows downwards, and grows wider only when the lines would not fit on the screen
  // below each other; it never grows past the room the box has on the screen.
  void FitMessage();

  bool IconsStacked = false;
  bool OverRect = false;
  TMsgBoxRect PlaceRect;

  void btOKClick();
  void btOK2Click();
  void btCancelClick();
  // Places the box before it becomes visible.
  void FormShow();

  void reject() override;  // closing by the title bar gives 2

 protected:
  void showEvent(QShowEvent* e) override;
};

extern TfrmMsgBox* frmMsgBox;

// 1 when OK was chosen, 2 for Cancel, 0 when the box was already showing (it then takes the new
// text, caption, icon and buttons and comes to the front). Flags: 0x01 OK and Cancel; 0x30
// exclamation, 0x20 question, 0x40 information, 0x10 error icon.
uint16_t MyMessageBox(const QString& Text, const QString& Caption, unsigned Flags, int X, int Y);
// The same, centred over the control's bounds.
uint16_t MyMessageBoxOver(const QString& Text, const QString& Caption, unsigned Flags, QWidget* Control);
