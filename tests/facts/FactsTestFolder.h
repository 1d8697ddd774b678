#pragma once
// A temporary folder for one test, removed with everything in it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "base/Exceptions.h"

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

  static std::string MessageOf(const std::function<void()>& Action) {
    try {
      Action();
    } catch (const Exception& E) {
      return E.Message();
    }
    return "(no exception)";
  }

  std::filesystem::path Folder;
};
