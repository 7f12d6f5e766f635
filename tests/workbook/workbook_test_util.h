#pragma once

// Shared by the workbook tests: reading a package with our reader and with openpyxl.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.h"
#include "workbook/xlsx_workbook.h"

namespace testxlsx {

using Rows = std::vector<std::vector<std::string>>;

// The texts of the rows of `sheet` as the walk shows them over every column: index i is row
// i + 1, up to the last row with a text or a formula.
inline util::Result<Rows> walkRows(workbook::Workbook& wb, const std::string& sheet) {
  Rows rows;
  util::Status walked = workbook::forEachRow(
      wb, sheet, 16384, [&](std::size_t index, const std::vector<workbook::CellValue>& cells) {
        rows.resize(index + 1);
        for (const workbook::CellValue& cell : cells) {
          rows[index].push_back(cell.text);
        }
        return true;
      });
  if (!walked) {
    return walked.error();
  }
  return rows;
}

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
  auto rows = walkRows(**wb, names.empty() ? "" : names.front());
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
