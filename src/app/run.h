#pragma once

#include <string>

namespace app {

// Start-up in its fixed order: platform services and crash reporter, run log and crash capture,
// console input adjustment. Ends the process with status 1 when the run log or crash capture
// cannot be set up.
void startUp(const std::string& argv0);

// The run sequence, stage by stage, ending with the exit prompt. Returns the exit status.
int runSequence();

// The banner line.
std::string banner();

// startUp, then runSequence.
int runMain(int argc, char** argv);

}  // namespace app
