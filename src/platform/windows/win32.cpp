// Helpers the Windows implementation files share: wide text, error texts, files, consoles.

#include "platform/windows/win32.h"

#include "platform/system.h"

namespace platform::win {

// Converts in two calls, one to measure and one to fill. Malformed UTF-8 becomes replacement
// characters; a failed conversion gives an empty string, just as empty input does.
std::wstring widen(std::string_view text) {
  if (text.empty()) {
    return std::wstring();
  }
  int size = static_cast<int>(text.size());
  int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  if (n <= 0) {
    return std::wstring();
  }
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), n);
  return out;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) {
    return std::string();
  }
  int size = static_cast<int>(text.size());
  // Counts bytes, not characters: one "é" needs 2.
  int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) {
    return std::string();
  }
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

std::string fileError(const char* op, const std::string& path, DWORD code) {
  return std::string(op) + " " + path + ": " + systemMessage(static_cast<int>(code));
}

std::string callError(const char* op, DWORD code) {
  return std::string(op) + ": " + systemMessage(static_cast<int>(code));
}

// GetConsoleMode succeeds only for console handles, so files and pipes give false.
bool isConsole(HANDLE h) {
  DWORD mode;
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

// Failures are dropped, as callers use this for last-resort reports. Consoles get UTF-16, while
// files and pipes get the UTF-8 bytes unchanged.
void writeHandle(HANDLE h, std::string_view text) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE || text.empty()) {
    return;
  }
  if (isConsole(h)) {
    std::wstring wide = widen(text);
    const wchar_t* p = wide.data();
    size_t left = wide.size();
    while (left > 0) {
      // Counted in UTF-16 units, as is the result: 20000 units go out as 8192, 8192 and 3616 if
      // each call writes its full chunk.
      DWORD chunk = static_cast<DWORD>(left < 8192 ? left : 8192);
      DWORD written = 0;
      if (!::WriteConsoleW(h, p, chunk, &written, nullptr) || written == 0) {
        return;
      }
      p += written;
      left -= written;
    }
    return;
  }
  while (!text.empty()) {
    DWORD chunk = static_cast<DWORD>(text.size() < 0x40000000 ? text.size() : 0x40000000);
    DWORD written = 0;
    // Stopping at zero written keeps a handle that accepts nothing from looping forever.
    if (!::WriteFile(h, text.data(), chunk, &written, nullptr) || written == 0) {
      return;
    }
    text.remove_prefix(written);
  }
}

}  // namespace platform::win
