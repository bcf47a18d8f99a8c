#include "core/test_mode.h"

#include <system_error>

#include "core/errors.h"
#include "core/game_folder.h"

bool IsTestMode(const std::filesystem::path& root) {
  std::error_code error;
  const bool present = std::filesystem::exists(root / layout::kTestFolder, error);
  // A folder that cannot even be looked into is a game folder we cannot use.
  if (error) throw FileError(GameFileAccessFailed, root / layout::kTestFolder, error);
  return present;
}
