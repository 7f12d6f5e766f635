#pragma once

// The fixture of the Windows executable's own runs under Wine: the .exe of the Windows build that
// BUYORDERS_WINDOWS_BUILD_DIR names (scripts/windows/test.sh sets it), skipped without it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/e2e_fixture.h"
#include "support/standin.h"

namespace e2e {

class WineEndToEnd : public EndToEnd {
 protected:
  void SetUp() override {
    runOnWine();
    EndToEnd::SetUp();
  }

  // The Windows test program of the platform layer; its HoldChild test holds a file open.
  std::string platformTestProgram() const {
    return std::string(std::getenv("BUYORDERS_WINDOWS_BUILD_DIR")) + "/tests/platform_tests.exe";
  }

  static testsupport::StandInOptions http11() {
    testsupport::StandInOptions options;
    options.alpn = "http/1.1";
    return options;
  }
};

}  // namespace e2e
