// The local time at a given moment in named zones (TZ set for the test process): the zone's own
// offset at that moment, summer time included, and UTC for a zone the system does not know.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/system.h"
#include "util/runlog.h"

namespace {

class ZoneOverride {
 public:
  explicit ZoneOverride(const char* zone) {
    if (const char* old = ::getenv("TZ")) {
      old_ = old;
    }
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ZoneOverride() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  ZoneOverride(const ZoneOverride&) = delete;
  ZoneOverride& operator=(const ZoneOverride&) = delete;

 private:
  std::optional<std::string> old_;
};

TEST(LocalTimeAtInZones, EachZonesOffsetAtThatMoment) {
  struct Case {
    const char* zone;
    std::int64_t at;
    const char* expected;
  };
  const Case cases[] = {
      {"Asia/Shanghai", 1700000000, "2023-11-15T06:13:20+08:00"},
      {"Asia/Shanghai", 0, "1970-01-01T08:00:00+08:00"},
      {"UTC", 1700000000, "2023-11-14T22:13:20Z"},
      // Summer and winter time in one zone, and the second before summer time begins.
      {"Europe/Berlin", 1690000000, "2023-07-22T06:26:40+02:00"},
      {"Europe/Berlin", 1700000000, "2023-11-14T23:13:20+01:00"},
      {"Europe/Berlin", 1679792399, "2023-03-26T01:59:59+01:00"},
      {"America/New_York", 1700000000, "2023-11-14T17:13:20-05:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.at));
    ZoneOverride zone(c.zone);
    EXPECT_EQ(util::formatRfc3339(platform::localTimeAt(c.at)), c.expected);
  }
}

}  // namespace
