/*
 * Checks the two readers that turn a Steam reply into a wallet: readBillingInfo for a JSON body
 * and readWalletInfoScript for the script inside a market page. Both test tables use the same Case
 * rows and the same check function, so a wallet must come out alike from either source. A usable
 * currency is required, while the other fields may be absent.
 */
#include "market/wallet.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

struct Case {
  const char* what;
  std::string body;
  std::int64_t currency;  // 0: refused
  // The defaults let a row stop after the last field it cares about; a field left out is then
  // expected to be absent or empty in the wallet.
  std::optional<std::int64_t> balance{};
  std::string country{};
  std::optional<std::int64_t> minimum{};
};

// A fatal assertion in here leaves only this function, so the remaining rows of the table still
// run.
void check(const Case& c, const util::Result<market::Wallet>& wallet) {
  SCOPED_TRACE(c.what);
  if (c.currency == 0) {
    ASSERT_FALSE(wallet.ok());
    EXPECT_EQ(wallet.error().kind, util::ErrorKind::malformed);
    return;
  }
  ASSERT_TRUE(wallet.ok()) << wallet.error().text;
  EXPECT_EQ(wallet->currency, c.currency);
  EXPECT_EQ(wallet->balanceCents, c.balance);
  EXPECT_EQ(wallet->country, c.country);
  EXPECT_EQ(wallet->marketMinimum, c.minimum);
}

TEST(Wallet, ReadsUserBillingInfo) {
  // Fields under wallet_info are used when it is an object; otherwise the top level is read.
  // Numbers may come as texts. The balance "12.5" is dropped without refusing the wallet, whereas
  // a currency that is missing, 0 or negative refuses it.
  const std::vector<Case> cases = {
      {"under wallet_info",
       R"({"success":1,"wallet_info":{"wallet_currency":23,"wallet_balance":"12345",)"
       R"("wallet_country":"CN","wallet_market_minimum":7,"wallet_fee":"1"}})",
       23, 12345, "CN", 7},
      {"at the top level, numbers as texts",
       R"({"success":1,"wallet_currency":"3","wallet_balance":0,"wallet_market_minimum":"3"})", 3,
       0, "", 3},
      {"a prefix, nothing but the currency", R"(while(1);{"wallet_currency":1})", 1},
      {"wallet_info that is no object", R"({"wallet_info":"x","wallet_currency":5})", 5},
      {"a balance that is not digits",
       R"({"wallet_info":{"wallet_currency":1,"wallet_balance":"12.5"}})", 1},
      {"no currency", R"({"success":1,"wallet_info":{"wallet_balance":"1"}})", 0},
      {"currency 0", R"({"wallet_info":{"wallet_currency":0}})", 0},
      {"negative currency", R"({"wallet_currency":-1})", 0},
      {"a shell", "<!DOCTYPE html><html><div id=\"application_root\"></div></html>", 0},
      {"empty", "", 0},
  };
  for (const Case& c : cases) {
    check(c, market::readBillingInfo(c.body));
  }
}

TEST(Wallet, ReadsTheMarketPage) {
  // The name may occur earlier in the page, as in a script comment, so the reader must go on to
  // the place where an object is assigned. An assigned null is refused.
  const std::vector<Case> cases = {
      {"the script",
       "<script>\n\tg_steamID = \"7656\";\n\tvar g_rgWalletInfo = {\"wallet_currency\":23,"
       "\"wallet_country\":\"CN\",\"wallet_balance\":\"880\",\"wallet_market_minimum\":7};\n"
       "</script>",
       23, 880, "CN", 7},
      {"blanks, an earlier mention",
       "// g_rgWalletInfo is set below\nvar g_rgWalletInfo={ "
       "\"wallet_currency\" : \"5\" };",
       5},
      {"no object", "var g_rgWalletInfo = null;", 0},
      {"no currency", "var g_rgWalletInfo = {\"wallet_balance\":\"1\"};", 0},
      {"no wallet", "<html><body>market</body></html>", 0},
  };
  for (const Case& c : cases) {
    check(c, market::readWalletInfoScript(c.body));
  }
}

}  // namespace
