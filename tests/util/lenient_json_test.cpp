#include "util/lenient_json.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The four cookie members of each element of the leading value, as setClient reads them.
std::vector<std::string> namesOf(std::string_view text) {
  std::vector<std::string> names;
  std::optional<util::JsonValue> value = util::readLeadingValue(text);
  if (!value || value->kind == util::JsonValue::Kind::Null) {
    return names;
  }
  for (const util::JsonValue& element : util::listOf(*value)) {
    names.push_back(util::stringMember(element, "name") + "|" +
                    util::stringMember(element, "value"));
  }
  return names;
}

TEST(LenientJson, LeadingValueAndElements) {
  struct Case {
    std::string text;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {R"([{"name":"a","value":"1"},{"name":"b","value":"2"}])", {"a|1", "b|2"}},
      {" \t\r\n\x01[{\"name\":\"a\"}]", {"a|"}},
      {R"({"name":"single","value":"v"})", {"single|v"}},
      {"\xEF\xBB\xBF[{\"name\":\"a\"}]", {}},  // a byte-order mark is no value
      {"# exported\n[{\"name\":\"a\"}]", {}},
      {"name\tvalue\n", {}},
      {"null", {}},
      {"", {}},
      {R"("text")", {"|"}},  // a single string: one element without members
      {"42", {"|"}},
      {"true", {"|"}},
      {"[1, null, {\"name\":\"x\"}]", {"|", "|", "x|"}},
      // the first occurrence of a name counts; non-string values read as empty
      {R"([{"name":"a","name":"b","value":5}])", {"a|"}},
      {R"([{"name":"n","value":{"x":"y"}},{"name":"m","value":null}])", {"n|", "m|"}},
      // lenient: stops at the end of the first value, keeps what it read of a broken one
      {R"([{"name":"a"}] trailing [{"name":"b"}])", {"a|"}},
      {R"([{"name":"a"},{"name":"b","value":"1" "x"}])", {"a|", "b|1"}},
      {R"([{"name":"a"},{"name":"b")", {"a|", "b|"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(namesOf(c.text), c.names) << c.text;
  }
}

TEST(LenientJson, StringEscapes) {
  struct Case {
    std::string json;
    std::string decoded;
  };
  const std::vector<Case> cases = {
      {R"("a\"b\\c\/d")", "a\"b\\c/d"},
      {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
      {R"("\u00e9\u4e2d")", "\xC3\xA9\xE4\xB8\xAD"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},  // a surrogate pair
      {R"("\ud83dx")", "\xEF\xBF\xBDx"},          // a lone high surrogate
      {R"("\ude00")", "\xEF\xBF\xBD"},
      {"\"raw \xE4\xB8\xAD\"", "raw \xE4\xB8\xAD"},
  };
  for (const Case& c : cases) {
    std::optional<util::JsonValue> v = util::readLeadingValue(c.json);
    ASSERT_TRUE(v) << c.json;
    EXPECT_EQ(v->kind, util::JsonValue::Kind::String);
    EXPECT_EQ(v->text, c.decoded) << c.json;
  }
}

TEST(LenientJson, FirstObjectStringMember) {
  struct Case {
    std::string text;
    std::optional<std::string> found;
  };
  const std::vector<Case> cases = {
      {R"({"success":1,"buy_orderid":"123"})", "123"},
      {R"(prefix {"buy_orderid":"9"})", "9"},
      {"\xEF\xBB\xBF{\"buy_orderid\":\"9\"}", "9"},
      {R"({"buy_orderid":""})", ""},
      {R"({"buy_orderid":123})", std::nullopt},
      {R"({"buy_orderid":null})", std::nullopt},
      {R"({"buy_orderid":{"x":"1"}})", std::nullopt},
      {R"([{"buy_orderid":"1"}])", std::nullopt},
      {R"({"success":8,"message":"x"})", std::nullopt},
      {"no json", std::nullopt},
      // nested members are not members of the first object
      {R"({"inner":{"buy_orderid":"1"},"buy_orderid":"2"})", "2"},
      {R"({"list":["buy_orderid","x"],"buy_orderid":"3"})", "3"},
      // the first member of that name counts; names are decoded before comparing
      {R"({"buy_orderid":"1","buy_orderid":"2"})", "1"},
      {R"({"buy\u005forderid":"4"})", "4"},
      {R"({"buy_orderid":"a\u00e9"})", "a\xC3\xA9"},
      // only the members up to the one found are read
      {R"({"buy_orderid":"5", broken)", "5"},
      {R"({"a":tru, "buy_orderid":"6"})", std::nullopt},
      {R"({"buy_orderid":"unterminated)", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(util::firstObjectStringMember(c.text, "buy_orderid"), c.found) << c.text;
  }
}

// How deep arrays nest in `value`, following the first element of each.
size_t arrayDepth(const util::JsonValue& value) {
  size_t depth = 0;
  for (const util::JsonValue* v = &value; v->kind == util::JsonValue::Kind::Array; ++depth) {
    if (v->elements.empty()) {
      return depth + 1;
    }
    v = &v->elements.front();
  }
  return depth;
}

TEST(LenientJson, MemberLookUpTakesTheFirstOfItsNameInObjectsOnly) {
  struct Case {
    std::string text;
    std::string name;
    std::optional<std::string> found;  // the member's text; nothing for no member
  };
  const Case cases[] = {
      {R"({"a": "1", "b": 2})", "b", "2"},
      {R"({"a": "first", "a": "second"})", "a", "first"},
      {R"({"A": 1})", "a", std::nullopt},  // names compare exactly
      {R"({"outer": {"a": 1}})", "a", std::nullopt},
      {R"([{"a": 1}])", "a", std::nullopt},
      {R"("a")", "a", std::nullopt},
      {R"({"a": 1, "b": )", "a", "1"},  // cut off after the member
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<util::JsonValue> value = util::readLeadingValue(c.text);
    ASSERT_TRUE(value.has_value());
    const util::JsonValue* member = util::memberOf(*value, c.name);
    ASSERT_EQ(member != nullptr, c.found.has_value());
    if (member != nullptr) {
      EXPECT_EQ(member->text, *c.found);
    }
  }
}

TEST(LenientJson, NestingDepthIsBounded) {
  auto nested = [](size_t depth, std::string_view inner) {
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
  };
  struct Case {
    std::string text;
    size_t depth;
  };
  const std::vector<Case> cases = {
      {nested(util::maxJsonDepth, ""), util::maxJsonDepth},
      {nested(util::maxJsonDepth - 1, "[1]"), util::maxJsonDepth},
      {nested(util::maxJsonDepth + 1, ""), util::maxJsonDepth},  // the innermost array is left out
      {std::string(1000000, '['), util::maxJsonDepth},           // no stack runs out
  };
  for (const Case& c : cases) {
    std::optional<util::JsonValue> value = util::readLeadingValue(c.text);
    ASSERT_TRUE(value) << c.text.size();
    EXPECT_EQ(arrayDepth(*value), c.depth) << c.text.size();
  }
  // Objects count as well, mixed with arrays.
  std::string objects;
  for (int i = 0; i < 1000000; ++i) {
    objects += i % 2 == 0 ? "{\"a\":" : "[";
  }
  EXPECT_TRUE(util::readLeadingValue(objects));
  // A value passed over on the way to a member is bounded too.
  EXPECT_EQ(
      util::firstObjectStringMember("{\"x\":" + std::string(1000000, '[') + ",\"id\":\"1\"}", "id"),
      std::nullopt);
  EXPECT_EQ(util::firstObjectStringMember(
                "{\"x\":" + nested(util::maxJsonDepth, "") + ",\"id\":\"1\"}", "id"),
            "1");
}

}  // namespace
