#pragma once

// The run loop: every data row of the order workbook makes its whole trip (read, interpret,
// pause, order, write back), then the workbook is saved once.

#include <cstdint>

#include "market/session.h"
#include "orders/run_options.h"
#include "util/error.h"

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
util::Status runOrders(market::Session& session, const RunOptions& options);

// The pause in whole seconds: the fraction dropped toward zero; nothing below 1 (NaN included).
std::int64_t pauseSeconds(double interval);

}  // namespace orders
