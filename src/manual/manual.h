#pragma once
// Menu choices 3 and 4: the technical manual's package.

#include <filesystem>

/// MD5 text of the English package.nw as the game ships it.
extern const char ManualPackageMd5[];
extern const wchar_t kManualInstallPrompt[];
extern const wchar_t kManualRestorePrompt[];

std::filesystem::path ManualPackagePath();
std::filesystem::path ManualBackupPath();

/// Whether the menu offers choices 3 and 4 yet.
extern const bool kManualAvailable;

void InstallManual();
void RestoreManual();
