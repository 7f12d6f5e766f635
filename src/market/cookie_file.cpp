// cookies.txt in its exported forms read into cookies, and the checks that a login is in it.

#include "market/cookie_file.h"

#include <charconv>
#include <cmath>

#include "market/reply_charset.h"
#include "market/site.h"
#include "util/ascii.h"
#include "util/lenient_json.h"

namespace market {
namespace {

constexpr std::string_view httpOnlyPrefix = "#HttpOnly_";
// The last second of the year 9999 (UTC): a later expiry is no date the tool can show.
constexpr std::int64_t latestExpiry = 253402300799;
// The most cookies a check's message lists.
constexpr std::size_t listedCookies = 30;

// The file's text in UTF-8, its byte-order mark removed.
std::string decodeText(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    return std::string(bytes.substr(3));
  }
  if (bytes.substr(0, 2) == "\xFF\xFE") {
    return utf16ToUtf8(bytes.substr(2), false);
  }
  if (bytes.substr(0, 2) == "\xFE\xFF") {
    return utf16ToUtf8(bytes.substr(2), true);
  }
  return std::string(bytes);
}

// Takes `text` apart at `separator`, one piece at a time.
class Pieces {
 public:
  Pieces(std::string_view text, char separator) : rest_(text), separator_(separator) {}

  // The next piece; false after the last one.
  bool next(std::string_view& piece) {
    if (done_) {
      return false;
    }
    size_t at = rest_.find(separator_);
    piece = rest_.substr(0, at);
    done_ = at == std::string_view::npos;
    rest_ = done_ ? std::string_view() : rest_.substr(at + 1);
    return true;
  }

  // True once the last piece was taken.
  bool done() const { return done_; }
  // What follows the pieces taken so far.
  std::string_view rest() const { return rest_; }

 private:
  std::string_view rest_;
  char separator_;
  bool done_ = false;
};

// The lines of `text` one at a time, each without its line break (LF, CR LF or CR alone).
class Lines {
 public:
  explicit Lines(std::string_view text) : rest_(text) {}

  bool next(std::string_view& line) {
    if (done_) {
      return false;
    }
    const size_t at = rest_.find_first_of("\r\n");
    line = rest_.substr(0, at);
    if (at == std::string_view::npos) {
      done_ = true;
      return true;
    }
    const bool crlf = rest_[at] == '\r' && at + 1 < rest_.size() && rest_[at + 1] == '\n';
    rest_.remove_prefix(at + (crlf ? 2 : 1));
    return true;
  }

 private:
  std::string_view rest_;
  bool done_ = false;
};

// The fields of a Netscape cookie line: domain, subdomains flag, path, secure flag, expiry, name
// and value, the value being the rest of the line (tabs and all).
struct NetscapeLine {
  std::string_view fields[7];
};

// Nothing for a comment line and a line of fewer than 7 fields.
std::optional<NetscapeLine> netscapeLine(std::string_view line) {
  if (line.substr(0, httpOnlyPrefix.size()) == httpOnlyPrefix) {
    line.remove_prefix(httpOnlyPrefix.size());
  } else if (!line.empty() && line.front() == '#') {
    return std::nullopt;
  }
  NetscapeLine out;
  Pieces pieces(line, '\t');
  for (int i = 0; i < 6; ++i) {
    if (!pieces.next(out.fields[i])) {
      return std::nullopt;
    }
  }
  if (pieces.done()) {
    return std::nullopt;
  }
  out.fields[6] = pieces.rest();
  return out;
}

bool looksLikeNetscape(std::string_view text) {
  Lines lines(text);
  std::string_view line;
  while (lines.next(line)) {
    if (netscapeLine(line)) {
      return true;
    }
  }
  return false;
}

// The cookies of the file, taken one at a time.
struct Reader {
  CookieFile file;
  std::size_t position = 0;  // of the cookie last taken, counting from 1
  std::size_t badNames = 0;  // cookies passed over for their name
};

// The names whose cookies carry the login: never sent without TLS, whatever the file says.
bool alwaysSecure(std::string_view name) {
  return name == "sessionid" || name == "steamLoginSecure";
}

// Takes `cookie` into the file: passed over without a name, passed over with a warning when its
// name cannot be sent, counted as left out past maxCookies.
void addCookie(Reader& reader, CookieSpec cookie) {
  CookieFile& file = reader.file;
  ++reader.position;
  if (cookie.name.empty()) {
    return;
  }
  if (!cookieNameAllowed(cookie.name)) {
    if (++reader.badNames <= maxNameWarnings) {
      file.warnings.push_back("cookies.txt中第" + std::to_string(reader.position) +
                              "个Cookie的名称含有分号、等号或控制字符，无法发送，已忽略该Cookie");
    }
    return;
  }
  cookie.secure = cookie.secure || alwaysSecure(cookie.name);
  if (file.cookies.size() == maxCookies) {
    ++file.cookiesLeftOut;
    return;
  }
  if (appliesToCommunity(cookie)) {
    if (cookie.name == "sessionid") {
      file.sessionId = cookie.value;
    } else if (cookie.name == "steamLoginSecure") {
      file.steamLoginSecure = cookie.value;
    }
  }
  file.cookies.push_back(std::move(cookie));
}

// True when the object's first member named `name` is the literal true.
bool trueMember(const util::JsonValue& value, std::string_view name) {
  const util::JsonValue* member = util::memberOf(value, name);
  return member != nullptr && member->kind == util::JsonValue::Kind::Bool && member->text == "true";
}

void addJsonCookies(Reader& reader, std::string_view text) {
  std::optional<util::JsonValue> value = util::readLeadingValue(text);
  if (!value) {
    return;
  }
  for (const util::JsonValue& element : util::listOf(*value)) {
    CookieSpec cookie;
    cookie.domain = util::stringMember(element, "domain");
    cookie.name = util::stringMember(element, "name");
    cookie.value = util::stringMember(element, "value");
    cookie.path = util::stringMember(element, "path");
    cookie.secure = trueMember(element, "secure");
    addCookie(reader, std::move(cookie));
  }
}

void addNetscapeCookies(Reader& reader, std::string_view text) {
  Lines lines(text);
  std::string_view line;
  while (lines.next(line)) {
    std::optional<NetscapeLine> parsed = netscapeLine(line);
    if (!parsed) {
      continue;
    }
    CookieSpec cookie;
    cookie.domain = std::string(util::trimAscii(parsed->fields[0]));
    cookie.path = std::string(util::trimAscii(parsed->fields[2]));
    cookie.secure = util::equalsIgnoreAsciiCase(util::trimAscii(parsed->fields[3]), "TRUE");
    cookie.name = std::string(util::trimAscii(parsed->fields[5]));
    // Blanks an editor left at the line's end are no part of the value: the jar and the form
    // must send the same one.
    cookie.value = std::string(util::trimAscii(parsed->fields[6]));
    addCookie(reader, std::move(cookie));
  }
}

void addHeaderCookies(Reader& reader, std::string_view text) {
  text = util::trimAscii(text);
  if (util::equalsIgnoreAsciiCase(text.substr(0, 7), "cookie:")) {
    text.remove_prefix(7);
  }
  // Line breaks part cookies as ";" does.
  Lines lines(text);
  std::string_view line;
  while (lines.next(line)) {
    Pieces pairs(line, ';');
    std::string_view pair;
    while (pairs.next(pair)) {
      size_t eq = pair.find('=');
      if (eq == std::string_view::npos) {
        continue;
      }
      CookieSpec cookie;
      cookie.name = std::string(util::trimAscii(pair.substr(0, eq)));
      cookie.value = std::string(util::trimAscii(pair.substr(eq + 1)));
      cookie.domain = std::string(communityHost);
      cookie.path = "/";
      addCookie(reader, std::move(cookie));
    }
  }
}

// A name or domain from the file as a message shows it: printable ASCII without blanks, at most
// 64 bytes, without the "||" of a login value. Anything else might be a value that ended up in
// the wrong place, so it is not shown.
std::string shown(std::string_view text, std::string_view otherwise) {
  bool plain = !text.empty() && text.size() <= 64 && text.find("||") == std::string_view::npos &&
               util::asciiLower(text).find("%7c%7c") == std::string::npos;
  for (char c : text) {
    plain = plain && c > 0x20 && c < 0x7F;
  }
  return plain ? std::string(text) : std::string(otherwise);
}

// "a、b、c", the last `more` in "等共N个" when the list is cut.
std::string joined(const std::vector<std::string>& items, std::size_t total) {
  std::string out;
  for (const std::string& item : items) {
    out += (out.empty() ? "" : "、") + item;
  }
  if (total > items.size()) {
    out += "等共" + std::to_string(total) + "个";
  }
  return out;
}

// Base64 with the URL-safe or the standard alphabet, padding optional. Nothing for any other
// byte.
std::optional<std::string> decodeBase64(std::string_view text) {
  while (!text.empty() && text.back() == '=') {
    text.remove_suffix(1);
  }
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int v = util::isAsciiAlpha(c) && c <= 'Z' ? c - 'A'
            : util::isAsciiAlpha(c)           ? c - 'a' + 26
            : util::isAsciiDigit(c)           ? c - '0' + 52
            : c == '-' || c == '+'            ? 62
            : c == '_' || c == '/'            ? 63
                                              : -1;
    if (v < 0) {
      return std::nullopt;
    }
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

}  // namespace

util::Result<CookieFile> parseCookieFile(std::string_view bytes) {
  if (bytes.size() > maxCookieFileBytes) {
    return util::makeError("cookies.txt超过16 MiB，请检查是否选错了文件");
  }
  std::string text = decodeText(bytes);
  // Blanks and control bytes before the first character that counts.
  size_t first = 0;
  while (first < text.size() && static_cast<unsigned char>(text[first]) <= 0x20) {
    ++first;
  }
  if (first == text.size()) {
    return util::makeError("cookies.txt数据为空，请检查");
  }
  if (text.find(storeDomain) != std::string::npos) {
    return util::makeError(std::string("cookies导出的域名是") + std::string(storeDomain) +
                           "，应该从" + std::string(communityBaseUrl) + "导出");
  }
  Reader reader;
  if (text[first] == '[' || text[first] == '{') {
    addJsonCookies(reader, text);
  } else if (looksLikeNetscape(text)) {
    addNetscapeCookies(reader, text);
  } else if (text.find('=') != std::string::npos) {
    addHeaderCookies(reader, text);
  }
  if (reader.badNames > maxNameWarnings) {
    reader.file.warnings.push_back("cookies.txt中另有" +
                                   std::to_string(reader.badNames - maxNameWarnings) +
                                   "个Cookie的名称无法发送，已忽略");
  }
  return std::move(reader.file);
}

bool appliesToCommunity(const CookieSpec& cookie) {
  std::string_view domain = cookie.domain;
  if (!domain.empty() && domain.front() == '.') {
    domain.remove_prefix(1);
  }
  return cookie.domain.empty() || util::equalsIgnoreAsciiCase(domain, communityHost);
}

util::Status checkSteamCookies(const CookieFile& file) {
  std::vector<std::string> missing;
  auto need = [&](std::string_view name, const std::string& value) {
    if (!value.empty()) {
      return;
    }
    bool present = false;
    for (const CookieSpec& cookie : file.cookies) {
      present = present || (cookie.name == name && appliesToCommunity(cookie));
    }
    missing.push_back(std::string(name) + (present ? "（值为空）" : ""));
  };
  need("steamLoginSecure", file.steamLoginSecure);
  need("sessionid", file.sessionId);
  if (missing.empty()) {
    return {};
  }
  std::string text = "cookies.txt中缺少" + std::string(communityHost) + "的登录cookie：" +
                     joined(missing, missing.size()) + "。";
  if (file.cookies.empty()) {
    text +=
        "文件中没有读到任何cookie（可用的格式：浏览器导出的JSON数组、Netscape格式的cookies.txt、"
        "“name=value; name2=value2”形式的Cookie头）。";
  } else {
    std::vector<std::string> listed;
    for (const CookieSpec& cookie : file.cookies) {
      if (listed.size() == listedCookies) {
        break;
      }
      std::string domain = cookie.domain.empty() ? std::string(communityHost)
                                                 : shown(cookie.domain, "无法显示的域名");
      listed.push_back(shown(cookie.name, "（无法显示的名称）") + "（" + domain + "）");
    }
    text += "文件中的cookie：" + joined(listed, file.cookies.size() + file.cookiesLeftOut) + "。";
    if (file.cookiesLeftOut > 0) {
      text += "只读取了前" + std::to_string(maxCookies) + "个。";
    }
  }
  text += "请登录" + std::string(communityBaseUrl) + "后重新导出cookies";
  return util::makeError(text);
}

std::optional<std::int64_t> loginExpiry(std::string_view steamLoginSecureValue) {
  std::string_view value = steamLoginSecureValue;
  size_t at = value.find("||");
  size_t markLength = 2;
  if (at == std::string_view::npos) {
    at = util::asciiLower(value).find("%7c%7c");
    markLength = 6;
  }
  if (at == std::string_view::npos) {
    return std::nullopt;
  }
  // header.payload.signature
  Pieces parts(value.substr(at + markLength), '.');
  std::string_view header;
  std::string_view encoded;
  parts.next(header);
  if (parts.done()) {
    return std::nullopt;
  }
  parts.next(encoded);
  if (parts.done()) {
    return std::nullopt;
  }
  std::optional<std::string> payload = decodeBase64(encoded);
  if (!payload) {
    return std::nullopt;
  }
  std::optional<util::JsonValue> claims = util::readLeadingValue(*payload);
  if (!claims || claims->kind != util::JsonValue::Kind::Object) {
    return std::nullopt;
  }
  const util::JsonValue* member = util::memberOf(*claims, "exp");
  if (member == nullptr) {
    return std::nullopt;
  }
  // A number, also written with an exponent ("1.0e9") or as a text; a whole number of seconds
  // between 1970 and the year 9999, else the expiry counts as unreadable.
  if (member->kind != util::JsonValue::Kind::Number &&
      member->kind != util::JsonValue::Kind::String) {
    return std::nullopt;
  }
  double seconds = 0;
  const char* begin = member->text.data();
  const char* end = begin + member->text.size();
  auto [next, error] = std::from_chars(begin, end, seconds);
  if (error != std::errc() || next != end || seconds != std::floor(seconds) || seconds < 0 ||
      seconds > static_cast<double>(latestExpiry)) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(seconds);
}

}  // namespace market
