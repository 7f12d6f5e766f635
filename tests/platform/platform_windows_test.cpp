// The Windows platform layer against the real system calls (run under Wine in the cross build):
// paths, the append-only shared files, the standard-error redirection, system messages, local
// time, environment, standard output and input.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/stderr_redirect.h"
#include "platform/system.h"
#include "support/scratch.h"
#include "util/ascii.h"

namespace {

// Converts with an explicit length, so no terminator is counted in n. UTF-8 never yields more
// UTF-16 units than it has bytes, so the buffer is large enough: "值 1" is 5 bytes, gets 11 units
// and is cut to 3. Empty input makes the call return 0, and the result is empty.
std::wstring widen(const std::string& s) {
  std::wstring out(s.size() * 2 + 1, L'\0');
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(),
                              static_cast<int>(out.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// The reverse of widen. A UTF-16 unit needs at most 3 bytes in UTF-8, and a surrogate pair needs 4
// for its two units, so four bytes a unit is enough before the string is cut to n.
std::string narrow(const std::wstring& s) {
  std::string out(s.size() * 4 + 1, '\0');
  int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(),
                              static_cast<int>(out.size()), nullptr, nullptr);
  out.resize(static_cast<size_t>(n));
  return out;
}

// The scratch directory as a Windows path in canonical form.
std::string scratchPath(const testsupport::ScratchDir& dir) {
  // The tests compare whole path strings with what the platform layer returns, so they must start
  // from the form canonicalPath gives. If that call fails, the path is used as the scratch
  // directory names it.
  auto p = platform::canonicalPath(dir.path());
  return p ? *p : dir.path();
}

// Sets a variable for the lifetime of the object, restoring the old value afterwards.
class EnvOverride {
 public:
  // A nullopt value removes the variable, while an empty string sets it to empty; the tests rely
  // on the two being different.
  EnvOverride(const char* name, const std::optional<std::string>& value) : name_(widen(name)) {
    wchar_t buf[32768];
    DWORD n = GetEnvironmentVariableW(name_.c_str(), buf, 32768);
    // A length of zero can mean an empty value or no variable. Only ERROR_ENVVAR_NOT_FOUND leaves
    // old_ without a value, which later tells the destructor to delete the variable.
    if (n > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND) {
      old_ = std::wstring(buf, n);
    }
    // A null value deletes the variable. The temporary from widen lives until the end of the full
    // expression, so its pointer stays valid during the call.
    SetEnvironmentVariableW(name_.c_str(), value ? widen(*value).c_str() : nullptr);
  }
  ~EnvOverride() { SetEnvironmentVariableW(name_.c_str(), old_ ? old_->c_str() : nullptr); }

 private:
  std::wstring name_;
  // Without a value when the variable did not exist before.
  std::optional<std::wstring> old_;
};

// Points a standard handle somewhere else for the lifetime of the object.
class StdHandleOverride {
 public:
  // old_ is read in the initializer list, before the body replaces the handle. The object does not
  // own h: the caller closes it, and only after this object is gone, so that the standard handle
  // never names a closed file.
  StdHandleOverride(DWORD which, HANDLE h) : which_(which), old_(GetStdHandle(which)) {
    SetStdHandle(which, h);
  }
  ~StdHandleOverride() { SetStdHandle(which_, old_); }

 private:
  DWORD which_;
  HANDLE old_;
};

// --- Paths ---------------------------------------------------------------------------------

TEST(WindowsPaths, ExecutablePathNamesThisProgramInItsCanonicalDirectory) {
  auto exe = platform::executablePath();
  ASSERT_TRUE(exe) << exe.error().text;
  const std::string name = "\\platform_tests.exe";
  // Keeps the subtraction in the next check from wrapping below zero. The name starts with a
  // backslash, so the whole file name has to match and not just its ending.
  ASSERT_GT(exe->size(), name.size());
  EXPECT_EQ(util::asciiLower(exe->substr(exe->size() - name.size())), name) << *exe;
  std::string dir = platform::directoryOf(*exe);
  auto canonical = platform::canonicalPath(dir);
  ASSERT_TRUE(canonical) << canonical.error().text;
  // Letter case is ignored because the program may have been started through a differently cased
  // path, while the canonical form has the case found on disk.
  EXPECT_EQ(util::asciiLower(*canonical), util::asciiLower(dir));
  // Canonical form is a fixed point.
  auto again = platform::canonicalPath(*canonical);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *canonical);
  EXPECT_NE(canonical->find(':'), std::string::npos) << "a drive-letter path: " << *canonical;
}

TEST(WindowsPaths, CanonicalPathGivesOnDiskLetterCaseAndLongNames) {
  testsupport::ScratchDir scratch;
  std::string base = scratchPath(scratch);
  std::string made = base + "\\Mixed Case Folder With A Long Name";
  ASSERT_TRUE(CreateDirectoryW(widen(made).c_str(), nullptr));

  // Differs from the created name in letter case only, so an exact match proves that the case came
  // from the disk and not from the argument.
  auto fromLower = platform::canonicalPath(base + "\\mixed case folder with a long name");
  ASSERT_TRUE(fromLower) << fromLower.error().text;
  EXPECT_EQ(*fromLower, made);

  // Step by step: "\." stays in the folder, "\.." goes up to base, the name leads down again, and
  // the trailing separator is dropped, which gives made.
  auto dotted = platform::canonicalPath(made + "\\.\\..\\Mixed Case Folder With A Long Name\\");
  ASSERT_TRUE(dotted) << dotted.error().text;
  EXPECT_EQ(*dotted, made);

  wchar_t shortName[MAX_PATH];
  // Returns the length without the terminator, or 0 on failure. A volume that keeps no short names
  // gives back the long form, and the expectation below holds for that as well.
  DWORD n = GetShortPathNameW(widen(made).c_str(), shortName, MAX_PATH);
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
  // The second flag asks for creation without elevated rights where the system permits it. A
  // refusal depends on the machine and not on the code under test, so the test is skipped instead
  // of failing.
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

TEST(WindowsPaths, CanonicalPathOfMissingPathIsAnError) {
  testsupport::ScratchDir scratch;
  std::string missing = scratchPath(scratch) + "\\no such dir";
  auto r = platform::canonicalPath(missing);
  ASSERT_FALSE(r);
  // The text has the form operation, path as given, system message. The operation reads "lstat" on
  // Windows too.
  EXPECT_EQ(r.error().text,
            "lstat " + missing + ": " + platform::systemMessage(ERROR_FILE_NOT_FOUND));
}

// The root is an exception because "C:" without its separator means the current directory on that
// drive, not its root.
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
    // GetTempPathW looks at TMP before the other variables, so setting this one decides the
    // result. Each round restores the old value, and the comparison after the loop therefore sees
    // the real environment.
    EnvOverride tmp("TMP", c.tmp);
    EXPECT_EQ(platform::tempDirectory(), c.want) << "TMP=" << c.tmp;
  }
  // Whatever the system names, it agrees with GetTempPathW up to the separator.
  wchar_t buf[MAX_PATH + 2];
  DWORD n = GetTempPathW(MAX_PATH + 2, buf);
  ASSERT_GT(n, 1u);
  // GetTempPathW ends its path with a backslash and does not count the terminator, so n - 1 cuts
  // just the separator: "C:\Temp\" has n = 8 and leaves the 7 characters "C:\Temp".
  std::string sys = narrow(std::wstring(buf, n - 1));
  EXPECT_EQ(platform::tempDirectory(), sys);
}

// The cases fix the edges: a file in a root keeps the root's separator, forward slashes count as
// separators and are kept, a drive-relative name gives only the drive, and a bare file name gives
// an empty string.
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
  EXPECT_EQ(*cwd, narrow(std::wstring(buf, n)));
}

// --- Files ---------------------------------------------------------------------------------

TEST(WindowsFiles, AppendSharedKeepsContentAndAppendsFromTwoHandles) {
  testsupport::ScratchDir scratch;
  // The name is outside ASCII, so the test also shows that UTF-8 paths reach the file system
  // intact: the same file is opened below through the wide-character call.
  std::string path = scratchPath(scratch) + "\\运行.log";
  ASSERT_TRUE(platform::writeWholeFile(path, "old line\n"));

  auto a = platform::openAppendShared(path);
  ASSERT_TRUE(a) << a.error().text;
  // A second, independent open of the same file. If each handle wrote at a position of its own, b1
  // would land on top of a1, since both would start after the 9 bytes of "old line\n".
  auto b = platform::openAppendShared(path);
  ASSERT_TRUE(b) << b.error().text;
  ASSERT_TRUE(a->write("a1\n"));
  ASSERT_TRUE(b->write("b1\n"));
  // Even with the file position moved back to the start, a write lands at the end.
  LARGE_INTEGER zero{};
  // With an ordinary write handle the next write would now replace the first three bytes, "old".
  SetFilePointerEx(reinterpret_cast<HANDLE>(a->handle()), zero, nullptr, FILE_BEGIN);
  ASSERT_TRUE(a->write("a2\n"));
  ASSERT_TRUE(b->write("b2\n"));

  // Readable by others while both handles are open.
  auto content = platform::readWholeFile(path);
  ASSERT_TRUE(content) << content.error().text;
  EXPECT_EQ(*content, "old line\na1\nb1\na2\nb2\n");

  // A second writer with full write access may open it too.
  HANDLE other = CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Succeeds only if both open handles share writing; the new handle in turn has to share writing
  // with them, because they already have that access.
  EXPECT_NE(other, INVALID_HANDLE_VALUE);
  CloseHandle(other);

  // Not inherited by child processes; a normal file, not read-only.
  DWORD flags = 0;
  ASSERT_TRUE(GetHandleInformation(reinterpret_cast<HANDLE>(a->handle()), &flags));
  EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
  DWORD attrs = GetFileAttributesW(widen(path).c_str());
  EXPECT_EQ(attrs & FILE_ATTRIBUTE_READONLY, 0u);

  // The handle may append but not read.
  char c;
  DWORD n;
  EXPECT_FALSE(ReadFile(reinterpret_cast<HANDLE>(a->handle()), &c, 1, &n, nullptr));
  a->close();
  b->close();
}

TEST(WindowsFiles, FileClosesItsHandleAndMovesOwnership) {
  testsupport::ScratchDir scratch;
  std::string path = scratchPath(scratch) + "\\a.log";
  DWORD flags = 0;
  HANDLE h;
  {
    auto opened = platform::openAppendShared(path);
    ASSERT_TRUE(opened) << opened.error().text;
    // Moving passes on the same handle value and leaves the source empty. The handle goes from
    // opened to file to other, and must still be open after the second move.
    platform::File file = std::move(*opened);
    EXPECT_FALSE(opened->valid()) << "a moved-from File holds nothing";
    h = reinterpret_cast<HANDLE>(file.handle());
    platform::File other;
    other = std::move(file);
    EXPECT_FALSE(file.valid());
    EXPECT_TRUE(GetHandleInformation(h, &flags));
  }
  // GetHandleInformation serves as a probe for an open handle. Handle values can be used again by
  // the system, so the probe comes before anything else is opened.
  EXPECT_FALSE(GetHandleInformation(h, &flags)) << "closed when the owner went out of scope";
  // While a File holds the log, a program that wants it to itself cannot have it; once the File
  // is gone, it can.
  {
    auto held = platform::openAppendShared(path);
    ASSERT_TRUE(held);
    // A share mode of 0 tolerates no other open handle with read or write access, so it clashes
    // with the File still in scope. The same call after the block succeeds because nothing is left
    // open.
    HANDLE exclusive = CreateFileW(widen(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(exclusive, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  }
  HANDLE exclusive = CreateFileW(widen(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(exclusive, INVALID_HANDLE_VALUE);
  CloseHandle(exclusive);
}

TEST(WindowsFiles, AppendSharedCreatesAMissingFile) {
  testsupport::ScratchDir scratch;
  std::string path = scratchPath(scratch) + "\\crash.log";
  auto f = platform::openAppendShared(path);
  ASSERT_TRUE(f) << f.error().text;
  f->close();
  EXPECT_TRUE(platform::isRegularFile(path));
  EXPECT_EQ(*platform::readWholeFile(path), "");
}

TEST(WindowsFiles, OpenErrorsNameOperationPathAndSystemMessage) {
  testsupport::ScratchDir scratch;
  std::string missingDir = scratchPath(scratch) + "\\missing\\x.log";
  auto f = platform::openAppendShared(missingDir);
  ASSERT_FALSE(f);
  // The code tells which part is absent: ERROR_PATH_NOT_FOUND for a missing folder, which opening
  // does not create, and ERROR_FILE_NOT_FOUND below for a missing file in a folder that exists.
  EXPECT_EQ(f.error().text,
            "open " + missingDir + ": " + platform::systemMessage(ERROR_PATH_NOT_FOUND));

  auto r = platform::readWholeFile(scratchPath(scratch) + "\\absent.txt");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "open " + scratchPath(scratch) +
                                "\\absent.txt: " + platform::systemMessage(ERROR_FILE_NOT_FOUND));
}

TEST(WindowsFiles, WholeFileWriteReplaceAndRemove) {
  testsupport::ScratchDir scratch;
  std::string dir = scratchPath(scratch);
  std::string target = dir + "\\配置表.xlsx";
  std::string temp = dir + "\\配置表.xlsx.tmp";
  ASSERT_TRUE(platform::writeWholeFile(target, "old"));
  ASSERT_TRUE(platform::writeWholeFile(temp, "new content"));
  // The target already exists, so the rename has to overwrite it. Afterwards only the target's
  // name is left, holding the new content.
  ASSERT_TRUE(platform::replaceFile(temp, target));
  EXPECT_EQ(*platform::readWholeFile(target), "new content");
  EXPECT_FALSE(platform::isRegularFile(temp));
  EXPECT_FALSE(platform::isRegularFile(dir));
  platform::removeFile(target);
  EXPECT_FALSE(platform::isRegularFile(target));

  // The first replace used up temp, so the source of this one is missing. The error text names
  // both paths, source first.
  auto bad = platform::replaceFile(temp, target);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text,
            "rename " + temp + " " + target + ": " + platform::systemMessage(ERROR_FILE_NOT_FOUND));
}

TEST(WindowsFiles, SyncFlushesAnAppendOnlyFile) {
  testsupport::ScratchDir scratch;
  std::string path = scratchPath(scratch) + "\\orders.journal";
  auto journal = platform::openAppendShared(path);
  ASSERT_TRUE(journal) << journal.error().text;
  ASSERT_TRUE(journal->write("{\"row\":2}\n"));
  // The handle was opened for appending only, and flushing has to work with that limited access.
  auto synced = journal->sync();
  EXPECT_TRUE(synced) << synced.error().text;
  EXPECT_EQ(*platform::readWholeFile(path), "{\"row\":2}\n");
  journal->close();
  // Once closed, the File has no handle to flush, and sync reports that as an error instead of
  // succeeding silently. The text carries no path.
  auto closed = journal->sync();
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().text, "sync: " + platform::systemMessage(ERROR_INVALID_HANDLE));
}

// Runs only as the child of the test below (BUYORDERS_HOLD_PATH set): holds the file open for
// reading, sharing only reading (as a spreadsheet program holds the workbook it shows), until its
// standard input ends.
TEST(HoldChild, Run) {
  auto path = platform::getEnv("BUYORDERS_HOLD_PATH");
  if (!path) {
    GTEST_SKIP() << "runs only as a child process";
  }
  // Others may still open the file for reading, but a request for write access meets
  // ERROR_SHARING_VIOLATION, which is the state the parent wants to test.
  HANDLE held = CreateFileW(widen(*path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // Sent only after the file is open. Holder::waitUntilHolding looks for this exact line, so
  // sending it earlier would let the parent test before the file is held.
  platform::writeStdout("holding\n");
  char c;
  DWORD n;
  // The bytes themselves are ignored. The loop ends when the parent closes its end of the pipe,
  // because ReadFile then fails or delivers nothing.
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &n, nullptr) && n > 0) {
  }
  CloseHandle(held);
}

// A child copy of this program holding `path` (HoldChild), running until release().
class Holder {
 public:
  explicit Holder(const std::string& path) {
    // Makes both ends of each pipe inheritable at first, since the child must receive inRead and
    // outWrite.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE inRead, outWrite;
    if (!CreatePipe(&inRead, &inWrite_, &inherit, 0) ||
        !CreatePipe(&outRead_, &outWrite, &inherit, 0)) {
      return;
    }
    // The parent's own ends must not reach the child. With a copy of inWrite_ the child would keep
    // its own input open, would never see it end, and release() would wait in vain.
    SetHandleInformation(inWrite_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outRead_, HANDLE_FLAG_INHERIT, 0);
    std::wstring self = widen(*platform::executablePath());
    // The quotes keep a path with spaces together as one argument. The filter limits the child to
    // the one test that holds the file.
    std::wstring commandLine = L"\"" + self + L"\" --gtest_filter=HoldChild.Run";
    // The child gets the variable by inheriting the environment at creation, so it is set just
    // before and removed just after. HoldChild.Run in this process then still finds it unset and
    // is skipped.
    SetEnvironmentVariableW(L"BUYORDERS_HOLD_PATH", widen(path).c_str());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = inRead;
    si.hStdOutput = outWrite;
    // Errors go into the same pipe as normal output, so output() can show why a child did not get
    // as far as holding the file.
    si.hStdError = outWrite;
    // CreateProcessW may write into the command line, hence the modifiable buffer. If the start
    // fails, process_ stays zero, and a null hProcess tells the other methods that there is no
    // child.
    CreateProcessW(self.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                   &si, &process_);
    SetEnvironmentVariableW(L"BUYORDERS_HOLD_PATH", nullptr);
    // The child has its own copies now. Were the parent to keep outWrite open, reading outRead_
    // would block forever after the child ended, instead of reporting the end.
    CloseHandle(inRead);
    CloseHandle(outWrite);
  }
  ~Holder() {
    // The child has to end before its handles are closed. After an explicit release() this second
    // call does nothing.
    release();
    if (process_.hProcess != nullptr) {
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
    CloseHandle(outRead_);
  }
  // A copy would close the same handles a second time.
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  // Reads the child's output until it says it holds the file; false when it ended first.
  bool waitUntilHolding() {
    char buf[256];
    DWORD n;
    // The search covers all output collected so far, because the line can be split between two
    // reads and comes after the test framework's own output. ReadFile blocks until the child
    // writes or ends.
    while (output_.find("holding\n") == std::string::npos &&
           ReadFile(outRead_, buf, sizeof buf, &n, nullptr) && n > 0) {
      output_.append(buf, n);
    }
    return output_.find("holding\n") != std::string::npos;
  }

  // Ends the child's input, so that it lets go of the file and ends; waits for that.
  void release() {
    // A null inWrite_ marks the input as already ended, which makes repeated calls harmless. The
    // wait is limited to 30 seconds, and once the child has ended the system has closed its handle
    // on the file.
    if (inWrite_ != nullptr) {
      CloseHandle(inWrite_);
      inWrite_ = nullptr;
      if (process_.hProcess != nullptr) {
        WaitForSingleObject(process_.hProcess, 30000);
      }
    }
  }

  const std::string& output() const { return output_; }

 private:
  HANDLE inWrite_ = nullptr;
  HANDLE outRead_ = nullptr;
  PROCESS_INFORMATION process_{};
  std::string output_;
};

TEST(WindowsFiles, CheckReplaceableFailsWhileAnotherProgramHoldsTheFile) {
  testsupport::ScratchDir scratch;
  std::string dir = scratchPath(scratch);
  std::string book = dir + "\\配置表.xlsx";
  ASSERT_TRUE(platform::writeWholeFile(book, "workbook"));
  EXPECT_TRUE(platform::checkReplaceable(book));
  EXPECT_TRUE(platform::checkReplaceable(dir + "\\missing.xlsx")) << "nothing in the way";

  {
    Holder holder(book);
    ASSERT_TRUE(holder.waitUntilHolding()) << holder.output();
    // The child shares only reading, so the check fails on opening the file for writing, even
    // though reading it would work.
    auto status = platform::checkReplaceable(book);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().text,
              "open " + book + ": " + platform::systemMessage(ERROR_SHARING_VIOLATION));
    // The check itself leaves the file as it was.
    EXPECT_EQ(*platform::readWholeFile(book), "workbook");
    holder.release();
    EXPECT_TRUE(platform::checkReplaceable(book)) << "free again once the program let go";
  }

  // Any other reason it cannot be opened for writing counts too: here its folder is gone.
  std::string lost = dir + "\\gone\\配置表.xlsx";
  // Unlike a missing file in an existing folder, which passed above, a missing folder is an error:
  // nothing could be saved there.
  auto noFolder = platform::checkReplaceable(lost);
  ASSERT_FALSE(noFolder);
  EXPECT_EQ(noFolder.error().text,
            "open " + lost + ": " + platform::systemMessage(ERROR_PATH_NOT_FOUND));
}

// The pre-flight check writes its probe beside the workbook and removes it again; the names a
// save needs to know of: hard links counted, a file that is no link named as given.
TEST(WindowsFiles, ProbeLeavesNothingAndHardLinksAreCounted) {
  testsupport::ScratchDir scratch;
  std::string dir = scratchPath(scratch);
  std::string book = dir + "\\配置表.xlsx";
  ASSERT_TRUE(platform::writeWholeFile(book, "workbook"));
  ASSERT_TRUE(platform::checkReplaceable(book));
  EXPECT_FALSE(platform::isRegularFile(book + ".probe.tmp"));
  EXPECT_EQ(*platform::linkTarget(book), book);

  // An ordinary file has one name, which counts as 1; the link made next is a second name for the
  // same file.
  EXPECT_EQ(*platform::hardLinkCount(book), 1u);
  ASSERT_TRUE(
      ::CreateHardLinkW(widen(dir + "\\backup.xlsx").c_str(), widen(book).c_str(), nullptr));
  EXPECT_EQ(*platform::hardLinkCount(book), 2u);
  auto missing = platform::hardLinkCount(dir + "\\missing.xlsx");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text,
            "stat " + dir + "\\missing.xlsx: " + platform::systemMessage(ERROR_FILE_NOT_FOUND));

  ASSERT_TRUE(platform::writeWholeFileLike(dir + "\\new.xlsx", "new", book));
  EXPECT_EQ(*platform::readWholeFile(dir + "\\new.xlsx"), "new");
}

// --- Standard error ------------------------------------------------------------------------

TEST(WindowsStderr, RedirectSendsTheStandardErrorHandleToTheFileAndUndoRestoresIt) {
  platform::init();
  testsupport::ScratchDir scratch;
  std::string path = scratchPath(scratch) + "\\crash.log";
  auto file = platform::openAppendShared(path);
  ASSERT_TRUE(file) << file.error().text;
  // Kept for comparison: the undo must put back this very handle and not merely one that also
  // works.
  HANDLE before = GetStdHandle(STD_ERROR_HANDLE);

  auto undo = platform::redirectStderr(*file);
  ASSERT_TRUE(undo) << undo.error().text;
  HANDLE dup = GetStdHandle(STD_ERROR_HANDLE);
  EXPECT_NE(dup, before);
  // The standard handle gets a duplicate of the File's handle, so the File can be closed below
  // while writes to standard error still reach the log.
  EXPECT_NE(dup, reinterpret_cast<HANDLE>(file->handle()));
  DWORD flags = 0;
  ASSERT_TRUE(GetHandleInformation(dup, &flags));
  EXPECT_NE(flags & HANDLE_FLAG_INHERIT, 0u) << "the installed duplicate is inheritable";
  // The crash file's own handle is not needed any more.
  file->close();

  DWORD n;
  ASSERT_TRUE(WriteFile(dup, "to stderr\n", 10, &n, nullptr));
  // Goes to the handle from before the redirection. The final comparison proves it, since the log
  // then holds only "to stderr\n".
  platform::writeOriginalStderr("notice for the console\n");

  ASSERT_TRUE((*undo)());
  EXPECT_EQ(GetStdHandle(STD_ERROR_HANDLE), before);
  EXPECT_FALSE(GetHandleInformation(dup, &flags)) << "the duplicate is closed by the undo";
  EXPECT_EQ(*platform::readWholeFile(path), "to stderr\n");
}

TEST(WindowsStderr, RedirectOfAnInvalidHandleFailsWithTheDuplicateText) {
  HANDLE before = GetStdHandle(STD_ERROR_HANDLE);
  // Wraps a number that is no open handle. Duplicating it fails, and release() then takes it out
  // of the File so that the destructor does not try to close it.
  platform::File bogus(0x7ff0);
  auto undo = platform::redirectStderr(bogus);
  bogus.release();  // never was a handle of this process
  ASSERT_FALSE(undo);
  EXPECT_EQ(undo.error().text,
            "Failed to duplicate file: " + platform::systemMessage(ERROR_INVALID_HANDLE));
  // A failed redirection must leave standard error as it was.
  EXPECT_EQ(GetStdHandle(STD_ERROR_HANDLE), before);
}

// --- Errors, time, environment --------------------------------------------------------------

TEST(WindowsErrors, SystemMessagesHaveNoTrailingLineBreak) {
  for (int code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE,
                   ERROR_PATH_NOT_FOUND, ERROR_SHARING_VIOLATION}) {
    std::string text = platform::systemMessage(code);
    EXPECT_FALSE(text.empty()) << code;
    // Windows ends its message texts with a line break, which would split the one-line error texts
    // built from them.
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << code << ": " << text;
    // Calling rfind with position 0 tests for a prefix. The fallback text here would mean that the
    // system's message was not found.
    EXPECT_EQ(text.rfind("winapi error #", 0), std::string::npos) << code << ": " << text;
  }
}

TEST(WindowsErrors, CodesWithoutAMessageReadWinapiErrorNumber) {
  EXPECT_EQ(platform::systemMessage(99999), "winapi error #99999");
  // The code in decimal as the unsigned 32-bit value the system uses.
  EXPECT_EQ(platform::systemMessage(static_cast<int>(0xE0001234u)), "winapi error #3758101044");
}

TEST(WindowsErrors, LastErrorCodeIsTheSystemsLastError) {
  EXPECT_EQ(GetFileAttributesW(L"Z:\\no\\such\\file\\here"), INVALID_FILE_ATTRIBUTES);
  DWORD expected = GetLastError();
  // Sets the code again right before the call under test, so that nothing run in between can have
  // changed it.
  SetLastError(expected);
  EXPECT_EQ(platform::lastErrorCode(), static_cast<int>(expected));
}

TEST(WindowsTime, LocalNowCarriesTheZonesOffset) {
  SYSTEMTIME sys;
  GetLocalTime(&sys);
  util::LocalTime now = platform::localNow();
  TIME_ZONE_INFORMATION tz;
  DWORD mode = GetTimeZoneInformation(&tz);
  // Windows defines the bias as the minutes to add to local time to get UTC, the opposite sign of
  // an offset. Eight hours ahead of UTC has a bias of -480 and an offset of 28800 seconds; a bias
  // of 300 with a daylight bias of -60 gives 240 and -14400.
  long bias = tz.Bias + (mode == TIME_ZONE_ID_DAYLIGHT ? tz.DaylightBias : tz.StandardBias);
  EXPECT_EQ(now.utcOffsetSeconds, -bias * 60);
  EXPECT_EQ(now.year, sys.wYear);
  EXPECT_EQ(now.month, sys.wMonth);
  EXPECT_EQ(now.day, sys.wDay);
  int diff = (now.hour * 3600 + now.minute * 60 + now.second) -
             (sys.wHour * 3600 + sys.wMinute * 60 + sys.wSecond);
  // The two clock readings are taken one after the other, so a small difference is allowed.
  EXPECT_LE(std::abs(diff), 2);
  std::string text = util::formatRfc3339(now);
  // Date and time with the T between them take 19 characters. A zero offset adds "Z" for 20, and
  // another offset adds six, as in "+08:00", for 25.
  EXPECT_EQ(text.size(), now.utcOffsetSeconds == 0 ? 20u : 25u) << text;
}

TEST(WindowsEnv, SetEmptyAndUnset) {
  {
    EnvOverride v("BUYORDERS_TEST_VAR", "值 1");
    EXPECT_EQ(platform::getEnv("BUYORDERS_TEST_VAR"), std::optional<std::string>("值 1"));
  }
  {
    EnvOverride v("BUYORDERS_TEST_VAR", "");
    // An empty variable has to come back as an empty string, not as nullopt, which is reserved for
    // a variable that is not set.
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
    // Restores standard output at the end of the block, before the file is closed.
    StdHandleOverride out(STD_OUTPUT_HANDLE, f);
    platform::writeStdout("正在处理第2行的数据\n");
    // One line ends in "\n" and the other in "\r\n", and both must arrive unchanged, so the output
    // neither adds nor doubles a carriage return.
    platform::writeStdout("下单成功\r\n");
  }
  CloseHandle(f);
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
    // The condition tests whether a byte came, not its value, so a zero byte would not end the
    // loop. The input is 6 bytes, three of them for the one Chinese character.
    while (auto b = platform::readStdinByte()) {
      got += static_cast<char>(*b);
    }
    // The end of input is lasting: asking again gives nullopt once more.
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
    EXPECT_FALSE(platform::stdinIsConsole());
    auto mode = platform::consoleInputMode();
    ASSERT_FALSE(mode);
    // The file handle itself is valid; GetConsoleMode answers ERROR_INVALID_HANDLE because it does
    // not belong to a console.
    EXPECT_EQ(mode.error().text,
              "GetConsoleMode: " + platform::systemMessage(ERROR_INVALID_HANDLE));
    auto set = platform::setConsoleInputMode(0x80);
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().text, "SetConsoleMode: " + platform::systemMessage(ERROR_INVALID_HANDLE));
  }
  CloseHandle(f);
}

}  // namespace
