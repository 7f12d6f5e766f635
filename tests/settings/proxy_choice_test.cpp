#include "settings/proxy_choice.h"

#include <gtest/gtest.h>

namespace settings {
namespace {

TEST(ProxyText, Choices) {
  struct Case {
    std::int64_t httpProxy;
    std::optional<SystemProxy> system;
    std::string want;
    bool looksUp;
    std::string printed;
  };
  const Case cases[] = {
      {7890, SystemProxy{"p1", 1}, "http://127.0.0.1:7890", false, ""},
      {1, std::nullopt, "http://127.0.0.1:1", false, ""},
      {70000, std::nullopt, "http://127.0.0.1:70000", false, ""},
      {0, SystemProxy{"p1", 1}, "", false, ""},
      {-2, SystemProxy{"p1", 1}, "", false, ""},
      {INT64_MIN, SystemProxy{"p1", 1}, "", false, ""},
      {-1, SystemProxy{"p1", 3128}, "http://p1:3128", true,
       "当前系统代理配置，代理地址:p1 端口号:3128\n"},
      {-1, SystemProxy{"[::1]", 8080}, "http://[::1]:8080", true,
       "当前系统代理配置，代理地址:[::1] 端口号:8080\n"},
      {-1, std::nullopt, "", true, ""},
  };
  for (const Case& c : cases) {
    bool lookedUp = false;
    std::string printed;
    std::string text = proxyTextFor(
        c.httpProxy,
        [&] {
          lookedUp = true;
          return c.system;
        },
        [&](const std::string& line) { printed += line; });
    EXPECT_EQ(text, c.want) << c.httpProxy;
    EXPECT_EQ(lookedUp, c.looksUp) << c.httpProxy;
    EXPECT_EQ(printed, c.printed) << c.httpProxy;
  }
}

TEST(ProxyText, FromConfigValues) {
  struct {
    const char* file;
    const char* want;
    bool looksUp;
  } cases[] = {
      {"httpProxy: \"7890\"", "http://127.0.0.1:7890", false},
      {"httpProxy: 7890.9", "http://127.0.0.1:7890", false},
      {"httpProxy: 0x1ED2", "http://127.0.0.1:7890", false},
      {"httpProxy: true", "http://127.0.0.1:1", false},
      {"httpProxy: yes", "", false},
      {"httpProxy: \"7890 \"", "", false},
      {"httpProxy: -1.5", "http://sys:8", true},
      {"HTTPPROXY: -1", "http://sys:8", true},
      {"interval: 3", "", false},
  };
  for (const auto& c : cases) {
    auto config = decodeConfig(c.file);
    ASSERT_TRUE(config.ok()) << c.file;
    bool lookedUp = false;
    std::string text = proxyTextFor(
        config->getInt("httpProxy"),
        [&] {
          lookedUp = true;
          return std::optional<SystemProxy>(SystemProxy{"sys", 8});
        },
        [](const std::string&) {});
    EXPECT_EQ(text, c.want) << c.file;
    EXPECT_EQ(lookedUp, c.looksUp) << c.file;
  }
}

TEST(ChooseProxy, ReturnsTheProxyText) {
  EXPECT_EQ(chooseProxy(*decodeConfig("httpProxy: 7890")), "http://127.0.0.1:7890");
  EXPECT_EQ(chooseProxy(*decodeConfig("httpProxy: 0")), "");
  EXPECT_EQ(chooseProxy(*decodeConfig("")), "");
}

}  // namespace
}  // namespace settings
