#pragma once

// The HTTP client through which every market request goes: HTTPS over HTTP/1.1 or HTTP/2,
// redirects followed by its own loop with the cookie jar applied on every hop, gzip decoding,
// reply bodies converted to UTF-8, one connection cache for the whole process. A client, its
// requests and its cookie jar are used from one thread.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "market/cookie_jar.h"
#include "util/error.h"

namespace market {

// What a request yields: the reply body (possibly empty) and an error when the exchange failed
// below the HTTP level ("Post \"URL\": cause"). A status code never is an error.
struct Reply {
  std::string body;
  std::optional<util::Error> error;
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
  // Sends the form as a POST to `url` and reads the whole reply.
  Reply post(const std::string& url);

  const std::map<std::string, std::string>& headers() const { return headers_; }
  const std::map<std::string, std::string>& form() const { return form_; }

 private:
  friend class Client;
  explicit Request(Client& client) : client_(&client) {}

  Client* client_;
  std::map<std::string, std::string> headers_;
  std::map<std::string, std::string> form_;
};

class Client {
 public:
  // A client with its own empty cookie jar and the proxy of the environment (HTTPS_PROXY or
  // https_proxy, excluding NO_PROXY or no_proxy).
  Client();
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  Request newRequest();

  // Sends every later request through `proxyUrl`. A text that does not parse as a URL is
  // reported on standard output and the earlier proxy rule stays; the error carries the same
  // text.
  util::Status setProxy(const std::string& proxyUrl);

  void setCookieJar(std::shared_ptr<CookieJar> jar);
  std::shared_ptr<CookieJar> cookieJar() const;

  // For tests only: trust the certificates of `path` (PEM) instead of the system's, and reach
  // "host:port" at "address:port" ("steamcommunity.com:443:127.0.0.1:4430").
  void setCaFileForTesting(const std::string& path);
  void setConnectToForTesting(const std::string& mapping);

  // Sends the form of `request` as a POST to `url` and follows redirects: 301, 302 and 303 go on
  // as a GET without a body, 307 and 308 repeat the POST; ten requests at most.
  Reply send(const Request& request, const std::string& url);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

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
