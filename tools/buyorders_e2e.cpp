// The tool's run sequence with test settings for the market client, so that end-to-end tests and
// the demo can reach the stand-in market over real HTTPS:
//   BUYORDERS_TEST_CA_FILE     trust this CA certificate (PEM) instead of the system's
//   BUYORDERS_TEST_CONNECT_TO  reach the market at another address ("host:port:address:port")
// and wait less than the shipped tool does:
//   BUYORDERS_TEST_CONFIRM_REPEAT_MS  milliseconds between repeats while an approval is awaited
//   BUYORDERS_TEST_BACKOFF_SECONDS    the waits when rate limited, comma-separated ("1,2")
//   BUYORDERS_TEST_CANCEL_LOOK_MS     milliseconds between looks at a cancelled order's state
// The shipped executable reads none of them.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/init.h"
#include "app/run.h"
#include "platform/system.h"

namespace {

std::optional<std::int64_t> number(std::string_view text) {
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 0) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::vector<std::int64_t>> numbers(std::string_view text) {
  std::vector<std::int64_t> out;
  for (;;) {
    const std::size_t comma = text.find(',');
    auto value = number(text.substr(0, comma));
    if (!value) {
      return std::nullopt;
    }
    out.push_back(*value);
    if (comma == std::string_view::npos) {
      return out;
    }
    text.remove_prefix(comma + 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  app::startUp(argc > 0 ? argv[0] : "buyorders");
  app::TestSettings test;
  test.caFile = platform::getEnv("BUYORDERS_TEST_CA_FILE").value_or("");
  test.connectTo = platform::getEnv("BUYORDERS_TEST_CONNECT_TO").value_or("");
  if (auto repeat = platform::getEnv("BUYORDERS_TEST_CONFIRM_REPEAT_MS")) {
    test.confirmRepeatMillis = number(*repeat);
  }
  if (auto look = platform::getEnv("BUYORDERS_TEST_CANCEL_LOOK_MS")) {
    test.cancelLookMillis = number(*look);
  }
  if (auto backoff = platform::getEnv("BUYORDERS_TEST_BACKOFF_SECONDS")) {
    test.backoffSeconds = numbers(*backoff);
  }
  const int status = app::runSequence(test);
  app::closeCrashLog();
  return status;
}
