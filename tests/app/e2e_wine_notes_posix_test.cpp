// What the console says along the way (e2e_notes_cases.h), with the Windows executable under
// Wine: a hidden row, a network failure told once with its advice, a slow connection, a recovery
// copy said to be deletable.
#include "app/e2e_notes_cases.h"
#include "app/e2e_on_wine.h"

namespace {

using namespace e2e;

using WineNoteRun = OnWine<NoteCases>;

TEST_F(WineNoteRun, HiddenRowIsSaidOnItsLine) {
  hiddenRowIsSaid();
}

TEST_F(WineNoteRun, NetworkFailureIsToldOnceWithAdviceByCause) {
  networkFailureIsToldOnceWithAdvice();
}

TEST_F(WineNoteRun, SlowConnectionIsSaidWithHowItConnects) {
  slowConnectionIsSaid();
}

TEST_F(WineNoteRun, RecoveryCopyWhoseResultsWereWrittenBackIsSaidToBeDeletable) {
  recoveryCopyIsSaidToBeDeletable();
}

}  // namespace
