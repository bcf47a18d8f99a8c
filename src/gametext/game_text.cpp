#include "gametext/game_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include "driver/errors.h"
#include "driver/test_mode.h"
#include "gametext/locator.h"
#include "gametext/text_table.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

const wchar_t kDataFileName[] = L"sharedassets0.assets";

// The zero fill is written in pieces of this size, so that a wide area
// between the two names costs no more memory than this.
constexpr std::int64_t kZeroChunk = 1 << 20;

std::string ResourceBytes(const EmbeddedResource& resource) {
  return std::string(reinterpret_cast<const char*>(resource.data), resource.size);
}

// The release of the game that keeps its data in "Velmarra_Data" reads its
// table with Windows line ends.
std::string WithCrLf(const std::string& text) {
  std::string result;
  result.reserve(text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
  for (char c : text) {
    if (c == '\n') result.push_back('\r');
    result.push_back(c);
  }
  return result;
}

void WriteZeros(std::ostream& out, std::int64_t count) {
  const std::vector<char> zeros(static_cast<std::size_t>(std::min(count, kZeroChunk)));
  while (count > 0) {
    const std::int64_t piece = std::min(count, kZeroChunk);
    out.write(zeros.data(), static_cast<std::streamsize>(piece));
    count -= piece;
  }
}

[[noreturn]] void FailOnMissingTestTable() {
  std::wcout.flush();
  std::wcerr << L"Error on orveltest\\English.csv!\n";
  std::wcerr.flush();
  std::exit(1);
}

}  // namespace

bool HasProductDataFolder() {
  if (fs::exists(L"Velmarra_Data")) return true;
  if (fs::exists(L"Data")) return false;
  throw errortype{GameFileAccessFailed};
}

void WriteGameText(const std::string& text) {
  const fs::path file =
      fs::path(HasProductDataFolder() ? L"Velmarra_Data" : L"Data") / kDataFileName;
  try {
    std::fstream stream;
    stream.exceptions(std::ios::failbit | std::ios::badbit);
    stream.open(file, std::ios::in | std::ios::out | std::ios::binary);
    const TextSegment segment = LocateTextSegment(stream);
    const std::int64_t size = static_cast<std::int64_t>(text.size());
    if (segment.length < size) throw errortype{TextSegmentNotFound};
    stream.seekp(segment.start);
    stream.write(text.data(), static_cast<std::streamsize>(text.size()));
    WriteZeros(stream, segment.length - size);
    stream.close();
  } catch (const std::ios_base::failure&) {
    throw errortype{GameFileAccessFailed};
  }
}

std::unique_ptr<EmbeddedResource> InstallGameText() {
  std::unique_ptr<EmbeddedResource> table;
  std::unique_ptr<std::istream> source;
  if (testMode) {
    source = platform::OpenTextInput(fs::path(L"orveltest") / L"English.csv");
    if (source->fail()) FailOnMissingTestTable();
  } else {
    table = std::make_unique<EmbeddedResource>(kChineseTableId);
    source = std::make_unique<std::istringstream>(ResourceBytes(*table));
  }
  std::ostringstream converted;
  ConvertTextTable(*source, converted);
  WriteGameText(converted.str());
  return table;
}

std::unique_ptr<EmbeddedResource> RestoreGameText() {
  auto table = std::make_unique<EmbeddedResource>(kEnglishTableId);
  std::string text = ResourceBytes(*table);
  if (HasProductDataFolder()) text = WithCrLf(text);
  WriteGameText(text);
  return table;
}
