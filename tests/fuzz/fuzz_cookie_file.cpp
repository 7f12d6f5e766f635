// cookies.txt in every form it is read in: a JSON array or object, a Netscape cookie file, a
// Cookie header; UTF-8, or UTF-16 with a byte-order mark. Whatever the bytes, reading ends with
// cookies or an error text, no error text shows a cookie's value, and the jar the cookies go into
// answers for the community site. The session's reading, with its sign-in check, on the same
// bytes.

#include <string>

#include "fuzz_check.h"
#include "market/cookie_file.h"
#include "market/cookie_jar.h"
#include "market/session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::bytesOf(data, size);
  auto file = market::parseCookieFile(bytes);
  if (file) {
    fuzz::check(file->cookies.size() <= market::maxCookies, "more cookies than the jar holds");
    // The check's answer is the same when every value is another non-empty text: no value shows.
    market::CookieFile masked = *file;
    for (market::CookieSpec& cookie : masked.cookies) {
      cookie.value = cookie.value.empty() ? "" : "masked";
    }
    masked.sessionId = masked.sessionId.empty() ? "" : "masked";
    masked.steamLoginSecure = masked.steamLoginSecure.empty() ? "" : "masked";
    const util::Status steam = market::checkSteamCookies(*file);
    const util::Status steamMasked = market::checkSteamCookies(masked);
    fuzz::check(steam.ok() == steamMasked.ok() &&
                    (steam.ok() || steam.error().text == steamMasked.error().text),
                "the check's answer depends on a cookie's value");
    (void)market::loginExpiry(file->steamLoginSecure);
    market::CookieJar jar;
    jar.store("steamcommunity.com", "", file->cookies);
    const std::string header = jar.headerFor("steamcommunity.com", "/market/createbuyorder/", true);
    fuzz::check(header.find_first_of("\r\n") == std::string::npos,
                "a line break in the Cookie header");
  }

  auto load = market::loadCookies(bytes, 1700000000);
  if (load) {
    fuzz::check(load->jar != nullptr, "cookies that sign in without a jar");
    fuzz::check(!load->sessionId.empty(), "cookies that sign in without a session id");
  } else {
    fuzz::check(!load.error().text.empty(), "an empty error text");
  }
  return 0;
}
