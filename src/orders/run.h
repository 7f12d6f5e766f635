#pragma once

// The run loop: every data row of the order workbook makes its whole trip (read, interpret,
// pause, order, write back), then the workbook is saved once.

#include <cstdint>
#include <string>
#include <vector>

#include "orders/core/run_options.h"
#include "orders/trip/trip_market.h"
#include "util/error.h"
#include "workbook/xlsx_workbook.h"

namespace orders {

// Opens the workbook, applies a journal left by a run that did not save, takes every data row
// with an item (rows after the header row of the first sheet, up to the last one with an item)
// through its trip, saves the workbook and prints the run's summary (summary.h). A row without
// an item is passed over without a line and keeps its cells as the user wrote them.
// Returns an error, before any order, when the workbook cannot be opened, cannot be replaced
// (another program holds it) or its rows cannot be read (its kind says which); later failures are
// printed and logged. A journal that cannot be read, or cannot be created and written, is printed
// and logged here and ends the run before any order; a row's result that the journal cannot take
// ends it before the next order.
// An interrupt, or a row whose outcome stops the run, ends the loop before the next request; the
// rows done so far are saved.
// Every market call goes through world.market, every wait and interrupt check through
// world.clock, every console line and run-log event through world.out.
util::Status runOrders(RunWorld world, const RunOptions& options);

// What the run says about the sheet's first row, the header, which it never orders: when it holds
// what looks like an order (a price in A and an item in C), that it was not ordered and what to
// do; "" otherwise.
std::string headerRowNote(const std::vector<workbook::CellValue>& cells);

}  // namespace orders
