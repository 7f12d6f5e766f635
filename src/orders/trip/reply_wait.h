#pragma once

// The wait for the market's reply after the first interrupt. The run then stops once the request
// in flight has ended, and that request may take until its time limit: the console tells the
// user how long it can still take, and that a second Ctrl+C ends it at once.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "market/client.h"

namespace orders {

// Which seconds left to show, as the client tells how the request in flight goes on.
class ReplyCountdown {
 public:
  explicit ReplyCountdown(std::int64_t stepSeconds);

  // The whole seconds left (rounded up) to show now, while `interrupted`: at the first report of
  // an exchange after the interrupt, then each time stepSeconds more of it have gone. Nothing
  // else, and nothing before an interrupt.
  std::optional<std::int64_t> next(const market::RequestProgress& progress, bool interrupted);

 private:
  std::int64_t stepMillis_;
  std::uint64_t shownExchange_ = 0;  // the exchange whose time left was last shown; 0: none
  std::int64_t shownLeftMillis_ = 0;
};

// "正在等待市场回复，最多还需 <seconds> 秒（再按一次 Ctrl+C 立即中止当前请求）".
std::string replyWaitLine(std::int64_t seconds);

// A progress hook for the run's client: after the first interrupt, and until a second one, the
// countdown's lines go to the console as they come (with the lines held before them) and to the
// run log as the info event "request wait".
std::function<void(const market::RequestProgress&)> replyCountdownHook(std::int64_t stepSeconds);

}  // namespace orders
