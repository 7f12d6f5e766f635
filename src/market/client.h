#pragma once

// The HTTP client through which every market request goes: HTTPS over HTTP/1.1 or HTTP/2,
// redirects followed by its own loop with the cookie jar applied on every hop (only within
// https://steamcommunity.com: a redirect anywhere else ends the exchange), gzip decoding,
// reply bodies converted to UTF-8, one connection cache for the whole process. A POST is never
// sent twice by the client on its own when it may have been acted on: libcurl repeats a request
// on a fresh connection when a reused one dies before any reply byte, and the client stops that
// whenever the first attempt may have reached the server (a GET may be repeated). The one repeat
// it makes itself: an HTTP/2 server that closes the connection with GOAWAY names the last stream
// it processed, and a request on a later stream, never processed, goes again on a new connection
// (three times at most). A client, its requests and its cookie jar are used from one thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "market/connection.h"
#include "market/cookie_jar.h"
#include "util/error.h"

namespace market {

// The largest reply body the client takes, after decoding; a reply that grows beyond it is cut
// off at once (a small gzip body that would unpack to more included).
inline constexpr std::size_t maxReplyBytes = 16 * 1024 * 1024;
// The most Set-Cookie headers of one reply the cookie jar gets; later ones are ignored.
inline constexpr std::size_t maxSetCookiesPerReply = 50;
// The error text of a request ended by the abort check.
inline constexpr std::string_view requestAbortedText = "请求已中止";

// Why an exchange failed below the HTTP level, as libcurl's codes tell it.
enum class NetworkFailure {
  none,             // no such failure: a reply came, or the exchange ended for another reason
  proxyRefused,     // the proxy refused the connection (not running, wrong port)
  connectTimeout,   // no connection, tunnel or TLS handshake within the time limit: blocked
  tlsFailed,        // the TLS handshake or the certificate check failed (a proxy or an
                    // antivirus intercepting)
  nameNotResolved,  // the name of the host, or of the proxy, did not resolve
  other,            // any other failure below HTTP
};

// A request whose connection is not ready after this long is slow to connect (setSlowConnectHook).
inline constexpr std::chrono::milliseconds slowConnectAfter{5000};
// The longest one exchange (a request and the redirects it follows) takes, unless the request has
// a limit of its own (Request::setTimeLimit).
inline constexpr std::chrono::milliseconds requestTimeLimit{120000};

// How far the exchange in flight has come (Client::setProgressHook).
struct RequestProgress {
  std::uint64_t exchange = 0;         // the client's exchanges numbered from 1: a new number is a
                                      // new request
  std::chrono::milliseconds left{0};  // until the exchange's time limit
};

// What a request yields.
struct Reply {
  // The body of the final reply, in UTF-8 when its character set is known (possibly empty). After
  // a transport failure or an abort: what had arrived of it, as received; empty when the reply
  // was too large.
  std::string body;
  // Set when the exchange failed below the HTTP level ("Post \"URL\": cause", "Get ..."), when
  // the reply was too large (kind tooLarge), and when the abort check ended it (kind aborted, text
  // requestAbortedText). A status code never is an error.
  std::optional<util::Error> error;
  // The HTTP status of the final reply; 0 when no status line came.
  long status = 0;
  // The URL of the last request made, after the redirects followed.
  std::string finalUrl;
  // A redirect pointed at a path starting "/login": it was not followed, and `status`, `body`
  // and `finalUrl` are those of the redirecting reply.
  bool loginRedirect = false;
  // A redirect left https://steamcommunity.com: it was not followed, and `error` says where it
  // pointed.
  bool offSiteRedirect = false;
  // Set with `error` when the exchange failed below the HTTP level (the connection, the
  // transfer, a refused second sending, a time limit); none otherwise, also for an abort, a reply
  // too large and a redirect not followed.
  NetworkFailure failure = NetworkFailure::none;
  // True once a request of this exchange had gone out whole (the first or one after a
  // redirect) and the server did not say it left it unprocessed (an HTTP/2 GOAWAY naming an
  // earlier stream). With `error` set this means the server may have acted on it: the outcome is
  // unknown. False: no request reached the server whole, so none was acted on.
  bool sent = false;
};

class Client;

// One request: headers and form fields of its own, the client's settings and cookie jar.
class Request {
 public:
  // Sets a header under its canonical name; the value, with CR and LF as spaces and blanks at
  // either end dropped, replaces an earlier one.
  void setHeader(std::string_view name, std::string_view value);
  // Sets a form field, replacing an earlier value.
  void setFormField(std::string_view name, std::string_view value);
  // The longest the exchange may take, its redirects included: requestTimeLimit unless set; less
  // than a millisecond counts as one. The connection, a proxy's tunnel and the TLS handshake
  // take ten seconds at most within it.
  void setTimeLimit(std::chrono::milliseconds limit);
  // Sends `body` as it is instead of the form (its Content-Type set with setHeader).
  void setBody(std::string body) { body_ = std::move(body); }
  // Sends the form as a POST to `url` and reads the whole reply. Redirects: 301, 302 and 303
  // go on as a GET without a body, 307 and 308 repeat the POST; ten requests at most. A redirect
  // to a path starting "/login" is not followed (Reply::loginRedirect); one that leaves
  // https://steamcommunity.com (plain http, another host, another port) ends the exchange with
  // an error giving redirectRefusal's reason, `sent` set.
  Reply post(const std::string& url);
  // Sends a GET (the form is not used) to `url` and reads the whole reply, following redirects.
  Reply get(const std::string& url);

  const std::map<std::string, std::string>& headers() const { return headers_; }
  const std::map<std::string, std::string>& form() const { return form_; }
  std::chrono::milliseconds timeLimit() const { return timeLimit_; }
  const std::optional<std::string>& body() const { return body_; }

 private:
  friend class Client;
  explicit Request(Client& client) : client_(&client) {}

  Client* client_;
  std::map<std::string, std::string> headers_;
  std::map<std::string, std::string> form_;
  std::chrono::milliseconds timeLimit_ = requestTimeLimit;
  std::optional<std::string> body_;
};

class Client {
 public:
  // A client with its own empty cookie jar that connects directly.
  Client();
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  Request newRequest();

  // Sends every later request as `connection` says. A proxy the environment names goes to
  // libcurl as written, with its NO_PROXY exemptions; any other proxy URL must parse (a port out
  // of range still counts as the user's proxy). Error, the earlier connection staying:
  // "invalid proxy URL \"<url>\": <reason>".
  util::Status setConnection(const Connection& connection);
  const Connection& connection() const;

  void setCookieJar(std::shared_ptr<CookieJar> jar);
  std::shared_ptr<CookieJar> cookieJar() const;

  // For tests only: trust the certificates of `path` (PEM) instead of the system's, and reach
  // "host:port" at "address:port" ("steamcommunity.com:443:127.0.0.1:4430"; several such
  // mappings separated by commas).
  void setCaFileForTesting(const std::string& path);
  void setConnectToForTesting(const std::string& mapping);

  // Called once for a request whose connection (the connection itself, a proxy's tunnel, the TLS
  // handshake) is still not ready `after` it began, on the thread that sends, while the request
  // goes on; it may tell the user through what the client connects (connection()). An empty
  // function is never called.
  void setSlowConnectHook(std::chrono::milliseconds after, std::function<void()> hook);

  // Called while a request is under way, on the thread that sends, each time the client looks at
  // it (at least every 100 ms, as the abort check), with the time left before its limit; it may
  // tell the user how long the request can still take. An empty function is never called.
  void setProgressHook(std::function<void(const RequestProgress&)> hook);
  // The hook set last (empty when none), so that a step can add to it for a while.
  std::function<void(const RequestProgress&)> progressHook() const;

  // Polled while a request is under way (at least every 100 ms, and before each request goes
  // out); when it returns true the request ends at once with requestAbortedText. An empty
  // function never aborts.
  void setAbortCheck(std::function<bool()> check);

 private:
  friend class Request;
  enum class Method { Get, Post };
  Reply send(const Request& request, Method method, const std::string& url);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Why the client does not follow a redirect to `location` (resolved against `base`, the URL of
// the redirecting request): a Chinese reason for a target that is not https, not the community
// site's host or not port 443, the parser's reason for a Location that does not parse; nothing
// when the target stays within https://steamcommunity.com.
std::optional<std::string> redirectRefusal(const std::string& location, const std::string& base);

// "content-type" -> "Content-Type": the first letter and each letter after "-" in upper case,
// the rest in lower case.
std::string canonicalHeaderName(std::string_view name);

// The form as a query string: fields sorted by name, A-Z a-z 0-9 - _ . ~ as themselves, space
// as "+", every other byte as %XX.
std::string encodeForm(const std::map<std::string, std::string>& form);

// The header lines of one HTTP/1.1 request in wire order after Host: User-Agent, Content-Length,
// the others sorted by name, Accept-Encoding last. `cookie` is the jar's Cookie value ("" for
// none), `bodyLength` nothing for a request without a body. Each line is "Name: value".
std::vector<std::string> headerLines(const std::map<std::string, std::string>& headers,
                                     const std::string& cookie, std::optional<size_t> bodyLength,
                                     bool& gzipAdded);

}  // namespace market
