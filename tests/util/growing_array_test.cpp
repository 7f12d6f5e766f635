#include "util/growing_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct Cell {
  std::uint32_t row = 0;
  std::uint32_t column = 0;
};

// Grown far past its first room by appends and inserts, the array holds what a vector given the
// same steps holds; a moved array leaves an empty one behind.
TEST(GrowingArray, HoldsWhatAVectorHoldsThroughGrowthInsertsAndMoves) {
  util::GrowingArray<Cell> cells;
  std::vector<Cell> model;
  auto before = [](const Cell& a, const Cell& b) {
    return a.row != b.row ? a.row < b.row : a.column < b.column;
  };
  for (std::uint32_t i = 0; i < 50'000; ++i) {
    Cell cell{(i * 7919) % 10'007, i % 5};
    Cell* at = std::lower_bound(cells.begin(), cells.end(), cell, before);
    cells.insert(at, cell);
    model.insert(std::lower_bound(model.begin(), model.end(), cell, before), cell);
  }
  ASSERT_EQ(cells.size(), model.size());
  for (size_t i = 0; i < model.size(); ++i) {
    ASSERT_EQ(cells[i].row, model[i].row) << i;
    ASSERT_EQ(cells[i].column, model[i].column) << i;
  }
  util::GrowingArray<Cell> moved = std::move(cells);
  EXPECT_EQ(moved.size(), model.size());
  EXPECT_TRUE(cells.empty());  // NOLINT(bugprone-use-after-move): a moved array is empty
  cells = std::move(moved);
  EXPECT_EQ(cells.back().row, model.back().row);

  util::GrowingArray<char> text;
  std::string expected;
  for (int i = 0; i < 20'000; ++i) {
    std::string piece = std::to_string(i) + ",";
    text.append(piece.data(), piece.size());
    expected += piece;
  }
  text.append("", 0);
  EXPECT_EQ(std::string(text.data(), text.size()), expected);
}

}  // namespace
