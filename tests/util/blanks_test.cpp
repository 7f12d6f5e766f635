// The Unicode blanks: the white-space set the exit prompt passes over, the blanks trimmed off a
// cell's text (white space, the zero-width space and the byte-order mark).

#include "util/blanks.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "util/quote.h"

namespace {

const std::string nbsp = "\u00A0";
const std::string ideographicSpace = "\u3000";

TEST(TrimBlanks, AsciiNoBreakAndFullWidthSpacesAtEitherEnd) {
  const std::pair<std::string, std::string> cases[] = {
      {"  a b  ", "a b"},
      {"\ta\r\n", "a"},
      {nbsp + "a" + nbsp, "a"},
      {ideographicSpace + ideographicSpace + "a" + ideographicSpace, "a"},
      {"\u2009a\u202F\u200B\uFEFF", "a"},
      {ideographicSpace + " " + nbsp, ""},
      {"a" + ideographicSpace + "b", "a" + ideographicSpace + "b"},  // inside stays
      {"中文", "中文"},
      {"\xE3\x80", "\xE3\x80"},  // a cut sequence is no blank
  };
  for (const auto& [input, want] : cases) {
    EXPECT_EQ(util::trimBlanks(input), want) << util::quote(input);
  }
}

TEST(UnicodeBlanks, WhiteSpaceAndTheInvisibleBlanksOfCells) {
  struct Case {
    char32_t c;
    bool whiteSpace;
    bool blank;
  };
  const Case cases[] = {
      {U' ', true, true},
      {U'\t', true, true},
      {U'\v', true, true},
      {U'\r', true, true},
      {0x85, true, true},
      {0xA0, true, true},
      {0x1680, true, true},
      {0x2000, true, true},
      {0x200A, true, true},
      {0x2028, true, true},
      {0x2029, true, true},
      {0x202F, true, true},
      {0x205F, true, true},
      {0x3000, true, true},
      // Invisible but no white space: only trimmed off cells.
      {0x200B, false, true},
      {0xFEFF, false, true},
      // Neither.
      {U'a', false, false},
      {0x08, false, false},
      {0x1F, false, false},
      {0x180E, false, false},
      {0x200C, false, false},
      {0x200D, false, false},
      {0x2060, false, false},
      {0x3001, false, false},
      {0xFFFD, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.c));
    EXPECT_EQ(util::isUnicodeWhiteSpace(c.c), c.whiteSpace);
    EXPECT_EQ(util::isBlank(c.c), c.blank);
  }
}

}  // namespace
