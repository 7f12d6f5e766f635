/*
 * Converts between cell names and 1-based positions, and works out where each row and cell of a
 * sheet goes. The placing functions take the r attribute when there is one and otherwise step one
 * past the last position, so the caller has to carry that position from call to call. Failures
 * come in two kinds: malformed text is reported as damage, while a well-formed position past the
 * sheet's limits is refused. No state is kept between calls.
 */
#include "workbook/detail/cell_ref.h"

#include <algorithm>

#include "util/ascii.h"
#include "util/integers.h"

namespace workbook::detail {

namespace {

constexpr unsigned maxRows = 1048576;
constexpr int maxColumns = 16384;

std::string damaged(const std::string& packagePath, const std::string& part,
                    const std::string& what) {
  return "open " + packagePath + ": " + part + ": damaged sheet data: " + what;
}

// A refusal of sheet data that lies beyond the sheet's limits.
std::string refused(const std::string& packagePath, const std::string& part,
                    const std::string& what) {
  return "工作簿 " + packagePath + " 中的 " + part + "：" + what + "，已拒绝读取";
}

size_t leadingCapitals(std::string_view name) {
  size_t i = 0;
  while (i < name.size() && name[i] >= 'A' && name[i] <= 'Z') {
    ++i;
  }
  return i;
}

// Digits without a leading zero.
bool isRowNumberForm(std::string_view text) {
  return !text.empty() && text[0] != '0' &&
         std::all_of(text.begin(), text.end(), util::isAsciiDigit);
}

// A name or number from the file as an error text shows it: at most 40 characters.
std::string shownName(std::string_view name) {
  return name.size() <= 40 ? std::string(name) : std::string(name.substr(0, 40)) + "…";
}

std::string rowBeyondSheetText(std::string_view number) {
  return "行号 " + shownName(number) + " 超出工作表范围（最大 1048576）";
}

}  // namespace

std::optional<CellRef> parseCellRef(std::string_view name) {
  std::string_view letters = name.substr(0, leadingCapitals(name));
  std::string_view digits = name.substr(letters.size());
  // Three letters give at most ZZZ, 18278, so the column sum below cannot overflow; the exact
  // limit is checked after it.
  if (letters.empty() || letters.size() > 3 || !isRowNumberForm(digits)) {
    return std::nullopt;
  }
  int column = 0;
  for (char c : letters) {
    // Letters count as digits 1 to 26 with no zero: XFD goes 24, then 24 * 26 + 6 = 630, then 630
    // * 26 + 4 = 16384.
    column = column * 26 + (c - 'A' + 1);
  }
  const auto row = util::parseDigits<unsigned>(digits);
  if (column > maxColumns || !row || *row > maxRows) {
    return std::nullopt;
  }
  return CellRef{column, static_cast<int>(*row)};
}

bool isBeyondSheet(std::string_view name) {
  size_t letters = leadingCapitals(name);
  // The number of letters is not limited here, so ABCD1 also counts as beyond the sheet.
  return letters > 0 && isRowNumberForm(name.substr(letters)) && !parseCellRef(name);
}

std::string beyondSheetText(std::string_view name) {
  return "单元格引用 " + shownName(name) + " 超出工作表范围（最大 XFD1048576）";
}

std::string columnLetters(int column) {
  std::string letters;
  // Subtracting 1 first makes up for the missing zero digit: 28 gives B, then 27 / 26 = 1 gives A,
  // so AB. A column of 0 or less gives an empty string.
  for (int c = column; c > 0; c = (c - 1) / 26) {
    letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  }
  return letters;
}

std::string cellName(CellRef ref) {
  return columnLetters(ref.column) + std::to_string(ref.row);
}

util::Result<int> placeRow(const char* r, int lastRow, const std::string& packagePath,
                           const std::string& part) {
  if (r != nullptr) {
    if (!isRowNumberForm(r)) {
      return util::makeError(
          damaged(packagePath, part, "bad row number \"" + std::string(r) + "\""));
    }
    const auto value = util::parseDigits<unsigned>(r);
    if (!value || *value > maxRows) {
      return util::makeError(refused(packagePath, part, rowBeyondSheetText(r)));
    }
    // The number is not compared with `lastRow`, so a repeated or backward row passes here.
    return static_cast<int>(*value);
  }
  if (lastRow + 1 > static_cast<int>(maxRows)) {
    return util::makeError(
        refused(packagePath, part, rowBeyondSheetText(std::to_string(lastRow + 1))));
  }
  return lastRow + 1;
}

util::Result<int> placeCell(const char* r, int row, int lastColumn, const std::string& packagePath,
                            const std::string& part) {
  if (r != nullptr) {
    auto ref = parseCellRef(r);
    // Tested before the damage case, which would otherwise also catch XFE1, since it does not
    // parse.
    if (!ref && isBeyondSheet(r)) {
      return util::makeError(refused(packagePath, part, beyondSheetText(r)));
    }
    // A valid name on another row is damage too, such as B4 within row 5.
    if (!ref || ref->row != row) {
      return util::makeError(
          damaged(packagePath, part, "bad cell name \"" + std::string(r) + "\""));
    }
    return ref->column;
  }
  if (lastColumn + 1 > maxColumns) {
    return util::makeError(
        refused(packagePath, part, beyondSheetText(cellName(CellRef{lastColumn + 1, row}))));
  }
  return lastColumn + 1;
}

}  // namespace workbook::detail
