#include "core/test_mode.h"

#include <filesystem>

bool testMode = false;

bool IsTestMode() { return std::filesystem::exists(L"orveltest"); }
