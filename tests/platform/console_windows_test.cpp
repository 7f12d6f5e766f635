// The console side of the Windows platform layer. These need standard input to be a console;
// scripts/windows/test.sh runs them so (under Wine: standard input on a terminal), each in a
// process of its own. Elsewhere they are skipped.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/console.h"

namespace {

constexpr DWORD quickEdit = 0x0040;
constexpr DWORD extendedFlags = 0x0080;

class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    input_ = GetStdHandle(STD_INPUT_HANDLE);
    if (!GetConsoleMode(input_, &savedMode_)) {
      GTEST_SKIP() << "standard input is not a console";
    }
  }
  void TearDown() override {
    if (input_ != nullptr) {
      FlushConsoleInputBuffer(input_);
      SetConsoleMode(input_, savedMode_);
    }
  }

  HANDLE input_ = nullptr;
  DWORD savedMode_ = 0;
};

TEST_F(Console, InputModeIsReadAndWrittenOnTheStandardInputHandle) {
  EXPECT_TRUE(platform::stdinIsConsole());
  auto mode = platform::consoleInputMode();
  ASSERT_TRUE(mode) << mode.error().text;
  EXPECT_EQ(*mode, savedMode_);
  std::uint32_t wanted = (*mode & ~quickEdit) | extendedFlags;
  ASSERT_TRUE(platform::setConsoleInputMode(wanted));
  DWORD now = 0;
  ASSERT_TRUE(GetConsoleMode(input_, &now));
  EXPECT_EQ(now, wanted);
  EXPECT_EQ(*platform::consoleInputMode(), wanted);
}

TEST_F(Console, ChineseTextReachesTheScreenBuffer) {
  HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  HANDLE savedOut = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, out);
  platform::writeStdout("\n");
  CONSOLE_SCREEN_BUFFER_INFO info;
  ASSERT_TRUE(GetConsoleScreenBufferInfo(out, &info));
  COORD start = info.dwCursorPosition;
  platform::writeStdout("请按任意键退出");
  SetStdHandle(STD_OUTPUT_HANDLE, savedOut);

  wchar_t cells[32] = {};
  DWORD read = 0;
  ASSERT_TRUE(ReadConsoleOutputCharacterW(out, cells, 32, start, &read));
  CloseHandle(out);
  // A wide character may fill two cells; the text reads back the same either way.
  std::wstring shown;
  for (DWORD i = 0; i < read; ++i) {
    if (cells[i] != L' ' && (shown.empty() || shown.back() != cells[i])) {
      shown += cells[i];
    }
  }
  EXPECT_EQ(shown.substr(0, 7), L"请按任意键退出");
}

KEY_EVENT_RECORD key(WORD virtualKey, wchar_t ch, bool down) {
  KEY_EVENT_RECORD k{};
  k.bKeyDown = down ? TRUE : FALSE;
  k.wRepeatCount = 1;
  k.wVirtualKeyCode = virtualKey;
  k.uChar.UnicodeChar = ch;
  return k;
}

void typeKeys(HANDLE input, std::initializer_list<KEY_EVENT_RECORD> keys) {
  for (const KEY_EVENT_RECORD& k : keys) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent = k;
    DWORD written = 0;
    WriteConsoleInputW(input, &record, 1, &written);
  }
}

// The exit prompt's wait: keys typed before it are dropped, a modifier pressed alone and a key
// released do not end it, the next key press does, without Enter.
TEST_F(Console, AnyKeyPressEndsTheWaitWithoutEnter) {
  typeKeys(input_, {key('A', L'a', true)});  // typed during the run
  std::atomic<bool> letterSent{false};
  std::thread typist([&] {
    Sleep(300);
    typeKeys(input_, {key(VK_SHIFT, 0, true), key(VK_SHIFT, 0, false), key('Q', L'q', false)});
    Sleep(300);
    letterSent = true;
    typeKeys(input_, {key('X', L'x', true)});
  });
  const platform::KeyWait ended = platform::waitForKeyPress();
  const bool afterLetter = letterSent.load();
  typist.join();
  EXPECT_EQ(ended, platform::KeyWait::pressed);
  EXPECT_TRUE(afterLetter) << "ended before the key press";
}

}  // namespace
