#include "manual/manual.h"

// Placeholder until the manual subsystem lands: the menu refuses 3 and 4.
const bool kManualAvailable = false;
const char ManualPackageMd5[] = "5FE3389E9AECFFFFE9063FF37F7C05E0";
const wchar_t kManualInstallPrompt[] = L"";
const wchar_t kManualRestorePrompt[] = L"";
std::filesystem::path ManualPackagePath() { return std::filesystem::path(L"TechnicalManual") / L"package.nw"; }
std::filesystem::path ManualBackupPath() { return std::filesystem::path(L"TechnicalManual") / L"package.nw.bak"; }
void InstallManual() {}
void RestoreManual() {}
