#include "gametext/game_text.h"

// Placeholder until the game text subsystem lands.
std::unique_ptr<EmbeddedResource> InstallGameText() { return nullptr; }
std::unique_ptr<EmbeddedResource> RestoreGameText() { return nullptr; }
