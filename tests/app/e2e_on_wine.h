#pragma once

// A suite of shared end-to-end cases run with the Windows executable under Wine, over HTTP/1.1
// (libcurl turns ALPN off under Wine). Skipped unless BUYORDERS_WINDOWS_BUILD_DIR names the
// Windows build (scripts/windows/test.sh sets it).

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/standin.h"

namespace e2e {

template <class Cases>
class OnWine : public Cases {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("BUYORDERS_WINDOWS_BUILD_DIR");
    if (dir == nullptr || *dir == '\0') {
      GTEST_SKIP() << "BUYORDERS_WINDOWS_BUILD_DIR is not set";
    }
    this->programSource_ = std::string(dir) + "/buyorders-e2e.exe";
    this->programName_ = "buyorders-e2e.exe";
    this->launcher_ = {"/usr/bin/wine"};
    Cases::SetUp();
  }

  testsupport::StandInOptions standInOptions() override {
    testsupport::StandInOptions options;
    options.alpn = "http/1.1";
    return options;
  }
};

}  // namespace e2e
