#pragma once

// The market session of the process: the shared client, the browser-like header set and the
// session id, and the loading of the user's exported cookies.

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "market/client.h"
#include "market/cookie_jar.h"

namespace market {

// Start-up step 1: creates marketClient (its own empty jar, the environment's proxy) and
// defaultHeaders with its nine entries. Call once, before anything uses them.
void createMarketClient();

// The one HTTP client of the process (createMarketClient must have run).
Client& marketClient();

// Header name -> value for every buy-order request.
std::map<std::string, std::string>& defaultHeaders();

// The value of the "sessionid" cookie of the cookie file; empty until setClient loads it.
const std::string& sessionId();

// The nine entries defaultHeaders starts with.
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

// Loads "cookies.txt" from the working directory into a new jar, installs it in marketClient
// and sets sessionId. Returns false when the file is empty, missing or of the wrong site: its
// line is then printed, and the caller runs the exit prompt and ends the run (status 0).
bool setClient();

}  // namespace market
