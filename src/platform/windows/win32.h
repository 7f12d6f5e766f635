#pragma once

// What the Windows implementation files share; not part of the platform interface. Texts cross
// the system boundary as UTF-16 (the W functions); everything above this directory sees UTF-8.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "util/error.h"

namespace platform::win {

// UTF-8 to UTF-16. Ill-formed input becomes U+FFFD.
std::wstring widen(std::string_view text);

// UTF-16 to UTF-8. A lone surrogate becomes U+FFFD.
std::string narrow(std::wstring_view text);

// narrow() of a NUL-terminated string; "" for a null pointer.
inline std::string narrowTerminated(const wchar_t* text) {
  return text == nullptr ? std::string() : narrow(std::wstring_view(text));
}

// "<op> <path>: <system message for code>".
std::string fileError(const char* op, const std::string& path, DWORD code);

// fileError's text with the kind of error `code` is (notFound, accessDenied, inUse, noSpace, ...).
util::Error fileFailure(const char* op, const std::string& path, DWORD code);

// Opens a file of the tool's own (errors "<op> <path>: ..."): never through a symbolic link or
// other reparse point, and only a regular file on disk (else notRegularFile); creating a file in
// a folder that refuses it is readOnly. `flags` are added to the CreateFileW flags; with
// FILE_FLAG_DELETE_ON_CLOSE nothing is shared, else reading, writing and deleting are.
util::Result<File> openOwnFile(const char* op, const std::string& path, DWORD access,
                               DWORD disposition, DWORD flags);

// "<op>: <system message for code>".
std::string callError(const char* op, DWORD code);

// True when `h` is a console handle.
bool isConsole(HANDLE h);

// Writes UTF-8 text to `h`: as UTF-16 through WriteConsoleW on a console (correct whatever the
// console code page), as the bytes themselves otherwise. Errors are dropped.
void writeHandle(HANDLE h, std::string_view text);

// Keeps a duplicate of the standard error the process started with (for writeOriginalStderr).
void keepOriginalStderr();

// Memory the system allocated with LocalAlloc (FormatMessage's buffers), freed when it goes out of
// scope.
struct LocalFreeDeleter {
  void operator()(void* p) const { ::LocalFree(p); }
};
template <typename T>
using LocalMemory = std::unique_ptr<T, LocalFreeDeleter>;

}  // namespace platform::win
