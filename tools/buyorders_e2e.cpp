// The tool's own run sequence with two test settings for the market client, so that end-to-end
// tests and the demo can reach the stand-in market over real HTTPS:
//   BUYORDERS_TEST_CA_FILE     trust this CA certificate (PEM) instead of the system's
//   BUYORDERS_TEST_CONNECT_TO  reach the market at another address ("host:port:address:port")
// The shipped executable reads neither.
#include "app/run.h"
#include "market/session.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  app::startUp(argc > 0 ? argv[0] : "buyorders");
  if (auto ca = platform::getEnv("BUYORDERS_TEST_CA_FILE"); ca && !ca->empty()) {
    market::marketClient().setCaFileForTesting(*ca);
  }
  if (auto to = platform::getEnv("BUYORDERS_TEST_CONNECT_TO"); to && !to->empty()) {
    market::marketClient().setConnectToForTesting(*to);
  }
  return app::runSequence();
}
