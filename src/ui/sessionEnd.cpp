#include "ui/sessionEnd.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

TSessionEndWatcher::TSessionEndWatcher(QObject* parent) : QObject(parent) {
  if (endSignals_.ReadDescriptor() >= 0) {
    notifier_ = new QSocketNotifier(endSignals_.ReadDescriptor(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TSessionEndWatcher::readSignal);
  }
  if (qGuiApp) {
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager&) { emit queryEndSession(); }, Qt::DirectConnection);
  }
}

TSessionEndWatcher::~TSessionEndWatcher() = default;

void TSessionEndWatcher::readSignal() {
  if (endSignals_.TakeSignal() != 0) emit terminateRequested();
}
