// The file name of a path, and path containment, the check behind "the executable lies inside
// the temporary directory": whole elements only, on every system; the Windows rows (either
// separator, drive roots, letter case) run where Windows paths apply.

#include "platform/paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Containment {
  std::string path;
  std::string dir;
  bool inside;
};

void expectTable(const std::vector<Containment>& cases) {
  for (const Containment& c : cases) {
    EXPECT_EQ(platform::isWithinDirectory(c.path, c.dir), c.inside)
        << "path " << c.path << ", dir " << c.dir;
  }
}

TEST(PathContainment, WholeElementsOnly) {
  expectTable({
      {"/x/tmp/bin", "/x/tmp", true},
      {"/x/tmp", "/x/tmp", true},
      {"/x/tmp/", "/x/tmp", true},
      {"/x/tmp/bin", "/x/tmp/", true},
      {"/x/tmp/a/b/c", "/x/tmp", true},
      // A sibling whose name starts with the directory's name is not inside it.
      {"/x/tmpx/bin", "/x/tmp", false},
      {"/x/tmpx", "/x/tmp", false},
      {"/x/tm", "/x/tmp", false},
      // The directory appearing further down a path does not count.
      {"/home/u/x/tmp/bin", "/x/tmp", false},
      {"/x", "/x/tmp", false},
      {"/x/tmp/bin", "", false},
      {"", "/x/tmp", false},
  });
}

TEST(PathContainment, SystemRules) {
  if (platform::pathSeparator() == '/') {
    expectTable({
        // Letter case counts; a backslash is part of a name.
        {"/X/Tmp/bin", "/x/tmp", false},
        {"/x/tmp\\bin", "/x/tmp", false},
        {"/x/tmp//bin", "/x/tmp", true},
        {"/tmp/bin", "/", true},
    });
  } else {
    expectTable({
        {"C:\\Users\\u\\AppData\\Local\\Temp\\7z1\\bin", "C:\\Users\\u\\AppData\\Local\\Temp",
         true},
        {"C:\\Users\\u\\AppData\\Local\\Temp2\\bin", "C:\\Users\\u\\AppData\\Local\\Temp", false},
        {"c:\\users\\U\\appdata\\local\\temp\\bin", "C:\\Users\\u\\AppData\\Local\\Temp", true},
        {"C:/Temp/bin", "C:\\Temp", true},
        {"C:\\Temp\\bin", "C:/Temp/", true},
        {"C:\\Tools\\bin", "C:\\", true},
        {"D:\\Temp\\bin", "C:\\Temp", false},
        {"C:\\Tempo", "C:\\Temp", false},
    });
  }
}

// The file name of a path, as the journal and the recovery copy name the workbook.
TEST(PathElements, FileNameOf) {
  struct Case {
    std::string path, name;
  };
  std::vector<Case> cases = {{"配置表.xlsx", "配置表.xlsx"},
                             {"dir/配置表.xlsx", "配置表.xlsx"},
                             {"/a/b/c", "c"},
                             {"/", ""}};
  if (platform::pathSeparator() == '/') {
    cases.push_back({"a\\b", "a\\b"});  // a backslash is part of a name
  } else {
    cases.insert(cases.end(), {{"C:\\Users\\u\\配置表.xlsx", "配置表.xlsx"},
                               {"C:配置表.xlsx", "配置表.xlsx"},
                               {"a/b\\c", "c"}});
  }
  for (const Case& c : cases) {
    EXPECT_EQ(platform::fileNameOf(c.path), c.name) << c.path;
  }
}

}  // namespace
