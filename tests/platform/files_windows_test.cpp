// The Windows platform layer's files against the real system calls (run under Wine in the cross
// build): the append-only shared files, whole-file writes, the check that another program holds
// the workbook, and the save's probe and hard links.

#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "support/scratch.h"
#include "windows_test_util.h"

namespace {

using namespace wintest;

// --- Files ---------------------------------------------------------------------------------

TEST(WindowsFiles, AppendSharedKeepsContentAndAppendsFromTwoHandles) {
  testsupport::ScratchDir scratch;
  std::string path = scratchPath(scratch) + "\\运行.log";
  ASSERT_TRUE(platform::writeWholeFile(path, "old line\n"));

  auto a = platform::openAppendShared(path);
  ASSERT_TRUE(a) << a.error().text;
  auto b = platform::openAppendShared(path);
  ASSERT_TRUE(b) << b.error().text;
  ASSERT_TRUE(a->write("a1\n"));
  ASSERT_TRUE(b->write("b1\n"));
  // Even with the file position moved back to the start, a write lands at the end.
  LARGE_INTEGER zero{};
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
    platform::File file = std::move(*opened);
    EXPECT_FALSE(opened->valid()) << "a moved-from File holds nothing";
    h = reinterpret_cast<HANDLE>(file.handle());
    platform::File other;
    other = std::move(file);
    EXPECT_FALSE(file.valid());
    EXPECT_TRUE(GetHandleInformation(h, &flags));
  }
  EXPECT_FALSE(GetHandleInformation(h, &flags)) << "closed when the owner went out of scope";
  // While a File holds the log, a program that wants it to itself cannot have it; once the File
  // is gone, it can.
  {
    auto held = platform::openAppendShared(path);
    ASSERT_TRUE(held);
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
  ASSERT_TRUE(platform::replaceFile(temp, target));
  EXPECT_EQ(*platform::readWholeFile(target), "new content");
  EXPECT_FALSE(platform::isRegularFile(temp));
  EXPECT_FALSE(platform::isRegularFile(dir));
  platform::removeFile(target);
  EXPECT_FALSE(platform::isRegularFile(target));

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
  auto synced = journal->sync();
  EXPECT_TRUE(synced) << synced.error().text;
  EXPECT_EQ(*platform::readWholeFile(path), "{\"row\":2}\n");
  journal->close();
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
  HANDLE held = CreateFileW(widen(*path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  platform::writeStdout("holding\n");
  char c;
  DWORD n;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &n, nullptr) && n > 0) {
  }
  CloseHandle(held);
}

// A child copy of this program holding `path` (HoldChild), running until release().
class Holder {
 public:
  explicit Holder(const std::string& path) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE inRead, outWrite;
    if (!CreatePipe(&inRead, &inWrite_, &inherit, 0) ||
        !CreatePipe(&outRead_, &outWrite, &inherit, 0)) {
      return;
    }
    SetHandleInformation(inWrite_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outRead_, HANDLE_FLAG_INHERIT, 0);
    std::wstring self = widen(*platform::executablePath());
    std::wstring commandLine = L"\"" + self + L"\" --gtest_filter=HoldChild.Run";
    SetEnvironmentVariableW(L"BUYORDERS_HOLD_PATH", widen(path).c_str());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = inRead;
    si.hStdOutput = outWrite;
    si.hStdError = outWrite;
    CreateProcessW(self.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                   &si, &process_);
    SetEnvironmentVariableW(L"BUYORDERS_HOLD_PATH", nullptr);
    CloseHandle(inRead);
    CloseHandle(outWrite);
  }
  ~Holder() {
    release();
    if (process_.hProcess != nullptr) {
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
    CloseHandle(outRead_);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  // Reads the child's output until it says it holds the file; false when it ended first.
  bool waitUntilHolding() {
    char buf[256];
    DWORD n;
    while (output_.find("holding\n") == std::string::npos &&
           ReadFile(outRead_, buf, sizeof buf, &n, nullptr) && n > 0) {
      output_.append(buf, n);
    }
    return output_.find("holding\n") != std::string::npos;
  }

  // Ends the child's input, so that it lets go of the file and ends; waits for that.
  void release() {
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

}  // namespace
