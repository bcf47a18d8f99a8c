#pragma once
// Menu choices 1 and 2: the game's text table, rewritten in place inside the
// Unity data file.

#include <memory>
#include <string>

#include "driver/embedded_resource.h"

/// Installs the Chinese text.  Returns the text table resource it loaded
/// (null in test mode), which the driver holds until the end of the run.
std::unique_ptr<EmbeddedResource> InstallGameText();

/// Restores the English text; returns the loaded table resource likewise.
std::unique_ptr<EmbeddedResource> RestoreGameText();
