// The line on what to do when a request could not go out, by its cause.

#include "orders/texts/network_advice.h"

namespace orders {
namespace {

using Via = market::Connection::Via;

bool viaProxy(const market::Connection& connection) {
  return connection.via != Via::direct;
}

// Through what the requests go: "直连（未使用代理）", "经由代理 http://127.0.0.1:7890（config.txt
// 的 httpProxy）", ...
std::string route(const market::Connection& connection) {
  const std::string proxy = withoutUserInfo(connection.proxyUrl);
  switch (connection.via) {
    case Via::configProxy:
      return "经由代理 " + proxy + "（config.txt 的 httpProxy）";
    case Via::systemProxy:
      return "经由系统设置的代理 " + proxy;
    case Via::environmentProxy:
      return "经由环境变量 HTTPS_PROXY 指定的代理 " + proxy;
    case Via::direct:
      break;
  }
  return "直连（未使用代理）";
}

}  // namespace

std::string withoutUserInfo(const std::string& url) {
  const std::size_t scheme = url.find("://");
  const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  const std::size_t end = url.find_first_of("/?#", start);
  const std::size_t at = url.rfind('@', end == std::string::npos ? url.size() : end);
  if (at == std::string::npos || at < start) {
    return url;
  }
  return url.substr(0, start) + url.substr(at + 1);
}

std::string networkAdvice(const market::Reply& reply, const market::Connection& connection) {
  const std::string head = "网络错误，请求未发出：";
  switch (reply.failure) {
    case market::NetworkFailure::none:
      return {};
    case market::NetworkFailure::proxyRefused:
      return head + "代理 " + withoutUserInfo(connection.proxyUrl) +
             " 拒绝连接，代理程序可能没有运行，或端口不对；请启动代理程序，并核对 config.txt 的 "
             "httpProxy 端口与代理程序中的端口一致。";
    case market::NetworkFailure::connectTimeout:
      if (viaProxy(connection)) {
        return head + "经由代理 " + withoutUserInfo(connection.proxyUrl) +
               " 连接超时，代理没能连上 Steam；请检查代理是否可用（或换一个节点）。";
      }
      return head +
             "连接超时，Steam 社区可能被网络屏蔽；请使用代理：在 config.txt 的 httpProxy 中填写"
             "代理的端口。";
    case market::NetworkFailure::tlsFailed:
      return head +
             "TLS 加密连接失败，可能是代理或杀毒软件拦截了 HTTPS 连接；请关闭杀毒软件的 HTTPS "
             "扫描（或网页防护），或换一个代理。";
    case market::NetworkFailure::nameNotResolved:
      return head + (viaProxy(connection) ? "无法解析代理 " + withoutUserInfo(connection.proxyUrl) +
                                                " 的地址；请检查代理地址是否写对。"
                                          : "无法解析 steamcommunity.com 的地址（DNS 失败）；"
                                            "请检查网络连接，或使用代理。");
    case market::NetworkFailure::other:
      break;
  }
  return head + "请检查网络连接后重新运行；" + route(connection) + "。";
}

std::string slowConnectLine(const market::Connection& connection, long long seconds) {
  return "仍在连接 steamcommunity.com（已过 " + std::to_string(seconds) + " 秒），" +
         route(connection) + "…";
}

}  // namespace orders
