// The countdown of the request in flight after the first interrupt.

#include "orders/trip/reply_wait.h"

#include <algorithm>

#include "platform/console.h"
#include "platform/interrupt.h"
#include "util/runlog.h"

namespace orders {

// A step of 0 or less becomes 1000 ms. With a zero step, the test in next would let every report
// through.
ReplyCountdown::ReplyCountdown(std::int64_t stepSeconds)
    : stepMillis_(std::max<std::int64_t>(stepSeconds, 1) * 1000) {}

std::optional<std::int64_t> ReplyCountdown::next(const market::RequestProgress& progress,
                                                 bool interrupted) {
  if (!interrupted) {
    return std::nullopt;
  }
  const std::int64_t left = std::max<std::int64_t>(progress.left.count(), 0);
  // With a step of 10 and 42000 ms last shown, 33000 ms left stays silent (9000 gone) and 32000 ms
  // is shown (10000 gone). Another exchange number skips the comparison, so a new request is shown
  // at its first report.
  if (progress.exchange == shownExchange_ && shownLeftMillis_ - left < stepMillis_) {
    return std::nullopt;
  }
  shownExchange_ = progress.exchange;
  shownLeftMillis_ = left;
  // Rounds up, so 1 ms left shows as 1 second and only 0 shows as 0.
  return (left + 999) / 1000;
}

std::string replyWaitLine(std::int64_t seconds) {
  return "正在等待市场回复，最多还需 " + std::to_string(seconds) +
         " 秒（再按一次 Ctrl+C 立即中止当前请求）";
}

std::function<void(const market::RequestProgress&)> replyCountdownHook(std::int64_t stepSeconds) {
  // The countdown lives inside the closure and changes with each report, hence `mutable`; a copy
  // of the hook carries its own countdown from then on.
  return
      [countdown = ReplyCountdown(stepSeconds)](const market::RequestProgress& progress) mutable {
        const bool waiting = platform::interruptRequested() && !platform::abortRequested();
        if (std::optional<std::int64_t> seconds = countdown.next(progress, waiting)) {
          util::runLog().info().int64("seconds_left", *seconds).msg("request wait");
          platform::writeStdout(replyWaitLine(*seconds) + "\n");
          platform::flushOutput();  // seen as it comes, not at the row's end
        }
      };
}

}  // namespace orders
