#include "market/session.h"

#include <optional>

#include "market/lenient_json.h"
#include "market/site.h"
#include "platform/files.h"

namespace market {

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
      {"Origin", std::string(communityBaseUrl)},
  };
}

CookieLoad loadCookies(std::string_view text) {
  CookieLoad load;
  if (text.empty()) {
    load.stopMessage = "cookies.txt数据为空，请检查";
    return load;
  }
  if (text.find(storeDomain) != std::string_view::npos) {
    load.stopMessage = std::string("cookies导出的域名是") + std::string(storeDomain) + "，应该从" +
                       std::string(communityBaseUrl) + "导出";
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
  load.jar->store(std::string(communityHost), "", batch);
  return load;
}

Session::Session() : headers_(initialHeaders()) {}

util::Status Session::loadCookieFile(const std::string& path) {
  util::Result<std::string> text = platform::readWholeFile(path);
  CookieLoad load = loadCookies(text.ok() ? std::string_view(*text) : std::string_view());
  if (!load.stopMessage.empty()) {
    return util::makeError(load.stopMessage);
  }
  sessionId_ = load.sessionId;
  client_.setCookieJar(load.jar);
  return {};
}

Request Session::newRequest() {
  Request request = client_.newRequest();
  for (const auto& [name, value] : headers_) {
    request.setHeader(name, value);
  }
  return request;
}

}  // namespace market
