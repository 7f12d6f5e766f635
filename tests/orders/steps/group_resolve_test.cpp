/*
 * Runs tables of item rows through group link resolution and order trips, against a scripted
 * market and a fake clock. A row holding a link goes to resolveGroupLink, which either picks an
 * item name from the listing page or ends the row; a row holding a plain name goes through
 * runTrip. The rows of a case share one TripState and one GroupLinks, so failures add up across
 * both kinds of request and a page already read can serve later rows. Each case then compares the
 * rows' endings, the order of market calls, the waits and the final failure count.
 */
#include "orders/steps/group_resolve.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orders/texts/explain.h"
#include "orders/texts/reasons.h"
#include "orders/trip/order_trip.h"
#include "orders/trip/trip_script.h"

namespace {

using namespace trip_script;

// The two links differ in the last digit of the group id, so they count as separate pages even
// when both are answered with the same HTML.
const std::string kPage = "https://steamcommunity.com/market/listings/730/G1802202E3004";
const std::string kOther = "https://steamcommunity.com/market/listings/730/G1802202E3005";
// The filter values are the tags' internal names with "tag_" in front: tag_WearCategory2 and
// tag_normal match the Redline description below, not the StatTrak one, whose quality is
// "strange". kOther carries no filter and so resolves to the variant the page shows.
const std::string kFieldTested = kPage +
                                 "?category_730_Exterior=tag_WearCategory2"
                                 "&category_730_Quality=tag_normal";
const std::string kRedline = "AK-47 | Redline (Field-Tested)";
const std::string kStatTrak = "StatTrak™ AK-47 | Redline (Field-Tested)";

// One description query as it sits in the page's embedded JSON. Name and quality are pasted in
// unescaped, so neither may contain a quote or backslash.
std::string description(const std::string& name, const std::string& quality) {
  return R"({"queryKey":["market","description",730,")" + name +
         R"("],"state":{"data":{"appid":730,"market_hash_name":")" + name +
         R"(","market_bucket_group_id":"1802202","tags":[{"internal_name":"WearCategory2"},)" +
         R"({"internal_name":")" + quality + R"("}]}}})";
}

// The Redline group's page: two variants, the StatTrak one shown.
const std::string kGroupPage =
    R"(<html><script id="valve-ssr-data" type="application/json">{"renderContext":)"
    R"({"queryData":{"queries":[)" +
    description(kRedline, "normal") + "," + description(kStatTrak, "strange") +
    R"(,{"queryKey":["market","orderbook",730,")" + kStatTrak +
    R"("],"state":{}}]}}}</script></html>)";

// Only the error is set, with no answer behind it; its text reappears in the row's expected
// result.
market::Reply pageFailure(const std::string& url) {
  market::Reply r;
  r.error = util::makeError("Get \"" + url + "\": Connection refused");
  return r;
}

// A page beyond the client's reply bound: it came, and was cut off.
market::Reply pageTooLarge() {
  // The status is 200 although an error is set as well: the tooLarge kind has to win over the
  // status and must not be taken for a network failure.
  market::Reply r = answer(200, "");
  r.sent = true;
  r.error = util::makeError(util::ErrorKind::tooLarge, "回复超过 16777216 字节");
  return r;
}

market::Reply loginRedirect() {
  market::Reply r = answer(302, "");
  r.loginRedirect = true;
  return r;
}

// What a link's row came to, in one line, when the link picked no name.
std::string described(const orders::RowOutcome& out) {
  // Indexed by the enum's numeric value, so the strings must stay in the order of the kinds in
  // RowOutcome; a kind added in the middle would shift the names after it.
  static const char* const kinds[] = {"ordered",        "refused",      "rejected",
                                      "alreadyOrdered", "noItem",       "interrupted",
                                      "cancelled",      "cancelFailed", "alreadyCancelled"};
  std::string text = kinds[static_cast<int>(out.kind)];
  if (!out.result.empty()) {
    text += " | " + out.result;
  }
  if (!out.reason.empty()) {
    text += " | " + out.reason;
  }
  if (out.replyShown) {
    text += " | shown";
  }
  if (out.stopsRun) {
    text += " | stops";
  }
  return text;
}

// The cases fill this by position, so the trailing defaults matter: a case that sets
// failuresBefore must also spell out failuresAfter and interruptAt.
struct Case {
  std::string name;
  std::vector<std::string> rows;  // item cells: group links, or plain names taken on a trip
  std::vector<market::Reply> pages;
  std::vector<market::Reply> posts;
  // Each row's end: "→ <name>" a link picked, a link row's outcome, "order | <reason>".
  std::vector<std::string> came;
  std::vector<std::string> calls;  // the market's calls, in order
  std::vector<std::int64_t> waits;
  int failuresAfter = 0;
  // Index of the wait that is interrupted, counted from 0; -1 interrupts none. The interrupted
  // wait is still recorded in waits.
  int interruptAt = -1;
  int failuresBefore = 0;
};

// Rows of one run, over the scripted market and fake clock: links resolved, each page once, by
// the rules the order's trips follow too (the network failures in a row shared with them).
TEST(GroupResolve, ReadsEachPageOnceByTheRulesOfEveryRequest) {
  const std::string page = "page " + kFieldTested;
  const std::string other = "page " + kOther;
  const std::string refusedNet = "refused | 网络错误: Get \"" + kFieldTested +
                                 "\": Connection refused | " +
                                 orders::reasonText(orders::Reason::networkFailure) + " | shown";
  // The third network failure in a row brings this reason and stops the run, whether a page read
  // or an order is the one that reaches it.
  const std::string keepsFailing = orders::reasonText(orders::Reason::networkKeepsFailing, "3");
  const std::string orderNet = "order | " + orders::reasonText(orders::Reason::networkFailure);
  const std::string tooLarge = orders::reasonText(orders::Reason::pageTooLarge);
  // Shared by two cases: a redirect to the login page and a 200 reply whose script has g_steamID =
  // false must end the row alike.
  const std::string expired = "refused | 读取商品页面时发现登录已失效 | " +
                              orders::reasonText(orders::Reason::sessionExpired) + " | stops";
  const std::string noData =
      "rejected | 链接 G1802202E3004 的商品页面中没有找到物品数据。请在C列填写物品的确切名称，或"
      "在网页上选好磨损和品质后再复制链接";
  // What is remembered for a link depends on how its read ended. A page that arrived is kept, even
  // one without item data, so two rows give one call; a network failure or an oversized page is
  // not kept, so the next row with that link reads again. Spaces around a link do not make it a
  // different one. For the count, failed page, failed page, failed order gives 1, 2, 3 and a stop,
  // while failed page, good page, failed order, failed order gives 1, 0, 1, 2 and no stop.
  const std::vector<Case> cases{
      {"one read for three rows of the link; another link reads its own page",
       {kFieldTested, " " + kFieldTested + " ", kFieldTested, kOther},
       {answer(200, kGroupPage), answer(200, kGroupPage)},
       {},
       {"→ " + kRedline, "→ " + kRedline, "→ " + kRedline, "→ " + kStatTrak},
       {page, other},
       {}},
      {"429, then the page after the first backoff",
       {kFieldTested},
       {answer(429, ""), answer(200, kGroupPage)},
       {},
       {"→ " + kRedline},
       {page, page},
       {60000}},
      {"429 after every backoff: the run stops",
       {kFieldTested},
       {answer(429, ""), answer(429, ""), answer(429, "")},
       {},
       {"refused | 读取商品页面: HTTP 429 | " +
        orders::reasonText(orders::Reason::pageRateLimited) + " | stops"},
       {page, page, page},
       {60000, 180000}},
      {"an interrupt during the backoff ends the row unsent",
       {kFieldTested},
       {answer(429, "")},
       {},
       {"interrupted"},
       {page},
       {60000},
       0,
       0},
      {"two page failures and an order's: the order's trip stops the run",
       {kFieldTested, kFieldTested, "Fracture Case"},
       {pageFailure(kFieldTested), pageFailure(kFieldTested)},
       {networkError(false)},
       {refusedNet, refusedNet, "order | " + keepsFailing + " | stops"},
       {page, page, "post 2"},
       {0},
       3},
      {"two orders' failures and a page's: the page read stops the run",
       {"Fracture Case", "Fracture Case", kFieldTested},
       {pageFailure(kFieldTested)},
       {networkError(false), networkError(false)},
       {orderNet, orderNet,
        "refused | 网络错误: Get \"" + kFieldTested + "\": Connection refused | " + keepsFailing +
            " | shown | stops"},
       {"post 2", "post 2", page},
       {0, 0},
       3},
      {"a page that came ends the failures in a row",
       {kFieldTested, kFieldTested, "Fracture Case", "Fracture Case"},
       {pageFailure(kFieldTested), answer(200, kGroupPage)},
       {networkError(false), networkError(false)},
       {refusedNet, "→ " + kRedline, orderNet, orderNet},
       {page, page, "post 2", "post 2"},
       {0, 0},
       2},
      {"pages beyond the bound: their own reason, no network failure counted",
       {kFieldTested, kFieldTested, kFieldTested, "Fracture Case", kOther},
       {pageTooLarge(), pageTooLarge(), pageTooLarge(), answer(200, kGroupPage)},
       {networkError(false)},
       {"refused | " + tooLarge + " | " + tooLarge, "refused | " + tooLarge + " | " + tooLarge,
        "refused | " + tooLarge + " | " + tooLarge, orderNet, "→ " + kStatTrak},
       {page, page, page, "post 2", other},
       {0},
       0},
      {"links whose filters cannot be read: refused, no page read",
       {kFieldTested + "&category_730_Type=tag_x", kOther + "?category_Phase=Phase2"},
       {},
       {},
       {"rejected | 链接中有本程序无法识别的筛选 category_730_Type=tag_x，为免买错没有下单。请在C列"
        "填写物品的确切名称，或在网页上选好磨损和品质后再复制链接",
        "rejected | 求购无法指定相位（Doppler 等），请填写物品名"},
       {},
       {}},
      {"a redirect to the login page: the session expired",
       {kFieldTested},
       {loginRedirect()},
       {},
       {expired},
       {page},
       {}},
      {"the login page itself: the session expired",
       {kFieldTested},
       {answer(200, "<html><script>g_steamID = false;</script></html>")},
       {},
       {expired},
       {page},
       {}},
      {"a page without data refuses every row of the link, read once",
       {kFieldTested, kFieldTested},
       {answer(200, "<html><body>Loading…</body></html>")},
       {},
       {noData, noData},
       {page},
       {}},
      {"another status: the row refused, the run goes on",
       {kFieldTested},
       {answer(503, "<html>busy</html>")},
       {},
       {"refused | " + orders::reasonText(orders::Reason::pageUnreadable, "503") + " | " +
        orders::reasonText(orders::Reason::pageUnreadable, "503")},
       {page},
       {}},
      {"an interrupt during the read: the row unsent, the count as it was",
       {kFieldTested},
       {aborted()},
       {},
       {"interrupted"},
       {page},
       {},
       1,
       -1,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orders::RunOptions options;
    // A step longer than both backoffs (60 and 180 seconds) keeps each countdown in one piece, so
    // waits reads 60000, 180000 instead of a list of short steps.
    options.timings.countdownStepSeconds = 1000;  // one wait a backoff
    ScriptedMarket market(c.posts, {}, {}, {}, c.pages);
    FakeClock clock(c.interruptAt);
    trip_script::KeptLines lines;
    // State and links are created per case but outside the row loop: recreating them for each row
    // would lose the failure count and the pages already read.
    orders::TripState state{c.failuresBefore};
    orders::GroupLinks links;
    std::vector<std::string> came;
    for (const std::string& text : c.rows) {
      // The amounts agree with each other: 1.1 × 2 = 2.20, given as 220 hundredths.
      orders::OrderRow row{came.size() + 1, text, 1.1, 2, 220};
      if (text.find("/listings/") == std::string::npos) {
        // The trip gets the same state as the link rows, which lets a page failure count towards
        // an order's stop and the reverse. The loop itself does not break on stopsRun, so the
        // cases place the stopping row last.
        const orders::TripOutcome trip = orders::runTrip(market, clock, options, state, row, {});
        const orders::RowOutcome out = orders::rowOutcome(trip, row, options);
        came.push_back("order | " + out.reason + (out.stopsRun ? " | stops" : ""));
        continue;
      }
      // Emptied so that a name found here afterwards can only have come from the resolver; the
      // link itself is passed separately as text.
      row.marketHashName.clear();
      // No value means a name was picked and written into the row; a value is the row's final
      // outcome, and no order would follow.
      const std::optional<orders::RowOutcome> ended =
          orders::resolveGroupLink({market, clock, lines}, options, state, links, text, row);
      came.push_back(ended ? described(*ended) : "→ " + row.marketHashName);
    }
    EXPECT_EQ(came, c.came);
    // The call list is what proves a page was read once: the endings alone would look the same if
    // the link were fetched again for each row.
    EXPECT_EQ(market.calls, c.calls);
    EXPECT_EQ(clock.waits, c.waits);
    // An interrupted read must leave the count alone, neither adding a failure nor clearing it:
    // the last case starts at 1 and has to end at 1.
    EXPECT_EQ(state.networkFailuresInARow, c.failuresAfter);
  }
}

}  // namespace
