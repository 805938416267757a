/*
 * Starts child programs with posix_spawnp, using a copy of the argument vector and an environment
 * built from this process's, and reaps them with waitpid, turning each status into one exit code.
 * Spawn only starts a child. Run, WaitExit and TChildProcess are the ways it gets reaped.
 * TChildProcess sets its pid to -1 once the child is reaped, so later calls to Alive and Stop do
 * nothing.
 */
#include "support/childprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// Changes are applied in order to a copy of environ, or to an empty list. For example, "QT_*"
// erases every entry starting with QT_, "HOME=/h" erases HOME and then appends the new entry, and
// a bare "HOME" only erases it.
std::vector<std::string> ChildEnvironment(const TSpawnOptions& options) {
  std::vector<std::string> env;
  if (!options.ClearEnvironment)
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const std::string& change : options.Environment) {
    const bool prefix = !change.empty() && change.back() == '*';
    const std::string name = prefix ? change.substr(0, change.size() - 1) : NameOf(change);
    std::erase_if(env, [&](const std::string& e) {
      return prefix ? e.compare(0, name.size(), name) == 0 : NameOf(e) == name;
    });
    if (change.find('=') != std::string::npos) env.push_back(change);
  }
  return env;
}

// A child killed by SIGKILL (9) gives 128 + 9 = 137, so a signal is told apart from an ordinary
// exit code.
int ExitCode(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

pid_t Spawn(const std::vector<std::string>& argv, const TSpawnOptions& options) {
  if (argv.empty()) return -1;
  // posix_spawnp takes non-const char pointers, so the strings are copied. The copies must outlive
  // the call, because cargs and cenv point into them.
  std::vector<std::string> args = argv;
  std::vector<std::string> env = ChildEnvironment(options);
  std::vector<char*> cargs, cenv;
  for (std::string& a : args) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  for (std::string& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.Quiet) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  // The duplication onto descriptor 3 is queued after the /dev/null opens, which only touch
  // descriptors 0 to 2.
  if (options.Descriptor3 >= 0) posix_spawn_file_actions_adddup2(&actions, options.Descriptor3, 3);
  pid_t pid = -1;
  const int err = posix_spawnp(&pid, cargs[0], &actions, nullptr, cargs.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  return err == 0 ? pid : -1;
}

int Run(const std::vector<std::string>& argv, const TSpawnOptions& options) {
  const pid_t pid = Spawn(argv, options);
  if (pid <= 0) return -1;
  int status = 0;
  // A wait cut short by a signal is retried; any other waitpid failure reports -1.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return ExitCode(status);
}

// Polls with WNOHANG every 5 ms until the deadline; a bound of zero looks exactly once.
std::optional<int> WaitExit(pid_t pid, std::chrono::milliseconds bound) {
  const auto until = Clock::now() + bound;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return ExitCode(status);
    if (r < 0 && errno != EINTR) return -1;
    if (Clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool TChildProcess::Alive() {
  if (pid_ <= 0) return false;
  if (WaitExit(pid_, std::chrono::milliseconds(0))) {
    pid_ = -1;
    return false;
  }
  return true;
}

// Asks the child to end with SIGTERM and gives it 5 s. Only then does it send SIGKILL and wait
// until the child is reaped, so no zombie is left behind.
void TChildProcess::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  if (!WaitExit(pid_, std::chrono::seconds(5))) {
    kill(pid_, SIGKILL);
    WaitExit(pid_, std::chrono::hours(1));
  }
  pid_ = -1;
}

}  // namespace testsupport
