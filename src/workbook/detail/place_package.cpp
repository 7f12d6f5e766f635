/*
 * Saves a package by writing it to a temporary file beside the workbook's real file and then
 * swapping that file in. When the swap fails, the temporary file itself is renamed to a recovery
 * copy. Only when that fails too, or the temporary file could not be written, are the bytes
 * written afresh to one folder after another. The status of the first failure is kept even when a
 * copy succeeds.
 */
#include "workbook/detail/place_package.h"

#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "util/ascii.h"

namespace workbook::detail {
namespace {

// `name` in the folder `dir` ("" for the working folder).
std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) {
    return name;
  }
  const char last = dir.back();
  return last == '/' || last == '\\' ? dir + name : dir + platform::pathSeparator() + name;
}

// "配置表.recovered-20261215-224500.xlsx" in `dir` for the workbook "配置表.xlsx", not naming an
// existing file.
std::string recoveryPathIn(const std::string& dir, const std::string& workbookPath) {
  std::string stem = platform::fileNameOf(workbookPath);
  // A name that is only ".xlsx" has exactly 5 characters and is kept whole, so the stem is never
  // empty because of the cut.
  if (stem.size() > 5 &&
      util::equalsIgnoreAsciiCase(std::string_view(stem).substr(stem.size() - 5), ".xlsx")) {
    stem.resize(stem.size() - 5);
  }
  const util::LocalTime t = platform::localNow();
  const std::string base =
      joinPath(dir, stem + ".recovered-" + std::to_string(t.year) + util::twoDigits(t.month) +
                        util::twoDigits(t.day) + "-" + util::twoDigits(t.hour) +
                        util::twoDigits(t.minute) + util::twoDigits(t.second));
  std::string candidate = base + ".xlsx";
  // Saves failing within the same second share `base`: the second copy ends in "-2.xlsx", the
  // third in "-3.xlsx".
  for (int n = 2; platform::isRegularFile(candidate) && n < 100; ++n) {
    candidate = base + "-" + std::to_string(n) + ".xlsx";
  }
  return candidate;
}

// The folders a recovery copy may go to, in the order they are tried, each once.
std::vector<std::string> recoveryFolders(const std::string& target, const std::string& path) {
  // These two differ when `path` is a link into another folder; otherwise the loop below drops the
  // second.
  std::vector<std::string> folders{platform::directoryOf(target), platform::directoryOf(path)};
  if (util::Result<std::string> exe = platform::executablePath()) {
    folders.push_back(platform::directoryOf(*exe));
  }
  folders.push_back(platform::tempDirectory());
  std::vector<std::string> unique;
  for (const std::string& folder : folders) {
    bool seen = false;
    for (const std::string& earlier : unique) {
      seen = seen || earlier == folder;
    }
    if (!seen) {
      unique.push_back(folder);
    }
  }
  return unique;
}

// `links` counts `path` itself, so 3 links mean 2 other names; it must be at least 1, or the
// subtraction wraps.
std::string hardLinkNotice(const std::string& path, std::uint64_t links) {
  return "注意：" + path + " 还有另外 " + std::to_string(links - 1) +
         " 个硬链接（同一文件的其他名字）；结果已保存到新的 " + path + "，其他名字仍是保存前的内容";
}

}  // namespace

SaveResult placePackage(const std::string& path, const platform::ContentPieces& bytes) {
  SaveResult result;
  const util::Result<std::string> resolved = platform::linkTarget(path);
  const std::string target = resolved ? *resolved : path;
  const std::string temp = target + ".saving.tmp";
  util::Status written = platform::writeWholeFileLike(temp, bytes, target);
  if (written) {
    // Counted before the swap, since afterwards the target's name stands for the new file.
    const util::Result<std::uint64_t> links = platform::hardLinkCount(target);
    util::Status replaced = platform::replaceFile(temp, target);
    if (replaced) {
      if (links && *links > 1) {
        result.notice = hardLinkNotice(path, *links);
      }
      return result;
    }
    result.status = replaced;
    const std::string recovery = recoveryPathIn(platform::directoryOf(target), target);
    if (platform::replaceFile(temp, recovery)) {
      result.recoveryPath = recovery;
      return result;
    }
  } else {
    result.status = written;
  }
  // Removed before the copies are tried, so that its room is free for them.
  platform::removeFile(temp);
  for (const std::string& folder : recoveryFolders(target, path)) {
    const std::string recovery = recoveryPathIn(folder, target);
    if (platform::writeWholeFileLike(recovery, bytes, target)) {
      result.recoveryPath = recovery;
      return result;
    }
    platform::removeFile(recovery);
  }
  return result;
}

}  // namespace workbook::detail
