#pragma once
// The archiver's error log: both command lines of an install append their
// error stream to it, and an empty log is the install's only mark of success.

#include <filesystem>

/// orvel.log in the working folder.
std::filesystem::path LogFilePath();

/// Returns when the log exists and is empty.  Raises errortype code 4 when
/// it cannot be opened or read, code 5 when it holds anything at all.
void CheckInstallLog();
