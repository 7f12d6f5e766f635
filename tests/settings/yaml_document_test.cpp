/*
 * Checks how YAML text becomes a mapping: key case folding, the wording and line numbers of
 * errors, repeated keys and the limit on aliases. Failing inputs go through decodeError, which
 * turns either outcome into a string that can be compared. Some cases go on through decodeConfig,
 * to see that the folded keys are still found by integer lookups.
 */
#include "settings/yaml_document.h"

#include <gtest/gtest.h>

#include "settings/config.h"

namespace settings {
namespace {

// The marker "(decoded)" equals no expected message and lacks the "yaml: " prefix, so equality and
// prefix checks both fail when bad input is accepted.
std::string decodeError(const std::string& text) {
  auto r = decodeYamlMapping(text);
  return r.ok() ? "(decoded)" : r.error().text;
}

TEST(DecodeYaml, KeysAreLowerCasedAtEveryLevel) {
  // DeepKey sits in a mapping inside a list inside a mapping, so folding has to descend through
  // both kinds of container.
  auto r = decodeYamlMapping("HttpProxy: 1\nOuter:\n  InNer: 2\n  list:\n    - DeepKey: 3\n");
  ASSERT_TRUE(r.ok()) << r.error().text;
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].key, "httpproxy");
  EXPECT_EQ((*r)[1].key, "outer");
  const YamlValue& outer = (*r)[1].value;
  ASSERT_EQ(outer.kind, YamlValue::Kind::Map);
  EXPECT_EQ(outer.entries[0].key, "inner");
  EXPECT_EQ(outer.entries[1].value.items.at(0).entries.at(0).key, "deepkey");

  // The spelling in the file and the one asked for vary separately: "hTTPpROXY" must be found by
  // getInt("HTTPPROXY"), so the lookup has to ignore case as well.
  for (const char* key : {"httpProxy", "HTTPPROXY", "httpproxy", "hTTPpROXY"}) {
    auto config = decodeConfig(std::string(key) + ": 7890");
    ASSERT_TRUE(config.ok());
    EXPECT_EQ(config->getInt("httpProxy"), 7890) << key;
    EXPECT_EQ(config->getInt("HTTPPROXY"), 7890) << key;
  }
}

TEST(DecodeYaml, LinesThatAreNotKeyValuePairsFail) {
  struct {
    const char* text;
    // A document that is one scalar or list parses, then fails for not being a mapping. Once an
    // earlier line has opened a mapping, a line without a key separator is a syntax error instead.
    // Blank and comment lines count towards the line number, and a colon with no space after it
    // separates nothing.
    const char* error;
  } cases[] = {
      {"httpProxy:7890",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `httpProxy:7890` into a mapping"},
      {"httpProxy 7890\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `httpProxy 7890` into a mapping"},
      {"interval: 3\nhttpProxy 7890\n", "yaml: line 2: could not find expected ':'"},
      {"interval: 3\n\nhttpProxy:7890\n", "yaml: line 3: could not find expected ':'"},
      {"outer:\n  a: 1\n  b\n", "yaml: line 3: could not find expected ':'"},
      {"a: 1\r\nb\r\n", "yaml: line 2: could not find expected ':'"},
      {"# 中文注释\n代理: 1\n端口 7890\n", "yaml: line 3: could not find expected ':'"},
      {"- 7890\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into a mapping"},
      {"7890", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!int `7890` into a mapping"},
      {"  httpProxy: 1\n interval: 2\n", "yaml: line 2: did not find expected <document start>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeError(c.text), c.error) << c.text;
  }
  // Only the prefix up to the line number is fixed for quoted and flow forms; the wording after it
  // may vary.
  for (const char* text : {"interval: 3\n\"httpProxy\"", "interval: 3\n\"httpProxy\"\n",
                           "interval: 3\n'httpProxy' 7890\n", "interval: 3\n[httpProxy]\n"}) {
    EXPECT_TRUE(decodeError(text).starts_with("yaml: line 2: ")) << text << decodeError(text);
  }
  // A key with an empty value is fine, at the end of the file too.
  for (const char* text :
       {"httpProxy:", "httpProxy:\ninterval: 2", "httpProxy:\r\n", "# 中文\nhttpProxy:   \n代理: 1",
        "httpProxy: # none\n", "? httpProxy\n", "{httpProxy, interval: 2}"}) {
    auto r = decodeYamlMapping(text);
    ASSERT_TRUE(r.ok()) << text << ": " << r.error().text;
    // An explicit "? key" and a bare name in a flow mapping have no colon at all, yet they too
    // give a key with a null value.
    EXPECT_EQ(r->at(0).value.kind, YamlValue::Kind::Null) << text;
  }
}

TEST(DecodeYaml, SyntaxErrorsNameTheLine) {
  for (const char* text :
       {"httpProxy: [1, 2\n", "a: 1\nb: 'open\n", "a: \"x\\\"\n", "a: b: c\n", "a: 1\n  b: 2\n"}) {
    std::string error = decodeError(text);
    EXPECT_TRUE(error.starts_with("yaml: line ")) << text << " -> " << error;
  }
  // A control character and a byte that is not valid UTF-8 must be refused, but the message need
  // not name a line.
  EXPECT_TRUE(decodeError("a: 1\n\x01").starts_with("yaml: ")) << decodeError("a: 1\n\x01");
  EXPECT_TRUE(decodeError("a: \xff\n").starts_with("yaml: "));
}

TEST(DecodeYaml, KeyWrittenTwiceIsAnError) {
  EXPECT_EQ(
      decodeError("httpProxy: 1\ninterval: 2\nhttpProxy: 1\n"),
      "yaml: unmarshal errors:\n  line 3: mapping key \"httpProxy\" already defined at line 1");
  EXPECT_EQ(decodeError("a: 1\na: 2\na: 3\nouter:\n  \"x\\\\y\": 1\n  'x\\y': 2\n"),
            "yaml: unmarshal errors:\n"
            "  line 2: mapping key \"a\" already defined at line 1\n"
            "  line 3: mapping key \"a\" already defined at line 1\n"
            "  line 3: mapping key \"a\" already defined at line 2\n"
            "  line 6: mapping key \"x\\\\y\" already defined at line 5");
  EXPECT_EQ(decodeError("{a: 1, a: 2}"),
            "yaml: unmarshal errors:\n  line 1: mapping key \"a\" already defined at line 1");

  // The same key in other letter cases is not written twice; the last one counts.
  auto config = decodeConfig("httpProxy: 1\nHTTPPROXY: 2\n");
  ASSERT_TRUE(config.ok());
  EXPECT_EQ(config->getInt("httpproxy"), 2);
}

TEST(DecodeYaml, AliasesAreResolvedAndBounded) {
  auto config = decodeConfig("base: &port 7890\nhttpProxy: *port\n");
  ASSERT_TRUE(config.ok()) << config.error().text;
  EXPECT_EQ(config->getInt("httpProxy"), 7890);

  std::string bomb = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  // Each level names the previous one ten times, once at the start and nine times in the inner
  // loop. a0 holds 10 scalars, a1 stands for 100 and a8 for 10^9, all from nine short lines, so
  // decoding must stop at a bound rather than expand them.
  for (int i = 1; i < 9; ++i) {
    std::string prev = "*a" + std::to_string(i - 1);
    bomb += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [" + prev;
    for (int k = 0; k < 9; ++k) {
      bomb += ", " + prev;
    }
    bomb += "]\n";
  }
  EXPECT_EQ(decodeError(bomb), "yaml: document contains excessive aliasing");
}

}  // namespace
}  // namespace settings
