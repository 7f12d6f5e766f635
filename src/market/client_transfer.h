#pragma once

// The client's transfer over libcurl, shared by its two files: the handles and their settings for
// one hop (one request and its reply), the callbacks that gather the reply, and the run of a hop
// to its end. The redirect loop and the cookie jar's part are in client.cpp.

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "market/client.h"

namespace market {
namespace detail {

using SteadyClock = std::chrono::steady_clock;

inline constexpr long handshakeLimitMs = 10000;
inline constexpr int maxRequests = 10;
// The most times one request goes again after an HTTP/2 server said it had not processed it.
inline constexpr int maxUnprocessedResends = 3;
inline constexpr long idleConnectionSeconds = 90;
inline constexpr long maxIdleConnections = 100;
// The longest wait for network activity before the abort check is polled again.
inline constexpr int abortPollMs = 100;
// The most header bytes of one hop's replies (interim and proxy replies included).
inline constexpr std::size_t maxHeaderBytes = 1024 * 1024;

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
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using StringList = std::unique_ptr<curl_slist, SlistDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// libcurl's one-time global initialisation.
void initCurlOnce();

// The parts of a URL that the cookie jar and the redirect loop need.
struct UrlParts {
  std::string url;  // normalised
  std::string scheme;
  std::string host;
  std::string port;  // the scheme's default port when the URL names none
  std::string path;
};

// Parses `url`, relative to `base` when given. Error: the parser's reason.
util::Result<UrlParts> parseUrl(const std::string& url, const std::string* base = nullptr);

// What one hop (one request and its reply) gathers through libcurl's callbacks.
struct Exchange {
  CURL* easy = nullptr;
  const std::function<bool()>* abortCheck = nullptr;
  RequestProgress progress;          // its `left` set as the hop goes on
  SteadyClock::time_point deadline;  // of the whole exchange
  bool hasBody = false;              // a POST: never to be sent twice
  std::string body;
  std::vector<std::string> headerLines;  // of the last header block (the final reply)
  std::size_t headerBytes = 0;           // of every block
  bool bodyTooLarge = false;
  bool headersTooLarge = false;
  bool aborted = false;
  // libcurl sends a request again on a fresh connection when a reused one dies before any reply
  // byte came. `attempts` counts the times the request was about to go out (libcurl's
  // pre-request callback); the bytes of the latest attempt's request are those libcurl's debug
  // callback reports as sent request headers and body (by the type of what it reports, never its
  // text) from then on. A new connection's set-up ends the counting, so the request of a proxy's
  // tunnel (CONNECT) never counts as this request going out.
  int attempts = 0;
  bool counting = false;
  std::uint64_t attemptHeaderBytes = 0;
  std::uint64_t attemptBodyBytes = 0;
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

// The lists libcurl reads during one hop.
struct HopLists {
  StringList headers;
  StringList connectTo;
};

// The cause of a failed transfer: `rc` libcurl's result, `viaProxy` whether a proxy was in use,
// `requestOut` whether the request had started to go out (a time limit after that is no
// connection timeout).
NetworkFailure failureOf(CURLcode rc, bool viaProxy, bool requestOut);

}  // namespace detail

struct Client::Impl {
  // Declared before `multi`, so the connection cache goes first. Either is null only when
  // libcurl could not make it.
  detail::EasyHandle easy;
  detail::MultiHandle multi;  // holds the connection cache
  std::shared_ptr<CookieJar> jar = std::make_shared<CookieJar>();
  Connection connection;
  std::string caFile;
  std::string connectTo;
  std::function<bool()> abortCheck;
  std::function<void()> slowConnectHook;
  std::chrono::milliseconds slowConnectAfter = market::slowConnectAfter;
  std::function<void(const RequestProgress&)> progressHook;
  std::uint64_t exchanges = 0;  // numbers each exchange for the progress hook

  // Makes the handles that are missing. Error: libcurl could not.
  util::Status ensureHandles();

  // Sets up the handle for one hop. `body` nothing = GET. Error: a list could not be built.
  util::Result<detail::HopLists> prepare(const detail::UrlParts& url, const Request& request,
                                         const std::optional<std::string>& body, long timeoutMs,
                                         bool freshConnection, detail::Exchange& exchange,
                                         char* errorBuffer);

  // Runs the prepared hop to its end, polling the abort check, and calling the progress hook, at
  // least every abortPollMs.
  // `multiError` gets the cause when the multi interface itself failed. Calls the slow-connect
  // hook when the request has not gone out after slowConnectAfter, unless `slowReported` says it
  // was called for this exchange already (and then sets it).
  CURLcode perform(detail::Exchange& exchange, std::string& multiError, bool& slowReported);
};

}  // namespace market
