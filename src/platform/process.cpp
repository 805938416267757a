// Running console programs without a shell, and what /proc tells about processes.
#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/asciitext.h"
#include "platform/files.h"

extern char** environ;

namespace platform {

// Blanks separate arguments; double quotes group blanks into an argument and are dropped;
// backslashes count only before a double quote.
std::vector<std::string> SplitCommandLine(const std::string& line, bool* Unbalanced) {
  std::vector<std::string> args;
  std::string cur;
  bool inArg = false, quoted = false;
  size_t backslashes = 0;  // the run of backslashes just read, not yet added
  for (char c : line) {
    if (c == '\\') {
      ++backslashes;
      inArg = true;
      continue;
    }
    if (c == '"') {
      cur.append(backslashes / 2, '\\');
      if (backslashes % 2 == 1)
        cur += '"';
      else
        quoted = !quoted;
      backslashes = 0;
      inArg = true;
      continue;
    }
    cur.append(backslashes, '\\');
    backslashes = 0;
    if ((c == ' ' || c == '\t') && !quoted) {
      if (inArg) args.push_back(cur);
      cur.clear();
      inArg = false;
    } else {
      cur += c;
      inArg = true;
    }
  }
  cur.append(backslashes, '\\');
  if (inArg) args.push_back(cur);
  if (Unbalanced) *Unbalanced = quoted;
  return args;
}

std::string QuoteCommandLineArgument(const std::string& Argument) {
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : Argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote gets one of its own.
    if (c == '"') backslashes = backslashes * 2 + 1;
    out.append(backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');  // before the closing quote
  return out + '"';
}

// The Windows tools the program runs, and ours that stand in for them beside the executable.
std::string MapWindowsProgram(const std::string& program) {
  std::string base = program;
  const size_t sep = base.find_last_of("\\/");
  if (sep != std::string::npos) base = base.substr(sep + 1);
  base = AsciiLowerText(base);
  if (base == "driverquery.exe" || base == "driverquery") {
    return FolderOf(ModuleFileName()) + "/vwt-driverquery";
  }
  return program;
}

namespace {

std::string ReadLink(const std::string& path) {
  std::string buf(4096, '\0');
  const ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
  if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return {};
  buf.resize(static_cast<size_t>(n));
  return buf;
}

// The executable behind /proc/<pid>/exe. When the file was replaced or removed while the
// program runs (an upgrade, a rebuild), the kernel adds " (deleted)" to the path; the path the
// program was started from is still the one to name.
std::string ExeLink(const std::string& path) {
  static constexpr char kDeleted[] = " (deleted)";
  constexpr size_t kLen = sizeof kDeleted - 1;
  std::string exe = ReadLink(path);
  if (exe.size() > kLen && exe.compare(exe.size() - kLen, kLen, kDeleted) == 0)
    exe.resize(exe.size() - kLen);
  return exe;
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

uint32_t ExitCodeOf(int status) {
  if (WIFEXITED(status)) return static_cast<uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<uint32_t>(WTERMSIG(status));  // as a shell
  return 0;
}

// Reads what the pipe holds now, keeping at most maxBytes in out (the rest is read and dropped,
// so the program is never stuck on a full pipe). Returns false at end of file or on an error.
// Reads at most 1 MB per call, so a writer that never pauses cannot keep us here.
bool Drain(int fd, std::string& out, size_t maxBytes) {
  char buf[65536];
  for (int chunk = 0; chunk < 16; ++chunk) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      const size_t room = maxBytes - std::min(maxBytes, out.size());
      out.append(buf, std::min(room, static_cast<size_t>(n)));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
  return true;
}

// The argument vector of exec over args (which must outlive it), ended by a null pointer.
std::vector<char*> ArgvOf(std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

// Waits for the end of a child left running, on a detached thread, so that it does not stay a
// zombie; the thread holds nothing of ours but the id.
void ReapWhenEnded(pid_t pid) {
  try {
    std::thread([pid] {
      int st = 0;
      while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the program stays a zombie after its end, until ours ends.
  }
}

}  // namespace

CaptureResult RunConsoleProgram(const std::string& commandLine, size_t maxBytes, int passes,
                                int passMs) {
  CaptureResult result;
  std::vector<std::string> args = SplitCommandLine(commandLine);
  if (args.empty()) return result;
  args[0] = MapWindowsProgram(args[0]);

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  std::vector<char*> argv = ArgvOf(args);
  pid_t pid = 0;
  // glibc reports a failed exec in the child as posix_spawnp's own error.
  const int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (err != 0) {
    close(fds[0]);
    return result;
  }
  result.started = true;
  fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);

  const int64_t deadline = NowMs() + static_cast<int64_t>(std::max(passes, 1)) * passMs;
  bool pipeOpen = true, exited = false;
  int status = 0;
  for (;;) {
    const pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == pid || (w < 0 && errno == ECHILD)) {
      exited = true;
      break;
    }
    const int64_t left = deadline - NowMs();
    if (left <= 0) break;
    // Short slices: the end of the program is only seen by waitpid.
    const int slice = static_cast<int>(std::min<int64_t>(left, 10));
    if (pipeOpen) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, slice) > 0) pipeOpen = Drain(fds[0], result.output, maxBytes);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(slice));
    }
  }
  if (exited) {
    // What the program wrote before it ended is still in the pipe. A child of it that keeps
    // the pipe open does not hold us up: the descriptor does not block.
    if (pipeOpen) Drain(fds[0], result.output, maxBytes);
    result.exitCode = ExitCodeOf(status);
  } else {
    // Still running: left to run on.
    result.exitCode = STILL_ACTIVE;
    ReapWhenEnded(pid);
  }
  close(fds[0]);
  return result;
}

std::vector<uint32_t> ProcessIds() {
  std::vector<uint32_t> ids;
  DIR* d = opendir("/proc");
  if (!d) return ids;
  while (dirent* e = readdir(d)) {
    const char* n = e->d_name;
    if (!*n || !std::all_of(n, n + strlen(n), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    ids.push_back(static_cast<uint32_t>(strtoul(n, nullptr, 10)));
  }
  closedir(d);
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::string ProcessExePath(uint32_t pid) {
  if (pid == 0) return {};
  return ExeLink("/proc/" + std::to_string(pid) + "/exe");
}

std::string ModuleFileName() { return ExeLink("/proc/self/exe"); }

bool StartDetached(const std::string& program, const std::vector<std::string>& args,
                   int* Error) {
  if (Error) *Error = ENOENT;
  if (program.empty()) return false;
  std::vector<std::string> owned;
  owned.reserve(args.size() + 1);
  owned.push_back(program);
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv = ArgvOf(owned);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Whatever this thread blocks or handles, the program starts with nothing blocked and every
  // signal at its default; its own session keeps it from our terminal's signals.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                      POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  // glibc reports a failed exec in the child as posix_spawnp's own error.
  const int err = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (Error) *Error = err;
  if (err != 0) return false;
  ReapWhenEnded(pid);
  return true;
}

}  // namespace platform
