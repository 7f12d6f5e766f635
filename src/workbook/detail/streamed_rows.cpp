// forEachRow over a sheet read as a stream: the cells written to it shown over what its part
// holds.

#include "workbook/detail/streamed_rows.h"

#include <algorithm>

#include "workbook/detail/row_handover.h"
#include "workbook/detail/workbook_load.h"

namespace workbook::detail {

util::Status forEachStreamedRow(
    Workbook& wb, const SheetEntry& entry, std::size_t columns,
    const std::function<bool(std::size_t rowIndex, const std::vector<CellValue>& cells)>& onRow) {
  if (entry.part.empty() || !hasPart(*wb.package, entry.part)) {
    return packageError(wb, "the part of sheet " + entry.name + " is missing");
  }
  constexpr std::size_t maxColumns = 16384;
  const int kept = static_cast<int>(std::min(columns, maxColumns));
  std::vector<ColumnStyle> columnStyles;
  std::vector<CellValue> cells;
  const std::vector<CellValue> noCells;
  std::string indexText;
  std::size_t next = 0;         // the index of the next row onRow sees
  std::uint32_t lastShown = 0;  // the number of the last row looked at
  // The written cells of the sheet; onRow may write the first one, so it is looked up each time.
  auto writtenCells = [&]() -> const WrittenCells* {
    auto it = wb.written.find(entry.part);
    return it == wb.written.end() ? nullptr : &it->second;
  };
  auto styleOf = [&](const StreamCell* fileCell, const StreamRow* row, int column) -> unsigned {
    if (fileCell != nullptr && fileCell->hasStyle) {
      return fileCell->style;
    }
    if (row != nullptr && row->customFormat) {
      return row->style;
    }
    return columnStyleOf(columnStyles, column);
  };
  // Shows row `number` (as the file has it, or nullptr when it has no such row) with the cells
  // written to it; false when onRow asks to stop.
  auto show = [&](std::uint32_t number, const StreamRow* row) -> bool {
    lastShown = number;
    cells.clear();
    std::size_t length = 0;
    auto put = [&](int column, CellValue value, bool formula) {
      if (value.text.empty() && !formula) {
        return;
      }
      auto index = static_cast<std::size_t>(column - 1);
      if (cells.size() <= index) {
        cells.resize(index + 1);
      }
      cells[index] = std::move(value);
      length = std::max(length, index + 1);
    };
    const WrittenCells* written = writtenCells();
    std::size_t first = written != nullptr ? written->firstOfRow(number) : 0;
    std::size_t last = first;
    while (written != nullptr && last < written->cells.size() &&
           written->cells[last].row == number) {
      ++last;
    }
    auto isWritten = [&](int column) {
      for (std::size_t i = first; i < last; ++i) {
        if (written->cells[i].column == static_cast<std::uint32_t>(column)) {
          return true;
        }
      }
      return false;
    };
    if (row != nullptr) {
      for (std::size_t i = 0; i < row->count; ++i) {
        const StreamCell& c = row->cells[i];
        if (isWritten(c.column)) {
          continue;
        }
        CellContent content{c.type, c.style, c.hasValue, c.value,
                            c.hasInline ? &c.inlineText : nullptr};
        put(c.column, cellValueOf(content, wb.strings, wb.formats), c.formula);
      }
    }
    for (std::size_t i = first; i < last; ++i) {
      const WrittenCell& w = written->cells[i];
      auto column = static_cast<int>(w.column);
      if (column > kept) {
        continue;
      }
      const StreamCell* fileCell = nullptr;
      for (std::size_t j = 0; row != nullptr && j < row->count; ++j) {
        if (row->cells[j].column == column) {
          fileCell = &row->cells[j];
        }
      }
      indexText = std::to_string(w.text);
      CellContent content{"s", styleOf(fileCell, row, column), true, indexText, nullptr};
      put(column, cellValueOf(content, wb.strings, wb.formats), false);
    }
    if (length == 0) {
      return true;
    }
    cells.resize(length);
    auto at = static_cast<std::size_t>(number - 1);
    wb.handedRowHidden = false;
    for (; next < at; ++next) {
      if (!onRow(next, noCells)) {
        return false;
      }
    }
    next = at + 1;
    wb.handedRowHidden = row != nullptr && row->hidden;
    const bool more = onRow(at, cells);
    wb.handedRowHidden = false;
    return more;
  };
  // Shows the rows that only written cells make, up to (not including) row `before`.
  auto showWrittenRows = [&](std::uint64_t before) -> bool {
    for (;;) {
      const WrittenCells* written = writtenCells();
      if (written == nullptr) {
        return true;
      }
      std::size_t i = written->firstOfRow(lastShown + 1);
      if (i >= written->cells.size() || written->cells[i].row >= before) {
        return true;
      }
      if (!show(written->cells[i].row, nullptr)) {
        return false;
      }
    }
  };
  bool stopped = false;
  auto st = streamSheetRows(*wb.package, entry.part, kept, columnStyles, [&](const StreamRow& row) {
    auto number = static_cast<std::uint32_t>(row.number);
    if (number <= lastShown) {
      return true;  // a row out of order, or again: spreadsheet programs write rows in order
    }
    if (!showWrittenRows(number) || !show(number, &row)) {
      stopped = true;
      return false;
    }
    return true;
  });
  if (!st || stopped) {
    return st;
  }
  wb.partsReadWhole.insert(entry.part);
  showWrittenRows(std::uint64_t{1} << 32);
  return {};
}

}  // namespace workbook::detail
