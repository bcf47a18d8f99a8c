/*
 * Both checks answer with an empty list and read no archive.
 */
#include "manual/package_check.h"

std::vector<std::string> BookProblems(const NamedArchive&) { return {}; }

std::vector<std::string> AddProblems(const NamedArchive&, const NamedArchive&, const NamedArchive&) {
  return {};
}
