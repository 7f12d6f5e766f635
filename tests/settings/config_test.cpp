#include "settings/config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/console.h"
#include "platform/paths.h"
#include "platform/stderr_redirect.h"
#include "support/process.h"
#include "support/scratch.h"
#include "util/quote.h"
#include "util/runlog.h"

namespace settings {
namespace {

using testsupport::ScratchDir;

// `path` as the search directory shows in messages.
std::string searched(const std::string& path) {
  return cleanPath(path, platform::pathSeparator());
}

std::int64_t httpProxyIn(const ScratchDir& dir) {
  auto config = loadConfig(dir.path());
  EXPECT_TRUE(config.ok()) << (config.ok() ? "" : config.error().text);
  return config.ok() ? config->getInt("httpProxy") : -12345;
}

TEST(LoadConfig, CandidatesAreTriedInOrder) {
  const std::vector<std::string>& names = configCandidates();
  ASSERT_EQ(names.size(), 13u);
  EXPECT_EQ(names.front(), "config.txt.json");
  EXPECT_EQ(names.back(), "config.txt");
  // With candidates k..12 present, candidate k is the one read.
  for (size_t k = names.size(); k-- > 0;) {
    ScratchDir dir;
    for (size_t i = k; i < names.size(); ++i) {
      dir.write(names[i], "httpProxy: " + std::to_string(i + 1) + "\n");
    }
    EXPECT_EQ(httpProxyIn(dir), static_cast<std::int64_t>(k + 1)) << names[k];
  }
}

TEST(LoadConfig, YamlBeforePlainNameAndJsonObjectWorks) {
  {
    ScratchDir dir;
    dir.write("config.txt.yaml", "httpProxy: 7890\n");
    dir.write("config.txt", "httpProxy: [this does not decode\n");
    EXPECT_EQ(httpProxyIn(dir), 7890);
  }
  {
    ScratchDir dir;
    dir.write("config.txt.json", "{\n  \"httpProxy\": 7891,\n  \"interval\": 2.5\n}\n");
    auto config = loadConfig(dir.path());
    ASSERT_TRUE(config.ok()) << config.error().text;
    EXPECT_EQ(config->getInt("httpProxy"), 7891);
    EXPECT_EQ(config->getFloat("interval"), 2.5);
  }
}

TEST(LoadConfig, DirectoryWithCandidateNameIsSkipped) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.file("config.txt.json"));
  dir.write("config.txt", "httpProxy: 5\n");
  EXPECT_EQ(httpProxyIn(dir), 5);
}

TEST(LoadConfig, SearchDirectoryIsCleaned) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.file("sub"));
  dir.write("config.txt", "httpProxy: 6\n");
  auto config = loadConfig(dir.path() + "//sub/./..");
  ASSERT_TRUE(config.ok()) << config.error().text;
  EXPECT_EQ(config->getInt("httpProxy"), 6);

  auto missing = loadConfig(dir.path() + "/sub/.//");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text, "Config File \"config.txt\" Not Found in " +
                                      util::quote("[" + searched(dir.path() + "/sub") + "]"));
}

TEST(LoadConfig, DecodeErrorIsPrefixed) {
  ScratchDir dir;
  dir.write("config.txt", "httpProxy 7890\n");
  auto config = loadConfig(dir.path());
  ASSERT_FALSE(config.ok());
  EXPECT_EQ(config.error().text,
            "While parsing config: yaml: unmarshal errors:\n"
            "  line 1: cannot unmarshal !!str `httpProxy 7890` into a mapping");
}

std::string utf16(std::u16string_view text, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t c : text) {
    char hi = static_cast<char>(c >> 8);
    char lo = static_cast<char>(c & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
  return out;
}

TEST(LoadConfig, TextEncodings) {
  const std::u16string doc = u"# 代理端口\r\nhttpProxy: 7890\r\ninterval: 2.5\r\n";
  const std::string utf8 = "# 代理端口\r\nhttpProxy: 7890\r\ninterval: 2.5\r\n";
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"utf-8", utf8},
      {"utf-8 with BOM", "\xEF\xBB\xBF" + utf8},
      {"utf-16le with BOM", utf16(doc, false)},
      {"utf-16be with BOM", utf16(doc, true)},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write("config.txt", c.bytes);
    auto config = loadConfig(dir.path());
    ASSERT_TRUE(config.ok()) << c.name << ": " << config.error().text;
    EXPECT_EQ(config->getInt("httpProxy"), 7890) << c.name;
    EXPECT_EQ(config->getFloat("interval"), 2.5) << c.name;
  }

  // UTF-16 without a byte-order mark is not taken for UTF-16.
  ScratchDir dir;
  dir.write("config.txt", utf16(doc, false).substr(2));
  EXPECT_FALSE(loadConfig(dir.path()).ok());
}

TEST(LoadConfig, EmptyFileIsAnEmptyMapping) {
  for (const char* text : {"", "# only a comment\n", "\xEF\xBB\xBF", "---\n"}) {
    ScratchDir dir;
    dir.write("config.txt", text);
    auto config = loadConfig(dir.path());
    ASSERT_TRUE(config.ok()) << config.error().text;
    EXPECT_TRUE(config->entries.empty());
    EXPECT_EQ(config->getInt("httpProxy"), 0);
    EXPECT_EQ(config->getFloat("interval"), 0);
  }
}

TEST(Config, StoreIntervalKeepsTheValueAsRead) {
  for (auto [text, want] :
       {std::pair{"interval: -2.75", -2.75}, {"interval: 1e9", 1e9}, {"other: 1", 0.0}}) {
    orderInterval() = 99;
    auto config = decodeConfig(text);
    ASSERT_TRUE(config.ok());
    storeInterval(*config);
    EXPECT_EQ(orderInterval(), want) << text;
  }
}

TEST(CleanPath, Posix) {
  struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"/a/b", "/a/b"}, {"/a//b/", "/a/b"}, {"/a/./b/.", "/a/b"}, {"/a/b/../c", "/a/c"},
      {"/../a", "/a"},  {"/", "/"},         {"a/../..", ".."},    {"", "."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cleanPath(c.in, '/'), c.want) << c.in;
  }
}

TEST(CleanPath, Windows) {
  struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"C:\\Users\\me\\.", "C:\\Users\\me"},
      {"C:/Users//me/../you", "C:\\Users\\you"},
      {"C:\\", "C:\\"},
      {"\\\\server\\share\\dir\\..\\x", "\\\\server\\share\\x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cleanPath(c.in, '\\'), c.want) << c.in;
  }
}

// --- readConfig ends the process ---------------------------------------------------------------

constexpr char kChildVariable[] = "BUYORDERS_READCONFIG_CHILD";

// Run as a child by the tests below: the run log goes to standard error.
TEST(ReadConfigChild, DISABLED_Run) {
  if (std::getenv(kChildVariable) == nullptr) {
    GTEST_SKIP();
  }
  util::runLog().setSink({[](std::string_view line) {
                            // Byte for byte (a C stream would turn "\n" into "\r\n" on Windows).
                            platform::writeOriginalStderr(line);
                            return util::Status();
                          },
                          nullptr, nullptr});
  Config config = readConfig();
  platform::writeStdout(
      "\nreadConfig returned httpProxy=" + std::to_string(config.getInt("httpProxy")) + "\n");
}

testsupport::ProcessResult runChild(const std::string& workDir) {
  testsupport::ProcessSpec spec;
  spec.program = testsupport::binaryPath("tests/settings_config_test");
  if (!std::filesystem::exists(spec.program)) {
    spec.program += ".exe";
  }
  spec.argv = {spec.program, "--gtest_filter=ReadConfigChild.DISABLED_Run",
               "--gtest_also_run_disabled_tests"};
  spec.workDir = workDir;
  spec.env[kChildVariable] = "1";
  spec.timeoutSeconds = 30;
  return testsupport::runProcess(spec);
}

TEST(ReadConfig, MissingFileEndsTheProcessWithStatus1) {
  ScratchDir dir;
  testsupport::ProcessResult r = runChild(dir.path());
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitStatus, 1) << r.out << r.err;
  const std::string error =
      "Config File \"config.txt\" Not Found in " + util::quote("[" + searched(dir.path()) + "]");
  EXPECT_NE(r.out.find("解析配置文件出错: " + error + "\n"), std::string::npos) << r.out;
  std::string logged = "{\"level\":\"error\",\"error\":";
  util::appendJsonString(logged, error);
  EXPECT_EQ(r.out.find("readConfig returned"), std::string::npos);
  EXPECT_NE(r.err.find(logged + ",\"time\":"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(",\"message\":\"read config.txt error\"}\n"), std::string::npos) << r.err;
}

TEST(ReadConfig, BrokenFileEndsTheProcessWithStatus1) {
  ScratchDir dir;
  dir.write("config.txt", "httpProxy: 1\nhttpProxy: 1\n");
  testsupport::ProcessResult r = runChild(dir.path());
  EXPECT_EQ(r.exitStatus, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("解析配置文件出错: While parsing config: yaml: unmarshal errors:\n"
                       "  line 2: mapping key \"httpProxy\" already defined at line 1\n"),
            std::string::npos)
      << r.out;
}

TEST(ReadConfig, GoodFileReturns) {
  ScratchDir dir;
  dir.write("config.txt", "HTTPPROXY: 7890\n");
  testsupport::ProcessResult r = runChild(dir.path());
  EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("readConfig returned httpProxy=7890\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("解析配置文件出错"), std::string::npos);
}

}  // namespace
}  // namespace settings
