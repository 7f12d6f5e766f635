// Redirects off the market's site, end to end on Linux and under Wine (cookie names that cannot be
// sent are data: tests/app/cases/redirect): the tool's run as a separate process in a scratch
// working folder against the stand-in's market model over HTTPS (e2e_redirect_cases.h).
#include "app/e2e_case_runner.h"
#include "app/e2e_redirect_cases.h"

namespace {

using namespace e2e;

E2E_CASE(RedirectCases, RedirectRun, WineRedirectRun, RedirectsOffTheSiteFailTheRowAndGoNowhere) {
  offSiteRedirects();
}

}  // namespace
