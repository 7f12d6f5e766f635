#pragma once

// An in-memory cookie store after RFC 6265, without a public-suffix list. It has no lock: the
// HTTP client reads and updates it per request on the thread that sends the request (libcurl
// runs its callbacks on that thread), and nothing else of the process touches it meanwhile.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace market {

// The most cookies a jar holds.
inline constexpr std::size_t maxCookies = 1000;

// A cookie as given to the jar: texts only, a session cookie unless the reply's attributes say
// otherwise.
struct CookieSpec {
  std::string name;
  std::string value;
  std::string domain;  // "" = host-only
  std::string path;    // "" or not starting with "/" = the default path
  bool secure = false;
  bool httpOnly = false;
  std::optional<std::chrono::system_clock::time_point> expires;  // none = session cookie
};

// True when `name` can go into a Cookie header as a name: not empty, without ";", "=", a control
// byte (below 0x20, or 0x7F) or a NUL.
bool cookieNameAllowed(std::string_view name);

// Parses one Set-Cookie header value; nothing when it has no "=" in its first part or a name
// cookieNameAllowed refuses.
std::optional<CookieSpec> parseSetCookie(std::string_view header,
                                         std::chrono::system_clock::time_point now);

// The domain a cookie is stored under, after the storing rules: `host` is the request's host in
// lower case. Nothing when the cookie must be dropped; `hostOnly` tells a host-only cookie.
struct StoredDomain {
  std::string domain;
  bool hostOnly = false;
};
std::optional<StoredDomain> storedDomain(std::string_view domainAttribute, std::string_view host);

// The path a cookie without a usable Path attribute gets, from the request path.
std::string defaultPath(std::string_view requestPath);

// True when the cookie path `cookiePath` matches the request path.
bool pathMatches(std::string_view cookiePath, std::string_view requestPath);

// The text a cookie is sent as, "name=value": bytes outside printable ASCII and `"` `;` `\`
// left out of the value (their count in `dropped`), a value with a space or a comma in double
// quotes, line breaks in the name as "-".
std::string cookiePair(std::string_view name, std::string_view value, size_t& dropped);

// The warning for a cookie whose value loses bytes when sent (see cookiePair); nothing when it
// loses none.
std::optional<std::string> unsendableValueWarning(std::string_view name, std::string_view value);

class CookieJar {
 public:
  struct Pair {
    std::string name;
    std::string value;
  };

  // Stores `cookies` in order as if set by a reply to a request for `host` and `requestPath`.
  // Cookies that do not fit the host or whose name cookieNameAllowed refuses are dropped without
  // a message; an expiry in the past removes a stored cookie of the same domain, path and name.
  // A cookie of the same domain, path and name as a stored one replaces it in its place; a new
  // one is dropped once the jar holds maxCookies. Each cookie costs a look-up in an index, not a
  // walk over the jar.
  void store(std::string_view host, std::string_view requestPath,
             const std::vector<CookieSpec>& cookies,
             std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

  // The cookies to send with a request: longer paths first, then in the order of storing.
  std::vector<Pair> cookiesFor(
      std::string_view host, std::string_view requestPath, bool secure,
      std::chrono::system_clock::time_point now = std::chrono::system_clock::now()) const;

  // The value of one Cookie header for a request ("" when no cookie matches): the pairs joined
  // by "; ". Writes a warning line to standard error for each cookie whose value lost bytes;
  // the warning names the cookie but never shows a value.
  std::string headerFor(std::string_view host, std::string_view requestPath, bool secure) const;

  size_t size() const;

 private:
  struct Entry {
    std::string name;
    std::string value;
    std::string domain;
    bool hostOnly = false;
    std::string path;
    bool secure = false;
    std::optional<std::chrono::system_clock::time_point> expires;
    std::uint64_t order = 0;  // place in the order of storing
  };

  // A cookie's identity (domain, path and name) as one text, the key of `index_`.
  static std::string identity(std::string_view domain, std::string_view path,
                              std::string_view name);

  std::vector<Entry> entries_;  // in no particular order: `order` keeps the order of storing
  std::unordered_map<std::string, std::size_t> index_;  // identity -> place in entries_
  std::uint64_t nextOrder_ = 0;
};

}  // namespace market
