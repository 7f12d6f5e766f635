#pragma once

// The line that follows each error that stops the run at start-up: one Chinese sentence on what
// to do, so that a person who started the tool by double-clicking can fix it alone.

#include <string>

#include "util/error.h"

namespace app {

// What the working folder shows about config.txt.
struct ConfigFolder {
  bool configFound = false;      // a file the settings reader looks for is there
  bool doubleExtension = false;  // "config.txt.txt" is there (Windows hid the known extension)
  bool insideZip = false;        // the folder is one Windows unpacks a zip's file into to open it
};

// Whether `folder` is one a zip's file is opened from without unpacking the zip: a folder named
// like a zip on its path (C:\Users\me\AppData\Local\Temp\Temp1_buyorders-windows-x64.zip).
bool looksInsideZip(const std::string& folder);

// config.txt missing or not readable as settings.
std::string configAdvice(const ConfigFolder& folder);
// What the working folder shows about config.txt.
ConfigFolder lookAtConfigFolder();

// A value in config.txt that the run cannot take (the error names it).
std::string settingsAdvice();

// No place for the run log.
std::string runLogAdvice(const std::string& logPath);

// crash.log that cannot be created or standard error that cannot be sent to it.
std::string crashLogAdvice();

// cookies.txt that cannot sign in.
std::string cookieAdvice();

// For cookies.txt that could not be read, as the session's error kind tells (notFound: it is not
// there; accessDenied: it is there but cannot be read): the cause as the working folder shows it,
// then what to do. Any other kind: cookieAdvice.
std::string cookieFileAdvice(util::ErrorKind kind);

// Waits for the user when standard input is an interactive console, so that a window opened by a
// double-click stays readable; returns at once otherwise.
void waitIfConsole();

}  // namespace app
