#include "market/cookie_jar.h"

#include <gtest/gtest.h>

namespace market {
namespace {

using std::chrono::seconds;
using Clock = std::chrono::system_clock;

// Stands in for the replying host in the store calls; a spec with no domain becomes a host-only
// cookie of it.
const std::string communityHost = "steamcommunity.com";

// Leaves secure, httpOnly and expires at their defaults. An empty domain means host-only, and an
// empty path lets the store call derive one from its request path.
CookieSpec cookie(std::string name, std::string value, std::string domain = "",
                  std::string path = "") {
  CookieSpec c;
  c.name = std::move(name);
  c.value = std::move(value);
  c.domain = std::move(domain);
  c.path = std::move(path);
  return c;
}

// Keeps the order cookiesFor returns, so one string comparison checks selection and order
// together. It reads the raw pairs, without the quoting or byte dropping of the sent form, and
// passes no time of its own.
std::string sent(const CookieJar& jar, const std::string& host, const std::string& path,
                 bool secure = true) {
  std::string out;
  for (const auto& pair : jar.cookiesFor(host, path, secure)) {
    out += (out.empty() ? "" : " ") + pair.name + "=" + pair.value;
  }
  return out;
}

TEST(CookieJar, DomainRules) {
  struct Case {
    std::string domain;
    bool stored;
    bool hostOnly;
    std::string storedAs;
  };
  // One leading dot is removed and the rest lower-cased; what remains must equal the host or be a
  // parent of it at a dot boundary. So ".SteamCommunity.COM" is kept as "steamcommunity.com",
  // while "..steamcommunity.com" still starts with a dot and is refused.
  const std::vector<Case> cases = {
      {"", true, true, "steamcommunity.com"},
      {"steamcommunity.com", true, false, "steamcommunity.com"},
      {".steamcommunity.com", true, false, "steamcommunity.com"},
      {".SteamCommunity.COM", true, false, "steamcommunity.com"},
      {"com", true, false, "com"},  // no public-suffix list: a parent domain is a parent domain
      {".com", true, false, "com"},
      {"store.steampowered.com", false, false, ""},
      {"steampowered.com", false, false, ""},
      {"www.steamcommunity.com", false, false, ""},  // below the host
      {"ommunity.com", false, false, ""},            // not at a dot boundary
      {"steamcommunity.com.", false, false, ""},
      {".", false, false, ""},
      {"..steamcommunity.com", false, false, ""},
      {"st\xC3\xA9"
       "amcommunity.com",
       false, false, ""},
  };
  for (const Case& c : cases) {
    std::optional<StoredDomain> d = storedDomain(c.domain, communityHost);
    // Checked before the value is used; refused rows end here, so their hostOnly and storedAs are
    // not compared.
    ASSERT_EQ(d.has_value(), c.stored) << c.domain;
    if (d) {
      EXPECT_EQ(d->domain, c.storedAs) << c.domain;
      EXPECT_EQ(d->hostOnly, c.hostOnly) << c.domain;
    }
  }
}

TEST(CookieJar, HostMatching) {
  CookieJar jar;
  // Four go in and three stay: example.com is no parent of the replying host, so "other" is
  // refused at storing and not merely held back at sending.
  jar.store(communityHost, "",
            {cookie("hostonly", "1"), cookie("domain", "2", ".steamcommunity.com"),
             cookie("parent", "3", "com"), cookie("other", "4", "example.com")});
  EXPECT_EQ(jar.size(), 3u);
  EXPECT_EQ(sent(jar, "steamcommunity.com", "/"), "hostonly=1 domain=2 parent=3");
  EXPECT_EQ(sent(jar, "STEAMCOMMUNITY.com", "/"), "hostonly=1 domain=2 parent=3");
  // A subdomain gets the domain cookies but not the host-only one.
  EXPECT_EQ(sent(jar, "help.steamcommunity.com", "/"), "domain=2 parent=3");
  EXPECT_EQ(sent(jar, "example.com", "/"), "parent=3");
  // The host ends in the stored domain's text, but no dot stands before it, so "domain" is
  // withheld and just "com" matches.
  EXPECT_EQ(sent(jar, "xsteamcommunity.com", "/"), "parent=3");
  EXPECT_EQ(sent(jar, "example.org", "/"), "");
}

TEST(CookieJar, PathRulesAndOrder) {
  struct Case {
    std::string cookiePath;
    std::string requestPath;
    bool matches;
  };
  // A prefix counts when it ends in a slash or the request path goes on with one. After "/market"
  // comes "/", a match; after "/mark" comes "e", no match. "/market/" is longer than "/market" and
  // so cannot be its prefix.
  const std::vector<Case> cases = {
      {"/", "/market/createbuyorder/", true},
      {"/market", "/market/createbuyorder/", true},
      {"/market/", "/market/createbuyorder/", true},
      {"/market/createbuyorder/", "/market/createbuyorder/", true},
      {"/mark", "/market/createbuyorder/", false},
      {"/market/listings", "/market/createbuyorder/", false},
      {"/profiles", "/market/createbuyorder/", false},
      {"/market", "/market", true},
      {"/market/", "/market", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pathMatches(c.cookiePath, c.requestPath), c.matches)
        << c.cookiePath << " for " << c.requestPath;
  }
  // The default is the request path up to its last slash, without that slash: "/a/b/c" gives
  // "/a/b". Where nothing would be left, as for "/a", it is "/".
  EXPECT_EQ(defaultPath(""), "/");
  EXPECT_EQ(defaultPath("/"), "/");
  EXPECT_EQ(defaultPath("/a"), "/");
  EXPECT_EQ(defaultPath("/a/b/c"), "/a/b");

  // Longer paths first, then the order of storing; paths that are empty or relative become "/".
  CookieJar jar;
  jar.store(communityHost, "",
            {cookie("a", "1", "", "/"), cookie("b", "2", "", "/market"), cookie("c", "3"),
             cookie("d", "4", "", "market"), cookie("e", "5", "", "/market/"),
             cookie("f", "6", "", "/profiles")});
  // By path length, e has 8 characters and b has 7; a, c and d share "/" and keep their storing
  // order. The path of f does not match.
  EXPECT_EQ(sent(jar, communityHost, "/market/createbuyorder/"), "e=5 b=2 a=1 c=3 d=4");
}

TEST(CookieJar, ReplacementKeepsItsPlace) {
  CookieJar jar;
  // The third cookie has the identity of the first, so it takes over that slot and stays ahead of
  // b.
  jar.store(communityHost, "", {cookie("a", "1"), cookie("b", "2"), cookie("a", "3")});
  EXPECT_EQ(sent(jar, communityHost, "/"), "a=3 b=2");
  // The domain text decides, not whether the cookie is communityHost-only; another path is another
  // cookie.
  jar.store(communityHost, "", {cookie("a", "4", communityHost), cookie("b", "5", "", "/x")});
  EXPECT_EQ(sent(jar, communityHost, "/x"), "b=5 a=4 b=2");
  // The replacement named its domain, so a is no longer host-only and now reaches subdomains.
  EXPECT_EQ(sent(jar, "help.steamcommunity.com", "/"), "a=4");
  // A reply's cookie replaces the file's one of the same domain, path and name in its place.
  jar.store(communityHost, "/market/x", {*parseSetCookie("a=9; Path=/", Clock::now())});
  EXPECT_EQ(sent(jar, communityHost, "/"), "a=9 b=2");
  // The reply named no domain, so the replacement made a host-only again.
  EXPECT_EQ(sent(jar, "help.steamcommunity.com", "/"), "");
  EXPECT_EQ(jar.size(), 3u);
}

// The identity index stays right while cookies come, are replaced and expire: a removed cookie's
// place is taken by another, which must still be found by its identity.
TEST(CookieJar, IndexThroughReplacementsAndRemovals) {
  const auto now = Clock::now();
  // An expiry one second before now makes storing this cookie remove the one with the same domain,
  // path and name.
  auto expired = [&](const std::string& name, const std::string& path = "") {
    CookieSpec c = cookie(name, "", "", path);
    c.expires = now - seconds(1);
    return c;
  };
  CookieJar jar;
  jar.store(communityHost, "/",
            {cookie("a", "1"), cookie("b", "2"), cookie("c", "3"), cookie("d", "4"),
             cookie("b", "2", "", "/x")},
            now);
  jar.store(communityHost, "/", {expired("b")}, now);
  EXPECT_EQ(sent(jar, communityHost, "/x"), "b=2 a=1 c=3 d=4");
  // The entries moved by the removal are replaced, not added again.
  jar.store(communityHost, "/", {cookie("b", "5", "", "/x"), cookie("d", "6")}, now);
  EXPECT_EQ(sent(jar, communityHost, "/x"), "b=5 a=1 c=3 d=6");
  EXPECT_EQ(jar.size(), 4u);
  // A cookie stored again after its removal comes last; removing the last entry and the first.
  jar.store(communityHost, "/", {cookie("b", "7"), expired("d"), expired("a")}, now);
  // Specs are applied in list order: b is appended after c and d, then d and a go, which leaves c
  // before b.
  EXPECT_EQ(sent(jar, communityHost, "/"), "c=3 b=7");
  jar.store(communityHost, "/", {cookie("c", "8"), cookie("b", "9"), expired("b", "/x")}, now);
  EXPECT_EQ(sent(jar, communityHost, "/x"), "c=8 b=9");
  EXPECT_EQ(jar.size(), 2u);
  // Identities that share bytes when joined stay apart.
  CookieJar apart;
  // Path and name joined without a separator give "/ab" for both cookies, so an index keyed on
  // such text would merge them.
  apart.store(communityHost, "/", {cookie("b", "1", "", "/a"), cookie("ab", "2", "", "/")}, now);
  EXPECT_EQ(apart.size(), 2u);

  // Many cookies: every one found again by its identity.
  CookieJar full;
  std::vector<CookieSpec> many;
  for (size_t i = 0; i < maxCookies; ++i) {
    many.push_back(cookie("c" + std::to_string(i), "v"));
  }
  full.store(communityHost, "/", many, now);
  for (CookieSpec& c : many) {
    c.value = "w";
  }
  // The second pass has to replace each cookie in place; an identity not found again would leave
  // an old "v" behind.
  full.store(communityHost, "/", many, now);
  EXPECT_EQ(full.size(), maxCookies);
  for (const CookieJar::Pair& pair : full.cookiesFor(communityHost, "/", true, now)) {
    EXPECT_EQ(pair.value, "w") << pair.name;
  }
}

TEST(CookieJar, NamesThatCannotBeSent) {
  const auto now = Clock::now();
  // The names with a NUL are given a length, since building a string from a plain literal would
  // stop at the NUL.
  for (const std::string& name :
       std::vector<std::string>{"a;b", "a=b", std::string("a\0b", 3), std::string("\0", 1), "a\x01",
                                "a\x1f", "a\x7f", "a\r\nb", ""}) {
    EXPECT_FALSE(cookieNameAllowed(name)) << name;
    CookieJar jar;
    jar.store(communityHost, "/", {cookie(name, "v")}, now);
    EXPECT_EQ(jar.size(), 0u) << name;
    // Names with a semicolon or an equals sign are skipped here because those characters split the
    // header: "a=b=v" would parse as name a with value "b=v".
    if (name.find_first_of(";=") == std::string::npos) {
      EXPECT_FALSE(parseSetCookie(name + "=v; Path=/", now)) << name;
    }
  }
  for (const std::string& name :
       std::vector<std::string>{"a", "sessionid", "a b", "a\"b", "\xE4\xB8\xAD", "a,b", "a\\b"}) {
    EXPECT_TRUE(cookieNameAllowed(name)) << name;
  }
}

TEST(CookieJar, ParseSetCookie) {
  const auto now = Clock::now();
  // Blanks around name and value are trimmed, but the domain keeps its leading dot; storedDomain
  // normalizes it later.
  std::optional<CookieSpec> c = parseSetCookie(
      " sessionid = abc ; Domain=.steamcommunity.com; Path=/market; Secure; HttpOnly", now);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->name, "sessionid");
  EXPECT_EQ(c->value, "abc");
  EXPECT_EQ(c->domain, ".steamcommunity.com");
  EXPECT_EQ(c->path, "/market");
  EXPECT_TRUE(c->secure);
  EXPECT_TRUE(c->httpOnly);
  EXPECT_FALSE(c->expires);

  EXPECT_FALSE(parseSetCookie("novalue", now));
  EXPECT_FALSE(parseSetCookie("=v", now));

  c = parseSetCookie("a=b; Expires=Wed, 09 Jun 2021 10:18:14 GMT", now);
  // Both optionals are tested before the expiry is dereferenced below.
  ASSERT_TRUE(c && c->expires);
  EXPECT_EQ(std::chrono::duration_cast<seconds>(c->expires->time_since_epoch()).count(),
            1623233894);
  // The older date form has a two-digit year; 94 is read as 1994, which gives 784111777.
  c = parseSetCookie("a=b; expires=Sunday, 06-Nov-94 08:49:37 GMT", now);
  ASSERT_TRUE(c && c->expires);
  EXPECT_EQ(std::chrono::duration_cast<seconds>(c->expires->time_since_epoch()).count(), 784111777);
  // Max-Age wins over Expires, whatever their order.
  c = parseSetCookie("a=b; Max-Age=60; Expires=Wed, 09 Jun 2021 10:18:14 GMT", now);
  ASSERT_TRUE(c && c->expires);
  EXPECT_EQ(*c->expires, now + seconds(60));
}

TEST(CookieJar, ExpiryAndSecure) {
  const auto now = Clock::now();
  CookieJar jar;
  jar.store(communityHost, "/", {cookie("keep", "1"), cookie("gone", "2"), cookie("later", "3")},
            now);
  // One call covers removal by Max-Age=0, replacement with a ten-second life, a new cookie already
  // expired and therefore not added, and a secure one.
  jar.store(communityHost, "/",
            {*parseSetCookie("gone=x; Max-Age=0", now), *parseSetCookie("later=4; Max-Age=10", now),
             *parseSetCookie("old=5; Expires=Thu, 01 Jan 1970 00:00:00 GMT", now),
             *parseSetCookie("sec=6; Secure", now)},
            now);
  EXPECT_EQ(sent(jar, communityHost, "/"), "keep=1 later=4 sec=6");
  EXPECT_EQ(sent(jar, communityHost, "/", false), "keep=1 later=4");
  // Eleven seconds on, "later" has outlived its ten, which leaves "keep" and "sec".
  EXPECT_EQ(jar.cookiesFor(communityHost, "/", true, now + seconds(11)).size(), 2u);
}

TEST(CookieJar, HoldsAtMostMaxCookies) {
  const auto now = Clock::now();
  std::vector<CookieSpec> many;
  for (size_t i = 0; i < maxCookies + 5; ++i) {
    many.push_back(cookie("c" + std::to_string(i), "v"));
  }
  CookieJar jar;
  jar.store(communityHost, "/", many, now);
  EXPECT_EQ(jar.size(), maxCookies);
  std::vector<CookieJar::Pair> pairs = jar.cookiesFor(communityHost, "/", true, now);
  ASSERT_EQ(pairs.size(), maxCookies);
  EXPECT_EQ(pairs.back().name, "c" + std::to_string(maxCookies - 1));  // the later ones dropped
  // A full jar still replaces and removes cookies, and takes a new one where room was made.
  jar.store(communityHost, "/",
            {cookie("c0", "new"), *parseSetCookie("c1=x; Max-Age=0", now), cookie("late", "1")},
            now);
  pairs = jar.cookiesFor(communityHost, "/", true, now);
  ASSERT_EQ(pairs.size(), maxCookies);
  EXPECT_EQ(pairs.front().name, "c0");
  EXPECT_EQ(pairs.front().value, "new");
  EXPECT_EQ(pairs[1].name, "c2");
  EXPECT_EQ(pairs.back().name, "late");
}

TEST(CookieJar, SentForm) {
  struct Case {
    std::string name;
    std::string value;
    std::string pair;
    size_t dropped;
  };
  // A space or comma puts the value in quotes. Quote, semicolon, backslash, control and non-ASCII
  // bytes are dropped and counted: the tab, 0x7F and a three-byte character make 5. CR and LF in a
  // name each become a hyphen and are not counted.
  const std::vector<Case> cases = {
      {"a", "plain", "a=plain", 0},
      {"a", "with space", "a=\"with space\"", 0},
      {"a", "x,y", "a=\"x,y\"", 0},
      {"a", "q\"u;o\\te", "a=quote", 3},
      {"a", "tab\there\x7F\xE4\xB8\xAD", "a=tabhere", 5},
      {"line\r\nbreak", "v", "line--break=v", 0},
      {"a", "", "a=", 0},
  };
  for (const Case& c : cases) {
    // No row expects 99, so a call that leaves the count unset or adds to it fails.
    size_t dropped = 99;
    EXPECT_EQ(cookiePair(c.name, c.value, dropped), c.pair);
    EXPECT_EQ(dropped, c.dropped) << c.pair;
  }
}

// The bytes a header cannot carry are left out without a word from the jar; the warning is a
// value for the caller to show, naming the cookie and the count, never the value.
TEST(CookieJar, DroppedBytesWarningHidesTheValue) {
  CookieJar jar;
  jar.store(communityHost, "",
            {cookie("steamLoginSecure", "secret\x01value\xFF"), cookie("b", "ok")});
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  std::string header = jar.headerFor(communityHost, "/market/", true);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(header, "steamLoginSecure=secretvalue; b=ok");
  std::optional<std::string> warning =
      unsendableValueWarning("steamLoginSecure", "secret\x01value\xFF");
  ASSERT_TRUE(warning);
  EXPECT_NE(warning->find("\"steamLoginSecure\""), std::string::npos) << *warning;
  EXPECT_NE(warning->find("2 个字节"), std::string::npos) << *warning;
  EXPECT_EQ(warning->find("secret"), std::string::npos) << *warning;
  EXPECT_EQ(warning->find('\n'), std::string::npos) << *warning;
  EXPECT_FALSE(unsendableValueWarning("b", "ok"));
}

}  // namespace
}  // namespace market
