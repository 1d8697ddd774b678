#pragma once
// Date and time as text in the user's locale (the C library's LC_TIME, which
// a program takes from its environment with setlocale(LC_ALL, "")).

#include <ctime>
#include <string>

// The local short date format (nl_langinfo(D_FMT)), a blank and the long time
// format (nl_langinfo(T_FMT)); the date alone when the time of day is exactly
// midnight (hours, minutes and seconds all 0).
std::string DateTimeToStr(const std::tm& LocalTime);
