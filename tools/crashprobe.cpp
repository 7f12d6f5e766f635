// A test-only program that starts up like the tool and then does one thing on purpose, so that
// tests can watch the fault report land in crash.log and the interrupts at work.
// Usage: crashprobe segv|throw|overflow|interrupt|ok
//   segv       raises SIGSEGV, as an invalid memory access would
//   held       holds a console line and a run-log event back, as a row does, then raises SIGSEGV
//   throw      lets an exception escape main
//   overflow   recurses without end until the stack is used up
//   interrupt  waits for interrupts the way a run does and reports what it saw on standard output:
//              "stop requested" once the first one ended the pause, "abort requested" once a
//              second one asked to abort the request in flight; then ends normally (status 0)
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/run.h"
#include "platform/console.h"
#include "platform/interrupt.h"
#include "util/runlog.h"

namespace {

// Where the recursion would stop; never reached before the stack runs out.
volatile std::size_t recursionLimit = static_cast<std::size_t>(-1);

// Each call keeps a frame with a buffer whose address the next call receives, so the compiler
// can turn none of it into a loop.
[[gnu::noinline]] std::size_t recurse(volatile char* previous, std::size_t depth) {
  volatile char frame[512];
  frame[0] = previous == nullptr ? 0 : previous[0];
  std::size_t below = depth == recursionLimit ? 0 : recurse(frame, depth + 1);
  return below + static_cast<std::size_t>(frame[0]);
}

int waitForInterrupts() {
  if (platform::sleepUnlessInterrupted(60)) {
    platform::writeStdout("no interrupt\n");
    return 1;
  }
  platform::writeStdout("stop requested\n");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!platform::abortRequested() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!platform::abortRequested()) {
    platform::writeStdout("no abort\n");
    return 1;
  }
  platform::writeStdout("abort requested\n");
  platform::interruptHandled();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  app::startUp(argv[0]);
  const std::string what = argc > 1 ? argv[1] : "ok";
  platform::writeStdout("started\n");
  if (what == "held") {
    platform::holdOutput();
    platform::writeStdout("held line\n");
    util::runLog().info().msg("held event");
    std::raise(SIGSEGV);
  }
  if (what == "segv") {
    std::raise(SIGSEGV);  // as an invalid memory access would
  }
  if (what == "throw") {
    throw std::runtime_error("deliberate fault for the crash report");
  }
  if (what == "overflow") {
    return static_cast<int>(recurse(nullptr, 0));
  }
  if (what == "interrupt") {
    return waitForInterrupts();
  }
  return 0;
}
