#pragma once

// The process's standard error: pointing it at a file (the crash log) and still reaching the
// console it started with.

#include <functional>
#include <string_view>

#include "platform/files.h"
#include "util/error.h"

namespace platform {

// Undoes a redirection of standard error.
using UndoRedirect = std::function<util::Status()>;

// Points the process's standard-error handle at `file` (through a duplicate of it, so `file` may
// be closed afterwards) and returns the undo operation.
util::Result<UndoRedirect> redirectStderr(const File& file);

// Writes to the standard error the process started with (the console), whatever redirection
// happened since; init() must have run for that.
void writeOriginalStderr(std::string_view text);

}  // namespace platform
