/*
 * Checks the date-time text for instants built from a calendar date, a time of day and extra
 * ticks, mostly how the seven-digit fraction is shortened.
 */
#include "common/date_time.h"

#include <gtest/gtest.h>

namespace Varnel::Livewire::Pellicor {
namespace {

using std::chrono::March;
using std::chrono::sys_days;

// Builds the instant from midnight of the date plus hours, minutes, seconds and 100 ns ticks.
UtcTime At(std::chrono::year_month_day date, int hours, int minutes,
           int seconds, int64_t ticks) {
  return UtcTime{sys_days{date}} + std::chrono::hours(hours) +
         std::chrono::minutes(minutes) + std::chrono::seconds(seconds) +
         Ticks(ticks);
}

TEST(DateTimeTest, FractionKeepsSignificantDigitsOnly) {
  using std::chrono::year;
  const auto day = year(2025) / March / 14;
  struct Case {
    UtcTime time;
    const char* expected;
  };
  // The cases cover a full seven-digit fraction, cut trailing zeros, no fraction, a single tick
  // with six leading zeros, both ends of the day, and year 1 padded to four digits as 0001.
  const Case cases[] = {
      {At(day, 9, 26, 53, 5897932), "2025-03-14T09:26:53.5897932+00:00"},
      {At(day, 9, 26, 53, 5800000), "2025-03-14T09:26:53.58+00:00"},
      {At(day, 9, 26, 54, 0), "2025-03-14T09:26:54+00:00"},
      {At(day, 9, 26, 54, 1000000), "2025-03-14T09:26:54.1+00:00"},
      {At(day, 9, 26, 54, 1), "2025-03-14T09:26:54.0000001+00:00"},
      {At(day, 0, 0, 0, 0), "2025-03-14T00:00:00+00:00"},
      {At(day, 23, 59, 59, 9999999), "2025-03-14T23:59:59.9999999+00:00"},
      {At(std::chrono::year(1) / 1 / 1, 0, 0, 0, 0),
       "0001-01-01T00:00:00+00:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDateTime(c.time), c.expected);
  }
}

TEST(DateTimeTest, AppendsWithoutQuotes) {
  // The text is appended after existing content without quotes, and a default UtcTime is the 1970
  // epoch.
  std::string out = "at ";
  AppendDateTime(out, UtcTime{});
  EXPECT_EQ(out, "at 1970-01-01T00:00:00+00:00");
}

}  // namespace
}  // namespace Varnel::Livewire::Pellicor
