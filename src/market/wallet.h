#pragma once

// The account's wallet as the market tells it: its currency, balance, country and the market's
// minimum price in it. Read from /market/userbillinginfo (JSON), or, when that fails, from the
// market page, whose script holds "var g_rgWalletInfo = {…};".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "market/session.h"
#include "util/error.h"

namespace market {

struct Wallet {
  std::int64_t currency = 0;                  // wallet_currency, above 0
  std::optional<std::int64_t> balanceCents;   // wallet_balance, in minor units
  std::string country;                        // wallet_country ("" when not said)
  std::optional<std::int64_t> marketMinimum;  // wallet_market_minimum, in minor units
};

std::string billingInfoUrl();  // /market/userbillinginfo
std::string marketPageUrl();   // /market/

// The wallet of a userbillinginfo reply: its fields under "wallet_info", else at the top level of
// the object at the body's first "{"; numbers as numbers or digit texts. Fails (kind malformed)
// without a wallet_currency above 0.
util::Result<Wallet> readBillingInfo(std::string_view body);

// The wallet of the market page: the object after "g_rgWalletInfo =". Fails (kind malformed)
// without one or without a wallet_currency above 0.
util::Result<Wallet> readWalletInfoScript(std::string_view html);

// Asks userbillinginfo; when that fails short of a transport failure (a status other than 200, a
// body it cannot read), the market page with marketOptOutCookie added to that request. Fails,
// with a Chinese text, on a transport failure, when both fail, and (kind notLoggedIn) when
// either is answered with a redirect to the login page or the page of a visitor who is not
// logged in.
util::Result<Wallet> fetchWallet(Session& session);

}  // namespace market
