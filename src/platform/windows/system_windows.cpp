// Windows side of system.h.

#include "platform/system.h"
#include "platform/windows/win32.h"

namespace platform {

void init() {
  win::keepOriginalStderr();
  // Console output goes through WriteConsoleW, which needs no code page; no other console
  // setting is needed before the run log and the console input adjustment.
}

std::string systemMessage(int code) {
  const DWORD flags =
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER;
  // US English when the system has it, else the system's default language.
  for (DWORD lang : {static_cast<DWORD>(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)), DWORD{0}}) {
    wchar_t* buf = nullptr;
    DWORD n = ::FormatMessageW(flags, nullptr, static_cast<DWORD>(code), lang,
                               reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    win::LocalMemory<wchar_t> owned(buf);
    if (n == 0 || buf == nullptr) {
      continue;
    }
    std::wstring_view text(buf, n);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) {
      text.remove_suffix(1);
    }
    return win::narrow(text);
  }
  return "winapi error #" + std::to_string(static_cast<DWORD>(code));
}

int lastErrorCode() {
  return static_cast<int>(::GetLastError());
}

namespace {

// `utc` (whole seconds) in the local time zone, with the zone's offset at that moment; `utc`
// itself, offset zero, when the system cannot convert it.
util::LocalTime localTimeOf(const SYSTEMTIME& utc) {
  SYSTEMTIME local = utc;
  FILETIME fu, fl;
  int offset = 0;
  if (::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) &&
      ::SystemTimeToFileTime(&utc, &fu) && ::SystemTimeToFileTime(&local, &fl)) {
    ULARGE_INTEGER u, l;
    u.LowPart = fu.dwLowDateTime;
    u.HighPart = fu.dwHighDateTime;
    l.LowPart = fl.dwLowDateTime;
    l.HighPart = fl.dwHighDateTime;
    // 100-nanosecond units; both sides have whole seconds.
    offset = static_cast<int>(
        (static_cast<long long>(l.QuadPart) - static_cast<long long>(u.QuadPart)) / 10000000LL);
  } else {
    local = utc;
  }
  util::LocalTime t;
  t.year = local.wYear;
  t.month = local.wMonth;
  t.day = local.wDay;
  t.hour = local.wHour;
  t.minute = local.wMinute;
  t.second = local.wSecond;
  t.utcOffsetSeconds = offset;
  return t;
}

}  // namespace

util::LocalTime localNow() {
  SYSTEMTIME utc;
  ::GetSystemTime(&utc);
  utc.wMilliseconds = 0;
  return localTimeOf(utc);
}

util::LocalTime localTimeAt(std::int64_t unixSeconds) {
  // FILETIME counts 100-nanosecond units since 1601-01-01 UTC.
  constexpr long long secondsFrom1601To1970 = 11644473600LL;
  constexpr long long ticksPerSecond = 10000000LL;
  constexpr long long maxSeconds = 0x7FFFFFFFFFFFFFFFLL / ticksPerSecond;
  SYSTEMTIME utc{};
  if (unixSeconds >= -secondsFrom1601To1970 && unixSeconds <= maxSeconds - secondsFrom1601To1970) {
    ULARGE_INTEGER ticks;
    ticks.QuadPart =
        static_cast<unsigned long long>((unixSeconds + secondsFrom1601To1970) * ticksPerSecond);
    FILETIME ft;
    ft.dwLowDateTime = ticks.LowPart;
    ft.dwHighDateTime = ticks.HighPart;
    if (::FileTimeToSystemTime(&ft, &utc)) {
      return localTimeOf(utc);
    }
  }
  return unconvertedTime();
}

std::optional<std::string> getEnv(const std::string& name) {
  std::wstring wname = win::widen(name);
  ::SetLastError(ERROR_SUCCESS);
  DWORD need = ::GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (need == 0) {
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
      return std::nullopt;
    }
    return std::string();
  }
  std::wstring buf(need, L'\0');
  DWORD n = ::GetEnvironmentVariableW(wname.c_str(), buf.data(), need);
  if (n >= need) {
    return std::string();  // changed in between; treat as empty
  }
  buf.resize(n);
  return win::narrow(buf);
}

}  // namespace platform
