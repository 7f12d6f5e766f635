#pragma once

// Shared by the client tests against the stand-in: a client pointed at it, the buy-order request
// as the order code makes it, cookie jars, and the fixture that runs a test over HTTP/1.1 and
// over HTTP/2.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "market/client.h"
#include "support/standin.h"

namespace market {

using testsupport::LoggedRequest;
using testsupport::StandIn;
using testsupport::StandInOptions;

inline const std::string endpoint = "https://steamcommunity.com/market/createbuyorder/";

inline std::string names(const LoggedRequest& r) {
  std::string out;
  for (const auto& [name, value] : r.headers) {
    out += name + "\n";
  }
  return out;
}

// A client pointed at the stand-in; the environment's proxy variables cleared first.
inline std::unique_ptr<Client> clientFor(const StandIn& standIn) {
  for (const char* name : {"HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy"}) {
    unsetenv(name);
  }
  auto client = std::make_unique<Client>();
  client->setCaFileForTesting(standIn.caFile());
  client->setConnectToForTesting(standIn.connectTo());
  return client;
}

// The buy-order request's headers and form, as the order code sets them.
inline Request orderRequest(Client& client) {
  Request r = client.newRequest();
  const std::vector<std::pair<std::string, std::string>> headers = {
      {"accept", "*/*"},
      {"accept-language", "zh-CN,zh;q=0.9"},
      {"cache-control", "no-cache"},
      {"pragma", "no-cache"},
      {"sec-fetch-dest", "empty"},
      {"sec-fetch-mode", "cors"},
      {"sec-fetch-site", "same-origin"},
      {"user-agent", "Mozilla/5.0 UA"},
      {"Origin", "https://steamcommunity.com"},
      {"referer", "https://steamcommunity.com/market/listings/730/AK-47 | Redline \xE2\x98\x85"},
  };
  for (const auto& [name, value] : headers) {
    r.setHeader(name, value);
  }
  r.setFormField("sessionid", "");
  r.setFormField("market_hash_name", "AK-47 | Redline (Field-Tested) \xE2\x98\x85");
  r.setFormField("currency", "1");
  r.setFormField("price_total", "-15");
  return r;
}

inline std::shared_ptr<CookieJar> jarWith(std::vector<CookieSpec> cookies) {
  auto jar = std::make_shared<CookieJar>();
  jar->store("steamcommunity.com", "", cookies);
  return jar;
}

inline CookieSpec cookie(std::string name, std::string value, std::string path = "") {
  CookieSpec c;
  c.name = std::move(name);
  c.value = std::move(value);
  c.path = std::move(path);
  return c;
}

// Every test runs over HTTP/1.1 and over HTTP/2.
class ClientTest : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    ASSERT_EQ(standIn_.failure(), "");
    client_ = clientFor(standIn_);
  }
  bool h2() const { return GetParam() == "h2"; }

  StandIn standIn_{StandInOptions{GetParam(), false, 120}};
  std::unique_ptr<Client> client_;
};

}  // namespace market
