// Screen: windows, output rules, number formats and key reading on the test
// back end.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "screen/Dialogs.h"
#include "screen/Menus.h"
#include "screen/Screen.h"
#include "screen/platform/Console.h"
#include "screen/platform/TestConsole.h"
#include "tests/support/ScreenCodes.h"

namespace {

using namespace ScreenCodes;

using TestConsole::AttrAt;
using TestConsole::CharAt;

// Gives each test an empty 80 by 25 screen on the scripted back end, without a window and with the
// cursor at (1, 1). The tests draw through Screen and then compare single cells or whole
// snapshots; keys matter only to the key reading tests.
class ScreenTest : public ::testing::Test {
 protected:
  // The back end is chosen before InitScreen draws on it, and Console::Reset has to come before
  // Start because it would take the scripted back end away again.
  void SetUp() override {
    Console::Reset();
    TestConsole::Start();
    Screen::Reset();
    Menus::Reset();
    Dialogs::Reset();
    Screen::InitScreen();
  }
  void TearDown() override {
    Screen::Reset();
    Console::Reset();
  }
};

// The whole screen, characters and attributes, for comparing arrangements.
std::vector<uint8_t> Snapshot() {
  // Only the cells are recorded. Cursor, current window and current attribute are not part of a
  // snapshot, so tests that care about them check them separately.
  std::vector<uint8_t> v;
  for (const Console::Cell& c : Console::Video) {
    v.push_back(c.ch);
    v.push_back(c.attr);
  }
  return v;
}

// Both corners belong to the frame, which makes the inner area x2 - x1 - 1 columns by y2 - y1 - 1
// rows.
struct Rect {
  uint16_t x1, y1, x2, y2;
};

// Three overlapping windows; every cell of (20, 12) lies in all of them.
const Rect Windows[3] = {{5, 5, 30, 15}, {10, 7, 35, 17}, {15, 9, 40, 19}};

void FillBackground() {
  for (int r = 1; r <= 25; ++r) {
    Screen::GotoXY(1, r);
    // Stops at column 79: an 80th character would move on to the next row, and on row 25 it would
    // scroll the whole screen.
    for (int c = 1; c < 80; ++c) Screen::Write('.');
  }
}

// Opens window w (1..3) of Windows, titled, with its inner area full of its
// digit.
void OpenNumbered(int w) {
  const Rect& r = Windows[w - 1];
  const char title[] = {' ', static_cast<char>('0' + w), ' ', '\0'};
  Screen::OpenWindow(r.x1, r.y1, r.x2, r.y2, title);
  // Leaves the last inner cell blank, because filling it would scroll the window. Window 1 has 24
  // by 9 = 216 inner cells, so 215 digits are written.
  const int cells = (r.x2 - r.x1 - 1) * (r.y2 - r.y1 - 1) - 1;  // no scroll
  for (int i = 0; i < cells; ++i) Screen::Write(static_cast<char>('0' + w));
}

// The screen that opening the numbered windows in `order` gives.
std::vector<uint8_t> Arrangement(const std::vector<int>& order) {
  // Resets the screen before and after drawing, so a test must fetch its expected pictures before
  // it draws anything of its own.
  Screen::Reset();
  Screen::InitScreen();
  FillBackground();
  for (int w : order) OpenNumbered(w);
  std::vector<uint8_t> v = Snapshot();
  Screen::Reset();
  Screen::InitScreen();
  return v;
}

TEST_F(ScreenTest, InitScreenBlanksTheScreenInNormalAttribute) {
  // Puts something on the screen first, so that the blanks found below cannot simply be left over
  // from SetUp.
  Screen::Write('x');
  Screen::Reset();
  Screen::InitScreen();
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      ASSERT_EQ(CharAt(c, r), BlankChar);
      ASSERT_EQ(AttrAt(c, r), Attr::Normal);
    }
  }
  EXPECT_EQ(Screen::CurrentWindow, 0);
  EXPECT_EQ(Screen::TopWindow, 0);
  EXPECT_EQ(Console::CursorColumn, 1);
  EXPECT_EQ(Console::CursorRow, 1);
}

TEST_F(ScreenTest, OpenWindowClampsCornersInOrder) {
  struct Case {
    uint16_t x1, y1, x2, y2;
    Rect frame;
  };
  // The first corner is limited to columns 1 to 78 and rows 1 to 23, and the second then to at
  // least two beyond it and at most (80, 25). For (79, 24, 2, 2) this gives first (78, 23) and
  // then (80, 25). The smallest window is thus 3 by 3 with one inner cell.
  const Case cases[] = {
      {0, 0, 100, 30, {1, 1, 80, 25}},  {10, 5, 10, 5, {10, 5, 12, 7}},
      {79, 24, 2, 2, {78, 23, 80, 25}}, {200, 200, 300, 300, {78, 23, 80, 25}},
      {3, 4, 60, 5, {3, 4, 60, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2);
    Screen::Reset();
    Screen::InitScreen();
    Screen::OpenWindow(c.x1, c.y1, c.x2, c.y2, "");
    const Rect& f = c.frame;
    EXPECT_EQ(CharAt(f.x1, f.y1), Frame::TopLeft);
    EXPECT_EQ(CharAt(f.x2, f.y1), Frame::TopRight);
    EXPECT_EQ(CharAt(f.x1, f.y2), Frame::BottomLeft);
    EXPECT_EQ(CharAt(f.x2, f.y2), Frame::BottomRight);
    EXPECT_EQ(CharAt(f.x1, f.y1 + 1), Frame::Vertical);
    EXPECT_EQ(CharAt(f.x2, f.y2 - 1), Frame::Vertical);
    EXPECT_EQ(CharAt(f.x1 + 1, f.y2), Frame::Horizontal);
    EXPECT_EQ(AttrAt(f.x1, f.y1), Attr::Bright);
    // The inner area is exactly the rectangle inside the frame.
    const uint16_t w = f.x2 - f.x1 - 1, h = f.y2 - f.y1 - 1;
    Screen::GotoXY(w, h);
    EXPECT_EQ(Screen::WhereX(), w);
    EXPECT_EQ(Console::CursorColumn, f.x2 - 1);
    EXPECT_EQ(Console::CursorRow, f.y2 - 1);
    // Each of the two moves is one step outside the inner area and must be ignored, so the cursor
    // stays at (w, h).
    Screen::GotoXY(w + 1, 1);
    Screen::GotoXY(1, h + 1);
    EXPECT_EQ(Screen::WhereX(), w);
    EXPECT_EQ(Screen::WhereY(), h);
  }
}

TEST_F(ScreenTest, TitleIsCentredWhenItFitsAndDroppedWhenNot) {
  struct Case {
    uint16_t x1, x2;
    const char* title;
    int firstTitleColumn;  // 0: no title
  };
  // From 10 to 21 the inner area is columns 11 to 20, ten cells. The text begins one column after
  // s, so "abc" with s = 14 starts at 15.
  const Case cases[] = {
      {10, 21, "0123456789", 11},  // exactly the inner width
      {10, 21, "01234567890", 0},  // one more: unbroken line
      {10, 21, "abc", 15},         // s = 10 + (11 - 3) / 2 = 14
      {10, 21, "", 0},
      {10, 12, "x", 11},  // a 1-cell inner area holds one character
      {10, 12, "xy", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Screen::Reset();
    Screen::InitScreen();
    Screen::OpenWindow(c.x1, 3, c.x2, 8, c.title);
    const int length = static_cast<int>(std::string(c.title).size());
    // Goes along the top line between the corners, so that a title drawn too far or a gap in the
    // line is found as well.
    for (int col = c.x1 + 1; col <= c.x2 - 1; ++col) {
      const bool inTitle =
          c.firstTitleColumn != 0 && col >= c.firstTitleColumn && col < c.firstTitleColumn + length;
      const uint8_t expected =
          inTitle ? static_cast<uint8_t>(c.title[col - c.firstTitleColumn]) : Frame::Horizontal;
      EXPECT_EQ(CharAt(col, 3), expected) << "column " << col;
      EXPECT_EQ(AttrAt(col, 3), Attr::Bright);
    }
  }
}

TEST_F(ScreenTest, NewWindowTakesCurrentAttributeAndClearsInner) {
  Screen::SetForeground(Attr::Yellow);
  Screen::SetBackground(Attr::OnBlue);
  // The inner area is columns 3 to 5 and rows 3 to 4. It takes the colours set before the call,
  // while the frame stays bright.
  Screen::OpenWindow(2, 2, 6, 5, "");
  EXPECT_EQ(Screen::CurrentAttribute(), Attr::YellowOnBlue);
  for (int r = 3; r <= 4; ++r) {
    for (int c = 3; c <= 5; ++c) {
      EXPECT_EQ(CharAt(c, r), BlankChar);
      EXPECT_EQ(AttrAt(c, r), Attr::YellowOnBlue);
    }
  }
  EXPECT_EQ(AttrAt(2, 2), Attr::Bright);
  EXPECT_EQ(Screen::WhereX(), 1);
  EXPECT_EQ(Screen::WhereY(), 1);
  EXPECT_EQ(Console::CursorColumn, 3);
  EXPECT_EQ(Console::CursorRow, 3);
}

TEST_F(ScreenTest, EightyCharactersOnRow25ScrollTheWholeScreen) {
  Screen::WriteString("first");
  Screen::GotoXY(1, 2);
  Screen::WriteString("second");
  Screen::GotoXY(1, 25);
  Screen::SetForeground(Attr::Green);
  // The 80th character moves the cursor to the next row at once, and on row 25 that scrolls. The
  // line therefore ends up on row 24, "second" on row 1, and "first" is gone. The new bottom row
  // takes the current attribute, here green.
  const std::string line(80, 'z');
  Screen::WriteString(line.c_str());
  EXPECT_EQ(TestConsole::Text(1, 6, 1), "second");
  EXPECT_EQ(TestConsole::Row(24), line);
  EXPECT_EQ(TestConsole::Row(25), std::string(80, ' '));
  EXPECT_EQ(CharAt(1, 25), BlankChar);
  EXPECT_EQ(AttrAt(80, 25), Attr::Green);
  EXPECT_EQ(Screen::WhereX(), 1);
  EXPECT_EQ(Screen::WhereY(), 25);
  EXPECT_EQ(Console::CursorRow, 25);
  EXPECT_EQ(Console::CursorColumn, 1);
}

TEST_F(ScreenTest, ScrollingStaysInsideTheWindow) {
  FillBackground();
  Screen::OpenWindow(10, 5, 14, 8, "");  // inner 3 x 2
  Screen::WriteString("abcdefg");        // abc / def, then g scrolls
  EXPECT_EQ(TestConsole::Text(11, 13, 6), "def");
  EXPECT_EQ(TestConsole::Text(11, 13, 7), "g  ");
  // Rows 4 and 9 and column 9 lie just outside the frame. The dots there would show a scroll that
  // moved more than the inner area.
  EXPECT_EQ(TestConsole::Text(9, 15, 4), ".......");
  EXPECT_EQ(TestConsole::Text(9, 15, 9), ".......");
  EXPECT_EQ(CharAt(10, 6), Frame::Vertical);
  EXPECT_EQ(CharAt(14, 7), Frame::Vertical);
  EXPECT_EQ(TestConsole::Text(9, 9, 6), ".");
  EXPECT_EQ(Screen::WhereX(), 2);
  EXPECT_EQ(Screen::WhereY(), 2);
}

TEST_F(ScreenTest, ControlCharactersFollowTheOutputRules) {
  Screen::OpenWindow(10, 5, 20, 10, "");
  Screen::WriteString("ab");
  Screen::Write(0x08);
  EXPECT_EQ(Screen::WhereX(), 2);
  EXPECT_EQ(TestConsole::Text(11, 12, 6), "ab");  // nothing erased
  Screen::Write(0x0D);
  Screen::Write(0x08);  // at the left edge: nothing
  EXPECT_EQ(Screen::WhereX(), 1);
  Screen::WriteString("xy");
  // "xy" left the cursor at column 3, and a line feed alone keeps it there; going back to column 1
  // takes a carriage return or WriteLn.
  Screen::Write(0x0A);  // down, column kept
  EXPECT_EQ(Screen::WhereX(), 3);
  EXPECT_EQ(Screen::WhereY(), 2);
  Screen::Write(0x07);
  EXPECT_EQ(TestConsole::Bells(), 1);
  EXPECT_EQ(Screen::WhereX(), 3);
  Screen::Write(0x09);  // written like any other code
  EXPECT_EQ(CharAt(13, 7), 0x09);
  Screen::WriteLn();
  EXPECT_EQ(Screen::WhereX(), 1);
  EXPECT_EQ(Screen::WhereY(), 3);
  // Line feeds at the bottom row scroll.
  for (int i = 0; i < 4; ++i) Screen::Write(0x0A);
  // The inner area has four rows. From row 3 the first line feed reaches row 4 and the other three
  // scroll, which pushes "xy" out at the top.
  EXPECT_EQ(Screen::WhereY(), 4);
  EXPECT_EQ(TestConsole::Text(11, 12, 6), "  ");
}

TEST_F(ScreenTest, WriteStringStopsAtNulOrArrayEnd) {
  // Full arrays without NUL, with more text right behind them in memory;
  // both constant and changeable arrays stop at their end.
  const struct {
    // Character arrays follow one another without padding, so reading past the end of full would
    // bring X, Y and Z onto the screen.
    char full[2];
    char behind[4];
  } fixed = {{'a', 'b'}, {'X', 'Y', 'Z', '\0'}};
  struct {
    char full[1];
    char behind[4];
  } changeable = {{'c'}, {'X', 'Y', 'Z', '\0'}};
  Screen::WriteString(fixed.full);
  Screen::WriteString(changeable.full);
  const char shortText[5] = "de";
  Screen::WriteString(shortText);
  // An explicit length cuts the text, so the 'h' is missing from the row below.
  Screen::WriteString("fgh", 2);
  const char* pointer = "ij";
  Screen::WriteString(pointer);
  Screen::WriteString(std::string("kl").c_str());
  // A null pointer writes nothing and leaves the cursor where it is.
  Screen::WriteString(nullptr);
  EXPECT_EQ(TestConsole::Text(1, 12, 1), "abcdefgijkl ");
}

TEST_F(ScreenTest, GotoXYOutsideInnerAreaIsIgnored) {
  Screen::OpenWindow(10, 5, 20, 10, "");
  Screen::GotoXY(4, 3);
  // The inner area is 9 by 4, so column 10 and row 5 are the first ones outside. Such a move is
  // dropped as a whole: the good coordinate is not taken over and the bad one is not clamped.
  const struct { uint16_t c, r; } bad[] = {{0, 1}, {1, 0}, {10, 1}, {1, 5}, {65535, 65535}};
  for (auto b : bad) {
    Screen::GotoXY(b.c, b.r);
    EXPECT_EQ(Screen::WhereX(), 4);
    EXPECT_EQ(Screen::WhereY(), 3);
    EXPECT_EQ(Console::CursorColumn, 14);
    EXPECT_EQ(Console::CursorRow, 8);
  }
}

TEST_F(ScreenTest, ClearToEndOfLineAndClearWindow) {
  Screen::OpenWindow(10, 5, 20, 10, "");
  Screen::WriteString("abcdefghi");
  Screen::GotoXY(4, 1);
  Screen::SetBackground(Attr::OnRed);
  // Clears from the cursor to the inner right edge at column 19 in the current attribute. The
  // frame at column 20 keeps its own, and the cursor does not move.
  Screen::ClearToEndOfLine();
  EXPECT_EQ(TestConsole::Text(11, 19, 6), "abc      ");
  EXPECT_EQ(AttrAt(14, 6), Attr::NormalOnRed);
  EXPECT_EQ(AttrAt(19, 6), Attr::NormalOnRed);
  EXPECT_EQ(AttrAt(20, 6), Attr::Bright);
  EXPECT_EQ(Screen::WhereX(), 4);
  Screen::ClearWindow();
  EXPECT_EQ(TestConsole::Text(11, 19, 6), std::string(9, ' '));
  EXPECT_EQ(AttrAt(11, 6), Attr::NormalOnRed);
  EXPECT_EQ(Screen::WhereX(), 1);
  EXPECT_EQ(Screen::WhereY(), 1);
}

TEST_F(ScreenTest, SelectWindowRestacksThreeWindows) {
  // The four expected pictures are made first, because Arrangement resets the screen each time.
  const auto normal = Arrangement({1, 2, 3});
  const auto oneOnTop = Arrangement({2, 3, 1});
  const auto twoOnTop = Arrangement({1, 3, 2});
  const auto bare = Arrangement({});
  FillBackground();
  OpenNumbered(1);
  OpenNumbered(2);
  OpenNumbered(3);
  ASSERT_EQ(Snapshot(), normal);

  Screen::SelectWindow(1);
  EXPECT_EQ(Screen::CurrentWindow, 1);
  EXPECT_EQ(Snapshot(), oneOnTop);
  EXPECT_EQ(CharAt(20, 12), '1');
  // The chosen window goes on top and the others lie below it in the order of their numbers,
  // whatever was selected before. Merely moving 3 to the top of the order 2, 3, 1 would give 2, 1,
  // 3, but 1, 2, 3 is required.
  Screen::SelectWindow(3);
  EXPECT_EQ(Snapshot(), normal);
  // Selecting 0 shows the bare background but closes nothing: TopWindow stays 3, and a later
  // SelectWindow brings the windows back with their contents.
  Screen::SelectWindow(0);
  EXPECT_EQ(Snapshot(), bare);
  EXPECT_EQ(Screen::CurrentWindow, 0);
  EXPECT_EQ(Screen::TopWindow, 3);
  Screen::SelectWindow(2);
  EXPECT_EQ(Snapshot(), twoOnTop);
  Screen::SelectWindow(1);
  EXPECT_EQ(Snapshot(), oneOnTop);
  Screen::SelectWindow(4);  // above TopWindow: nothing
  EXPECT_EQ(Screen::CurrentWindow, 1);
  EXPECT_EQ(Snapshot(), oneOnTop);

  // Opening from the bare background shows 1..3 again, then 4 above them.
  Screen::SelectWindow(0);
  Screen::OpenWindow(18, 11, 25, 14, "");
  EXPECT_EQ(Screen::TopWindow, 4);
  EXPECT_EQ(Screen::CurrentWindow, 4);
  Screen::CloseWindow();
  EXPECT_EQ(Snapshot(), normal);
  EXPECT_EQ(Screen::CurrentWindow, 3);
}

TEST_F(ScreenTest, SelectWindowRestoresCursorAndAttribute) {
  OpenNumbered(1);
  Screen::GotoXY(3, 4);
  Screen::SetForeground(Attr::Yellow);
  OpenNumbered(2);
  Screen::GotoXY(5, 2);
  Screen::SelectWindow(1);
  EXPECT_EQ(Screen::WhereX(), 3);
  EXPECT_EQ(Screen::WhereY(), 4);
  EXPECT_EQ(Screen::CurrentAttribute(), Attr::Yellow);
  // Window 1 has its corner at (5, 5), so its saved position (3, 4) is screen column 8 and row 9.
  EXPECT_EQ(Console::CursorColumn, 5 + 3);
  EXPECT_EQ(Console::CursorRow, 5 + 4);
  Screen::SelectWindow(2);
  EXPECT_EQ(Screen::WhereX(), 5);
  EXPECT_EQ(Screen::WhereY(), 2);
  EXPECT_EQ(Screen::CurrentAttribute(), Attr::Yellow);  // window 2 opened with it
}

TEST_F(ScreenTest, CloseWindowFromALowerWindowClosesTheTopOne) {
  const auto oneAndTwo = Arrangement({1, 2});
  const auto bare = Arrangement({});
  FillBackground();
  OpenNumbered(1);
  OpenNumbered(2);
  // Leaves window 2 with a cursor of its own, which has to return when the window above it is
  // closed.
  Screen::GotoXY(2, 2);
  OpenNumbered(3);
  Screen::SelectWindow(1);
  // Window 1 is current, yet window 3 is the one that goes. Window 2, the new highest number, then
  // becomes current, and not the window from which the call was made.
  Screen::CloseWindow();
  EXPECT_EQ(Screen::TopWindow, 2);
  EXPECT_EQ(Screen::CurrentWindow, 2);
  EXPECT_EQ(Screen::WhereX(), 2);
  EXPECT_EQ(Screen::WhereY(), 2);
  EXPECT_EQ(Snapshot(), oneAndTwo);
  Screen::CloseWindow();
  Screen::CloseWindow();
  EXPECT_EQ(Screen::TopWindow, 0);
  EXPECT_EQ(Snapshot(), bare);
  Screen::CloseWindow();  // none open: nothing
  EXPECT_EQ(Screen::CurrentWindow, 0);
  EXPECT_EQ(Snapshot(), bare);
}

TEST_F(ScreenTest, UseWindowWritesWithoutRestacking) {
  FillBackground();
  Screen::OpenWindow(2, 2, 10, 6, "");
  Screen::GotoXY(2, 2);
  Screen::OpenWindow(40, 2, 50, 6, "");
  const auto before = Snapshot();
  // Makes window 1 current without redrawing, so the picture must stay the same; only the target
  // of the output and the cursor change.
  Screen::UseWindow(1);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(Screen::CurrentWindow, 1);
  EXPECT_EQ(Screen::WhereX(), 2);
  Screen::Write('Q');
  // The frame corner is at (2, 2), so inner position (2, 2) is screen cell (4, 4).
  EXPECT_EQ(CharAt(4, 4), 'Q');
  Screen::UseWindow(3);  // above TopWindow: nothing
  EXPECT_EQ(Screen::CurrentWindow, 1);
  Screen::UseWindow(2);
  EXPECT_EQ(Screen::WhereX(), 1);
  Screen::UseWindow(1);
  // The cursor had moved on to column 3 behind the 'Q', and that position survives the change to
  // window 2 and back.
  EXPECT_EQ(Screen::WhereX(), 3);
}

TEST_F(ScreenTest, A256thWindowIsNotOpened) {
  FillBackground();
  const auto bare = Snapshot();
  // The remainders keep x1 within 1 to 70 and y1 within 1 to 20, so each window of 8 by 4 cells
  // fits on the screen without clamping.
  for (int i = 1; i <= 255; ++i)
    Screen::OpenWindow(i % 70 + 1, i % 20 + 1, i % 70 + 8, i % 20 + 4, "");
  ASSERT_EQ(Screen::TopWindow, 255);
  const auto full = Snapshot();
  // 255 windows are the limit. A further call does nothing: number, current window and picture
  // stay as they were.
  Screen::OpenWindow(1, 1, 80, 25, "zu viel");
  EXPECT_EQ(Screen::TopWindow, 255);
  EXPECT_EQ(Screen::CurrentWindow, 255);
  EXPECT_EQ(Snapshot(), full);
  // Restacks twice before closing everything, so that the background must also survive a change of
  // order among many windows.
  Screen::SelectWindow(0);
  Screen::SelectWindow(128);
  while (Screen::TopWindow > 0) Screen::CloseWindow();
  EXPECT_EQ(Snapshot(), bare);
}

TEST_F(ScreenTest, NumbersAreRightAligned) {
  struct Case {
    enum { Card, Int, Real } kind;
    // One type serves all three writers, as a double holds each 16-bit integer exactly; the casts
    // below go back to the writer's own type.
    double value;
    uint16_t width, decimals;
    std::string text;
  };
  // The width is a minimum: 12345 in width 2 is written whole. Reals are rounded with halves away
  // from zero, so 12.5 gives 13 and -0.25 with one decimal gives -0.3. The rounding can carry into
  // the whole part, as from 0.999 to 1.00. Infinity, NaN and 3.0e38 come out as asterisks, as many
  // as the width.
  const Case cases[] = {
      {Case::Card, 0, 3, 0, "  0"},
      {Case::Card, 12345, 2, 0, "12345"},
      {Case::Card, 65535, 7, 0, "  65535"},
      {Case::Card, 7, 0, 0, "7"},
      {Case::Int, -32768, 1, 0, "-32768"},
      {Case::Int, -5, 4, 0, "  -5"},
      {Case::Int, 32767, 0, 0, "32767"},
      {Case::Int, 0, 2, 0, " 0"},
      {Case::Real, 12.5, 1, 0, "13"},
      {Case::Real, 2.5, 6, 2, "  2.50"},
      {Case::Real, -1.0, 1, 0, "-1"},
      {Case::Real, 0.05, 1, 1, "0.1"},
      {Case::Real, 0.004, 1, 2, "0.00"},
      {Case::Real, -0.25, 6, 1, "  -0.3"},
      {Case::Real, 123.456, 1, 2, "123.46"},
      {Case::Real, 0.999, 1, 2, "1.00"},
      {Case::Real, 9.96, 5, 1, " 10.0"},
      {Case::Real, 0.0, 0, 3, "0.000"},
      {Case::Real, 16777216.0, 1, 1, "16777216.0"},
      {Case::Real, 1e10, 1, 0, "10000000000"},
      {Case::Real, 3.0e38, 1, 2, "*"},
      {Case::Real, INFINITY, 3, 2, "***"},
      {Case::Real, NAN, 2, 1, "**"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Screen::ClearWindow();
    switch (c.kind) {
      case Case::Card:
        Screen::WriteCard(static_cast<uint16_t>(c.value), c.width);
        break;
      case Case::Int:
        Screen::WriteInt(static_cast<int16_t>(c.value), c.width);
        break;
      case Case::Real:
        Screen::WriteReal(static_cast<Real>(c.value), c.width, c.decimals);
        break;
    }
    const int n = static_cast<int>(c.text.size());
    // Reads one cell more than the text, so that a surplus character at the end is noticed.
    EXPECT_EQ(TestConsole::Text(1, n + 1, 1), c.text + " ");
    EXPECT_EQ(Screen::WhereX(), n + 1);
    EXPECT_EQ(Console::CursorColumn, n + 1);
  }
}

TEST_F(ScreenTest, ReadKeyTranslatesScanCodesAfterThePrefix) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> keys;
  };
  // A scan code is translated only right after 00h: a plain 'M' is also 4Dh and stays 4Dh, while
  // 00h, 4Dh becomes 00h, 04h. The prefix counts for a single byte. In the last row the second 00h
  // is used up as the scan code, so the 48h after it is a plain 'H'.
  const Case cases[] = {
      {{'M'}, {0x4D}},
      {{'H', 'I', 'K', 'P', 'Q'}, {'H', 'I', 'K', 'P', 'Q'}},
      {{0x0D}, {0x0D}},
      {{0x00, 0x4D}, {0x00, 0x04}},
      {{0x00, 0x4B}, {0x00, 0x13}},
      {{0x00, 0x48}, {0x00, 0x05}},
      {{0x00, 0x50}, {0x00, 0x18}},
      {{0x00, 0x49}, {0x00, 0x12}},
      {{0x00, 0x51}, {0x00, 0x03}},
      {{0x00, 0x3B}, {0x00, 0x3B}},
      {{0x00, 0x47, 0x47}, {0x00, 0x47, 0x47}},
      {{0x00, 0x00, 0x48}, {0x00, 0x00, 0x48}},  // a prefix read as scan code
  };
  for (const Case& c : cases) {
    Screen::Reset();
    Screen::InitScreen();
    for (uint8_t b : c.bytes) TestConsole::Key(b);
    for (uint8_t k : c.keys) EXPECT_EQ(static_cast<uint8_t>(Screen::ReadKey()), k);
  }
}

TEST_F(ScreenTest, AttributeSettersTakeTheirBits) {
  EXPECT_EQ(Screen::CurrentAttribute(), Attr::Normal);
  // The background takes bits 4 to 6, the foreground the low four bits and bit 7. From 17h,
  // foreground 8Eh keeps the 10h and gives 9Eh; background F0h then adds only 70h and gives FEh.
  // SetBright and SetNormal replace the whole attribute, so no background is left.
  Screen::SetBackground(Attr::OnBlue);
  EXPECT_EQ(Screen::CurrentAttribute(), 0x17);
  Screen::SetForeground(0x8E);
  EXPECT_EQ(Screen::CurrentAttribute(), 0x9E);
  Screen::SetBackground(0xF0);
  EXPECT_EQ(Screen::CurrentAttribute(), 0xFE);
  Screen::SetForeground(0x00);
  EXPECT_EQ(Screen::CurrentAttribute(), 0x70);
  Screen::SetBright();
  EXPECT_EQ(Screen::CurrentAttribute(), Attr::Bright);
  Screen::SetNormal();
  EXPECT_EQ(Screen::CurrentAttribute(), Attr::Normal);
}

TEST(ConsoleTest, NullBackendReadsEscapeAndEndsTheProgram) {
  Console::Reset();
  // Without a chosen back end a read answers Esc at once and does not block.
  EXPECT_EQ(Console::ReadByte(), 0x1B);
  Console::Bell();
  Console::PlaceCursor(81, 1);  // off the screen: cursor unchanged
  EXPECT_EQ(Console::CursorColumn, 1);
  // Terminate ends the process, so it runs in a child process, where the exit code and the text on
  // the error output are checked.
  EXPECT_EXIT(Console::Terminate(3, "Fehlertext"), testing::ExitedWithCode(3), "Fehlertext");
}

TEST(ConsoleTest, TestBackendEndsWithExceptionAndCountsBells) {
  Console::Reset();
  TestConsole::Start();
  TestConsole::Type("a");
  EXPECT_EQ(Console::ReadByte(), 'a');
  try {
    Console::ReadByte();
    // Reached only if the read on an empty script returns normally, which must not happen.
    FAIL() << "script exhausted without Ended";
  } catch (const TestConsole::Ended& e) {
    EXPECT_EQ(e.code, -1);
  }
  try {
    Console::Terminate(4, "Abbruch");
  } catch (const TestConsole::Ended& e) {
    EXPECT_EQ(e.code, 4);
    EXPECT_EQ(e.message, "Abbruch");
  }
  Console::Bell();
  Console::Bell();
  EXPECT_EQ(TestConsole::Bells(), 2);
  // There is no fixture here, so the test takes the scripted back end away itself.
  Console::Reset();
}

TEST_F(ScreenTest, LeavingAWindowBringsBackTheWindowAndTheScreenOfBefore) {
  Screen::InitScreen();
  Screen::OpenWindow(1, 2, 80, 5, "Menue");
  const uint16_t menu = Screen::CurrentWindow;
  Screen::GotoXY(7, 2);
  Screen::SetBright();
  const std::vector<uint8_t> before = Snapshot();
  // A dialog inside a dialog, each left as it was entered.
  const uint16_t outer = Screen::EnterWindow(10, 3, 70, 10, "Aussen");
  // EnterWindow opens a window and returns the one that was current before. The caller keeps that
  // number and hands it to LeaveWindow.
  EXPECT_EQ(outer, menu);
  EXPECT_EQ(Screen::CurrentWindow, menu + 1);
  Screen::WriteString("aussen");
  const std::vector<uint8_t> inOuter = Snapshot();
  const uint16_t inner = Screen::EnterWindow(20, 5, 60, 8, "");
  EXPECT_EQ(inner, menu + 1);
  Screen::WriteString("innen");
  // The argument is the window to go back to, not the one to close. Nested windows therefore have
  // to be left in reverse order, each with its own saved number.
  Screen::LeaveWindow(inner);
  EXPECT_EQ(Screen::CurrentWindow, menu + 1);
  EXPECT_EQ(Snapshot(), inOuter);
  Screen::LeaveWindow(outer);
  EXPECT_EQ(Screen::CurrentWindow, menu);
  EXPECT_EQ(Screen::TopWindow, menu);
  // The snapshot does not hold the cursor or the attribute, so both are checked here against the
  // values set before the first dialog was entered.
  EXPECT_EQ(Screen::WhereX(), 7);
  EXPECT_EQ(Screen::WhereY(), 2);
  EXPECT_EQ(Screen::CurrentAttribute(), 0x0F);
  EXPECT_EQ(Snapshot(), before);
}

}  // namespace
