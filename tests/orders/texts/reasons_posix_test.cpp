// The reasons a failed row is given: every one the tool can give comes from the catalog, the
// guide's table lists exactly the catalog's, and column E puts a reason after the reply without
// nesting brackets.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "orders/journal/journal_format.h"
#include "orders/texts/explain.h"
#include "orders/texts/reasons.h"
#include "orders/trip/reply_kind.h"
#include "orders/trip/trip_script.h"

namespace {

using orders::Reason;
using orders::TripEnd;
using trip_script::answer;

market::Reply failure(bool sent, util::ErrorKind kind = util::ErrorKind::other) {
  market::Reply r;
  r.error = util::makeError(kind, "Post \"https://steamcommunity.com/market/createbuyorder/\": x");
  r.sent = sent;
  return r;
}

// A reply of every kind the trip tells apart, and of each refusal with a code of its own.
std::vector<market::Reply> everyKindOfReply() {
  market::Reply login = answer(302, "");
  login.loginRedirect = true;
  market::Reply offSite = failure(true);
  offSite.offSiteRedirect = true;
  const std::string need = R"({"need_confirmation":true,"confirmation":{"confirmation_id":)";
  return {answer(200, R"({"success":1,"buy_orderid":"1"})"),
          answer(406, need + R"("5"},"success":22})"),
          answer(406, need + R"(""},"success":22})"),
          answer(200, need + R"(1.5},"success":22})"),
          answer(200, need + R"(true},"success":22})"),
          answer(200, R"({"need_confirmation":true,"success":22})"),
          answer(406, ""),
          login,
          answer(200, "<script>g_steamID = false;</script>"),
          answer(200, "[]"),
          answer(429, ""),
          answer(200, R"({"success":84})"),
          failure(false),
          failure(false, util::ErrorKind::aborted),
          failure(true),
          offSite,
          answer(503, "<html></html>"),
          answer(200, R"({"success":8})"),
          answer(200, R"({"success":107})"),
          answer(200, R"({"success":16})"),
          answer(200, R"({"success":1})"),
          answer(429, R"({"buy_orderid":"7"})"),
          answer(200, R"({"success":29})"),
          answer(200, R"({"success":25})"),
          answer(200, R"({"success":42})"),
          answer(200, R"({"success":2})"),
          answer(404, ""),
          answer(200, "<html>?</html>")};
}

const TripEnd everyEnd[] = {
    TripEnd::placed,
    TripEnd::refusedByReply,
    TripEnd::interrupted,
    TripEnd::noApprovalWait,
    TripEnd::approvalTimedOut,
    TripEnd::approvalStopped,
    TripEnd::approvalAborted,
    TripEnd::declinedInApp,
    TripEnd::sessionEnded,
    TripEnd::stillLimited,
    TripEnd::networkKeepsFailing,
    TripEnd::unclearFound,
    TripEnd::unclearNotFound,
    TripEnd::unclearUnchecked,
    TripEnd::existingSame,
    TripEnd::existingOther,
    TripEnd::existingNone,
    TripEnd::existingUnchecked,
    TripEnd::uncheckedLoggedOut,
};

// The catalog reason `text` is an instance of ("" for none): a pattern whose "{}" stands for any
// detail, an earlier reason for the patterns that follow one.
std::string catalogEntryOf(const std::string& text) {
  for (Reason reason : orders::allReasons()) {
    const std::string pattern(orders::reasonPattern(reason));
    const std::size_t slot = pattern.find("{}");
    if (slot == std::string::npos) {
      if (text == pattern) {
        return pattern;
      }
      continue;
    }
    const std::string head = pattern.substr(0, slot);
    const std::string tail = pattern.substr(slot + 2);
    if (text.size() > head.size() + tail.size() && text.rfind(head, 0) == 0 &&
        text.compare(text.size() - tail.size(), tail.size(), tail) == 0) {
      const std::string detail = text.substr(head.size(), text.size() - head.size() - tail.size());
      if (slot == 0 && catalogEntryOf(detail).empty()) {
        continue;  // what comes before must be a reason itself
      }
      return pattern;
    }
  }
  return {};
}

// Every reason the trip's outcomes, a request aborted under way and the catalog's own uses give
// is one of the catalog's, and together they use every pattern the outcomes can reach.
TEST(Reasons, EveryReasonGivenComesFromTheCatalog) {
  orders::RunOptions options;
  options.confirmWaitSeconds = 30;
  const orders::OrderRow row{1, "Fracture Case", 1.1, 2, 220};
  std::set<std::string> used;
  for (const market::Reply& reply : everyKindOfReply()) {
    const orders::ReplyInfo info = orders::classifyReply(reply);
    for (TripEnd end : everyEnd) {
      orders::TripOutcome outcome;
      outcome.end = end;
      outcome.reply = reply;
      outcome.info = info;
      outcome.lookError = util::makeError("查询“我的求购”失败: HTTP 429");
      orders::RowOutcome row_ = orders::rowOutcome(outcome, row, options);
      for (const orders::RowOutcome& out : {row_, orders::settleAborted(row_, true)}) {
        if (!out.failed()) {
          continue;
        }
        const std::string entry = catalogEntryOf(out.reason);
        EXPECT_NE(entry, "") << "not in the catalog: " << out.reason << " (" << reply.body << ")";
        used.insert(entry);
      }
    }
  }
  // The reasons the row loop, the group pages and a refusal give besides.
  for (Reason reason :
       {Reason::pageRateLimited, Reason::pageUnreadable, Reason::pageTooLarge, Reason::rowError}) {
    used.insert(std::string(orders::reasonPattern(reason)));
  }
  std::set<std::string> all;
  for (Reason reason : orders::allReasons()) {
    all.insert(std::string(orders::reasonPattern(reason)));
  }
  for (const std::string& pattern : all) {
    EXPECT_EQ(used.count(pattern), 1u) << "never given: " << pattern;
  }
}

// The first cells of the guide's table of reasons.
std::vector<std::string> guideReasons() {
  std::ifstream in(std::string(BUYORDERS_SOURCE_DIR) + "/docs/使用说明.md");
  EXPECT_TRUE(in.good());
  std::vector<std::string> out;
  std::string line;
  bool inTable = false;
  while (std::getline(in, line)) {
    if (line.rfind("| 汇总中的原因 |", 0) == 0) {
      inTable = true;
      continue;
    }
    if (!inTable) {
      continue;
    }
    if (line.rfind("|", 0) != 0) {
      break;
    }
    if (line.rfind("|---", 0) == 0) {
      continue;
    }
    const std::size_t end = line.find(" |", 2);
    out.push_back(line.substr(2, end - 2));
  }
  return out;
}

TEST(Reasons, TheGuidesTableListsEveryReasonAndNothingElse) {
  std::set<std::string> catalog;
  for (Reason reason : orders::allReasons()) {
    catalog.insert(orders::reasonInGuide(reason));
  }
  const std::vector<std::string> listed = guideReasons();
  ASSERT_FALSE(listed.empty()) << "no table of reasons in the guide";
  std::set<std::string> inGuide;
  for (const std::string& reason : listed) {
    EXPECT_TRUE(inGuide.insert(reason).second) << "listed twice: " << reason;
    EXPECT_EQ(catalog.count(reason), 1u) << "stale in the guide: " << reason;
  }
  for (const std::string& reason : catalog) {
    EXPECT_EQ(inGuide.count(reason), 1u) << "missing from the guide: " << reason;
  }
}

TEST(Reasons, ColumnEPutsTheReasonAfterTheReplyWithoutNestingBrackets) {
  struct Case {
    std::string reply;
    std::string reason;
    std::string result;
  };
  const Case cases[] = {
      {R"({"success":2})", "市场拒绝（success 2）", R"({"success":2}（市场拒绝，success 2）)"},
      {"x", "已在手机应用中拒绝，订单未创建", "x（已在手机应用中拒绝，订单未创建）"},
      {"<html/>", "结果不明（HTTP 502），“我的求购”中没有这笔订单",
       "<html/>（结果不明，HTTP 502，“我的求购”中没有这笔订单）"},
      {"[]", "sessionid 与登录会话不一致（回复 []）", "[]（sessionid 与登录会话不一致，回复 []）"},
      // A reply that carries brackets of its own keeps them.
      {"重定向到登录页（HTTP 302）", "登录已失效", "重定向到登录页（HTTP 302）（登录已失效）"},
      // No reason, or a reason that is the text itself: the text alone.
      {"价格无法识别", "", "价格无法识别"},
      {"无法读取商品页面: HTTP 404", "无法读取商品页面: HTTP 404", "无法读取商品页面: HTTP 404"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(orders::failedResult(c.reply, c.reason), c.result) << c.reason;
  }
}

}  // namespace
