// The market session of one run: client, cookie jar, default headers and the session id.

#include "market/session.h"

#include <optional>

#include "market/cookie_file.h"
#include "market/site.h"
#include "platform/files.h"
#include "platform/system.h"
#include "util/ascii.h"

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

std::string loginExpiredText(const util::LocalTime& expiry) {
  return "登录已于 " + std::to_string(expiry.year) + "-" + util::twoDigits(expiry.month) + "-" +
         util::twoDigits(expiry.day) + " " + util::twoDigits(expiry.hour) + ":" +
         util::twoDigits(expiry.minute) + ":" + util::twoDigits(expiry.second) +
         " 过期，请在浏览器中重新登录 Steam 社区并重新导出 cookies.txt";
}

std::string loginExpiresSoonText(const util::LocalTime& expiry) {
  return "登录将于 " + std::to_string(expiry.year) + "-" + util::twoDigits(expiry.month) + "-" +
         util::twoDigits(expiry.day) + " " + util::twoDigits(expiry.hour) + ":" +
         util::twoDigits(expiry.minute) + ":" + util::twoDigits(expiry.second) +
         " 过期（不到一小时），到时后面的订单会因登录失效而停止；可以先在浏览器中重新登录 Steam "
         "社区并重新导出 cookies.txt";
}

util::Result<CookieLoad> loadCookies(std::string_view bytes, std::int64_t now) {
  util::Result<CookieFile> file = parseCookieFile(bytes);
  if (!file) {
    return file.error();
  }
  if (util::Status usable = checkSteamCookies(*file); !usable) {
    // The cookies passed over may be the missing ones: their lines come first.
    std::string text;
    for (const std::string& warning : file->warnings) {
      text += warning + "\n";
    }
    return util::makeError(text + usable.error().text);
  }
  std::optional<std::int64_t> expiry = loginExpiry(file->steamLoginSecure);
  if (expiry && *expiry <= now) {
    return util::makeError(loginExpiredText(platform::localTimeAt(*expiry)));
  }
  if (expiry && *expiry - now < loginWarningSeconds) {
    file->warnings.push_back(loginExpiresSoonText(platform::localTimeAt(*expiry)));
  }
  CookieLoad load;
  load.jar = std::make_shared<CookieJar>();
  // As if set by a reply from the community site's root (an empty path).
  load.jar->store(std::string(communityHost), "", file->cookies);
  load.sessionId = file->sessionId;
  load.warnings = std::move(file->warnings);
  return load;
}

Session::Session() : headers_(initialHeaders()) {}

util::Result<std::vector<std::string>> Session::loadCookieFile(const std::string& path) {
  util::Result<std::string> bytes = platform::readWholeFile(path);
  // A file that could not be read goes through loadCookies as empty bytes, so its error text is
  // the one for an empty file; the kind is set afterwards.
  util::Result<CookieLoad> load =
      loadCookies(bytes.ok() ? std::string_view(*bytes) : std::string_view(), std::time(nullptr));
  if (!load) {
    util::Error error = load.error();
    if (!bytes) {
      // Shown as empty; the kind tells why.
      error.kind =
          platform::isRegularFile(path) ? util::ErrorKind::accessDenied : util::ErrorKind::notFound;
    }
    return error;
  }
  // Reached only after every check has passed, so a failed load keeps the old id and jar. Both are
  // replaced together because the id sent in forms has to belong to the cookies sent with them.
  sessionId_ = load->sessionId;
  client_.setCookieJar(load->jar);
  return std::move(load->warnings);
}

// The session's headers go in first; a caller then adds those of its own request, as getPage in
// wallet.cpp does with the referer.
Request Session::newRequest() {
  Request request = client_.newRequest();
  for (const auto& [name, value] : headers_) {
    request.setHeader(name, value);
  }
  return request;
}

}  // namespace market
