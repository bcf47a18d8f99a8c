#pragma once

#include "driver/arguments.h"

/// The installer's whole run: console set-up, music, notice, menu, one
/// operation, completion or error report.  Returns the process exit code.
int RunInstaller();

/// The script mode: one choice of the menu, or the status, the help or the
/// refusal of `request`, with no notice, no music and no key.  Returns the
/// exit code: 0, the error's number, 64 for an option refused (a restore in
/// test mode too) and 65 when the MD5 question was answered no.
int RunScript(const ScriptRequest& request);
