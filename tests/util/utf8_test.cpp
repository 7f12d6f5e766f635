// UTF-8 texts measured in characters.

#include "util/utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8, CharactersCountedByTheBytesThatStartThem) {
  EXPECT_EQ(util::countUtf8Characters(""), 0U);
  EXPECT_EQ(util::countUtf8Characters("abc"), 3U);
  EXPECT_EQ(util::countUtf8Characters("我的求购"), 4U);
  // The emoji takes four bytes but only its first one counts: six bytes in all, three characters.
  EXPECT_EQ(util::countUtf8Characters("a😀b"), 3U);
}

}  // namespace
