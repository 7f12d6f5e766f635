// The files the user owns, end to end on Linux with the real executable against the stand-in
// market: one run per folder (a second copy started meanwhile stops before any order), a
// workbook that is a symbolic link or a hard link or private to its owner, a folder with no room
// left (a small tmpfs mounted for the run), and an interval beyond all reason.

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "app/e2e_fixture.h"

namespace {

using namespace e2e;

const char kLockBusy[] =
    "另一个本程序正在这个文件夹中处理 配置表.xlsx（锁文件 配置表.xlsx.lock "
    "被占用），本次没有下任何订单，以免同一行下单两次\n"
    "请等它运行结束后再运行\n";

class FilesEndToEnd : public EndToEnd {
 protected:
  // The names in the folder `name` of the scratch folder, sorted.
  std::vector<std::string> namesIn(const std::string& name) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.file(name))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  static std::string acceptAll() {
    return lines({R"({"default":{"body":)", jsonText(kAccepted), "}}"});
  }

  // The text after the banner line.
  static std::string afterBanner(const std::string& out) { return out.substr(out.find('\n') + 1); }
};

// Two copies started in the same folder: the second finds the first at work and stops before it
// reads anything, and every row is ordered once.
TEST_F(FilesEndToEnd, ASecondCopyInTheSameFolderStopsBeforeAnyOrder) {
  testsupport::StandIn market;
  ASSERT_EQ(market.failure(), "");
  // The first order's reply is slow: the first copy is still at work when the second starts.
  market.script(lines({R"({"sequence":[{"delayMs":8000,"body":)", jsonText(kAccepted),
                       R"(},{"body":)", jsonText(kAccepted), "}]}"}));
  writeWorkbook(R"([[0.29, 5, "Fracture Case"], [0.5, 1, "Revolution Case"]])");

  testsupport::ProcessResult first;
  std::thread firstRun([&] { first = run(market); });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (market.marketRequests().empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(dir_.exists("work/配置表.xlsx.lock"));
  auto second = run(market);
  firstRun.join();

  EXPECT_EQ(second.exitStatus, 1);
  EXPECT_EQ(afterBanner(second.out), kLockBusy);
  EXPECT_EQ(first.exitStatus, 0) << first.out;
  EXPECT_EQ(afterBanner(first.out).rfind(
                walletLines("1.95") + "正在处理第1行的数据（表格第2行，共2行）\n", 0),
            0u)
      << first.out;
  auto requests = orderRequests(market);
  ASSERT_EQ(requests.size(), 2u) << "each row once; the second copy sent nothing";
  EXPECT_NE(requests[0].body.find("market_hash_name=Fracture+Case&"), std::string::npos);
  EXPECT_NE(requests[1].body.find("market_hash_name=Revolution+Case&"), std::string::npos);
  auto rows = readWorkbook();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0],
            (std::vector<std::string>{"0.29", "5", "Fracture Case", "下单成功", kAccepted}));
  EXPECT_EQ(rows[1],
            (std::vector<std::string>{"0.5", "1", "Revolution Case", "下单成功", kAccepted}));
  // The lock goes with the run that held it; a copy started now runs, and has nothing to order.
  EXPECT_FALSE(dir_.exists("work/配置表.xlsx.lock"));
  auto third = run(market);
  EXPECT_EQ(third.exitStatus, 0);
  EXPECT_EQ(orderRequests(market).size(), 2u) << third.out;
  EXPECT_NE(third.out.find("Fracture Case 已下单，程序将自动跳过"), std::string::npos) << third.out;
}

// A run killed while it holds the lock leaves the lock file behind, unlocked: the next run takes
// it, applies the journal, and removes it when done.
TEST_F(FilesEndToEnd, TheLockOfAKilledRunIsNoObstacle) {
  testsupport::StandIn market;
  ASSERT_EQ(market.failure(), "");
  market.script(lines({R"({"sequence":[{"body":)", jsonText(kAccepted),
                       R"(},{"delayMs":20000,"body":)", jsonText(kAccepted), "}]}"}));
  writeWorkbook(R"([[0.29, 5, "Fracture Case"], [0.5, 1, "Revolution Case"]])");
  testsupport::ProcessSpec spec = processSpec(market, "\n");
  spec.signalNumber = SIGKILL;
  spec.signalWhen = [&market] { return orderRequests(market).size() >= 2; };
  auto killed = testsupport::runProcess(spec);
  EXPECT_EQ(killed.exitStatus, 128 + SIGKILL);
  EXPECT_TRUE(dir_.exists("work/配置表.xlsx.lock"));

  market.script(acceptAll());
  auto r = run(market);
  EXPECT_EQ(r.exitStatus, 0) << r.out;
  EXPECT_NE(r.out.find("从上次未保存的运行中恢复了 1 行结果\n"), std::string::npos) << r.out;
  EXPECT_EQ(orderRequests(market).size(), 3u);
  auto rows = readWorkbook();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][3], "下单成功");
  EXPECT_EQ(rows[1][3], "下单成功");
  EXPECT_FALSE(dir_.exists("work/配置表.xlsx.lock"));
}

// A lock file that cannot be used stops the run: a folder or a link in its place is said as such
// (the working folder itself is writable, and the advice does not say otherwise), and a link is
// never followed to make a file elsewhere.
TEST_F(FilesEndToEnd, ALockFileThatCannotBeMadeStopsTheRun) {
  testsupport::StandIn market;
  ASSERT_EQ(market.failure(), "");
  market.script(acceptAll());
  writeWorkbook(R"([[0.29, 5, "Fracture Case"]])");
  const std::vector<std::pair<std::string, std::function<void()>>> places = {
      {"a folder", [&] { fs::create_directories(dir_.file("work/配置表.xlsx.lock")); }},
      {"a dangling link",
       [&] {
         fs::create_symlink(dir_.file("elsewhere.lock"), dir_.file("work/配置表.xlsx.lock"));
       }},
  };
  for (const auto& [what, place] : places) {
    place();
    auto r = run(market);
    EXPECT_EQ(r.exitStatus, 1) << what;
    const std::string head = "无法使用锁文件 配置表.xlsx.lock（lock 配置表.xlsx.lock: ";
    EXPECT_EQ(afterBanner(r.out).rfind(head, 0), 0u) << r.out;
    EXPECT_NE(r.out.find("），本次没有下任何订单\n它不是普通文件（而是文件夹、链接或设备）："
                         "请把它移出这个文件夹后重新运行\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("只读"), std::string::npos) << r.out;
    EXPECT_TRUE(market.marketRequests().empty()) << what;
    EXPECT_FALSE(dir_.exists("elsewhere.lock")) << what;
    fs::remove(dir_.file("work/配置表.xlsx.lock"));
  }
}

// A journal in the folder that cannot be read (a folder, a link, a pipe, a file far too large)
// stops the run before any order, and is left as it is.
TEST_F(FilesEndToEnd, AJournalThatCannotBeReadStopsTheRunBeforeAnyOrder) {
  testsupport::StandIn market;
  ASSERT_EQ(market.failure(), "");
  market.script(acceptAll());
  writeWorkbook(R"([[0.29, 5, "Fracture Case"]])");
  const std::string before = dir_.read("work/配置表.xlsx");
  const std::string journal = dir_.file("work/配置表.xlsx.journal");
  const std::string notAFile =
      "），本次没有下任何订单，以免同一行下单两次\n它不是普通文件（而是文件夹、链接或设备）：请把它"
      "移出"
      "这个文件夹后重新运行\n";
  struct Case {
    std::string what;
    std::function<void()> place;
    std::string tail;
  };
  const std::vector<Case> cases = {
      {"a folder", [&] { fs::create_directories(journal); }, notAFile},
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", journal); }, notAFile},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0); }, notAFile},
      {"a dangling link", [&] { fs::create_symlink(dir_.file("elsewhere/j"), journal); }, notAFile},
      {"a file of 2 GiB",
       [&] {
         dir_.write("work/配置表.xlsx.journal", "");
         fs::resize_file(journal, 2ull << 30);
       },
       "），本次没有下任何订单，以免同一行下单两次\n它大于 64 "
       "MiB，不是本程序写的结果日志：请把它移出"
       "这个文件夹后重新运行\n"},
  };
  fs::create_directories(dir_.file("elsewhere"));
  for (const Case& c : cases) {
    c.place();
    const auto type = fs::symlink_status(journal).type();
    auto r = run(market);
    EXPECT_EQ(r.exitStatus, 0) << c.what << r.out;
    EXPECT_EQ(afterBanner(r.out).rfind("无法读取结果日志 配置表.xlsx.journal（", 0), 0u)
        << c.what << r.out;
    EXPECT_NE(r.out.find(c.tail), std::string::npos) << c.what << r.out;
    EXPECT_EQ(r.out.find("正在处理第1行"), std::string::npos) << c.what << r.out;
    EXPECT_TRUE(market.marketRequests().empty()) << c.what;
    EXPECT_EQ(fs::symlink_status(journal).type(), type) << c.what << ": left as it was";
    EXPECT_EQ(dir_.read("work/配置表.xlsx"), before) << c.what;
    EXPECT_FALSE(dir_.exists("elsewhere/j")) << c.what;
    fs::remove(journal);
  }
  // With the journal gone, the row is ordered.
  auto r = run(market);
  EXPECT_EQ(orderRequests(market).size(), 1u) << r.out;
}

// A journal left behind, then the workbook filled anew with the same item at another price and
// quantity: the old record does not fit the row, which is ordered and written anew; a record
// that still fits its row is applied and that row skipped.
TEST_F(FilesEndToEnd, AStaleJournalDoesNotMarkARefilledRowAsOrdered) {
  testsupport::StandIn market;
  ASSERT_EQ(market.failure(), "");
  const std::string fresh = R"({"success":1,"buy_orderid":"99"})";
  market.script(lines({R"({"default":{"body":)", jsonText(fresh), "}}"}));
  writeWorkbook(R"([[0.5, 2, "Fracture Case"], [0.6, 1, "Revolution Case"]])");
  dir_.write("work/配置表.xlsx.journal",
             lines({R"({"journal":"buyorders","workbook":"配置表.xlsx","time":"t"})", "\n",
                    R"({"sheet":"订单","row":2,"item":"Fracture Case","price":"0.29",)",
                    R"("quantity":"5","status":"下单成功","result":"old","time":"t"})", "\n",
                    R"({"sheet":"订单","row":3,"item":"Revolution Case","price":"0.6",)",
                    R"("quantity":"1","status":"下单成功","result":"kept","time":"t"})", "\n"}));
  auto r = run(market);
  EXPECT_EQ(r.exitStatus, 0) << r.out;
  EXPECT_NE(r.out.find("未能写回上次运行的结果（单价或数量已改为 0.5 × 2，记录时为 0.29 × 5）："
                       "工作表 订单 第2行 Fracture Case 下单成功 old\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("从上次未保存的运行中恢复了 1 行结果\n"), std::string::npos) << r.out;
  auto requests = orderRequests(market);
  ASSERT_EQ(requests.size(), 1u) << r.out;
  EXPECT_NE(requests[0].body.find("market_hash_name=Fracture+Case&"), std::string::npos);
  auto rows = readWorkbook();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"0.5", "2", "Fracture Case", "下单成功", fresh}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"0.6", "1", "Revolution Case", "下单成功", "kept"}));
  EXPECT_FALSE(dir_.exists("work/配置表.xlsx.journal"));
}

// The workbook is a link to a file in another folder: the results go into that file, the link
// stays a link, and neither folder keeps anything of the save.
TEST_F(FilesEndToEnd, ASymlinkedWorkbookKeepsItsLink) {
  testsupport::StandIn market;
  ASSERT_EQ(market.failure(), "");
  market.script(acceptAll());
  writeWorkbook(R"([[0.29, 5, "Fracture Case"]])");
  fs::create_directories(dir_.file("books"));
  fs::rename(dir_.file("work/配置表.xlsx"), dir_.file("books/orders.xlsx"));
  fs::create_symlink("../books/orders.xlsx", dir_.file("work/配置表.xlsx"));

  auto r = run(market);
  EXPECT_EQ(r.exitStatus, 0) << r.out;
  EXPECT_TRUE(fs::is_symlink(dir_.file("work/配置表.xlsx")));
  EXPECT_EQ(fs::read_symlink(dir_.file("work/配置表.xlsx")), "../books/orders.xlsx");
  auto rows = readWorkbook();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0],
            (std::vector<std::string>{"0.29", "5", "Fracture Case", "下单成功", kAccepted}));
  EXPECT_EQ(namesIn("books"), std::vector<std::string>{"orders.xlsx"});
  std::vector<std::string> work = namesIn("work");
  work.erase(std::remove(work.begin(), work.end(), "crash.log"), work.end());
  EXPECT_EQ(work, (std::vector<std::string>{"config.txt", "cookies.txt", "配置表.xlsx"}));
}

// A workbook only its owner may read stays so; a hard link to it keeps what it held, and the
// console says that the two names now differ.
TEST_F(FilesEndToEnd, PermissionsAreKeptAndAReplacedHardLinkIsSaid) {
  testsupport::StandIn market;
  ASSERT_EQ(market.failure(), "");
  market.script(acceptAll());
  writeWorkbook(R"([[0.29, 5, "Fracture Case"]])");
  const std::string book = dir_.file("work/配置表.xlsx");
  ASSERT_EQ(::chmod(book.c_str(), 0600), 0);
  auto r = run(market);
  EXPECT_EQ(r.exitStatus, 0) << r.out;
  struct stat st;
  ASSERT_EQ(::stat(book.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(r.out.find("硬链接"), std::string::npos);
  ASSERT_EQ(readWorkbook()[0][3], "下单成功");

  writeWorkbook(R"([[0.29, 5, "Fracture Case"]])");
  ASSERT_EQ(::chmod(book.c_str(), 0640), 0);
  const std::string before = dir_.read("work/配置表.xlsx");
  ASSERT_EQ(::link(book.c_str(), dir_.file("backup.xlsx").c_str()), 0);
  r = run(market);
  EXPECT_EQ(r.exitStatus, 0) << r.out;
  EXPECT_NE(
      r.out.find("注意：配置表.xlsx 还有另外 1 个硬链接（同一文件的其他名字）；结果已保存到新的 "
                 "配置表.xlsx，其他名字仍是保存前的内容\n"),
      std::string::npos)
      << r.out;
  EXPECT_EQ(readWorkbook()[0][3], "下单成功");
  EXPECT_EQ(dir_.read("backup.xlsx"), before);
  ASSERT_EQ(::stat(book.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A long text that does not compress, so that the workbook takes many pages of a small tmpfs.
std::string noise(std::size_t size) {
  const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 random(17);
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    out += alphabet[random() % 64];
  }
  return out;
}

// The working folder on a small tmpfs of its own (mounted in a user and mount namespace for the
// run): filled up to `roomPages` pages before the program starts. What was in work/ is copied in
// first; the workbook, the journal and a listing of the folder are copied out to out/ at the end.
class FullFolderEndToEnd : public FilesEndToEnd {
 protected:
  void SetUp() override {
    FilesEndToEnd::SetUp();
    if (IsSkipped()) {
      return;
    }
    testsupport::ProcessSpec probe;
    probe.program = "/usr/bin/unshare";
    probe.argv = {"unshare", "-rm",           "sh", "-c", "mount -t tmpfs -o size=64k tmpfs \"$1\"",
                  "sh",      dir_.file("tmp")};
    probe.timeoutSeconds = 20;
    auto r = testsupport::runProcess(probe);
    if (r.exitStatus != 0) {
      GTEST_SKIP() << "no tmpfs can be mounted in a user and mount namespace here: " << r.err;
    }
    fs::create_directories(dir_.file("stage"));
    fs::create_directories(dir_.file("out"));
  }

  testsupport::ProcessResult runInFullFolder(const testsupport::StandIn& market, int roomPages) {
    for (const auto& entry : fs::directory_iterator(dir_.file("work"))) {
      fs::copy(entry.path(), dir_.file("stage") / entry.path().filename(),
               fs::copy_options::overwrite_existing);
    }
    testsupport::ProcessSpec spec = processSpec(market, "\n");
    const std::string script =
        "set -e\n"
        "mount -t tmpfs -o size=512k tmpfs \"$WORK\"\n"
        "cp \"$STAGE\"/* \"$WORK\"/\n"
        "cd \"$WORK\"\n"
        "page=$(stat -f -c %S .)\n"
        "free=$(( $(stat -f -c %a .) * page ))\n"
        "head -c $(( free - ROOM * page )) /dev/zero > filler\n"
        "set +e\n"
        "\"$PROGRAM\"\n"
        "status=$?\n"
        "ls -a > \"$OUT/listing\"\n"
        "cp 配置表.xlsx* \"$OUT\"/ 2>/dev/null\n"
        "exit $status\n";
    spec.argv = {"unshare", "-rm", "sh", "-c", script};
    spec.env["WORK"] = dir_.file("work");
    spec.env["STAGE"] = dir_.file("stage");
    spec.env["OUT"] = dir_.file("out");
    spec.env["ROOM"] = std::to_string(roomPages);
    spec.env["PROGRAM"] = spec.program;
    spec.program = "/usr/bin/unshare";
    return testsupport::runProcess(spec);
  }
};

// Room for the pre-flight probe and the journal, none for the new workbook: the results are kept
// in a recovery copy beside the executable, and the console names it; the journal keeps them too.
TEST_F(FullFolderEndToEnd, NoRoomToSaveKeepsTheResultsBesideTheExecutable) {
  testsupport::StandIn market;
  ASSERT_EQ(market.failure(), "");
  market.script(acceptAll());
  // About 30 KB that do not compress: the new workbook needs six pages or more.
  writeWorkbook(lines({R"([[0.29, 5, "Fracture Case", null, null, ")", noise(32000), R"("]])"}));
  ASSERT_GT(fs::file_size(dir_.file("work/配置表.xlsx")), 6u * 4096);

  auto r = runInFullFolder(market, 3);
  EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_EQ(orderRequests(market).size(), 1u) << r.out;
  std::vector<std::string> copies;
  for (const std::string& name : namesIn("bin")) {
    if (name.rfind("配置表.recovered-", 0) == 0) {
      copies.push_back(name);
    }
  }
  ASSERT_EQ(copies.size(), 1u) << r.out;
  const std::string copy = dir_.file("bin/" + copies[0]);
  EXPECT_NE(
      r.out.find("write 配置表.xlsx.saving.tmp: No space left on device\n本次运行的结果已另存为 " +
                 copy + "，原文件 配置表.xlsx 未被修改\n"),
      std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("结果已记在 配置表.xlsx.journal，下次运行时会先写回工作簿\n"),
            std::string::npos)
      << r.out;
  // The copy holds the results; the workbook in the full folder is as it was.
  fs::copy(copy, dir_.file("work/配置表.xlsx"), fs::copy_options::overwrite_existing);
  auto rows = readWorkbook();
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_GE(rows[0].size(), 5u);
  EXPECT_EQ(rows[0][3], "下单成功");
  EXPECT_EQ(rows[0][4], kAccepted);
  EXPECT_EQ(dir_.read("out/配置表.xlsx"), dir_.read("stage/配置表.xlsx"));
  EXPECT_NE(dir_.read("out/配置表.xlsx.journal").find("Fracture Case"), std::string::npos);
  const std::string listing = dir_.read("out/listing");
  EXPECT_EQ(listing.find(".tmp"), std::string::npos) << listing;
  EXPECT_EQ(listing.find(".recovered-"), std::string::npos) << listing;
}

// No room at all: the pre-flight check finds it before the first order.
TEST_F(FullFolderEndToEnd, AFullFolderStopsTheRunBeforeAnyOrder) {
  testsupport::StandIn market;
  ASSERT_EQ(market.failure(), "");
  market.script(acceptAll());
  writeWorkbook(R"([[0.29, 5, "Fracture Case"]])");
  auto r = runInFullFolder(market, 0);
  EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_TRUE(market.marketRequests().empty());
  EXPECT_NE(
      r.out.find("无法写入 配置表.xlsx，它可能正在 Excel 或 WPS 中打开（write "
                 "配置表.xlsx.probe.tmp: No space left on device）。运行结束时结果将无法保存，"
                 "所以本次没有下任何订单\n"),
      std::string::npos)
      << r.out;
  EXPECT_EQ(dir_.read("out/配置表.xlsx"), dir_.read("stage/配置表.xlsx"));
  const std::string listing = dir_.read("out/listing");
  EXPECT_EQ(listing.find(".probe.tmp"), std::string::npos) << listing;
  EXPECT_EQ(listing.find(".journal"), std::string::npos) << listing;
}

// interval: 1e308 is capped at an hour with a warning. Without rows the run ends at once; with a
// row it pauses (an hour, not forever) until Ctrl+C ends it.
TEST_F(FilesEndToEnd, AnAbsurdIntervalIsCappedAtAnHour) {
  testsupport::StandIn market;
  ASSERT_EQ(market.failure(), "");
  market.script(acceptAll());
  const std::string warning =
      "config.txt 中 interval 的值 \"1e308\" 超过一小时，本次下单之间按一小时（3600 秒）暂停\n";
  writeConfig("httpProxy: 0\ninterval: 1e308\n");
  writeWorkbook("[]");
  auto r = run(market);
  EXPECT_EQ(r.exitStatus, 0);
  const std::string out = afterBanner(r.out);
  EXPECT_EQ(out.rfind(warning + ordersReadFailed(kAccepted) + kSummaryHead, 0), 0u) << out;
  const std::size_t requestsBefore = market.marketRequests().size();

  writeConfig("httpProxy: 0\ninterval: .inf\n");
  writeWorkbook(R"([[0.29, 5, "Fracture Case"]])");
  const auto start = std::chrono::steady_clock::now();
  r = run(market, "\n",
          [start] { return std::chrono::steady_clock::now() - start > std::chrono::seconds(3); });
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(afterBanner(r.out).rfind("config.txt 中 interval 的值 \".inf\" "
                                     "不是有限的数，本次下单之间按一小时（3600 秒）暂停\n",
                                     0),
            0u)
      << r.out;
  EXPECT_NE(r.out.find("运行已中断"), std::string::npos) << r.out;
  EXPECT_TRUE(orderRequests(market).empty());
  // No read of the account's orders after Ctrl+C: the second run asked for the wallet only.
  const auto requests = market.marketRequests();
  for (std::size_t i = requestsBefore; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].url.find("QueryMyBuyOrders"), std::string::npos) << requests[i].url;
    EXPECT_EQ(requests[i].url.find("mylistings"), std::string::npos) << requests[i].url;
  }
  auto rows = readWorkbook();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"0.29", "5", "Fracture Case"}));
}

}  // namespace
