/*
 * Plays back scripted dialog answers in order and builds complete local times.
 */
#include "tests/support/TestDoubles.h"

#include <stdexcept>

bool TScriptedDialog::Execute(std::string& FileName) {
  ++Shown;
  if (FAnswers.empty()) throw std::logic_error("dialog shown without a scripted answer");
  const std::string Answer = FAnswers.front();
  FAnswers.pop_front();
  // A cancelled showing uses up its answer and leaves FileName untouched.
  if (Answer == Cancel) return false;
  FileName = Answer;
  return true;
}

std::tm LocalTime(int Year, int Month, int Day, int Hour, int Minute, int Second) {
  std::tm Time{};
  // tm counts years from 1900 and months from 0: December 2026 is 126 and 11.
  Time.tm_year = Year - 1900;
  Time.tm_mon = Month - 1;
  Time.tm_mday = Day;
  Time.tm_hour = Hour;
  Time.tm_min = Minute;
  Time.tm_sec = Second;
  Time.tm_isdst = -1;
  std::mktime(&Time);  // fills the weekday and the day of the year
  return Time;
}
