// What the console says about a request that could not go out, by its cause and by how the run
// connects: the causes the end-to-end runs cannot bring about on 127.0.0.1 (a name that does not
// resolve, a proxy that times out), and a proxy's password never shown.
#include "orders/texts/network_advice.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using market::Connection;
using market::NetworkFailure;
using Via = Connection::Via;

market::Reply failed(NetworkFailure cause) {
  market::Reply r;
  r.error = util::makeError("Post \"https://steamcommunity.com/market/createbuyorder/\": x");
  r.failure = cause;
  return r;
}

TEST(NetworkAdvice, OneLineByCauseAndConnection) {
  const Connection direct;
  const Connection proxy{Via::configProxy, "http://user:secret@127.0.0.1:7890", ""};
  struct Case {
    NetworkFailure cause;
    Connection connection;
    std::string advice;
  };
  const std::string head = "网络错误，请求未发出：";
  const Case cases[] = {
      {NetworkFailure::nameNotResolved, direct,
       head + "无法解析 steamcommunity.com 的地址（DNS 失败）；请检查网络连接，或使用代理。"},
      {NetworkFailure::nameNotResolved, proxy,
       head + "无法解析代理 http://127.0.0.1:7890 的地址；请检查代理地址是否写对。"},
      {NetworkFailure::connectTimeout, proxy,
       head + "经由代理 http://127.0.0.1:7890 连接超时，代理没能连上 Steam；请检查代理是否可用"
              "（或换一个节点）。"},
      {NetworkFailure::other, Connection{Via::systemProxy, "http://10.0.0.1:8080", ""},
       head + "请检查网络连接后重新运行；经由系统设置的代理 http://10.0.0.1:8080。"},
      {NetworkFailure::none, direct, ""},
  };
  for (const Case& c : cases) {
    const std::string advice = orders::networkAdvice(failed(c.cause), c.connection);
    EXPECT_EQ(advice, c.advice);
    EXPECT_EQ(advice.find("secret"), std::string::npos);
  }
}

TEST(NetworkAdvice, SlowConnectionSaysThroughWhat) {
  struct Case {
    Connection connection;
    std::string line;
  };
  const Case cases[] = {
      {Connection{}, "仍在连接 steamcommunity.com（已过 5 秒），直连（未使用代理）…"},
      {Connection{Via::configProxy, "http://u:p@127.0.0.1:7890", ""},
       "仍在连接 steamcommunity.com（已过 5 秒），经由代理 http://127.0.0.1:7890（config.txt 的 "
       "httpProxy）…"},
      {Connection{Via::environmentProxy, "socks5h://127.0.0.1:1080", "localhost"},
       "仍在连接 steamcommunity.com（已过 5 秒），经由环境变量 HTTPS_PROXY 指定的代理 "
       "socks5h://127.0.0.1:1080…"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(orders::slowConnectLine(c.connection, 5), c.line);
  }
}

}  // namespace
