// What the program's dialogs share: the OK and Cancel buttons at the bottom right, and the
// frame of a modal dialog and its place on the screen.
#pragma once

#include <QSize>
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
// Fixes the dialog's size at its design size, or at what its contents need when that is more
// (call once its contents are laid out): a window manager then offers no button or function to
// maximise it.
void UseFixedSize(QDialog* Dialog, QSize DesignSize);

// Centres the window's frame on the frame of the window that owns it, as the window manager
// placed that one, kept on its screen; call when the window has its size, before it is mapped.
void CentreFrameOnOwner(QWidget* Window);
