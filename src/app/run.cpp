#include "app/run.h"

#include "app/exit_prompt.h"
#include "app/init.h"
#include "platform/platform.h"

#ifndef BUYORDERS_VERSION
#error "the build must define BUYORDERS_VERSION"
#endif

namespace app {

std::string banner() {
  return std::string("buyorders ") + BUYORDERS_VERSION + " 市场求购批量下单工具\n";
}

void startUp(const std::string& argv0) {
  platform::init();
  platform::installCrashReporter();
  initLogging(argv0);
  adjustConsoleInput();
}

int runSequence() {
  platform::writeStdout(banner());
  waitExit();
  return 0;
}

int runMain(int argc, char** argv) {
  startUp(argc > 0 && argv[0] != nullptr ? argv[0] : "buyorders");
  return runSequence();
}

}  // namespace app
