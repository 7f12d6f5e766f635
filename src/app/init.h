#pragma once

// Start-up of the run log and the crash capture.

#include <string>

namespace app {

// The directory for the run log: the executable's canonical directory, or `buildSourceDir` when
// that directory lies inside the system temporary directory (compared in canonical form).
std::string getCurrentAbPath();
// The executable's canonical directory; "" when it cannot be brought into canonical form.
std::string getCurrentAbPathByExecutable();
// `buildSourceDir`, fixed by the build: a relative directory name.
std::string getCurrentAbPathByCaller();

// The run log's file name for argument 0: "<argv0>.log" reduced to its last path element
// ("C:\\Tools\\buy\\tool.exe" -> "tool.exe.log", "tool" -> "tool.log").
std::string logFileName(const std::string& argv0);

// `dir` and `name` joined with one separator; `name` alone when `dir` is empty.
std::string joinLogPath(const std::string& dir, const std::string& name);

// Opens the run log and installs it as util::runLog(), opens "crash.log" in the working directory
// and redirects standard error to it (undone at once when UNDO_PANICLOG is non-empty). On a
// failure it prints the error line and one line on what to do, waits for the user when standard
// input is a console, and ends the process with exit status 1.
void initLogging(const std::string& argv0);

// At the end of the process: standard error back to where it pointed before initLogging, and the
// crash log removed when nothing was written to it (one with an earlier report in it stays).
void closeCrashLog();

// Clears quick-edit and sets extended flags on the console input mode; silently does nothing when
// standard input is not a console.
void adjustConsoleInput();

}  // namespace app
