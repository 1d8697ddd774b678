#pragma once
// The message of the exception that an action throws, for tests that compare
// the user's text; "(no exception)" when it throws none.

#include <exception>
#include <functional>
#include <string>

inline std::string MessageOf(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const std::exception& E) {
    return E.what();
  }
  return "(no exception)";
}
