#pragma once

// Runs a program as a real child process, for tests that drive the executable end to end.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct ProcessResult {
  int exitStatus = -1;  // exit code, or 128 + signal number when killed by a signal
  std::string out;      // standard output
  std::string err;      // standard error
  bool timedOut = false;
};

struct ProcessSpec {
  std::string program;            // path to execute
  std::vector<std::string> argv;  // argv[0] and the rest; {program} when empty
  std::string workDir;            // "" = inherit
  std::string input;              // fed to standard input, then closed
  std::map<std::string, std::optional<std::string>> env;  // set (value) or unset (nullopt)
  int timeoutSeconds = 60;                                // killed after this long
  // Polled while the program runs; the first time it returns true, `signalNumber` is sent.
  std::function<bool()> signalWhen;
  // Polled once `signalWhen` has fired; the first time it returns true, `signalNumber` is sent
  // again (a second Ctrl+C).
  std::function<bool()> signalAgainWhen;
  int signalNumber = 2;  // SIGINT
};

ProcessResult runProcess(const ProcessSpec& spec);

// Path of a built program in the build tree, e.g. binaryPath("buyorders").
std::string binaryPath(const std::string& name);

}  // namespace testsupport
