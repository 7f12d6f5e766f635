// Start-up: the run log beside the program and standard error captured in crash.log.

#include "app/init.h"

#include <cstdlib>
#include <memory>
#include <vector>

#include "app/startup_advice.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/stderr_redirect.h"
#include "platform/system.h"
#include "util/ascii.h"
#include "util/runlog.h"

#ifndef BUYORDERS_BUILD_SOURCE_DIR
#error "the build must define BUYORDERS_BUILD_SOURCE_DIR"
#endif

namespace app {
namespace {

// The crash log's name in the working folder.
constexpr char crashLogName[] = "crash.log";

// Points standard error back at the console; set while it goes to the crash log.
platform::UndoRedirect& crashLogUndo() {
  static platform::UndoRedirect undo;
  return undo;
}

// Prints the error line and what to do, waits for the user at a console, ends the process.
[[noreturn]] void failStartup(const std::string& line, const std::string& advice) {
  platform::writeStdout(line + "\n" + advice + "\n");
  waitIfConsole();
  std::exit(1);
}

}  // namespace

std::string getCurrentAbPathByExecutable() {
  auto exe = platform::executablePath();
  if (!exe) {
    return "";
  }
  auto dir = platform::canonicalPath(platform::directoryOf(*exe));
  return dir ? *dir : "";
}

std::string getCurrentAbPathByCaller() {
  return BUYORDERS_BUILD_SOURCE_DIR;
}

std::string getCurrentAbPath() {
  std::string exeDir = getCurrentAbPathByExecutable();
  auto tmp = platform::canonicalPath(platform::tempDirectory());
  // A temporary directory that cannot be resolved contains nothing.
  if (tmp && platform::isWithinDirectory(exeDir, *tmp)) {
    return getCurrentAbPathByCaller();
  }
  return exeDir;
}

std::string logFileName(const std::string& argv0) {
  std::string name = argv0 + ".log";
  size_t cut = name.find_last_of("\\/");
  if (cut != std::string::npos) {
    name = name.substr(cut + 1);
  }
  if (name.size() >= 2 && name[1] == ':' && util::isAsciiAlpha(name[0])) {
    name = name.substr(2);
  }
  return name;
}

std::string joinLogPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) {
    return name;
  }
  char sep = platform::pathSeparator();
  if (dir.back() == sep || dir.back() == '/') {
    return dir + name;
  }
  return dir + sep + name;
}

void initLogging(const std::string& argv0) {
  std::string name = logFileName(argv0);
  // Where the run log belongs; when that cannot be opened (a build directory that does not exist
  // relative to the working directory, a read-only folder), the executable's directory and then
  // the working directory, so that start-up goes on.
  std::vector<std::string> dirs = {getCurrentAbPath(), getCurrentAbPathByExecutable(), ""};
  util::Result<platform::File> log = util::makeError("no place for the run log");
  std::string firstError;
  for (const std::string& dir : dirs) {
    log = platform::openAppendShared(joinLogPath(dir, name));
    if (log) {
      break;
    }
    if (firstError.empty()) {
      firstError = log.error().text;
    }
  }
  if (!log) {
    // The place the user can see: the program's own folder, in full.
    failStartup("Error creating log file: " + firstError,
                runLogAdvice(joinLogPath(getCurrentAbPathByExecutable(), name)));
  }
  // The run log stays open for the rest of the process, owned by the sink.
  auto logFile = std::make_shared<platform::File>(std::move(*log));
  util::runLog().setSink(util::RunLog::Sink{
      [logFile](std::string_view line) { return logFile->write(line); },
      [] { return platform::localNow(); },
      [](std::string_view notice) { platform::writeOriginalStderr(std::string(notice) + "\n"); },
  });

  auto crash = platform::openAppendShared(crashLogName);
  if (!crash) {
    failStartup("Error creating file: " + crash.error().text, crashLogAdvice());
  }
  // The redirection holds its own duplicate; `crash` closes itself on the way out.
  auto undo = platform::redirectStderr(*crash);
  if (!undo) {
    failStartup("Error redirecting stderr: " + undo.error().text, crashLogAdvice());
  }
  auto undoVar = platform::getEnv("UNDO_PANICLOG");
  if (undoVar && !undoVar->empty()) {
    (void)(*undo)();
  } else {
    crashLogUndo() = std::move(*undo);
  }
}

void closeCrashLog() {
  platform::UndoRedirect& undo = crashLogUndo();
  if (undo && undo()) {
    undo = nullptr;
    // Nothing went to standard error: no file is left for the user to wonder about.
    platform::removeFileIfEmpty(crashLogName);
  }
}

void adjustConsoleInput() {
  constexpr std::uint32_t quickEditMode = 0x0040;
  constexpr std::uint32_t extendedFlags = 0x0080;
  auto mode = platform::consoleInputMode();
  if (!mode) {
    return;  // not a console (input redirected): nothing to adjust
  }
  (void)platform::setConsoleInputMode((*mode & ~quickEditMode) | extendedFlags);
}

}  // namespace app
