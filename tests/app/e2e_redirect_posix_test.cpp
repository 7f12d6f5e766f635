// Redirects off the market's site and cookie names that cannot be sent, end to end on Linux: the
// tool's run as a separate process in a scratch working folder against the stand-in's market
// model over HTTPS (e2e_redirect_cases.h).
#include "app/e2e_redirect_cases.h"

namespace {

using namespace e2e;

class RedirectRun : public RedirectCases {};

TEST_F(RedirectRun, RedirectsOffTheSiteFailTheRowAndGoNowhere) {
  offSiteRedirects();
}

TEST_F(RedirectRun, CookieNamesThatCannotBeSentAreLeftOut) {
  badCookieNames();
}

}  // namespace
