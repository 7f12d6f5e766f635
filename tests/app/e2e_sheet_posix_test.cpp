// End to end against the stand-in market: the sheet 我的求购 written at the end of a run, rewritten
// by the next one, left as it was when the read fails, and the user's other sheets kept.

#include "app/e2e_case_runner.h"
#include "app/e2e_sheet_cases.h"

namespace e2e {
namespace {

E2E_CASE(SheetCases, SheetRun, WineSheetRun, WrittenRewrittenAndKeptWhenTheReadFails) {
  writtenRewrittenAndKept();
}

E2E_CASE(SheetCases, SheetRun, WineSheetRun, AnOrderSheetNamedLikeTheListIsNeverReplaced) {
  orderSheetNamedLikeTheList();
}

}  // namespace
}  // namespace e2e
