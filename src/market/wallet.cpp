// The wallet read from the market: currency, balance and country.

#include "market/wallet.h"

#include "market/json_scan.h"
#include "market/logged_in_get.h"
#include "market/my_orders.h"
#include "market/site.h"

namespace market {
namespace {

util::Result<Wallet> walletOf(std::string_view object, std::string_view where) {
  Wallet wallet;
  wallet.currency = scan::digitsNumber(scan::memberOf(object, "wallet_currency")).value_or(0);
  if (wallet.currency <= 0) {
    return util::makeError(util::ErrorKind::malformed, std::string(where) + "中没有钱包货币代码");
  }
  wallet.balanceCents = scan::digitsNumber(scan::memberOf(object, "wallet_balance"));
  wallet.marketMinimum = scan::digitsNumber(scan::memberOf(object, "wallet_market_minimum"));
  if (const auto country = scan::memberOf(object, "wallet_country")) {
    wallet.country = scan::smallString(*country).value_or(std::string());
  }
  return wallet;
}

// The reply to a GET of `url`; an error when the exchange failed or the session is not valid.
util::Result<Reply> getPage(Session& session, const std::string& url, bool optOut) {
  if (optOut) {
    return getLoggedIn(session, url, "读取钱包失败", {{"cookie", marketOptOutCookie}});
  }
  return getLoggedIn(session, url, "读取钱包失败", {});
}

}  // namespace

std::string billingInfoUrl() {
  return std::string(communityBaseUrl) + "/market/userbillinginfo";
}

std::string marketPageUrl() {
  return std::string(communityBaseUrl) + "/market/";
}

util::Result<Wallet> readBillingInfo(std::string_view body) {
  constexpr std::string_view where = "userbillinginfo 的回复";
  // Bytes before the first brace, such as a prefix, are skipped.
  const std::size_t brace = body.find('{');
  if (brace == std::string_view::npos) {
    return util::makeError(util::ErrorKind::malformed, std::string(where) + "不是 JSON");
  }
  const std::string_view object = body.substr(brace);
  // The fields may sit inside "wallet_info" or directly in the outer object. If "wallet_info" is
  // absent or not an object, such as null, the outer object is read.
  if (const auto nested = scan::memberOf(object, "wallet_info");
      nested && !nested->empty() && (*nested)[0] == '{') {
    return walletOf(*nested, where);
  }
  return walletOf(object, where);
}

util::Result<Wallet> readWalletInfoScript(std::string_view html) {
  constexpr std::string_view marker = "g_rgWalletInfo";
  constexpr std::string_view where = "市场页面";
  // The name may also occur where nothing is assigned, as in `if (g_rgWalletInfo)`. Only an
  // occurrence followed by "=" and "{" is used, and the search goes on past the others.
  for (std::size_t at = html.find(marker); at != std::string_view::npos;
       at = html.find(marker, at + 1)) {
    std::size_t pos = scan::skipBlanks(html, at + marker.size());
    if (pos >= html.size() || html[pos] != '=') {
      continue;
    }
    pos = scan::skipBlanks(html, pos + 1);
    if (pos < html.size() && html[pos] == '{') {
      // The view starts at the brace and runs to the end of the page; it is not cut at the closing
      // brace.
      return walletOf(html.substr(pos), where);
    }
  }
  return util::makeError(util::ErrorKind::malformed, std::string(where) + "中没有钱包信息");
}

util::Result<Wallet> fetchWallet(Session& session) {
  // A failed exchange or lost login returns here, without trying the market page.
  util::Result<Reply> billing = getPage(session, billingInfoUrl(), false);
  if (!billing) {
    return billing.error();
  }
  // A status other than 200 becomes an error just like an unreadable body, so both lead to the
  // market page. The error is kept, since its text goes into the final message if that page fails
  // too.
  util::Result<Wallet> wallet =
      billing->status == 200
          ? readBillingInfo(billing->body)
          : util::makeError("userbillinginfo: HTTP " + std::to_string(billing->status));
  if (wallet) {
    return wallet;
  }
  util::Result<Reply> page = getPage(session, marketPageUrl(), true);
  if (!page) {
    return page.error();
  }
  if (page->status != 200) {
    return util::makeError("读取钱包失败: " + wallet.error().text + "；市场页面: HTTP " +
                           std::to_string(page->status));
  }
  util::Result<Wallet> fromPage = readWalletInfoScript(page->body);
  // The message joins both reasons, so the user sees why each source gave no wallet.
  if (!fromPage) {
    return util::makeError("读取钱包失败: " + wallet.error().text + "；" + fromPage.error().text);
  }
  return fromPage;
}

}  // namespace market
