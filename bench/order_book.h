#pragma once

// An order list as a workbook: a header row, then N data rows of price, quantity and item (the
// items from a shared-string table of 500 names), sheet 订单.

#include <zip.h>

#include <string>
#include <vector>

namespace benchbook {

inline const char* const decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
inline const char* const mainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline const char* const relNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

inline std::string sheetXml(int rows) {
  std::string out = std::string(decl) + "<worksheet xmlns=\"" + mainNs + "\"><sheetData>";
  out +=
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
      "<c r=\"C1\" t=\"s\"><v>2</v></c></row>";
  for (int i = 2; i <= rows + 1; ++i) {
    std::string n = std::to_string(i);
    out += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>0.29</v></c><c r=\"B" + n +
           "\"><v>3</v></c><c r=\"C" + n + "\" t=\"s\"><v>" + std::to_string(3 + (i % 500)) +
           "</v></c></row>";
  }
  return out + "</sheetData></worksheet>";
}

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
  std::string bookRels =
      std::string(decl) +
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"" +
      relNs + "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" +
      relNs + "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
  return {{"[Content_Types].xml", std::move(types)},
          {"_rels/.rels", std::move(rootRels)},
          {"xl/workbook.xml", std::move(book)},
          {"xl/_rels/workbook.xml.rels", std::move(bookRels)},
          {"xl/worksheets/sheet1.xml", std::move(sheet)},
          {"xl/sharedStrings.xml", std::move(sst)}};
}

inline bool writeWorkbook(const std::string& path, int rows) {
  std::vector<Part> parts = workbookParts(sheetXml(rows), sharedStrings());
  int err = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (zip == nullptr) {
    return false;
  }
  for (const Part& part : parts) {
    zip_source_t* src = zip_source_buffer(zip, part.data.data(), part.data.size(), 0);
    if (src == nullptr || zip_file_add(zip, part.name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
      zip_discard(zip);
      return false;
    }
  }
  return zip_close(zip) == 0;
}

}  // namespace benchbook
