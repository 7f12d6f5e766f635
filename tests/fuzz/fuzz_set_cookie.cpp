// Set-Cookie headers as the cookie jar takes them: each line of the input is one header of a
// reply from the community site; the jar then answers a request as the run makes it.

#include <chrono>

#include "fuzz_check.h"
#include "market/cookie_jar.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
  std::vector<market::CookieSpec> cookies;
  std::string_view rest = fuzz::bytesOf(data, size);
  while (!rest.empty()) {
    const auto [line, after] = fuzz::splitAt(rest, '\n');
    if (auto cookie = market::parseSetCookie(line, now)) {
      fuzz::check(!cookie->name.empty(), "a cookie without a name");
      (void)market::storedDomain(cookie->domain, "steamcommunity.com");
      cookies.push_back(std::move(*cookie));
    }
    rest = line.size() == rest.size() ? std::string_view() : after;
  }
  market::CookieJar jar;
  jar.store("steamcommunity.com", "/market/createbuyorder/", cookies, now);
  for (const auto& pair : jar.cookiesFor("steamcommunity.com", "/market/", true, now)) {
    fuzz::check(!pair.name.empty(), "a stored cookie without a name");
  }
  std::size_t dropped = 0;
  for (const auto& cookie : cookies) {
    const std::string sent = market::cookiePair(cookie.name, cookie.value, dropped);
    fuzz::check(sent.find(';') == std::string::npos || cookie.name.find(';') != std::string::npos,
                "a value that carries a \";\" into the Cookie header");
  }
  return 0;
}
