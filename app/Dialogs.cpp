/*
 * Takes whole seconds and breaks them down with the reentrant localtime_r.
 */
#include "app/Dialogs.h"

std::tm TSystemClock::Now() {
  const std::time_t Seconds = std::time(nullptr);
  std::tm LocalTime{};
  localtime_r(&Seconds, &LocalTime);
  return LocalTime;
}
