// The end of the user's session: the session manager's commit request and SIGTERM (and SIGINT or
// SIGHUP from a terminal). The signals are turned into a Qt signal on the user-interface thread
// through the platform's signal pipe.
#pragma once

#include <QObject>

#include "platform/signalpipe.h"

class QSocketNotifier;

class TSessionEndWatcher : public QObject {
  Q_OBJECT
 public:
  explicit TSessionEndWatcher(QObject* parent = nullptr);
  ~TSessionEndWatcher() override;

 signals:
  // The session manager asks the program to save its data (the log-off may go on).
  void queryEndSession();
  // SIGTERM, SIGINT or SIGHUP arrived: save and end.
  void terminateRequested();

 private:
  void readSignal();
  platform::SignalPipe endSignals_;
  QSocketNotifier* notifier_ = nullptr;
};
