// The tool's run sequence with test settings for the market client, so that end-to-end tests and
// the demo can reach the stand-in market over real HTTPS:
//   BUYORDERS_TEST_CA_FILE     trust this CA certificate (PEM) instead of the system's
//   BUYORDERS_TEST_CONNECT_TO  reach the market at another address ("host:port:address:port")
// The shipped executable reads neither.
#include "app/run.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  app::startUp(argc > 0 ? argv[0] : "buyorders");
  app::TestSettings test;
  test.caFile = platform::getEnv("BUYORDERS_TEST_CA_FILE").value_or("");
  test.connectTo = platform::getEnv("BUYORDERS_TEST_CONNECT_TO").value_or("");
  return app::runSequence(test);
}
