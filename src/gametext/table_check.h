#pragma once
// Checks a text table before it goes into the pack, with the installer's own
// line parser and field writer, so that the check and the installer can never
// disagree about what a table holds.

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

#include "core/resource_problem.h"

/// Which table is checked: one of the two the pack carries, held to the
/// build's rules, or a tester's table, held only to what makes it install
/// as its maker meant.
enum class TextTableKind {
  CHINESE,  ///< the translation that choice 1 converts and installs: CR LF
  ENGLISH,  ///< the game's own table that choice 2 writes back: LF
  /// A tester's Chinese table in the test folder.  The installer reads it
  /// in text mode and writes what the conversion makes of it, so any line
  /// end is taken, and the last line may go without one.
  TEST,
};

/// The header every table starts with.
extern const char kTextTableHeader[];

/// Everything that would make the installer write a table other than the
/// maker meant, in line order; empty when the table is fine.  Every kind:
/// UTF-8 without a byte-order mark, the header, six fields in every record,
/// neither landmark word.  The pack's tables also have every line ended
/// (CR LF or LF by kind) and no other CR.  The pack's Chinese table also
/// has to be in the game's quoting convention, since the installer writes
/// it back in that convention: a field that reads back differently would
/// change on the way into the game.  A tester's table is judged line by
/// line as the text-mode reading delivers it: its CR LF is an LF, and a CR
/// anywhere else is a byte of the line; and since a Windows reading ends
/// at a Ctrl-Z, one in it is refused.
std::vector<ResourceProblem> CheckTextTable(const std::string& bytes, TextTableKind kind);

/// The same for a table read from `in` line by line: holds no more than
/// the longest line.  A read error is a problem of the file as a whole.
std::vector<ResourceProblem> CheckTextTable(std::istream& in, TextTableKind kind);
