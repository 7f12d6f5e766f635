/*
 * Checks how the httpProxy value of config.txt, the system's proxy and the environment's proxy
 * variables settle which proxy a connection uses and what the user is told about it. Most tests
 * stay in the process: they turn a number or a config text into a ProxySetting and pass it to
 * chooseConnection with a faked system lookup and faked variables. The last ones start the
 * settings_tests binary as a child in a scratch directory, so that the real config file,
 * environment and standard output take part. The child runs a disabled test that prints its answer
 * between two markers, and the parent cuts that part out and compares it.
 */
#include "settings/proxy_choice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "platform/console.h"
#include "support/process.h"
#include "support/scratch.h"

namespace settings {
namespace {

// No variable of the environment is set.
std::optional<std::string> noVariables(const std::string&) {
  return std::nullopt;
}

// chooseConnection's URL and its console lines, as printed ("\n" after each).
struct Chosen {
  // The URL is empty when the connection goes without a proxy.
  std::string url;
  bool lookedUp = false;
  std::string printed;
};

// With the default `env` no proxy variable is seen, so the result depends on the setting and the
// given system proxy alone, whatever the machine running the tests has set.
Chosen choose(const ProxySetting& setting, const std::optional<SystemProxy>& system,
              const EnvLookup& env = noVariables) {
  Chosen out;
  ProxyChoice choice = chooseConnection(
      setting,
      [&] {
        // The lookup is passed as a callable and notes that it was called; this is how the tests
        // tell "not asked" from "asked and found nothing".
        out.lookedUp = true;
        return system;
      },
      env);
  out.url = choice.connection.proxyUrl;
  for (const std::string& line : choice.lines) {
    out.printed += line + "\n";
  }
  return out;
}

// Printed for -1 when neither the system nor the environment names a proxy. With HTTPS_PROXY set,
// another line takes its place, as the environment test below shows.
const std::string noSystemProxyDirect =
    "httpProxy 为 -1，但没有找到系统代理，本次直连（不使用代理）\n";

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
      // no system proxy: the user is told that the connection is direct
      {-1, std::nullopt, "", true, noSystemProxyDirect},
  };
  for (const Case& c : cases) {
    Chosen chosen = choose(proxySettingFor(c.httpProxy), c.system);
    EXPECT_EQ(chosen.url, c.want) << c.httpProxy;
    EXPECT_EQ(chosen.lookedUp, c.looksUp) << c.httpProxy;
    EXPECT_EQ(chosen.printed, c.printed) << c.httpProxy;
  }
}

// HTTPS_PROXY applies when config.txt names no proxy and the system none; NO_PROXY goes with it
// only. Each variable is read in both letter cases, the upper first.
TEST(ProxyChoice, TheEnvironmentWhenConfigNamesNone) {
  // The two spellings of HTTPS_PROXY differ, so the URL tells which one was read. The bypass list
  // exists in lower case only and must be found by falling back to that spelling.
  std::map<std::string, std::string> variables = {{"HTTPS_PROXY", "http://env:1"},
                                                  {"https_proxy", "http://lower:2"},
                                                  {"no_proxy", "example.org"}};
  // The map is captured by reference, so the changes made to it after the table are seen by the
  // same lookup.
  const EnvLookup env = [&](const std::string& name) -> std::optional<std::string> {
    auto found = variables.find(name);
    return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
  };
  using Via = util::Connection::Via;
  struct Case {
    ProxySetting setting;
    std::optional<SystemProxy> system;
    Via source;
    std::string url;
    std::string noProxy;
    std::vector<std::string> lines;
  };
  // The order of precedence: a proxy named in config.txt wins, then for -1 the system's, and the
  // environment comes last. In the rows where the environment does not supply the proxy, its
  // bypass list must stay empty too.
  const Case cases[] = {
      {proxySettingFor(0), std::nullopt, Via::environmentProxy, "http://env:1", "example.org", {}},
      {proxySettingFor(7890), std::nullopt, Via::configProxy, "http://127.0.0.1:7890", "", {}},
      {proxySettingFor(-1),
       SystemProxy{"sys", 8},
       Via::systemProxy,
       "http://sys:8",
       "",
       {"当前系统代理配置，代理地址:sys 端口号:8"}},
      {proxySettingFor(-1),
       std::nullopt,
       Via::environmentProxy,
       "http://env:1",
       "example.org",
       {"httpProxy 为 -1，但没有找到系统代理；环境变量 HTTPS_PROXY 已设置，连接经由它指定的代理"}},
  };
  for (const Case& c : cases) {
    ProxyChoice choice = chooseConnection(
        c.setting, [&] { return c.system; }, env);
    EXPECT_EQ(choice.connection.via, c.source) << c.url;
    EXPECT_EQ(choice.connection.proxyUrl, c.url);
    EXPECT_EQ(choice.connection.noProxy, c.noProxy) << c.url;
    EXPECT_EQ(choice.lines, c.lines) << c.url;
  }
  variables.erase("HTTPS_PROXY");
  variables["HTTPS_PROXY"] = "";  // set but empty: the lower-case one counts
  EXPECT_EQ(chooseConnection(
                proxySettingFor(0), [] { return std::nullopt; }, env)
                .connection.proxyUrl,
            "http://lower:2");
  // With nothing set, 0 gives a direct connection without a word: the notice about a missing
  // system proxy belongs to -1 only.
  variables.clear();
  ProxyChoice direct = chooseConnection(
      proxySettingFor(0), [] { return std::nullopt; }, env);
  EXPECT_EQ(direct.connection.via, Via::direct);
  EXPECT_EQ(direct.connection.proxyUrl, "");
  EXPECT_TRUE(direct.lines.empty());
}

// The error for an httpProxy value that is not understood; `quoted` as the value shows.
std::string unrecognized(const std::string& quoted) {
  // `quoted` brings its own quotation marks. The "abc" row in the table below spells the full
  // message out instead of calling this, so the helper itself is checked against a literal.
  return "config.txt 中 httpProxy 的值 " + quoted +
         " 无法识别：可写端口号如 7890，或 127.0.0.1:7890、http://127.0.0.1:7890、"
         "socks5://127.0.0.1:1080；-1 表示使用系统代理，0 表示不使用代理";
}

// Matches the system proxy that the test below passes to `choose`, host "sys" and port 8.
const std::string systemAnnounced = "当前系统代理配置，代理地址:sys 端口号:8\n";

// Each row is a complete config text. Fractions of plain numbers are cut off, 7890.9 to 7890 and
// -1.5 to -1, and 0x1ED2 is 7890 in hexadecimal; a quoted number may only have zeros after the
// point. The key matches in any letter case, and a missing or empty value means no proxy. "yes"
// counts as text, while "true" counts as 1.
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
      // anything else stops the run before any order, naming the value
      {"httpProxy: abc", "", false,
       "config.txt 中 httpProxy 的值 \"abc\" 无法识别：可写端口号如 7890，或 127.0.0.1:7890、"
       "http://127.0.0.1:7890、socks5://127.0.0.1:1080；-1 表示使用系统代理，0 表示不使用代理"},
      {"httpProxy: 127.0.0.1：7890", "", false, unrecognized("\"127.0.0.1：7890\"")},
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
    // Rows with a bad value must decode as well: the value is refused by readProxySetting, not by
    // the parser.
    ASSERT_TRUE(config.ok()) << c.file << ": " << config.error().text;
    util::Result<ProxySetting> setting = readProxySetting(config->find("httpProxy"));
    // The `printed` field serves two purposes. A text starting this way marks a row whose value
    // must be refused, and `want` and `looksUp` are then not looked at; the announcement of the
    // system proxy begins differently and cannot be mistaken for it.
    if (c.printed.rfind("config.txt 中 httpProxy", 0) == 0) {
      ASSERT_FALSE(setting.ok()) << c.file;
      EXPECT_EQ(setting.error().text, c.printed) << c.file;
      continue;
    }
    ASSERT_TRUE(setting.ok()) << c.file << ": " << setting.error().text;
    // A system proxy is on offer in each row that gets here, so an empty URL means that it was not
    // used, not that there was none.
    Chosen chosen = choose(*setting, SystemProxy{"sys", 8});
    EXPECT_EQ(chosen.url, c.want) << c.file;
    EXPECT_EQ(chosen.lookedUp, c.looksUp) << c.file;
    EXPECT_EQ(chosen.printed, c.printed) << c.file;
  }
}

TEST(ChooseProxy, ReturnsTheProxyText) {
  auto url = [](const char* file) {
    // The decoded config is a temporary that lives until the end of this full expression, so what
    // `find` returns is still usable when readProxySetting gets it. Both results are dereferenced
    // unchecked, so pass only texts that decode and hold a valid value.
    return chooseConnection(
               *readProxySetting(decodeConfig(file)->find("httpProxy")),
               [] { return std::nullopt; }, noVariables)
        .connection.proxyUrl;
  };
  EXPECT_EQ(url("httpProxy: 7890"), "http://127.0.0.1:7890");
  EXPECT_EQ(url("httpProxy: 0"), "");
  EXPECT_EQ(url(""), "");
}

// --- chooseProxy with config.txt and the console of a real process ------------------------------

constexpr char childVariable[] = "BUYORDERS_CHOOSEPROXY_CHILD";
// The markers set the answer apart from what the test framework prints around it in the same
// output.
constexpr char answerStart[] = "[answer]\n";
constexpr char answerEnd[] = "[end of answer]\n";

// Run as a child by the tests below: reads config.txt in its working directory, chooses.
TEST(ChooseProxyChild, DISABLED_Run) {
  // Guards against a run that merely enables disabled tests: without the variable there is no
  // prepared config.txt to read.
  if (std::getenv(childVariable) == nullptr) {
    GTEST_SKIP();
  }
  util::Result<Config> config = readConfig();
  ASSERT_TRUE(config.ok()) << config.error().text;
  // Written only once the config has been read. If that fails, the start marker is missing and the
  // parent reports a failed child.
  platform::writeStdout(answerStart);
  util::Result<ProxySetting> setting = readProxySetting(config->find("httpProxy"));
  // A refused value is a valid answer here, so the test prints it and returns normally; the exit
  // status stays 0 and the parent can compare the message.
  if (!setting) {
    platform::writeStdout("[error: " + setting.error().text + "]\n" + answerEnd);
    return;
  }
  // Called without a lookup or variables, so the defaults are used. They depend on the state of
  // the process, which is why this runs in a child with an environment of its own.
  ProxyChoice choice = chooseConnection(*setting);
  for (const std::string& line : choice.lines) {
    platform::writeStdout(line + "\n");
  }
  platform::writeStdout("[chosen: " + choice.connection.proxyUrl + "]\n" + answerEnd);
}

// What the child printed while it chose, or what went wrong with it.
// The proxy variables are set to `httpProxyVariable` (or unset), the bypass variables unset; both
// letter cases alike, since Windows takes them for one variable.
std::string childConsole(const testsupport::ScratchDir& dir,
                         const std::optional<std::string>& httpProxyVariable = std::nullopt) {
  testsupport::ProcessSpec spec;
  spec.program = testsupport::binaryPath("tests/settings_tests");
  // On Windows the binary carries a suffix. It is added before argv is filled, so that argv[0]
  // names the same file.
  if (!std::filesystem::exists(spec.program)) {
    spec.program += ".exe";
  }
  // The filter alone would not do: the framework leaves out tests named DISABLED_ unless the
  // second flag is given.
  spec.argv = {spec.program, "--gtest_filter=ChooseProxyChild.DISABLED_Run",
               "--gtest_also_run_disabled_tests"};
  spec.workDir = dir.path();
  spec.env["HTTP_PROXY"] = spec.env["http_proxy"] = httpProxyVariable;
  spec.env["NO_PROXY"] = spec.env["no_proxy"] = std::nullopt;
  // Unset so that a proxy variable of the machine running the tests cannot step in where
  // config.txt names no proxy.
  spec.env["HTTPS_PROXY"] = spec.env["https_proxy"] = std::nullopt;
  spec.env[childVariable] = "1";
  spec.timeoutSeconds = 30;
  testsupport::ProcessResult r = testsupport::runProcess(spec);
  size_t start = r.out.find(answerStart);
  size_t end = r.out.find(answerEnd);
  // A failure is returned as text and not raised here. It matches no expected console, so the
  // caller's comparison fails and shows everything the child wrote.
  if (r.timedOut || r.exitStatus != 0 || start == std::string::npos || end < start) {
    return "child failed: " + r.out + r.err;
  }
  // Skips the start marker itself: found at position 10, its 9 characters put the answer at 19.
  start += std::string_view(answerStart).size();
  return r.out.substr(start, end - start);
}

// The second row starts with a UTF-8 byte order mark and a comment and uses "\r\n" line ends; none
// of these may end up in the key or the address.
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
      {"httpProxy: 127.0.0.1：7890\n", "[error: " + unrecognized("\"127.0.0.1：7890\"") + "]\n"},
  };
  for (const auto& c : cases) {
    // A fresh directory for each row, so that no config.txt is left over from the row before.
    testsupport::ScratchDir dir;
    dir.write("config.txt", c.file);
    EXPECT_EQ(childConsole(dir), c.console) << c.file;
  }
}

TEST(ChooseProxy, SystemProxyIsAnnounced) {
  testsupport::ScratchDir dir;
  dir.write("config.txt", "httpProxy: -1\n");
  // The child is given HTTP_PROXY, and with -1 in config.txt its address must be announced as the
  // system proxy. The announcement comes before the chosen URL because the lines are printed
  // first.
  EXPECT_EQ(childConsole(dir, "http://p1:3128"),
            "当前系统代理配置，代理地址:p1 端口号:3128\n[chosen: http://p1:3128]\n");
}

}  // namespace
}  // namespace settings
