#pragma once

// What saving a workbook gives back.

#include <string>

#include "util/error.h"

namespace workbook {

struct SaveResult {
  util::Status status;
  // When the file could not be replaced: where the saved workbook was kept instead ("" when it
  // could not be kept either).
  std::string recoveryPath;
  // A line for the console after a save that worked but changed something the user should know
  // ("" for none).
  std::string notice;
};

}  // namespace workbook
