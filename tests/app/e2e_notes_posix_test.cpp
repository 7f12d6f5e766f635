// What the console says along the way, end to end on Linux and under Wine (e2e_notes_cases.h;
// the hidden row is data: tests/app/cases/notes).
#include "app/e2e_case_runner.h"
#include "app/e2e_notes_cases.h"

namespace {

using namespace e2e;

E2E_CASE(NoteCases, NoteRun, WineNoteRun, NetworkFailureIsToldOnceWithAdviceByCause) {
  networkFailureIsToldOnceWithAdvice();
}

E2E_CASE(NoteCases, NoteRun, WineNoteRun, SlowConnectionIsSaidWithHowItConnects) {
  slowConnectionIsSaid();
}

E2E_CASE(NoteCases, NoteRun, WineNoteRun,
         RecoveryCopyWhoseResultsWereWrittenBackIsSaidToBeDeletable) {
  recoveryCopyIsSaidToBeDeletable();
}

}  // namespace
