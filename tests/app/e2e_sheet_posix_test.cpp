// End to end against the stand-in market: the sheet 我的求购 written at the end of a run, rewritten
// by the next one, left as it was when the read fails, and the user's other sheets kept.

#include "app/e2e_sheet_cases.h"

namespace e2e {
namespace {

using SheetRun = SheetCases;

TEST_F(SheetRun, WrittenRewrittenAndKeptWhenTheReadFails) {
  writtenRewrittenAndKept();
}

TEST_F(SheetRun, AnOrderSheetNamedLikeTheListIsNeverReplaced) {
  orderSheetNamedLikeTheList();
}

}  // namespace
}  // namespace e2e
