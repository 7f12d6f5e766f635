// A test-only program that starts up like the tool and then fails on purpose, so that tests can
// check that the fault report lands in crash.log. Usage: crashprobe segv|throw|ok
#include <csignal>
#include <cstring>
#include <stdexcept>

#include "app/run.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  app::startUp(argv[0]);
  const char* what = argc > 1 ? argv[1] : "ok";
  platform::writeStdout("started\n");
  if (std::strcmp(what, "segv") == 0) {
    std::raise(SIGSEGV);  // as an invalid memory access would
  }
  if (std::strcmp(what, "throw") == 0) {
    throw std::runtime_error("deliberate fault for the crash report");
  }
  return 0;
}
