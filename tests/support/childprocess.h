// Starting other programs from tests: no shell, an argument vector, an environment derived from
// this process's, and a child that is always reaped.
//
// Usage (link vwt_testsupport, #include "support/childprocess.h"):
//   EXPECT_EQ(testsupport::Run({"ip", "netns", "add", name}), 0);
//   testsupport::TChildProcess sleeper({"sleep", "60"});     // stopped in the destructor
//   pid_t pid = testsupport::Spawn({exe}, {.Environment = {"HOME=" + home, "QT_*"}});
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct TSpawnOptions {
  // Changes to the environment the child gets: "NAME=value" sets NAME, "NAME" alone removes it,
  // "PREFIX*" removes every variable whose name begins with PREFIX. Applied in order.
  std::vector<std::string> Environment;
  // Start from an empty environment instead of this process's.
  bool ClearEnvironment = false;
  // Standard input, output and error on /dev/null; else they are this process's.
  bool Quiet = true;
  // When >= 0, this descriptor becomes the child's descriptor 3.
  int Descriptor3 = -1;
};

// Starts argv[0] (looked up in $PATH when it holds no slash) with argv; -1 when it could not be
// started. The caller reaps it (WaitExit, or a TChildProcess).
pid_t Spawn(const std::vector<std::string>& argv, const TSpawnOptions& options = {});

// Spawn and wait for the end: the exit code, 128 + the signal's number when a signal ended it,
// -1 when it could not be started.
int Run(const std::vector<std::string>& argv, const TSpawnOptions& options = {});

// The exit code (as Run gives it) once the child has ended within the bound, reaping it;
// nullopt while it still runs, -1 when it is not a child of this process.
std::optional<int> WaitExit(pid_t pid, std::chrono::milliseconds bound);

// A started program that is ended (SIGTERM, SIGKILL after 5 s) and reaped in the destructor.
class TChildProcess {
 public:
  TChildProcess() = default;
  explicit TChildProcess(const std::vector<std::string>& argv, const TSpawnOptions& options = {})
      : pid_(Spawn(argv, options)) {}
  ~TChildProcess() { Stop(); }
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;
  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // Still running (an ended child is reaped here).
  bool Alive();
  void Stop();

 protected:
  pid_t pid_ = -1;
};

}  // namespace testsupport
