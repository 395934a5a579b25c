// Whole-program scenarios: long names and comments keep to their windows,
// full texts are kept, Esc cancels, and extended keys fire nothing.
#include <cstring>
#include <string>

#include "tests/app/ProgramFixture.h"
#include "tests/support/ScreenCodes.h"

namespace progtest {
namespace {

using namespace ScreenCodes;

std::string Name(char c) { return std::string(40, c); }
std::string Comment80() {
  std::string s;
  for (int i = 0; i < 80; ++i) s += static_cast<char>('A' + i % 26);
  return s;
}

const std::string Del = Ext(TestConsole::ScanDelete);
const std::string Home = Ext(TestConsole::ScanHome);
const std::string End = Ext(TestConsole::ScanEnd);
const std::string Ins = Ext(TestConsole::ScanInsert);
std::string F(int n) { return Ext(static_cast<uint8_t>(TestConsole::ScanF1 + n - 1)); }
const std::string AltS = Ext(0x1F);  // Alt+S

class LongTextTest : public ProgramTest {
 protected:
  // 20 inputs and 2 outputs, every name 40 characters, one pattern with an
  // 80-character comment and a second one with a short comment.
  void WriteLongNet() {
    const uint16_t in = 20, hid = 1, out = 2;
    std::vector<std::string> names;
    for (int i = 0; i < in + out; ++i) names.push_back(Name(static_cast<char>('a' + i)));
    std::vector<int16_t> weights(in * hid + hid * out, 10);
    // A full name of 40 characters is stored without its NUL.
    WriteBytes("LANG.CFG", FileBytes::LayeredConfigFile(in, hid, out, names, weights));
    std::vector<float> values(in + out, 0.0f);
    values[0] = 12.5f;  // outside 0.00 .. 9.99, as a file may hold
    // A full comment of 80 characters is stored without its NUL.
    WriteBytes("LANG.WRK", FileBytes::WorkFile(in, out, {{values, Comment80()}, {values, "kurz"}}));
  }
  void ExpectFramesWhole() {
    for (int r = 10; r <= 24; ++r) {
      ASSERT_EQ(TestConsole::CharAt(1, r), Frame::Vertical) << r << "\n" << Dump();
      ASSERT_EQ(TestConsole::CharAt(40, r), Frame::Vertical) << r << "\n" << Dump();
      ASSERT_EQ(TestConsole::CharAt(41, r), Frame::Vertical) << r << "\n" << Dump();
      ASSERT_EQ(TestConsole::CharAt(80, r), Frame::Vertical) << r << "\n" << Dump();
    }
    ASSERT_EQ(TestConsole::CharAt(80, 7), Frame::Vertical) << Dump();
    ASSERT_EQ(TestConsole::CharAt(1, 9), Frame::TopLeft) << Dump();
  }
};

TEST_F(LongTextTest, LongNamesAndCommentStayInTheirWindows) {
  WriteLongNet();
  Type("E");
  EXPECT_EQ(Run({"LANG"}), -1);
  ExpectFramesWhole();
  for (int r = 1; r <= 15; ++r) {
    const std::string value = r == 1 ? "12.50" : "0.00";
    EXPECT_EQ(Text(2, 39, 9 + r),
              (value + "  " + Name(static_cast<char>('a' + r - 1))).substr(0, 38));
  }
  EXPECT_EQ(Text(42, 79, 10), ("0.00  " + Name('u')).substr(0, 38));
  EXPECT_EQ(Text(42, 79, 11), ("0.00  " + Name('v')).substr(0, 38));
  EXPECT_EQ(Text(42, 79, 12), std::string(38, ' '));
  // The comment is cut at the window's edge: columns 9 .. 79.
  EXPECT_EQ(Text(2, 8, 7), "   1   ");
  EXPECT_EQ(Text(9, 79, 7), Comment80().substr(0, 71));

  // Scrolling the list keeps every row in its place and the cursor on the
  // row of the value.
  Restart();
  Type(
      "E"
      "E" +
      Repeat(Down, 15));
  EXPECT_EQ(Run({"LANG"}), -1);
  ExpectFramesWhole();
  EXPECT_EQ(Text(2, 39, 10), ("0.00  " + Name('b')).substr(0, 38));
  EXPECT_EQ(Text(2, 39, 24), ("0.00  " + Name('p')).substr(0, 38));
  EXPECT_EQ(Console::CursorRow, 24);
  EXPECT_EQ(Console::CursorColumn, 2);

  // The next pattern's short comment leaves nothing of the long one; the
  // overview cuts the 80 characters at column 79.
  Restart();
  Type(
      "E"
      "N");
  EXPECT_EQ(Run({"LANG"}), -1);
  EXPECT_EQ(Text(2, 79, 7), "   2   kurz" + std::string(67, ' '));
  Restart();
  Type(
      "E"
      "N" +
      Esc + "U");
  EXPECT_EQ(Run({"LANG"}), -1);
  EXPECT_EQ(Text(2, 79, 5), " 1       " + Comment80().substr(0, 69));
  EXPECT_EQ(Text(2, 79, 6), " 2       kurz" + std::string(65, ' '));
  EXPECT_EQ(TestConsole::CharAt(80, 5), Frame::Vertical);
}

TEST_F(LongTextTest, FullCommentConfirmedUnchangedKeepsEveryCharacter) {
  WriteLongNet();
  Type(
      "E"
      "E"
      "c" +
      Enter + Esc +
      "B"
      "S"
      "J" +
      " " +
      "B"
      "J");
  EXPECT_EQ(Run({"LANG"}), 0) << Dump();
  // Saved and read again: all 80 characters.
  Restart();
  Type("E");
  EXPECT_EQ(Run({"LANG"}), -1);
  EXPECT_EQ(std::string(PatternStore::Pattern(1).comment, CommentLength), Comment80());
}

TEST_F(LongTextTest, EscInTheCommentFieldCancelsTheEdit) {
  WriteLongNet();
  Type(
      "E"
      "E"
      "c" +
      Repeat(Back, 10) + "xyz" + Esc);
  EXPECT_EQ(Run({"LANG"}), -1);
  EXPECT_EQ(std::string(PatternStore::Pattern(1).comment, CommentLength), Comment80());
  EXPECT_EQ(Text(9, 79, 7), Comment80().substr(0, 71));
}

TEST_F(LongTextTest, BackspaceAtTheLastColumnClearsIt) {
  WriteLongNet();
  // The second pattern's comment "kurz" grows to 71 characters, one more
  // than the row holds before the cursor: the field shows the end of the
  // text; Backspace takes the last character off the screen too.
  Type(
      "E"
      "N"
      "c" +
      std::string(67, 'x'));
  EXPECT_EQ(Run({"LANG"}), -1);
  EXPECT_EQ(Text(9, 79, 7), "urz" + std::string(67, 'x') + " ");
  EXPECT_EQ(TestConsole::CharAt(80, 7), Frame::Vertical);
  Restart();
  Type(
      "E"
      "N"
      "c" +
      std::string(67, 'x') + Back);
  EXPECT_EQ(Run({"LANG"}), -1);
  EXPECT_EQ(Text(9, 79, 7), "kurz" + std::string(66, 'x') + " ");
  // Beyond the last column the field shows the end of the text.
  Restart();
  Type(
      "E"
      "N"
      "c" +
      std::string(70, 'x') + "yz");
  EXPECT_EQ(Run({"LANG"}), -1);
  EXPECT_EQ(Text(9, 79, 7), std::string(68, 'x') + "yz ");
  EXPECT_EQ(Console::CursorColumn, 79);
  EXPECT_EQ(Console::CursorRow, 7);
}

TEST_F(LongTextTest, RowShowsTheStoredValueAfterAField) {
  WriteLongNet();
  // A digit typed over 12.50: the row shows 3.50 (not "3.500").
  Type(
      "E"
      "E"
      "3" +
      Enter);
  EXPECT_EQ(Run({"LANG"}), -1);
  EXPECT_EQ(Text(2, 39, 10), ("3.50  " + Name('a')).substr(0, 38));
  EXPECT_FLOAT_EQ(PatternStore::Pattern(1).values[1], 3.5f);
  // Esc in the field: the value and its row stay as they were.
  Restart();
  Type(
      "E"
      "E"
      "5.25" +
      Esc);
  EXPECT_EQ(Run({"LANG"}), -1);
  EXPECT_EQ(Text(2, 39, 10), ("12.50  " + Name('a')).substr(0, 38));
  EXPECT_FLOAT_EQ(PatternStore::Pattern(1).values[1], 12.5f);
}

TEST_F(LongTextTest, NamesDialogCutsLongNamesAndKeepsThemWhole) {
  // Three input names and one output name of 40 characters: each fills its
  // field, stands in a row of its own and is stored whole.
  Type(Enter + "E" + Number("3") + "O" + Enter + Name('p') + Name('q') + Name('r') + Name('s') +
       "  " +
       "B"
       "J"
       "N");
  EXPECT_EQ(Run(), 0) << Dump();
  EXPECT_EQ(std::string(NetGlobals::CellNames[1], CellNameLength), Name('p'));
  EXPECT_EQ(std::string(NetGlobals::CellNames[3], CellNameLength), Name('r'));
  EXPECT_EQ(std::string(NetGlobals::CellNames[4], CellNameLength), Name('s'));
  Restart();
  std::filesystem::remove("KelvaSTD.CFG");
  Type(Enter + "E" + Number("3") + "O" + Enter + Name('p') + Name('q') + Name('r'));
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(Text(2, 39, 6), Name('p').substr(0, 38));
  EXPECT_EQ(Text(2, 39, 7), Name('q').substr(0, 38));
  EXPECT_EQ(Text(2, 39, 8), Name('r').substr(0, 38));
  EXPECT_EQ(Text(2, 39, 9), std::string(38, ' '));
  EXPECT_EQ(TestConsole::CharAt(40, 6), Frame::Vertical);
  EXPECT_EQ(TestConsole::CharAt(41, 6), Frame::Vertical);
}

class ExtendedKeysTest : public ProgramTest {};

TEST_F(ExtendedKeysTest, MainMenuIgnoresKeysItDoesNotUse) {
  // Del (scan code "S"), F10 ("D"), F8 ("B"), F1, Home, End, Ins, Alt+S:
  // none runs an item; the menu still stands on its first item.
  WriteNet221("KelvaSTD", FirstWeights221);
  const Bytes cfg = ReadBytes("KelvaSTD.CFG");
  Type(Del + F(10) + F(8) + F(1) + Home + End + Ins + AltS);
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(Main::MainMenuChoice, 1);
  EXPECT_EQ(TestConsole::AttrAt(2, 3), Attr::Highlight) << Dump();
  EXPECT_FALSE(ScreenHas("DateiNamen aendern"));
  EXPECT_FALSE(ScreenHas("sichern"));
  EXPECT_EQ(ReadBytes("KelvaSTD.CFG"), cfg);
  // The keys that follow still work.
  Restart();
  Type(Del + F(10) +
       "B"
       "J"
       "N");
  EXPECT_EQ(Run(), 0);
}

TEST_F(ExtendedKeysTest, EditorAndDialogsIgnoreThemToo) {
  WriteNet221("KelvaSTD", FirstWeights221);
  WriteBytes("KelvaSTD.WRK", FileBytes::WorkFile(2, 1, {{{0.25f, 0.5f, 1.0f}, "erstes"}}));
  // F8 in the editor menu does not leave the editor; F9 (scan code "C")
  // and Alt+B (scan code "0") in the value list start nothing.
  Type("E" + F(8) + "E" + F(9) + Ext(0x30) + Enter + "7" + Enter + Esc);
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(ScreenHas("EditorMenue"));
  EXPECT_STREQ(PatternStore::Pattern(1).comment, "erstes");
  EXPECT_FLOAT_EQ(PatternStore::Pattern(1).values[1], 0.25f);
  EXPECT_FLOAT_EQ(PatternStore::Pattern(1).values[2], 7.5f);
}

TEST_F(ExtendedKeysTest, ConfigurationDialogEndAsksNothing) {
  // End has the scan code of "O" ("Okay").
  Type(Enter + End + Del);
  EXPECT_EQ(Run(), -1);
  EXPECT_FALSE(ScreenHas("Werte Okay"));
  EXPECT_TRUE(ScreenHas("Netzwerk-Konfiguration"));
  // In a yes/no box, and in a text field: nothing, and the next key counts.
  Restart();
  Type(Enter + "O" + F(2) + Del + Enter + "a" + Home + Left + "b" + Enter + "y" + Enter);
  EXPECT_EQ(Run(), -1);
  EXPECT_STREQ(NetGlobals::CellNames[1], "ab");
  EXPECT_STREQ(NetGlobals::CellNames[2], "y");
}

}  // namespace
}  // namespace progtest
