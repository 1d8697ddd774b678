/*
 * Checks the conversion between file times and day-number values in both directions, including the
 * loss of precision in the DOS date and time between them. Expected values are built from local
 * wall-clock times, so the fixture fixes the time zone before a test body makes its table. Values
 * outside 1980 to 2107 give -1 in one direction, and false with a zero time in the other.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

#include "facts/dcUtils.h"

namespace {

// The file time of a local wall-clock time.
TFileTime LocalFileTime(int Year, int Month, int Day, int Hour, int Minute, int Second, long Nanos = 0) {
  std::tm Local{};
  Local.tm_year = Year - 1900;
  Local.tm_mon = Month - 1;
  Local.tm_mday = Day;
  Local.tm_hour = Hour;
  Local.tm_min = Minute;
  Local.tm_sec = Second;
  Local.tm_isdst = -1;
  TFileTime Result{};
  Result.tv_sec = mktime(&Local);
  Result.tv_nsec = Nanos;
  return Result;
}

// The fraction is the share of the day gone by: 13:45:30 is 49530 seconds, or about 0.573.
double At(double Day, int Hour, int Minute, int Second) { return Day + (Hour * 3600 + Minute * 60 + Second) / 86400.0; }

// Runs the test in a zone with summer time, so that the UTC to local step
// shows, and puts the previous zone back afterwards.
class FileTimeConversion : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied before setenv can invalidate the pointer. HadZone tells a variable that was not set
    // from one that was empty, so TearDown can restore either.
    if (const char* Zone = getenv("TZ")) OldZone = Zone, HadZone = true;
    // In this notation -1 means one hour ahead of UTC. Summer time runs from the last Sunday in
    // March to the last Sunday in October.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
  }
  void TearDown() override {
    if (HadZone)
      setenv("TZ", OldZone.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  std::string OldZone;
  bool HadZone = false;
};

}  // namespace

TEST_F(FileTimeConversion, GoesThroughTheDosDateAndTime) {
  // Seconds are cut and never rounded: 31.999999999 gives 30, not 32, and 23:59:59 stays on the
  // same day as 23:59:58.
  const struct {
    const char* What;
    TFileTime Time;
    double Expected;
  } kCases[] = {
      {"first DOS day", LocalFileTime(1980, 1, 1, 0, 0, 0), 29221},
      {"odd second drops to the even one", LocalFileTime(2020, 5, 17, 13, 45, 31, 999999999), At(43968, 13, 45, 30)},
      {"leap day, winter time", LocalFileTime(2000, 2, 29, 23, 59, 58), At(36585, 23, 59, 58)},
      {"last DOS day", LocalFileTime(2107, 12, 31, 23, 59, 59), At(75971, 23, 59, 58)},
      {"before 1980", LocalFileTime(1979, 12, 31, 23, 59, 59), -1},
      {"the epoch", TFileTime{0, 0}, -1},
      {"after 2107", LocalFileTime(2108, 1, 1, 0, 0, 0), -1},
      {"UTC noon is 14:00 in a Berlin summer", TFileTime{1589716800, 0}, At(43968, 14, 0, 0)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.What);
    EXPECT_DOUBLE_EQ(FileTimeToDateTime(c.Time), c.Expected);
  }
}

TEST_F(FileTimeConversion, BackToAFileTimeDropsMillisecondsAndOddSeconds) {
  const struct {
    const char* What;
    double DateTime;
    bool Ok;
    TFileTime Expected;
  } kCases[] = {
      {"whole even second", At(43968, 13, 45, 30), true, LocalFileTime(2020, 5, 17, 13, 45, 30)},
      {"odd second and milliseconds", At(43968, 13, 45, 31) + 0.7 / 86400, true, LocalFileTime(2020, 5, 17, 13, 45, 30)},
      {"a moment before midnight", At(36585, 23, 59, 59) + 0.999 / 86400, true, LocalFileTime(2000, 2, 29, 23, 59, 58)},
      {"first DOS day", 29221, true, LocalFileTime(1980, 1, 1, 0, 0, 0)},
      {"before 1980", 29220.5, false, TFileTime{0, 0}},
      {"after 2107", 75972, false, TFileTime{0, 0}},
      {"the not-read value", 0, false, TFileTime{0, 0}},
      {"the not-convertible value", -1, false, TFileTime{0, 0}},
      {"no number", std::numeric_limits<double>::quiet_NaN(), false, TFileTime{0, 0}},
      {"far too large", 1e300, false, TFileTime{0, 0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.What);
    // Starts with values no row expects, so a failed conversion has to write the zeros itself. NaN
    // and 1e300 must be refused before a cast to an integer, which C++ leaves undefined for them.
    TFileTime Time{123, 456};
    EXPECT_EQ(TryDateTimeToFileTime(c.DateTime, Time), c.Ok);
    EXPECT_EQ(Time.tv_sec, c.Expected.tv_sec);
    EXPECT_EQ(Time.tv_nsec, 0);
    EXPECT_EQ(DateTimeToFileTime(c.DateTime).tv_sec, c.Expected.tv_sec);
    if (c.Ok) {
      EXPECT_DOUBLE_EQ(FileTimeToDateTime(Time), FileTimeToDateTime(c.Expected));
    }
  }
}
