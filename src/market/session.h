#pragma once

// The market session of one run: the HTTP client, the cookie jar loaded from the user's exported
// cookies, the browser-like header set and the session id the forms carry. The run creates one
// and passes it by reference to whatever talks to the market.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "market/client.h"
#include "market/cookie_jar.h"
#include "util/error.h"
#include "util/runlog.h"

namespace market {

// The nine headers every market request carries.
std::map<std::string, std::string> initialHeaders();

// What a cookie file gives the session.
struct CookieLoad {
  std::shared_ptr<CookieJar> jar;
  std::string sessionId;  // the value of the "sessionid" cookie for the community site
  // Console lines about cookies of the file that were passed over (CookieFile::warnings).
  std::vector<std::string> warnings;
};

// A login that expires within this time of the start gets a warning.
inline constexpr std::int64_t loginWarningSeconds = 3600;

// Reads the bytes of a cookie file (every form parseCookieFile reads) into a new jar, as set by a
// reply from communityBaseUrl, and checks that they can sign in at `now` (Unix seconds): a
// steamLoginSecure and a sessionid cookie for the community site, and a login whose expiry, when
// its token shows one, is not past. A login that expires within loginWarningSeconds adds
// loginExpiresSoonText to the warnings, after the file's. Error: the console line that ends the
// run (never showing a cookie's value), after the file's warnings when the check of the login
// cookies fails.
util::Result<CookieLoad> loadCookies(std::string_view bytes, std::int64_t now);

// The line for a login that expired at `expiry`, local time: "登录已于 YYYY-MM-DD HH:MM:SS 过期，
// 请在浏览器中重新登录 Steam 社区并重新导出 cookies.txt".
std::string loginExpiredText(const util::LocalTime& expiry);

// The warning for a login that expires at `expiry`, local time, within loginWarningSeconds:
// "登录将于 YYYY-MM-DD HH:MM:SS 过期（不到一小时），...".
std::string loginExpiresSoonText(const util::LocalTime& expiry);

class Session {
 public:
  // A client with its own empty jar that connects directly, and the initial headers.
  Session();

  Client& client() { return client_; }
  const std::map<std::string, std::string>& headers() const { return headers_; }
  // The value of the "sessionid" cookie of the cookie file; empty until cookies are loaded.
  const std::string& sessionId() const { return sessionId_; }

  // Reads the cookie file at `path` into a new jar and installs it with its session id, as
  // loadCookies does at the current time. Returns the file's warnings, console lines to show.
  // Fails, with the console lines to show, when the file is missing or cannot be read (shown as
  // empty; kind notFound, or accessDenied for a file that is there) or loadCookies fails; the
  // session is then unchanged.
  util::Result<std::vector<std::string>> loadCookieFile(const std::string& path);

  // A request carrying the session's headers (cookies come from the client's jar).
  Request newRequest();

 private:
  Client client_;
  std::map<std::string, std::string> headers_;
  std::string sessionId_;
};

}  // namespace market
