// The workbook as the run loop uses it: open a package, read the cells of the first sheet (all at
// once and row by row, which must agree; then as a stream in a workbook opened again), write
// columns D and E of the data rows there (the sheet rewritten as a stream), save in place,
// open again and find the texts written. A refusal is fine; a crash, a hang, a save that cannot
// be read again or a text that reads back otherwise is not.
//
// An input that starts with "PK" is the file itself. Any other input lists the parts of a package
// that is zipped here, so that the XML inside gets mutated rather than the checksums around it:
//   == [Content_Types].xml
//   <Types ...>...</Types>
//   == xl/workbook.xml
//   ...
// (each part's text runs up to the line break before the next "== " line).

#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../workbook/xlsx_builder.h"
#include "fuzz_check.h"
#include "util/utf8.h"
#include "workbook/xlsx_workbook.h"

namespace {

// A folder of this process for the workbook file, made once.
const std::string& scratchPath() {
  static const std::string path = [] {
    char pattern[] = "/tmp/buyorders-fuzz-workbook-XXXXXX";
    const char* dir = ::mkdtemp(pattern);
    fuzz::check(dir != nullptr, "mkdtemp");
    return std::string(dir) + "/配置表.xlsx";
  }();
  return path;
}

// `bytes` as valid UTF-8: each byte that begins no well-formed sequence becomes U+FFFD.
std::string validUtf8(std::string_view bytes) {
  std::string out;
  while (!bytes.empty()) {
    const util::DecodedChar c = util::decodeUtf8(bytes);
    if (c.valid) {
      out.append(bytes.substr(0, c.length));
      bytes.remove_prefix(c.length);
    } else {
      out += "\xEF\xBF\xBD";
      bytes.remove_prefix(1);
    }
  }
  return out;
}

using Rows = std::vector<std::vector<std::string>>;

// The displayed texts of the rows readCells gives.
Rows textsOf(const std::vector<std::vector<workbook::CellValue>>& cells) {
  Rows rows(cells.size());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    for (const workbook::CellValue& cell : cells[i]) {
      rows[i].push_back(cell.text);
    }
  }
  return rows;
}

struct ZipDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};

// Writes the parts listed in `text` as a zip package at `path`; false when it cannot.
bool writePackage(std::string_view text, const std::string& path) {
  int error = 0;
  std::unique_ptr<zip_t, ZipDiscard> archive(
      zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
  if (!archive) {
    return false;
  }
  std::vector<std::string> contents;  // kept until the archive is written
  contents.reserve(64);
  while (text.rfind("== ", 0) == 0 && contents.size() < 64) {
    const auto [nameLine, rest] = fuzz::splitAt(text.substr(3), '\n');
    const std::size_t next = rest.find("\n== ");
    contents.emplace_back(rest.substr(0, next));
    text = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
    zip_source_t* source =
        zip_source_buffer(archive.get(), contents.back().data(), contents.back().size(), 0);
    if (source == nullptr) {
      return false;
    }
    const zip_int64_t index = zip_file_add(archive.get(), std::string(nameLine).c_str(), source,
                                           ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
      zip_source_free(source);
      continue;
    }
    zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index),
                             contents.size() % 2 == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
  }
  if (zip_close(archive.get()) != 0) {
    return false;
  }
  (void)archive.release();  // zip_close freed it
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = scratchPath();
  const std::string_view input = fuzz::bytesOf(data, size);
  if (input.rfind("PK", 0) == 0) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(input.data(), static_cast<std::streamsize>(input.size()));
  } else if (!writePackage(input, path)) {
    return 0;
  }
  auto book = workbook::openWorkbook(path);
  if (!book) {
    return 0;
  }
  const std::vector<std::string> sheets = workbook::sheetList(**book);
  if (sheets.empty()) {
    return 0;
  }
  const std::string& sheet = sheets.front();
  auto cells = workbook::readCells(**book, sheet);
  if (!cells) {
    return 0;
  }
  const Rows read = textsOf(*cells);
  const Rows* rows = &read;
  // Walked row by row, the sheet holds the same rows.
  std::size_t walked = 0;
  const util::Status walk = workbook::forEachRow(
      **book, sheet, 16384, [&](std::size_t index, const std::vector<workbook::CellValue>& row) {
        fuzz::check(index == walked && index < rows->size(), "forEachRow skips or adds a row");
        const std::vector<std::string>& expected = (*rows)[index];
        fuzz::check(row.size() == expected.size(), "forEachRow cuts a row otherwise");
        for (std::size_t j = 0; j < row.size(); ++j) {
          fuzz::check(row[j].text == expected[j], "forEachRow reads a cell otherwise");
        }
        ++walked;
        return true;
      });
  fuzz::check(walk.ok() && walked == rows->size(), "forEachRow ends early");

  // The run loop's way: a workbook opened again, its sheet walked as a stream (as nothing has
  // loaded it) and written without ever being read whole. The stream may refuse XML the whole
  // read takes; what it shows is what readCells shows, row for row: a sheet whose rows could be
  // read in two ways is refused when it opens.
  book = workbook::openWorkbook(path);
  fuzz::check(book.ok(), "the workbook does not open a second time");
  std::size_t next = 0;
  const util::Status streamed = workbook::forEachRow(
      **book, sheet, 16384, [&](std::size_t index, const std::vector<workbook::CellValue>& row) {
        fuzz::check(index == next && index < rows->size(), "the stream skips back or adds a row");
        next = index + 1;
        const std::vector<std::string>& expected = (*rows)[index];
        fuzz::check(row.size() == expected.size(), "the stream cuts a row otherwise");
        for (std::size_t j = 0; j < row.size(); ++j) {
          fuzz::check(row[j].text == expected[j], "the stream reads a cell otherwise");
        }
        return true;
      });
  if (!streamed) {
    return 0;
  }
  fuzz::check(next == rows->size(), "the stream ends early");

  // Column E gets a text made of the row's own cells, as a reply of the market might look:
  // anything, control characters and broken UTF-8 included.
  struct Written {
    std::size_t row;
    std::string status;
    std::string result;
  };
  // A twin of the workbook, not walked, gets the same cells: its sheet is saved through the
  // parser, the walked one's without, and both saves must agree byte for byte.
  const std::string twinPath = path + ".twin.xlsx";
  std::filesystem::copy_file(path, twinPath, std::filesystem::copy_options::overwrite_existing);
  auto twin = workbook::openWorkbook(twinPath);
  fuzz::check(twin.ok(), "the workbook's copy does not open");
  std::vector<Written> written;
  for (std::size_t i = 1; i < rows->size() && i <= 64; ++i) {
    std::string result = "r:";
    for (const std::string& cell : (*rows)[i]) {
      result += cell + "\x01\r\n";
    }
    const std::string status = i % 2 == 0 ? "下单成功" : "下单失败";
    const std::string row = std::to_string(i + 1);
    const bool set = workbook::setCellText(**book, sheet, "D" + row, status) &&
                     workbook::setCellText(**book, sheet, "E" + row, result);
    const bool setInTwin = workbook::setCellText(**twin, sheet, "D" + row, status) &&
                           workbook::setCellText(**twin, sheet, "E" + row, result);
    fuzz::check(set == setInTwin, "a cell is set in one workbook and not in its copy");
    if (!set) {
      continue;
    }
    written.push_back({i, status, validUtf8(util::cutUtf8(result, workbook::maxCellTextBytes))});
  }
  const bool saved = workbook::saveWorkbook(**book).status.ok();
  const bool twinSaved = workbook::saveWorkbook(**twin).status.ok();
  fuzz::check(saved == twinSaved, "a save with and without the parser disagree on failing");
  if (!saved) {
    return 0;
  }
  fuzz::check(testxlsx::readZip(path) == testxlsx::readZip(twinPath),
              "the save without the parser writes another package than the parser's");

  auto again = workbook::openWorkbook(path);
  fuzz::check(again.ok(),
              "the saved workbook does not open: " + (again ? std::string() : again.error().text));
  auto cellsAgain = workbook::readCells(**again, sheet);
  fuzz::check(cellsAgain.ok(), "the saved sheet cannot be read: " +
                                   (cellsAgain ? std::string() : cellsAgain.error().text));
  const Rows rowsAgain = textsOf(*cellsAgain);
  const Rows* reread = &rowsAgain;
  for (const Written& w : written) {
    fuzz::check(w.row < reread->size(), "row " + std::to_string(w.row + 1) + " is gone");
    const std::vector<std::string>& cellsRead = (*reread)[w.row];
    const std::string status = cellsRead.size() > 3 ? cellsRead[3] : "";
    const std::string result = cellsRead.size() > 4 ? cellsRead[4] : "";
    fuzz::check(status == w.status && result == w.result,
                "row " + std::to_string(w.row + 1) + " reads back as [" + status + "] [" +
                    result.substr(0, 200) + "], written [" + w.status + "] [" +
                    w.result.substr(0, 200) + "]");
  }
  return 0;
}
