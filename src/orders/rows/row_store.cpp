// The rows the first pass read, kept within a bound for the second pass.

#include "orders/rows/row_store.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace orders {
namespace {

// Packs rows into one byte string and unpacks them in the same order, so add and forEach must
// agree on each field's place and width. Check complete() before walking: after an overflow the
// string is empty and forEach hands over nothing.
enum CellFlags : unsigned char { hasNumber = 1, isDateTime = 2 };

// Seven bits go in each byte, lowest first, the high bit set while more follow: 300 becomes 0xAC
// 0x02.
void putCount(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out += static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  out += static_cast<char>(value);
}

// `at` must stand at a count putCount wrote, since the end of the string is not checked; it is
// left just past it.
std::uint64_t takeCount(const std::string& in, std::size_t& at) {
  std::uint64_t value = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(in[at++]);
    value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) {
      return value;
    }
  }
}

}  // namespace

void RowStore::add(std::size_t index, const std::vector<workbook::CellValue>& cells,
                   std::size_t columns, bool hidden) {
  if (overflowed_) {
    return;
  }
  const std::size_t kept = std::min(columns, cells.size());
  putCount(bytes_, index);
  bytes_ += hidden ? '\1' : '\0';
  putCount(bytes_, kept);
  for (std::size_t i = 0; i < kept; ++i) {
    const workbook::CellValue& cell = cells[i];
    putCount(bytes_, cell.text.size());
    bytes_ += cell.text;
    bytes_ += static_cast<char>((cell.number ? hasNumber : 0) | (cell.dateTime ? isDateTime : 0));
    if (cell.number) {
      char number[sizeof(double)];
      std::memcpy(number, &*cell.number, sizeof number);
      bytes_.append(number, sizeof number);
    }
  }
  // Checked once the row is appended, so a string of exactly the budget is still kept.
  if (bytes_.size() > budget_) {
    overflowed_ = true;
    // The swap gives the memory back, which clear() need not do.
    std::string().swap(bytes_);
  }
}

void RowStore::forEach(const RowFunction& onRow) const {
  std::vector<workbook::CellValue> cells;
  std::size_t at = 0;
  while (at < bytes_.size()) {
    const auto index = static_cast<std::size_t>(takeCount(bytes_, at));
    const bool hidden = bytes_[at++] != '\0';
    cells.resize(static_cast<std::size_t>(takeCount(bytes_, at)));
    for (workbook::CellValue& cell : cells) {
      const auto length = static_cast<std::size_t>(takeCount(bytes_, at));
      cell.text.assign(bytes_, at, length);
      at += length;
      const auto flags = static_cast<unsigned char>(bytes_[at++]);
      cell.dateTime = (flags & isDateTime) != 0;
      // The cells are reused from row to row, so a number left by an earlier row must be cleared.
      cell.number.reset();
      if ((flags & hasNumber) != 0) {
        double number = 0;
        std::memcpy(&number, bytes_.data() + at, sizeof number);
        cell.number = number;
        at += sizeof number;
      }
    }
    if (!onRow(index, cells, hidden)) {
      return;
    }
  }
}

}  // namespace orders
