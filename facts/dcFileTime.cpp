// The time conversions of module dcUtils. A file time goes to a date-time and
// back through the DOS date and time of the ZIP and FAT formats:
//   date: bits 0-4 day, 5-8 month, 9-15 years since 1980;
//   time: bits 0-4 seconds / 2, 5-10 minute, 11-15 hour.
// Both are local time; the kernel's file times are UTC.

#include <chrono>
#include <cmath>
#include <cstdint>

#include "facts/dcUtils.h"

namespace {

using namespace std::chrono;

constexpr int kFirstDosYear = 1980;
constexpr int kLastDosYear = 2107;
constexpr int64_t kMSecsPerDay = 86400000;

// Day 0 of a date-time.
constexpr sys_days kDateTimeEpoch = sys_days{year{1899} / December / 30};

// Local broken-down time to DOS date and time; false outside 1980 to 2107.
bool LocalTimeToDos(const std::tm& Local, uint16_t& Date, uint16_t& Time) {
  const int Year = Local.tm_year + 1900;
  if (Year < kFirstDosYear || Year > kLastDosYear) return false;
  Date = static_cast<uint16_t>(Local.tm_mday + 32 * (Local.tm_mon + 1) + 512 * (Year - kFirstDosYear));
  Time = static_cast<uint16_t>(Local.tm_sec / 2 + 32 * Local.tm_min + 2048 * Local.tm_hour);
  return true;
}

}  // namespace

TDateTime FileTimeToDateTime(const TFileTime& FileTime) {
  const time_t Seconds = FileTime.tv_sec;
  std::tm Local{};
  if (!localtime_r(&Seconds, &Local)) return -1;
  uint16_t Date = 0, Time = 0;
  if (!LocalTimeToDos(Local, Date, Time)) return -1;
  if ((static_cast<uint32_t>(Date) << 16 | Time) == 0) return -1;

  const year_month_day Day{year{kFirstDosYear + (Date >> 9)}, month{(Date >> 5) & 0x0Fu}, day{Date & 0x1Fu}};
  const unsigned Hour = Time >> 11, Minute = (Time >> 5) & 0x3F, Second = 2 * (Time & 0x1F);
  if (!Day.ok() || Hour > 23 || Minute > 59 || Second > 59) return -1;
  const double Days = static_cast<double>((sys_days{Day} - kDateTimeEpoch).count());
  return Days + (Hour * 3600.0 + Minute * 60.0 + Second) / 86400.0;
}

bool TryDateTimeToFileTime(TDateTime DateTime, TFileTime& FileTime) {
  FileTime = TFileTime{};
  if (!std::isfinite(DateTime) || DateTime < 0 || DateTime > 1e6) return false;  // far outside 1980 to 2107

  // Split as the component library does: whole milliseconds, then the day.
  const int64_t MSecs = std::llround(DateTime * kMSecsPerDay);
  const year_month_day Day{kDateTimeEpoch + days{MSecs / kMSecsPerDay}};
  const int64_t SecondOfDay = MSecs % kMSecsPerDay / 1000;

  std::tm Local{};
  Local.tm_year = static_cast<int>(Day.year()) - 1900;
  Local.tm_mon = static_cast<int>(static_cast<unsigned>(Day.month())) - 1;
  Local.tm_mday = static_cast<int>(static_cast<unsigned>(Day.day()));
  Local.tm_hour = static_cast<int>(SecondOfDay / 3600);
  Local.tm_min = static_cast<int>(SecondOfDay / 60 % 60);
  Local.tm_sec = static_cast<int>(SecondOfDay % 60);
  uint16_t Date = 0, Time = 0;
  if (!LocalTimeToDos(Local, Date, Time)) return false;

  // Back from the DOS value, so that the 2-second step holds for what is written.
  std::tm Dos{};
  Dos.tm_year = kFirstDosYear + (Date >> 9) - 1900;
  Dos.tm_mon = ((Date >> 5) & 0x0F) - 1;
  Dos.tm_mday = Date & 0x1F;
  Dos.tm_hour = Time >> 11;
  Dos.tm_min = (Time >> 5) & 0x3F;
  Dos.tm_sec = 2 * (Time & 0x1F);
  Dos.tm_isdst = -1;  // the local rules of that date decide
  const time_t Seconds = mktime(&Dos);
  if (Seconds == static_cast<time_t>(-1)) return false;
  FileTime.tv_sec = Seconds;
  FileTime.tv_nsec = 0;
  return true;
}

TFileTime DateTimeToFileTime(TDateTime DateTime) {
  TFileTime FileTime{};
  TryDateTimeToFileTime(DateTime, FileTime);  // a date-time that is no DOS time gives the zero time
  return FileTime;
}
