#include "settings/proxy_choice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/console.h"
#include "support/process.h"
#include "support/scratch.h"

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

// The line printed for an httpProxy value that is not understood; `quoted` as the value shows.
std::string unrecognized(const std::string& quoted) {
  return "config.txt 中 httpProxy 的值 " + quoted +
         " 无法识别，本次不使用代理（可写端口号如 7890，或 127.0.0.1:7890、"
         "http://127.0.0.1:7890、socks5://127.0.0.1:1080）\n";
}

const std::string systemAnnounced = "当前系统代理配置，代理地址:sys 端口号:8\n";

TEST(ProxyText, FromConfigValues) {
  struct {
    const char* file;
    const char* want;
    bool looksUp;
    std::string printed;
  } cases[] = {
      // numbers keep their meaning: a local port, -1 for the system proxy, else none
      {"httpProxy: \"7890\"", "http://127.0.0.1:7890", false, ""},
      {"httpProxy: 7890.9", "http://127.0.0.1:7890", false, ""},
      {"httpProxy: \"7890.00\"", "http://127.0.0.1:7890", false, ""},
      {"httpProxy: 0x1ED2", "http://127.0.0.1:7890", false, ""},
      {"httpProxy: true", "http://127.0.0.1:1", false, ""},
      {"httpProxy: -1.5", "http://sys:8", true, systemAnnounced},
      {"HTTPPROXY: -1", "http://sys:8", true, systemAnnounced},
      {"httpProxy: \"-1\"", "http://sys:8", true, systemAnnounced},
      {"httpProxy: 0", "", false, ""},
      {"httpProxy: -2", "", false, ""},
      {"interval: 3", "", false, ""},
      {"httpProxy:", "", false, ""},
      {"httpProxy: ~", "", false, ""},
      {"httpProxy: \"\"", "", false, ""},
      // proxy addresses
      {"httpProxy: 127.0.0.1:7890", "http://127.0.0.1:7890", false, ""},
      {"httpProxy: localhost:7890", "http://localhost:7890", false, ""},
      {"httpProxy: \"[::1]:7890\"", "http://[::1]:7890", false, ""},
      {"httpProxy: http://127.0.0.1:7890", "http://127.0.0.1:7890", false, ""},
      {"httpProxy: 'socks5://127.0.0.1:1080'", "socks5://127.0.0.1:1080", false, ""},
      {"httpProxy: socks5h://proxy.lan:1080/", "socks5h://proxy.lan:1080", false, ""},
      // anything else: no proxy, and the user is told
      {"httpProxy: abc", "", false,
       "config.txt 中 httpProxy 的值 \"abc\" 无法识别，本次不使用代理（可写端口号如 7890，或 "
       "127.0.0.1:7890、http://127.0.0.1:7890、socks5://127.0.0.1:1080）\n"},
      {"httpProxy: yes", "", false, unrecognized("\"yes\"")},
      {"httpProxy: \"7890 \"", "", false, unrecognized("\"7890 \"")},
      {"httpProxy: \"7890.5\"", "", false, unrecognized("\"7890.5\"")},
      {"httpProxy: 127.0.0.1", "", false, unrecognized("\"127.0.0.1\"")},
      {"httpProxy: 127.0.0.1:0", "", false, unrecognized("\"127.0.0.1:0\"")},
      {"httpProxy: https://127.0.0.1:7890", "", false, unrecognized("\"https://127.0.0.1:7890\"")},
      {"httpProxy: 代理", "", false, unrecognized("\"代理\"")},
      {"httpProxy: \"a\\tb\"", "", false, unrecognized("\"a\\tb\"")},
      {"httpProxy: 2024-01-31", "", false, unrecognized("\"2024-01-31\"")},
      {"httpProxy: [7890, x]", "", false, unrecognized("\"[7890, x]\"")},
      {"httpProxy: {port: 7890}", "", false, unrecognized("\"{port: 7890}\"")},
  };
  for (const auto& c : cases) {
    auto config = decodeConfig(c.file);
    ASSERT_TRUE(config.ok()) << c.file << ": " << config.error().text;
    bool lookedUp = false;
    std::string printed;
    std::string text = proxyTextFor(
        config->find("httpProxy"),
        [&] {
          lookedUp = true;
          return std::optional<SystemProxy>(SystemProxy{"sys", 8});
        },
        [&](const std::string& line) { printed += line; });
    EXPECT_EQ(text, c.want) << c.file;
    EXPECT_EQ(lookedUp, c.looksUp) << c.file;
    EXPECT_EQ(printed, c.printed) << c.file;
  }
}

TEST(ChooseProxy, ReturnsTheProxyText) {
  EXPECT_EQ(chooseProxy(*decodeConfig("httpProxy: 7890")), "http://127.0.0.1:7890");
  EXPECT_EQ(chooseProxy(*decodeConfig("httpProxy: 0")), "");
  EXPECT_EQ(chooseProxy(*decodeConfig("")), "");
}

// --- chooseProxy with config.txt and the console of a real process ------------------------------

constexpr char childVariable[] = "BUYORDERS_CHOOSEPROXY_CHILD";
constexpr char answerStart[] = "[answer]\n";
constexpr char answerEnd[] = "[end of answer]\n";

// Run as a child by the tests below: reads config.txt in its working directory, chooses.
TEST(ChooseProxyChild, DISABLED_Run) {
  if (std::getenv(childVariable) == nullptr) {
    GTEST_SKIP();
  }
  util::Result<Config> config = readConfig();
  ASSERT_TRUE(config.ok()) << config.error().text;
  platform::writeStdout(answerStart);
  const std::string proxy = chooseProxy(*config);
  platform::writeStdout("[chosen: " + proxy + "]\n" + answerEnd);
}

// What the child printed while it chose, or what went wrong with it.
// The proxy variables are set to `httpProxyVariable` (or unset), the bypass variables unset; both
// letter cases alike, since Windows takes them for one variable.
std::string childConsole(const testsupport::ScratchDir& dir,
                         const std::optional<std::string>& httpProxyVariable = std::nullopt) {
  testsupport::ProcessSpec spec;
  spec.program = testsupport::binaryPath("tests/settings_proxy_choice_test");
  if (!std::filesystem::exists(spec.program)) {
    spec.program += ".exe";
  }
  spec.argv = {spec.program, "--gtest_filter=ChooseProxyChild.DISABLED_Run",
               "--gtest_also_run_disabled_tests"};
  spec.workDir = dir.path();
  spec.env["HTTP_PROXY"] = spec.env["http_proxy"] = httpProxyVariable;
  spec.env["NO_PROXY"] = spec.env["no_proxy"] = std::nullopt;
  spec.env[childVariable] = "1";
  spec.timeoutSeconds = 30;
  testsupport::ProcessResult r = testsupport::runProcess(spec);
  size_t start = r.out.find(answerStart);
  size_t end = r.out.find(answerEnd);
  if (r.timedOut || r.exitStatus != 0 || start == std::string::npos || end < start) {
    return "child failed: " + r.out + r.err;
  }
  start += std::string_view(answerStart).size();
  return r.out.substr(start, end - start);
}

TEST(ChooseProxy, ConfigFileToConsole) {
  struct {
    const char* file;
    std::string console;
  } cases[] = {
      {"httpProxy: 7890\n", "[chosen: http://127.0.0.1:7890]\n"},
      {"\xEF\xBB\xBF# 代理\r\nhttpProxy: socks5://127.0.0.1:1080\r\n",
       "[chosen: socks5://127.0.0.1:1080]\n"},
      {"httpProxy: 127.0.0.1:7890\ninterval: 1\n", "[chosen: http://127.0.0.1:7890]\n"},
      {"httpProxy: 0\n", "[chosen: ]\n"},
      {"interval: 1\n", "[chosen: ]\n"},
      {"httpProxy: 127.0.0.1：7890\n", unrecognized("\"127.0.0.1：7890\"") + "[chosen: ]\n"},
  };
  for (const auto& c : cases) {
    testsupport::ScratchDir dir;
    dir.write("config.txt", c.file);
    EXPECT_EQ(childConsole(dir), c.console) << c.file;
  }
}

TEST(ChooseProxy, SystemProxyIsAnnounced) {
  testsupport::ScratchDir dir;
  dir.write("config.txt", "httpProxy: -1\n");
  EXPECT_EQ(childConsole(dir, "http://p1:3128"),
            "当前系统代理配置，代理地址:p1 端口号:3128\n[chosen: http://p1:3128]\n");
}

}  // namespace
}  // namespace settings
