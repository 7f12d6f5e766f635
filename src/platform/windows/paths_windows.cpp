// Windows side of paths.h.

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/windows/win32.h"
#include "util/ascii.h"

namespace platform {
namespace {

using win::callError;
using win::fileError;
using win::narrow;
using win::widen;

// Windows accepts both characters in a path, so the prefix test below treats them as the same
// character.
bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

// "\\?\C:\x" -> "C:\x", "\\?\UNC\server\share" -> "\\server\share".
std::wstring stripVerbatimPrefix(std::wstring path) {
  // The longer prefix has to be tested first, since the shorter one matches it too and would leave
  // "UNC\server\share". Cutting 7 of its 8 characters keeps one backslash, and the one added in
  // front makes the "\\" of a network path.
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    return L"\\" + path.substr(7);
  }
  if (path.rfind(L"\\\\?\\", 0) == 0) {
    return path.substr(4);
  }
  return path;
}

// A directory search handle that ends the search when it goes out of scope.
class FindHandle {
 public:
  explicit FindHandle(HANDLE h) : h_(h) {}
  ~FindHandle() {
    if (valid()) {
      ::FindClose(h_);
    }
  }
  // A copy would close the same search handle a second time.
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_;
};

// Canonical form by walking the elements of the full path: each element replaced by its on-disk
// name as FindFirstFileW reports it. Used when the path cannot be opened to ask the system for
// its final name (then links cannot be resolved either).
util::Result<std::wstring> longNameByElements(const std::wstring& full, const std::string& path) {
  // The root: "C:\" or "\\server\share\".
  size_t rootEnd = 0;
  if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') {
    rootEnd = 3;
  } else if (full.rfind(L"\\\\", 0) == 0) {
    // For "\\server\share\dir" the backslashes after server and share are at 8 and 14, so rootEnd
    // is 15. With nothing after the share the whole path is the root and the walk below has no
    // elements to look up.
    size_t server = full.find(L'\\', 2);
    size_t share = server == std::wstring::npos ? server : full.find(L'\\', server + 1);
    rootEnd = share == std::wstring::npos ? full.size() : share + 1;
  }
  std::wstring out = full.substr(0, rootEnd);
  if (rootEnd == 3 && out[0] >= L'a' && out[0] <= L'z') {
    out[0] = static_cast<wchar_t>(out[0] - L'a' + L'A');  // the drive letter in upper case
  }
  size_t pos = rootEnd;
  while (pos < full.size()) {
    size_t next = full.find(L'\\', pos);
    std::wstring element =
        full.substr(pos, next == std::wstring::npos ? std::wstring::npos : next - pos);
    pos = next == std::wstring::npos ? full.size() : next + 1;
    // Doubled or trailing backslashes give empty elements, which add nothing to the result.
    if (element.empty()) {
      continue;
    }
    std::wstring probe = out;
    if (!probe.empty() && probe.back() != L'\\') {
      probe += L'\\';
    }
    probe += element;
    WIN32_FIND_DATAW data;
    FindHandle find(::FindFirstFileW(probe.c_str(), &data));
    // One element that cannot be found fails the whole walk, so a result is never a mix of stored
    // and typed names.
    if (!find.valid()) {
      return util::makeError(fileError("lstat", path, ::GetLastError()));
    }
    // The typed element is cut off the probe and the stored name put in its place: "C:\PROGRA~1"
    // can become "C:\Program Files". The next element is then looked up under the corrected
    // parent.
    out = probe.substr(0, probe.size() - element.size()) + data.cFileName;
  }
  return out;
}

// Runs the walk for canonicalPath and picks the error to report when it fails: `instead` if the
// caller already has an earlier failure to tell of, otherwise the walk's own.
util::Result<std::string> walkedName(const std::wstring& full, const std::string& path,
                                     const util::Error* instead) {
  auto walked = longNameByElements(full, path);
  if (!walked) {
    return instead != nullptr ? *instead : walked.error();
  }
  return narrow(*walked);
}

}  // namespace

util::Result<std::string> executablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) {
      return util::makeError(callError("GetModuleFileNameW", ::GetLastError()));
    }
    // A truncated name returns the full buffer size, so only a smaller count means that the name
    // fitted. The buffer doubles from 260 up to 33280 characters, and a name that fills even that
    // is an error.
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
  DWORD need = ::GetFullPathNameW(wpath.c_str(), 0, nullptr, nullptr);
  if (need == 0) {
    return util::makeError(fileError("lstat", path, ::GetLastError()));
  }
  std::wstring full(need, L'\0');
  DWORD got = ::GetFullPathNameW(wpath.c_str(), need, full.data(), nullptr);
  // The first call counts the terminating null, the second does not, so a good result is below
  // `need`. Anything else means the path grew between the calls, for example through a change of
  // current directory.
  if (got == 0 || got >= need) {
    return util::makeError(fileError("lstat", path, ::GetLastError()));
  }
  full.resize(got);

  // Opening the path follows every link on it; the system then names the file it reached, with
  // each element in its stored long name and letter case.
  File file(reinterpret_cast<std::intptr_t>(
      ::CreateFileW(full.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
  // A path that does not exist is an error at once. Other failures, such as denied access or a
  // sharing conflict, still leave the directory entries to read, so the walk is tried.
  if (!file.valid()) {
    DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
      return util::makeError(fileError("lstat", path, code));
    }
    return walkedName(full, path, nullptr);
  }
  HANDLE h = reinterpret_cast<HANDLE>(file.handle());
  std::wstring final(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetFinalPathNameByHandleW(h, final.data(), static_cast<DWORD>(final.size()),
                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) {
      // The error is built before the handle is closed and the walk makes its own system calls, as
      // either could replace the last error code.
      util::Error failed = util::makeError(fileError("readlink", path, ::GetLastError()));
      file.close();
      return walkedName(full, path, &failed);
    }
    if (n < final.size()) {
      final.resize(n);
      break;
    }
    final.resize(n + 1);
  }
  return narrow(stripVerbatimPrefix(final));
}

std::string tempDirectory() {
  wchar_t buf[MAX_PATH + 2];
  DWORD n = ::GetTempPathW(MAX_PATH + 2, buf);
  if (n == 0 || n > MAX_PATH + 1) {
    return "";
  }
  std::wstring dir(buf, n);
  // Keep the separator of a drive root ("C:\"), drop it elsewhere.
  bool driveRoot = dir.size() == 3 && dir[1] == L':';
  while (!driveRoot && dir.size() > 1 && (dir.back() == L'\\' || dir.back() == L'/')) {
    dir.pop_back();
  }
  return narrow(dir);
}

// Gives what follows the last separator, or follows the drive when there is none:
// "C:\bin\tool.exe" and "C:tool.exe" both give "tool.exe", and "C:\bin\" gives an empty name.
std::string fileNameOf(const std::string& path) {
  const size_t volume = (path.size() >= 2 && path[1] == ':') ? 2 : 0;
  const size_t sep = path.find_last_of("\\/");
  return sep == std::string::npos || sep < volume ? path.substr(volume) : path.substr(sep + 1);
}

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

// Compares text only, without touching the disk: letter case is ignored for ASCII letters, and
// links, ".." and short names are not resolved, so callers should pass paths in canonical form.
// The directory counts as within itself.
bool isWithinDirectory(const std::string& path, const std::string& dir) {
  std::string_view d = dir;
  std::string_view p = path;
  while (!d.empty() && isSeparator(d.back())) {
    d.remove_suffix(1);
  }
  while (!p.empty() && isSeparator(p.back())) {
    p.remove_suffix(1);
  }
  // A directory that is empty or made only of separators contains nothing by this test.
  if (d.empty() || p.size() < d.size()) {
    return false;
  }
  for (size_t i = 0; i < d.size(); ++i) {
    bool same = isSeparator(d[i]) ? isSeparator(p[i])
                                  : util::toAsciiLower(d[i]) == util::toAsciiLower(p[i]);
    if (!same) {
      return false;
    }
  }
  // The match has to end at an element boundary: "C:\foo" holds "c:/foo/bar", but not "C:\foobar",
  // where the character after the match is "b".
  return p.size() == d.size() || isSeparator(p[d.size()]);
}

util::Result<std::string> currentDirectory() {
  DWORD need = ::GetCurrentDirectoryW(0, nullptr);
  if (need == 0) {
    return util::makeError(callError("getwd", ::GetLastError()));
  }
  std::wstring buf(need, L'\0');
  DWORD n = ::GetCurrentDirectoryW(need, buf.data());
  if (n == 0 || n >= need) {
    return util::makeError(callError("getwd", ::GetLastError()));
  }
  buf.resize(n);
  return narrow(buf);
}

}  // namespace platform
