// Menus: moves, hot keys, drawing and hooks on the test back end.
#include <gtest/gtest.h>

#include <cstring>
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

class MenusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Console::Reset();
    TestConsole::Start();
    Screen::Reset();
    Menus::Reset();
    Dialogs::Reset();
    Menus::InitMenus();
    for (int i = 0; i < 8; ++i) {
      std::snprintf(items[i], MenuItemLength, "Punkt%d", i + 1);
    }
  }
  void TearDown() override {
    Screen::Reset();
    Menus::Reset();
    Console::Reset();
  }

  MenuItem items[8];
};

// Key bytes: a plain character, or an extended key (00h + scan code).
std::vector<uint8_t> Ext(uint8_t scan) { return {0x00, scan}; }
const auto Up = Ext(TestConsole::ScanUp);
const auto Down = Ext(TestConsole::ScanDown);
const auto Left = Ext(TestConsole::ScanLeft);
const auto Right = Ext(TestConsole::ScanRight);
const auto PgUp = Ext(TestConsole::ScanPageUp);
const auto PgDn = Ext(TestConsole::ScanPageDown);
const std::vector<uint8_t> Enter = {0x0D};
const std::vector<uint8_t> Esc = {0x1B};
const std::vector<uint8_t> Space = {' '};

TEST_F(MenusTest, CursorKeysMoveAsTheTableSays) {
  struct Case {
    uint16_t count, columns, start;
    std::vector<uint8_t> keys;  // Enter is appended
    uint16_t selected;
    char key;
    bool enterLeft;  // the menu returned before the Enter
  };
  const Case cases[] = {
      // 5 items in one column
      {5, 1, 3, Left, 3, KeyLeft, true},
      {5, 1, 3, Right, 3, KeyRight, true},
      {5, 1, 1, Up, 1, KeyEnter, false},
      {5, 1, 2, Up, 1, KeyEnter, false},
      {5, 1, 5, Down, 5, KeyEnter, false},
      {5, 1, 4, Down, 5, KeyEnter, false},
      {5, 1, 5, Space, 1, KeyEnter, false},
      {5, 1, 2, Space, 3, KeyEnter, false},
      {5, 1, 2, PgDn, 5, KeyEnter, false},
      {5, 1, 4, PgUp, 1, KeyEnter, false},
      {5, 1, 2, Esc, 2, KeyEscape, true},  // several rows: Esc returns
      // 7 items in 4 columns (2 rows)
      {7, 4, 5, Right, 7, KeyEnter, false},
      {7, 4, 7, Right, 2, KeyEnter, false},
      {7, 4, 6, Right, 6, KeyEnter, false},
      {7, 4, 1, Right, 3, KeyEnter, false},
      {7, 4, 2, Left, 7, KeyEnter, false},
      {7, 4, 1, Left, 1, KeyEnter, false},
      {7, 4, 4, Left, 2, KeyEnter, false},
      {7, 4, 2, Down, 3, KeyEnter, false},
      {7, 4, 3, Up, 2, KeyEnter, false},
      // 7 items in 3 columns (3 rows)
      {7, 3, 3, Left, 5, KeyEnter, false},
      {7, 3, 5, Right, 3, KeyEnter, false},
      {7, 3, 7, Right, 2, KeyEnter, false},
      {7, 3, 6, Right, 6, KeyEnter, false},
      {7, 3, 2, Left, 7, KeyEnter, false},
      // one row of 3 items
      {3, 3, 2, Up, 2, KeyUp, true},
      {3, 3, 2, Down, 2, KeyDown, true},
      {3, 3, 1, Left, 1, KeyEnter, false},
      {3, 3, 3, Right, 3, KeyEnter, false},
      {3, 3, 1, Right, 2, KeyEnter, false},
      {3, 3, 2, Esc, 2, KeyEnter, false},  // ignored without escapeAlways
      // a single item: Esc returns
      {1, 1, 1, Esc, 1, KeyEscape, true},
      // a selection out of range starts on item 1
      {5, 1, 0, {}, 1, KeyEnter, false},
      {5, 1, 9, {}, 1, KeyEnter, false},
      // an extended key with an untranslated scan code is ignored
      {5, 1, 2, Ext(TestConsole::ScanF1), 2, KeyEnter, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.count << " items, " << c.columns << " columns, from " << c.start << ", key "
                 << int(c.keys.empty() ? 0 : c.keys.back()));
    Screen::ClearWindow();
    for (uint8_t b : c.keys) TestConsole::Key(b);
    TestConsole::Key(0x0D);
    uint16_t selected = c.start;
    char key = 'x';
    Menus::RunMenu(2, 2, 12, c.columns, c.count, items, "", true, false, selected, key);
    EXPECT_EQ(selected, c.selected);
    EXPECT_EQ(key, c.key);
    EXPECT_EQ(TestConsole::KeysLeft(), c.enterLeft ? 1u : 0u);
    while (TestConsole::KeysLeft() > 0) Console::ReadByte();
    EXPECT_EQ(Screen::CurrentAttribute(), Attr::Normal);
  }
}

TEST_F(MenusTest, EscapeAlwaysEndsAOneRowMenu) {
  TestConsole::Key(0x1B);
  uint16_t selected = 2;
  char key = 0;
  Menus::RunMenu(1, 1, 10, 3, 3, items, "", true, true, selected, key);
  EXPECT_EQ(key, KeyEscape);
  EXPECT_EQ(selected, 2);
}

TEST_F(MenusTest, HotKeysChooseAndConfirm) {
  struct Case {
    uint16_t count, start;
    const char* hotKeys;
    std::string typed;  // Enter is appended
    uint16_t selected;
    char key;
  };
  const Case cases[] = {
      {8, 3, "EPLASDNB", "e", 1, 'e'},
      {8, 3, "EPLASDNB", "E", 1, 'E'},
      {8, 1, "EPLASDNB", "b", 8, 'b'},
      {8, 1, "EPLASDNB", "x", 1, KeyEnter},  // no such hot key
      {3, 2, "EPLASDNB", "S", 2, KeyEnter},  // hot key beyond the items
      {3, 2, "EPLASDNB", "s", 2, KeyEnter},
      {4, 1, "XAYA", "a", 2, 'a'},  // the first one wins
      {4, 3, "XAYA", "A", 2, 'A'},
      {4, 1, "XA", "y", 1, KeyEnter},      // items without hot keys
      {4, 1, "x\x84", "\x84", 2, '\x84'},  // a code-page letter
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    TestConsole::Type(c.typed + "\r");
    uint16_t selected = c.start;
    char key = 0;
    Menus::RunMenu(1, 1, 10, 1, c.count, items, c.hotKeys, true, false, selected, key);
    EXPECT_EQ(selected, c.selected);
    EXPECT_EQ(key, c.key);
    while (TestConsole::KeysLeft() > 0) Console::ReadByte();
  }
}

TEST_F(MenusTest, HotKeyRedrawsTheNewSelection) {
  TestConsole::Type("l");
  uint16_t selected = 1;
  char key = 0;
  Menus::RunMenu(1, 1, 10, 1, 8, items, "EPLASDNB", true, false, selected, key);
  EXPECT_EQ(selected, 3);
  EXPECT_EQ(AttrAt(1, 3), Attr::Highlight);  // item 3 highlighted
  EXPECT_EQ(AttrAt(1, 1), Attr::Normal);     // item 1 no longer
}

TEST_F(MenusTest, ItemsRunDownTheColumnsAndAreColoured) {
  std::strcpy(items[4], "Ende und Ende");
  uint16_t selected = 2;
  char key = 'k';
  Screen::OpenWindow(1, 1, 80, 10, "");
  Menus::RunMenu(3, 2, 15, 4, 8, items, "EPLAEDNB", false, false, selected, key);
  EXPECT_EQ(key, 'k');
  EXPECT_EQ(TestConsole::KeysLeft(), 0u);
  // Inner area starts at (2, 2); item k at column 3 + ((k-1) DIV 2) * 15, row 2 + (k-1) MOD 2.
  EXPECT_EQ(TestConsole::Text(4, 9, 3), "Punkt1");
  EXPECT_EQ(TestConsole::Text(4, 9, 4), "Punkt2");
  EXPECT_EQ(TestConsole::Text(19, 24, 3), "Punkt3");
  EXPECT_EQ(TestConsole::Text(34, 46, 3), "Ende und Ende");
  EXPECT_EQ(TestConsole::Text(49, 54, 4), "Punkt8");
  // Selected item: black on blue, no blanks around it (two rows).
  for (int c = 4; c <= 9; ++c) EXPECT_EQ(AttrAt(c, 4), Attr::Highlight);
  EXPECT_EQ(CharAt(10, 4), BlankChar);
  EXPECT_EQ(AttrAt(10, 4), Attr::Normal);
  // Every occurrence of the hot key (case matters) bright, the rest grey.
  for (int c = 34; c <= 46; ++c) {
    const char ch = static_cast<char>(CharAt(c, 3));
    EXPECT_EQ(AttrAt(c, 3), ch == 'E' ? Attr::Bright : Attr::Normal) << "column " << c;
  }
  EXPECT_EQ(AttrAt(4, 3), Attr::Normal);  // "Punkt1" has no E
  // The cursor stands at the start of the selected item.
  EXPECT_EQ(Console::CursorColumn, 4);
  EXPECT_EQ(Console::CursorRow, 4);
  EXPECT_EQ(Screen::CurrentAttribute(), Attr::Normal);
}

TEST_F(MenusTest, OneRowItemsAreCentredInTheirCells) {
  MenuItem row[2] = {"Ja", "Nein"};
  uint16_t selected = 1;
  char key = 0;
  Menus::RunMenu(1, 1, 10, 2, 2, row, "JN", false, false, selected, key);
  EXPECT_EQ(TestConsole::Text(1, 20, 1), "    Ja       Nein   ");
  for (int c = 1; c <= 10; ++c) EXPECT_EQ(AttrAt(c, 1), Attr::Highlight) << c;
  EXPECT_EQ(AttrAt(11, 1), Attr::Normal);
  EXPECT_EQ(AttrAt(14, 1), Attr::Bright);  // N
  EXPECT_EQ(AttrAt(15, 1), Attr::Normal);
  EXPECT_EQ(AttrAt(20, 1), Attr::Normal);
  // An item at least as wide as its cell gets no blanks.
  MenuItem wide[1] = {"abcdefghijkl"};
  Screen::ClearWindow();
  Menus::RunMenu(1, 1, 10, 1, 1, wide, "", false, false, selected, key);
  EXPECT_EQ(TestConsole::Text(1, 13, 1), "abcdefghijkl ");
  EXPECT_EQ(AttrAt(13, 1), Attr::Normal);
}

TEST_F(MenusTest, ColourHooksAndKeyReaderCanBeExchanged) {
  static int reads = 0;
  reads = 0;
  Menus::MenuReadKey = [](char& key) {
    ++reads;
    key = reads < 3 ? ' ' : KeyEnter;
  };
  Menus::MenuSelectOn = [] {
    Screen::SetForeground(Attr::Yellow);
    Screen::SetBackground(Attr::OnRed);
  };
  Menus::MenuSelectOff = [] {
    Screen::SetNormal();
    Screen::SetForeground(Attr::Green);
  };
  uint16_t selected = 1;
  char key = 0;
  Menus::RunMenu(1, 1, 10, 1, 5, items, "", true, false, selected, key);
  EXPECT_EQ(selected, 3);
  EXPECT_EQ(reads, 3);
  EXPECT_EQ(AttrAt(1, 3), Attr::YellowOnRed);
  EXPECT_EQ(Screen::CurrentAttribute(), Attr::Green);
  Menus::Reset();
  EXPECT_EQ(Menus::MenuSelectOn != nullptr, true);
  Menus::InitMenus();
  TestConsole::Type("\r");
  Menus::RunMenu(1, 1, 10, 1, 5, items, "", true, false, selected, key);
  EXPECT_EQ(AttrAt(1, 3), Attr::Highlight);
}

}  // namespace
