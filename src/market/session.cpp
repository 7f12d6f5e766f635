#include "market/session.h"

#include <optional>

#include "market/lenient_json.h"
#include "platform/console.h"
#include "platform/files.h"
#include "util/orders.h"

namespace market {
namespace {

struct Session {
  std::unique_ptr<Client> client;
  std::map<std::string, std::string> headers;
  std::string sessionId;
};

Session& session() {
  static Session s;
  return s;
}

}  // namespace

std::map<std::string, std::string> initialHeaders() {
  return {
      {"accept", "*/*"},
      {"accept-language", "zh-CN,zh;q=0.9"},
      {"cache-control", "no-cache"},
      {"pragma", "no-cache"},
      {"sec-fetch-dest", "empty"},
      {"sec-fetch-mode", "cors"},
      {"sec-fetch-site", "same-origin"},
      {"user-agent",
       "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
       "Chrome/101.0.4951.64 Safari/537.36"},
      {"Origin", std::string(util::communityBaseUrl)},
  };
}

void createMarketClient() {
  session().client = std::make_unique<Client>();
  session().headers = initialHeaders();
  session().sessionId.clear();
}

Client& marketClient() {
  return *session().client;
}

std::map<std::string, std::string>& defaultHeaders() {
  return session().headers;
}

const std::string& sessionId() {
  return session().sessionId;
}

CookieLoad loadCookies(std::string_view text) {
  CookieLoad load;
  if (text.empty()) {
    load.stopMessage = "cookies.txt数据为空，请检查";
    return load;
  }
  if (text.find(util::storeDomain) != std::string_view::npos) {
    load.stopMessage = std::string("cookies导出的域名是") + std::string(util::storeDomain) +
                       "，应该从" + std::string(util::communityBaseUrl) + "导出";
    return load;
  }
  load.jar = std::make_shared<CookieJar>();
  std::vector<CookieSpec> batch;
  std::optional<JsonValue> value = readLeadingValue(text);
  if (value && value->kind != JsonValue::Kind::Null) {
    for (const JsonValue& element : listOf(*value)) {
      CookieSpec cookie;
      cookie.domain = stringMember(element, "domain");
      cookie.name = stringMember(element, "name");
      cookie.value = stringMember(element, "value");
      cookie.path = stringMember(element, "path");
      if (cookie.name == "sessionid") {
        load.sessionId = cookie.value;
      }
      batch.push_back(std::move(cookie));
    }
  }
  // As if set by a reply from the community site's root (an empty path).
  std::string host(util::communityBaseUrl.substr(util::communityBaseUrl.find("://") + 3));
  load.jar->store(host, "", batch);
  return load;
}

bool setClient() {
  util::Result<std::string> text = platform::readWholeFile("cookies.txt");
  CookieLoad load = loadCookies(text.ok() ? std::string_view(*text) : std::string_view());
  if (!load.stopMessage.empty()) {
    platform::writeStdout(load.stopMessage + "\n");
    return false;
  }
  session().sessionId = load.sessionId;
  marketClient().setCookieJar(load.jar);
  return true;
}

}  // namespace market
