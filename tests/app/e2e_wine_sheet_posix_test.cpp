// The sheet 我的求购 (e2e_sheet_cases.h) with the Windows executable under Wine.

#include "app/e2e_on_wine.h"
#include "app/e2e_sheet_cases.h"

namespace e2e {
namespace {

using WineSheetRun = OnWine<SheetCases>;

TEST_F(WineSheetRun, WrittenRewrittenAndKeptWhenTheReadFails) {
  writtenRewrittenAndKept();
}

TEST_F(WineSheetRun, AnOrderSheetNamedLikeTheListIsNeverReplaced) {
  orderSheetNamedLikeTheList();
}

}  // namespace
}  // namespace e2e
