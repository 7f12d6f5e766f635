// The real buyorders as a process, placed beside the temporary directory: a folder whose name
// merely starts with the temporary directory's name is not inside it, so the run log stays beside
// the executable.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/process.h"
#include "support/scratch.h"

namespace fs = std::filesystem;

namespace {

TEST(TempDirStartup, RunLogPlacementComparesWholePathElements) {
  struct Case {
    std::string exeDir;  // where the executable lies, under the scratch directory
    bool besideExe;      // true: the log lies beside the executable; false: in work/app
  } cases[] = {
      {"tmpx/bin", true},
      {"tmp/bin", false},
      {"tm/bin", true},
  };
  for (const Case& c : cases) {
    testsupport::ScratchDir dir;
    fs::create_directories(dir.file(c.exeDir));
    fs::create_directories(dir.file("tmp"));
    fs::create_directories(dir.file("work/app"));
    dir.write("work/config.txt", "interval: 0\n");
    std::string exe = dir.file(c.exeDir + "/buyorders");
    fs::copy_file(testsupport::binaryPath("buyorders"), exe);

    testsupport::ProcessSpec spec;
    spec.program = exe;
    spec.argv = {"buyorders"};
    spec.workDir = dir.file("work");
    spec.input = "\n";
    spec.env["TMPDIR"] = dir.file("tmp");
    spec.env["UNDO_PANICLOG"] = std::nullopt;
    spec.timeoutSeconds = 30;
    auto r = testsupport::runProcess(spec);
    EXPECT_EQ(r.exitStatus, 0) << c.exeDir << ": " << r.out << r.err;
    EXPECT_EQ(dir.exists(c.exeDir + "/buyorders.log"), c.besideExe) << c.exeDir;
    EXPECT_EQ(dir.exists("work/app/buyorders.log"), !c.besideExe) << c.exeDir;
  }
}

}  // namespace
