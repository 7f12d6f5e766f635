/*
 * Builds spreadsheet packages in memory as XML strings and writes them out as zip archives through
 * libzip. Text cells hold only an index into the shared-string part, so the code that writes rows
 * and the code that writes the string table must agree on order and offsets. One path pairs a
 * plain sheet with a fixed table; the other grows the table while it writes the rows. Both end in
 * the same list of named parts, which is then added to an archive entry by entry. Nothing reaches
 * the disk until the archive is closed.
 */
#pragma once

// An order list as a workbook: a header row, then N data rows of price, quantity and item (the
// items from a shared-string table of 500 names), sheet 订单.

#include <zip.h>

#include <cstdint>
#include <string>
#include <vector>

namespace benchbook {

inline const char* const decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
inline const char* const mainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Serves both as the namespace of the r: prefix in the workbook part and as the stem of the
// relationship types, which append a suffix such as /worksheet.
inline const char* const relNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

inline std::string sheetXml(int rows) {
  std::string out = std::string(decl) + "<worksheet xmlns=\"" + mainNs + "\"><sheetData>";
  out +=
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
      "<c r=\"C1\" t=\"s\"><v>2</v></c></row>";
  // Sheet rows count from 1 and the header takes row 1, so data runs from 2 to rows + 1; with zero
  // rows only the header is written.
  for (int i = 2; i <= rows + 1; ++i) {
    std::string n = std::to_string(i);
    // Indices 0 to 2 are the header texts, so items start at 3: row 2 gets index 5, "Item 2", and
    // row 500 wraps to index 3, "Item 0".
    out += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>0.29</v></c><c r=\"B" + n +
           "\"><v>3</v></c><c r=\"C" + n + "\" t=\"s\"><v>" + std::to_string(3 + (i % 500)) +
           "</v></c></row>";
  }
  return out + "</sheetData></worksheet>";
}

// The position of an entry is its index, so the three header texts must come first and exactly 500
// items must follow to match the cells sheetXml writes.
inline std::string sharedStrings() {
  std::string out = std::string(decl) + "<sst xmlns=\"" + mainNs + "\">";
  out += "<si><t>单价</t></si><si><t>数量</t></si><si><t>物品</t></si>";
  for (int i = 0; i < 500; ++i) {
    out += "<si><t>Sticker | Item " + std::to_string(i) + " (Foil)</t></si>";
  }
  return out + "</sst>";
}

struct Part {
  std::string name;
  std::string data;
};

// The parts of a one-sheet workbook (sheet 订单) with this sheet and shared-string table.
inline std::vector<Part> workbookParts(std::string sheet, std::string sst) {
  // The overrides are needed because the default for the xml extension is only plain
  // application/xml; their part names start with a slash, the archive names below do not.
  std::string types =
      std::string(decl) +
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
      "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
      "<Override PartName=\"/xl/sharedStrings.xml\" "
      "ContentType=\"application/"
      "vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/></Types>";
  std::string rootRels = std::string(decl) +
                         "<Relationships "
                         "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                         "<Relationship Id=\"rId1\" Type=\"" +
                         relNs + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
  std::string book = std::string(decl) + "<workbook xmlns=\"" + mainNs + "\" xmlns:r=\"" + relNs +
                     "\"><sheets><sheet name=\"订单\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
                     "</workbook>";
  // rId1 must match the r:id of the sheet in the workbook part. Targets are relative to the xl
  // folder.
  std::string bookRels =
      std::string(decl) +
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"" +
      relNs + "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" +
      relNs + "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
  // The sheet must stay at index 4: the bomb benchmark replaces that element by position.
  return {{"[Content_Types].xml", std::move(types)},
          {"_rels/.rels", std::move(rootRels)},
          {"xl/workbook.xml", std::move(book)},
          {"xl/_rels/workbook.xml.rels", std::move(bookRels)},
          {"xl/worksheets/sheet1.xml", std::move(sheet)},
          {"xl/sharedStrings.xml", std::move(sst)}};
}

// An order list shaped as Excel saves one after a few runs: every text in the shared-string table
// (header, items, statuses, replies, price texts), rows with spans, the table's counts set. The
// shapes: "skipped", every row ordered already (D 下单成功, E a distinct reply); "refused", every
// row with a price that does not read (a distinct text); "mix", the two and rows without an item
// in turn.
inline std::vector<Part> excelShapedParts(int rows, const std::string& shape) {
  // Indices 0 to 4 are the header cells A1 to E1 and 5 is the status text, so the items added next
  // start at 6.
  std::vector<std::string> texts = {"单价(美元)", "数量", "物品(市场链接或market hash name)",
                                    "状态",       "结果", "下单成功"};
  for (int i = 0; i < 500; ++i) {
    texts.push_back("Sticker | Item " + std::to_string(i) + " (Foil)");
  }
  // Starts at 5 for the header cells, which are written without the counting lambda below.
  std::uint64_t references = 5;
  std::string sheet = std::string(decl) + "<worksheet xmlns=\"" + mainNs +
                      "\"><dimension ref=\"A1:E" + std::to_string(rows + 1) +
                      "\"/><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>"
                      "<sheetFormatPr defaultRowHeight=\"14\"/><sheetData>";
  sheet += "<row r=\"1\" spans=\"1:5\">";
  for (int c = 0; c < 5; ++c) {
    sheet += "<c r=\"" + std::string(1, static_cast<char>('A' + c)) + "1\" t=\"s\"><v>" +
             std::to_string(c) + "</v></c>";
  }
  sheet += "</row>";
  auto shared = [&](const std::string& ref, size_t index) {
    ++references;
    return "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(index) + "</v></c>";
  };
  for (int i = 2; i <= rows + 1; ++i) {
    const std::string n = std::to_string(i);
    // Kind 0 is an ordered row, 1 an unreadable price, 2 a row without an item. Any shape other
    // than the two named ones acts as "mix": row 2 is kind 2, row 3 kind 0, row 4 kind 1.
    const int kind = shape == "skipped" ? 0 : shape == "refused" ? 1 : i % 3;
    sheet += "<row r=\"" + n + "\" spans=\"1:5\">";
    if (kind == 1) {
      // The text is appended first so that size() - 1 is its index; the row number in it keeps
      // every such text distinct.
      texts.push_back("约" + std::to_string(i) + "元");
      sheet += shared("A" + n, texts.size() - 1);
    } else {
      sheet += "<c r=\"A" + n + "\"><v>0.29</v></c>";
    }
    sheet += "<c r=\"B" + n + "\"><v>3</v></c>";
    // A row without an item leaves out the C cell altogether instead of writing an empty one.
    if (kind != 2) {
      sheet += shared("C" + n, 6 + static_cast<size_t>(i % 500));
    }
    if (kind == 0) {
      sheet += shared("D" + n, 5);
      texts.push_back("{\"success\":1,\"buy_orderid\":\"" + std::to_string(5983400000 + i) + "\"}");
      sheet += shared("E" + n, texts.size() - 1);
    }
    sheet += "</row>";
  }
  sheet +=
      "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
      "header=\"0.3\" footer=\"0.3\"/></worksheet>";
  // Built only after the rows, since both counts depend on them. One "skipped" row gives count 8
  // (5 header cells plus C, D and E) and uniqueCount 507 (6 + 500 + 1 reply).
  std::string sst =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<sst xmlns=\"" +
      std::string(mainNs) + "\" count=\"" + std::to_string(references) + "\" uniqueCount=\"" +
      std::to_string(texts.size()) + "\">";
  // Texts go in unescaped, so none may contain an ampersand or a less-than sign.
  for (const std::string& text : texts) {
    sst += "<si><t>" + text + "</t></si>";
  }
  sst += "</sst>";
  return workbookParts(std::move(sheet), std::move(sst));
}

// Replaces whatever archive is at the path. Returns false if opening, adding or closing fails.
inline bool writeParts(const std::string& path, const std::vector<Part>& parts) {
  int err = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (zip == nullptr) {
    return false;
  }
  for (const Part& part : parts) {
    // The final 0 leaves the buffer with the caller: libzip reads it during zip_close, so the
    // parts must stay alive and unchanged until then.
    zip_source_t* src = zip_source_buffer(zip, part.data.data(), part.data.size(), 0);
    if (src == nullptr || zip_file_add(zip, part.name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
      zip_discard(zip);
      return false;
    }
  }
  // Compression and writing happen here, so a full disk, for example, shows up only in this
  // result.
  return zip_close(zip) == 0;
}

inline bool writeWorkbook(const std::string& path, int rows) {
  // The temporary part list lives until the full expression ends, and so outlasts the zip_close
  // that reads it.
  return writeParts(path, workbookParts(sheetXml(rows), sharedStrings()));
}

}  // namespace benchbook
