// What the program's dialogs share: the OK and Cancel buttons at the bottom right, and the
// frame of a modal dialog and its place on the screen.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <Qt>

class QDialog;
class QHBoxLayout;
class QPushButton;
class QWidget;

// Makes "OK" (the default button, btOk) and "Cancel" (btCancel) in a right-aligned row; the
// caller adds the row to its layout and connects the buttons.
QHBoxLayout* MakeOkCancelRow(QDialog* dialog, QPushButton*& btOk, QPushButton*& btCancel);

// The window flags of a modal dialog: a title bar with the system menu and the close button
// only, no minimise or maximise button. Extra adds flags such as staying on top.
Qt::WindowFlags DialogFrameFlags(Qt::WindowFlags Extra = {});
// Gives the dialog those flags (call before it is first shown).
void UseDialogFrame(QDialog* Dialog, Qt::WindowFlags Extra = {});

// The frame the window manager puts around the window: its own once it has had one, else that of
// the window that owns it (the same manager frames both), else none.
QMargins FrameMargins(QWidget* Window);
// Places the window, before it is mapped or after, so that its frame's top left corner is at
// TopLeft: the client area is placed exactly, with FrameMargins around it.
void MoveFrameTo(QWidget* Window, QPoint TopLeft);
// Where the window's frame stands on the screen, as the window manager placed it (the toolkit's
// own idea of a top-level's place can be off by the frame after its native window was made anew).
QRect FrameOnScreen(QWidget* Window);
// Centres the window's frame on the frame of the window that owns it, kept on that one's screen.
void CentreFrameOnOwner(QWidget* Window);
