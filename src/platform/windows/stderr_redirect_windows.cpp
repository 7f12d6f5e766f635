// Windows side of stderr_redirect.h.

#include "platform/stderr_redirect.h"
#include "platform/system.h"
#include "platform/windows/win32.h"

namespace platform {
namespace {

// The standard-error handle the process started with, kept by init() so that notices still reach
// the console after standard error has been redirected. Lives as long as the process.
HANDLE gOriginalStderr = nullptr;

}  // namespace

namespace win {

void keepOriginalStderr() {
  if (gOriginalStderr != nullptr) {
    return;
  }
  HANDLE h = ::GetStdHandle(STD_ERROR_HANDLE);
  HANDLE dup = nullptr;
  if (h != nullptr && h != INVALID_HANDLE_VALUE &&
      ::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &dup, 0, FALSE,
                        DUPLICATE_SAME_ACCESS)) {
    gOriginalStderr = dup;
  } else {
    gOriginalStderr = h;
  }
}

}  // namespace win

util::Result<UndoRedirect> redirectStderr(const File& file) {
  HANDLE saved = ::GetStdHandle(STD_ERROR_HANDLE);
  if (saved == INVALID_HANDLE_VALUE) {
    return util::makeError("Failed to redirect stderr to file: " +
                           systemMessage(static_cast<int>(::GetLastError())));
  }
  HANDLE self = ::GetCurrentProcess();
  HANDLE dup = nullptr;
  if (!::DuplicateHandle(self, reinterpret_cast<HANDLE>(file.handle()), self, &dup, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
    return util::makeError("Failed to duplicate file: " +
                           systemMessage(static_cast<int>(::GetLastError())));
  }
  if (!::SetStdHandle(STD_ERROR_HANDLE, dup)) {
    DWORD code = ::GetLastError();
    ::CloseHandle(dup);
    return util::makeError("Failed to redirect stderr to file: " +
                           systemMessage(static_cast<int>(code)));
  }
  // From here on the duplicate is the process's standard-error handle: it stays open as long as it
  // is installed, and the undo closes it once the saved handle is back.
  return UndoRedirect([saved, dup]() -> util::Status {
    if (!::SetStdHandle(STD_ERROR_HANDLE, saved)) {
      return util::makeError("Failed to redirect stderr to file: " +
                             systemMessage(static_cast<int>(::GetLastError())));
    }
    ::CloseHandle(dup);
    return {};
  });
}

void writeOriginalStderr(std::string_view text) {
  win::writeHandle(gOriginalStderr != nullptr ? gOriginalStderr : ::GetStdHandle(STD_ERROR_HANDLE),
                   text);
}

}  // namespace platform
