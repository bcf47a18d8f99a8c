#pragma once
// Helpers for the unit tests: capturing the wide console output and running
// inside a scoped temporary folder.


#include <filesystem>
#include <iostream>
#include <random>
#include <sstream>
#include <string>

namespace testing_support {

/// Redirects std::wcout into a string for the object's lifetime.
class ConsoleCapture {
 public:
  ConsoleCapture() : saved_(std::wcout.rdbuf(captured_.rdbuf())) {}
  ~ConsoleCapture() { std::wcout.rdbuf(saved_); }
  std::wstring Text() const { return captured_.str(); }

 private:
  std::wostringstream captured_;
  std::wstreambuf* saved_;
};

/// Makes a fresh folder, makes it the working folder, and on destruction
/// goes back and removes it.
class ScopedTempDir {
 public:
  ScopedTempDir() : previous_(std::filesystem::current_path()) {
    std::random_device seed;
    path_ = std::filesystem::temp_directory_path() /
            ("orvel-test-" + std::to_string(seed()) + "-" + std::to_string(seed()));
    std::filesystem::create_directories(path_);
    std::filesystem::current_path(path_);
  }
  ~ScopedTempDir() {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

}  // namespace testing_support
