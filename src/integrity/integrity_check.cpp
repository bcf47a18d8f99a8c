#include "integrity/integrity_check.h"

// Placeholder until the integrity check lands.
void CheckFileIntegrity(const std::filesystem::path&, const std::string&, const std::wstring&) {}
