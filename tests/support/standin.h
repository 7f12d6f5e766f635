#pragma once

// The stand-in market for tests: tools/standin/standin.js run as a child process with a test CA
// and a certificate for the community site made by the openssl command line, replies scripted
// per test, every request read back from its log. Stopped when the object goes.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/scratch.h"

namespace testsupport {

struct StandInOptions {
  StandInOptions() = default;
  StandInOptions(std::string alpnList, bool withProxy, int lifetime)
      : alpn(std::move(alpnList)), proxy(withProxy), lifetimeSeconds(lifetime) {}

  std::string alpn = "h2,http/1.1";  // "http/1.1" or "h2" alone forces that protocol
  bool proxy = false;                // also run the CONNECT proxy
  int lifetimeSeconds = 120;
  // The market model's state file: read at start when it exists, written after every request
  // the model answers, so that a stand-in started later with the same file goes on ("" none).
  std::string stateFile;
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

// One event line of the market model (see tools/standin/standin.js for the names and fields).
struct MarketEvent {
  std::string event;    // "created", "confirmation", "approved", "declined", "tooMany", ...
  int requestSeq = -1;  // the seq of the request it belongs to
  double timeMs = 0;
  // The other members: texts as they are, numbers in decimal, true/false, null as "".
  std::map<std::string, std::string> fields;
};

// An order the market model created ("created" event).
struct CreatedOrder {
  std::string buyOrderId;
  std::string hashName;
  long long price = 0;  // cents per unit: priceTotal / quantity rounded down
  long long priceTotal = 0;
  long long quantity = 0;
  std::string confirmationId;  // "" when the order needed no confirmation
  std::string kind;            // the result that created it: "accept", "8", "502", "drop", ...
  bool told = false;           // the reply said {"success":1,"buy_orderid":...}
  int requestSeq = -1;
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
  // The market model's events so far, in order.
  std::vector<MarketEvent> marketEvents() const;
  // The orders the market model created so far, in order.
  std::vector<CreatedOrder> createdOrders() const;

  void stop();

 private:
  ScratchDir dir_;
  std::string failure_;
  int pid_ = -1;
  int port_ = 0;
  int proxyPort_ = 0;
};

}  // namespace testsupport
