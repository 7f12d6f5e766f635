#pragma once

// Shared by the workbook tests: reading a package with our reader and with openpyxl.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.h"
#include "workbook/xlsx_workbook.h"

namespace testxlsx {

using Rows = std::vector<std::vector<std::string>>;

// The rows of the first sheet, or the error text in `error`.
inline Rows readFirstSheet(const std::string& path, std::string* error = nullptr) {
  auto wb = workbook::openWorkbook(path);
  if (!wb) {
    if (error != nullptr) {
      *error = wb.error().text;
    }
    return {};
  }
  auto names = workbook::sheetList(**wb);
  auto rows = workbook::readRows(**wb, names.empty() ? "" : names.front());
  if (!rows) {
    if (error != nullptr) {
      *error = rows.error().text;
    }
    return {};
  }
  return *rows;
}

// The first sheet as openpyxl reads it: one JSON line per row. Fails the test when openpyxl
// complains.
inline std::string openpyxlRows(const std::string& path) {
  testsupport::ProcessSpec spec;
  spec.program = "/usr/bin/python3";
  spec.argv = {"/usr/bin/python3", BUYORDERS_SOURCE_DIR "/tests/workbook/read_with_openpyxl.py",
               path};
  testsupport::ProcessResult r = testsupport::runProcess(spec);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.err, "");
  return r.out;
}

}  // namespace testxlsx
