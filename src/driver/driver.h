#pragma once

/// The installer's whole run: console set-up, music, notice, menu, one
/// operation, completion or error report.  Returns the process exit code.
int RunInstaller();
