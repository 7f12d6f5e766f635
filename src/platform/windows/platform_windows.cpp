// Windows implementation of platform.h. Texts cross the system boundary as UTF-16 (the W
// functions); everything above this file sees UTF-8.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// dbghelp.h needs windows.h first.
#include <dbghelp.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {
namespace {

// The standard-error handle the process started with, kept by init() so that notices still reach
// the console after standard error has been redirected.
HANDLE gOriginalStderr = nullptr;

// The length is passed explicitly, so the count excludes a terminating null and nulls inside the
// text survive. Empty text returns early because the system call treats a length of 0 as an error.
std::wstring widen(std::string_view text) {
  if (text.empty()) {
    return std::wstring();
  }
  int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// The reverse of widen, with the same two calls: the first measures, the second fills a string of
// exactly that size.
std::string narrow(std::wstring_view text) {
  if (text.empty()) {
    return std::string();
  }
  int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

// Builds texts such as "open C:\x: Access is denied." Callers pass the code in rather than have it
// read here, because building the strings could change the thread's last error.
std::string fileError(const char* op, const std::string& path, DWORD code) {
  return std::string(op) + " " + path + ": " + systemMessage(static_cast<int>(code));
}

std::string callError(const char* op, DWORD code) {
  return std::string(op) + ": " + systemMessage(static_cast<int>(code));
}

// GetConsoleMode succeeds only for console handles, so a file or a pipe gives false. This is what
// decides between UTF-16 console calls and plain bytes.
bool isConsole(HANDLE h) {
  DWORD mode;
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

// Writes UTF-8 text to `h`: as UTF-16 through WriteConsoleW on a console (correct whatever the
// console code page), as the bytes themselves otherwise. Errors are dropped.
void writeHandle(HANDLE h, std::string_view text) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE || text.empty()) {
    return;
  }
  if (isConsole(h)) {
    std::wstring wide = widen(text);
    const wchar_t* p = wide.data();
    size_t left = wide.size();
    while (left > 0) {
      // Console writes go out in pieces of at most 8192 UTF-16 units, and the loop moves on by
      // what was really written, which may be less than asked.
      DWORD chunk = static_cast<DWORD>(left < 8192 ? left : 8192);
      DWORD written = 0;
      // Stopping on a zero count matters as much as stopping on failure: a call that succeeds
      // without writing would otherwise repeat forever.
      if (!::WriteConsoleW(h, p, chunk, &written, nullptr) || written == 0) {
        return;
      }
      p += written;
      left -= written;
    }
    return;
  }
  while (!text.empty()) {
    // A size_t can be larger than the DWORD that WriteFile takes, so long text is cut into pieces
    // of at most 0x40000000 bytes (1 GiB) before the cast.
    DWORD chunk = static_cast<DWORD>(text.size() < 0x40000000 ? text.size() : 0x40000000);
    DWORD written = 0;
    if (!::WriteFile(h, text.data(), chunk, &written, nullptr) || written == 0) {
      return;
    }
    text.remove_prefix(written);
  }
}

HANDLE toHandle(File file) {
  return reinterpret_cast<HANDLE>(file.handle);
}

// "\\?\C:\x" -> "C:\x", "\\?\UNC\server\share" -> "\\server\share".
std::wstring stripVerbatimPrefix(std::wstring path) {
  // This test comes before the shorter prefix, which would match as well and leave
  // "UNC\server\share". Position 7 is the last backslash of the prefix, kept as the second of the
  // two that start a network path.
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    return L"\\" + path.substr(7);
  }
  if (path.rfind(L"\\\\?\\", 0) == 0) {
    return path.substr(4);
  }
  return path;
}

// Canonical form by walking the elements of the full path: each element replaced by its on-disk
// name as FindFirstFileW reports it. Used when the path cannot be opened to ask the system for
// its final name (then links cannot be resolved either).
util::Result<std::wstring> longNameByElements(const std::wstring& full, const std::string& path) {
  // The root: "C:\" or "\\server\share\".
  size_t rootEnd = 0;
  if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') {
    rootEnd = 3;
  } else if (full.rfind(L"\\\\", 0) == 0) {
    // The search starts at 2 to pass the leading "\\". In "\\server\share\dir" it finds the
    // backslashes at 8 and 14, so the root is the first 15 characters and "dir" is the first
    // element looked up.
    size_t server = full.find(L'\\', 2);
    size_t share = server == std::wstring::npos ? server : full.find(L'\\', server + 1);
    rootEnd = share == std::wstring::npos ? full.size() : share + 1;
  }
  std::wstring out = full.substr(0, rootEnd);
  if (out.size() >= 1 && out[0] >= L'a' && out[0] <= L'z' && rootEnd == 3) {
    out[0] = static_cast<wchar_t>(out[0] - L'a' + L'A');
  }
  size_t pos = rootEnd;
  while (pos < full.size()) {
    size_t next = full.find(L'\\', pos);
    std::wstring element =
        full.substr(pos, next == std::wstring::npos ? std::wstring::npos : next - pos);
    pos = next == std::wstring::npos ? full.size() : next + 1;
    if (element.empty()) {
      continue;
    }
    // `out` holds the corrected path so far. A separator is added only when it lacks one, since a
    // root such as "C:\" already ends in it.
    std::wstring probe = out;
    if (!probe.empty() && probe.back() != L'\\') {
      probe += L'\\';
    }
    probe += element;
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW(probe.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
      return util::makeError(fileError("lstat", path, ::GetLastError()));
    }
    ::FindClose(find);
    // Keeps the parent part of the probe, separator included, and appends the name stored on disk,
    // so both short names and letter case are corrected one element at a time.
    out = probe.substr(0, probe.size() - element.size()) + data.cFileName;
  }
  return out;
}

}  // namespace

void init() {
  // Must run before redirectStderr, or the redirected handle would be taken for the original.
  // Later calls change nothing once a handle is kept.
  if (gOriginalStderr == nullptr) {
    HANDLE h = ::GetStdHandle(STD_ERROR_HANDLE);
    HANDLE dup = nullptr;
    if (h != nullptr && h != INVALID_HANDLE_VALUE &&
        ::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &dup, 0, FALSE,
                          DUPLICATE_SAME_ACCESS)) {
      // A duplicate stays usable even if the handle it was made from is closed later. When
      // duplication fails the handle itself is kept, and when the process has none,
      // writeOriginalStderr asks the system again at each call.
      gOriginalStderr = dup;
    } else {
      gOriginalStderr = h;
    }
  }
  // Console output goes through WriteConsoleW, which needs no code page; no other console
  // setting is needed before the run log and the console input adjustment.
}

// --- Paths ---------------------------------------------------------------------------------

util::Result<std::string> executablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) {
      return util::makeError(callError("GetModuleFileNameW", ::GetLastError()));
    }
    // GetModuleFileNameW returns the buffer size when it had to cut the name, so only a smaller
    // count is a complete name. Otherwise the buffer doubles and the call is repeated.
    if (n < buf.size()) {
      buf.resize(n);
      return narrow(stripVerbatimPrefix(buf));
    }
    if (buf.size() >= 32768) {
      return util::makeError(callError("GetModuleFileNameW", ERROR_INSUFFICIENT_BUFFER));
    }
    buf.resize(buf.size() * 2);
  }
}

util::Result<std::string> canonicalPath(const std::string& path) {
  std::wstring wpath = widen(path);
  // Asked with no buffer, the call returns the size including the terminating null; with a buffer
  // it returns the length without it. That is why a result of `need` or more below is treated as a
  // failure.
  DWORD need = ::GetFullPathNameW(wpath.c_str(), 0, nullptr, nullptr);
  if (need == 0) {
    return util::makeError(fileError("lstat", path, ::GetLastError()));
  }
  std::wstring full(need, L'\0');
  DWORD got = ::GetFullPathNameW(wpath.c_str(), need, full.data(), nullptr);
  if (got == 0 || got >= need) {
    return util::makeError(fileError("lstat", path, ::GetLastError()));
  }
  full.resize(got);

  // Opening the path follows every link on it; the system then names the file it reached, with
  // each element in its stored long name and letter case.
  HANDLE h = ::CreateFileW(full.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // The open asks for no read or write access, and backup semantics let it open directories as
  // well as files. Only a missing path fails for good here; after other errors, such as denied
  // access, the parent directories may still yield the stored names.
  if (h == INVALID_HANDLE_VALUE) {
    DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
      return util::makeError(fileError("lstat", path, code));
    }
    auto walked = longNameByElements(full, path);
    if (!walked) {
      return walked.error();
    }
    return narrow(*walked);
  }
  std::wstring final(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetFinalPathNameByHandleW(h, final.data(), static_cast<DWORD>(final.size()),
                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) {
      // The code is saved because closing the handle and walking the path may overwrite it. If the
      // walk fails too, this first failure is the one reported.
      DWORD code = ::GetLastError();
      ::CloseHandle(h);
      auto walked = longNameByElements(full, path);
      if (!walked) {
        return util::makeError(fileError("readlink", path, code));
      }
      return narrow(*walked);
    }
    // A count below the buffer size is the length of the finished name. A larger one is the room
    // needed, so the buffer grows to it and the loop asks again.
    if (n < final.size()) {
      final.resize(n);
      break;
    }
    final.resize(n + 1);
  }
  ::CloseHandle(h);
  return narrow(stripVerbatimPrefix(final));
}

std::string tempDirectory() {
  wchar_t buf[MAX_PATH + 2];
  DWORD n = ::GetTempPathW(MAX_PATH + 2, buf);
  // The result is empty on failure, so callers have to check for it before joining a file name to
  // it.
  if (n == 0 || n > MAX_PATH + 1) {
    return "";
  }
  std::wstring dir(buf, n);
  // Keep the separator of a drive root ("C:\"), drop it elsewhere.
  bool driveRoot = dir.size() == 3 && dir[1] == L':';
  // "C:\Temp\" becomes "C:\Temp". A drive root is left alone because "C:" without its separator
  // means the current directory on that drive.
  while (!driveRoot && dir.size() > 1 && (dir.back() == L'\\' || dir.back() == L'/')) {
    dir.pop_back();
  }
  return narrow(dir);
}

// Works on the text alone: "C:\bin\tool.exe" gives "C:\bin". The `volume` offset keeps a drive
// prefix from being lost when no separator follows it.
std::string directoryOf(const std::string& path) {
  size_t volume = (path.size() >= 2 && path[1] == ':') ? 2 : 0;
  size_t sep = path.find_last_of("\\/");
  if (sep == std::string::npos || sep < volume) {
    return path.substr(0, volume);  // "C:tool.exe" -> "C:", "tool.exe" -> ""
  }
  if (sep == volume) {
    return path.substr(0, sep + 1);  // the root itself: "C:\", "\"
  }
  return path.substr(0, sep);
}

char pathSeparator() {
  return '\\';
}

util::Result<std::string> currentDirectory() {
  DWORD need = ::GetCurrentDirectoryW(0, nullptr);
  if (need == 0) {
    return util::makeError(callError("getwd", ::GetLastError()));
  }
  std::wstring buf(need, L'\0');
  DWORD n = ::GetCurrentDirectoryW(need, buf.data());
  // The directory may change between the two calls. A count of `need` or more means that the new
  // one did not fit and the buffer holds no usable path.
  if (n == 0 || n >= need) {
    return util::makeError(callError("getwd", ::GetLastError()));
  }
  buf.resize(n);
  return narrow(buf);
}

// --- Files ---------------------------------------------------------------------------------

util::Result<File> openAppendShared(const std::string& path) {
  // The handle is not inherited by child processes. Others may read and write the file while it is
  // open, but not delete or rename it, since delete sharing is not granted. The file is created if
  // absent, and the caller ends with closeFile.
  SECURITY_ATTRIBUTES sa{};
  sa.nLength = sizeof sa;
  sa.bInheritHandle = FALSE;
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write lands at the current end of the file.
  HANDLE h =
      ::CreateFileW(widen(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return util::makeError(fileError("open", path, ::GetLastError()));
  }
  return File{reinterpret_cast<std::intptr_t>(h)};
}

// Hands all bytes to a single WriteFile call and reports a partial write as an error instead of
// continuing. With several writers appending to one file, a second call could land after somebody
// else's text.
util::Status writeFile(File file, std::string_view bytes) {
  // Checked before the cast to DWORD, which would drop the upper bits: 0x100000001 bytes would
  // turn into a request for 1.
  if (bytes.size() > 0xFFFFFFFFu) {
    return util::makeError("write: short write");
  }
  DWORD written = 0;
  if (!::WriteFile(toHandle(file), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                   nullptr)) {
    return util::makeError(callError("write", ::GetLastError()));
  }
  if (written != bytes.size()) {
    return util::makeError("write: short write");
  }
  return {};
}

void closeFile(File file) {
  if (file.valid()) {
    ::CloseHandle(toHandle(file));
  }
}

// Reads in 64 KiB pieces until a read returns no bytes, without asking for the size first, so a
// file that grows meanwhile is still read to its end. The open does not block other programs from
// writing, renaming or deleting it.
util::Result<std::string> readWholeFile(const std::string& path) {
  HANDLE h = ::CreateFileW(widen(path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return util::makeError(fileError("open", path, ::GetLastError()));
  }
  std::string out;
  std::vector<char> buf(65536);
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(h, buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr)) {
      // Taken before CloseHandle, which may set a last error of its own. The failure paths of
      // writeWholeFile keep the same order.
      DWORD code = ::GetLastError();
      ::CloseHandle(h);
      return util::makeError(fileError("read", path, code));
    }
    if (n == 0) {
      break;
    }
    out.append(buf.data(), n);
  }
  ::CloseHandle(h);
  return out;
}

// CREATE_ALWAYS empties an existing file at the open, so a later failure leaves `path` with
// partial contents. The share mode of 0 keeps others from opening the file until it is closed.
util::Status writeWholeFile(const std::string& path, std::string_view bytes) {
  HANDLE h = ::CreateFileW(widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return util::makeError(fileError("open", path, ::GetLastError()));
  }
  while (!bytes.empty()) {
    DWORD chunk = static_cast<DWORD>(bytes.size() < 0x40000000 ? bytes.size() : 0x40000000);
    DWORD written = 0;
    if (!::WriteFile(h, bytes.data(), chunk, &written, nullptr) || written == 0) {
      DWORD code = ::GetLastError();
      ::CloseHandle(h);
      return util::makeError(fileError("write", path, code));
    }
    bytes.remove_prefix(written);
  }
  // The write calls may only have reached the system's cache. The flush waits for the disk, so
  // success here means that the contents are stored, which matters if replaceFile then moves the
  // file over another.
  if (!::FlushFileBuffers(h)) {
    DWORD code = ::GetLastError();
    ::CloseHandle(h);
    return util::makeError(fileError("sync", path, code));
  }
  if (!::CloseHandle(h)) {
    return util::makeError(fileError("close", path, ::GetLastError()));
  }
  return {};
}

// The target may already exist and is replaced. The call returns only once the move is on disk,
// and because copying is not allowed by the flags, source and target must be on the same volume.
util::Status replaceFile(const std::string& source, const std::string& target) {
  if (!::MoveFileExW(widen(source).c_str(), widen(target).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return util::makeError("rename " + source + " " + target + ": " +
                           systemMessage(static_cast<int>(::GetLastError())));
  }
  return {};
}

void removeFile(const std::string& path) {
  ::DeleteFileW(widen(path).c_str());
}

// A path that is missing or cannot be queried gives false. Everything that exists and is not a
// directory counts as regular.
bool isRegularFile(const std::string& path) {
  DWORD attrs = ::GetFileAttributesW(widen(path).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// --- Standard error ------------------------------------------------------------------------

util::Result<UndoRedirect> redirectStderr(File file) {
  // Points the process's standard-error handle at a duplicate of `file` and returns the action
  // that puts the old one back. The caller still owns `file` and may close it, as the duplicate
  // keeps the file open.
  HANDLE saved = ::GetStdHandle(STD_ERROR_HANDLE);
  // Only the invalid value is a failure. A null handle means that the process has no standard
  // error; it is accepted and restored as it was.
  if (saved == INVALID_HANDLE_VALUE) {
    return util::makeError("Failed to redirect stderr to file: " +
                           systemMessage(static_cast<int>(::GetLastError())));
  }
  HANDLE self = ::GetCurrentProcess();
  HANDLE dup = nullptr;
  // TRUE makes the duplicate inheritable, unlike the handle from openAppendShared, so it can be
  // passed on to child processes.
  if (!::DuplicateHandle(self, toHandle(file), self, &dup, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    return util::makeError("Failed to duplicate file: " +
                           systemMessage(static_cast<int>(::GetLastError())));
  }
  if (!::SetStdHandle(STD_ERROR_HANDLE, dup)) {
    DWORD code = ::GetLastError();
    ::CloseHandle(dup);
    return util::makeError("Failed to redirect stderr to file: " +
                           systemMessage(static_cast<int>(code)));
  }
  return UndoRedirect([saved, dup]() -> util::Status {
    // The old handle goes back first and the duplicate is closed after it. If restoring fails the
    // duplicate stays open, since it is still the current standard error. The action is meant to
    // run once, as a second run would close the same handle again.
    if (!::SetStdHandle(STD_ERROR_HANDLE, saved)) {
      return util::makeError("Failed to redirect stderr to file: " +
                             systemMessage(static_cast<int>(::GetLastError())));
    }
    ::CloseHandle(dup);
    return {};
  });
}

void writeOriginalStderr(std::string_view text) {
  // Uses the handle that init() kept, so the text goes past any redirection made by
  // redirectStderr. Without one it falls back to the current standard error.
  writeHandle(gOriginalStderr != nullptr ? gOriginalStderr : ::GetStdHandle(STD_ERROR_HANDLE),
              text);
}

// --- Errors and time -----------------------------------------------------------------------

std::string systemMessage(int code) {
  // Inserts are ignored because some system messages contain placeholders such as %1 and no
  // arguments are passed for them. The system allocates the buffer, so it has to be released with
  // LocalFree.
  const DWORD flags =
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER;
  // US English when the system has it, else the system's default language.
  for (DWORD lang : {static_cast<DWORD>(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)), DWORD{0}}) {
    wchar_t* buf = nullptr;
    // With the allocate flag this parameter receives the address of a new buffer, which is why a
    // pointer to the pointer is passed under a cast.
    DWORD n = ::FormatMessageW(flags, nullptr, static_cast<DWORD>(code), lang,
                               reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    if (n == 0 || buf == nullptr) {
      continue;
    }
    std::wstring text(buf, n);
    ::LocalFree(buf);
    // System messages end in a line break, which would split the one-line errors that fileError
    // and callError build.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) {
      text.pop_back();
    }
    return narrow(text);
  }
  // Reached when neither language has a text for the code. The unsigned cast keeps codes with the
  // top bit set from printing as negative numbers.
  return "winapi error #" + std::to_string(static_cast<DWORD>(code));
}

// Has to be called right after the failing system call, since other calls in between may replace
// the value.
int lastErrorCode() {
  return static_cast<int>(::GetLastError());
}

util::LocalTime localNow() {
  SYSTEMTIME utc;
  ::GetSystemTime(&utc);
  // Dropped before the conversion so that the difference between the two times is a whole number
  // of seconds.
  utc.wMilliseconds = 0;
  // Starting from UTC gives the fields a valid value if the conversion fails: the result is then
  // UTC with an offset of 0.
  SYSTEMTIME local = utc;
  ::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
  FILETIME fu, fl;
  int offset = 0;
  if (::SystemTimeToFileTime(&utc, &fu) && ::SystemTimeToFileTime(&local, &fl)) {
    // A FILETIME comes as two 32-bit halves that have to be joined before subtracting. At two
    // hours ahead of UTC the difference is 72000000000 units, which gives 7200 seconds; the signed
    // casts let zones west of UTC come out negative.
    ULARGE_INTEGER u, l;
    u.LowPart = fu.dwLowDateTime;
    u.HighPart = fu.dwHighDateTime;
    l.LowPart = fl.dwLowDateTime;
    l.HighPart = fl.dwHighDateTime;
    // 100-nanosecond units; both sides have whole seconds.
    offset = static_cast<int>(
        (static_cast<long long>(l.QuadPart) - static_cast<long long>(u.QuadPart)) / 10000000LL);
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

std::optional<std::string> getEnv(const std::string& name) {
  std::wstring wname = widen(name);
  ::SetLastError(ERROR_SUCCESS);
  // The last error is cleared first because a zero result is judged by it. An old
  // ERROR_ENVVAR_NOT_FOUND would otherwise make an existing variable look absent.
  DWORD need = ::GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (need == 0) {
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
      return std::nullopt;
    }
    // Only a variable that does not exist gives nullopt. Other zero results count as set but
    // empty.
    return std::string();
  }
  std::wstring buf(need, L'\0');
  DWORD n = ::GetEnvironmentVariableW(wname.c_str(), buf.data(), need);
  if (n >= need) {
    return std::string();  // changed in between; treat as empty
  }
  buf.resize(n);
  return narrow(buf);
}

// --- Console -------------------------------------------------------------------------------

util::Result<std::uint32_t> consoleInputMode() {
  DWORD mode = 0;
  // Fails when standard input is not a console, so an error here also tells the caller that there
  // is no mode to adjust or restore.
  if (!::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode)) {
    return util::makeError(callError("GetConsoleMode", ::GetLastError()));
  }
  return static_cast<std::uint32_t>(mode);
}

// Replaces the whole set of mode flags. To change one flag, start from the value of
// consoleInputMode, and keep that value if the setting is to be restored.
util::Status setConsoleInputMode(std::uint32_t mode) {
  if (!::SetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), static_cast<DWORD>(mode))) {
    return util::makeError(callError("SetConsoleMode", ::GetLastError()));
  }
  return {};
}

void writeStdout(std::string_view text) {
  writeHandle(::GetStdHandle(STD_OUTPUT_HANDLE), text);
}

// Returns one byte per call, and nullopt both at the end of input and on a read error. The static
// buffer is shared by all callers without a lock, so calls must not overlap.
std::optional<unsigned char> readStdinByte() {
  // Bytes of a console character already converted to UTF-8 but not yet handed out.
  static std::string pending;
  // Served before the next read so that bytes stay in order. Typing "é" gives C3 A9: the first
  // call returns C3, and this branch returns A9 on the next.
  if (!pending.empty()) {
    unsigned char c = static_cast<unsigned char>(pending.front());
    pending.erase(0, 1);
    return c;
  }
  HANDLE h = ::GetStdHandle(STD_INPUT_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) {
    return std::nullopt;
  }
  if (isConsole(h)) {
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
    std::wstring text(1, units[0]);
    // Characters above U+FFFF arrive as two units, and the first one alone cannot be converted.
    // D83D followed by DE00 has to be joined before narrow can give F0 9F 98 80.
    if (units[0] >= 0xD800 && units[0] <= 0xDBFF && ::ReadConsoleW(h, &units[1], 1, &n, nullptr) &&
        n == 1) {
      text += units[1];
    }
    pending = narrow(text);
    if (pending.empty()) {
      return std::nullopt;
    }
    unsigned char c = static_cast<unsigned char>(pending.front());
    pending.erase(0, 1);
    return c;
  }
  unsigned char c = 0;
  DWORD n = 0;
  // Reads a single byte straight from the handle, with no buffering, so whatever follows in the
  // file or pipe stays there for the next reader.
  if (!::ReadFile(h, &c, 1, &n, nullptr) || n != 1) {
    return std::nullopt;
  }
  return c;
}

// --- Faults --------------------------------------------------------------------------------

namespace {

// Writes to the standard-error handle as the system reports it now (the crash file once start-up
// has redirected it).
void writeStderrNow(std::string_view text) {
  writeHandle(::GetStdHandle(STD_ERROR_HANDLE), text);
}

// Returns string literals, so naming a fault needs no memory allocation. Codes without a case get
// a general word; the caller prints the number beside it.
const char* exceptionName(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
      return "access violation";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
      return "array bounds exceeded";
    case EXCEPTION_DATATYPE_MISALIGNMENT:
      return "datatype misalignment";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
      return "floating-point division by zero";
    case EXCEPTION_FLT_INVALID_OPERATION:
      return "floating-point invalid operation";
    case EXCEPTION_ILLEGAL_INSTRUCTION:
      return "illegal instruction";
    case EXCEPTION_IN_PAGE_ERROR:
      return "in-page error";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
      return "integer division by zero";
    case EXCEPTION_INT_OVERFLOW:
      return "integer overflow";
    case EXCEPTION_PRIV_INSTRUCTION:
      return "privileged instruction";
    case EXCEPTION_STACK_OVERFLOW:
      return "stack overflow";
    default:
      return "exception";
  }
}

// One line per frame: index, address, module and offset in it, and the symbol when the module
// carries symbols the debug help library can read.
void writeFrames(const void* const* frames, size_t count) {
  HANDLE process = ::GetCurrentProcess();
  // The symbol library is set up once per process and the result kept for later reports. If set-up
  // fails, frames are still written without symbols, and the next call tries again.
  static bool symbolsReady = false;
  if (!symbolsReady) {
    ::SymSetOptions(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS);
    symbolsReady = ::SymInitialize(process, nullptr, TRUE) != FALSE;
  }
  // A null entry ends the list early, even when `count` is larger.
  for (size_t i = 0; i < count && frames[i] != nullptr; ++i) {
    DWORD64 addr = reinterpret_cast<DWORD64>(frames[i]);
    char line[768];
    int len = std::snprintf(line, sizeof line, "  #%02u 0x%016llx", static_cast<unsigned>(i),
                            static_cast<unsigned long long>(addr));
    HMODULE module = nullptr;
    // The address itself is passed in place of a module name, as the first flag demands. The
    // second flag leaves the reference count alone, so the module need not be released.
    if (::GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(frames[i]), &module)) {
      wchar_t wname[MAX_PATH];
      DWORD n = ::GetModuleFileNameW(module, wname, MAX_PATH);
      std::string name = narrow(std::wstring_view(wname, n));
      size_t slash = name.find_last_of("\\/");
      if (slash != std::string::npos) {
        // Only the file name is printed. The offset from the load address stays the same from run
        // to run even if the module is loaded elsewhere, so it can be matched with the binary when
        // no symbol is found.
        name = name.substr(slash + 1);
      }
      len += std::snprintf(
          line + len, sizeof line - static_cast<size_t>(len), " %s+0x%llx", name.c_str(),
          static_cast<unsigned long long>(addr - reinterpret_cast<DWORD64>(module)));
    }
    if (symbolsReady) {
      // SYMBOL_INFO ends in a name array of one character that the library writes past, so extra
      // room follows the structure. The structure size and the longest name must be set before the
      // call.
      alignas(SYMBOL_INFO) char storage[sizeof(SYMBOL_INFO) + 256];
      auto* sym = reinterpret_cast<SYMBOL_INFO*>(storage);
      std::memset(storage, 0, sizeof storage);
      sym->SizeOfStruct = sizeof(SYMBOL_INFO);
      sym->MaxNameLen = 255;
      DWORD64 displacement = 0;
      if (::SymFromAddr(process, addr, &displacement, sym)) {
        len += std::snprintf(line + len, sizeof line - static_cast<size_t>(len), " %s+0x%llx",
                             sym->Name, static_cast<unsigned long long>(displacement));
      }
    }
    if (len > static_cast<int>(sizeof line) - 2) {
      len = static_cast<int>(sizeof line) - 2;
    }
    line[len++] = '\n';
    // Each line is written as soon as it is ready, so the frames already reported survive if a
    // later lookup fails.
    writeStderrNow(std::string_view(line, static_cast<size_t>(len)));
  }
}

void writeCurrentStack() {
  void* frames[62];
  // The 1 skips this function's own frame, so the list starts with its caller. At most 62 frames
  // are kept.
  USHORT n = ::RtlCaptureStackBackTrace(1, 62, frames, nullptr);
  writeFrames(frames, n);
}

// The stack of the faulting thread at the fault, unwound from the context the system recorded.
void writeFaultStack(const CONTEXT* recorded) {
  // Unwinding overwrites the registers step by step, so it works on a copy and leaves the recorded
  // context as it was.
  CONTEXT ctx = *recorded;
  const void* frames[64];
  size_t count = 0;
  while (count < 64 && ctx.Rip != 0) {
    // The first entry is the faulting instruction itself; the ones after it are return addresses.
    // The walk ends at a zero instruction pointer or after 64 frames.
    frames[count++] = reinterpret_cast<const void*>(ctx.Rip);
    DWORD64 imageBase = 0;
    PRUNTIME_FUNCTION fn = ::RtlLookupFunctionEntry(ctx.Rip, &imageBase, nullptr);
    if (fn == nullptr) {
      // A leaf function: the return address is on top of the stack.
      ctx.Rip = *reinterpret_cast<DWORD64*>(ctx.Rsp);
      // Mimics a return: with Rsp at 0x1000 the address is read from there and Rsp becomes 0x1008.
      // In the other branch RtlVirtualUnwind updates the context from the function's unwind data.
      ctx.Rsp += 8;
    } else {
      void* handlerData = nullptr;
      DWORD64 establisher = 0;
      ::RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, ctx.Rip, fn, &ctx, &handlerData,
                         &establisher, nullptr);
    }
  }
  writeFrames(frames, count);
}

// The filter the C runtime installed before ours. It continues the exceptions the GCC unwinder
// raises to look for a C++ handler; when none is found, the unwinder calls std::terminate, whose
// handler reports the uncaught exception.
LPTOP_LEVEL_EXCEPTION_FILTER gRuntimeFilter = nullptr;

// For 0x20474343 the low three bytes are 0x474343 and the top byte is 0x20, so it matches. An
// access violation, 0xC0000005, fails the first comparison.
bool isGccUnwinderException(DWORD code) {
  // 'GCC' with 0x20, 0x21, 0x22 in the top byte: throw, unwind, forced unwind.
  return (code & 0x00FFFFFF) == 0x00474343 && (code >> 24) >= 0x20 && (code >> 24) <= 0x22;
}

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* rec = info->ExceptionRecord;
  // These exceptions are part of normal C++ throwing, so they must be passed on before anything is
  // reported. A noncontinuable one cannot be resumed and is reported like other faults.
  if (isGccUnwinderException(rec->ExceptionCode) &&
      (rec->ExceptionFlags & EXCEPTION_NONCONTINUABLE) == 0) {
    return gRuntimeFilter != nullptr ? gRuntimeFilter(info) : EXCEPTION_CONTINUE_EXECUTION;
  }
  char line[256];
  int len = std::snprintf(
      line, sizeof line, "fatal error: %s (code 0x%08lx) at 0x%016llx",
      exceptionName(rec->ExceptionCode), static_cast<unsigned long>(rec->ExceptionCode),
      static_cast<unsigned long long>(reinterpret_cast<DWORD64>(rec->ExceptionAddress)));
  // For an access violation the first parameter tells the kind of access and the second the
  // address touched. A read through a null pointer ends in ", reading 0x0000000000000000".
  if (rec->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && rec->NumberParameters >= 2) {
    const char* op = rec->ExceptionInformation[0] == 0   ? "reading"
                     : rec->ExceptionInformation[0] == 8 ? "executing"
                                                         : "writing";
    len += std::snprintf(line + len, sizeof line - static_cast<size_t>(len), ", %s 0x%016llx", op,
                         static_cast<unsigned long long>(rec->ExceptionInformation[1]));
  }
  // Written before the stack is walked, so the kind and place of the fault are on record even if
  // the walk itself fails.
  writeStderrNow(std::string_view(line, static_cast<size_t>(len)));
  writeStderrNow("\n\ncall stack:\n");
  writeFaultStack(info->ContextRecord);
  return EXCEPTION_EXECUTE_HANDLER;  // ends the process with the exception code, no dialog
}

void onTerminate() {
  std::string text = "fatal error: ";
  // Rethrowing is the way to learn the type of the pending exception. There is none when terminate
  // was called directly, for example by destroying a thread that is still joinable.
  if (std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      text += std::string("uncaught exception: ") + ex.what();
    } catch (...) {
      text += "uncaught exception of unknown type";
    }
  } else {
    text += "terminate called";
  }
  text += "\n\ncall stack:\n";
  writeStderrNow(text);
  // The message goes out first, then the stack. The process is then ended directly with code 3,
  // without destructors or exit handlers, and without reaching abort, so onAbort does not report a
  // second time.
  writeCurrentStack();
  ::TerminateProcess(::GetCurrentProcess(), 3);
}

// Covers direct calls to abort, such as a failed assert. Ending the process here keeps the runtime
// from going on with its own abort handling.
void onAbort(int) {
  writeStderrNow("fatal error: abort called\n\ncall stack:\n");
  writeCurrentStack();
  ::TerminateProcess(::GetCurrentProcess(), 3);
}

}  // namespace

void installCrashReporter() {
  // Room on the stack for the report when the fault is a stack overflow.
  ULONG guarantee = 64 * 1024;
  ::SetThreadStackGuarantee(&guarantee);
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  LPTOP_LEVEL_EXCEPTION_FILTER previous = ::SetUnhandledExceptionFilter(onUnhandledException);
  // On a second call the previous filter is our own. Storing it would make onUnhandledException
  // call itself without end for unwinder exceptions, so the runtime's filter from the first call
  // is kept.
  if (previous != onUnhandledException) {
    gRuntimeFilter = previous;
  }
  // The three hooks cover different ends: the filter takes system faults, this one uncaught C++
  // exceptions, and the signal handler calls to abort. Faults before this function has run are not
  // reported.
  std::set_terminate(onTerminate);
  std::signal(SIGABRT, onAbort);
}

}  // namespace platform
