// One transfer over libcurl: its handle and settings, the reply's bounds and a failure's cause.

#include "market/client_transfer.h"

#include <algorithm>
#include <mutex>

#include "util/ascii.h"

namespace market {
namespace detail {
namespace {

struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};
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

std::string urlPart(CURLU* url, CURLUPart part, unsigned int flags = 0) {
  char* text = nullptr;
  CURLUcode rc = curl_url_get(url, part, &text, flags);
  CurlText owned(text);
  return rc == CURLUE_OK && owned ? std::string(owned.get()) : std::string();
}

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
  auto* exchange = static_cast<Exchange*>(user);
  // The request going out, told by the kind of data libcurl hands over.
  if (type == CURLINFO_HEADER_OUT || type == CURLINFO_DATA_OUT) {
    if (exchange->counting) {
      (type == CURLINFO_HEADER_OUT ? exchange->attemptHeaderBytes : exchange->attemptBodyBytes) +=
          size;
    }
    return 0;
  }
  if (type != CURLINFO_TEXT) {
    return 0;
  }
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

// Called by libcurl for each socket it makes, before it connects: a new connection is being set
// up (and, through a proxy, its tunnel asked for), which is no part of the request.
int onSocketMade(void* user, curl_socket_t, curlsocktype) {
  static_cast<Exchange*>(user)->counting = false;
  return CURL_SOCKOPT_OK;
}

// Called by libcurl on a connection, right before the request goes out on it.
int onRequestStart(void* user, char*, char*, int, int) {
  auto* exchange = static_cast<Exchange*>(user);
  bool repeat = exchange->attempts++ > 0;
  if (repeat && exchange->hasBody &&
      exchange->attemptHeaderBytes + exchange->attemptBodyBytes > 0) {
    // The earlier attempt got at least part of the request out, so the server may have it
    // whole.
    exchange->repeatRefused = true;
    exchange->counting = false;
    return CURL_PREREQFUNC_ABORT;
  }
  exchange->attemptHeaderBytes = 0;
  exchange->attemptBodyBytes = 0;
  exchange->counting = true;
  return exchange->abortRequested() ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
}

}  // namespace

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

util::Result<UrlParts> parseUrl(const std::string& url, const std::string* base) {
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

NetworkFailure failureOf(CURLcode rc, bool viaProxy, bool requestOut) {
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return NetworkFailure::nameNotResolved;
    case CURLE_COULDNT_CONNECT:
      // Through a proxy this is the connection to the proxy; its tunnel failing is another code.
      return viaProxy ? NetworkFailure::proxyRefused : NetworkFailure::other;
    case CURLE_OPERATION_TIMEDOUT:
      return requestOut ? NetworkFailure::other : NetworkFailure::connectTimeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
      return NetworkFailure::tlsFailed;
    default:
      return NetworkFailure::other;
  }
}

}  // namespace detail

using namespace detail;

util::Status Client::Impl::ensureHandles() {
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

util::Result<HopLists> Client::Impl::prepare(const UrlParts& url, const Request& request,
                                             const std::optional<std::string>& body, long timeoutMs,
                                             bool freshConnection, Exchange& exchange,
                                             char* errorBuffer) {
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
  curl_easy_setopt(h, CURLOPT_SOCKOPTFUNCTION, onSocketMade);
  curl_easy_setopt(h, CURLOPT_SOCKOPTDATA, &exchange);
  curl_easy_setopt(h, CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
  // What libcurl reports reaches onDebug only, never standard error: the kind of each piece
  // tells when the request goes out.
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

CURLcode Client::Impl::perform(Exchange& exchange, std::string& multiError, bool& slowReported) {
  const auto started = SteadyClock::now();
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
    // No attempt began sending yet: still connecting (or tunnelling, or in the TLS handshake).
    if (mc == CURLM_OK && !slowReported && slowConnectHook && exchange.attempts == 0 &&
        SteadyClock::now() - started >= slowConnectAfter) {
      slowReported = true;
      slowConnectHook();
    }
    if (mc == CURLM_OK && progressHook) {
      exchange.progress.left = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            exchange.deadline - SteadyClock::now()),
                                        std::chrono::milliseconds(0));
      progressHook(exchange.progress);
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

}  // namespace market
