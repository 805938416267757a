// The OK and Cancel buttons at the bottom right of the program's dialogs.
#pragma once

class QDialog;
class QHBoxLayout;
class QPushButton;

// Makes "OK" (the default button, btOk) and "Cancel" (btCancel) in a right-aligned row; the
// caller adds the row to its layout and connects the buttons.
QHBoxLayout* MakeOkCancelRow(QDialog* dialog, QPushButton*& btOk, QPushButton*& btCancel);
