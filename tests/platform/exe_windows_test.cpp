// The real buyorders.exe and the crash reporter as processes (under Wine in the cross build): the
// run log beside the executable, crash.log in the working directory, the start-up failure line,
// and the fault reports that land in the redirected standard error.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <stdexcept>
#include <string>

#include "platform/console.h"
#include "platform/crash_report.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/stderr_redirect.h"
#include "platform/system.h"
#include "support/process.h"
#include "support/scratch.h"

namespace {

// Starts copies of the built executable, and this test program itself, as separate processes, then
// checks exit status, output and the files left behind. For the start-up tests, a copy is placed
// either in the build tree or in a scratch directory, and runExe starts it with a chosen argument
// 0 and working directory. For the fault tests, runCrashChild starts this program again with only
// CrashChild.Run selected and the kind of failure in an environment variable; the parent then
// reads crash.log from the child's working directory.
const char exitPrompt[] = "请按任意键退出(此操作会同时关闭程序)\n";
// No proxy, no pause; without cookies.txt the run ends at the exit prompt.
const char testConfig[] = "httpProxy: 0\ninterval: 0\n";

// UTF-8 never needs more UTF-16 units than it has bytes, so the buffer is large enough. The length
// is passed explicitly, so n counts no terminator; for an empty string the call returns 0 and the
// result is empty.
std::wstring widen(const std::string& s) {
  std::wstring out(s.size() * 2 + 1, L'\0');
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(),
                              static_cast<int>(out.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// True for folders as well as files.
bool exists(const std::string& path) {
  return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A folder for a copy of the executable outside the temporary directory (in the build tree),
// removed afterwards.
class ExeFolder {
 public:
  explicit ExeFolder(const std::string& name) {
    std::string binary = testsupport::binaryPath("buyorders");
    // The process id keeps test programs running at the same time out of each other's folders.
    path_ =
        platform::directoryOf(binary) + "\\" + name + "-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryW(widen(path_).c_str(), nullptr);
    exe_ = path_ + "\\buyorders.exe";
    CopyFileW(widen(binary).c_str(), widen(exe_).c_str(), FALSE);
  }
  ~ExeFolder() {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(widen(path_ + "\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        // The entries "." and ".." also come up here; DeleteFileW simply fails on them. Subfolders
        // would stay too, and then the folder could not be removed.
        DeleteFileW((widen(path_) + L"\\" + data.cFileName).c_str());
      } while (FindNextFileW(find, &data));
      // Closed before the folder is removed, since an open search still holds it.
      FindClose(find);
    }
    RemoveDirectoryW(widen(path_).c_str());
  }
  const std::string& path() const { return path_; }
  const std::string& exe() const { return exe_; }

 private:
  std::string path_, exe_;
};

// The program file and argument 0 are separate, so a test can start one executable under another
// name. The default input is one line break, which answers the exit prompt.
testsupport::ProcessResult runExe(const std::string& exe, const std::string& argv0,
                                  const std::string& cwd, const std::string& input = "\n") {
  testsupport::ProcessSpec spec;
  spec.program = exe;
  spec.argv = {argv0};
  spec.workDir = cwd;
  spec.input = input;
  spec.env["UNDO_PANICLOG"] = std::nullopt;
  return testsupport::runProcess(spec);
}

TEST(WindowsExe, BannerPromptRunLogBesideTheExeAndCrashLogInTheWorkingDirectory) {
  ExeFolder folder("exe-run");
  ASSERT_TRUE(exists(folder.exe())) << folder.exe();
  testsupport::ScratchDir work;
  work.write("config.txt", testConfig);

  auto r = runExe(folder.exe(), folder.exe(), work.path());
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_EQ(r.out.rfind("buyorders ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find(exitPrompt), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\r'), std::string::npos) << "redirected output is the bytes as written";
  EXPECT_TRUE(exists(folder.path() + "\\buyorders.exe.log"));
  // The crash log belongs to the working directory and is not left there when nothing was
  // written to it; never beside the executable.
  EXPECT_FALSE(work.exists("crash.log"));
  EXPECT_FALSE(exists(folder.path() + "\\crash.log"));
  EXPECT_FALSE(work.exists("buyorders.exe.log"));

  // Argument 0 names the run log; both land beside the executable.
  auto bare = runExe(folder.exe(), "tool", work.path());
  EXPECT_EQ(bare.exitStatus, 0);
  EXPECT_TRUE(exists(folder.path() + "\\tool.log"));
  auto full = runExe(folder.exe(), "C:\\Tools\\buy\\tool.exe", work.path());
  EXPECT_EQ(full.exitStatus, 0);
  EXPECT_TRUE(exists(folder.path() + "\\tool.exe.log"));
}

TEST(WindowsExe, InsideTheTemporaryDirectoryTheRunLogGoesToTheBuildSourceDirectory) {
  // The executable goes into a scratch directory this time, not an ExeFolder, because its place
  // under the temporary directory is what changes where the log goes.
  testsupport::ScratchDir exeDir;
  testsupport::ScratchDir work;
  std::string exe = exeDir.path() + "\\buyorders.exe";
  ASSERT_TRUE(
      CopyFileW(widen(testsupport::binaryPath("buyorders")).c_str(), widen(exe).c_str(), FALSE));
  ASSERT_TRUE(CreateDirectoryW(widen(work.path() + "\\app").c_str(), nullptr));
  work.write("config.txt", testConfig);

  auto r = runExe(exe, exe, work.path());
  EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_TRUE(work.exists("app\\buyorders.exe.log"));
  EXPECT_FALSE(exeDir.exists("buyorders.exe.log"));
}

TEST(WindowsExe, CrashLogThatCannotBeCreatedEndsStartUpWithTheErrorLine) {
  ExeFolder folder("exe-nocrash");
  testsupport::ScratchDir work;
  // A folder in the way of the file.
  ASSERT_TRUE(CreateDirectoryW(widen(work.path() + "\\crash.log").c_str(), nullptr));
  auto r = runExe(folder.exe(), folder.exe(), work.path());
  EXPECT_EQ(r.exitStatus, 1);
  // The whole output is compared, so neither the banner nor the exit prompt may appear. The
  // system's part of the message is looked up at run time because its wording depends on the
  // system's language.
  EXPECT_EQ(r.out,
            "Error creating file: open crash.log: " + platform::systemMessage(ERROR_ACCESS_DENIED) +
                "\n无法在当前文件夹中创建 crash.log：请确认这个文件夹可以写入、其中没有名为 "
                "crash.log 的文件夹，或把程序和文件移到其他文件夹后重新运行\n");
}

// --- Fault reports, from a child copy of this test program ---------------------------------

// Runs only as the child of the tests below (BUYORDERS_CRASH_KIND set): sets up the crash capture
// the way start-up does and then fails in the named way.
TEST(CrashChild, Run) {
  auto kind = platform::getEnv("BUYORDERS_CRASH_KIND");
  if (!kind) {
    GTEST_SKIP() << "runs only as a child process";
  }
  platform::init();
  platform::installCrashReporter();
  auto crash = platform::openAppendShared("crash.log");
  ASSERT_TRUE(crash);
  auto undo = platform::redirectStderr(*crash);
  ASSERT_TRUE(undo);
  // The redirection has to outlive this handle: the report must still reach crash.log after the
  // close.
  crash->close();
  // An empty value counts like an unset one, which lets runCrashChild pass "" for the normal case.
  if (platform::getEnv("UNDO_PANICLOG").value_or("") != "") {
    (void)(*undo)();
  }
  // Printed only once the set-up is done, so the parent can tell a failed set-up from the intended
  // crash.
  platform::writeStdout("armed\n");
  if (*kind == "fault") {
    // Both the pointer and its target are volatile, so the compiler can neither see the null nor
    // drop the write.
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
  } else if (*kind == "throw") {
    throw std::runtime_error("未处理的异常 boom");
  }
}

testsupport::ProcessResult runCrashChild(const std::string& kind, const std::string& cwd,
                                         const std::string& undo = "") {
  auto self = platform::executablePath();
  testsupport::ProcessSpec spec;
  spec.program = *self;
  // GoogleTest would otherwise catch the exception or fault itself and report a failed test, and
  // the crash reporter would never run.
  spec.argv = {*self, "--gtest_filter=CrashChild.Run", "--gtest_catch_exceptions=0"};
  spec.workDir = cwd;
  spec.env["BUYORDERS_CRASH_KIND"] = kind;
  spec.env["UNDO_PANICLOG"] = undo;
  return testsupport::runProcess(spec);
}

TEST(WindowsCrash, AccessViolationIsReportedWithACallStackInTheCrashFile) {
  testsupport::ScratchDir work;
  auto r = runCrashChild("fault", work.path());
  ASSERT_FALSE(r.timedOut);
  EXPECT_NE(r.out.find("armed"), std::string::npos) << r.out << r.err;
  // Windows ends a process with the code of its unhandled exception. The cast is needed because
  // 0xC0000005 does not fit a positive int.
  EXPECT_EQ(static_cast<DWORD>(r.exitStatus), EXCEPTION_ACCESS_VIOLATION);
  std::string report = work.read("crash.log");
  EXPECT_EQ(report.rfind("fatal error: access violation (code 0xc0000005)", 0), 0u) << report;
  EXPECT_NE(report.find("writing 0x0000000000000000"), std::string::npos) << report;
  EXPECT_NE(report.find("\n\ncall stack:\n  #00 0x"), std::string::npos) << report;
  // A frame names its module and the offset in it; the module is this test program, as the child
  // is a copy of it.
  EXPECT_NE(report.find("platform_tests.exe+0x"), std::string::npos) << report;
  EXPECT_EQ(r.err.find("fatal error"), std::string::npos) << "nothing on the original stderr";
}

TEST(WindowsCrash, UncaughtExceptionIsReportedWithItsTextInTheCrashFile) {
  testsupport::ScratchDir work;
  auto r = runCrashChild("throw", work.path());
  ASSERT_FALSE(r.timedOut);
  // 3 is the status with which abort ends a process in Microsoft's C runtime.
  EXPECT_EQ(r.exitStatus, 3) << r.out << r.err;
  std::string report = work.read("crash.log");
  EXPECT_EQ(report.rfind("fatal error: uncaught exception: 未处理的异常 boom\n\ncall stack:\n", 0),
            0u)
      << report;
  EXPECT_NE(report.find("  #00 0x"), std::string::npos) << report;
}

TEST(WindowsCrash, UndoPaniclogLeavesTheCrashFileEmptyAndReportsOnTheConsole) {
  testsupport::ScratchDir work;
  auto r = runCrashChild("fault", work.path(), "1");
  ASSERT_FALSE(r.timedOut);
  EXPECT_TRUE(work.exists("crash.log"));
  // The file was created before the redirection was undone, so it exists but nothing was written
  // to it.
  EXPECT_EQ(work.read("crash.log"), "");
  EXPECT_EQ(r.err.rfind("fatal error: access violation", 0), 0u) << r.err;
}

}  // namespace
