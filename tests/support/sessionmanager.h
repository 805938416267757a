// A minimal X session manager (XSMP over ICE, with libSM) for tests of a program's session
// handling: it takes one client, asks it to save (a checkpoint, or before a log-out) and tells it
// to die. Only the local transport is offered.
//
// Usage (link vwt_testsupport, #include "support/sessionmanager.h"):
//   testsupport::TSessionManager sm;  ASSERT_TRUE(sm.Started());
//   spawn the program with "SESSION_MANAGER=" + sm.Address()
//   ASSERT_TRUE(sm.WaitForClient(bound));
//   ASSERT_TRUE(sm.SaveYourself(false, bound));   // a checkpoint: the client saves, goes on
//   ASSERT_TRUE(sm.Die());                        // the end of the session
// Everything runs on the calling thread: the waits serve the connection meanwhile.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace testsupport {

class TSessionManager {
 public:
  TSessionManager();
  ~TSessionManager();
  TSessionManager(const TSessionManager&) = delete;
  TSessionManager& operator=(const TSessionManager&) = delete;

  bool Started() const;
  // The value of SESSION_MANAGER that reaches this manager.
  const std::string& Address() const;
  // A client has connected and registered.
  bool WaitForClient(std::chrono::milliseconds bound);
  // Asks the client to save (shutdown: before a log-out, else a checkpoint) and waits for its
  // SaveYourselfDone; true when it came with success.
  bool SaveYourself(bool shutdown, std::chrono::milliseconds bound);
  // Tells the client to die (the session ends).
  bool Die();

  struct State;

 private:
  std::unique_ptr<State> s_;
  void Serve(std::chrono::milliseconds slice);
};

}  // namespace testsupport
