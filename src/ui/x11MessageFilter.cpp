#include "ui/x11MessageFilter.h"

#include <QGuiApplication>
#include <QWidget>

#include "ui/windowMessage.h"

TX11MessageFilter::TX11MessageFilter(QWidget* target) : target_(target) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (x11 && x11->connection())
    reader_.emplace(x11->connection(), VELMOR_WINDOW_MESSAGE_ATOM);
}

bool TX11MessageFilter::Active() const { return reader_ && reader_->Active(); }

bool TX11MessageFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (!Active() || !target_ || eventType != platform::kNativeX11EventType) return false;
  const std::optional<platform::ClientMessage> m = reader_->Decode(message);
  if (!m || m->window != static_cast<platform::WindowId>(target_->winId())) return false;
  PostWindowMessage(target_, m->data[0], m->data[1], static_cast<intptr_t>(m->data[2]));
  return true;
}
