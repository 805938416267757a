#include "ui/dialogButtons.h"

#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPointer>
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
  KeepButtonRoles(dialog, btOk, btCancel);
  return row;
}

namespace {

// The roles of a dialog's buttons, given again at every showing; a child of the dialog that
// watches its events.
class TButtonRoles : public QObject {
  Q_OBJECT

 public:
  explicit TButtonRoles(QDialog* Dialog) : QObject(Dialog), dialog_(Dialog) {
    Dialog->installEventFilter(this);
  }

  // Default takes the default role from whichever button holds it, and is the dialog's main
  // default button: the one a button losing the focus hands the role back to.
  void Give(QPushButton* Default, QPushButton* Cancel) {
    default_ = Default;
    cancel_ = Cancel;
    for (QPushButton* b : dialog_->findChildren<QPushButton*>())
      if (b != Default) b->setDefault(false);
    if (Default) {
      Default->setDefault(false);
      Default->setDefault(true);
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched != dialog_) return false;
    if (e->type() == QEvent::Show && !e->spontaneous()) {
      // The dialog remembers the control that had the focus when it was closed, and its showing
      // hands that one a focus-in: a button would take the default role from it then and keep
      // it, and a button with the focus presses itself on Enter.
      if (QWidget* f = dialog_->focusWidget(); qobject_cast<QPushButton*>(f)) f->clearFocus();
      Give(default_, cancel_);
    } else if (e->type() == QEvent::KeyPress && cancel_) {
      // Reached here when no control took the key.
      if (static_cast<QKeyEvent*>(e)->matches(QKeySequence::Cancel) && cancel_->isVisible() &&
          cancel_->isEnabled()) {
        cancel_->click();
        return true;
      }
    }
    return false;
  }

 private:
  QDialog* dialog_;
  QPointer<QPushButton> default_;
  QPointer<QPushButton> cancel_;
};

}  // namespace

void KeepButtonRoles(QDialog* Dialog, QPushButton* Default, QPushButton* Cancel) {
  auto* roles = Dialog->findChild<TButtonRoles*>(QString(), Qt::FindDirectChildrenOnly);
  if (!roles) roles = new TButtonRoles(Dialog);
  roles->Give(Default, Cancel);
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

QMargins MarginsBetween(const QRect& Frame, const QRect& Inside) {
  return QMargins(Inside.left() - Frame.left(), Inside.top() - Frame.top(),
                  Frame.right() - Inside.right(), Frame.bottom() - Inside.bottom());
}

namespace {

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

// How long a window about to be shown waits for the window manager to say what frame it will
// get: a manager that offers the question answers at once.
constexpr int kFrameAnswerLimitMs = 250;

// The frame the window manager will put around the window, asked of it before the window is
// mapped (the toolkit learns it only once the window is framed). None off X11, or from a
// manager that does not answer.
std::optional<QMargins> AskedFrame(QWidget* Window) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return {};
  xcb_connection_t* connection = ToolkitConnection();
  if (!connection) return {};
  const platform::WindowId id = NativeWindowOf(Window);
  // The manager answers for the window's hints as the server has them.
  platform::SyncConnection(connection);
  platform::X11Display display;
  const std::optional<platform::FrameExtents> e =
      display.RequestFrameExtents(id, kFrameAnswerLimitMs);
  if (!e) return {};
  return QMargins(e->left, e->top, e->right, e->bottom);
}

QWidget* OwnerOf(QWidget* Window) {
  return Window->parentWidget() ? Window->parentWidget()->window() : nullptr;
}

// The frame of the window once it has had one, else the one the window manager says it will
// get, else that of the owner as shown (or, without that, as the toolkit has it).
QMargins FrameMargins(QWidget* Window, QWidget* Owner,
                      const std::optional<platform::TopWindow>& OwnerShown) {
  const QMargins own = MarginsBetween(Window->frameGeometry(), Window->geometry());
  if (!own.isNull()) return own;
  if (const std::optional<QMargins> asked = AskedFrame(Window)) return *asked;
  if (!Owner) return own;
  return OwnerShown ? MarginsBetween(Rect(OwnerShown->rect), Rect(OwnerShown->client))
                    : MarginsBetween(Owner->frameGeometry(), Owner->geometry());
}

}  // namespace

QMargins ExpectedFrameMargins(QWidget* Window) {
  QWidget* owner = OwnerOf(Window);
  return FrameMargins(Window, owner, owner ? Shown(owner) : std::nullopt);
}

void MoveFrameTo(QWidget* Window, QPoint FrameTopLeft, QMargins Frame) {
  // In client coordinates: the window manager is then asked for this exact place (Qt's frame
  // position would be taken for the client's while the window has no frame yet).
  Window->setGeometry(
      QRect(FrameTopLeft + QPoint(Frame.left(), Frame.top()), Window->size()));
}

void CentreFrameOnOwner(QWidget* Window, bool KeepOnScreen) {
  QWidget* owner = OwnerOf(Window);
  if (!owner) return;
  const std::optional<platform::TopWindow> shown = Shown(owner);
  const QRect over = shown ? Rect(shown->rect) : owner->frameGeometry();
  const QMargins m = FrameMargins(Window, owner, shown);
  const QSize outer = Window->size().grownBy(m);
  QPoint at(over.left() + (over.width() - outer.width()) / 2,
            over.top() + (over.height() - outer.height()) / 2);
  if (const QScreen* s = owner->screen(); s && KeepOnScreen) {
    const QRect area = s->availableGeometry();
    at.setX(std::max(area.left(), std::min(at.x(), area.left() + area.width() - outer.width())));
    at.setY(std::max(area.top(), std::min(at.y(), area.top() + area.height() - outer.height())));
  }
  MoveFrameTo(Window, at, m);
}

#include "dialogButtons.moc"
