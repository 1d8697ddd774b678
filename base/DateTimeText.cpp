/*
 * Joins a date and a time, each written by strftime in the locale's own format.
 */
#include "base/DateTimeText.h"

#include <langinfo.h>

namespace {

std::string FormatTime(const char* Format, const std::tm& LocalTime) {
  char Buffer[256];
  const size_t Length = std::strftime(Buffer, sizeof Buffer, Format, &LocalTime);
  // A text too long for Buffer gives Length 0, so an empty string.
  return std::string(Buffer, Length);
}

}  // namespace

std::string DateTimeToStr(const std::tm& LocalTime) {
  std::string Text = FormatTime(nl_langinfo(D_FMT), LocalTime);
  if (LocalTime.tm_hour != 0 || LocalTime.tm_min != 0 || LocalTime.tm_sec != 0)
    Text += ' ' + FormatTime(nl_langinfo(T_FMT), LocalTime);
  return Text;
}
