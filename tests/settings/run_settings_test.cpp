#include "settings/run_settings.h"

#include <gtest/gtest.h>

namespace settings {
namespace {

TEST(RunSettings, IntervalIsKeptAsRead) {
  for (auto [text, want] :
       {std::pair{"interval: -2.75", -2.75}, {"interval: 1e9", 1e9}, {"other: 1", 0.0}}) {
    auto config = decodeConfig(text);
    ASSERT_TRUE(config.ok());
    auto settings = runSettings(*config);
    ASSERT_TRUE(settings.ok()) << text;
    EXPECT_EQ(settings->intervalSeconds, want) << text;
  }
}

}  // namespace
}  // namespace settings
