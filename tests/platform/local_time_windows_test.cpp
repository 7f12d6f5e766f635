// The local time at a given moment in the zone of the Windows test run (scripts/windows/test.sh
// runs Wine in Asia/Shanghai): the zone's offset as the system reports it.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>

#include "platform/system.h"
#include "util/runlog.h"

namespace {

TEST(WindowsLocalTimeAt, ShanghaisTimeInTheTestRunsZone) {
  TIME_ZONE_INFORMATION tz;
  const DWORD mode = GetTimeZoneInformation(&tz);
  if (mode == TIME_ZONE_ID_INVALID || tz.Bias != -480) {
    GTEST_SKIP() << "the zone is not UTC+8 without summer time (bias " << tz.Bias << ")";
  }
  EXPECT_EQ(util::formatRfc3339(platform::localTimeAt(1700000000)), "2023-11-15T06:13:20+08:00");
  EXPECT_EQ(util::formatRfc3339(platform::localTimeAt(0)), "1970-01-01T08:00:00+08:00");
  EXPECT_EQ(util::formatRfc3339(platform::localTimeAt(4107542400)), "2100-03-01T08:00:00+08:00");
}

TEST(WindowsLocalTimeAt, TimesBeforeTheSystemsCalendarAreNotConverted) {
  // FILETIME starts in 1601.
  const util::LocalTime t = platform::localTimeAt(-11644473601LL);
  EXPECT_EQ(util::formatRfc3339(t), util::formatRfc3339(platform::unconvertedTime()));
}

}  // namespace
