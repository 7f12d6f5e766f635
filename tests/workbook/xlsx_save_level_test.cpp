// The deflate level of the parts a save writes, read from the saved package: the general-purpose
// flags of each entry (bits 1-2: 0 for a normal level, 2 for the maximum) and its compressed size
// beside zlib's output at levels 6 and 9 for the same bytes.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/scratch.h"
#include "workbook/xlsx_workbook.h"
#include "xlsx_builder.h"

namespace {

using testsupport::ScratchDir;

struct Entry {
  unsigned flags = 0;
  unsigned method = 0;
  std::uint64_t compressed = 0;
};

// The central directory record of `name` in the zip file at `path`.
Entry centralEntry(const std::string& path, const std::string& name) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto get16 = [&](size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) |
           static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8;
  };
  auto get32 = [&](size_t at) {
    return static_cast<std::uint64_t>(get16(at)) | static_cast<std::uint64_t>(get16(at + 2)) << 16;
  };
  const std::string signature("PK\x01\x02", 4);
  for (size_t at = bytes.find(signature); at != std::string::npos;
       at = bytes.find(signature, at + 4)) {
    if (get16(at + 28) == name.size() && bytes.compare(at + 46, name.size(), name) == 0) {
      return {get16(at + 8), get16(at + 10), get32(at + 20)};
    }
  }
  ADD_FAILURE() << "no central directory record for " << name;
  return {};
}

// The size of `data` as a raw deflate stream at `level`.
std::uint64_t deflatedSize(const std::string& data, int level) {
  z_stream s{};
  EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::vector<unsigned char> out(deflateBound(&s, static_cast<uLong>(data.size())));
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  std::uint64_t size = s.total_out;
  deflateEnd(&s);
  return size;
}

// Rows whose XML deflates clearly smaller at level 9 than at level 6.
std::string manyRows() {
  std::string rows;
  for (int r = 2; r <= 40001; ++r) {
    std::string n = std::to_string(r);
    rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + std::to_string((r * 7919) % 100003) +
            "</v></c><c r=\"B" + n + "\"><v>" + std::to_string(r % 97) + "</v></c></row>";
  }
  return rows;
}

struct LevelCase {
  const char* what;
  bool sheetStored;        // the sheet part was kept uncompressed in the original
  bool withSharedStrings;  // the package had a shared-string table (else the save adds one)
};

TEST(XlsxSaveLevel, WrittenPartsAreDeflatedAtLevelSix) {
  const LevelCase cases[] = {
      {"deflated sheet replaced, table replaced", false, true},
      {"stored sheet replaced", true, true},
      {"table added", false, false},
  };
  const std::string rows = manyRows();
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    std::string path = dir.file("t.xlsx");
    testxlsx::Book book = testxlsx::simpleBook(
        rows, c.withSharedStrings
                  ? std::optional<std::string>(testxlsx::sharedStrings({"<t>a</t>"}))
                  : std::nullopt);
    std::vector<testxlsx::Part> parts = testxlsx::parts(book);
    for (testxlsx::Part& p : parts) {
      p.stored = c.sheetStored && p.name == "xl/worksheets/sheet1.xml";
    }
    testxlsx::writeZip(path, parts);
    {
      auto wb = workbook::openWorkbook(path);
      ASSERT_TRUE(wb.ok()) << wb.error().text;
      for (int r = 2; r <= 40001; r += 2) {
        ASSERT_TRUE(workbook::setCellText(**wb, "订单", "D" + std::to_string(r),
                                          "下单成功 " + std::to_string(r * 31))
                        .ok());
      }
      workbook::SaveResult saved = workbook::saveWorkbook(**wb);
      ASSERT_TRUE(saved.status.ok()) << saved.status.error().text;
    }
    auto saved = testxlsx::readZip(path);
    for (const std::string name : {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml"}) {
      SCOPED_TRACE(name);
      Entry entry = centralEntry(path, name);
      EXPECT_EQ(entry.method, 8U);
      EXPECT_EQ(entry.flags & 6U, 0U) << "flags " << entry.flags;
      const std::string& content = saved.at(name);
      std::uint64_t six = deflatedSize(content, 6);
      std::uint64_t nine = deflatedSize(content, 9);
      // The gap between the levels is wide enough for the check below to tell them apart.
      ASSERT_LT(nine * 1000, six * 995) << name;
      EXPECT_GT(entry.compressed * 1000, six * 998) << entry.compressed << " vs " << six;
      EXPECT_LT(entry.compressed * 1000, six * 1002) << entry.compressed << " vs " << six;
    }
  }
}

}  // namespace
