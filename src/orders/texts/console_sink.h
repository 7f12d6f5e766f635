#pragma once

// The run's real line sink: the process's console (platform/console.h) and its run log.

#include "orders/core/line_sink.h"

namespace orders {

class ConsoleSink final : public LineSink {
 public:
  void write(std::string_view text) override;
  util::RunLog& log() override;
  void hold() override;
  void flush() override;
  void showHeld() override;
};

}  // namespace orders
