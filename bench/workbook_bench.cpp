// Builds an order workbook of N data rows (100,000 unless given), runs processExcel over it in a
// temporary folder with a row handler that answers at once, and reports the time of each phase
// and the peak memory of the process.
//
//   workbook_bench [rows]

#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "util/orders.h"
#include "workbook/process_excel.h"
#include "workbook/xlsx_workbook.h"

namespace {

const char* const decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const char* const mainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char* const relNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

std::string sheetXml(int rows) {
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

std::string sharedStrings() {
  std::string out = std::string(decl) + "<sst xmlns=\"" + mainNs + "\">";
  out += "<si><t>单价</t></si><si><t>数量</t></si><si><t>物品</t></si>";
  for (int i = 0; i < 500; ++i) {
    out += "<si><t>Sticker | Item " + std::to_string(i) + " (Foil)</t></si>";
  }
  return out + "</sst>";
}

bool writeWorkbook(const std::string& path, int rows) {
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
  std::string sheet = sheetXml(rows);
  std::string sst = sharedStrings();
  const std::pair<const char*, const std::string*> parts[] = {
      {"[Content_Types].xml", &types},      {"_rels/.rels", &rootRels},
      {"xl/workbook.xml", &book},           {"xl/_rels/workbook.xml.rels", &bookRels},
      {"xl/worksheets/sheet1.xml", &sheet}, {"xl/sharedStrings.xml", &sst}};
  int err = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (zip == nullptr) {
    return false;
  }
  for (const auto& [name, data] : parts) {
    zip_source_t* src = zip_source_buffer(zip, data->data(), data->size(), 0);
    if (src == nullptr || zip_file_add(zip, name, src, ZIP_FL_ENC_UTF_8) < 0) {
      zip_discard(zip);
      return false;
    }
  }
  return zip_close(zip) == 0;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long peakKiB() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  std::string dir = (std::filesystem::temp_directory_path() / "workbook-bench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  std::string path = dir + "/配置表.xlsx";
  if (!writeWorkbook(path, rows)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  long baseline = peakKiB();
  std::printf("rows: %d, workbook: %ju bytes, peak memory before: %ld KiB\n", rows,
              static_cast<std::uintmax_t>(std::filesystem::file_size(path)), baseline);

  auto start = std::chrono::steady_clock::now();
  {
    auto wb = workbook::openWorkbook(path);
    if (!wb) {
      std::fprintf(stderr, "%s\n", wb.error().text.c_str());
      return 1;
    }
    auto read = workbook::readRows(**wb, "订单");
    std::printf("open + read rows: %.3f s (%zu rows)\n", secondsSince(start),
                read ? read->size() : 0);
  }

  // The whole run, console output dropped.
  std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  int savedOut = dup(1);
  std::FILE* devnull = std::fopen("/dev/null", "w");
  dup2(fileno(devnull), 1);
  start = std::chrono::steady_clock::now();
  util::Status st = workbook::processExcel([](const std::vector<std::string>&) {
    return util::RowOutcome{std::string(util::statusOrdered),
                            "{\"success\":1,\"buy_orderid\":\"5983412345\"}", std::nullopt};
  });
  double total = secondsSince(start);
  dup2(savedOut, 1);
  close(savedOut);
  std::fclose(devnull);
  std::filesystem::current_path(before);
  if (!st) {
    std::fprintf(stderr, "%s\n", st.error().text.c_str());
    return 1;
  }
  std::printf("processExcel (read, %d rows written, save): %.3f s\n", rows, total);
  std::printf("saved workbook: %ju bytes\n",
              static_cast<std::uintmax_t>(std::filesystem::file_size(path)));
  std::printf("peak memory: %ld KiB\n", peakKiB());
  std::filesystem::remove_all(dir);
  return 0;
}
