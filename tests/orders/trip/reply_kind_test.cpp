#include "orders/trip/reply_kind.h"

#include <gtest/gtest.h>

#include <string>

#include "orders/texts/explain.h"

namespace {

using orders::ReplyKind;

market::Reply reply(long status, std::string body) {
  market::Reply r;
  r.status = status;
  r.body = std::move(body);
  r.sent = true;
  return r;
}

TEST(ClassifyReply, TellsTheKindsApart) {
  struct Case {
    market::Reply reply;
    ReplyKind kind;
    std::string confirmationId;
  };
  market::Reply refusedConnection;
  refusedConnection.error = util::Error{"Post \"https://steamcommunity.com/\": refused"};
  market::Reply cutOff = refusedConnection;
  cutOff.sent = true;
  market::Reply aborted;
  aborted.error =
      util::makeError(util::ErrorKind::aborted, std::string(market::requestAbortedText));
  market::Reply abortedAfterSending = aborted;
  abortedAfterSending.sent = true;
  market::Reply login = reply(302, "");
  login.loginRedirect = true;

  const std::string need = R"({"need_confirmation":true,"confirmation":{"confirmation_id":)";
  for (const Case& c : {
           Case{reply(200, R"({"success":1,"buy_orderid":"7400000001"})"), ReplyKind::accepted, ""},
           Case{reply(406, need + R"("13755670579162464311"},"success":22})"),
                ReplyKind::needsConfirmation, "13755670579162464311"},
           // As a number beyond 2^63, and with any status.
           Case{reply(200, need + R"(13755670579162464311},"success":22})"),
                ReplyKind::needsConfirmation, "13755670579162464311"},
           // No usable id: not a confirmation to wait for.
           Case{reply(406, need + R"(""},"success":22})"), ReplyKind::refused, ""},
           Case{reply(406, need + R"(1.5e3},"success":22})"), ReplyKind::refused, ""},
           Case{reply(406, R"({"need_confirmation":false,"success":22})"), ReplyKind::refused, ""},
           Case{reply(429, ""), ReplyKind::rateLimited, ""},
           Case{reply(200, R"({"success":84,"message":"too many"})"), ReplyKind::rateLimited, ""},
           Case{reply(200, "[]"), ReplyKind::sessionMismatch, ""},
           Case{reply(200, " [ ]\n"), ReplyKind::refused, ""},
           Case{reply(200, "[]\r\n"), ReplyKind::sessionMismatch, ""},
           // The order endpoint answers a session id of another login so with HTTP 400 too.
           Case{reply(400, "[]"), ReplyKind::sessionMismatch, ""},
           Case{login, ReplyKind::sessionExpired, ""},
           Case{reply(200, "<script>\n\tg_steamID = false;\n</script>"), ReplyKind::sessionExpired,
                ""},
           Case{reply(502, "<html>Bad Gateway</html>"), ReplyKind::unclear, ""},
           Case{reply(599, ""), ReplyKind::unclear, ""},
           Case{reply(200, R"({"success":8,"message":"Sorry!"})"), ReplyKind::unclear, ""},
           Case{reply(200, R"({"success":107})"), ReplyKind::unclear, ""},
           Case{reply(200, R"({"success":16})"), ReplyKind::unclear, ""},
           Case{refusedConnection, ReplyKind::networkFailure, ""},
           Case{cutOff, ReplyKind::unclear, ""},
           Case{aborted, ReplyKind::aborted, ""},
           Case{abortedAfterSending, ReplyKind::unclear, ""},
           Case{reply(200, R"({"success":29,"message":"active"})"), ReplyKind::activeOrderExists,
                ""},
           Case{reply(200, R"({"success":25})"), ReplyKind::refused, ""},
           Case{reply(200, R"({"success":"8"})"), ReplyKind::refused, ""},
           Case{reply(200, R"([{"success":8}])"), ReplyKind::refused, ""},
           Case{reply(404, "<html>Not Found</html>"), ReplyKind::refused, ""},
       }) {
    const orders::ReplyInfo info = orders::classifyReply(c.reply);
    EXPECT_EQ(info.kind, c.kind) << c.reply.status << " " << c.reply.body;
    EXPECT_EQ(info.confirmationId, c.confirmationId) << c.reply.body;
  }
}

// Placed means a 2xx JSON reply with success absent or 1 and an id of digits; any other reply
// that names an id (or says success 1) is unclear and goes to the look at the account's orders.
TEST(ClassifyReply, PlacedOnlyWithAClearAcceptance) {
  struct Case {
    long status;
    std::string body;
    ReplyKind kind;
  };
  const std::string deep =
      std::string(util::maxJsonDepth + 1, '[') + std::string(util::maxJsonDepth + 1, ']');
  for (const Case& c : {
           Case{200, R"({"success":1,"buy_orderid":"7400000001"})", ReplyKind::accepted},
           Case{201, R"({"buy_orderid":"7400000001"})", ReplyKind::accepted},
           Case{200, "\xEF\xBB\xBF{\"success\":1,\"buy_orderid\":\"1\"}", ReplyKind::accepted},
           Case{200, R"(while(1);{"success":1,"buy_orderid":"1"})", ReplyKind::accepted},
           Case{200, R"( while(1); {"buy_orderid":"1"})", ReplyKind::accepted},
           Case{200, R"({"success":1,"buy_orderid":"7400000001")", ReplyKind::accepted},
           Case{200, R"({"success":1,"buy_order\u0069d":"12"})", ReplyKind::accepted},
           Case{200, R"({"x":[1,{"y":"]"}],"buy_orderid":"12"})", ReplyKind::accepted},
           // An id where the status or the body does not place the order.
           Case{500, R"(<html><script>var r = {"buy_orderid":"1"};</script></html>)",
                ReplyKind::unclear},
           Case{429, R"({"buy_orderid":"1"})", ReplyKind::unclear},
           Case{302, R"({"success":1,"buy_orderid":"1"})", ReplyKind::unclear},
           Case{200, R"({"success":29,"message":"active","buy_orderid":"0"})", ReplyKind::unclear},
           Case{200, R"({"success":2,"buy_orderid":"7400000001"})", ReplyKind::unclear},
           Case{200, R"({"success":"1","buy_orderid":"7400000001"})", ReplyKind::unclear},
           Case{200, R"(<html>{"buy_orderid":"1"}</html>)", ReplyKind::unclear},
           Case{200, R"(for(;;);{"success":1,"buy_orderid":"1"})", ReplyKind::unclear},
           Case{200, R"({"success":1,"buy_orderid":"0"})", ReplyKind::unclear},
           Case{200, R"({"success":1,"buy_orderid":"000"})", ReplyKind::unclear},
           Case{200, R"({"success":1,"buy_orderid":"74a"})", ReplyKind::unclear},
           Case{200, R"({"success":1,"buy_orderid":"7400)", ReplyKind::unclear},
           // Success 1 whose id cannot be read: nested, a number, beyond the nesting bound, none.
           Case{200, R"({"success":1,"data":{"buy_orderid":"7400000001"}})", ReplyKind::unclear},
           Case{200, R"({"success":1,"buy_orderid":7400000001})", ReplyKind::unclear},
           Case{200, R"({"success":1,"x":)" + deep + R"(,"buy_orderid":"1"})", ReplyKind::unclear},
           Case{200, R"({"success":1})", ReplyKind::unclear},
           // No id at all: as before.
           Case{200, R"({"buy_orderid":""})", ReplyKind::refused},
           Case{200, R"({"buy_orderid":null,"success":2})", ReplyKind::refused},
           Case{429, "", ReplyKind::rateLimited},
           Case{200, R"({"success":29})", ReplyKind::activeOrderExists},
       }) {
    const orders::ReplyInfo info = orders::classifyReply(reply(c.status, c.body));
    EXPECT_EQ(info.kind, c.kind) << c.status << " " << c.body.substr(0, 80);
  }
}

// The success code of a reply is found before a long array of small values.
TEST(ClassifyReply, SuccessBeforeManySmallValues) {
  std::string body = R"({"success":8,"x":[)";
  for (int i = 0; i < 1000000; ++i) {
    body += "0,";
  }
  body += R"(0],"y":"z"})";
  EXPECT_EQ(orders::classifyReply(reply(200, body)).kind, ReplyKind::unclear);
  EXPECT_EQ(orders::classifyReply(reply(200, body)).success, 8);
}

// A request for approval whose confirmation id cannot be sent back fails at once, saying why.
TEST(ClassifyReply, UnusableConfirmationIdSaysWhy) {
  struct Case {
    std::string id;  // the member's value as written; "" leaves the member out
    orders::UnusableConfirmation problem;
    std::string why;
  };
  for (const Case& c : {
           Case{"", orders::UnusableConfirmation::missing, "回复中没有 confirmation_id"},
           Case{R"("")", orders::UnusableConfirmation::empty, "confirmation_id 为空"},
           Case{"1.5e3", orders::UnusableConfirmation::notWholeNumber, "confirmation_id 不是整数"},
           Case{"-7", orders::UnusableConfirmation::notWholeNumber, "confirmation_id 不是整数"},
           Case{R"({"id":"1"})", orders::UnusableConfirmation::notTextOrNumber,
                "confirmation_id 不是文字或数字"},
           Case{"true", orders::UnusableConfirmation::notTextOrNumber,
                "confirmation_id 不是文字或数字"},
       }) {
    const std::string body = R"({"need_confirmation":true,"confirmation":{)" +
                             (c.id.empty() ? std::string() : R"("confirmation_id":)" + c.id) +
                             R"(},"success":22})";
    const market::Reply r = reply(406, body);
    const orders::ReplyInfo info = orders::classifyReply(r);
    EXPECT_EQ(info.kind, ReplyKind::refused) << body;
    EXPECT_EQ(info.unusableConfirmation, c.problem) << body;
    EXPECT_EQ(orders::explainReply(r, info), "说明：市场要求在 Steam 手机应用中确认这笔订单，但" +
                                                 c.why + "，无法等待确认，订单未创建。")
        << body;
    EXPECT_EQ(orders::failureReason(r, info), "需要在手机上确认，但" + c.why) << body;
  }
}

TEST(ReplyText, NamesWhatHasNoBody) {
  market::Reply failed;
  failed.error = util::Error{"Post \"https://steamcommunity.com/market/createbuyorder/\": refused"};
  EXPECT_EQ(orders::replyText(failed),
            "网络错误: Post \"https://steamcommunity.com/market/createbuyorder/\": refused");
  market::Reply login = reply(302, "");
  login.loginRedirect = true;
  login.finalUrl = "https://steamcommunity.com/market/createbuyorder/";
  EXPECT_EQ(orders::replyText(login),
            "重定向到登录页（HTTP 302，来自 https://steamcommunity.com/market/createbuyorder/）");
  login.body = "<html>moved</html>";
  EXPECT_EQ(orders::replyText(login), "<html>moved</html>");
  EXPECT_EQ(orders::replyText(reply(429, "")), "HTTP 429");
  EXPECT_EQ(orders::replyText(reply(200, "")), "");
  EXPECT_EQ(orders::replyText(reply(200, "[]")), "[]");
}

// A long reply is cut for the console and column E, with a note, never inside a character.
TEST(ReplyText, LongRepliesAreCutWithANote) {
  EXPECT_EQ(orders::replyText(reply(200, std::string(4096, 'a'))), std::string(4096, 'a'));
  EXPECT_EQ(orders::replyText(reply(200, std::string(5000, 'a'))),
            std::string(4096, 'a') + "…（回复共 5000 字节，只显示了前 4096 字节）");
  std::string chinese;
  for (int i = 0; i < 2000; ++i) {
    chinese += "中";  // three bytes each: 4096 falls inside one
  }
  EXPECT_EQ(orders::replyText(reply(200, chinese)),
            chinese.substr(0, 4095) + "…（回复共 6000 字节，只显示了前 4096 字节）");
  EXPECT_EQ(orders::cutReply(std::string(70000, 'x'), orders::loggedReplyBytes).size(),
            65536 + std::string("…（回复共 70000 字节，只显示了前 65536 字节）").size());
}

TEST(Currency, NamesTheCommonCodes) {
  EXPECT_EQ(orders::describeCurrency(1), "1（美元）");
  EXPECT_EQ(orders::describeCurrency(23), "23（人民币）");
  EXPECT_EQ(orders::describeCurrency(3), "3（欧元）");
  EXPECT_EQ(orders::describeCurrency(99), "99");
}

TEST(DescribeConnection, NamesTheProxyWithoutItsPassword) {
  using Via = market::Connection::Via;
  EXPECT_EQ(orders::describeConnection({Via::configProxy, "http://user:secret@10.0.0.1:8080", ""}),
            "当前使用的代理: http://10.0.0.1:8080（config.txt 的 httpProxy），请检查它是否可用");
  EXPECT_EQ(orders::describeConnection({Via::systemProxy, "http://127.0.0.1:7890", ""}),
            "当前使用的代理: http://127.0.0.1:7890（config.txt 的 httpProxy），请检查它是否可用");
  EXPECT_NE(orders::describeConnection({Via::environmentProxy, "http://127.0.0.1:1", ""})
                .find("环境变量 HTTPS_PROXY"),
            std::string::npos);
  EXPECT_EQ(orders::describeConnection({}).rfind("当前为直连", 0), 0u);
}

}  // namespace
