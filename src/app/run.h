#pragma once

// The run sequence of one start of the tool, and the settings only the test entry point gives.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app {

// Settings that only the test entry point gives, so that tests and the demo reach the stand-in
// market over real HTTPS. The shipped executable leaves them empty.
struct TestSettings {
  std::string caFile;     // trust this CA certificate (PEM) instead of the system's
  std::string connectTo;  // reach the market at another address ("host:port:address:port")
  // Shorter waits of the order trip than the shipped ones (orders::OrderTimings).
  std::optional<std::int64_t> confirmRepeatMillis;          // between repeats awaiting approval
  std::optional<std::vector<std::int64_t>> backoffSeconds;  // before each try when rate limited
  std::optional<std::int64_t> cancelLookMillis;  // between looks at a cancelled order's state
};

// Start-up in its fixed order: platform services and crash reporter, run log and crash capture,
// console input adjustment. Ends the process with status 1 when the run log or crash capture
// cannot be set up.
void startUp(const std::string& argv0);

// The run sequence, stage by stage, ending with the exit prompt. Returns the exit status.
int runSequence(const TestSettings& test = {});

// The banner line.
std::string banner();

// startUp, then runSequence.
int runMain(int argc, char** argv);

}  // namespace app
