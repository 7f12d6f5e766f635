// The run sequence: config.txt, the connection, the session and cookies, then the order rows.

#include "app/run.h"

#include "app/exit_prompt.h"
#include "app/init.h"
#include "app/startup_advice.h"
#include "market/session.h"
#include "orders/run.h"
#include "orders/texts/console_sink.h"
#include "orders/texts/currency.h"
#include "orders/texts/report.h"
#include "orders/trip/reply_wait.h"
#include "platform/console.h"
#include "platform/crash_report.h"
#include "platform/interrupt.h"
#include "platform/run_lock.h"
#include "platform/system.h"
#include "settings/config.h"
#include "settings/proxy_choice.h"
#include "settings/run_settings.h"
#include "util/runlog.h"

#ifndef BUYORDERS_VERSION
#error "the build must define BUYORDERS_VERSION"
#endif

namespace app {
namespace {

// Why the run stops when the lock of the working folder cannot be taken.
std::string lockText(const util::Result<platform::RunLock>& lock, const std::string& workbookPath,
                     const std::string& lockPath) {
  if (!lock && lock.error().kind == util::ErrorKind::notRegularFile) {
    return "无法使用锁文件 " + lockPath + "（" + lock.error().text +
           "），本次没有下任何订单\n它不是普通文件（而是文件夹、链接或设备）：请把它移出这个文件夹"
           "后"
           "重新运行";
  }
  if (!lock && lock.error().kind == util::ErrorKind::accessDenied) {
    return "无法打开锁文件 " + lockPath + "（" + lock.error().text +
           "），本次没有下任何订单\n它可能属于另一个用户：请确认没有别人正在这个文件夹中运行本程序"
           "，"
           "然后删除它并重新运行";
  }
  if (!lock) {
    return "无法创建锁文件 " + lockPath + "（" + lock.error().text +
           "），本次没有下任何订单\n请确认 " + workbookPath +
           " 所在的文件夹可以写入（不是只读的）后重新运行";
  }
  return "另一个本程序正在这个文件夹中处理 " + workbookPath + "（锁文件 " + lockPath +
         " 被占用），本次没有下任何订单，以免同一行下单两次\n请等它运行结束后再运行";
}

}  // namespace

std::string banner() {
  return std::string("buyorders ") + BUYORDERS_VERSION + " 市场求购批量下单工具\n";
}

void startUp(const std::string& argv0) {
  platform::init();
  platform::installCrashReporter();
  platform::installInterruptHandler();
  initLogging(argv0);
  adjustConsoleInput();
}

int runSequence(const TestSettings& test) {
  platform::writeStdout(banner());

  util::Result<settings::Config> config = settings::readConfig();
  if (!config) {
    util::runLog().error().str("error", config.error().text).msg("read config.txt error");
    platform::writeStdout("解析配置文件出错: " + config.error().text + "\n" +
                          configAdvice(lookAtConfigFolder()) + "\n");
    waitIfConsole();
    return 1;
  }
  std::string configWarnings;  // about the way config.txt is written
  for (const std::string& warning : config->warnings) {
    configWarnings += warning + "\n";
  }
  util::Result<settings::RunSettings> run = settings::runSettings(*config);
  if (!run) {
    util::runLog().error().str("error", run.error().text).msg("read config.txt error");
    platform::writeStdout("解析配置文件出错: " + run.error().text + "\n" + configWarnings +
                          settingsAdvice() + "\n");
    waitIfConsole();
    return 1;
  }
  platform::writeStdout(configWarnings);
  if (run->currency && orders::currencyUnit(*run->currency).empty()) {
    const std::string text = orders::unknownCurrencyText(*run->currency);
    util::runLog().error().str("error", text).msg("read config.txt error");
    platform::writeStdout(text + "\n");
    waitIfConsole();
    return 1;
  }
  market::Session session;
  // A second Ctrl+C gives up the request in flight; the run still saves what it has.
  session.client().setAbortCheck(platform::abortRequested);
  if (!test.caFile.empty()) {
    session.client().setCaFileForTesting(test.caFile);
  }
  if (!test.connectTo.empty()) {
    session.client().setConnectToForTesting(test.connectTo);
  }
  // How the run connects is decided here, once: the client and the run's messages get the same
  // value.
  settings::ProxyChoice choice = settings::chooseConnection(run->proxy);
  for (const std::string& line : choice.diagnostics) {
    platform::writeStdout("查找系统代理时: " + line + "\n");
  }
  for (const std::string& line : choice.lines) {
    platform::writeStdout(line + "\n");
  }
  market::Connection connection = choice.connection;
  if (util::Status set = session.client().setConnection(connection); !set) {
    platform::writeStdout(set.error().text + "\n");
    connection = {};  // the client stays direct
  }
  for (const std::string& warning : run->warnings) {
    platform::writeStdout(warning + "\n");
  }
  // The run's world, built once: the market through this session, the steady clock with the
  // interrupt's sleeps, the console and run log.
  orders::SessionMarket market(session);
  orders::RealWaiter clock;
  orders::ConsoleSink out;
  orders::RunOptions options;
  options.intervalSeconds = run->intervalSeconds;
  options.configCurrency = run->currency;
  options.currency = run->currency.value_or(1);  // until the wallet is read
  options.confirmWaitSeconds = run->confirmWaitSeconds;
  options.replaceOrders = run->replaceOrders;
  options.connection = connection;
  session.client().setSlowConnectHook(market::slowConnectAfter, [&options, &out] {
    orders::reportSlowConnect(out, options.connection);
  });
  if (test.confirmRepeatMillis) {
    options.timings.confirmRepeatMillis = *test.confirmRepeatMillis;
  }
  if (test.cancelLookMillis) {
    options.timings.cancelLookMillis = *test.cancelLookMillis;
  }
  if (test.backoffSeconds) {
    options.timings.backoffSeconds = *test.backoffSeconds;
  }
  // After the first Ctrl+C the console counts down the request in flight.
  session.client().setProgressHook(
      orders::replyCountdownHook(options.timings.countdownStepSeconds));

  util::Result<std::vector<std::string>> cookies = session.loadCookieFile("cookies.txt");
  if (!cookies) {
    platform::writeStdout(cookies.error().text + "\n" + cookieFileAdvice(cookies.error().kind) +
                          "\n");
    waitExit();
    return 0;
  }
  for (const std::string& warning : *cookies) {
    platform::writeStdout(warning + "\n");
  }

  // One run per folder: a second copy started beside the same workbook would place every order
  // again. Held until the results are saved.
  const std::string lockPath = options.workbookPath + ".lock";
  util::Result<platform::RunLock> lock = platform::tryRunLock(lockPath);
  if (!lock || !lock->held()) {
    const std::string text = lockText(lock, options.workbookPath, lockPath);
    util::runLog().error().str("error", text).msg("lock error");
    platform::writeStdout(text + "\n");
    waitIfConsole();
    return 1;
  }

  util::Status processed = orders::runOrders({market, clock, out}, options);
  lock->unlock();
  if (!processed) {
    platform::writeStdout(processed.error().text + "\n" +
                          orders::workbookAdvice(options.workbookPath, processed.error().kind) +
                          "\n");
    util::runLog().error().str("error", processed.error().text).msg("process excel error");
  }

  // The results are saved: a console window being closed may end the process now. An interrupted
  // run waits at the prompt too, so that its summary stays readable.
  platform::interruptHandled();
  waitExit();
  return 0;
}

int runMain(int argc, char** argv) {
  startUp(argc > 0 && argv[0] != nullptr ? argv[0] : "buyorders");
  const int status = runSequence();
  closeCrashLog();
  return status;
}

}  // namespace app
