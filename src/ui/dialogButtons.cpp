#include "ui/dialogButtons.h"

#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMargins>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <optional>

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

void UseFixedSize(QDialog* Dialog, QSize DesignSize) {
  Dialog->setFixedSize(DesignSize.expandedTo(Dialog->sizeHint()));
}

namespace {

QMargins Between(const QRect& frame, const QRect& client) {
  return QMargins(client.left() - frame.left(), client.top() - frame.top(),
                  frame.right() - client.right(), frame.bottom() - client.bottom());
}

QRect Rect(const platform::WindowRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

// The window as the X server has it, framed by the window manager: the toolkit's own idea of a
// top-level's place can be off by the frame after its native window was made anew, and of its
// frame can stay empty. None off X11 or while the window is not shown.
std::optional<platform::TopWindow> Shown(QWidget* w) {
  if (QGuiApplication::platformName() != QLatin1String("xcb") || !w->isVisible()) return {};
  platform::X11Display display;
  const auto t = display.Describe(NativeWindowOf(w));
  if (!t || !t->visible) return {};
  return t;
}

}  // namespace

void CentreFrameOnOwner(QWidget* Window) {
  QWidget* owner = Window->parentWidget() ? Window->parentWidget()->window() : nullptr;
  if (!owner) return;
  const std::optional<platform::TopWindow> shown = Shown(owner);
  const QRect over = shown ? Rect(shown->rect) : owner->frameGeometry();
  // The frame the window manager puts around the window: its own once it has had one, else that
  // of its owner (the same manager frames both).
  QMargins m = Between(Window->frameGeometry(), Window->geometry());
  if (m.isNull())
    m = shown ? Between(Rect(shown->rect), Rect(shown->client))
              : Between(owner->frameGeometry(), owner->geometry());
  const QSize outer = Window->size().grownBy(m);
  QPoint at(over.left() + (over.width() - outer.width()) / 2,
            over.top() + (over.height() - outer.height()) / 2);
  if (const QScreen* s = owner->screen()) {
    const QRect area = s->availableGeometry();
    at.setX(std::max(area.left(), std::min(at.x(), area.left() + area.width() - outer.width())));
    at.setY(std::max(area.top(), std::min(at.y(), area.top() + area.height() - outer.height())));
  }
  // In client coordinates: the window manager is then asked for this exact place (Qt's frame
  // position would be taken for the client's while the window has no frame yet).
  Window->setGeometry(QRect(at + QPoint(m.left(), m.top()), Window->size()));
}
