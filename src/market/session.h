#pragma once

// The market session of one run: the HTTP client, the cookie jar loaded from the user's exported
// cookies, the browser-like header set and the session id the forms carry. The run creates one
// and passes it by reference to whatever talks to the market.

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "market/client.h"
#include "market/cookie_jar.h"
#include "util/error.h"

namespace market {

// The nine headers every market request carries.
std::map<std::string, std::string> initialHeaders();

// What reading a cookie file's text gives.
struct CookieLoad {
  // A console line that ends the run (empty file, cookies of the wrong site); empty otherwise.
  std::string stopMessage;
  std::shared_ptr<CookieJar> jar;  // set when stopMessage is empty
  std::string sessionId;
};

// Reads the text of a cookie file into a new jar, as set by a reply from communityBaseUrl.
CookieLoad loadCookies(std::string_view text);

class Session {
 public:
  // A client with its own empty jar and the environment's proxy, and the initial headers.
  Session();

  Client& client() { return client_; }
  const std::map<std::string, std::string>& headers() const { return headers_; }
  // The value of the "sessionid" cookie of the cookie file; empty until cookies are loaded.
  const std::string& sessionId() const { return sessionId_; }

  // Reads the cookie file at `path` into a new jar and installs it with its session id. Fails,
  // with the console line to show, when the file is empty, missing or of the wrong site; the
  // session is then unchanged.
  util::Status loadCookieFile(const std::string& path);

  // A request carrying the session's headers (cookies come from the client's jar).
  Request newRequest();

 private:
  Client client_;
  std::map<std::string, std::string> headers_;
  std::string sessionId_;
};

}  // namespace market
