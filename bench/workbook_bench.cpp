// Two measurements of the workbook library, each in a temporary folder.
//
// A workbook bomb first: a 配置表.xlsx of about 1.5 MB whose sheet inflates to 1.5 GB of blanks,
// opened and read with its sizes recorded as they are and with false ones; reports how long each
// refusal takes and the peak memory of the process after it.
//
// Then a workbook shaped like an order list, N data rows (100,000 unless given) of price,
// quantity and item, over which each step of a run is measured: open and read every cell, write
// two text cells per data row, save. Reports the time of each step and the peak memory of the
// process after it.
//
//   workbook_bench [rows]

#include <stdlib.h>
#include <sys/resource.h>
#include <zip.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "order_book.h"
#include "workbook/xlsx_workbook.h"

namespace {

using benchbook::decl;
using benchbook::mainNs;
using benchbook::Part;
using benchbook::workbookParts;
using benchbook::writeWorkbook;

// --- The workbook bomb ---------------------------------------------------------------------

// Raw deflate of `text` by a fresh compressor, ending byte-aligned (Z_FULL_FLUSH) or with the
// final block (Z_FINISH). Pieces made this way refer to nothing before them, so they can be
// strung together into one stream.
std::string deflatePiece(const std::string& text, int flush) {
  z_stream zs{};
  deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, static_cast<uLong>(text.size())) + 16, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, flush);
  out.resize(out.size() - zs.avail_out);
  deflateEnd(&zs);
  return out;
}

struct ZipEntry {
  std::string name;
  std::string data;      // as stored
  std::uint16_t method;  // 0 stored, 8 deflated
  std::uint32_t crc;
  std::uint32_t size;  // what it inflates to
};

void put16(std::string& out, unsigned value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

// A zip file of these entries; `recordedSize` is what its headers say each entry inflates to.
std::string zipFile(const std::vector<ZipEntry>& entries,
                    const std::vector<std::uint32_t>& recordedSize) {
  std::string out, central;
  for (size_t i = 0; i < entries.size(); ++i) {
    const ZipEntry& e = entries[i];
    auto offset = static_cast<std::uint32_t>(out.size());
    auto header = [&](std::string& to, bool local) {
      put32(to, local ? 0x04034b50 : 0x02014b50);
      if (!local) {
        put16(to, 20);  // made by
      }
      put16(to, 20);      // needed to extract
      put16(to, 0x0800);  // names in UTF-8
      put16(to, e.method);
      put16(to, 0);     // time
      put16(to, 0x21);  // date: 1980-01-01
      put32(to, e.crc);
      put32(to, static_cast<std::uint32_t>(e.data.size()));
      put32(to, recordedSize[i]);
      put16(to, static_cast<unsigned>(e.name.size()));
      put16(to, 0);  // extra field
      if (!local) {
        put16(to, 0);  // comment
        put16(to, 0);  // disk
        put16(to, 0);  // internal attributes
        put32(to, 0);  // external attributes
        put32(to, offset);
      }
      to += e.name;
    };
    header(out, true);
    out += e.data;
    header(central, false);
  }
  auto centralOffset = static_cast<std::uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<unsigned>(entries.size()));
  put16(out, static_cast<unsigned>(entries.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, centralOffset);
  put16(out, 0);
  return out;
}

// The entries of a workbook whose sheet is `blanks` spaces between its opening and closing tags,
// deflated: one compressed megabyte of blanks repeated, then the rest.
std::vector<ZipEntry> bombEntries(std::uint64_t blanks) {
  std::vector<ZipEntry> entries;
  std::string sst = std::string(decl) + "<sst xmlns=\"" + mainNs + "\"/>";
  for (Part& part : workbookParts("", sst)) {
    auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(part.data.data()),
                                                static_cast<uInt>(part.data.size())));
    auto size = static_cast<std::uint32_t>(part.data.size());
    entries.push_back({part.name, std::move(part.data), 0, crc, size});
  }
  std::string head = std::string(decl) + "<worksheet xmlns=\"" + mainNs + "\"><sheetData>";
  std::string tail = "</sheetData></worksheet>";
  const std::string chunk(1 << 20, ' ');
  std::string chunkDeflated = deflatePiece(chunk, Z_FULL_FLUSH);
  uLong chunkCrc =
      crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()));

  std::string data = deflatePiece(head, Z_FULL_FLUSH);
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(head.data()), static_cast<uInt>(head.size()));
  for (std::uint64_t n = 0; n < blanks / chunk.size(); ++n) {
    data += chunkDeflated;
    crc = crc32_combine(crc, chunkCrc, static_cast<z_off_t>(chunk.size()));
  }
  std::string rest(blanks % chunk.size(), ' ');
  data += deflatePiece(rest, Z_FULL_FLUSH);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(rest.data()), static_cast<uInt>(rest.size()));
  data += deflatePiece(tail, Z_FINISH);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(tail.data()), static_cast<uInt>(tail.size()));
  auto size = static_cast<std::uint32_t>(head.size() + blanks + tail.size());
  entries[4] = {"xl/worksheets/sheet1.xml", std::move(data), 8, static_cast<std::uint32_t>(crc),
                size};
  return entries;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long peakKiB() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Opens and reads the workbook at `path`, which must be refused; reports time and peak memory.
bool measureRefusal(const std::string& path, const char* what) {
  auto start = std::chrono::steady_clock::now();
  std::string error;
  if (auto wb = workbook::openWorkbook(path); !wb) {
    error = wb.error().text;
  } else if (auto cells = workbook::readCells(**wb, "订单"); !cells) {
    error = cells.error().text;
  }
  std::printf("  %s: refused in %.3f s, peak memory: %ld KiB\n    %s\n", what, secondsSince(start),
              peakKiB(), error.c_str());
  return !error.empty();
}

bool benchBomb(const std::string& dir) {
  const std::uint64_t blanks = 1'500'000'000;
  auto start = std::chrono::steady_clock::now();
  std::vector<ZipEntry> entries = bombEntries(blanks);
  std::vector<std::uint32_t> sizes;
  for (const ZipEntry& e : entries) {
    sizes.push_back(e.size);
  }
  std::string path = dir + "/配置表.xlsx";
  auto write = [&](const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  };
  std::string honest = zipFile(entries, sizes);
  write(honest);
  const ZipEntry& sheet = entries[4];
  std::printf(
      "bomb: 配置表.xlsx of %zu bytes, its sheet inflates to %u bytes (%.0f:1), built in "
      "%.3f s; peak memory: %ld KiB\n",
      honest.size(), sheet.size, static_cast<double>(sheet.size) / sheet.data.size(),
      secondsSince(start), peakKiB());
  bool refused = measureRefusal(path, "sizes as they are");
  sizes[4] = 1'000'000'000;  // under 1 GiB, 1000:1 not reached by the recorded sizes
  write(zipFile(entries, sizes));
  refused = measureRefusal(path, "sheet said to inflate to 1,000,000,000 bytes") && refused;
  sizes[4] = 100'000;
  write(zipFile(entries, sizes));
  refused = measureRefusal(path, "sheet said to inflate to 100,000 bytes") && refused;
  std::filesystem::remove(path);
  return refused;
}

}  // namespace

int main(int argc, char** argv) {
  int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  std::string dir = (std::filesystem::temp_directory_path() / "workbook-bench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  if (!benchBomb(dir)) {
    std::fprintf(stderr, "the workbook bomb was not refused\n");
    return 1;
  }

  std::string path = dir + "/book.xlsx";
  if (!writeWorkbook(path, rows)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  std::printf("rows: %d, workbook: %ju bytes, peak memory before: %ld KiB\n", rows,
              static_cast<std::uintmax_t>(std::filesystem::file_size(path)), peakKiB());

  auto start = std::chrono::steady_clock::now();
  auto wb = workbook::openWorkbook(path);
  if (!wb) {
    std::fprintf(stderr, "%s\n", wb.error().text.c_str());
    return 1;
  }
  auto cells = workbook::readCells(**wb, "订单");
  if (!cells) {
    std::fprintf(stderr, "%s\n", cells.error().text.c_str());
    return 1;
  }
  std::printf("open + read cells: %.3f s (%zu rows), peak memory: %ld KiB\n", secondsSince(start),
              cells->size(), peakKiB());

  start = std::chrono::steady_clock::now();
  for (size_t i = 1; i < cells->size(); ++i) {
    std::string row = std::to_string(i + 1);
    util::Status d = workbook::setCellText(**wb, "订单", "D" + row, "下单成功");
    util::Status e = workbook::setCellText(**wb, "订单", "E" + row,
                                           "{\"success\":1,\"buy_orderid\":\"5983412345\"}");
    if (!d || !e) {
      std::fprintf(stderr, "%s\n", (d ? e : d).error().text.c_str());
      return 1;
    }
  }
  std::printf("set %zu cells: %.3f s, peak memory: %ld KiB\n", 2 * (cells->size() - 1),
              secondsSince(start), peakKiB());

  start = std::chrono::steady_clock::now();
  workbook::SaveResult saved = workbook::saveWorkbook(**wb);
  if (!saved.status) {
    std::fprintf(stderr, "%s\n", saved.status.error().text.c_str());
    return 1;
  }
  std::printf("save: %.3f s, saved workbook: %ju bytes, peak memory: %ld KiB\n",
              secondsSince(start), static_cast<std::uintmax_t>(std::filesystem::file_size(path)),
              peakKiB());
  std::filesystem::remove_all(dir);
  return 0;
}
