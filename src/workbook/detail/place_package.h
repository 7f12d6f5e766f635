#pragma once

// Where the bytes of a saved workbook go: the file the user owns keeps its place, its links and
// its permissions, and a save that cannot go there is kept somewhere it can be found.

#include <string>
#include <string_view>

#include "platform/files.h"
#include "workbook/save_result.h"

namespace workbook::detail {

// Puts `bytes`, a whole new package (handed out in pieces as often as asked), in place of the
// workbook at `path`:
// - The file `path` finally names takes them: a symbolic link stays a link to a file that now
//   holds the new package.
// - They go to "<target>.saving.tmp" in the target's folder, with the target's permission bits
//   from its creation on, which then replaces the target in one step: the target is either whole
//   and new or unchanged.
// - A target with other names (hard links) is replaced under this name only; the other names
//   keep what they held, and `notice` says so.
// - When the target cannot be replaced, the package is kept as a recovery copy
//   "<name>.recovered-YYYYMMDD-HHMMSS.xlsx" (same permission bits): in the target's folder, else
//   (no room there, or no right to write) in the folder of `path`, the executable's folder or the
//   system's temporary folder, the first that takes it. `status` says why the target was not
//   replaced, `recoveryPath` names the copy ("" when none could be written).
SaveResult placePackage(const std::string& path, const platform::ContentPieces& bytes);
inline SaveResult placePackage(const std::string& path, std::string_view bytes) {
  return placePackage(path, [bytes](const std::function<util::Status(std::string_view)>& put) {
    return put(bytes);
  });
}

}  // namespace workbook::detail
