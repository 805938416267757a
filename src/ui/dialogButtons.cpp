#include "ui/dialogButtons.h"

#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

#include "platform/x11windows.h"
#include "ui/x11MessageFilter.h"

QHBoxLayout* MakeOkCancelRow(QDialog* dialog, QPushButton*& btOk, QPushButton*& btCancel) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  btOk = new QPushButton("OK", dialog);
  btOk->setObjectName("btOk");
  btOk->setDefault(true);
  btCancel = new QPushButton("Cancel", dialog);
  btCancel->setObjectName("btCancel");
  row->addWidget(btOk);
  row->addWidget(btCancel);
  return row;
}

Qt::WindowFlags DialogFrameFlags(Qt::WindowFlags Extra) {
  // Customised, so that the window manager is told exactly these buttons and functions.
  return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
         Qt::WindowCloseButtonHint | Extra;
}

void UseDialogFrame(QDialog* Dialog, Qt::WindowFlags Extra) {
  Dialog->setWindowFlags(DialogFrameFlags(Extra));
}

namespace {

QMargins OwnFrameMargins(const QWidget* w) {
  const QRect f = w->frameGeometry(), g = w->geometry();
  return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(),
                  f.bottom() - g.bottom());
}

}  // namespace

QMargins FrameMargins(const QWidget* Window) {
  const QMargins own = OwnFrameMargins(Window);
  if (!own.isNull()) return own;
  const QWidget* owner = Window->parentWidget() ? Window->parentWidget()->window() : nullptr;
  return owner ? OwnFrameMargins(owner) : QMargins();
}

void MoveFrameTo(QWidget* Window, QPoint TopLeft) {
  // In client coordinates: the window manager is then asked for this exact place (Qt's frame
  // position would be taken for the client's while the window has no frame yet).
  const QMargins m = FrameMargins(Window);
  Window->setGeometry(QRect(TopLeft + QPoint(m.left(), m.top()), Window->size()));
}

QRect FrameOnScreen(QWidget* Window) {
  if (QGuiApplication::platformName() == QLatin1String("xcb") && Window->isVisible()) {
    platform::X11Display display;
    if (const auto w = display.Describe(NativeWindowOf(Window)); w && w->visible)
      return QRect(w->rect.left, w->rect.top, w->rect.Width(), w->rect.Height());
  }
  return Window->frameGeometry();
}

void CentreFrameOnOwner(QWidget* Window) {
  QWidget* owner = Window->parentWidget() ? Window->parentWidget()->window() : nullptr;
  if (!owner) return;
  const QRect over = FrameOnScreen(owner);
  const QSize outer = Window->size().grownBy(FrameMargins(Window));
  QPoint at(over.left() + (over.width() - outer.width()) / 2,
            over.top() + (over.height() - outer.height()) / 2);
  if (const QScreen* s = owner->screen()) {
    const QRect area = s->availableGeometry();
    at.setX(std::max(area.left(), std::min(at.x(), area.left() + area.width() - outer.width())));
    at.setY(std::max(area.top(), std::min(at.y(), area.top() + area.height() - outer.height())));
  }
  MoveFrameTo(Window, at);
}
