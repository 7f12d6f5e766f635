#include "app/run.h"

#include "app/exit_prompt.h"
#include "app/init.h"
#include "market/buy_order.h"
#include "market/session.h"
#include "platform/console.h"
#include "platform/crash_report.h"
#include "platform/interrupt.h"
#include "platform/system.h"
#include "settings/config.h"
#include "settings/proxy_choice.h"
#include "util/runlog.h"
#include "workbook/order_row.h"
#include "workbook/process_excel.h"

#ifndef BUYORDERS_VERSION
#error "the build must define BUYORDERS_VERSION"
#endif

namespace app {

std::string banner() {
  return std::string("buyorders ") + BUYORDERS_VERSION + " 市场求购批量下单工具\n";
}

void startUp(const std::string& argv0) {
  platform::init();
  platform::installCrashReporter();
  platform::installInterruptHandler();
  market::createMarketClient();
  initLogging(argv0);
  adjustConsoleInput();
}

util::RowOutcome processRow(const std::vector<std::string>& cells) {
  return workbook::processRow(cells, [](const util::OrderRow& row) {
    return market::placeBuyOrder(row, settings::orderInterval());
  });
}

int runSequence() {
  platform::writeStdout(banner());

  settings::Config config = settings::readConfig();  // ends the process when it cannot
  settings::chooseProxy(config, [](const std::string& proxy) {
    (void)market::marketClient().setProxy(proxy);  // a text that does not parse is reported there
  });
  settings::storeInterval(config);

  if (!market::setClient()) {
    waitExit();
    return 0;
  }

  util::Status processed = workbook::processExcel(processRow);
  if (!processed) {
    platform::writeStdout(processed.error().text + "\n");
    util::runLog().error().str("error", processed.error().text).msg("process excel error");
  }

  if (platform::interruptRequested()) {
    // Ctrl+C or the console window closing: the rows finished so far are saved; end now.
    platform::interruptHandled();
    platform::writeStdout("运行已中断：不再下新的订单，已完成的行已保存到工作簿。\n");
    return 0;
  }
  waitExit();
  return 0;
}

int runMain(int argc, char** argv) {
  startUp(argc > 0 && argv[0] != nullptr ? argv[0] : "buyorders");
  return runSequence();
}

}  // namespace app
