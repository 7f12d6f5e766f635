// The HTTP client: the redirect loop, the cookies sent and taken, the bounded reply.

#include "market/client.h"

#include <algorithm>
#include <chrono>

#include "market/client_transfer.h"
#include "market/reply_charset.h"
#include "market/site.h"
#include "util/ascii.h"
#include "util/hex.h"
#include "util/quote.h"

namespace market {
namespace {

using namespace detail;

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
    for (char c : text) {
      auto b = static_cast<unsigned char>(c);
      if (util::isAsciiAlpha(c) || util::isAsciiDigit(c) || c == '-' || c == '_' || c == '.' ||
          c == '~') {
        out.push_back(c);
      } else if (c == ' ') {
        out.push_back('+');
      } else {
        out.push_back('%');
        util::appendHex(out, b, 2, util::HexCase::upper);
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

void Request::setTimeLimit(std::chrono::milliseconds limit) {
  timeLimit_ = std::max(limit, std::chrono::milliseconds(1));
}

Reply Request::post(const std::string& url) {
  return client_->send(*this, Client::Method::Post, url);
}

Reply Request::get(const std::string& url) {
  return client_->send(*this, Client::Method::Get, url);
}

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

void Client::setSlowConnectHook(std::chrono::milliseconds after, std::function<void()> hook) {
  impl_->slowConnectAfter = after;
  impl_->slowConnectHook = std::move(hook);
}

void Client::setProgressHook(std::function<void(const RequestProgress&)> hook) {
  impl_->progressHook = std::move(hook);
}

std::function<void(const RequestProgress&)> Client::progressHook() const {
  return impl_->progressHook;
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
    body = request.body() ? *request.body() : encodeForm(request.form());
  }
  const std::chrono::milliseconds limit = request.timeLimit();
  const auto deadline = SteadyClock::now() + limit;
  const std::uint64_t number = ++impl_->exchanges;
  int unprocessedResends = 0;
  bool slowReported = false;  // the slow-connect hook was called for this exchange
  bool resendFresh = false;
  for (int hop = 1;; ++hop) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (left.count() <= 0) {
      reply.failure = NetworkFailure::other;
      return failure(
          limit.count() % 1000 == 0
              ? "time limit of " + std::to_string(limit.count() / 1000) + " seconds exceeded"
              : "time limit of " + std::to_string(limit.count()) + " milliseconds exceeded");
    }
    Exchange exchange;
    exchange.easy = easy;
    exchange.progress.exchange = number;
    exchange.deadline = deadline;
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
    CURLcode rc = impl_->perform(exchange, multiError, slowReported);

    // An HTTP/2 server that closes the connection with GOAWAY names the last stream it
    // processed: a request on a later stream was never acted on, so it goes again, on a new
    // connection, and does not count as sent. One at or below it is left as it failed.
    long replyStatus = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &replyStatus);
    if (rc != CURLE_OK && !exchange.aborted && !exchange.repeatRefused && replyStatus == 0 &&
        exchange.goawayLastStream && exchange.streamId > *exchange.goawayLastStream) {
      if (unprocessedResends == maxUnprocessedResends) {
        reply.failure = NetworkFailure::other;
        return failure("服务器关闭了HTTP/2连接（GOAWAY），请求未被处理；已在新连接上重发" +
                       std::to_string(maxUnprocessedResends) + "次仍是如此");
      }
      ++unprocessedResends;
      resendFresh = true;
      --hop;  // the same request again, not a redirect
      continue;
    }

    // Whether this hop's request went out whole: its latest attempt's headers out, and its
    // whole body.
    bool hopSent = exchange.attempts > 0 && exchange.attemptHeaderBytes > 0 &&
                   (!body || exchange.attemptBodyBytes >= body->size());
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
      reply.failure = NetworkFailure::other;
      if (exchange.repeatRefused) {
        return failure("连接在回复前断开，请求可能已送达，未重发");
      }
      reply.body = std::move(exchange.body);
      if (!multiError.empty()) {
        return failure(multiError);
      }
      reply.failure = failureOf(rc, !impl_->connection.proxyUrl.empty(), exchange.attempts > 0);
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
