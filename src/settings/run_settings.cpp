#include "settings/run_settings.h"

namespace settings {

util::Result<RunSettings> runSettings(const Config& config) {
  RunSettings settings;
  settings.intervalSeconds = config.getFloat("interval");
  return settings;
}

}  // namespace settings
