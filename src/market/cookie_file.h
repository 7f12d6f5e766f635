#pragma once

// The user's cookies.txt: its bytes read into cookies for the jar, and the checks that they can
// sign the tool in to the community site. No error text ever shows a cookie's value.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "market/cookie_jar.h"
#include "util/error.h"

namespace market {

// The largest cookies.txt read.
inline constexpr std::size_t maxCookieFileBytes = 16 * 1024 * 1024;
// The most cookies with a name that cannot be sent that are warned about one by one.
inline constexpr std::size_t maxNameWarnings = 10;

// What a cookies.txt holds.
struct CookieFile {
  // In the order of the file, at most maxCookies, each to be stored as if set by a reply from the
  // community site's root. Domain, path, name and value only: no expiry, so none is dropped as
  // expired on the way in.
  std::vector<CookieSpec> cookies;
  // The cookies past maxCookies, left out.
  std::size_t cookiesLeftOut = 0;
  // Console lines about cookies passed over because their name holds ";", "=", a control byte or
  // a NUL: each names the cookie's place in the file ("第3个Cookie"), never its name or value;
  // after maxNameWarnings of them one line counts the rest.
  std::vector<std::string> warnings;
  // The values of the last "sessionid" and "steamLoginSecure" cookies (names in exactly this
  // letter case) that apply to the community site; "" when there is none.
  std::string sessionId;
  std::string steamLoginSecure;
};

// Reads the bytes of cookies.txt: UTF-8 with or without a byte-order mark, or UTF-16 (LE or BE)
// with one. The text may be
// - a JSON array of cookie objects (members domain, name, value, path; other members and any
//   text after the array are passed over), or one such object;
// - a Netscape cookie file: lines of 7 tab-separated fields (domain, subdomains flag, path,
//   secure flag, expiry, name, value), "#HttpOnly_" before the domain, other lines starting with
//   "#" comments; lines end in LF, CR LF or CR; blanks around a field are dropped;
// - a Cookie header value "name=value; name2=value2" (optionally after "Cookie:"), taken as
//   cookies of steamcommunity.com with path "/".
// Text that is none of these gives no cookies. Cookies without a name are passed over, and so are
// those whose name cookieNameAllowed refuses, with a warning. A cookie is secure (sent over https
// only) when the file marks it so (the Netscape secure flag TRUE, a JSON "secure": true) and
// always when it is named sessionid or steamLoginSecure.
// Errors: an empty or blank file, a file larger than maxCookieFileBytes, and a file that names
// the store site anywhere (the cookies of the wrong site were exported).
util::Result<CookieFile> parseCookieFile(std::string_view bytes);

// True when `cookie` goes to the community site as the jar stores it: its domain is
// steamcommunity.com or .steamcommunity.com (any letter case) or none (host-only there).
bool appliesToCommunity(const CookieSpec& cookie);

// Whether `file` has a non-empty steamLoginSecure and sessionid cookie that apply to the community
// site. Error: a text that names what is missing and lists the names and domains of the cookies
// found (never their values).
util::Status checkSteamCookies(const CookieFile& file);

// The expiry (Unix seconds) of a steamLoginSecure value: after "||" (or "%7C%7C") comes a JSON
// web token whose payload holds "exp", a whole number of seconds as a JSON number (1712345678,
// 1.0e9) or a text holding one. Nothing when the value cannot be read so, and for an expiry
// before 1970 or after the year 9999.
std::optional<std::int64_t> loginExpiry(std::string_view steamLoginSecureValue);

}  // namespace market
