/*
 * Data runs one way: XML fragments go through the worksheet, shared-string and style helpers into
 * a Book, parts() turns the Book into named package parts, and writeZip() puts them on disk. A
 * test may stop before the last step and change a part's text or its stored flag. Texts are joined
 * as given, without escaping or checking, so damaged XML can reach the reader under test. The
 * functions that read a package back open it by path and share no state. patchRecordedSizes()
 * works on the package's bytes in memory instead, so the caller loads them first and writes them
 * back.
 */
#pragma once

// Builds small .xlsx packages from XML texts (with libzip), so that a test can show exactly the
// cells, styles and parts a rule is about; reads packages back part by part.

#include <zip.h>

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace testxlsx {

// One entry of the package. `name` is the full path inside the zip without a leading slash, such
// as xl/workbook.xml.
struct Part {
  std::string name;
  std::string data;
  bool stored = false;  // kept uncompressed rather than deflated
};

// Writes the parts, in this order, as a zip file.
inline void writeZip(const std::string& path, const std::vector<Part>& parts) {
  // ZIP_TRUNCATE drops what an existing file at `path` held, so a test can write the same name
  // again and again.
  int err = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (zip == nullptr) {
    throw std::runtime_error("zip_open " + path);
  }
  for (const Part& p : parts) {
    // The last argument 0 leaves the buffer with the caller, and libzip does not copy it. The
    // bytes are read only in zip_close, so `parts` has to stay alive and unchanged until then.
    zip_source_t* src = zip_source_buffer(zip, p.data.data(), p.data.size(), 0);
    zip_int64_t index =
        src == nullptr ? -1 : zip_file_add(zip, p.name.c_str(), src, ZIP_FL_ENC_UTF_8);
    // zip_file_add gives -1 on failure, also for a name that is already in the archive, so part
    // names must be unique. Otherwise it gives the entry's index, which is what the compression
    // setting needs.
    if (index < 0 || (p.stored && zip_set_file_compression(zip, static_cast<zip_uint64_t>(index),
                                                           ZIP_CM_STORE, 0) != 0)) {
      zip_discard(zip);
      throw std::runtime_error("zip_file_add " + p.name);
    }
  }
  // The file is really written here. When zip_close fails the archive is still open, so it has to
  // be discarded before the throw.
  if (zip_close(zip) != 0) {
    zip_discard(zip);
    throw std::runtime_error("zip_close " + path);
  }
}

// The parts of a zip file by name; `compressed`: the stored bytes rather than the content.
inline std::map<std::string, std::string> readZip(const std::string& path,
                                                  bool compressed = false) {
  int err = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (zip == nullptr) {
    throw std::runtime_error("zip_open " + path);
  }
  std::map<std::string, std::string> out;
  zip_int64_t n = zip_get_num_entries(zip, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    auto index = static_cast<zip_uint64_t>(i);
    // With ZIP_FL_COMPRESSED libzip hands out the entry's raw bytes without inflating them; for a
    // deflated entry that is the deflate stream.
    zip_file_t* f = zip_fopen_index(zip, index, compressed ? ZIP_FL_COMPRESSED : 0);
    std::string data;
    char buf[65536];
    zip_int64_t got = 0;
    // zip_fread gives 0 at the end and -1 on an error, and both end the loop. An entry that cannot
    // be opened is still listed, with empty data.
    while (f != nullptr && (got = zip_fread(f, buf, sizeof buf)) > 0) {
      data.append(buf, static_cast<size_t>(got));
    }
    if (f != nullptr) {
      zip_fclose(f);
    }
    out[zip_get_name(zip, index, 0)] = data;
  }
  // Nothing was changed, so the archive is dropped rather than closed with a write.
  zip_discard(zip);
  return out;
}

// Entry names in package order.
inline std::vector<std::string> zipNames(const std::string& path) {
  // Unlike readZip, a package that cannot be opened gives an empty list here instead of an
  // exception.
  int err = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &err);
  std::vector<std::string> out;
  if (zip == nullptr) {
    return out;
  }
  zip_int64_t n = zip_get_num_entries(zip, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    out.push_back(zip_get_name(zip, static_cast<zip_uint64_t>(i), 0));
  }
  zip_discard(zip);
  return out;
}

// The sizes the central directory records for an entry (what readers go by).
struct RecordedSizes {
  std::uint64_t compressed = 0;
  std::uint64_t size = 0;
};

// Throws when the package cannot be opened or has no entry of that name. The result holds plain
// numbers, so it outlives the archive.
inline RecordedSizes recordedSizes(const std::string& path, const std::string& name) {
  int err = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &err);
  zip_stat_t st;
  if (zip == nullptr || zip_stat(zip, name.c_str(), 0, &st) != 0) {
    throw std::runtime_error("zip_stat " + path + " " + name);
  }
  zip_discard(zip);
  return {st.comp_size, st.size};
}

// Rewrites the sizes the central directory records for the entry `name` of a package without
// zip64 records; the entry's data and its local header stay as written.
inline void patchRecordedSizes(std::string& zipBytes, const std::string& name,
                               std::optional<std::uint32_t> compressed,
                               std::optional<std::uint32_t> size) {
  // Writes 4 bytes, lowest first, as zip fields are laid out: 100,000 is 0x000186A0 and becomes A0
  // 86 01 00. The length of the package does not change, so its other offsets stay right.
  auto put = [&](size_t at, std::uint32_t value) {
    for (size_t k = 0; k < 4; ++k) {
      zipBytes[at + k] = static_cast<char>((value >> (8 * k)) & 0xFF);
    }
  };
  // The casts to unsigned char keep a byte of 0x80 or more from turning negative and spoiling the
  // upper bits.
  auto get16 = [&](size_t at) {
    return static_cast<size_t>(static_cast<unsigned char>(zipBytes[at])) |
           static_cast<size_t>(static_cast<unsigned char>(zipBytes[at + 1])) << 8;
  };
  // Local headers begin with PK\x03\x04, so this search passes them by. Since the same four bytes
  // may also turn up inside data, the name is compared as well before anything is written.
  const std::string signature("PK\x01\x02", 4);
  for (size_t at = zipBytes.find(signature); at != std::string::npos;
       at = zipBytes.find(signature, at + 4)) {
    // Central directory record: sizes at 20 and 24, name length at 28, the name from 46.
    if (zipBytes.compare(at + 46, get16(at + 28), name) == 0 && get16(at + 28) == name.size()) {
      // A size passed as nullopt keeps its recorded value, so a test can make just one of the two
      // untrue.
      if (compressed) {
        put(at + 20, *compressed);
      }
      if (size) {
        put(at + 24, *size);
      }
      // The first matching record ends the search; without a match the function throws rather than
      // leave a test running on an unpatched package.
      return;
    }
  }
  throw std::runtime_error("no central directory record for " + name);
}

inline const char* const mainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline const char* const relNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline const char* const xmlDecl =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// A worksheet part around `sheetData` (the rows' XML); `before` goes ahead of <sheetData>
// (<cols> and the like).
inline std::string worksheet(const std::string& sheetData, const std::string& before = "") {
  // The chain starts with a std::string because two C strings cannot be added with +.
  return std::string(xmlDecl) + "<worksheet xmlns=\"" + mainNs + "\" xmlns:r=\"" + relNs + "\">" +
         before + "<sheetData>" + sheetData + "</sheetData></worksheet>";
}

// A shared-string part with these <si> contents.
inline std::string sharedStrings(const std::vector<std::string>& items) {
  // A cell with t="s" names an item by its position here, counted from 0. An item is the inside of
  // <si>, so it may hold several runs or phonetic text. Both counts are the number of items,
  // however many cells use them.
  std::string out = std::string(xmlDecl) + "<sst xmlns=\"" + mainNs + "\" count=\"" +
                    std::to_string(items.size()) + "\" uniqueCount=\"" +
                    std::to_string(items.size()) + "\">";
  for (const auto& item : items) {
    out += "<si>" + item + "</si>";
  }
  return out + "</sst>";
}

// A styles part: custom formats (id -> code) and one cell style per number format id.
inline std::string styles(const std::map<int, std::string>& customFormats,
                          const std::vector<int>& cellFormatIds) {
  // A cell's s attribute is a position in `cellFormatIds`, not a format id: with {0, 14}, s="1"
  // selects format 14. Format codes land inside an XML attribute, so quotes in them must come as
  // &quot;.
  std::string out = std::string(xmlDecl) + "<styleSheet xmlns=\"" + mainNs + "\">";
  if (!customFormats.empty()) {
    out += "<numFmts count=\"" + std::to_string(customFormats.size()) + "\">";
    for (const auto& [id, code] : customFormats) {
      out += "<numFmt numFmtId=\"" + std::to_string(id) + "\" formatCode=\"" + code + "\"/>";
    }
    out += "</numFmts>";
  }
  // Each cell style below points at font 0, fill 0, border 0 and base style 0, so one of each has
  // to exist. The schema also fixes this order of elements, with numFmts ahead of fonts.
  out +=
      "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
      "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
      "patternType=\"gray125\"/></fill></fills>"
      "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
      "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
      "borderId=\"0\"/></cellStyleXfs>";
  out += "<cellXfs count=\"" + std::to_string(cellFormatIds.size()) + "\">";
  for (int id : cellFormatIds) {
    out += "<xf numFmtId=\"" + std::to_string(id) +
           "\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>";
  }
  return out +
         "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" "
         "builtinId=\"0\"/></cellStyles></styleSheet>";
}

// `chart` decides the folder, the content type and the relationship type, but the XML is taken as
// given, so the two must agree.
struct SheetSpec {
  std::string name;
  std::string xml;    // the worksheet (or chartsheet) part
  std::string state;  // "" or "hidden"
  bool chart = false;
};

// The order of `sheets` is the workbook's sheet order. An optional part left unset gets no entry,
// no relationship and no content type.
struct Book {
  std::vector<SheetSpec> sheets;
  std::optional<std::string> sharedStrings;
  std::optional<std::string> styles;
  std::optional<std::string> calcChain;
  std::string workbookPr;  // e.g. <workbookPr date1904="1"/>
};

// The parts of a package holding `book`: sheets as xl/worksheets/sheetN.xml (chart sheets as
// xl/chartsheets/sheetN.xml), relationships and content types to match.
inline std::vector<Part> parts(const Book& book) {
  std::string types =
      std::string(xmlDecl) +
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/"
      "vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
      "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
  std::string rels = std::string(xmlDecl) +
                     "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                     "relationships\">";
  std::string sheets;
  std::vector<Part> sheetParts;
  // One counter serves the sheets and then the optional parts, which keeps the relationship ids
  // unique: two sheets, styles and shared strings get rId1 to rId4.
  int id = 0;
  for (const SheetSpec& s : book.sheets) {
    ++id;
    std::string n = std::to_string(id);
    std::string dir = s.chart ? "chartsheets" : "worksheets";
    // The number runs on across both folders: a chart sheet followed by a worksheet gives
    // xl/chartsheets/sheet1.xml and xl/worksheets/sheet2.xml.
    std::string part = "xl/" + dir + "/sheet" + n + ".xml";
    types += "<Override PartName=\"/" + part + "\" ContentType=\"application/" +
             (s.chart ? "vnd.openxmlformats-officedocument.spreadsheetml.chartsheet+xml"
                      : "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml") +
             "\"/>";
    // The target is relative to xl/, the folder of the workbook part, while the content type above
    // names the part from the package root.
    rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + relNs + "/" +
            (s.chart ? "chartsheet" : "worksheet") + "\" Target=\"" + dir + "/sheet" + n +
            ".xml\"/>";
    sheets += "<sheet name=\"" + s.name + "\" sheetId=\"" + n + "\"" +
              (s.state.empty() ? "" : " state=\"" + s.state + "\"") + " r:id=\"rId" + n + "\"/>";
    sheetParts.push_back({part, s.xml});
  }
  std::vector<Part> out;
  // Must run after the sheet loop, as it carries on from the last id, and before the closing tags
  // are added to `types` and `rels`.
  auto addOptional = [&](const std::optional<std::string>& data, const std::string& name,
                         const std::string& relType, const std::string& contentType) {
    if (!data) {
      return;
    }
    ++id;
    types += "<Override PartName=\"/xl/" + name + "\" ContentType=\"" + contentType + "\"/>";
    rels += "<Relationship Id=\"rId" + std::to_string(id) + "\" Type=\"" + relNs + "/" + relType +
            "\" Target=\"" + name + "\"/>";
    sheetParts.push_back({"xl/" + name, *data});
  };
  const std::string sml = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
  addOptional(book.styles, "styles.xml", "styles", sml + "styles+xml");
  addOptional(book.sharedStrings, "sharedStrings.xml", "sharedStrings", sml + "sharedStrings+xml");
  addOptional(book.calcChain, "calcChain.xml", "calcChain", sml + "calcChain+xml");
  types += "</Types>";
  rels += "</Relationships>";
  out.push_back({"[Content_Types].xml", types});
  // This rId1 does not clash with the first sheet's, because ids only have to be unique within one
  // relationships part.
  out.push_back({"_rels/.rels",
                 std::string(xmlDecl) +
                     "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                     "relationships\"><Relationship Id=\"rId1\" Type=\"" +
                     relNs + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"});
  out.push_back({"xl/workbook.xml", std::string(xmlDecl) + "<workbook xmlns=\"" + mainNs +
                                        "\" xmlns:r=\"" + relNs + "\">" + book.workbookPr +
                                        "<sheets>" + sheets + "</sheets></workbook>"});
  out.push_back({"xl/_rels/workbook.xml.rels", rels});
  // Sheets come first and then the optional parts, in the order they were collected above.
  for (auto& p : sheetParts) {
    out.push_back(std::move(p));
  }
  return out;
}

inline void writeBook(const std::string& path, const Book& book) {
  writeZip(path, parts(book));
}

// A one-sheet book named "订单" with these rows.
inline Book simpleBook(const std::string& sheetData,
                       std::optional<std::string> sst = std::nullopt) {
  // Without `sst` the package has no shared-strings part, so the rows should then use numbers or
  // inline strings.
  Book book;
  book.sheets.push_back({"订单", worksheet(sheetData), "", false});
  book.sharedStrings = std::move(sst);
  return book;
}

}  // namespace testxlsx
