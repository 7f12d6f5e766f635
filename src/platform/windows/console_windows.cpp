// Windows side of console.h.

#include <string>

#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/windows/win32.h"
#include "util/utf16.h"

namespace platform {

util::Result<std::uint32_t> consoleInputMode() {
  DWORD mode = 0;
  if (!::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode)) {
    return util::makeError(win::callError("GetConsoleMode", ::GetLastError()));
  }
  return static_cast<std::uint32_t>(mode);
}

util::Status setConsoleInputMode(std::uint32_t mode) {
  if (!::SetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), static_cast<DWORD>(mode))) {
    return util::makeError(win::callError("SetConsoleMode", ::GetLastError()));
  }
  return {};
}

bool stdinIsConsole() {
  return win::isConsole(::GetStdHandle(STD_INPUT_HANDLE));
}

void writeStdoutNow(std::string_view text) {
  win::writeHandle(::GetStdHandle(STD_OUTPUT_HANDLE), text);
}

std::optional<unsigned char> readStdinByte() {
  flushOutput();
  // Bytes of a console character already converted to UTF-8 but not yet handed out.
  static std::string pending;
  if (!pending.empty()) {
    unsigned char c = static_cast<unsigned char>(pending.front());
    pending.erase(0, 1);
    return c;
  }
  HANDLE h = ::GetStdHandle(STD_INPUT_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) {
    return std::nullopt;
  }
  if (win::isConsole(h)) {
    // One UTF-16 unit at a time, so that the rest of the typed line stays in the console's
    // buffer; the characters come as UTF-8 whatever the input code page.
    wchar_t units[2];
    DWORD n = 0;
    if (!::ReadConsoleW(h, &units[0], 1, &n, nullptr) || n == 0) {
      return std::nullopt;
    }
    if (units[0] == 0x1A) {
      return std::nullopt;  // Ctrl+Z: end of input
    }
    size_t count = 1;
    if (util::isHighSurrogate(units[0]) && ::ReadConsoleW(h, &units[1], 1, &n, nullptr) && n == 1) {
      count = 2;  // the low half of a surrogate pair
    }
    pending = win::narrow(std::wstring_view(units, count));
    if (pending.empty()) {
      return std::nullopt;
    }
    unsigned char c = static_cast<unsigned char>(pending.front());
    pending.erase(0, 1);
    return c;
  }
  unsigned char c = 0;
  DWORD n = 0;
  if (!::ReadFile(h, &c, 1, &n, nullptr) || n != 1) {
    return std::nullopt;
  }
  return c;
}

std::optional<unsigned char> readStdinByteUnlessInterrupted() {
  flushOutput();
  HANDLE h = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD available = 0;
  if (h == nullptr || h == INVALID_HANDLE_VALUE || win::isConsole(h) ||
      !::PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr)) {
    return readStdinByte();  // a console reads lines (Ctrl+C ends the read); a file never waits
  }
  // A pipe: wait for a byte while looking at the interrupts.
  const int before = interruptCount();
  while (available == 0) {
    if (interruptCount() != before) {
      return std::nullopt;
    }
    ::Sleep(50);
    if (!::PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr)) {
      return readStdinByte();  // the writer is gone: the read reports the end of input
    }
  }
  return readStdinByte();
}

namespace {

// Keys that change the next key rather than stand for one.
bool isModifierKey(WORD key) {
  switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
      return true;
    default:
      return false;
  }
}

}  // namespace

KeyWait waitForKeyPress() {
  flushOutput();
  HANDLE h = ::GetStdHandle(STD_INPUT_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE || !win::isConsole(h)) {
    return KeyWait::lineInput;
  }
  // Keys typed while the run went on would end the wait before anyone read the screen.
  ::FlushConsoleInputBuffer(h);
  const int before = interruptCount();
  for (;;) {
    if (interruptCount() != before) {
      return KeyWait::interrupted;
    }
    const DWORD waited = ::WaitForSingleObject(h, 50);
    if (waited == WAIT_TIMEOUT) {
      continue;
    }
    INPUT_RECORD record;
    DWORD n = 0;
    if (waited != WAIT_OBJECT_0 || !::ReadConsoleInputW(h, &record, 1, &n)) {
      return KeyWait::pressed;  // the console is gone: nothing left to wait for
    }
    if (n == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
        !isModifierKey(record.Event.KeyEvent.wVirtualKeyCode)) {
      return KeyWait::pressed;
    }
  }
}

}  // namespace platform
