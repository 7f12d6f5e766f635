// Start-up and run control, driven through the real executable as a child process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/process.h"
#include "support/scratch.h"

namespace fs = std::filesystem;

namespace {

const char kPrompt[] = "请按任意键退出(此操作会同时关闭程序)\n";

// A scratch layout: bin/ holds a copy of the program, work/ is the working directory, tmp/ is the
// temporary directory the child sees (so the program does not lie inside it).
class StartupTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.file("bin"));
    fs::create_directories(dir_.file("work"));
    fs::create_directories(dir_.file("tmp"));
    install("buyorders");
    install("crashprobe");
    // Enough for the run to reach the exit prompt: a config, and no cookies (which ends the run
    // after the prompt) so that nothing is sent anywhere.
    dir_.write("work/config.txt", "interval: 0\n");
  }

  void install(const std::string& name) {
    fs::copy_file(testsupport::binaryPath(name), dir_.file("bin/" + name),
                  fs::copy_options::overwrite_existing);
  }

  testsupport::ProcessResult run(const std::string& program, std::vector<std::string> args = {},
                                 std::string input = "\n",
                                 std::optional<std::string> tmpdir = std::nullopt,
                                 std::optional<std::string> undo = std::nullopt) {
    testsupport::ProcessSpec spec;
    spec.program = dir_.file("bin/" + program);
    spec.argv = args.empty() ? std::vector<std::string>{program} : args;
    spec.workDir = dir_.file("work");
    spec.input = std::move(input);
    spec.env["TMPDIR"] = tmpdir ? *tmpdir : dir_.file("tmp");
    spec.env["UNDO_PANICLOG"] = undo;
    // In the sanitizer build, leave fatal signals to the program's own fault report.
    spec.env["ASAN_OPTIONS"] = "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0";
    spec.timeoutSeconds = 30;
    return testsupport::runProcess(spec);
  }

  testsupport::ScratchDir dir_;
};

TEST_F(StartupTest, BannerThenPromptTheRunLogCreatedAndNoEmptyCrashLogLeft) {
  auto r = run("buyorders");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out.rfind("buyorders ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find(kPrompt), std::string::npos);
  EXPECT_TRUE(dir_.exists("bin/buyorders.log"));
  // Nothing went to standard error: the crash log is not left behind.
  EXPECT_FALSE(dir_.exists("work/crash.log"));
}

TEST_F(StartupTest, RunLogNamedAfterArgumentZero) {
  struct Case {
    std::string argv0;
    std::string logName;
  };
  for (const Case& c :
       {Case{"C:\\Tools\\buy\\tool.exe", "tool.exe.log"}, Case{"tool", "tool.log"},
        Case{"./some/dir/buyorders", "buyorders.log"}, Case{"D:tool.exe", "tool.exe.log"}}) {
    auto r = run("buyorders", {c.argv0});
    EXPECT_EQ(r.exitStatus, 0) << c.argv0;
    EXPECT_TRUE(dir_.exists("bin/" + c.logName)) << c.argv0;
  }
}

TEST_F(StartupTest, ExistingContentIsKeptAndAppendedTo) {
  dir_.write("bin/buyorders.log", "{\"earlier\":1}\n");
  dir_.write("work/crash.log", "earlier crash\n");
  ASSERT_EQ(run("buyorders").exitStatus, 0);
  ASSERT_EQ(run("crashprobe", {"crashprobe", "throw"}).exitStatus, 128 + SIGABRT);
  EXPECT_EQ(dir_.read("bin/buyorders.log"), "{\"earlier\":1}\n");
  std::string crash = dir_.read("work/crash.log");
  EXPECT_EQ(crash.rfind("earlier crash\n", 0), 0u);
  EXPECT_NE(crash.find("deliberate fault"), std::string::npos);
}

TEST_F(StartupTest, InsideTheTemporaryDirectoryTheLogGoesToTheBuildSourceDir) {
  fs::create_directories(dir_.file("work/app"));
  auto r = run("buyorders", {}, "\n", dir_.path());
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_TRUE(dir_.exists("work/app/buyorders.log"));
  EXPECT_FALSE(dir_.exists("bin/buyorders.log"));
}

TEST_F(StartupTest, TemporaryDirectoryComparedInCanonicalForm) {
  fs::create_directories(dir_.file("work/app"));
  fs::create_directory_symlink(dir_.path(), dir_.file("tmp/link"));
  auto r = run("buyorders", {}, "\n", dir_.file("tmp/link/"));
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_TRUE(dir_.exists("work/app/buyorders.log"));
}

TEST_F(StartupTest, MissingBuildSourceDirFallsBackToTheExecutablesDirectory) {
  // Started from inside the temporary directory (as from an opened zip) with no "app" folder in
  // the working directory: the run still starts, and the log lies beside the executable.
  auto r = run("buyorders", {}, "\n", dir_.path());
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_NE(r.out.find(kPrompt), std::string::npos);
  EXPECT_TRUE(dir_.exists("bin/buyorders.log"));
}

TEST_F(StartupTest, NoPlaceForTheRunLogEndsWithStatus1) {
  fs::create_directories(dir_.file("bin/buyorders.log"));  // a directory where the file belongs
  fs::create_directories(dir_.file("work/buyorders.log"));
  auto r = run("buyorders");
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out.rfind("Error creating log file: open ", 0), 0u) << r.out;
  EXPECT_EQ(r.out.find("buyorders 0"), std::string::npos);
}

TEST_F(StartupTest, UncreatableCrashLogEndsWithStatus1BeforeTheBanner) {
  fs::create_directories(dir_.file("work/crash.log"));
  auto r = run("buyorders");
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out,
            "Error creating file: open crash.log: Is a directory\n"
            "无法在当前文件夹中创建 crash.log：请确认这个文件夹可以写入、其中没有名为 crash.log "
            "的文件夹，或把程序和文件移到其他文件夹后重新运行\n");
}

TEST_F(StartupTest, FaultReportLandsInCrashLog) {
  for (const char* kind : {"segv", "throw"}) {
    dir_.write("work/crash.log", "");
    auto r = run("crashprobe", {"crashprobe", kind});
    EXPECT_GE(r.exitStatus, 128) << kind;
    EXPECT_EQ(r.out, "started\n");
    std::string crash = dir_.read("work/crash.log");
    EXPECT_NE(crash.find("fatal error"), std::string::npos) << kind << ": " << crash;
    EXPECT_NE(crash.find("call stack"), std::string::npos) << kind;
    EXPECT_EQ(r.err.find("fatal error"), std::string::npos) << kind;
  }
}

TEST_F(StartupTest, UndoPaniclogKeepsCrashLogEmptyAndReportsOnTheConsole) {
  auto r = run("crashprobe", {"crashprobe", "throw"}, "", std::nullopt, "1");
  EXPECT_TRUE(dir_.exists("work/crash.log"));
  EXPECT_EQ(dir_.read("work/crash.log"), "");
  EXPECT_NE(r.err.find("deliberate fault"), std::string::npos);
}

TEST_F(StartupTest, EmptyUndoPaniclogCountsAsNotSet) {
  auto r = run("crashprobe", {"crashprobe", "throw"}, "", std::nullopt, "");
  EXPECT_NE(dir_.read("work/crash.log").find("deliberate fault"), std::string::npos);
  EXPECT_EQ(r.err.find("deliberate fault"), std::string::npos);
}

TEST_F(StartupTest, ExitPromptEndsOnTextBlankLineOrEndOfInput) {
  for (const char* input : {"text\n", " \t \n", "", "\n"}) {
    auto r = run("buyorders", {}, input);
    EXPECT_EQ(r.exitStatus, 0) << input;
    EXPECT_FALSE(r.timedOut);
  }
}

}  // namespace
