// What a row's words and the market's replies may move, end to end with the Linux executable
// (e2e_plan_safety_cases.h).

#include "app/e2e_plan_safety_cases.h"

namespace {

using namespace e2e;

class PlanSafetyEndToEnd : public PlanSafetyCases {};

TEST_F(PlanSafetyEndToEnd, RunsKilledAtRandomDuringAReplacementNeverBuyMoreThanTheRow) {
  killedAtRandomThenRerun(50);
}

TEST_F(PlanSafetyEndToEnd, AStatusThatContradictsTheLookOrdersLess) {
  statusContradictsTheLook();
}

TEST_F(PlanSafetyEndToEnd, AWordInDThatIsNotKnownSendsNothing) {
  unknownWordsInD();
}

}  // namespace
