// Runs the worker threads' synchronous calls on the user-interface thread: while it exists, a
// call queued by a worker posts an event whose handling serves the queue from Qt's event loop.
#pragma once

#include <QObject>

class TSynchronizeWaker : public QObject {
 public:
  TSynchronizeWaker();            // installs itself as the platform's wake-up
  ~TSynchronizeWaker() override;  // removes it
  TSynchronizeWaker(const TSynchronizeWaker&) = delete;
  TSynchronizeWaker& operator=(const TSynchronizeWaker&) = delete;

 protected:
  bool event(QEvent* e) override;
};
