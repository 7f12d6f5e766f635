#include "market/client.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "market/reply_charset.h"
#include "platform/console.h"
#include "platform/system.h"
#include "util/ascii.h"
#include "util/quote.h"

namespace market {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr auto exchangeLimit = std::chrono::seconds(120);
constexpr long handshakeLimitMs = 10000;
constexpr int maxRequests = 10;
constexpr long idleConnectionSeconds = 90;
constexpr long maxIdleConnections = 100;

// Owners of libcurl's objects.
struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using StringList = std::unique_ptr<curl_slist, SlistDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

// Appends `line` to `list`; false when libcurl could not (the list is then as it was).
bool append(StringList& list, const std::string& line) {
  curl_slist* longer = curl_slist_append(list.get(), line.c_str());
  if (longer == nullptr) {
    return false;
  }
  static_cast<void>(list.release());  // now owned by `longer`
  list.reset(longer);
  return true;
}

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The parts of a URL that the cookie jar and the redirect loop need.
struct UrlParts {
  std::string url;  // normalised
  std::string scheme;
  std::string host;
  std::string path;
};

std::string urlPart(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  CURLUcode rc = curl_url_get(url, part, &text, 0);
  CurlText owned(text);
  return rc == CURLUE_OK && owned ? std::string(owned.get()) : std::string();
}

// Parses `url`, relative to `base` when given. Error: the parser's reason.
util::Result<UrlParts> parseUrl(const std::string& url, const std::string* base = nullptr) {
  UrlHandle handle(curl_url());
  if (!handle) {
    return util::makeError(curl_url_strerror(CURLUE_OUT_OF_MEMORY));
  }
  CURLUcode rc = CURLUE_OK;
  if (base != nullptr) {
    rc = curl_url_set(handle.get(), CURLUPART_URL, base->c_str(), 0);
  }
  if (rc == CURLUE_OK) {
    rc = curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0);
  }
  if (rc != CURLUE_OK) {
    return util::makeError(curl_url_strerror(rc));
  }
  return UrlParts{urlPart(handle.get(), CURLUPART_URL),
                  util::asciiLower(urlPart(handle.get(), CURLUPART_SCHEME)),
                  util::asciiLower(urlPart(handle.get(), CURLUPART_HOST)),
                  urlPart(handle.get(), CURLUPART_PATH)};
}

struct Exchange {
  std::string body;
  std::vector<std::string> headerLines;  // of the last header block (the final reply)
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  static_cast<Exchange*>(user)->body.append(data, size * count);
  return size * count;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  std::string line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
    line.pop_back();
  }
  // A status line starts a new block: a proxy's CONNECT reply or an interim 1xx comes first.
  if (line.rfind("HTTP/", 0) == 0) {
    exchange->headerLines.clear();
  }
  if (!line.empty()) {
    exchange->headerLines.push_back(line);
  }
  return size * count;
}

// Values of the reply headers named `name` (any letter case), in order.
std::vector<std::string> headerValues(const std::vector<std::string>& lines,
                                      std::string_view name) {
  std::vector<std::string> values;
  for (const std::string& line : lines) {
    size_t colon = line.find(':');
    if (colon == std::string::npos ||
        !util::equalsIgnoreAsciiCase(std::string_view(line).substr(0, colon), name)) {
      continue;
    }
    size_t start = line.find_first_not_of(" \t", colon + 1);
    values.push_back(start == std::string::npos ? std::string() : line.substr(start));
  }
  return values;
}

// CR and LF as spaces, blanks at either end dropped.
std::string cleanHeaderValue(std::string_view value) {
  std::string out(util::trimAscii(value));
  std::replace(out.begin(), out.end(), '\r', ' ');
  std::replace(out.begin(), out.end(), '\n', ' ');
  return out;
}

}  // namespace

std::string canonicalHeaderName(std::string_view name) {
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    c = upper ? util::toAsciiUpper(c) : util::toAsciiLower(c);
    upper = c == '-';
  }
  return out;
}

std::string encodeForm(const std::map<std::string, std::string>& form) {
  auto encode = [](std::string& out, std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    for (char c : text) {
      auto b = static_cast<unsigned char>(c);
      if (util::isAsciiAlpha(c) || util::isAsciiDigit(c) || c == '-' || c == '_' || c == '.' ||
          c == '~') {
        out.push_back(c);
      } else if (c == ' ') {
        out.push_back('+');
      } else {
        out.push_back('%');
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 0x0F]);
      }
    }
  };
  std::string out;
  for (const auto& [name, value] : form) {  // std::map keeps byte order of the names
    if (!out.empty()) {
      out.push_back('&');
    }
    encode(out, name);
    out.push_back('=');
    encode(out, value);
  }
  return out;
}

std::vector<std::string> headerLines(const std::map<std::string, std::string>& headers,
                                     const std::string& cookie, std::optional<size_t> bodyLength,
                                     bool& gzipAdded) {
  std::map<std::string, std::string> sorted;
  std::vector<std::string> lines;
  for (const auto& [name, value] : headers) {
    if (name == "Host" || name == "Content-Length") {
      continue;  // both belong to the transport
    }
    if (name == "User-Agent") {
      lines.insert(lines.begin(), name + ": " + value);
      continue;
    }
    sorted[name] = value;
  }
  if (bodyLength) {
    lines.push_back("Content-Length: " + std::to_string(*bodyLength));
    sorted.emplace("Content-Type", "application/x-www-form-urlencoded");
  } else {
    sorted.erase("Content-Type");
  }
  if (!cookie.empty()) {
    auto own = sorted.find("Cookie");
    sorted["Cookie"] =
        own == sorted.end() || own->second.empty() ? cookie : own->second + "; " + cookie;
  }
  gzipAdded = sorted.count("Accept-Encoding") == 0 && sorted.count("Range") == 0;
  for (const auto& [name, value] : sorted) {
    lines.push_back(name + ": " + value);
  }
  if (gzipAdded) {
    lines.push_back("Accept-Encoding: gzip");
  }
  return lines;
}

void Request::setHeader(std::string_view name, std::string_view value) {
  headers_[canonicalHeaderName(name)] = cleanHeaderValue(value);
}

void Request::setFormField(std::string_view name, std::string_view value) {
  form_[std::string(name)] = std::string(value);
}

Reply Request::post(const std::string& url) {
  return client_->send(*this, url);
}

// The lists libcurl reads during one hop.
struct HopLists {
  StringList headers;
  StringList connectTo;
};

struct Client::Impl {
  EasyHandle easy;  // null only when libcurl could not make one
  std::shared_ptr<CookieJar> jar = std::make_shared<CookieJar>();
  std::string proxy;    // "" = none
  std::string noProxy;  // hosts that bypass `proxy`
  std::string caFile;
  std::string connectTo;

  // Sets up the handle for one hop. `body` nothing = GET. Error: a list could not be built.
  util::Result<HopLists> prepare(const UrlParts& url, const Request& request,
                                 const std::optional<std::string>& body, long timeoutMs,
                                 Exchange& exchange, char* errorBuffer) {
    CURL* h = easy.get();
    // Reset keeps the live connections and the TLS session cache of the handle.
    curl_easy_reset(h);
    curl_easy_setopt(h, CURLOPT_URL, url.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, std::max(timeoutMs, 1L));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     std::max(std::min(timeoutMs, handshakeLimitMs), 1L));
    curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, idleConnectionSeconds);
    curl_easy_setopt(h, CURLOPT_MAXCONNECTS, maxIdleConnections);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(h, CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(h, CURLOPT_NOPROXY, noProxy.empty() ? nullptr : noProxy.c_str());
    // Revocation is checked where the TLS library does so (Schannel), but a revocation server
    // that cannot be reached (common behind local proxies) does not fail the request.
    long sslOptions = CURLSSLOPT_REVOKE_BEST_EFFORT;
    if (!caFile.empty()) {
      curl_easy_setopt(h, CURLOPT_CAINFO, caFile.c_str());
    } else {
      sslOptions |= CURLSSLOPT_NATIVE_CA;
    }
    curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, sslOptions);
    HopLists lists;
    if (!connectTo.empty()) {
      if (!append(lists.connectTo, connectTo)) {
        return util::makeError("out of memory");
      }
      curl_easy_setopt(h, CURLOPT_CONNECT_TO, lists.connectTo.get());
    }
    std::string cookie = jar->headerFor(url.host, url.path, url.scheme == "https");
    bool gzip = false;
    std::vector<std::string> lines = headerLines(
        request.headers(), cookie, body ? std::optional<size_t>(body->size()) : std::nullopt, gzip);
    // Encoding is decoded only when this client asked for it; the header itself is ours.
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, gzip ? "gzip" : nullptr);
    // Headers libcurl would add of its own accord.
    for (std::string name : {"Accept", "Expect", "Transfer-Encoding", "Connection"}) {
      if (request.headers().count(name) == 0) {
        lines.push_back(name + ":");
      }
    }
    for (const std::string& line : lines) {
      if (!append(lists.headers, line)) {
        return util::makeError("out of memory");
      }
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, lists.headers.get());
    if (body) {
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->c_str());
    } else {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    return lists;
  }
};

Client::Client() : impl_(std::make_unique<Impl>()) {
  initCurlOnce();
  impl_->easy.reset(curl_easy_init());
  auto env = [](const char* upper, const char* lowerName) {
    std::optional<std::string> value = platform::getEnv(upper);
    if (!value || value->empty()) {
      value = platform::getEnv(lowerName);
    }
    return value.value_or("");
  };
  impl_->proxy = env("HTTPS_PROXY", "https_proxy");
  impl_->noProxy = env("NO_PROXY", "no_proxy");
}

Client::~Client() = default;

Request Client::newRequest() {
  return Request(*this);
}

util::Status Client::setProxy(const std::string& proxyUrl) {
  UrlHandle handle(curl_url());
  CURLUcode rc =
      handle ? curl_url_set(handle.get(), CURLUPART_URL, proxyUrl.c_str(), CURLU_NON_SUPPORT_SCHEME)
             : CURLUE_OUT_OF_MEMORY;
  // A port out of range still names the proxy the user asked for: the requests then fail to
  // connect instead of going out without it.
  if (rc != CURLUE_OK && rc != CURLUE_BAD_PORT_NUMBER) {
    std::string text = "invalid proxy URL " + util::quote(proxyUrl) + ": " + curl_url_strerror(rc);
    platform::writeStdout(text + "\n");
    return util::makeError(text);
  }
  impl_->proxy = proxyUrl;
  impl_->noProxy.clear();
  return {};
}

void Client::setCookieJar(std::shared_ptr<CookieJar> jar) {
  impl_->jar = std::move(jar);
}

std::shared_ptr<CookieJar> Client::cookieJar() const {
  return impl_->jar;
}

void Client::setCaFileForTesting(const std::string& path) {
  impl_->caFile = path;
}

void Client::setConnectToForTesting(const std::string& mapping) {
  impl_->connectTo = mapping;
}

Reply Client::send(const Request& request, const std::string& url) {
  auto failure = [](const std::string& currentUrl, std::string body, const std::string& cause) {
    return Reply{std::move(body),
                 util::makeError("Post " + util::quote(currentUrl) + ": " + cause)};
  };
  util::Result<UrlParts> parsed = parseUrl(url);
  if (!parsed) {
    return failure(url, "", parsed.error().text);
  }
  if (!impl_->easy) {
    // A handle that could not be made at start-up may be possible now.
    impl_->easy.reset(curl_easy_init());
    if (!impl_->easy) {
      return failure(url, "", "could not set up a transfer (curl_easy_init failed)");
    }
  }
  CURL* easy = impl_->easy.get();
  UrlParts current = *parsed;
  std::string currentText = url;
  std::optional<std::string> body = encodeForm(request.form());
  const auto deadline = SteadyClock::now() + exchangeLimit;
  for (int hop = 1;; ++hop) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (left.count() <= 0) {
      return failure(currentText, "", "time limit of 120 seconds exceeded");
    }
    Exchange exchange;
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    util::Result<HopLists> lists = impl_->prepare(
        current, request, body, static_cast<long>(left.count()), exchange, errorBuffer);
    if (!lists) {
      return failure(currentText, "", lists.error().text);
    }
    CURLcode rc = curl_easy_perform(easy);
    // Cookies of every reply count, also of redirects and of replies cut short.
    std::vector<CookieSpec> cookies;
    auto now = std::chrono::system_clock::now();
    for (const std::string& value : headerValues(exchange.headerLines, "Set-Cookie")) {
      if (std::optional<CookieSpec> spec = parseSetCookie(value, now)) {
        cookies.push_back(std::move(*spec));
      }
    }
    if (!cookies.empty()) {
      impl_->jar->store(current.host, current.path, cookies, now);
    }
    if (rc != CURLE_OK) {
      std::string cause = errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(rc);
      return failure(currentText, std::move(exchange.body), cause);
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    std::vector<std::string> location = headerValues(exchange.headerLines, "Location");
    bool redirect =
        status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    if (redirect && !location.empty()) {
      if (hop >= maxRequests) {
        return failure(currentText, "", "stopped after 10 redirects");
      }
      util::Result<UrlParts> next = parseUrl(location.front(), &current.url);
      if (!next) {
        return failure(currentText, "",
                       "failed to parse Location header " + util::quote(location.front()) + ": " +
                           next.error().text);
      }
      current = *next;
      currentText = current.url;
      if (status != 307 && status != 308) {
        body.reset();  // continues as a GET without a body
      }
      continue;
    }
    const char* contentType = nullptr;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &contentType);
    return Reply{
        replyBodyToUtf8(contentType != nullptr ? contentType : "", std::move(exchange.body)),
        std::nullopt};
  }
}

}  // namespace market
