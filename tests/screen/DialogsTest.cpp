// Dialogs: line editor, value fields, boxes and file operations on the test
// back end.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/Hundredths.h"
#include "network/FixedPoint.h"
#include "screen/Dialogs.h"
#include "screen/Menus.h"
#include "screen/Screen.h"
#include "screen/platform/Console.h"
#include "screen/platform/TestConsole.h"
#include "tests/support/ScreenCodes.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace ScreenCodes;

using TestConsole::AttrAt;
using TestConsole::CharAt;

// Runs each test on a freshly reset console, screen, menu and dialog state, because those modules
// keep their state in globals that would carry over. A test queues its key bytes first and then
// calls the dialog, which reads them before it returns; afterwards the test reads the screen
// cells, the cursor and the number of keys left.
class DialogsTest : public ::testing::Test {
 protected:
  // Start has to follow Console::Reset, because Reset puts back the default back end, which
  // answers a read with Esc. InitDialogs comes after the resets so that they cannot undo it; the
  // tests then open boxes without an InitScreen or InitMenus of their own.
  void SetUp() override {
    Console::Reset();
    TestConsole::Start();
    Screen::Reset();
    Menus::Reset();
    Dialogs::Reset();
    Dialogs::InitDialogs();
  }
  void TearDown() override {
    Screen::Reset();
    Menus::Reset();
    Console::Reset();
  }
};

// Runs f until the key script runs out (a box then still stands on the
// screen). TRUE when it did run out.
template <typename F>
bool RunUntilKeysEnd(F f) {
  try {
    f();
  } catch (const TestConsole::Ended& e) {
    // The test back end throws code -1 when a read finds the script empty, but Console::Terminate
    // throws its own code through the same type. Comparing the code keeps a terminated program
    // from passing as a dialog that waits for a key.
    return e.code == -1;
  }
  // f came back by itself, so it wanted no further key; the callers' EXPECT_TRUE then fails.
  return false;
}

void Extended(uint8_t scan) { TestConsole::Extended(scan); }

// ---- EditLine ----------------------------------------------------------------

TEST_F(DialogsTest, EditLineAddsAndRemovesAtTheEnd) {
  struct Case {
    const char* start;  // up to 5 characters
    std::vector<uint8_t> keys;
    std::string shown;  // the field on the screen afterwards
    std::string text;   // the result, up to the NUL or 5 characters
    bool full;          // no NUL in the result
    char key;
  };
  // Editing ends on Enter, on Esc, or when a typed character fills the field. "12" plus 3, 4, 5
  // ends at the fifth character without Enter, and key is that '5'. A text that is full from the
  // start does not end the edit: "abcde" still waits, and only after a backspace does 'z' fill it
  // again and return. Backspaces beyond the start of the text do nothing.
  const Case cases[] = {
      {"12", {'3', '4', '5'}, "12345", "12345", true, '5'},
      {"12", {0x08, 0x08, 0x0D}, "     ", "", false, KeyEnter},
      {"12", {0x08, 0x08, 0x08, 0x0D}, "     ", "", false, KeyEnter},
      {"12", {0x08, 'x', 0x0D}, "1x   ", "1x", false, KeyEnter},
      // A full text is shown and kept whole; a character more is refused.
      {"abcde", {0x0D}, "abcde", "abcde", true, KeyEnter},
      {"abcde", {'z', 0x0D}, "abcde", "abcde", true, KeyEnter},
      {"abcde", {0x08, 'z'}, "abcdz", "abcdz", true, 'z'},
      // Esc cancels: text and field as before.
      {"12", {'a', 0x1B}, "12   ", "12", false, KeyEscape},
      {"", {0x1B}, "     ", "", false, KeyEscape},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    Screen::ClearWindow();
    Screen::GotoXY(3, 2);
    char s[5];
    std::memset(s, 0, sizeof s);
    // At most five characters are copied, so "abcde" fills the array and leaves no NUL, while a
    // shorter start is ended by the zeros set before.
    std::memcpy(s, c.start, std::strlen(c.start) < 5 ? std::strlen(c.start) : 5);
    for (uint8_t b : c.keys) TestConsole::Key(b);
    char key = 0;
    Dialogs::EditLine(s, key);
    EXPECT_EQ(key, c.key);
    // A key left over would mean that the edit ended too early, and it would also be read by the
    // next case.
    EXPECT_EQ(TestConsole::KeysLeft(), 0u);
    // A full array has no NUL to stop at, so its length of 5 is given; in the other cases the text
    // must end at its NUL.
    EXPECT_EQ(c.full ? std::string(s, 5) : std::string(s), c.text);
    EXPECT_EQ(TestConsole::Text(3, 7, 2), c.shown);
  }
}

TEST_F(DialogsTest, EditLineIgnoresExtendedKeys) {
  // Neither code of an extended key becomes text (Del's scan code would be
  // an "S", F1's a ";").
  char s[5] = "ab";
  for (uint8_t scan : {TestConsole::ScanLeft, TestConsole::ScanDelete, TestConsole::ScanF1,
                       TestConsole::ScanHome}) {
    TestConsole::Extended(scan);
  }
  TestConsole::Type("x\r");
  char key;
  Screen::GotoXY(1, 1);
  Dialogs::EditLine(s, key);
  EXPECT_EQ(key, KeyEnter);
  EXPECT_STREQ(s, "abx");
  EXPECT_EQ(TestConsole::Text(1, 5, 1), "abx  ");
  // Extended keys are dropped silently, unlike the control codes further down, which ring the
  // bell.
  EXPECT_EQ(TestConsole::Bells(), 0);
}

TEST_F(DialogsTest, EditLineStartsAtTheCursorAndBackspaceBlanks) {
  Screen::OpenWindow(10, 5, 40, 10, "");
  // The frame takes column 10 and row 5, so inner position (4, 3) is screen column 10 + 4 = 14 and
  // row 5 + 3 = 8. The field has to start there and not at the window's left edge.
  Screen::GotoXY(4, 3);
  char s[10] = "abc";
  // The backspace is the only key, so the next read throws and leaves the field on the screen in
  // the middle of the edit. "abc" has become "ab" with the third cell blanked, and the cursor
  // stands at 14 + 2 = 16.
  TestConsole::Type("\x08");
  try {
    char key;
    Dialogs::EditLine(s, key);
  } catch (const TestConsole::Ended&) {
  }
  EXPECT_EQ(TestConsole::Text(14, 16, 8), "ab ");
  EXPECT_EQ(Console::CursorColumn, 16);  // after the shown text
  EXPECT_EQ(Console::CursorRow, 8);
}

TEST_F(DialogsTest, EditLineRefusesControlCodesWithTheBell) {
  char s[5] = "";
  TestConsole::Type("\x07\x01\r");
  char key;
  Dialogs::EditLine(s, key);
  // One ring for each of the two refused codes; the Enter that ends the edit adds none.
  EXPECT_EQ(TestConsole::Bells(), 2);
  EXPECT_EQ(s[0], '\0');
}

// ---- EditCardinal ------------------------------------------------------------

TEST_F(DialogsTest, EditCardinalTable) {
  struct Case {
    uint16_t start;
    std::string typed;
    uint16_t result;
    char key;
    std::string shownBefore;  // the first characters shown
  };
  // A text that is no number up to 65535 leaves the value alone and reports KeyEscape, even if
  // Enter was typed. Letters do get into the field and are judged at the end: with 'x' refused,
  // the emptied field would have given 0 and KeyEnter, as in the row after it. 65535 less its last
  // digit plus '0' gives 65530. Some literals are split because a digit right after \x08 would be
  // read as part of the escape.
  const Case cases[] = {
      {123, "4\r", 1234, KeyEnter, "123"},
      {123, "45", 12345, '5', "123"},
      {123, "\x08\x08\x08x\r", 123, KeyEscape, "123"},
      {123, "\x08\x08\x08\r", 0, KeyEnter, "123"},
      {123, "\x1b", 123, KeyEscape, "123"},
      // A full field shows and keeps all five digits; a sixth is refused.
      {65535, "\r", 65535, KeyEnter, "65535"},
      {65535, "0\r", 65535, KeyEnter, "65535"},
      {65535,
       "\x08"
       "0",
       65530, '0', "65535"},
      {0,
       "\x08"
       "65536",
       0, KeyEscape, "0"},  // above 65535: rejected
      {0,
       "\x08"
       "99999",
       0, KeyEscape, "0"},
      {0,
       "\x08"
       "65535",
       65535, '5', "0"},
      {5, "\x08  7\r", 7, KeyEnter, "5"},  // leading blanks are fine
      {5,
       "\x08"
       "1 2\r",
       5, KeyEscape, "5"},                 // a blank after a digit is not
      {5, "\x08   \r", 0, KeyEnter, "5"},  // blanks only: 0
      {9, "\x08-1\r", 9, KeyEscape, "9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " + " << c.typed);
    Screen::ClearWindow();
    Screen::GotoXY(5, 1);
    uint16_t n = c.start;
    char key = 0;
    // Look at the field before any key.
    EXPECT_TRUE(RunUntilKeysEnd([&] { Dialogs::EditCardinal(n, key); }));
    EXPECT_EQ(TestConsole::Text(5, 4 + static_cast<int>(c.shownBefore.size()), 1), c.shownBefore);
    EXPECT_EQ(Console::CursorColumn, 5 + static_cast<int>(c.shownBefore.size()));
    // The exception broke off the edit, so the screen is set up anew before the run with keys.
    Screen::Reset();
    Screen::InitScreen();
    Screen::GotoXY(5, 1);
    TestConsole::Type(c.typed);
    Dialogs::EditCardinal(n, key);
    EXPECT_EQ(n, c.result);
    EXPECT_EQ(key, c.key);
    EXPECT_EQ(TestConsole::KeysLeft(), 0u);
  }
}

// ---- the d.dd fields ---------------------------------------------------------

Real TextValue(int u, int t, int h) {
  // The digits are added one after the other in Real, each sum rounded before the next. Another
  // order could differ in the last bit, and the exhaustive test below compares with this sum
  // exactly.
  Real v = static_cast<Real>(u);
  v = v + static_cast<Real>(t) / 10.0f;
  v = v + static_cast<Real>(h) / 100.0f;
  return v;
}

TEST_F(DialogsTest, EditFixedRealTable) {
  struct Case {
    Real start;
    std::vector<uint8_t> keys;
    Real result;
    std::string shown;  // the field afterwards
    int cursor;         // field position of the cursor at the end (0..3)
  };
  const std::vector<uint8_t> R = {0x00, 0x4D}, L = {0x00, 0x4B};
  // Puts several key sequences into one vector, so that a row can mix two-byte extended keys with
  // plain characters.
  auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
  };
  // Cursor positions 0 to 3 are units, point, tenths and hundredths. A digit overwrites its place
  // and moves on; on the point it only moves on, so '1', '2' turns 0.50 into 1.50 with the cursor
  // at 2. On the last place the cursor stays, so after four Rights '1', '2', '3' all land on the
  // hundredths and give 0.53. Further decimals of the start value are cut and not rounded: 0.999
  // shows 0.99.
  const Case cases[] = {
      {0.5f, {'1', '.', '2', '5', 0x0D}, TextValue(1, 2, 5), "1.25", 3},
      {0.5f, {'1', '2', 0x0D}, TextValue(1, 5, 0), "1.50", 2},
      {0.5f, {'1', '2', 0x1B}, 0.5f, "0.50", 2},  // Esc: the field shows the kept value
      {0.5f, {'7', 0x00, 0x48}, TextValue(7, 5, 0), "7.50", 1},
      {0.5f, {0x00, 0x50}, 0.5f, "0.50", 0},
      {0.5f, join({R, R, {'9'}, {0x0D}}), TextValue(0, 9, 0), "0.90", 3},
      {0.5f, join({L, {'3'}, {0x0D}}), TextValue(3, 5, 0), "3.50", 1},
      {0.5f, join({R, R, R, R, {'1', '2', '3', 0x0D}}), TextValue(0, 5, 3), "0.53", 3},
      {0.5f, join({R, L, {'x', '-', ' ', 0x0D}}), TextValue(0, 5, 0), "0.50", 0},
      {0.999f, {0x0D}, TextValue(0, 9, 9), "0.99", 0},
      {12.5f, {0x0D}, TextValue(0, 5, 0), "0.50", 0},
      {-0.25f, {0x0D}, TextValue(0, 7, 5), "0.75", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    Screen::ClearWindow();
    Screen::GotoXY(10, 4);
    for (uint8_t b : c.keys) TestConsole::Key(b);
    Real x = c.start;
    Dialogs::EditFixedReal(x);
    EXPECT_FLOAT_EQ(x, c.result);
    EXPECT_EQ(TestConsole::Text(10, 13, 4), c.shown);
    EXPECT_EQ(Console::CursorColumn, 10 + c.cursor);
    EXPECT_EQ(TestConsole::KeysLeft(), 0u);
  }
}

// Goes through all 1000 values from 0.00 to 9.99, because a decimal fraction is seldom exact in
// binary and a digit can be lost for single values only.
TEST_F(DialogsTest, FixedRealFieldShowsEveryTypedValueAgain) {
  for (int u = 0; u <= 9; ++u) {
    for (int t = 0; t <= 9; ++t) {
      for (int h = 0; h <= 9; ++h) {
        Screen::GotoXY(1, 1);
        Real x = TextValue(u, t, h);
        // Enter alone changes no digit, so x is taken apart into the field and put together again
        // from it; both directions are tested at once.
        TestConsole::Key(0x0D);
        Dialogs::EditFixedReal(x);
        const char expected[] = {static_cast<char>('0' + u), '.', static_cast<char>('0' + t),
                                 static_cast<char>('0' + h), '\0'};
        // ASSERT stops at the first wrong value, where EXPECT could report up to a thousand.
        ASSERT_EQ(TestConsole::Text(1, 4, 1), expected);
        // The plain sum of the digits where it converts back to the typed
        // hundredths; where it lost one (0.53 read as 52), the number that
        // does not.
        ASSERT_EQ(x, Hundredths::FromDigits(u, t, h));
        ASSERT_EQ(FixedPoint::RealToFixed(x), u * 100 + t * 10 + h);
        // The plain sum is required bit for bit only where it converts back to its own hundredths.
        // For the other values the comparison with FromDigits above decides.
        if (FixedPoint::RealToFixed(TextValue(u, t, h)) == u * 100 + t * 10 + h) {
          ASSERT_EQ(x, TextValue(u, t, h));
        }
      }
    }
  }
}

TEST_F(DialogsTest, EditFixedRealFromStartsWithTheTypedDigit) {
  // A key that is not a digit returns at once.
  Real x = 0.25f;
  char key = 'A';
  Screen::GotoXY(3, 3);
  Dialogs::EditFixedRealFrom(x, key);
  EXPECT_EQ(key, 'A');
  EXPECT_EQ(x, 0.25f);
  EXPECT_EQ(CharAt(3, 3), BlankChar);

  // A digit becomes the units digit; editing starts on the point.
  key = '7';
  // The digit in key replaces the units of 0.25, which gives 7.25. The script is empty, so the
  // call ends in its first read with the cursor at 3 + 1 = 4, on the point.
  EXPECT_TRUE(RunUntilKeysEnd([&] { Dialogs::EditFixedRealFrom(x, key); }));
  EXPECT_EQ(TestConsole::Text(3, 6, 3), "7.25");
  EXPECT_EQ(Console::CursorColumn, 4);

  struct Case {
    std::vector<uint8_t> keys;
    Real result;
    char key;
  };
  // Editing starts on the point, so in '3', '9' the '3' only steps over it and the '9' becomes the
  // tenths: 7.95. A typed '.' steps over it too, and '1' then gives 7.15. Esc drops the first
  // digit as well and returns the original 0.25.
  const Case cases[] = {
      {{0x00, 0x50}, TextValue(7, 2, 5), KeyDown},
      {{0x00, 0x48}, TextValue(7, 2, 5), KeyUp},
      {{'3', '9', 0x0D}, TextValue(7, 9, 5), KeyEnter},
      {{'.', '1', 0x0D}, TextValue(7, 1, 5), KeyEnter},
      {{'3', 0x1B}, 0.25f, KeyEscape},
  };
  for (const Case& c : cases) {
    // ClearWindow also sends the cursor home, so the field stands at (1, 1) without a GotoXY.
    Screen::ClearWindow();
    for (uint8_t b : c.keys) TestConsole::Key(b);
    x = 0.25f;
    // key carries the first digit in and the ending key out, so it has to be set again for each
    // case.
    key = '7';
    Dialogs::EditFixedRealFrom(x, key);
    EXPECT_FLOAT_EQ(x, c.result);
    EXPECT_EQ(key, c.key);
  }
}

// ---- AskYesNo and ShowMessage ------------------------------------------------

TEST_F(DialogsTest, AskYesNoBoxGeometry) {
  // For 30 characters the right edge is x + 35, which is the length plus 5. For 12 characters that
  // sum would be 17, yet the box reaches x + 25, so short questions do not make it narrower.
  const char question[] = "Zwoelf Zeich";  // 12 characters
  EXPECT_TRUE(RunUntilKeysEnd([&] { Dialogs::AskYesNo(10, 10, question, true); }));
  EXPECT_EQ(Screen::TopWindow, 1);
  EXPECT_EQ(CharAt(10, 10), Frame::TopLeft);
  EXPECT_EQ(CharAt(35, 10), Frame::TopRight);
  EXPECT_EQ(CharAt(10, 13), Frame::BottomLeft);
  EXPECT_EQ(CharAt(35, 13), Frame::BottomRight);
  // Title centred: s = 10 + (25 - 12) DIV 2 = 16.
  EXPECT_EQ(TestConsole::Text(17, 28, 10), question);
  EXPECT_EQ(CharAt(16, 10), Frame::Horizontal);
  EXPECT_EQ(CharAt(29, 10), Frame::Horizontal);
  // Both answers are centred in cells 20 wide, columns 11 to 30, although the inner area goes on
  // to 34. Nein has 8 blanks before it, which puts its N at column 11 + 8 = 19.
  EXPECT_EQ(TestConsole::Text(11, 30, 11), "         Ja         ");
  EXPECT_EQ(TestConsole::Text(11, 30, 12), "        Nein        ");
  for (int c = 11; c <= 30; ++c) EXPECT_EQ(AttrAt(c, 11), Attr::Highlight) << c;
  EXPECT_EQ(AttrAt(19, 12), Attr::Bright);  // the N
  EXPECT_EQ(AttrAt(20, 12), Attr::Normal);
  EXPECT_EQ(AttrAt(31, 11), Attr::Normal);
  EXPECT_EQ(Console::CursorColumn, 11);
  EXPECT_EQ(Console::CursorRow, 11);

  // The first box was broken off by the exception and its window is still open. Screen and menus
  // are therefore reset and initialised again before the second box.
  Screen::Reset();
  Menus::Reset();
  Screen::InitScreen();
  Menus::InitMenus();
  const char longer[] = "Eine Frage von dreissig Zeiche";  // 30
  ASSERT_EQ(std::strlen(longer), 30u);
  EXPECT_TRUE(RunUntilKeysEnd([&] { Dialogs::AskYesNo(5, 3, longer, false); }));
  EXPECT_EQ(CharAt(40, 3), Frame::TopRight);  // x .. x + 35
  EXPECT_EQ(CharAt(40, 6), Frame::BottomRight);
  EXPECT_EQ(AttrAt(6, 5), Attr::Highlight);  // Nein highlighted
}

TEST_F(DialogsTest, AskYesNoAnswers) {
  struct Case {
    bool defaultYes;
    std::vector<uint8_t> keys;
    bool answer;
  };
  // Enter gives the highlighted answer and Esc the default. The cursor keys stop at the ends, but
  // the space bar goes round: two blanks from Ja lead back to Ja. Letters that are no hot key,
  // such as 'x' and 'y', are ignored and the menu goes on reading.
  const Case cases[] = {
      {true, {0x0D}, true},
      {true, {'n'}, false},
      {true, {'N'}, false},
      {false, {'j'}, true},
      {false, {'J'}, true},
      {true, {0x1B}, true},
      {false, {0x1B}, false},
      {false, {0x0D}, false},
      {true, {0x00, 0x50, 0x0D}, false},
      {true, {0x00, 0x50, 0x00, 0x50, 0x0D}, false},  // no wrap
      {false, {0x00, 0x48, 0x0D}, true},
      {true, {' ', 0x0D}, false},
      {true, {' ', ' ', 0x0D}, true},
      {true, {0x00, 0x4D, 0x00, 0x4B, 0x00, 0x51, 0x0D}, true},  // Right, Left, PgDn
      {false, {0x00, 0x49, 0x0D}, false},                        // PgUp
      {true, {'x', 'y', 0x0D}, true},
  };
  for (const Case& c : cases) {
    for (uint8_t b : c.keys) TestConsole::Key(b);
    EXPECT_EQ(Dialogs::AskYesNo(10, 10, "Frage ?", c.defaultYes), c.answer)
        << "default " << c.defaultYes << ", keys " << c.keys.size();
    EXPECT_EQ(TestConsole::KeysLeft(), 0u);
    EXPECT_EQ(Screen::TopWindow, 0);
  }
}

TEST_F(DialogsTest, BoxesGiveBackTheWindowTheyCameFrom) {
  Screen::OpenWindow(2, 2, 30, 12, "Eins");
  Screen::OpenWindow(20, 5, 60, 20, "Zwei");
  // Window 1 is current while window 2 has the higher number. This is the hard case: closing the
  // box with CloseWindow alone would make window 2 current, so the dialog has to select window 1
  // again itself.
  Screen::SelectWindow(1);
  Screen::GotoXY(4, 5);
  Screen::SetForeground(Attr::Yellow);
  // Copies the raw bytes of the video array, characters and attributes, so that one comparison
  // covers the whole screen.
  std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(Console::Video),
                              reinterpret_cast<uint8_t*>(Console::Video) + sizeof Console::Video);
  // The key reader is a global hook. A box that exchanged it and did not put it back would change
  // how later menus read their keys.
  void (*reader)(char&) = Menus::MenuReadKey;
  auto check = [&](const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(Screen::CurrentWindow, 1);
    EXPECT_EQ(Screen::TopWindow, 2);
    EXPECT_EQ(Screen::WhereX(), 4);
    EXPECT_EQ(Screen::WhereY(), 5);
    EXPECT_EQ(Screen::CurrentAttribute(), Attr::Yellow);
    EXPECT_EQ(Menus::MenuReadKey, reader);
    std::vector<uint8_t> after(reinterpret_cast<uint8_t*>(Console::Video),
                               reinterpret_cast<uint8_t*>(Console::Video) + sizeof Console::Video);
    EXPECT_EQ(after, before);
  };
  TestConsole::Type("n");
  EXPECT_FALSE(Dialogs::AskYesNo(10, 10, "Wirklich ?", true));
  check("AskYesNo");
  TestConsole::Type("\x1b");
  Dialogs::ShowMessage(30, 3, "Nachricht");
  check("ShowMessage");
}

TEST_F(DialogsTest, ShowMessageBoxAndEscape) {
  EXPECT_TRUE(RunUntilKeysEnd([] { Dialogs::ShowMessage(12, 4, "Fehlt"); }));
  EXPECT_EQ(CharAt(12, 4), Frame::TopLeft);
  EXPECT_EQ(CharAt(34, 4), Frame::TopRight);  // x .. x + 22
  EXPECT_EQ(CharAt(34, 7), Frame::BottomRight);
  EXPECT_EQ(CharAt(35, 4), BlankChar);
  EXPECT_EQ(TestConsole::Text(13, 33, 4),
            std::string(21, static_cast<char>(Frame::Horizontal)));  // no title
  EXPECT_EQ(TestConsole::Text(13, 33, 5), "Fehlt                ");
  EXPECT_EQ(TestConsole::Text(13, 33, 6), " Weiter mit ESC      ");

  Screen::Reset();
  Screen::InitScreen();
  // The letter, Enter, the blank and Down must leave the box open. Only Esc closes it, and the 'z'
  // behind it stays in the script, hence one key left.
  TestConsole::Type("a\r ");
  TestConsole::Extended(TestConsole::ScanDown);
  TestConsole::Type("\x1bz");
  Dialogs::ShowMessage(12, 4, "Fehlt");
  EXPECT_EQ(TestConsole::KeysLeft(), 1u);
  EXPECT_EQ(Screen::TopWindow, 0);
  EXPECT_EQ(CharAt(12, 4), BlankChar);
}

TEST_F(DialogsTest, WaitingForKeys) {
  // The literal is split because 'c' is a hexadecimal digit and would be taken into the escape
  // \x1b.
  TestConsole::Type(
      "ab\x1b"
      "c");
  Dialogs::WaitForEscape();
  EXPECT_EQ(TestConsole::KeysLeft(), 1u);
  Dialogs::WaitForKey();
  EXPECT_EQ(TestConsole::KeysLeft(), 0u);
  // An extended key is taken whole: its second code does not reach the
  // next reader.
  Extended(TestConsole::ScanF1);
  TestConsole::Type("z");
  Dialogs::WaitForKey();
  EXPECT_EQ(Screen::ReadKey(), 'z');
  Extended(TestConsole::ScanUp);
  TestConsole::Type("y");
  Dialogs::WaitForKey();
  EXPECT_EQ(Screen::ReadKey(), 'y');
  // Nor is a scan code of the value 1Bh (Alt+[) an Esc.
  Extended(0x1B);
  TestConsole::Type("\x1b");
  Dialogs::WaitForEscape();
  // Had the scan code 1Bh counted as Esc, the real Esc typed after it would still be waiting here.
  EXPECT_EQ(TestConsole::KeysLeft(), 0u);
}

// ---- file operations ---------------------------------------------------------

class DialogsFileTest : public DialogsTest {
 protected:
  void SetUp() override {
    DialogsTest::SetUp();
    tempFolder.emplace("kvdialogs");
    // A fatal failure in SetUp keeps the test body from running, so no file is written when there
    // is no folder.
    ASSERT_FALSE(tempFolder->dir.empty());
    dir = tempFolder->dir;
  }
  void TearDown() override {
    tempFolder.reset();
    DialogsTest::TearDown();
  }
  std::string Path(const std::string& name) const { return dir + "/" + name; }
  // The stream is a temporary that ends with the statement, so the file is closed and complete on
  // return.
  void Put(const std::string& name, const std::string& content) const {
    std::ofstream(Path(name), std::ios::binary) << content;
  }
  // A file that cannot be opened reads as an empty string; Has tells a missing file from an empty
  // one.
  std::string Get(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool Has(const std::string& name) const {
    struct stat st;
    return stat(Path(name).c_str(), &st) == 0;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> v;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") v.push_back(name);
      }
      closedir(d);
    }
    // readdir gives the names in no fixed order, and the tests compare the whole list.
    std::sort(v.begin(), v.end());
    return v;
  }

  std::optional<TempFolders::TempFolder> tempFolder;
  std::string dir;
};

TEST_F(DialogsFileTest, FileExistsComposesNameAndExtension) {
  EXPECT_FALSE(Dialogs::FileExists(Path("DATA").c_str(), ".WRK"));
  Put("DATA.WRK", "x");
  EXPECT_TRUE(Dialogs::FileExists(Path("DATA").c_str(), ".WRK"));
  EXPECT_FALSE(Dialogs::FileExists(Path("DATA").c_str(), ".CFG"));
  EXPECT_FALSE(Dialogs::FileExists(Path("").c_str(), ""));   // the folder is no file
  EXPECT_EQ(Names(), std::vector<std::string>{"DATA.WRK"});  // nothing created

  // An 80-character name without NUL: only its 80 characters count, and the
  // extension is never cut off.
  std::string base = Path("");
  // Fills the path up to exactly 80 characters. The subtraction is unsigned, so the folder's path
  // with its slash must not be longer than that.
  base += std::string(80 - base.size(), 'n');
  char name[80];
  std::memcpy(name, base.data(), 80);
  // Put adds the folder itself, so it is taken off the path here. This file bears the 80-character
  // name without extension: if FileExists dropped ".WRK", it would find this one and the next
  // check would fail.
  Put(base.substr(dir.size() + 1), "y");
  EXPECT_FALSE(Dialogs::FileExists(name, ".WRK"));
  Put(base.substr(dir.size() + 1) + ".WRK", "y");
  EXPECT_TRUE(Dialogs::FileExists(name, ".WRK"));
}

TEST_F(DialogsFileTest, OpenWithExtensionOpensOrCreates) {
  FileSys::File f;
  Dialogs::OpenWithExtension(f, Path("NETZ").c_str(), ".CFG", false);
  EXPECT_FALSE(FileSys::Done(f));
  EXPECT_FALSE(Has("NETZ.CFG"));

  Dialogs::OpenWithExtension(f, Path("NETZ").c_str(), ".CFG", true);
  ASSERT_TRUE(FileSys::Done(f));
  EXPECT_EQ(FileSys::Write(f, "abc", 3), 3u);
  EXPECT_TRUE(FileSys::Close(f));
  EXPECT_EQ(Get("NETZ.CFG"), "abc");

  FileSys::File g;
  Dialogs::OpenWithExtension(g, Path("NETZ").c_str(), ".CFG", false);
  ASSERT_TRUE(FileSys::Done(g));
  // The zeros behind the three bytes read end the text for std::string. Asking for 8 bytes and
  // getting 3 also shows that the file holds nothing more.
  char buf[8] = {};
  EXPECT_EQ(FileSys::Read(g, buf, sizeof buf), 3u);
  EXPECT_EQ(std::string(buf), "abc");
  FileSys::Close(g);
}

TEST_F(DialogsFileTest, RenameWithExtensionNeverReplacesAFile) {
  Put("ALT.CFG", "alt");
  Put("NEU.CFG", "neu");
  Put("FREI.WRK", "w");
  // Starts as true, so the refused rename has to set it to false itself.
  bool done = true;
  Dialogs::RenameWithExtension(Path("ALT").c_str(), Path("NEU").c_str(), ".CFG", done);
  EXPECT_FALSE(done);
  EXPECT_EQ(Get("ALT.CFG"), "alt");
  EXPECT_EQ(Get("NEU.CFG"), "neu");

  Dialogs::RenameWithExtension(Path("ALT").c_str(), Path("ANDERS").c_str(), ".CFG", done);
  EXPECT_TRUE(done);
  EXPECT_FALSE(Has("ALT.CFG"));
  EXPECT_EQ(Get("ANDERS.CFG"), "alt");

  // The call before left done true, so a missing source must set it to false, and no target may
  // appear.
  Dialogs::RenameWithExtension(Path("FEHLT").c_str(), Path("X").c_str(), ".CFG", done);
  EXPECT_FALSE(done);
  EXPECT_FALSE(Has("X.CFG"));
  // The complete list shows that no rename left a stray file. The outer parentheses keep the macro
  // from splitting the braces at their commas.
  EXPECT_EQ(Names(), (std::vector<std::string>{"ANDERS.CFG", "FREI.WRK", "NEU.CFG"}));
}

}  // namespace
