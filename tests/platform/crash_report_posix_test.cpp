// The fault report of a stack overflow, from the real crashprobe as a process: the handler runs on
// a stack of its own, so the report with its call stack still reaches crash.log.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "support/process.h"
#include "support/scratch.h"

namespace fs = std::filesystem;

namespace {

TEST(PosixCrashReport, StackOverflowIsReportedWithACallStackInCrashLog) {
  testsupport::ScratchDir dir;
  fs::create_directories(dir.file("bin"));
  fs::create_directories(dir.file("work"));
  fs::copy_file(testsupport::binaryPath("crashprobe"), dir.file("bin/crashprobe"));

  testsupport::ProcessSpec spec;
  spec.program = dir.file("bin/crashprobe");
  spec.argv = {"crashprobe", "overflow"};
  spec.workDir = dir.file("work");
  spec.env["TMPDIR"] = dir.path();
  spec.env["UNDO_PANICLOG"] = std::nullopt;
  // In the sanitizer build, leave the fault to the program's own report.
  spec.env["ASAN_OPTIONS"] = "handle_segv=0:detect_stack_use_after_return=0";
  spec.timeoutSeconds = 60;
  auto r = testsupport::runProcess(spec);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.out, "started\n");
  EXPECT_EQ(r.exitStatus, 128 + 11) << "ends by the fault's own signal (SIGSEGV)";

  std::string report = dir.read("work/crash.log");
  const std::string head = "fatal error: signal 11 (Segmentation fault)\n\ncall stack:\n";
  ASSERT_EQ(report.rfind(head, 0), 0u) << report;
  // One line per frame; the recursion shows as the same return address over and over.
  std::istringstream frames(report.substr(head.size()));
  std::map<std::string, int> seen;
  int lines = 0;
  for (std::string line; std::getline(frames, line);) {
    ++lines;
    ++seen[line];
  }
  EXPECT_GE(lines, 32) << report;
  int most = 0;
  for (const auto& [line, count] : seen) {
    most = std::max(most, count);
  }
  EXPECT_GE(most, 16) << report;
  EXPECT_EQ(r.err.find("fatal error"), std::string::npos) << "nothing on the original stderr";
}

// A fault in the middle of a row: the console line and the run-log event held back for the row's
// end are written before the report.
TEST(PosixCrashReport, WhatARowHeldBackIsWrittenBeforeTheReport) {
  testsupport::ScratchDir dir;
  fs::create_directories(dir.file("bin"));
  fs::create_directories(dir.file("work"));
  fs::create_directories(dir.file("tmp"));
  fs::copy_file(testsupport::binaryPath("crashprobe"), dir.file("bin/crashprobe"));
  testsupport::ProcessSpec spec;
  spec.program = dir.file("bin/crashprobe");
  spec.argv = {"crashprobe", "held"};
  spec.workDir = dir.file("work");
  spec.env["TMPDIR"] = dir.file("tmp");
  spec.env["UNDO_PANICLOG"] = std::nullopt;
  spec.env["ASAN_OPTIONS"] = "handle_segv=0";
  auto r = testsupport::runProcess(spec);
  EXPECT_EQ(r.exitStatus, 128 + 11);
  EXPECT_EQ(r.out, "started\nheld line\n");
  EXPECT_NE(dir.read("bin/crashprobe.log").find("\"message\":\"held event\"}\n"),
            std::string::npos);
  EXPECT_EQ(dir.read("work/crash.log").rfind("fatal error: signal 11", 0), 0u);
}

}  // namespace
