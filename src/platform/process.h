// Running a console program and capturing its output; processes and their executables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

constexpr uint32_t STILL_ACTIVE = 259;

struct CaptureResult {
  bool started = false;      // false: no pipe, or the program could not be started
  uint32_t exitCode = 0;     // STILL_ACTIVE when the program outlived the wait
  std::string output;        // standard output, at most maxBytes bytes
};

// Splits a Windows-style command line into its program and arguments (blanks separate, double
// quotes group) and maps the Windows tools the program runs onto ours: "driverquery.exe" runs
// vwt-driverquery from the program's folder. Runs it with posix_spawn (no shell), standard
// input on /dev/null, standard output into a pipe, standard error left alone and no other
// descriptor of ours, and collects output while it runs, waiting at
// most `passes` x `passMs` milliseconds for it to end. A program still running then is left
// running; what it wrote so far is returned.
// The two steps of RunConsoleProgram before the start, for a look from outside: the program and
// its arguments of a command line, and the file a Windows tool's name stands for here.
// The split follows the rules of the Windows command line: blanks and tabs separate outside
// double quotes; a double quote opens or closes quoting; a backslash is itself except in a run
// that ends at a double quote, where 2n backslashes give n (the quote then quotes) and 2n + 1
// give n and a literal quote. With Unbalanced, it tells whether a quote was left open.
std::vector<std::string> SplitCommandLine(const std::string& commandLine,
                                          bool* Unbalanced = nullptr);
// The argument in double quotes so that SplitCommandLine gives it back as it is.
std::string QuoteCommandLineArgument(const std::string& Argument);
std::string MapWindowsProgram(const std::string& program);

CaptureResult RunConsoleProgram(const std::string& commandLine, size_t maxBytes, int passes,
                                int passMs);

// Ids of the running processes (from /proc).
std::vector<uint32_t> ProcessIds();
// The executable of a process, also when its file has been replaced or removed since it started;
// empty when it cannot be read.
std::string ProcessExePath(uint32_t pid);
// The full path of this program's executable.
std::string ModuleFileName();

// Starts program (looked up in $PATH when it holds no slash) with args as its arguments, by exec
// with an argument vector, never through a shell, and leaves it running on its own: in a session
// of its own, standard input on /dev/null, standard output and error ours, no other descriptor
// of ours (a capture socket held by a browser would outlive us), default signal handling,
// reaped when it ends. True
// when it was started; with Error, that is 0 then, else the error number of the failed start
// (ENOENT: no such program).
bool StartDetached(const std::string& program, const std::vector<std::string>& args,
                   int* Error = nullptr);

}  // namespace platform
