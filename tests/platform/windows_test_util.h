#pragma once

// Shared by the Windows platform tests: UTF-8 and UTF-16 texts, the scratch directory's Windows
// path, and a variable or a standard handle changed for the lifetime of an object.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "platform/paths.h"
#include "support/scratch.h"

namespace wintest {

inline std::wstring widen(const std::string& s) {
  std::wstring out(s.size() * 2 + 1, L'\0');
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(),
                              static_cast<int>(out.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

inline std::string narrow(const std::wstring& s) {
  std::string out(s.size() * 4 + 1, '\0');
  int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(),
                              static_cast<int>(out.size()), nullptr, nullptr);
  out.resize(static_cast<size_t>(n));
  return out;
}

// The scratch directory as a Windows path in canonical form.
inline std::string scratchPath(const testsupport::ScratchDir& dir) {
  auto p = platform::canonicalPath(dir.path());
  return p ? *p : dir.path();
}

// Sets a variable for the lifetime of the object, restoring the old value afterwards.
class EnvOverride {
 public:
  EnvOverride(const char* name, const std::optional<std::string>& value) : name_(widen(name)) {
    wchar_t buf[32768];
    DWORD n = GetEnvironmentVariableW(name_.c_str(), buf, 32768);
    if (n > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND) {
      old_ = std::wstring(buf, n);
    }
    SetEnvironmentVariableW(name_.c_str(), value ? widen(*value).c_str() : nullptr);
  }
  ~EnvOverride() { SetEnvironmentVariableW(name_.c_str(), old_ ? old_->c_str() : nullptr); }

 private:
  std::wstring name_;
  std::optional<std::wstring> old_;
};

// Points a standard handle somewhere else for the lifetime of the object.
class StdHandleOverride {
 public:
  StdHandleOverride(DWORD which, HANDLE h) : which_(which), old_(GetStdHandle(which)) {
    SetStdHandle(which, h);
  }
  ~StdHandleOverride() { SetStdHandle(which_, old_); }

 private:
  DWORD which_;
  HANDLE old_;
};

}  // namespace wintest
