#pragma once
// The archiver's command lines: the two of an install.  Every line reads or
// writes its archive as a ZIP, whatever the file holds: any other archive
// fails.  Every argument is a path relative to
// the working folder and goes in unchanged, without quotes: the fixed names
// hold no blanks, and the game folder's own location never enters a line.

#include <string>

/// Unpacks `archive` into `folder` (created as needed), overwriting without
/// asking; discards the normal output and appends errors to `log`.
std::string MakeExtractCommand(const std::string& archiver, const std::string& archive,
                               const std::string& folder, const std::string& log);

/// Writes `result`, a new archive: `archive` with the contents of `folder`
/// added, each entry named by its path below `folder`, but for the scratch
/// folder's marker at its top.  `archive` is only read.  Discards the
/// normal output and appends errors to `log`.
std::string MakeQuietAddCommand(const std::string& archiver, const std::string& archive,
                                const std::string& result, const std::string& folder, const std::string& log);

/// As MakeQuietAddCommand, but the archiver's normal output shows on the
/// console (test mode).
std::string MakeAddCommand(const std::string& archiver, const std::string& archive, const std::string& result,
                           const std::string& folder, const std::string& log);
