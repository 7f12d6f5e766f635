#include "app/exit_prompt.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds `input` to waitForUser and returns what it left unread.
std::string unreadAfterWait(const std::string& input) {
  size_t pos = 0;
  app::waitForUser([&]() -> std::optional<unsigned char> {
    if (pos >= input.size()) {
      return std::nullopt;
    }
    return static_cast<unsigned char>(input[pos++]);
  });
  return input.substr(pos);
}

TEST(ExitPrompt, ReadsOnlyWhatEndsTheWait) {
  struct Case {
    std::string input;
    std::string unread;
  };
  for (const Case& c : {
           Case{"\n", ""}, Case{"\nnext line", "next line"},
           Case{"text\n", "ext\n"},        // the first non-blank character ends the wait
           Case{" \t\r \nrest", "rest"},   // blanks, carriage return included, then Enter
           Case{"\xE3\x80\x80\nX", "X"},   // an ideographic space is blank too
           Case{"\xC2\xA0y\n", "\n"},      // so is a no-break space; y ends the wait
           Case{"下单\n", "单\n"},         // a multi-byte character is read whole
           Case{"", ""}, Case{"   ", ""},  // end of input
       }) {
    EXPECT_EQ(unreadAfterWait(c.input), c.unread) << c.input;
  }
}

}  // namespace
