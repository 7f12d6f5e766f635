// One pass over an order-list workbook, each kind in its own process so that its peak memory can
// be taken alone (bench/side_by_side.py runs them side by side):
//
//   workbook_pass make ROWS PATH   writes an order list of ROWS data rows (see order_book.h)
//   workbook_pass make-excel SHAPE ROWS PATH
//                                  writes an order list shaped as Excel saves one (skipped, refused
//                                  or mix, see order_book.h)
//   workbook_pass tool PATH        this tool's pass as the run makes it: open, walk the rows (A-E),
//                                  set D and E of every data row as it is reached (each E text
//                                  different, as real order ids are), save
//   workbook_pass floor PATH       the least any such pass must do: inflate the sheet, deflate it
//                                  again (level 6) and write the package anew, other parts copied
//
// Prints the seconds the pass took and the rows it saw.

#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "order_book.h"
#include "workbook/xlsx_workbook.h"

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int fail(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return 1;
}

int toolPass(const std::string& path) {
  auto start = std::chrono::steady_clock::now();
  auto wb = workbook::openWorkbook(path);
  if (!wb) {
    return fail(wb.error().text);
  }
  // As the run does: each data row's D and E are set once the row has been read.
  size_t rows = 0;
  util::Status written;
  util::Status walked = workbook::forEachRow(
      **wb, "订单", 5, [&](size_t index, const std::vector<workbook::CellValue>&) {
        rows = index + 1;
        if (index == 0) {
          return true;
        }
        std::string row = std::to_string(index + 1);
        written = workbook::setCellText(**wb, "订单", "D" + row, "下单成功");
        if (written) {
          written = workbook::setCellText(
              **wb, "订单", "E" + row,
              "{\"success\":1,\"buy_orderid\":\"" + std::to_string(5983400000 + index) + "\"}");
        }
        return written.ok();
      });
  if (!walked || !written) {
    return fail((walked ? written : walked).error().text);
  }
  workbook::SaveResult saved = workbook::saveWorkbook(**wb);
  if (!saved.status) {
    return fail(saved.status.error().text);
  }
  std::printf("%.3f %zu\n", secondsSince(start), rows);
  return 0;
}

struct ZipClose {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};

int floorPass(const std::string& path) {
  auto start = std::chrono::steady_clock::now();
  int err = 0;
  std::unique_ptr<zip_t, ZipClose> archive(zip_open(path.c_str(), 0, &err));
  if (!archive) {
    return fail("cannot open " + path);
  }
  const char* sheetPart = "xl/worksheets/sheet1.xml";
  zip_stat_t st;
  zip_file_t* file = zip_fopen(archive.get(), sheetPart, 0);
  if (file == nullptr || zip_stat(archive.get(), sheetPart, 0, &st) != 0) {
    return fail("no sheet in " + path);
  }
  std::string sheet(static_cast<size_t>(st.size), '\0');
  zip_int64_t got = zip_fread(file, sheet.data(), sheet.size());
  zip_fclose(file);
  if (got != static_cast<zip_int64_t>(sheet.size())) {
    return fail("cannot inflate the sheet");
  }
  zip_source_t* source = zip_source_buffer(archive.get(), sheet.data(), sheet.size(), 0);
  if (source == nullptr || zip_file_replace(archive.get(), st.index, source, 0) != 0) {
    zip_source_free(source);
    return fail("cannot replace the sheet");
  }
  // The default method keeps the level (see rebuildPackage).
  zip_set_file_compression(archive.get(), st.index, ZIP_CM_DEFAULT, 6);
  if (zip_close(archive.get()) != 0) {
    return fail(zip_strerror(archive.get()));
  }
  archive.release();
  std::printf("%.3f 0\n", secondsSince(start));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "make" && argc == 4) {
    return benchbook::writeWorkbook(argv[3], std::atoi(argv[2])) ? 0 : fail("cannot write");
  }
  if (mode == "make-excel" && argc == 5) {
    return benchbook::writeParts(argv[4], benchbook::excelShapedParts(std::atoi(argv[3]), argv[2]))
               ? 0
               : fail("cannot write");
  }
  if (mode == "tool" && argc == 3) {
    return toolPass(argv[2]);
  }
  if (mode == "floor" && argc == 3) {
    return floorPass(argv[2]);
  }
  return fail(
      "usage: workbook_pass make ROWS PATH | make-excel SHAPE ROWS PATH | tool PATH | floor PATH");
}
