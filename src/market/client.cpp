#include "market/client.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "market/reply_charset.h"
#include "market/site.h"
#include "util/ascii.h"
#include "util/quote.h"

namespace market {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr auto exchangeLimit = std::chrono::seconds(120);
constexpr long handshakeLimitMs = 10000;
constexpr int maxRequests = 10;
// The most times one request goes again after an HTTP/2 server said it had not processed it.
constexpr int maxUnprocessedResends = 3;
constexpr long idleConnectionSeconds = 90;
constexpr long maxIdleConnections = 100;
// The longest wait for network activity before the abort check is polled again.
constexpr int abortPollMs = 100;
// The most header bytes of one hop's replies (interim and proxy replies included).
constexpr std::size_t maxHeaderBytes = 1024 * 1024;

// Owners of libcurl's objects.
struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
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
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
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
  std::string port;  // the scheme's default port when the URL names none
  std::string path;
};

std::string urlPart(CURLU* url, CURLUPart part, unsigned int flags = 0) {
  char* text = nullptr;
  CURLUcode rc = curl_url_get(url, part, &text, flags);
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
                  urlPart(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT),
                  urlPart(handle.get(), CURLUPART_PATH)};
}

// Why the client does not follow a redirect to `target`; nothing when it stays on the community
// site: https, its host, port 443.
std::optional<std::string> offSiteReason(const UrlParts& target) {
  const std::string shown = util::quote(target.url);
  if (target.scheme != "https") {
    return "重定向到了非 https 地址 " + shown + "，为保护登录信息未跟随";
  }
  if (target.host != communityHost) {
    return "重定向到了其他网站 " + shown + "，为保护登录信息未跟随";
  }
  if (target.port != "443") {
    return "重定向到了其他端口 " + shown + "，为保护登录信息未跟随";
  }
  return std::nullopt;
}

// What one hop (one request and its reply) gathers through libcurl's callbacks.
struct Exchange {
  CURL* easy = nullptr;
  const std::function<bool()>* abortCheck = nullptr;
  bool hasBody = false;  // a POST: never to be sent twice
  std::string body;
  std::vector<std::string> headerLines;  // of the last header block (the final reply)
  std::size_t headerBytes = 0;           // of every block
  bool bodyTooLarge = false;
  bool headersTooLarge = false;
  bool aborted = false;
  // libcurl sends a request again on a fresh connection when a reused one dies before any reply
  // byte came. `attempts` counts the times the request was about to go out; the request bytes
  // libcurl had counted at the latest such moment tell whether that attempt sent anything.
  int attempts = 0;
  long requestBytesAtStart = 0;
  bool repeatRefused = false;  // a second sending of a body that may have arrived was stopped
  // HTTP/2: the stream of the latest attempt (0 = not known), and the last stream a GOAWAY from
  // the server named as processed (nothing = no GOAWAY came). libcurl tells both only in its
  // informational texts.
  unsigned long streamId = 0;
  std::optional<unsigned long> goawayLastStream;

  bool abortRequested() {
    if (!aborted && abortCheck != nullptr && *abortCheck && (*abortCheck)()) {
      aborted = true;
    }
    return aborted;
  }
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  size_t length = size * count;
  // Decoded bytes arrive here, so a small compressed body that unpacks without end stops too.
  if (length > maxReplyBytes - exchange->body.size()) {
    exchange->bodyTooLarge = true;
    return 0;  // ends the transfer
  }
  exchange->body.append(data, length);
  return length;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  size_t length = size * count;
  exchange->headerBytes += length;
  if (exchange->headerBytes > maxHeaderBytes) {
    exchange->headersTooLarge = true;
    return 0;  // ends the transfer
  }
  std::string line(data, length);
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
  return length;
}

// The decimal number right after `key` in `text`; nothing when there is none.
std::optional<unsigned long> numberAfter(std::string_view text, std::string_view key) {
  size_t at = text.find(key);
  if (at == std::string_view::npos) {
    return std::nullopt;
  }
  at += key.size();
  unsigned long value = 0;
  size_t digits = 0;
  for (; at < text.size() && util::isAsciiDigit(text[at]) && digits < 10; ++at, ++digits) {
    value = value * 10 + static_cast<unsigned long>(text[at] - '0');
  }
  return digits > 0 ? std::optional<unsigned long>(value) : std::nullopt;
}

// libcurl's informational texts: the HTTP/2 stream a request goes out on ("Using Stream ID: 5
// (easy handle ...)") and a GOAWAY the server sent ("... GOAWAY, error=0, last_stream=3"). A
// libcurl that words them otherwise leaves both unknown, and a failed request stays an unclear
// outcome.
int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  if (type != CURLINFO_TEXT) {
    return 0;
  }
  auto* exchange = static_cast<Exchange*>(user);
  std::string_view text(data, size);
  if (std::optional<unsigned long> stream = numberAfter(text, "Using Stream ID: ")) {
    exchange->streamId = *stream;
  } else if (text.find("GOAWAY") != std::string_view::npos) {
    if (std::optional<unsigned long> last = numberAfter(text, "last_stream=")) {
      exchange->goawayLastStream = *last;
    }
  }
  return 0;
}

// Called by libcurl while the transfer runs; non-zero ends it.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Exchange*>(user)->abortRequested() ? 1 : 0;
}

// Called by libcurl on a connection, right before the request goes out on it.
int onRequestStart(void* user, char*, char*, int, int) {
  auto* exchange = static_cast<Exchange*>(user);
  long requestBytes = 0;
  curl_easy_getinfo(exchange->easy, CURLINFO_REQUEST_SIZE, &requestBytes);
  bool repeat = exchange->attempts++ > 0;
  if (repeat && exchange->hasBody && requestBytes > exchange->requestBytesAtStart) {
    // The earlier attempt got at least part of the request out, so the server may have it
    // whole. (Through a proxy the new tunnel's request counts too: then this errs on the side
    // of not sending.)
    exchange->repeatRefused = true;
    return CURL_PREREQFUNC_ABORT;
  }
  exchange->requestBytesAtStart = requestBytes;
  return exchange->abortRequested() ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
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

std::optional<std::string> redirectRefusal(const std::string& location, const std::string& base) {
  util::Result<UrlParts> target = parseUrl(location, &base);
  if (!target) {
    return "failed to parse Location header " + util::quote(location) + ": " + target.error().text;
  }
  return offSiteReason(*target);
}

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
  return client_->send(*this, Client::Method::Post, url);
}

Reply Request::get(const std::string& url) {
  return client_->send(*this, Client::Method::Get, url);
}

// The lists libcurl reads during one hop.
struct HopLists {
  StringList headers;
  StringList connectTo;
};

struct Client::Impl {
  // Declared before `multi`, so the connection cache goes first. Either is null only when
  // libcurl could not make it.
  EasyHandle easy;
  MultiHandle multi;  // holds the connection cache
  std::shared_ptr<CookieJar> jar = std::make_shared<CookieJar>();
  Connection connection;
  std::string caFile;
  std::string connectTo;
  std::function<bool()> abortCheck;

  // Makes the handles that are missing. Error: libcurl could not.
  util::Status ensureHandles() {
    if (!easy) {
      easy.reset(curl_easy_init());
    }
    if (!multi) {
      multi.reset(curl_multi_init());
      if (multi) {
        curl_multi_setopt(multi.get(), CURLMOPT_MAXCONNECTS, maxIdleConnections);
      }
    }
    if (!easy || !multi) {
      return util::makeError("could not set up a transfer (libcurl out of memory)");
    }
    return {};
  }

  // Sets up the handle for one hop. `body` nothing = GET. Error: a list could not be built.
  util::Result<HopLists> prepare(const UrlParts& url, const Request& request,
                                 const std::optional<std::string>& body, long timeoutMs,
                                 bool freshConnection, Exchange& exchange, char* errorBuffer) {
    CURL* h = easy.get();
    // Reset keeps the TLS session cache of the handle; the connections live in `multi`.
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
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &exchange);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, onRequestStart);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &exchange);
    curl_easy_setopt(h, CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
    // The informational texts reach onDebug only, never standard error.
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, onDebug);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, &exchange);
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, freshConnection ? 1L : 0L);
    // Empty texts, set, keep libcurl from reading the proxy variables of the environment itself.
    curl_easy_setopt(h, CURLOPT_PROXY, connection.proxyUrl.c_str());
    curl_easy_setopt(h, CURLOPT_NOPROXY, connection.noProxy.c_str());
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
      for (size_t start = 0; start <= connectTo.size();) {
        size_t comma = std::min(connectTo.find(',', start), connectTo.size());
        if (comma > start && !append(lists.connectTo, connectTo.substr(start, comma - start))) {
          return util::makeError("out of memory");
        }
        start = comma + 1;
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

  // Runs the prepared hop to its end, polling the abort check at least every abortPollMs.
  // `multiError` gets the cause when the multi interface itself failed.
  CURLcode perform(Exchange& exchange, std::string& multiError) {
    CURLMcode mc = curl_multi_add_handle(multi.get(), easy.get());
    if (mc != CURLM_OK) {
      multiError = curl_multi_strerror(mc);
      return CURLE_FAILED_INIT;
    }
    CURLcode result = CURLE_OK;
    for (bool done = false; !done;) {
      int running = 0;
      mc = curl_multi_perform(multi.get(), &running);
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy.get()) {
          result = message->data.result;
          done = true;
        }
      }
      if (done) {
        break;
      }
      if (mc == CURLM_OK && running == 0) {
        mc = CURLM_INTERNAL_ERROR;  // no transfer left and no result: never expected
      }
      if (mc == CURLM_OK && exchange.abortRequested()) {
        result = CURLE_ABORTED_BY_CALLBACK;  // removing the handle below ends the transfer
        break;
      }
      if (mc == CURLM_OK) {
        mc = curl_multi_poll(multi.get(), nullptr, 0, abortPollMs, nullptr);
      }
      if (mc != CURLM_OK) {
        multiError = curl_multi_strerror(mc);
        result = CURLE_FAILED_INIT;
        break;
      }
    }
    curl_multi_remove_handle(multi.get(), easy.get());
    return result;
  }
};

Client::Client() : impl_(std::make_unique<Impl>()) {
  initCurlOnce();
  // A handle libcurl cannot make now is tried again by the first request.
  static_cast<void>(impl_->ensureHandles());
}

Client::~Client() = default;

Request Client::newRequest() {
  return Request(*this);
}

util::Status Client::setConnection(const Connection& connection) {
  if (connection.via != Connection::Via::environmentProxy && !connection.proxyUrl.empty()) {
    UrlHandle handle(curl_url());
    CURLUcode rc = handle ? curl_url_set(handle.get(), CURLUPART_URL, connection.proxyUrl.c_str(),
                                         CURLU_NON_SUPPORT_SCHEME)
                          : CURLUE_OUT_OF_MEMORY;
    // A port out of range still names the proxy the user asked for: the requests then fail to
    // connect instead of going out without it.
    if (rc != CURLUE_OK && rc != CURLUE_BAD_PORT_NUMBER) {
      return util::makeError(
          util::ErrorKind::malformed,
          "invalid proxy URL " + util::quote(connection.proxyUrl) + ": " + curl_url_strerror(rc));
    }
  }
  impl_->connection = connection;
  return {};
}

const Connection& Client::connection() const {
  return impl_->connection;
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

void Client::setAbortCheck(std::function<bool()> check) {
  impl_->abortCheck = std::move(check);
}

Reply Client::send(const Request& request, Method method, const std::string& url) {
  Reply reply;
  reply.finalUrl = url;
  const std::string verb = method == Method::Post ? "Post " : "Get ";
  auto failure = [&reply, &verb](const std::string& cause) {
    reply.error = util::makeError(verb + util::quote(reply.finalUrl) + ": " + cause);
    return std::move(reply);
  };
  util::Result<UrlParts> parsed = parseUrl(url);
  if (!parsed) {
    return failure(parsed.error().text);
  }
  if (util::Status ready = impl_->ensureHandles(); !ready) {
    return failure(ready.error().text);
  }
  CURL* easy = impl_->easy.get();
  UrlParts current = *parsed;
  std::optional<std::string> body;
  if (method == Method::Post) {
    body = encodeForm(request.form());
  }
  const auto deadline = SteadyClock::now() + exchangeLimit;
  int unprocessedResends = 0;
  bool resendFresh = false;
  for (int hop = 1;; ++hop) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (left.count() <= 0) {
      return failure("time limit of 120 seconds exceeded");
    }
    Exchange exchange;
    exchange.easy = easy;
    exchange.abortCheck = &impl_->abortCheck;
    exchange.hasBody = body.has_value();
    if (exchange.abortRequested()) {
      reply.error = util::makeError(util::ErrorKind::aborted, std::string(requestAbortedText));
      return reply;
    }
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    util::Result<HopLists> lists =
        impl_->prepare(current, request, body, static_cast<long>(left.count()), resendFresh,
                       exchange, errorBuffer);
    resendFresh = false;
    if (!lists) {
      return failure(lists.error().text);
    }
    std::string multiError;
    CURLcode rc = impl_->perform(exchange, multiError);

    // An HTTP/2 server that closes the connection with GOAWAY names the last stream it
    // processed: a request on a later stream was never acted on, so it goes again, on a new
    // connection, and does not count as sent. One at or below it is left as it failed.
    long replyStatus = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &replyStatus);
    if (rc != CURLE_OK && !exchange.aborted && !exchange.repeatRefused && replyStatus == 0 &&
        exchange.goawayLastStream && exchange.streamId > *exchange.goawayLastStream) {
      if (unprocessedResends == maxUnprocessedResends) {
        return failure("服务器关闭了HTTP/2连接（GOAWAY），请求未被处理；已在新连接上重发" +
                       std::to_string(maxUnprocessedResends) + "次仍是如此");
      }
      ++unprocessedResends;
      resendFresh = true;
      --hop;  // the same request again, not a redirect
      continue;
    }

    // Whether this hop's request went out whole: request bytes counted since the last attempt
    // began, and the whole body taken.
    long requestBytes = 0;
    curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &requestBytes);
    curl_off_t uploaded = 0;
    curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &uploaded);
    bool hopSent = exchange.attempts > 0 && requestBytes > exchange.requestBytesAtStart &&
                   (!body || uploaded >= static_cast<curl_off_t>(body->size()));
    reply.sent = reply.sent || hopSent || exchange.repeatRefused;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    reply.status = status;

    // Cookies of every reply count, also of redirects and of replies cut short.
    std::vector<std::string> setCookies = headerValues(exchange.headerLines, "Set-Cookie");
    if (setCookies.size() > maxSetCookiesPerReply) {
      setCookies.resize(maxSetCookiesPerReply);
    }
    std::vector<CookieSpec> cookies;
    auto now = std::chrono::system_clock::now();
    for (const std::string& value : setCookies) {
      if (std::optional<CookieSpec> spec = parseSetCookie(value, now)) {
        cookies.push_back(std::move(*spec));
      }
    }
    if (!cookies.empty()) {
      impl_->jar->store(current.host, current.path, cookies, now);
    }

    if (rc != CURLE_OK) {
      if (exchange.aborted) {
        reply.body = std::move(exchange.body);
        reply.error = util::makeError(util::ErrorKind::aborted, std::string(requestAbortedText));
        return reply;
      }
      if (exchange.bodyTooLarge || exchange.headersTooLarge) {
        Reply cut = failure(exchange.bodyTooLarge ? "回复内容超过16 MiB，已停止接收"
                                                  : "回复头超过1 MiB，已停止接收");
        cut.error->kind = util::ErrorKind::tooLarge;
        return cut;
      }
      if (exchange.repeatRefused) {
        return failure("连接在回复前断开，请求可能已送达，未重发");
      }
      reply.body = std::move(exchange.body);
      if (!multiError.empty()) {
        return failure(multiError);
      }
      return failure(errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(rc));
    }

    const char* type = nullptr;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type);
    std::string contentType = type != nullptr ? type : "";
    std::vector<std::string> location = headerValues(exchange.headerLines, "Location");
    bool redirect =
        status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    if (redirect && !location.empty()) {
      util::Result<UrlParts> next = parseUrl(location.front(), &current.url);
      if (next && next->path.rfind("/login", 0) == 0) {
        // The session is not logged in: the caller decides what follows.
        reply.loginRedirect = true;
        reply.body = replyBodyToUtf8(contentType, std::move(exchange.body));
        return reply;
      }
      if (hop >= maxRequests) {
        return failure("stopped after 10 redirects");
      }
      if (!next) {
        return failure("failed to parse Location header " + util::quote(location.front()) + ": " +
                       next.error().text);
      }
      if (std::optional<std::string> reason = offSiteReason(*next)) {
        // Neither the form nor a cookie goes there. The redirecting reply came from the market
        // after the request reached it, so the outcome is left to the caller to settle.
        reply.body = std::move(exchange.body);
        reply.offSiteRedirect = true;
        return failure(*reason);
      }
      current = *next;
      reply.finalUrl = current.url;
      if (status != 307 && status != 308) {
        body.reset();  // continues as a GET without a body
      }
      continue;
    }
    reply.body = replyBodyToUtf8(contentType, std::move(exchange.body));
    return reply;
  }
}

}  // namespace market
