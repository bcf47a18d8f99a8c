#pragma once
// Helpers shared by the game text tests.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>

#include "gtest/gtest.h"

namespace gametext_test {

/// Takes everything printed on std::wcout while it lives.
class CapturedConsole {
 public:
  CapturedConsole() : saved_(std::wcout.rdbuf(buffer_.rdbuf())) {}
  ~CapturedConsole() { std::wcout.rdbuf(saved_); }
  std::wstring Text() const { return buffer_.str(); }

 private:
  std::wostringstream buffer_;
  std::wstreambuf* saved_;
};

/// A fresh folder under the system's temporary folder that the test works
/// in: the working folder while the fixture lives, removed afterwards.
class ScopedTempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device seed;
    folder_ = std::filesystem::temp_directory_path() /
              ("orvel-gametext-" + std::to_string(seed()) + "-" + std::to_string(seed()));
    std::filesystem::create_directories(folder_);
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
  }
  void TearDown() override {
    std::filesystem::current_path(saved_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  std::filesystem::path folder_;
  std::filesystem::path saved_;
};

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace gametext_test
