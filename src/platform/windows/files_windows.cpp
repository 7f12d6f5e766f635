// Windows side of files.h.

#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "platform/windows/win32.h"

namespace platform {
namespace {

using win::callError;
using win::fileError;
using win::widen;

HANDLE handleOf(const File& file) {
  return reinterpret_cast<HANDLE>(file.handle());
}

File adopt(HANDLE h) {
  return File(reinterpret_cast<std::intptr_t>(h));
}

}  // namespace

void File::close() {
  if (valid()) {
    ::CloseHandle(reinterpret_cast<HANDLE>(release()));
  }
}

util::Status File::write(std::string_view bytes) const {
  if (bytes.size() > 0xFFFFFFFFu) {
    return util::makeError("write: short write");
  }
  DWORD written = 0;
  if (!::WriteFile(handleOf(*this), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                   nullptr)) {
    return util::makeError(callError("write", ::GetLastError()));
  }
  if (written != bytes.size()) {
    return util::makeError("write: short write");
  }
  return {};
}

util::Status File::sync() const {
  if (!::FlushFileBuffers(handleOf(*this))) {
    return util::makeError(callError("sync", ::GetLastError()));
  }
  return {};
}

util::Result<File> openAppendShared(const std::string& path) {
  SECURITY_ATTRIBUTES sa{};
  sa.nLength = sizeof sa;
  sa.bInheritHandle = FALSE;
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write lands at the current end of the file.
  File file =
      adopt(::CreateFileW(widen(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          &sa, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    return util::makeError(fileError("open", path, ::GetLastError()));
  }
  return file;
}

util::Result<std::string> readWholeFile(const std::string& path) {
  File file = adopt(::CreateFileW(widen(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    return util::makeError(fileError("open", path, ::GetLastError()));
  }
  std::string out;
  // Room for the whole file at once, so that a large one is not held twice over while it grows.
  LARGE_INTEGER size;
  if (::GetFileSizeEx(handleOf(file), &size) && size.QuadPart > 0) {
    out.reserve(static_cast<size_t>(size.QuadPart));
  }
  std::vector<char> buf(65536);
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(handleOf(file), buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr)) {
      return util::makeError(fileError("read", path, ::GetLastError()));
    }
    if (n == 0) {
      break;
    }
    out.append(buf.data(), n);
  }
  return out;
}

util::Status writeWholeFile(const std::string& path, std::string_view bytes) {
  return writeWholeFileLike(
      path,
      [bytes](const std::function<util::Status(std::string_view)>& put) { return put(bytes); }, "");
}

util::Status writeWholeFileLike(const std::string& path, const ContentPieces& content,
                                const std::string& model) {
  // A new file takes the access rights its folder passes on, as every file a program saves does;
  // the model's own rights are not copied.
  (void)model;
  File file = adopt(::CreateFileW(widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    return util::makeError(fileError("open", path, ::GetLastError()));
  }
  util::Status written = content([&](std::string_view bytes) -> util::Status {
    while (!bytes.empty()) {
      DWORD chunk = static_cast<DWORD>(bytes.size() < 0x40000000 ? bytes.size() : 0x40000000);
      DWORD done = 0;
      if (!::WriteFile(handleOf(file), bytes.data(), chunk, &done, nullptr) || done == 0) {
        return util::makeError(fileError("write", path, ::GetLastError()));
      }
      bytes.remove_prefix(done);
    }
    return {};
  });
  if (!written) {
    return written;
  }
  if (!::FlushFileBuffers(handleOf(file))) {
    return util::makeError(fileError("sync", path, ::GetLastError()));
  }
  if (!::CloseHandle(reinterpret_cast<HANDLE>(file.release()))) {
    return util::makeError(fileError("close", path, ::GetLastError()));
  }
  return {};
}

util::Status replaceFile(const std::string& source, const std::string& target) {
  if (!::MoveFileExW(widen(source).c_str(), widen(target).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return util::makeError("rename " + source + " " + target + ": " +
                           systemMessage(static_cast<int>(::GetLastError())));
  }
  return {};
}

util::Status checkReplaceable(const std::string& path) {
  // Opening for writing with no sharing at all fails while another program has the file open, as
  // a spreadsheet program does with the workbook it shows.
  File file = adopt(::CreateFileW(widen(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    DWORD code = ::GetLastError();
    if (code != ERROR_FILE_NOT_FOUND) {
      return util::makeError(fileError("open", path, code));
    }
  }
  file.close();
  // Room for a new file in the folder the replacement is written to (a symbolic link's target's).
  util::Result<std::string> resolved = linkTarget(path);
  const std::string probe = (resolved ? *resolved : path) + ".probe.tmp";
  util::Status probed = writeWholeFile(probe, "probe\n");
  removeFile(probe);
  return probed;
}

util::Result<std::string> linkTarget(const std::string& path) {
  DWORD attrs = ::GetFileAttributesW(widen(path).c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return path;
  }
  return canonicalPath(path);
}

util::Result<std::uint64_t> hardLinkCount(const std::string& path) {
  File file = adopt(::CreateFileW(widen(path).c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file.valid() || !::GetFileInformationByHandle(handleOf(file), &info)) {
    return util::makeError(fileError("stat", path, ::GetLastError()));
  }
  return static_cast<std::uint64_t>(info.nNumberOfLinks);
}

void removeFile(const std::string& path) {
  ::DeleteFileW(widen(path).c_str());
}

bool isRegularFile(const std::string& path) {
  DWORD attrs = ::GetFileAttributesW(widen(path).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace platform
