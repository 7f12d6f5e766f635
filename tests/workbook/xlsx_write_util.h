#pragma once

// Shared by the tests of setting cells and saving: a workbook written in one call, and the
// saved package's parts.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "workbook/xlsx_workbook.h"
#include "workbook_test_util.h"

namespace testxlsx {

inline const std::string header =
    "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>price</t></is></c></row>";

// Opens `path`, sets the cells, saves; fails the test on any error. With `walkFirst`, the rows
// are walked to the end first, as the run does before it writes.
inline void writeCells(const std::string& path,
                       const std::vector<std::pair<std::string, std::string>>& cells,
                       bool walkFirst = false) {
  auto wb = workbook::openWorkbook(path);
  ASSERT_TRUE(wb.ok()) << wb.error().text;
  std::string sheet = workbook::sheetList(**wb).front();
  if (walkFirst) {
    util::Status walked = workbook::forEachRow(
        **wb, sheet, 5, [](size_t, const std::vector<workbook::CellValue>&) { return true; });
    ASSERT_TRUE(walked.ok()) << walked.error().text;
  }
  for (const auto& [cell, text] : cells) {
    util::Status st = workbook::setCellText(**wb, sheet, cell, text);
    ASSERT_TRUE(st.ok()) << st.error().text;
  }
  workbook::SaveResult saved = workbook::saveWorkbook(**wb);
  ASSERT_TRUE(saved.status.ok()) << saved.status.error().text;
}

inline std::string partOf(const std::string& path, const std::string& name) {
  auto parts = testxlsx::readZip(path);
  auto it = parts.find(name);
  return it == parts.end() ? std::string("<missing>") : it->second;
}

inline bool contains(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

}  // namespace testxlsx
