// The cookie jar: Set-Cookie taken after RFC 6265, and the Cookie header of each request.

#include "market/cookie_jar.h"

#include <algorithm>
#include <cstdio>

#include "util/ascii.h"
#include "util/quote.h"

namespace market {
namespace {

using Clock = std::chrono::system_clock;

// A loose test: a bracketed host, or one made up wholly of digits and dots, counts as an address,
// so "1.2" does too. storedDomain uses it to keep addresses out of its suffix rule.
bool isIpAddress(std::string_view host) {
  if (!host.empty() && host.front() == '[') {
    return true;
  }
  return !host.empty() && std::all_of(host.begin(), host.end(),
                                      [](char c) { return util::isAsciiDigit(c) || c == '.'; });
}

// The date of an Expires attribute, after the cookie date algorithm of RFC 6265 (5.1.1).
std::optional<Clock::time_point> parseCookieDate(std::string_view text) {
  // The colon (0x3A) is no delimiter, so 08:49:37 stays one token, while the hyphen is one and
  // splits 06-Nov-94 into three.
  auto isDelimiter = [](unsigned char c) {
    return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) ||
           (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
  };
  static constexpr std::string_view months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                "jul", "aug", "sep", "oct", "nov", "dec"};
  int hour = -1, minute = -1, second = -1, day = -1, month = -1, year = -1;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isDelimiter(static_cast<unsigned char>(text[i]))) {
      ++i;
    }
    size_t start = i;
    while (i < text.size() && !isDelimiter(static_cast<unsigned char>(text[i]))) {
      ++i;
    }
    std::string_view token = text.substr(start, i - start);
    if (token.empty()) {
      continue;
    }
    // Reads minDigits to maxDigits digits at the start of the token and gives -1 when there are
    // fewer or when another digit follows. As a day "1994" thus fails and is left for the year,
    // while "6th" gives 6.
    auto leadingNumber = [](std::string_view t, size_t minDigits, size_t maxDigits, size_t& used) {
      used = 0;
      int v = 0;
      while (used < t.size() && util::isAsciiDigit(t[used]) && used < maxDigits) {
        v = v * 10 + (t[used] - '0');
        ++used;
      }
      if (used < minDigits || (used < t.size() && util::isAsciiDigit(t[used]))) {
        return -1;
      }
      return v;
    };
    size_t used = 0;
    // Each token goes to the first field still unset that accepts it, in the order time, day,
    // month, year. In "Sun, 06 Nov 94 08:49:37 GMT" 06 becomes the day, so 94 falls through to the
    // year; Sun and GMT fit nothing and are ignored.
    if (hour < 0) {
      int h = leadingNumber(token, 1, 2, used);
      if (h >= 0 && used < token.size() && token[used] == ':') {
        std::string_view rest = token.substr(used + 1);
        int m = leadingNumber(rest, 1, 2, used);
        if (m >= 0 && used < rest.size() && rest[used] == ':') {
          rest = rest.substr(used + 1);
          int s = leadingNumber(rest, 1, 2, used);
          if (s >= 0) {
            hour = h;
            minute = m;
            second = s;
            continue;
          }
        }
      }
    }
    if (day < 0) {
      int d = leadingNumber(token, 1, 2, used);
      if (d >= 0) {
        day = d;
        continue;
      }
    }
    if (month < 0 && token.size() >= 3) {
      std::string m = util::asciiLower(token.substr(0, 3));
      auto found = std::find(std::begin(months), std::end(months), m);
      if (found != std::end(months)) {
        month = static_cast<int>(found - std::begin(months));
        continue;
      }
    }
    if (year < 0) {
      int y = leadingNumber(token, 2, 4, used);
      if (y >= 0) {
        year = y;
        continue;
      }
    }
  }
  if (year >= 70 && year <= 99) {
    year += 1900;
  } else if (year >= 0 && year <= 69) {
    year += 2000;
  }
  // Minute and second need no test for -1, because they are set together with hour.
  if (day < 1 || day > 31 || month < 0 || year < 1601 || hour < 0 || hour > 23 || minute > 59 ||
      second > 59) {
    return std::nullopt;
  }
  // A day past the end of its month (31 Feb) counts on into the next month, as the calendar types
  // do for a valid year and month. No time-zone function is involved.
  namespace chrono = std::chrono;
  chrono::sys_days date{chrono::year_month_day{chrono::year{year},
                                               chrono::month{static_cast<unsigned>(month + 1)},
                                               chrono::day{static_cast<unsigned>(day)}}};
  // Dates beyond what the clock holds (years 1601 to 9999 go past it on either side) are its
  // first or last moment.
  const chrono::sys_seconds when =
      date + chrono::hours{hour} + chrono::minutes{minute} + chrono::seconds{second};
  if (when >= chrono::time_point_cast<chrono::seconds>(Clock::time_point::max())) {
    return Clock::time_point::max();
  }
  if (when <= chrono::time_point_cast<chrono::seconds>(Clock::time_point::min())) {
    return Clock::time_point::min();
  }
  return chrono::time_point_cast<Clock::duration>(when);
}

}  // namespace

bool cookieNameAllowed(std::string_view name) {
  return !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
    // Where char is signed, a byte from 0x80 up would be negative and pass for a control byte; the
    // cast keeps such names allowed.
    auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F || c == ';' || c == '=';
  });
}

std::optional<CookieSpec> parseSetCookie(std::string_view header, Clock::time_point now) {
  size_t semi = header.find(';');
  std::string_view pair = header.substr(0, semi);
  // Only the first "=" splits the pair, so "a=b=c; Secure" gives the name a and the value b=c.
  size_t eq = pair.find('=');
  if (eq == std::string_view::npos) {
    return std::nullopt;
  }
  CookieSpec spec;
  spec.name = std::string(util::trimAscii(pair.substr(0, eq)));
  spec.value = std::string(util::trimAscii(pair.substr(eq + 1)));
  if (!cookieNameAllowed(spec.name)) {
    return std::nullopt;
  }
  // Kept apart until the end because Max-Age wins over Expires whichever comes first in the
  // header.
  std::optional<Clock::time_point> expires;
  std::optional<Clock::time_point> maxAge;
  // npos + 1 wraps to 0, so without this test a header with no ";" would be read again from its
  // start as attributes.
  std::string_view rest = semi == std::string_view::npos ? "" : header.substr(semi + 1);
  while (!rest.empty()) {
    size_t next = rest.find(';');
    std::string_view attribute = rest.substr(0, next);
    // The same wrap here would give rest its old text back, and the loop would not end.
    rest = next == std::string_view::npos ? "" : rest.substr(next + 1);
    size_t aeq = attribute.find('=');
    std::string key = util::asciiLower(util::trimAscii(attribute.substr(0, aeq)));
    std::string_view value =
        aeq == std::string_view::npos ? "" : util::trimAscii(attribute.substr(aeq + 1));
    if (key == "expires") {
      if (auto when = parseCookieDate(value)) {
        expires = when;
      }
    } else if (key == "max-age") {
      bool negative = !value.empty() && value.front() == '-';
      std::string_view digits = negative ? value.substr(1) : value;
      if (digits.empty() || !std::all_of(digits.begin(), digits.end(), util::isAsciiDigit)) {
        continue;
      }
      long long seconds = 0;
      for (char c : digits) {
        // Capping at 2^40 after each digit keeps the next step, times ten plus a digit, within
        // long long however many digits arrive.
        seconds = std::min<long long>(seconds * 10 + (c - '0'), 1LL << 40);
      }
      // An age past what the clock holds is its last moment.
      const long long room =
          std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - now).count();
      // Zero or a negative age becomes the clock's epoch, which lies before any present-day `now`,
      // so store removes the cookie. Max-Age=3600 gives now plus an hour; comparing with room
      // first keeps that addition from overflowing.
      maxAge = negative || seconds == 0 ? Clock::time_point{}
               : seconds >= room        ? Clock::time_point::max()
                                        : now + std::chrono::seconds(seconds);
    } else if (key == "domain") {
      if (!value.empty()) {
        spec.domain = std::string(value);
      }
    } else if (key == "path") {
      spec.path = std::string(value);
    } else if (key == "secure") {
      spec.secure = true;
    } else if (key == "httponly") {
      spec.httpOnly = true;
    }
  }
  spec.expires = maxAge ? maxAge : expires;
  return spec;
}

std::optional<StoredDomain> storedDomain(std::string_view domainAttribute, std::string_view host) {
  if (domainAttribute.empty()) {
    return StoredDomain{std::string(host), true};
  }
  std::string domain = util::asciiLower(domainAttribute);
  if (domain.front() == '.') {
    domain.erase(0, 1);
  }
  if (domain.empty() || domain.front() == '.' || domain.back() == '.' ||
      std::any_of(domain.begin(), domain.end(),
                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    return std::nullopt;
  }
  if (domain == host) {
    return StoredDomain{domain, isIpAddress(host)};
  }
  // The domain must end the host at a label boundary. For shop.example.com and example.com the
  // sizes are 16 and 11, and host[4] is the dot; badexample.com has a "d" at the matching place,
  // host[2], and is refused.
  if (!isIpAddress(host) && host.size() > domain.size() &&
      host.substr(host.size() - domain.size()) == domain &&
      host[host.size() - domain.size() - 1] == '.') {
    return StoredDomain{domain, false};
  }
  return std::nullopt;
}

std::string defaultPath(std::string_view requestPath) {
  if (requestPath.empty() || requestPath.front() != '/') {
    return "/";
  }
  size_t last = requestPath.rfind('/');
  if (last == 0) {
    return "/";
  }
  return std::string(requestPath.substr(0, last));
}

bool pathMatches(std::string_view cookiePath, std::string_view requestPath) {
  if (cookiePath == requestPath) {
    return true;
  }
  if (requestPath.substr(0, cookiePath.size()) != cookiePath) {
    return false;
  }
  // A common prefix is not enough, it must end at a slash: "/a" covers "/a/b" but not "/ab", and
  // "/a/" covers "/a/b" but not "/a".
  return (!cookiePath.empty() && cookiePath.back() == '/') ||
         (requestPath.size() > cookiePath.size() && requestPath[cookiePath.size()] == '/');
}

std::string cookiePair(std::string_view name, std::string_view value, size_t& dropped) {
  std::string out;
  for (char c : name) {
    out.push_back(c == '\r' || c == '\n' ? '-' : c);
  }
  out.push_back('=');
  // The value is filtered before the choice of quotes is made, so the quotes added are the only
  // ones in it: the bytes a"b c are sent as "ab c", with dropped at 1.
  std::string kept;
  dropped = 0;
  for (char c : value) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7E || c == '"' || c == ';' || c == '\\') {
      ++dropped;
    } else {
      kept.push_back(c);
    }
  }
  if (kept.find_first_of(" ,") != std::string::npos) {
    out += '"' + kept + '"';
  } else {
    out += kept;
  }
  return out;
}

// For domain x, path /a with name bc and path /ab with name c would both read x/abc; the prefixes
// 1:2: and 1:3: tell them apart.
std::string CookieJar::identity(std::string_view domain, std::string_view path,
                                std::string_view name) {
  // Lengths first, so that no two identities give the same text whatever bytes they hold.
  std::string key = std::to_string(domain.size()) + ":" + std::to_string(path.size()) + ":";
  key.append(domain).append(path).append(name);
  return key;
}

void CookieJar::store(std::string_view host, std::string_view requestPath,
                      const std::vector<CookieSpec>& cookies, Clock::time_point now) {
  std::string lowerHost = util::asciiLower(host);
  for (const CookieSpec& spec : cookies) {
    if (!cookieNameAllowed(spec.name)) {
      continue;
    }
    std::optional<StoredDomain> domain = storedDomain(spec.domain, lowerHost);
    if (!domain) {
      continue;
    }
    std::string path =
        spec.path.empty() || spec.path.front() != '/' ? defaultPath(requestPath) : spec.path;
    bool expired = spec.expires && *spec.expires <= now;
    std::string key = identity(domain->domain, path, spec.name);
    auto same = index_.find(key);
    if (expired) {
      if (same != index_.end()) {
        // The last entry takes the place of the removed one.
        std::size_t place = same->second;
        index_.erase(same);
        // With entries A, B, C, removing A moves C to place 0 and sets its index_ value to 0. When
        // the removed entry is itself the last, this step must be skipped, or its key would return
        // to index_ just before the entry goes.
        if (place + 1 != entries_.size()) {
          Entry& last = entries_.back();
          // identity reads the strings of `last`, so this has to come before the move, which may
          // empty them.
          index_[identity(last.domain, last.path, last.name)] = place;
          entries_[place] = std::move(last);
        }
        entries_.pop_back();
      }
      continue;
    }
    Entry entry{spec.name, spec.value,  domain->domain, domain->hostOnly,
                path,      spec.secure, spec.expires,   0};
    // A replacement keeps the old order number and so its turn among paths of equal length; its
    // identity is unchanged, so index_ needs no update. This also works in a full jar.
    if (same != index_.end()) {
      Entry& stored = entries_[same->second];
      entry.order = stored.order;
      stored = std::move(entry);
    } else if (entries_.size() < maxCookies) {
      entry.order = nextOrder_++;
      index_.emplace(std::move(key), entries_.size());
      entries_.push_back(std::move(entry));
    }
  }
}

std::vector<CookieJar::Pair> CookieJar::cookiesFor(std::string_view host,
                                                   std::string_view requestPath, bool secure,
                                                   Clock::time_point now) const {
  std::string lowerHost = util::asciiLower(host);
  std::vector<const Entry*> matched;
  for (const Entry& e : entries_) {
    bool hostMatch = e.hostOnly ? lowerHost == e.domain
                                : lowerHost == e.domain ||
                                      (lowerHost.size() > e.domain.size() &&
                                       lowerHost.compare(lowerHost.size() - e.domain.size(),
                                                         e.domain.size(), e.domain) == 0 &&
                                       lowerHost[lowerHost.size() - e.domain.size() - 1] == '.');
    if (!hostMatch || !pathMatches(e.path, requestPath) || (e.secure && !secure) ||
        (e.expires && *e.expires <= now)) {
      continue;
    }
    matched.push_back(&e);
  }
  // Each new entry gets its own order number, so equal path lengths are settled by which cookie
  // was stored first, not by the layout of entries_, which removals shuffle.
  std::stable_sort(matched.begin(), matched.end(), [](const Entry* a, const Entry* b) {
    if (a->path.size() != b->path.size()) {
      return a->path.size() > b->path.size();
    }
    return a->order < b->order;
  });
  std::vector<Pair> pairs;
  for (const Entry* e : matched) {
    pairs.push_back({e->name, e->value});
  }
  return pairs;
}

std::string CookieJar::headerFor(std::string_view host, std::string_view requestPath,
                                 bool secure) const {
  std::string header;
  for (const Pair& pair : cookiesFor(host, requestPath, secure)) {
    size_t dropped = 0;
    std::string text = cookiePair(pair.name, pair.value, dropped);
    if (dropped > 0) {
      // The value is a credential: the warning names the cookie and the count, never the bytes.
      std::string warning = "cookie " + util::quote(pair.name) + ": left out " +
                            std::to_string(dropped) +
                            " byte(s) of its value that a Cookie header cannot carry\n";
      std::fputs(warning.c_str(), stderr);
    }
    if (!header.empty()) {
      header += "; ";
    }
    header += text;
  }
  return header;
}

// Entries whose expiry has passed since they were stored are counted too: cookiesFor skips them
// but leaves them in place, where they still count towards maxCookies.
size_t CookieJar::size() const {
  return entries_.size();
}

}  // namespace market
