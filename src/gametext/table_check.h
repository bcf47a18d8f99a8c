#pragma once
// Checks a text table before it goes into the pack, with the installer's own
// line parser and field writer, so that the check and the installer can never
// disagree about what a table holds.

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

#include "core/resource_problem.h"

/// Which of the two tables the pack carries.
enum class TextTableKind {
  CHINESE,  ///< the translation that choice 1 converts and installs: CR LF
  ENGLISH,  ///< the game's own table that choice 2 writes back: LF
};

/// The header every table starts with.
extern const char kTextTableHeader[];

/// Everything that would make the installer write a table other than the
/// maker meant, in line order; empty when the table is fine.  Both kinds:
/// UTF-8 without a byte-order mark, the header, six fields in every record,
/// every line ended (CR LF or LF by kind), neither landmark word.  The
/// Chinese table also has to be in the game's quoting convention, since the
/// installer writes it back in that convention: a field that reads back
/// differently would change on the way into the game.
std::vector<ResourceProblem> CheckTextTable(const std::string& bytes, TextTableKind kind);

/// The same for a table read from `in` line by line: holds no more than
/// the longest line.  A read error is a problem of the file as a whole.
std::vector<ResourceProblem> CheckTextTable(std::istream& in, TextTableKind kind);
