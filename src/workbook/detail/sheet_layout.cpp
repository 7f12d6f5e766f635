// A worksheet's layout checked when its workbook opens: a sheet whose rows the whole-sheet read
// and the streamed walk would read differently is refused before anything reads them.
//
// The whole-sheet read takes the first cols and the first sheetData among the root's children
// and every row in it by number; the walk takes every cols and every sheetData as they come,
// applies the column styles read so far, and passes over a row whose number is not above the
// last one's. They agree where a sheet has at most one cols, before its one sheetData, and rows
// in rising order; Excel's schema allows nothing else, and rows outside the sheetData are read by
// neither.

#include "workbook/detail/sheet_layout.h"

#include <optional>
#include <set>

#include "workbook/detail/cell_ref.h"
#include "workbook/detail/sheet_parser.h"
#include "workbook/detail/workbook_state.h"

namespace workbook::detail {

namespace {

class LayoutCheck : public SheetParser {
 public:
  LayoutCheck(const Package& package, const std::string& part) : SheetParser(package, part) {}

  // What is wrong with the layout, as a phrase; nothing when the part holds no fault of layout
  // up to its end or up to what stops its read (damaged XML, a limit, a bad row number), which
  // the readers refuse on their own.
  std::optional<std::string> run() {
    if (!createParser(&LayoutCheck::onStart, &LayoutCheck::onEnd)) {
      return std::nullopt;
    }
    (void)streamPart(package_, part_, [&](std::string_view chunk) -> util::Status {
      if (!parse(chunk.data(), chunk.size(), false)) {
        return util::makeError("stopped");
      }
      return {};
    });
    return fault_;
  }

 private:
  static void onStart(void* self, const XML_Char* name, const XML_Char** attributes) {
    of<LayoutCheck>(self).start(localName(name), attributes);
  }
  static void onEnd(void* self, const XML_Char* name) {
    of<LayoutCheck>(self).end(localName(name));
  }

  void found(std::string fault) {
    if (!fault_) {
      fault_ = std::move(fault);
    }
    XML_StopParser(parser_.get(), XML_FALSE);
  }

  void start(std::string_view name, const XML_Char** attributes) {
    ++depth_;
    if (depth_ == 2) {
      if (name == "sheetData") {
        if (sawSheetData_) {
          found("它有不止一个 sheetData");
        }
        sawSheetData_ = true;
        inSheetData_ = true;
      } else if (name == "cols") {
        if (sawCols_) {
          found("它有不止一个 cols");
        } else if (sawSheetData_) {
          found("它的 cols 在 sheetData 之后");
        }
        sawCols_ = true;
      } else if (name == "row") {
        found("它有行在 sheetData 之外");
      }
      return;
    }
    if (depth_ == 3 && inSheetData_ && name == "row") {
      auto number = placeRow(attributeOf(attributes, "r"), lastRow_, package_.path, part_);
      if (!number) {
        XML_StopParser(parser_.get(), XML_FALSE);  // refused by the readers as damaged
        return;
      }
      if (*number == lastRow_) {
        found("第 " + std::to_string(*number) + " 行出现了不止一次");
      } else if (*number < lastRow_) {
        found("第 " + std::to_string(*number) + " 行排在第 " + std::to_string(lastRow_) +
              " 行之后");
      }
      lastRow_ = *number;
    }
  }

  void end(std::string_view name) {
    if (depth_ == 2 && name == "sheetData") {
      inSheetData_ = false;
    }
    --depth_;
  }

  std::optional<std::string> fault_;
  int depth_ = 0;  // of the element being read; the root element is 1
  bool sawSheetData_ = false;
  bool inSheetData_ = false;
  bool sawCols_ = false;
  int lastRow_ = 0;
};

}  // namespace

util::Status checkSheetLayouts(const Workbook& wb) {
  std::set<std::string> checked;
  for (const SheetEntry& entry : wb.sheets) {
    if (entry.kind != "worksheet" || entry.part.empty() || !hasPart(*wb.package, entry.part) ||
        !checked.insert(entry.part).second) {
      continue;
    }
    if (std::optional<std::string> fault = LayoutCheck(*wb.package, entry.part).run()) {
      return util::makeError(util::ErrorKind::sheetLayout,
                             "工作簿 " + wb.package->path + " 中的工作表“" + entry.name +
                                 "”：工作表结构异常，请用 Excel 打开后另存为再运行（" + *fault +
                                 "）");
    }
  }
  return {};
}

}  // namespace workbook::detail
