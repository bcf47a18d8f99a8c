#pragma once
// Helpers for the unit tests: capturing the wide console output and running
// inside a scoped temporary folder.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>

#include "core/errors.h"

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

/// The code of the errortype that `operation` raises; 0 when it returns.
template <typename Operation>
int CodeOf(Operation operation) {
  try {
    operation();
  } catch (const errortype& error) {
    return error.code;
  }
  return 0;
}

/// How an operation that may end the run at once ended: the exit code it
/// raised with RunAborted (-1 when it returned) and what it wrote on the wide
/// error stream meanwhile.
struct AbortSeen {
  int exitCode = -1;
  std::wstring errors;
};

template <typename Operation>
AbortSeen AbortOf(Operation operation) {
  std::wostringstream errors;
  struct Redirect {
    std::wstreambuf* saved;
    ~Redirect() { std::wcerr.rdbuf(saved); }
  } redirect{std::wcerr.rdbuf(errors.rdbuf())};
  AbortSeen seen;
  try {
    operation();
  } catch (const RunAborted& abort) {
    seen.exitCode = abort.exitCode;
  }
  seen.errors = errors.str();
  return seen;
}

/// Makes a fresh folder and removes it on destruction.  The working folder
/// stays where it is: tests hand this folder to the code as its root.
class ScopedTempDir {
 public:
  ScopedTempDir() {
    std::random_device seed;
    path_ = std::filesystem::temp_directory_path() /
            ("orvel-test-" + std::to_string(seed()) + "-" + std::to_string(seed()));
    std::filesystem::create_directories(path_);
  }
  ~ScopedTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

/// The whole content of a file as bytes (empty when it cannot be read).
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Creates or truncates a file holding exactly `bytes`.
inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace testing_support
