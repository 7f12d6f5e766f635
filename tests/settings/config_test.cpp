/*
 * Exercises the way from a config file on disk to typed values: which candidate name wins, how the
 * bytes are decoded, which errors and warnings come out, and how paths are cleaned. Many tests
 * write into a fresh ScratchDir and call loadConfig on it. readConfig takes no directory, so its
 * tests start this test binary again as a child in the directory they want. That child runs one
 * disabled test, which prints an answer closed by a marker; the parent cuts it out of the output
 * and compares it.
 */
#include "settings/config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/paths.h"
#include "platform/stderr_redirect.h"
#include "support/process.h"
#include "support/scratch.h"
#include "util/quote.h"

namespace settings {
namespace {

using testsupport::ScratchDir;

// `path` as the search directory shows in messages.
std::string searched(const std::string& path) {
  // Messages show the search directory in its cleaned form, so the expected text has to go through
  // the same cleaning.
  return cleanPath(path, platform::pathSeparator());
}

// Returns httpProxy as loaded from `dir`. A failed load is recorded by EXPECT_TRUE and yields
// -12345, a number no test here expects, so the caller can go on without touching a value that
// does not exist.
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
      // Each file holds its own position plus one, so the number read tells which file was read:
      // with k = 11 the last two files hold 12 and 13, and 12 must come back.
      dir.write(names[i], "httpProxy: " + std::to_string(i + 1) + "\n");
    }
    EXPECT_EQ(httpProxyIn(dir), static_cast<std::int64_t>(k + 1)) << names[k];
  }
}

TEST(LoadConfig, YamlBeforePlainNameAndJsonObjectWorks) {
  {
    ScratchDir dir;
    dir.write("config.txt.yaml", "httpProxy: 7890\n");
    // This flow list is never closed, so reading the plain name, even in addition to the .yaml
    // file, would give an error.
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
  // A directory named like the first candidate must not end the search with an error; the plain
  // file behind it still has to be found.
  std::filesystem::create_directory(dir.file("config.txt.json"));
  dir.write("config.txt", "httpProxy: 5\n");
  EXPECT_EQ(httpProxyIn(dir), 5);
}

TEST(LoadConfig, SearchDirectoryIsCleaned) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.file("sub"));
  dir.write("config.txt", "httpProxy: 6\n");
  // sub/./.. leads back to the scratch directory, where config.txt lies.
  auto config = loadConfig(dir.path() + "//sub/./..");
  ASSERT_TRUE(config.ok()) << config.error().text;
  EXPECT_EQ(config->getInt("httpProxy"), 6);

  // This path cleans to the empty directory sub, and the message must show it without the dot and
  // the trailing slashes.
  auto missing = loadConfig(dir.path() + "/sub/.//");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text, "Config File \"config.txt\" Not Found in " +
                                      util::quote("[" + searched(dir.path() + "/sub") + "]"));
}

TEST(LoadConfig, DecodeErrorIsPrefixed) {
  ScratchDir dir;
  // Without a colon the line is one plain YAML string, while a config has to be a mapping.
  dir.write("config.txt", "httpProxy 7890\n");
  auto config = loadConfig(dir.path());
  ASSERT_FALSE(config.ok());
  EXPECT_EQ(config.error().text,
            "While parsing config: yaml: unmarshal errors:\n"
            "  line 1: cannot unmarshal !!str `httpProxy 7890` into a mapping");
}

// Writes UTF-16 code units as bytes behind a byte-order mark, FE FF for big-endian and FF FE for
// little-endian. The letter h, U+0068, becomes 00 68 in the first form and 68 00 in the second.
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
  // Dropping the two mark bytes leaves the same text as above, so the missing mark is what makes
  // the load fail.
  dir.write("config.txt", utf16(doc, false).substr(2));
  EXPECT_FALSE(loadConfig(dir.path()).ok());
}

// No bytes, a lone comment, a lone byte-order mark and an empty YAML document all load without
// error; the getters then give 0 for the absent keys.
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

// A full-width colon typed with a Chinese input method is named with its line, outside comments,
// in every encoding the file may have; a file that does not decode says so after the YAML
// problem.
TEST(LoadConfig, FullWidthColonsAreNamedWithTheirLine) {
  auto line = [](int n) {
    return "config.txt 第 " + std::to_string(n) +
           " 行有全角冒号“：”（中文输入法下输入的冒号），请改为英文半角冒号“:”";
  };
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("a: 1\r\nb: \"x")) {
    utf16 += c;
    utf16 += '\0';
  }
  // The length is passed because the literal contains zero bytes, at which a string built from the
  // pointer alone would end.
  utf16 += std::string("\x1A\xFF\"\0\r\0\n\0", 8);  // "：" in UTF-16 LE, then "\"\r\n"
  struct {
    std::string file;
    std::vector<std::string> lines;
  } cases[] = {
      {"httpProxy: 7890\ninterval: 3\n", {}},
      {"# 说明：代理端口\nhttpProxy: 7890 # 注释：本机\nnote: \"a#b：c\"\n", {line(3)}},
      {"\xEF\xBB\xBFhttpProxy: \"127.0.0.1：7890\"\r\ninterval: 1\r\nx: 大：小\r\n",
       {line(1), line(3)}},
      {utf16, {line(2)}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fullWidthColonLines(c.file), c.lines) << c.file;
    auto config = decodeConfig(c.file);
    ASSERT_TRUE(config.ok()) << c.file << ": " << config.error().text;
    EXPECT_EQ(config->warnings, c.lines) << c.file;
  }
  auto broken = decodeConfig("interval: 3\nhttpProxy：7890\n");
  ASSERT_FALSE(broken.ok());
  const std::string& text = broken.error().text;
  EXPECT_EQ(text.rfind("While parsing config: yaml: ", 0), 0u) << text;
  // Cuts off as many bytes as the hint and its newline take, so the hint must be the very end of
  // the text.
  EXPECT_EQ(text.substr(text.size() - line(2).size() - 1), "\n" + line(2)) << text;
}

// A .. at the root is dropped, so /../a gives /a, but a relative path keeps what it cannot
// resolve: a/../.. gives .. and the empty path becomes a dot.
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

// With the backslash as separator, forward slashes separate too and come out as backslashes. The
// drive root keeps its final backslash, and a server with its share stays whole as the root.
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

// --- readConfig reads the working directory ----------------------------------------------------

constexpr char childVariable[] = "BUYORDERS_READCONFIG_CHILD";
// Closes the answer, since the test runner prints to the same output.
constexpr char answerEnd[] = "[end of answer]\n";

// Run as a child by the tests below, in the directory they choose.
TEST(ReadConfigChild, DISABLED_Run) {
  // Only a child started by runChild has this variable, so running the disabled tests by hand
  // skips this one.
  if (std::getenv(childVariable) == nullptr) {
    GTEST_SKIP();
  }
  util::Result<Config> config = readConfig();
  if (!config) {
    platform::writeStdout("readConfig error: " + config.error().text + "\n" + answerEnd);
    return;
  }
  platform::writeStdout("readConfig returned httpProxy=" +
                        std::to_string(config->getInt("httpProxy")) + "\n" + answerEnd);
}

testsupport::ProcessResult runChild(const std::string& workDir) {
  testsupport::ProcessSpec spec;
  spec.program = testsupport::binaryPath("tests/settings_tests");
  if (!std::filesystem::exists(spec.program)) {
    spec.program += ".exe";
  }
  // The filter picks the one test, and the second flag is needed because gtest otherwise leaves
  // out names that start with DISABLED_.
  spec.argv = {spec.program, "--gtest_filter=ReadConfigChild.DISABLED_Run",
               "--gtest_also_run_disabled_tests"};
  spec.workDir = workDir;
  spec.env[childVariable] = "1";
  spec.timeoutSeconds = 30;
  return testsupport::runProcess(spec);
}

// The child's answer, or what went wrong with it.
std::string childAnswer(const std::string& workDir) {
  testsupport::ProcessResult r = runChild(workDir);
  if (r.timedOut || r.exitStatus != 0) {
    return "child failed: " + r.out + r.err;
  }
  for (const char* prefix : {"readConfig error: ", "readConfig returned "}) {
    // The result keeps its prefix and last newline but not the end marker. Both places are
    // checked, so an incomplete answer falls through to the "no answer" text.
    size_t at = r.out.find(prefix);
    size_t end = r.out.find(answerEnd);
    if (at != std::string::npos && end != std::string::npos && end > at) {
      return r.out.substr(at, end - at);
    }
  }
  return "no answer: " + r.out;
}

TEST(ReadConfig, MissingFileIsAnErrorNamingTheWorkingDirectory) {
  ScratchDir dir;
  EXPECT_EQ(childAnswer(dir.path()), "readConfig error: Config File \"config.txt\" Not Found in " +
                                         util::quote("[" + searched(dir.path()) + "]") + "\n");
}

TEST(ReadConfig, BrokenFileIsAnError) {
  ScratchDir dir;
  // Equal values do not excuse a repeated key; the error names both lines.
  dir.write("config.txt", "httpProxy: 1\nhttpProxy: 1\n");
  EXPECT_EQ(childAnswer(dir.path()),
            "readConfig error: While parsing config: yaml: unmarshal errors:\n"
            "  line 2: mapping key \"httpProxy\" already defined at line 1\n");
}

TEST(ReadConfig, GoodFileIsRead) {
  ScratchDir dir;
  // The child asks for httpProxy, so this also shows that the letter case of a key does not
  // matter.
  dir.write("config.txt", "HTTPPROXY: 7890\n");
  EXPECT_EQ(childAnswer(dir.path()), "readConfig returned httpProxy=7890\n");
}

}  // namespace
}  // namespace settings
