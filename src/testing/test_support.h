#pragma once
// Helpers for the unit tests: a console that a test reads and answers, and
// running inside a scoped temporary folder.

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>

#include "core/errors.h"
#include "platform/console.h"

namespace testing_support {

/// A console for the tests: keeps what is written, and answers from a fixed
/// text the way the real console reads standard input.
class ScriptedConsole : public platform::Console {
 public:
  explicit ScriptedConsole(std::string typed = {}) : typed_(std::move(typed)) {}
  void Write(std::wstring_view text) override { text_ += text; }
  void Flush() override {}
  void WriteError(std::wstring_view text) override { errors_ += text; }
  std::optional<char> ReadAnswer() override {
    while (next_ < typed_.size() && std::isspace(static_cast<unsigned char>(typed_[next_]))) ++next_;
    if (next_ == typed_.size()) return std::nullopt;
    return typed_[next_++];
  }
  void DiscardPendingInput() override { next_ = typed_.size(); }
  void WaitForKey() override {}

  /// Everything written so far, and on the error stream.
  const std::wstring& Text() const { return text_; }
  const std::wstring& Errors() const { return errors_; }
  /// What was typed and not read.
  std::string Unread() const { return typed_.substr(next_); }

 private:
  std::string typed_;
  std::size_t next_ = 0;
  std::wstring text_;
  std::wstring errors_;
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

/// The exit code that `operation` raises with RunAborted, to end the run at
/// once; -1 when it returns.
template <typename Operation>
int AbortCodeOf(Operation operation) {
  try {
    operation();
  } catch (const RunAborted& abort) {
    return abort.exitCode;
  }
  return -1;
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
