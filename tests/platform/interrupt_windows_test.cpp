// Interrupts on Windows (under Wine in the cross build), in a child copy of this test program
// that has a console of its own and sends itself Ctrl+C through it twice: the first prints the
// notice and raises the stop flag, the second raises the abort flag, and neither ends the process.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>

#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "support/process.h"

namespace {

const std::string notice =
    "已收到中断：当前请求结束后停止，并保存结果。再按一次 Ctrl+C 立即中止当前请求。\n";

// Waits up to 10 s for `done`.
bool waitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 1000 && !done(); ++i) {
    Sleep(10);
  }
  return done();
}

// Runs only as the child of the test below (BUYORDERS_INTERRUPT_CHILD set).
TEST(InterruptChild, Run) {
  if (!platform::getEnv("BUYORDERS_INTERRUPT_CHILD")) {
    GTEST_SKIP() << "runs only as a child process";
  }
  // A console of its own to send the events through; the standard handles stay the pipes.
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  FreeConsole();
  ASSERT_TRUE(AllocConsole()) << GetLastError();
  SetStdHandle(STD_INPUT_HANDLE, in);
  SetStdHandle(STD_OUTPUT_HANDLE, out);
  SetStdHandle(STD_ERROR_HANDLE, err);
  platform::installInterruptHandler();
  platform::writeStdout("armed\n");

  ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << GetLastError();
  ASSERT_TRUE(waitFor([] { return platform::interruptRequested(); }));
  EXPECT_FALSE(platform::sleepMillisUnlessInterrupted(60000));
  EXPECT_FALSE(platform::abortRequested());
  platform::writeStdout("stop requested\n");

  ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << GetLastError();
  ASSERT_TRUE(waitFor([] { return platform::abortRequested(); }));
  platform::writeStdout("abort requested\n");
  platform::interruptHandled();
}

TEST(WindowsInterrupt, FirstPrintsTheNoticeAndStopsSecondAbortsNeitherEndsTheProcess) {
  auto self = platform::executablePath();
  ASSERT_TRUE(self);
  testsupport::ProcessSpec spec;
  spec.program = *self;
  spec.argv = {*self, "--gtest_filter=InterruptChild.Run"};
  spec.env["BUYORDERS_INTERRUPT_CHILD"] = "1";
  spec.timeoutSeconds = 60;
  auto r = testsupport::runProcess(spec);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("armed\n" + notice + "stop requested\nabort requested\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}

TEST(WindowsPause, RunsItsLengthWithoutAnInterrupt) {
  ULONGLONG start = GetTickCount64();
  EXPECT_TRUE(platform::sleepMillisUnlessInterrupted(120));
  EXPECT_GE(GetTickCount64() - start, 100u);
  EXPECT_TRUE(platform::sleepMillisUnlessInterrupted(-5));
  EXPECT_TRUE(platform::sleepUnlessInterrupted(0));
  EXPECT_FALSE(platform::interruptRequested());
}

}  // namespace
