// The banner as a player sees it: what ShowBannerAndMenu prints, rendered
// the way a console of the installer's width renders it.  The art is stored
// in rows of 122 bytes but printed in blocks of 121, so only a rendering
// shows whether the frame closes and the picture lines up.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/console_texts.h"
#include "driver/game_status.h"
#include "driver/screen.h"
#include "testing/test_support.h"

namespace {

constexpr int kColumns = 123;
constexpr int kTabWidth = 8;

using Screen = std::vector<std::wstring>;

// Chinese characters take two columns on a console.
int Width(wchar_t c) { return c >= 0x1100 ? 2 : 1; }

/// What a console of kColumns columns shows for `text`: a carriage return
/// goes back to column 0 and what follows overwrites, a line feed starts a
/// new line, a tab goes to the next tab stop, and a full line goes on on the
/// next one.  Lines come back without trailing blanks.
Screen Render(const std::wstring& text) {
  Screen screen(1, std::wstring(kColumns, L' '));
  int col = 0;
  for (wchar_t c : text) {
    if (c == L'\r') {
      col = 0;
    } else if (c == L'\n') {
      screen.emplace_back(kColumns, L' ');
      col = 0;
    } else if (c == L'\t') {
      col = std::min(kColumns - 1, (col / kTabWidth + 1) * kTabWidth);
    } else {
      if (col + Width(c) > kColumns) {
        screen.emplace_back(kColumns, L' ');
        col = 0;
      }
      screen.back()[col] = c;
      col += Width(c);
    }
  }
  for (std::wstring& line : screen) line.erase(line.find_last_not_of(L' ') + 1);
  return screen;
}

wchar_t At(const Screen& s, int row, int col) {
  if (row < 0 || col < 0 || row >= static_cast<int>(s.size())) return L' ';
  const std::wstring& line = s[row];
  return col < static_cast<int>(line.size()) ? line[col] : L' ';
}

/// Walks the frame from its top-left corner: along "=" to the right and
/// left, along "|" down and up, turning at each "+" to the one way that goes
/// on.  Returns what is wrong with the frame, or "" when the walk comes back
/// to its start and nothing is drawn outside the frame's left and right
/// sides on any line.
std::string CheckFrame(const Screen& s) {
  const int dRow[] = {0, 1, 0, -1};  // right, down, left, up
  const int dCol[] = {1, 0, -1, 0};
  auto edge = [](int dir) { return dir % 2 == 0 ? L'=' : L'|'; };
  auto where = [](int row, int col) {
    return " at line " + std::to_string(row) + ", column " + std::to_string(col);
  };
  if (At(s, 0, 0) != L'+') return "the top line does not start with a corner";
  std::vector<int> left(s.size(), kColumns), right(s.size(), -1);
  int row = 0, col = 0, dir = 0;
  for (int steps = 0;; ++steps) {
    if (steps > 4 * kColumns * static_cast<int>(s.size())) return "the walk goes round in circles";
    left[row] = std::min(left[row], col);
    right[row] = std::max(right[row], col);
    row += dRow[dir];
    col += dCol[dir];
    const wchar_t c = At(s, row, col);
    if (c == edge(dir)) continue;
    if (c != L'+') return "the border breaks off" + where(row, col);
    if (row == 0 && col == 0) break;
    int ways = 0, next = 0;
    for (int d = 0; d < 4; ++d) {
      if (d == (dir + 2) % 4) continue;
      const wchar_t n = At(s, row + dRow[d], col + dCol[d]);
      if (n == edge(d) || n == L'+') ++ways, next = d;
    }
    if (ways != 1) return "the corner" + where(row, col) + " goes on " + std::to_string(ways) + " ways";
    dir = next;
  }
  for (std::size_t r = 0; r < s.size(); ++r) {
    if (right[r] < 0) return "line " + std::to_string(r) + " lies outside the frame";
    const std::size_t first = s[r].find_first_not_of(L' ');
    if (static_cast<int>(first) < left[r] || static_cast<int>(s[r].size()) - 1 > right[r])
      return "line " + std::to_string(r) + " sticks out of the frame";
  }
  return "";
}

Screen Lines(std::initializer_list<const wchar_t*> lines) { return Screen(lines.begin(), lines.end()); }

TEST(BannerFrameCheckTest, TellsAClosedFrameFromABrokenOne) {
  struct Case {
    Screen lines;
    const char* fault;  ///< part of what CheckFrame says; "" for a closed frame
  };
  const Case cases[] = {
      {Lines({L"+===+", L"| o |", L"+===+"}), ""},
      {Lines({L"+=====+", L"| o +=+", L"+===+"}), ""},  // the bottom steps up
      {Lines({L"|===+", L"|   |", L"+===+"}), "does not start with a corner"},
      {Lines({L"+===+", L"|   |", L"+==="}), "breaks off at line 2, column 4"},
      {Lines({L"+===+", L"|    |", L"+===+"}), "corner at line 0, column 4 goes on 0 ways"},
      {Lines({L"+===+", L"|   | *", L"+===+"}), "line 1 sticks out"},
      {Lines({L"+===+", L"+===+", L"  *"}), "line 2 lies outside"},
      {Lines({L"+=+=+", L"| | |", L"+=+=+"}), "goes on 2 ways"},
  };
  for (const Case& c : cases) {
    const std::string fault = CheckFrame(c.lines);
    if (*c.fault == '\0')
      EXPECT_EQ(fault, "") << testing::PrintToString(c.lines);
    else
      EXPECT_NE(fault.find(c.fault), std::string::npos) << fault << " / " << c.fault;
  }
}

// The banner's lines: everything the menu screen shows before its first
// empty line.
Screen BannerAsShown() {
  testing_support::ScriptedConsole console;
  ShowBannerAndMenu(console, false, L"");  // the normal screen
  Screen screen = Render(console.Text());
  std::size_t end = 0;
  while (end < screen.size() && !screen[end].empty()) ++end;
  screen.resize(end);
  return screen;
}

TEST(BannerTest, FrameClosesOnScreen) {
  const Screen banner = BannerAsShown();
  ASSERT_EQ(banner.size(), 19u);
  EXPECT_EQ(CheckFrame(banner), "");
}

TEST(BannerTest, LogoRowsLineUp) {
  const Screen banner = BannerAsShown();
  // Every cell of the big letters casts its shadow one line down and two
  // columns right; a row shifted against its neighbours breaks that.
  int top = -1, bottom = -1, first = kColumns, last = -1, unshaded = 0;
  std::string firstUnshaded;
  for (int r = 0; r < static_cast<int>(banner.size()); ++r) {
    for (int c = 0; c < static_cast<int>(banner[r].size()); ++c) {
      if (banner[r][c] != L'#') continue;
      if (top < 0) top = r;
      bottom = r;
      first = std::min(first, c);
      last = std::max(last, c);
      const wchar_t shadow = At(banner, r + 1, c + 2);
      if (shadow != L'#' && shadow != L':' && unshaded++ == 0)
        firstUnshaded = "line " + std::to_string(r) + ", column " + std::to_string(c);
    }
  }
  EXPECT_EQ(unshaded, 0) << "first at " << firstUnshaded;
  ASSERT_GE(top, 0) << "no letters";
  EXPECT_EQ(bottom - top + 1, 7);
  // Letters and shadow sit in the middle of the frame's width.
  const int frameWidth = static_cast<int>(banner[0].size());
  EXPECT_LE(std::abs(first - (frameWidth - 1 - (last + 2))), 1) << first << ".." << last;
}

// The most lines the status shows: a translated manual that the game has
// changed since, and no music.
std::wstring LongestStatus() {
  GameStatus status;
  status.text = TextState::NEITHER;
  status.manual = {ManualState::PARTLY, BackupState::NOT_WHOLE, true};
  status.musicOff = true;
  return StatusLines(status);
}

// What a repair says before the menu stays on the screen with the menu and
// the status: the most that it says (a placing it could not finish, every leftover named,
// the journal named), the status and the menu below it fit in the
// console's 40 rows, counted from the repair's first line to the prompt.
TEST(BannerTest, RepairNotesAndMenuFitOnOneScreen) {
  std::wstring notes;
  for (const wchar_t* name : {L"7za.exe", L"7z.dll", L"book.zip", L"orvel.log", L"temp",
                              L"TechnicalManual\\package.nw.new", L"TechnicalManual\\package.nw.bak.part"})
    notes += kLeftoverNotRemoved + std::wstring(name) + kLeftoverRemoveByHand;
  notes = kPlacingNotFinished + notes + kLeftoverNotRemoved + L"orvel.journal" + kLeftoverRemoveByHand;
  testing_support::ScriptedConsole console;
  console.Write(notes);
  ShowBannerAndMenu(console, false, LongestStatus(), true);
  const std::wstring shown = console.Text();
  const Screen screen = Render(shown);
  EXPECT_LE(screen.size(), 40u) << screen.size() << " rows";
  EXPECT_EQ(shown.compare(shown.size() - std::wcslen(kMenuPrompt), std::wstring::npos, kMenuPrompt), 0);
}

}  // namespace
