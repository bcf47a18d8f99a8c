#pragma once
// The check of a manual install's add: the package the archiver wrote must
// hold every translated file of the book and keep every other entry of the
// English package byte for byte.  It reads the three archives' directories
// itself and inflates only the entries that the add brought in, so that a
// large package costs about one read of its stored bytes.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

/// How many problems CheckAddResult names before it only counts the rest.
constexpr std::size_t kAddProblemsNamed = 20;

/// Checks `result`, the package after the archiver added the unpacked
/// `book` to it, against `original`, the package as it was before (the
/// backup).  Every file of the book must be in the result under its name
/// with its size and CRC, and its data there must inflate to that CRC; every
/// folder of the book must be a folder there.  Every entry of the original
/// whose name the book does not hold (without regard to ASCII case, as the
/// Windows archiver matches names when it updates) must be in the result
/// with its CRC, sizes, method and compressed bytes unchanged.  A book entry
/// whose name is neither ASCII nor flagged as UTF-8 (a code page, which the
/// archiver re-encodes in the add) is looked for by its CRC and size among
/// the result's entries that the original does not account for.
///
/// An empty `original` checks only the book's entries: for a package whose
/// state before the add is gone (a later install, whose backup is not that
/// state), the archiver's test of the whole result stands for the rest.
///
/// Returns one English line per problem, fit for the install log, at most
/// kAddProblemsNamed of them and then one that counts the rest; none when
/// the result is good.  An archive whose directory cannot be read is one
/// problem.
std::vector<std::string> CheckAddResult(const std::filesystem::path& original,
                                        const std::filesystem::path& result,
                                        const std::filesystem::path& book);
