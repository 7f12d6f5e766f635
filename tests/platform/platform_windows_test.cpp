// The Windows platform layer against the real system calls (run under Wine in the cross build):
// paths, the standard-error redirection, system messages, local time, environment, standard
// output and input.

#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/stderr_redirect.h"
#include "platform/system.h"
#include "support/scratch.h"
#include "util/ascii.h"
#include "windows_test_util.h"

namespace {

using namespace wintest;

// --- Paths ---------------------------------------------------------------------------------

TEST(WindowsPaths, ExecutablePathNamesThisProgramInItsCanonicalDirectory) {
  // The name starts with a backslash, so the suffix check matches the whole file name, and a
  // program called "my_platform_tests.exe" would fail it.
  auto exe = platform::executablePath();
  ASSERT_TRUE(exe) << exe.error().text;
  const std::string name = "\\platform_tests.exe";
  // The size check has to stop the test first: with a path shorter than the name, the unsigned
  // subtraction below would wrap and substr would throw.
  ASSERT_GT(exe->size(), name.size());
  EXPECT_EQ(util::asciiLower(exe->substr(exe->size() - name.size())), name) << *exe;
  std::string dir = platform::directoryOf(*exe);
  auto canonical = platform::canonicalPath(dir);
  ASSERT_TRUE(canonical) << canonical.error().text;
  // Letter case is ignored here because only canonicalPath is held to the case on disk; the
  // spelling of the executable's path may depend on how the program was started.
  EXPECT_EQ(util::asciiLower(*canonical), util::asciiLower(dir));
  // Canonical form is a fixed point.
  auto again = platform::canonicalPath(*canonical);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *canonical);
  EXPECT_NE(canonical->find(':'), std::string::npos) << "a drive-letter path: " << *canonical;
}

// Three other spellings of one directory (lower case, dotted, short name) must come back exactly
// as `made`. The comparison covers the whole path, so the base has to be canonical already, which
// is why it comes from scratchPath.
TEST(WindowsPaths, CanonicalPathGivesOnDiskLetterCaseAndLongNames) {
  testsupport::ScratchDir scratch;
  std::string base = scratchPath(scratch);
  std::string made = base + "\\Mixed Case Folder With A Long Name";
  ASSERT_TRUE(CreateDirectoryW(widen(made).c_str(), nullptr));

  auto fromLower = platform::canonicalPath(base + "\\mixed case folder with a long name");
  ASSERT_TRUE(fromLower) << fromLower.error().text;
  EXPECT_EQ(*fromLower, made);

  // Traced through: "." stays in the folder, ".." goes up to the base, the name enters the folder
  // again, and the trailing separator is dropped, which leaves `made`.
  auto dotted = platform::canonicalPath(made + "\\.\\..\\Mixed Case Folder With A Long Name\\");
  ASSERT_TRUE(dotted) << dotted.error().text;
  EXPECT_EQ(*dotted, made);

  wchar_t shortName[MAX_PATH];
  DWORD n = GetShortPathNameW(widen(made).c_str(), shortName, MAX_PATH);
  // GetShortPathNameW returns 0 on failure and otherwise the length without the terminator, so n
  // cuts the text exactly. On a volume without short names it hands back the long name, and the
  // check below still holds.
  ASSERT_GT(n, 0u);
  std::string shortPath = narrow(std::wstring(shortName, n));
  auto fromShort = platform::canonicalPath(shortPath);
  ASSERT_TRUE(fromShort) << fromShort.error().text;
  EXPECT_EQ(*fromShort, made) << "short form was " << shortPath;
}

TEST(WindowsPaths, CanonicalPathResolvesSymbolicLinks) {
  testsupport::ScratchDir scratch;
  std::string base = scratchPath(scratch);
  std::string target = base + "\\Target";
  std::string link = base + "\\link";
  ASSERT_TRUE(CreateDirectoryW(widen(target).c_str(), nullptr));
  // The unprivileged flag lets an ordinary user create the link where the system permits it. Where
  // it does not, the test is skipped, since the failure says nothing about canonicalPath.
  if (!CreateSymbolicLinkW(
          widen(link).c_str(), widen(target).c_str(),
          SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    GTEST_SKIP() << "cannot create a symbolic link here: "
                 << platform::systemMessage(platform::lastErrorCode());
  }
  if (GetFileAttributesW(widen(link).c_str()) == INVALID_FILE_ATTRIBUTES) {
    // Wine 8 answers CreateSymbolicLinkW with success and creates nothing.
    GTEST_SKIP() << "CreateSymbolicLinkW reported success but made no link";
  }
  auto resolved = platform::canonicalPath(link);
  ASSERT_TRUE(resolved) << resolved.error().text;
  EXPECT_EQ(*resolved, target);
}

// The parent directory exists and only the last element is missing, so the system reports "file
// not found" and not "path not found". The error text carries the path as it was passed in.
TEST(WindowsPaths, CanonicalPathOfMissingPathIsAnError) {
  testsupport::ScratchDir scratch;
  std::string missing = scratchPath(scratch) + "\\no such dir";
  auto r = platform::canonicalPath(missing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text,
            "lstat " + missing + ": " + platform::systemMessage(ERROR_FILE_NOT_FOUND));
}

// A drive root keeps its separator because "C:" alone means the current directory of that drive, a
// different place from "C:\".
TEST(WindowsPaths, TempDirectoryDropsTheTrailingSeparatorExceptAtADriveRoot) {
  testsupport::ScratchDir scratch;
  std::string dir = scratchPath(scratch);
  struct Case {
    std::string tmp, want;
  } cases[] = {
      {dir + "\\", dir},
      {dir, dir},
      {"C:\\", "C:\\"},
  };
  for (const Case& c : cases) {
    // GetTempPathW consults TMP before the other variables, so overriding this one is enough. The
    // override ends with each round of the loop.
    EnvOverride tmp("TMP", c.tmp);
    EXPECT_EQ(platform::tempDirectory(), c.want) << "TMP=" << c.tmp;
  }
  // Whatever the system names, it agrees with GetTempPathW up to the separator.
  wchar_t buf[MAX_PATH + 2];
  DWORD n = GetTempPathW(MAX_PATH + 2, buf);
  ASSERT_GT(n, 1u);
  // Here TMP has its original value again. GetTempPathW returns the length without the terminator
  // and ends the path with a backslash, so n - 1 drops just that backslash.
  std::string sys = narrow(std::wstring(buf, n - 1));
  EXPECT_EQ(platform::tempDirectory(), sys);
}

// The cut is made on the text alone; the test creates none of these files. Either separator counts
// and is kept as written, a drive root keeps its separator, a drive-relative name leaves "C:", and
// a bare name leaves nothing.
TEST(WindowsPaths, DirectoryOf) {
  struct Case {
    const char* path;
    const char* dir;
  } cases[] = {
      {"C:\\Tools\\buy\\tool.exe", "C:\\Tools\\buy"},
      {"C:\\tool.exe", "C:\\"},
      {"C:/Tools/tool.exe", "C:/Tools"},
      {"C:tool.exe", "C:"},
      {"tool.exe", ""},
      {"\\\\server\\share\\tool.exe", "\\\\server\\share"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::directoryOf(c.path), c.dir) << c.path;
  }
  EXPECT_EQ(platform::pathSeparator(), '\\');
}

TEST(WindowsPaths, CurrentDirectory) {
  wchar_t buf[MAX_PATH];
  DWORD n = GetCurrentDirectoryW(MAX_PATH, buf);
  auto cwd = platform::currentDirectory();
  ASSERT_TRUE(cwd) << cwd.error().text;
  // On success GetCurrentDirectoryW returns the length without the terminator, so n characters are
  // the path itself.
  EXPECT_EQ(*cwd, narrow(std::wstring(buf, n)));
}

// --- Standard error ------------------------------------------------------------------------

TEST(WindowsStderr, RedirectSendsTheStandardErrorHandleToTheFileAndUndoRestoresIt) {
  platform::init();
  testsupport::ScratchDir scratch;
  std::string path = scratchPath(scratch) + "\\crash.log";
  auto file = platform::openAppendShared(path);
  ASSERT_TRUE(file) << file.error().text;
  // Kept to prove at the end that the undo puts back this very handle, not merely one that works.
  HANDLE before = GetStdHandle(STD_ERROR_HANDLE);

  auto undo = platform::redirectStderr(*file);
  ASSERT_TRUE(undo) << undo.error().text;
  HANDLE dup = GetStdHandle(STD_ERROR_HANDLE);
  EXPECT_NE(dup, before);
  // The installed handle must be a separate duplicate: the file object is closed below while
  // standard error stays in use, and a shared handle would die with it.
  EXPECT_NE(dup, reinterpret_cast<HANDLE>(file->handle()));
  DWORD flags = 0;
  ASSERT_TRUE(GetHandleInformation(dup, &flags));
  EXPECT_NE(flags & HANDLE_FLAG_INHERIT, 0u) << "the installed duplicate is inheritable";
  // The crash file's own handle is not needed any more.
  file->close();

  DWORD n;
  ASSERT_TRUE(WriteFile(dup, "to stderr\n", 10, &n, nullptr));
  // This text must bypass the redirection. The file's content at the end of the test proves it,
  // holding only the line written through the duplicate.
  platform::writeOriginalStderr("notice for the console\n");

  ASSERT_TRUE((*undo)());
  EXPECT_EQ(GetStdHandle(STD_ERROR_HANDLE), before);
  // GetHandleInformation fails on a handle that is no longer open, which shows that the undo leaks
  // nothing.
  EXPECT_FALSE(GetHandleInformation(dup, &flags)) << "the duplicate is closed by the undo";
  EXPECT_EQ(*platform::readWholeFile(path), "to stderr\n");
}

TEST(WindowsStderr, RedirectOfAnInvalidHandleFailsWithTheDuplicateText) {
  HANDLE before = GetStdHandle(STD_ERROR_HANDLE);
  platform::File bogus(0x7ff0);
  // The result is kept and checked only after the release below: a failing ASSERT returns from the
  // test at once, and `bogus` must have given up its number by then.
  auto undo = platform::redirectStderr(bogus);
  bogus.release();  // never was a handle of this process
  ASSERT_FALSE(undo);
  EXPECT_EQ(undo.error().text,
            "Failed to duplicate file: " + platform::systemMessage(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GetStdHandle(STD_ERROR_HANDLE), before);
}

// --- Errors, time, environment --------------------------------------------------------------

TEST(WindowsErrors, SystemMessagesHaveNoTrailingLineBreak) {
  for (int code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE,
                   ERROR_PATH_NOT_FOUND, ERROR_SHARING_VIOLATION}) {
    std::string text = platform::systemMessage(code);
    EXPECT_FALSE(text.empty()) << code;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << code << ": " << text;
    // Searching backwards from position 0 can match only at the very start, so npos means that the
    // text is not the fallback for codes without a message.
    EXPECT_EQ(text.rfind("winapi error #", 0), std::string::npos) << code << ": " << text;
  }
}

// The second code does not fit a signed int: converted, 0xE0001234 is -536866252, and the message
// must still show 3758101044.
TEST(WindowsErrors, CodesWithoutAMessageReadWinapiErrorNumber) {
  EXPECT_EQ(platform::systemMessage(99999), "winapi error #99999");
  // The code in decimal as the unsigned 32-bit value the system uses.
  EXPECT_EQ(platform::systemMessage(static_cast<int>(0xE0001234u)), "winapi error #3758101044");
}

TEST(WindowsErrors, LastErrorCodeIsTheSystemsLastError) {
  EXPECT_EQ(GetFileAttributesW(L"Z:\\no\\such\\file\\here"), INVALID_FILE_ATTRIBUTES);
  DWORD expected = GetLastError();
  // The code is set again right before the call under test, so that the result does not depend on
  // what ran since the failing call.
  SetLastError(expected);
  EXPECT_EQ(platform::lastErrorCode(), static_cast<int>(expected));
}

TEST(WindowsTime, LocalNowCarriesTheZonesOffset) {
  SYSTEMTIME sys;
  GetLocalTime(&sys);
  util::LocalTime now = platform::localNow();
  TIME_ZONE_INFORMATION tz;
  DWORD mode = GetTimeZoneInformation(&tz);
  // Windows counts the bias in minutes from local time to UTC, so the sign turns around: in UTC+8
  // the bias is -480, and the offset expected below is 480 * 60 = 28800 seconds.
  long bias = tz.Bias + (mode == TIME_ZONE_ID_DAYLIGHT ? tz.DaylightBias : tz.StandardBias);
  EXPECT_EQ(now.utcOffsetSeconds, -bias * 60);
  EXPECT_EQ(now.year, sys.wYear);
  EXPECT_EQ(now.month, sys.wMonth);
  EXPECT_EQ(now.day, sys.wDay);
  int diff = (now.hour * 3600 + now.minute * 60 + now.second) -
             (sys.wHour * 3600 + sys.wMinute * 60 + sys.wSecond);
  // The clock is read twice, once by the test and once by localNow, so the two may lie a moment
  // apart.
  EXPECT_LE(std::abs(diff), 2);
  std::string text = util::formatRfc3339(now);
  // Date and time take 19 characters; a zero offset adds "Z" for 20, any other adds a form such as
  // "+08:00" for 25.
  EXPECT_EQ(text.size(), now.utcOffsetSeconds == 0 ? 20u : 25u) << text;
}

// An empty variable and a missing one must stay apart: the first reads as an empty string, the
// second as nullopt. The inner blocks restore the variable before the next value is set.
TEST(WindowsEnv, SetEmptyAndUnset) {
  {
    EnvOverride v("BUYORDERS_TEST_VAR", "值 1");
    EXPECT_EQ(platform::getEnv("BUYORDERS_TEST_VAR"), std::optional<std::string>("值 1"));
  }
  {
    EnvOverride v("BUYORDERS_TEST_VAR", "");
    EXPECT_EQ(platform::getEnv("BUYORDERS_TEST_VAR"), std::optional<std::string>(""));
  }
  EnvOverride v("BUYORDERS_TEST_VAR", std::nullopt);
  EXPECT_EQ(platform::getEnv("BUYORDERS_TEST_VAR"), std::nullopt);
}

// --- Standard output and input when redirected ---------------------------------------------

TEST(WindowsStdio, RedirectedOutputIsUtf8Bytes) {
  testsupport::ScratchDir scratch;
  std::string path = scratchPath(scratch) + "\\out.txt";
  HANDLE f = CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  {
    // The block ends before CloseHandle, so the standard handle never refers to a closed file.
    StdHandleOverride out(STD_OUTPUT_HANDLE, f);
    platform::writeStdout("正在处理第2行的数据\n");
    platform::writeStdout("下单成功\r\n");
  }
  CloseHandle(f);
  // The bytes must arrive unchanged: the lone "\n" gains no "\r", the "\r\n" stays as it is, and
  // no code page conversion touches the Chinese text.
  EXPECT_EQ(*platform::readWholeFile(path), "正在处理第2行的数据\n下单成功\r\n");
}

TEST(WindowsStdio, RedirectedInputIsReadByteByByte) {
  testsupport::ScratchDir scratch;
  std::string path = scratchPath(scratch) + "\\in.txt";
  ASSERT_TRUE(platform::writeWholeFile(path, "a 中\n"));
  HANDLE f = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  std::string got;
  {
    StdHandleOverride in(STD_INPUT_HANDLE, f);
    // The text is six bytes, as "中" takes three in UTF-8; joined one by one they must give the
    // same string again.
    while (auto b = platform::readStdinByte()) {
      got += static_cast<char>(*b);
    }
    // The end of input is lasting: asking once more after nullopt gives nullopt again.
    EXPECT_EQ(platform::readStdinByte(), std::nullopt);
  }
  CloseHandle(f);
  EXPECT_EQ(got, "a 中\n");
}

TEST(WindowsStdio, ConsoleInputModeFailsWhenInputIsNotAConsole) {
  testsupport::ScratchDir scratch;
  std::string path = scratchPath(scratch) + "\\in.txt";
  ASSERT_TRUE(platform::writeWholeFile(path, ""));
  HANDLE f = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  {
    StdHandleOverride in(STD_INPUT_HANDLE, f);
    // A plain file stands in for redirected input. Console calls refuse its handle with
    // ERROR_INVALID_HANDLE, and each error text must name the system call that failed.
    EXPECT_FALSE(platform::stdinIsConsole());
    auto mode = platform::consoleInputMode();
    ASSERT_FALSE(mode);
    EXPECT_EQ(mode.error().text,
              "GetConsoleMode: " + platform::systemMessage(ERROR_INVALID_HANDLE));
    auto set = platform::setConsoleInputMode(0x80);
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().text, "SetConsoleMode: " + platform::systemMessage(ERROR_INVALID_HANDLE));
  }
  CloseHandle(f);
}

}  // namespace
