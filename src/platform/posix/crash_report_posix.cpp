// POSIX side of crash_report.h: fatal signals and uncaught exceptions.

#include <execinfo.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>

#include <cstdio>
#include <exception>
#include <string>

#include "platform/console.h"
#include "platform/crash_report.h"
#include "platform/posix/posix_io.h"
#include "platform/terminate_text.h"

namespace platform {
namespace {

void writeStack() {
  void* frames[64];
  int n = ::backtrace(frames, 64);
  ::backtrace_symbols_fd(frames, n, 2);
}

void onFatalSignal(int sig) {
  flushOutputAtFault();  // what the run printed and logged comes before the report
  char line[96];
  int len = std::snprintf(line, sizeof line, "fatal error: signal %d (%s)\n\ncall stack:\n", sig,
                          ::strsignal(sig));
  posix::writeAll(2, std::string_view(line, static_cast<size_t>(len)));
  writeStack();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void onTerminate() {
  flushOutputAtFault();  // what the run printed and logged comes before the report
  posix::writeAll(2, terminateReportHead());
  writeStack();
  ::signal(SIGABRT, SIG_DFL);
  ::abort();
}

// Gives the fault handler a stack of its own, so that it still runs when the fault is a stack
// overflow (the thread's stack is then used up). The memory stays with the process; a stack
// installed before (e.g. by a sanitizer runtime) is kept.
void installAlternateStack() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) {
    return;
  }
  constexpr size_t size = 256 * 1024;
  void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    return;
  }
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = size;
  if (::sigaltstack(&stack, nullptr) != 0) {
    ::munmap(memory, size);
  }
}

}  // namespace

void installCrashReporter() {
  // Load the unwinder now, so that a fault report does not need to allocate.
  void* warm[1];
  ::backtrace(warm, 1);
  std::set_terminate(onTerminate);
  struct sigaction sa;
  ::memset(&sa, 0, sizeof sa);
  sa.sa_handler = onFatalSignal;
  ::sigemptyset(&sa.sa_mask);
  installAlternateStack();
  sa.sa_flags = SA_RESETHAND | SA_ONSTACK;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    ::sigaction(sig, &sa, nullptr);
  }
}

}  // namespace platform
