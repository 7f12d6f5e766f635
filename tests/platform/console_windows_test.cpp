// The console side of the Windows platform layer, and the console input adjustment of the real
// executable. These need standard input to be a console; scripts/windows/test.sh runs them so
// (under Wine: standard input on a terminal). Elsewhere they are skipped.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/process.h"
#include "support/scratch.h"

namespace {

constexpr DWORD kQuickEdit = 0x0040;
constexpr DWORD kExtendedFlags = 0x0080;

std::wstring widen(const std::string& s) {
  std::wstring out(s.size() * 2 + 1, L'\0');
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(),
                              static_cast<int>(out.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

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

  // Queues `text` followed by Enter as typed keys.
  void type(const std::wstring& text) {
    std::vector<INPUT_RECORD> records;
    auto key = [&](wchar_t c, WORD vk) {
      for (BOOL down : {TRUE, FALSE}) {
        INPUT_RECORD r{};
        r.EventType = KEY_EVENT;
        r.Event.KeyEvent.bKeyDown = down;
        r.Event.KeyEvent.wRepeatCount = 1;
        r.Event.KeyEvent.wVirtualKeyCode = vk;
        r.Event.KeyEvent.uChar.UnicodeChar = c;
        records.push_back(r);
      }
    };
    for (wchar_t c : text) {
      key(c, 0);
    }
    key(L'\r', VK_RETURN);
    DWORD written = 0;
    ASSERT_TRUE(
        WriteConsoleInputW(input_, records.data(), static_cast<DWORD>(records.size()), &written));
    ASSERT_EQ(written, records.size());
  }

  HANDLE input_ = nullptr;
  DWORD savedMode_ = 0;
};

TEST_F(Console, InputModeIsReadAndWrittenOnTheStandardInputHandle) {
  auto mode = platform::consoleInputMode();
  ASSERT_TRUE(mode) << mode.error().text;
  EXPECT_EQ(*mode, savedMode_);
  std::uint32_t wanted = (*mode & ~kQuickEdit) | kExtendedFlags;
  ASSERT_TRUE(platform::setConsoleInputMode(wanted));
  DWORD now = 0;
  ASSERT_TRUE(GetConsoleMode(input_, &now));
  EXPECT_EQ(now, wanted);
  EXPECT_EQ(*platform::consoleInputMode(), wanted);
}

TEST_F(Console, TypedLineIsReadAsUtf8Bytes) {
  type(L"中 x");
  std::string got;
  for (int i = 0; i < 16; ++i) {
    auto b = platform::readStdinByte();
    if (!b) {
      break;
    }
    got += static_cast<char>(*b);
    if (*b == '\n') {
      break;
    }
  }
  EXPECT_EQ(got, "中 x\r\n");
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

// buyorders.exe started on this console adjusts the console input mode, which outlives it: quick
// edit cleared, extended flags set, every other bit kept. It ends at the exit prompt by the Enter
// queued before it starts.
TEST_F(Console, ExecutableClearsQuickEditAndSetsExtendedFlags) {
  testsupport::ScratchDir scratch;
  std::string exe = testsupport::binaryPath("buyorders");
  ASSERT_NE(GetFileAttributesW(widen(exe).c_str()), INVALID_FILE_ATTRIBUTES) << exe;

  struct Case {
    DWORD before;
  } cases[] = {
      {(savedMode_ | kQuickEdit) & ~kExtendedFlags},
      {savedMode_ | kQuickEdit | kExtendedFlags},
      {(savedMode_ & ~kQuickEdit) & ~kExtendedFlags},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(SetConsoleMode(input_, c.before));
    DWORD before = 0;
    ASSERT_TRUE(GetConsoleMode(input_, &before));
    type(L"");

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    std::wstring outPath = widen(scratch.path() + "\\out.txt");
    HANDLE outFile = CreateFileW(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(outFile, INVALID_HANDLE_VALUE);
    HANDLE conin =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(conin, INVALID_HANDLE_VALUE);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = conin;
    si.hStdOutput = outFile;
    si.hStdError = outFile;
    PROCESS_INFORMATION pi{};
    std::wstring cmd = L"buyorders.exe";
    std::wstring wexe = widen(exe);
    std::wstring cwd = widen(scratch.path());
    ASSERT_TRUE(CreateProcessW(wexe.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr,
                               cwd.c_str(), &si, &pi));
    CloseHandle(conin);
    CloseHandle(outFile);
    DWORD waited = WaitForSingleObject(pi.hProcess, 60000);
    if (waited != WAIT_OBJECT_0) {
      TerminateProcess(pi.hProcess, 1);
    }
    DWORD code = 99;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    ASSERT_EQ(waited, WAIT_OBJECT_0) << "the exit prompt did not take the queued Enter";
    EXPECT_EQ(code, 0u);

    DWORD after = 0;
    ASSERT_TRUE(GetConsoleMode(input_, &after));
    EXPECT_EQ(after, (before & ~kQuickEdit) | kExtendedFlags)
        << std::hex << "before 0x" << before << " after 0x" << after;
    std::string shown = scratch.read("out.txt");
    EXPECT_NE(shown.find("请按任意键退出(此操作会同时关闭程序)\n"), std::string::npos) << shown;
  }
}

}  // namespace
