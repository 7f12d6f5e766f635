// The exit prompt: the last line of a run and the wait for a key before the window closes.

#include "app/exit_prompt.h"

#include <string>

#include "platform/console.h"
#include "util/blanks.h"
#include "util/utf8.h"

namespace app {
namespace {

size_t sequenceLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF)
    return 2;
  if (lead >= 0xE0 && lead <= 0xEF)
    return 3;
  if (lead >= 0xF0 && lead <= 0xF4)
    return 4;
  return 1;
}

}  // namespace

void waitForUser(const std::function<std::optional<unsigned char>()>& readByte) {
  for (;;) {
    std::optional<unsigned char> b = readByte();
    if (!b || *b == '\n') {
      return;
    }
    std::string seq(1, static_cast<char>(*b));
    size_t need = sequenceLength(*b);
    while (seq.size() < need) {
      std::optional<unsigned char> next = readByte();
      if (!next) {
        return;
      }
      seq += static_cast<char>(*next);
    }
    util::DecodedChar d = util::decodeUtf8(seq);
    if (!(d.valid && util::isUnicodeWhiteSpace(d.codepoint))) {
      return;  // the first non-blank character ends the wait; the rest stays unread
    }
  }
}

void waitExit() {
  platform::writeStdout("请按任意键退出(此操作会同时关闭程序)\n");
  // A Windows console hands over single keys: any key ends the wait. Elsewhere the input comes
  // in lines, so Enter does. An interrupt (Ctrl+C, the window closing) ends it either way.
  if (platform::waitForKeyPress() != platform::KeyWait::lineInput) {
    return;
  }
  waitForUser(platform::readStdinByteUnlessInterrupted);
}

}  // namespace app
