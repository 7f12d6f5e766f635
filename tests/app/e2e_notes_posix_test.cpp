// What the console says along the way, end to end on Linux (e2e_notes_cases.h).
#include "app/e2e_notes_cases.h"

namespace {

using namespace e2e;

class NoteRun : public NoteCases {};

TEST_F(NoteRun, HiddenRowIsSaidOnItsLine) {
  hiddenRowIsSaid();
}

TEST_F(NoteRun, NetworkFailureIsToldOnceWithAdviceByCause) {
  networkFailureIsToldOnceWithAdvice();
}

TEST_F(NoteRun, SlowConnectionIsSaidWithHowItConnects) {
  slowConnectionIsSaid();
}

TEST_F(NoteRun, RecoveryCopyWhoseResultsWereWrittenBackIsSaidToBeDeletable) {
  recoveryCopyIsSaidToBeDeletable();
}

}  // namespace
