// What the program's dialogs share: the OK and Cancel buttons at the bottom right and the keys
// that press them, and the frame of a modal dialog and its place on the screen.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <Qt>

class QDialog;
class QHBoxLayout;
class QPushButton;
class QWidget;

// Makes "OK" (the default button, btOk) and "Cancel" (btCancel, the cancel button) in a
// right-aligned row; the caller adds the row to its layout and connects the buttons.
QHBoxLayout* MakeOkCancelRow(QDialog* dialog, QPushButton*& btOk, QPushButton*& btCancel);

// Gives the dialog's buttons their roles for the dialog's whole life: at every showing Enter
// presses Default and Esc clicks Cancel, whichever button an earlier showing was closed with
// (a clicked button keeps the focus, and with it the toolkit would hand it the default role at
// the next showing). A showing starts with the focus where the first one had it, unless the
// dialog puts it elsewhere when it is shown. Either button may be null: no default button, or
// Esc left to the dialog. Called again, it gives the roles to other buttons (at once, also while
// the dialog shows).
void KeepButtonRoles(QDialog* Dialog, QPushButton* Default, QPushButton* Cancel);

// The window flags of a modal dialog: a title bar with the system menu and the close button
// only, no minimise or maximise button. Extra adds flags such as staying on top.
Qt::WindowFlags DialogFrameFlags(Qt::WindowFlags Extra = {});
// Gives the dialog those flags (call before it is first shown).
void UseDialogFrame(QDialog* Dialog, Qt::WindowFlags Extra = {});
// Fixes the dialog's size at its design size, or at what its contents need when that is more
// (call once its contents are laid out): a window manager then offers no button or function to
// maximise it.
void UseFixedSize(QDialog* Dialog, QSize DesignSize);

// The widths of a frame on each side: Frame less Inside, the rectangle it holds.
QMargins MarginsBetween(const QRect& Frame, const QRect& Inside);
// The frame the window manager puts around the window: its own once it has had one, else the
// one the manager says it will put around it, else that of the window that owns it (the same
// manager frames both); none off X11.
QMargins ExpectedFrameMargins(QWidget* Window);
// Puts the window's frame, of the given margins, with its top left corner at the point, also at
// the first showing, before the window manager has framed it; call when the window has its size,
// before it is mapped (its showEvent).
void MoveFrameTo(QWidget* Window, QPoint FrameTopLeft, QMargins Frame);

// Centres the window's frame on the frame of the window that owns it, as the window manager
// placed that one, kept on its screen unless KeepOnScreen is false; call when the window has its
// size, before it is mapped (its showEvent).
void CentreFrameOnOwner(QWidget* Window, bool KeepOnScreen = true);
