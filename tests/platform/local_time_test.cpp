// The local time at a given moment, on every system: the fields are the civil date and time of
// the moment moved by the zone's offset, whatever the zone of the machine running the tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "platform/system.h"
#include "util/runlog.h"

namespace {

// The civil date and time of `seconds` since 1970-01-01 (proleptic Gregorian calendar).
util::LocalTime civil(std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Days to year, month and day after H. Hinnant's civil_from_days.
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  util::LocalTime t;
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2 ? 1 : 0));
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest / 60 % 60);
  t.second = static_cast<int>(rest % 60);
  return t;
}

TEST(LocalTimeAt, FieldsAreTheMomentMovedByTheZonesOffset) {
  // The epoch, a leap day, the end of a leap year, a login expiry as cookies carry it, a time
  // past 2038 (beyond 32-bit seconds) and one past 2100 (not a leap year).
  for (std::int64_t at :
       {std::int64_t{0}, std::int64_t{951782400}, std::int64_t{1230767999},
        std::int64_t{1700000000}, std::int64_t{2209032000}, std::int64_t{4107542400}}) {
    SCOPED_TRACE(at);
    const util::LocalTime local = platform::localTimeAt(at);
    EXPECT_LE(std::abs(local.utcOffsetSeconds), 14 * 3600);
    const util::LocalTime expected = civil(at + local.utcOffsetSeconds);
    EXPECT_EQ(util::formatRfc3339(local).substr(0, 19),
              util::formatRfc3339(expected).substr(0, 19));
  }
}

TEST(LocalTimeAt, NowReadsAsLocalNow) {
  const util::LocalTime now = platform::localNow();
  const util::LocalTime at = platform::localTimeAt(static_cast<std::int64_t>(std::time(nullptr)));
  EXPECT_EQ(at.utcOffsetSeconds, now.utcOffsetSeconds);
  const auto secondOfDay = [](const util::LocalTime& t) {
    return t.hour * 3600 + t.minute * 60 + t.second;
  };
  EXPECT_LE(std::abs(secondOfDay(at) - secondOfDay(now)), 2);
}

}  // namespace
