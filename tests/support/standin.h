#pragma once

// The stand-in market for tests: tools/standin/standin.js run as a child process with a test CA
// and a certificate for the community site made by the openssl command line, replies scripted
// per test, every request read back from its log. Stopped when the object goes.

#include <string>
#include <utility>
#include <vector>

#include "support/scratch.h"

namespace testsupport {

struct StandInOptions {
  std::string alpn = "h2,http/1.1";  // "http/1.1" or "h2" alone forces that protocol
  bool proxy = false;                // also run the CONNECT proxy
  int lifetimeSeconds = 120;
};

// One request as the stand-in saw it.
struct LoggedRequest {
  bool proxy = false;  // a request to the CONNECT proxy
  int seq = -1;
  int connection = 0;  // the same number for requests on the same connection
  double timeMs = 0;   // when the stand-in received the request (milliseconds since 1970)
  std::string alpn;
  std::string httpVersion;  // "1.1" or "2.0"
  std::string method;
  std::string url;
  std::string requestLine;                                   // HTTP/1.1 only
  std::vector<std::pair<std::string, std::string>> headers;  // in wire order, bytes as sent
  std::string body;

  // The values of the headers named `name` (any letter case), in order.
  std::vector<std::string> values(const std::string& name) const;
};

class StandIn {
 public:
  explicit StandIn(StandInOptions options = {});
  ~StandIn();
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  // Empty when the stand-in runs; else what went wrong in starting it.
  const std::string& failure() const { return failure_; }
  int port() const { return port_; }
  int proxyPort() const { return proxyPort_; }
  // The test CA's certificate (PEM).
  std::string caFile() const { return dir_.file("ca.pem"); }
  // The mapping that sends https://steamcommunity.com to the stand-in.
  std::string connectTo() const;

  // Replaces the reply script (read anew for every request).
  void script(const std::string& json) const;
  // Every request logged so far.
  std::vector<LoggedRequest> requests() const;
  // The requests to the market itself, proxy requests left out.
  std::vector<LoggedRequest> marketRequests() const;

  void stop();

 private:
  ScratchDir dir_;
  std::string failure_;
  int pid_ = -1;
  int port_ = 0;
  int proxyPort_ = 0;
};

}  // namespace testsupport
