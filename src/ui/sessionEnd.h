// The end of the user's session: the session manager's commit request (at a checkpoint as before
// a log-out), its Die (which reaches the application as a Quit event), and SIGTERM (and SIGINT
// or SIGHUP from a terminal). The signals are turned into a Qt signal on the user-interface
// thread through the platform's signal pipe. The Quit event that ends the loop once the program
// has closed is its own.
#pragma once

#include <QObject>
#include <functional>

#include "platform/signalpipe.h"

class QSocketNotifier;

class TSessionEndWatcher : public QObject {
  Q_OBJECT
 public:
  explicit TSessionEndWatcher(QObject* parent = nullptr);
  ~TSessionEndWatcher() override;

  // True once the program has closed: a Quit event is then its own and goes through.
  std::function<bool()> ProgramEnded;
  // An ending signal has arrived that the loop has not taken yet (the end is already decided).
  bool EndSignalWaiting() const;

 signals:
  // The session manager asks the program to save its data (the log-off may go on).
  void queryEndSession();
  // SIGTERM, SIGINT or SIGHUP arrived, or the session manager ends the program: save and end.
  void terminateRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void readSignal();
  platform::SignalPipe endSignals_;
  QSocketNotifier* notifier_ = nullptr;
};
