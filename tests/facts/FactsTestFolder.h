#pragma once
// A temporary folder for one test, removed with everything in it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "base/Exceptions.h"
#include "facts/dcUtils.h"
#include "tests/MessageOf.h"

// The file time of a local wall-clock time.
inline TFileTime LocalFileTime(int Year, int Month, int Day, int Hour, int Minute, int Second, long Nanos = 0) {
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

class FactsTestFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* Info = ::testing::UnitTest::GetInstance()->current_test_info();
    Folder = std::filesystem::temp_directory_path() /
             ("nrv-facts-" + std::to_string(getpid()) + "-" + Info->name());
    std::filesystem::remove_all(Folder);
    std::filesystem::create_directories(Folder);
  }
  void TearDown() override { std::filesystem::remove_all(Folder); }

  // Creates the file (and its folders) under the test's folder; gives its full path.
  std::string MakeFile(const std::string& Name, const std::string& Content = "") {
    const std::filesystem::path Path = Folder / Name;
    std::filesystem::create_directories(Path.parent_path());
    std::ofstream(Path, std::ios::binary) << Content;
    return Path.string();
  }

  std::filesystem::path Folder;
};
