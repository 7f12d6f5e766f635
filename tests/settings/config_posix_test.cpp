/*
 * Checks that loadConfig, pointed at an existing directory without a config file, names it in the
 * error with backslashes and double quotes escaped.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "settings/config.h"
#include "support/scratch.h"

namespace settings {
namespace {

using testsupport::ScratchDir;

// Backslashes and double quotes are ordinary name characters here.
TEST(LoadConfig, NotFoundQuotesTheDirectory) {
  ScratchDir scratch;
  const std::string odd = scratch.path() + "/a\\b \"c\" 配置";
  ASSERT_TRUE(std::filesystem::create_directory(odd));
  auto config = loadConfig(odd);
  ASSERT_FALSE(config.ok());
  std::string escaped;
  // The brackets belong to the quoted text, and the Chinese characters must pass through
  // unchanged.
  for (char c : "[" + odd + "]") {
    if (c == '\\' || c == '"') {
      escaped += '\\';
    }
    escaped += c;
  }
  EXPECT_EQ(config.error().text, "Config File \"config.txt\" Not Found in \"" + escaped + "\"");
}

}  // namespace
}  // namespace settings
