#pragma once

// The rows the run's first pass read, kept for its second, so that a sheet of ordinary size is
// read from the package once: the second pass then walks what was kept. A sheet whose rows do not
// fit the budget is read again instead.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "workbook/cell_value.h"

namespace orders {

class RowStore {
 public:
  explicit RowStore(std::size_t budget) : budget_(budget) {}

  // Keeps a row: its index as the walk gives it, its first `columns` cells and whether it is
  // hidden. Once the rows kept would pass the budget nothing more is kept, what was kept is let
  // go, and complete() is false.
  void add(std::size_t index, const std::vector<workbook::CellValue>& cells, std::size_t columns,
           bool hidden);

  // Whether every row given to add() is kept.
  bool complete() const { return !overflowed_; }

  // Hands each row kept to `onRow`, in the order given, until it returns false.
  using RowFunction = std::function<bool(
      std::size_t index, const std::vector<workbook::CellValue>& cells, bool hidden)>;
  void forEach(const RowFunction& onRow) const;

 private:
  std::size_t budget_;
  bool overflowed_ = false;
  // The rows one after another: the index, the hidden flag, the number of cells, then each cell's
  // text length and text, its flags (a number, a date or time) and its number when it has one.
  std::string bytes_;
};

}  // namespace orders
