// The pattern editor, driven through the whole program.
#include <string>

#include "tests/app/ProgramFixture.h"
#include "tests/support/ScreenCodes.h"

namespace progtest {
namespace {

using namespace ScreenCodes;

// Drives the pattern editor from the main menu with queued keys and checks the screen,
// PatternStore and the saved work file. The fixture writes a network with two inputs and one
// output, and a test adds its own patterns before Run. "E" opens the editor and a second "E"
// starts editing; "N" and "V" change the pattern and start editing at once, so Esc is needed
// before the next menu key. Restart reads the files anew, which drops changes that were not saved.
// In memory, patterns and values count from 1, with the outputs after the inputs.
class PatternEditorTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    WriteNet221("KelvaSTD", FirstWeights221);
  }
  // The patterns must fit the network of the fixture: two input values and one output value each.
  void WritePatterns(const std::vector<FileBytes::Pattern>& pats) {
    WriteBytes("KelvaSTD.WRK", FileBytes::WorkFile(2, 1, pats));
  }
  // Four patterns that differ in comment and first value, so that a shifted or missing one shows.
  void WriteFour() {
    WritePatterns({{{0.1f, 0, 0}, "eins"},
                   {{0.2f, 0, 0}, "zwei"},
                   {{0.3f, 0, 0}, "drei"},
                   {{0.4f, 0, 0}, "vier"}});
  }
  // The number stands right-aligned in three columns, so pattern 1 reads "  1".
  std::string ShownNumber() { return Text(3, 5, 7); }
  // Cuts the padding of the row. On a blank row find_last_not_of gives npos, and npos + 1 wraps to
  // 0, which yields an empty string.
  std::string ShownComment() {
    std::string t = Text(9, 79, 7);
    return t.substr(0, t.find_last_not_of(' ') + 1);
  }
  // Rows count from 1; the first value stands on screen row 10.
  std::string InputRow(int r) { return Trim(Text(2, 39, 9 + r)); }
  std::string OutputRow(int r) { return Trim(Text(42, 79, 9 + r)); }
  static std::string Trim(const std::string& t) {
    const size_t end = t.find_last_not_of(' ');
    return end == std::string::npos ? "" : t.substr(0, end + 1);
  }
};

TEST_F(PatternEditorTest, ShowsPatternOneInItsFourWindows) {
  // The values are exact at two decimals, so the text on the screen does not depend on rounding.
  WritePatterns({{{0.25f, 0.5f, 1.0f}, "erstes"}, {{0, 0, 0}, "zweites"}});
  Type("E");
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(Text(36, 46, 2), "EditorMenue");
  EXPECT_EQ(Text(3, 78, 6), "Index=Kommentar" + std::string(61, '='));
  EXPECT_EQ(Text(18, 24, 9), "Eingabe");
  EXPECT_EQ(Text(58, 64, 9), "Ausgabe");
  EXPECT_EQ(Text(2, 10, 3), "Editieren");
  EXPECT_EQ(Text(2, 17, 4), "Naechstes Muster");
  EXPECT_EQ(Text(22, 38, 3), "Vorhergeh. Muster");
  EXPECT_EQ(Text(22, 29, 4), "Loeschen");
  EXPECT_EQ(Text(42, 57, 3), "Muster einfuegen");
  EXPECT_EQ(Text(42, 51, 4), "Uebersicht");
  EXPECT_EQ(Text(62, 68, 3), "Beenden");
  EXPECT_EQ(TestConsole::AttrAt(2, 3), Attr::Highlight);
  EXPECT_EQ(ShownNumber(), "  1");
  EXPECT_EQ(ShownComment(), "erstes");
  EXPECT_EQ(InputRow(1), "0.25  a");
  EXPECT_EQ(InputRow(2), "0.50  b");
  EXPECT_EQ(InputRow(3), "");
  EXPECT_EQ(OutputRow(1), "1.00  y");
  EXPECT_EQ(OutputRow(2), "");
  EXPECT_TRUE(Main::WrkSaved);  // only looking
}

TEST_F(PatternEditorTest, EditsValuesAndCommentInPlace) {
  WritePatterns({{{0.25f, 0.5f, 1.0f}, "erstes"}});
  // "7" on value 1 starts the field with 7 as units digit; Enter moves down;
  // "c" edits the comment; cursor right goes to the output list.
  Type(
      "E"
      "E"
      "7" +
      Enter + "c" + Repeat(Back, 6) + "zweites" + Enter + Right + "1.5" + Enter + Esc);
  EXPECT_EQ(Run(), -1);
  const PatternRecord& p = PatternStore::Pattern(1);
  // The typed 7 replaces the units digit alone: 0.25 becomes 7.25.
  EXPECT_FLOAT_EQ(p.values[1], 7.25f);
  // The Enter after the 7 moved the cursor onto this value, but "c" went to the comment, so it
  // stays as it was.
  EXPECT_FLOAT_EQ(p.values[2], 0.5f);
  EXPECT_FLOAT_EQ(p.values[3], 1.5f);
  EXPECT_EQ(std::string(p.comment), "zweites");
  EXPECT_FALSE(Main::WrkSaved);
  // The edited values stand where they were typed.
  EXPECT_EQ(Text(2, 5, 10), "7.25");
  EXPECT_EQ(Text(42, 45, 10), "1.50");
}

TEST_F(PatternEditorTest, EditedPatternIsSavedToTheWorkFile) {
  WritePatterns({{{0.25f, 0.5f, 1.0f}, "erstes"}});
  // Esc ends the editing and "B" leaves the editor; "S" and "J" save, the blank passes the prompt,
  // and "B" and "J" end the program.
  Type(
      "E"
      "E"
      "3" +
      Enter + "9" + Enter + Esc +
      "B"
      "S"
      "J"
      " "
      "B"
      "J");
  EXPECT_EQ(Run(), 0);
  // A typed d.dd is valued u + t / 10 + h / 100 in single precision.
  const float typed1 = 3.0f + 2.0f / 10.0f + 5.0f / 100.0f;
  // Summed in the same order and precision as in the program, because the file is compared byte by
  // byte and a literal such as 9.5f need not match a sum in its last bit.
  const float typed2 = 9.0f + 5.0f / 10.0f + 0.0f / 100.0f;
  EXPECT_EQ(ReadBytes("KelvaSTD.WRK"),
            FileBytes::WorkFile(2, 1, {{{typed1, typed2, 1.0f}, "erstes"}}));
}

// Letters without a meaning and the paging keys leave the value list alone. "4.1" opens a field,
// and Esc both drops it and ends the editing, so the "N" after it reaches the editor menu.
TEST_F(PatternEditorTest, OtherKeysDoNothingAndEscapeInAFieldEndsEditing) {
  WritePatterns({{{0.25f, 0.5f, 1.0f}, "erstes"}});
  Type(
      "E"
      "E"
      "x" +
      PgUp + Ext(TestConsole::ScanPageDown) +
      "4"
      "."
      "1" +
      Esc + "N" + Esc);
  EXPECT_EQ(Run(), -1);
  const PatternRecord& p = PatternStore::Pattern(1);
  EXPECT_FLOAT_EQ(p.values[1], 0.25f);  // Esc keeps the value
  EXPECT_EQ(std::string(p.comment), "erstes");
  EXPECT_EQ(Main::MainMenuChoice, 1);
}

TEST_F(PatternEditorTest, CommentFieldEnterMovesDownAndEscapeCancelsAndEnds) {
  WritePatterns({{{0.25f, 0.5f, 1.0f}, "erstes"}});
  // The comment field opens with the cursor behind the text, so "!" is appended. Enter then goes
  // down to the second value, where 6 over 0.50 gives 6.50.
  Type(
      "E"
      "E"
      "c"
      "!" +
      Enter + "6" + Enter + Esc);
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(std::string(PatternStore::Pattern(1).comment), "erstes!");
  EXPECT_FLOAT_EQ(PatternStore::Pattern(1).values[2], 6.5f);
  // Nothing was saved, so the second run starts from "erstes" again.
  Restart();
  Type(
      "E"
      "E"
      "c"
      "neu" +
      Esc + "5" + Enter);
  EXPECT_EQ(Run(), -1);
  // Esc cancelled the comment edit: the comment and its row are as before.
  EXPECT_STREQ(PatternStore::Pattern(1).comment, "erstes");
  EXPECT_EQ(Text(9, 16, 7), "erstes  ");
  // Esc ended the editing: "5" went to the editor menu, not into a value.
  EXPECT_FLOAT_EQ(PatternStore::Pattern(1).values[1], 0.25f);
}

// Each list remembers its own row while the other one is in use.
TEST_F(PatternEditorTest, LeftAndRightSwitchListsKeepingEachCursor) {
  // Three inputs, one hidden and two outputs take 3 * 1 + 1 * 2 = 5 weights.
  WriteBytes("KelvaSTD.CFG",
             FileBytes::LayeredConfigFile(3, 1, 2, {"a", "b", "c", "y", "z"}, {1, 2, 3, 4, 5}));
  WriteBytes("KelvaSTD.WRK", FileBytes::WorkFile(3, 2, {{{0, 0, 0, 0, 0}, ""}}));
  // Two steps down reach input 3, Right and Down reach output 2, and Left returns to input 3,
  // which takes the 5. Right is back on output 2 for the 7. After Left, Down has nowhere to go, so
  // the 8 replaces the 5.
  Type(
      "E"
      "E" +
      Down + Down + Right + Down + Left + "5" + Enter + Right + "7" + Enter + Left + Down + "8" +
      Enter + Esc);
  EXPECT_EQ(Run(), -1);
  const PatternRecord& p = PatternStore::Pattern(1);
  EXPECT_FLOAT_EQ(p.values[3], 8.0f);  // input 3 (5 first, then 8 after the last-row Down)
  EXPECT_FLOAT_EQ(p.values[5], 7.0f);  // output 2
  // Output 1 and input 1 were passed over but not typed into.
  EXPECT_FLOAT_EQ(p.values[4], 0.0f);
  EXPECT_FLOAT_EQ(p.values[1], 0.0f);
}

TEST_F(PatternEditorTest, NextAndPreviousWrapAroundAndEdit) {
  WritePatterns({{{0, 0, 0}, "eins"}, {{0, 0, 0}, "zwei"}, {{0, 0, 0}, "drei"}});
  Type(
      "E"
      "N");
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(ShownNumber(), "  2");
  EXPECT_EQ(ShownComment(), "zwei");
  // Going to another pattern starts editing, and that alone marks the work file as unsaved.
  EXPECT_FALSE(Main::WrkSaved);
  // Editing: the cursor stands on the first input value.
  EXPECT_EQ(Console::CursorColumn, 2);
  EXPECT_EQ(Console::CursorRow, 10);
  Restart();
  // Three steps forward from pattern 1 of 3 give 2, 3 and 1 again.
  Type(
      "E"
      "N" +
      Esc + "N" + Esc + "N" + Esc);
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(ShownNumber(), "  1");
  Restart();
  // One step back from pattern 1 wraps to the last.
  Type(
      "E"
      "V" +
      Esc);
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(ShownNumber(), "  3");
  EXPECT_EQ(ShownComment(), "drei");
}

// With a count of 1 the wrap leads back to the same pattern in both directions.
TEST_F(PatternEditorTest, WithOnePatternNextAndPreviousStayOnIt) {
  WritePatterns({{{0, 0, 0}, "nur"}});
  Type(
      "E"
      "N" +
      Esc + "V" + Esc);
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(ShownNumber(), "  1");
  EXPECT_EQ(ShownComment(), "nur");
}

// Either answer moves the display one pattern back. After "Ja" on pattern 1 this wraps to the end
// of the shortened list; after "Nein" on pattern 3 it is pattern 2.
TEST_F(PatternEditorTest, DeleteAsksAndShowsTheNeighbour) {
  WriteFour();
  Type(
      "E"
      "L");
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(TestConsole::CharAt(10, 4), Frame::TopLeft);
  EXPECT_TRUE(ScreenHas("Muster loeschen ?"));
  EXPECT_EQ(TestConsole::AttrAt(11, 6), Attr::Highlight);  // "Nein" preselected
  Restart();
  // Deleting pattern 1 of 4 shows pattern 3, the old pattern 4.
  Type(
      "E"
      "L"
      "J");
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(PatternStore::PatternCount, 3);
  EXPECT_EQ(ShownNumber(), "  3");
  EXPECT_EQ(ShownComment(), "vier");
  // The patterns behind the deleted one move up, so "zwei" is now number 1 and "vier" number 3.
  EXPECT_EQ(std::string(PatternStore::Pattern(1).comment), "zwei");
  EXPECT_FALSE(Main::WrkSaved);
  // "Nein" on pattern 3 keeps all and shows pattern 2.
  Restart();
  WriteFour();
  // From pattern 1 the first "V" wraps to 4 and the second goes to 3, where deleting is declined.
  Type(
      "E"
      "V" +
      Esc + "V" + Esc +
      "L"
      "N");
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(PatternStore::PatternCount, 4);
  EXPECT_EQ(ShownNumber(), "  2");
  EXPECT_FALSE(Main::WrkSaved);
}

// The store does not drop to zero patterns: the last one is replaced by a blank one, so the editor
// has something to show.
TEST_F(PatternEditorTest, DeletingTheOnlyPatternLeavesOneBlankPattern) {
  WritePatterns({{{0.5f, 0.5f, 0.5f}, "einzig"}});
  Type(
      "E"
      "L"
      "J");
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(PatternStore::PatternCount, 1);
  EXPECT_EQ(PatternStore::Pattern(1).comment[0], '\0');
  EXPECT_EQ(PatternStore::Pattern(1).values[1], 0.0f);
  EXPECT_EQ(ShownNumber(), "  1");
  EXPECT_EQ(InputRow(1), "0.00  a");
  // It can be edited and saved like any pattern.
  Restart();
  Type(
      "E"
      "L"
      "J"
      "E"
      "2" +
      Esc +
      "B"
      "S"
      "J"
      " "
      "B"
      "J");
  EXPECT_EQ(Run(), 0);
  // The 2 was still in its field when Esc came, so zeros and an empty comment are what is saved.
  EXPECT_EQ(ReadBytes("KelvaSTD.WRK"), FileBytes::WorkFile(2, 1, {{{0, 0, 0}, ""}}));
}

TEST_F(PatternEditorTest, InsertDialogAsksForTheNumber) {
  WriteFour();
  Type(
      "E"
      "M");
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(Row(10).find("Muster Einfuegen") != std::string::npos);
  EXPECT_EQ(Text(11, 56, 11), " Bitte geben Sie die Nummer an, unter der das ");
  EXPECT_EQ(Text(11, 43, 12), " Muster eingefuegt werden soll : ");
  EXPECT_EQ(Text(44, 45, 12), "1 ");  // the current pattern's number
}

TEST_F(PatternEditorTest, InsertPutsABlankPatternAtTheNumber) {
  WriteFour();
  // 25 lies beyond the four patterns, so the new one goes directly behind the last, as number 5,
  // and leaves no gap.
  Type(
      "E"
      "M" +
      Number("25"));
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(PatternStore::PatternCount, 5);
  EXPECT_EQ(PatternStore::Pattern(5).comment[0], '\0');
  EXPECT_FALSE(Main::WrkSaved);
  Restart();
  // Inserting at 2 pushes the old pattern 2 to 3. The count is 5 again, not 6, because the first
  // insertion was never saved.
  Type(
      "E"
      "M" +
      Number("2"));
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(PatternStore::PatternCount, 5);
  EXPECT_EQ(PatternStore::Pattern(2).comment[0], '\0');
  EXPECT_EQ(std::string(PatternStore::Pattern(3).comment), "zwei");
  // The windows still show the pattern they showed.
  EXPECT_EQ(ShownComment(), "eins");
}

TEST_F(PatternEditorTest, InsertAtZeroOrCancelledInsertsNothingButClearsTheFlag) {
  WriteFour();
  // Three ways to insert nothing: the number 0, Esc after a digit, and a field emptied and
  // confirmed with a letter in place of a number.
  for (const std::string& keys :
       {Number("0"), std::string("3") + Esc, Repeat(Back, 2) + "x" + Enter}) {
    Restart();
    Type(
        "E"
        "M" +
        keys);
    EXPECT_EQ(Run(), -1);
    EXPECT_EQ(PatternStore::PatternCount, 4);
    // Opening the dialog is enough to mark the work file as unsaved, even though the four patterns
    // are unchanged.
    EXPECT_FALSE(Main::WrkSaved);
    EXPECT_FALSE(ScreenHas("Muster Einfuegen"));
  }
}

// Twenty patterns fill the store. The insertion must give up before it moves anything, or pattern
// 3 would be overwritten or the last one lost.
TEST_F(PatternEditorTest, InsertIntoAFullStoreChangesNothing) {
  std::vector<FileBytes::Pattern> twenty;
  for (int k = 1; k <= 20; ++k) twenty.push_back({{0, 0, 0}, "m" + std::to_string(k)});
  WritePatterns(twenty);
  Type(
      "E"
      "M" +
      Number("3"));
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(PatternStore::PatternCount, 20);
  EXPECT_EQ(std::string(PatternStore::Pattern(3).comment), "m3");
}

TEST_F(PatternEditorTest, OverviewListsEveryCommentUntilEscape) {
  WritePatterns({{{0, 0, 0}, "eins"}, {{0, 0, 0}, "zwei"}, {{0, 0, 0}, "drei"}});
  // Neither the letter nor Enter closes the list, so it is still on the screen when the keys run
  // out.
  Type(
      "E"
      "U"
      "x" +
      Enter);
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(Row(4).find("Uebersicht. Weiter mit ESC") != std::string::npos);
  EXPECT_EQ(Text(3, 3, 5), "1");
  EXPECT_EQ(Text(11, 14, 5), "eins");
  EXPECT_EQ(Text(3, 3, 7), "3");
  EXPECT_EQ(Text(11, 14, 7), "drei");
  // The row after the last pattern is blank from edge to edge.
  EXPECT_EQ(Text(2, 79, 8), std::string(78, ' '));
  Restart();
  Type(
      "E"
      "U" +
      Esc);
  EXPECT_EQ(Run(), -1);
  EXPECT_FALSE(ScreenHas("Uebersicht. Weiter"));
  EXPECT_EQ(ShownComment(), "eins");
  // Looking at the overview does not count as a change.
  EXPECT_TRUE(Main::WrkSaved);
}

TEST_F(PatternEditorTest, TwentyInputsScrollOneValueAtATime) {
  std::vector<std::string> names;
  for (int k = 1; k <= 20; ++k) names.push_back("i" + std::to_string(k));
  names.push_back("o");
  WriteBytes("KelvaSTD.CFG",
             FileBytes::LayeredConfigFile(20, 1, 1, names, std::vector<int16_t>(21, 10)));
  std::vector<float> values;
  // The extra 0.001 keeps the value clear of the two-decimal step. 0.01 is stored slightly too low
  // as a float and could show as 0.00 if cut; 0.011 shows 0.01 whether it is cut or rounded.
  for (int k = 1; k <= 20; ++k) values.push_back(static_cast<float>(k) / 100.0f + 0.001f);
  values.push_back(0.5f);
  WriteBytes("KelvaSTD.WRK", FileBytes::WorkFile(20, 1, {{values, "zwanzig"}}));

  Type(
      "E"
      "E");
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(InputRow(1), "0.01  i1");
  EXPECT_EQ(InputRow(15), "0.15  i15");
  EXPECT_EQ(OutputRow(1), "0.50  o");

  // Down (or Enter) on value 15 shows values 2..16, cursor on the last row.
  Restart();
  // Fourteen moves, half of them by Enter, reach value 15 on the last row. The fifteenth cannot
  // move the cursor further down, so the list scrolls by one.
  Type(
      "E"
      "E" +
      Repeat(Down, 7) + Repeat(Enter, 7) + Down);
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(InputRow(1), "0.02  i2");
  EXPECT_EQ(InputRow(15), "0.16  i16");
  EXPECT_EQ(Console::CursorRow, 24);
  EXPECT_EQ(Console::CursorColumn, 2);

  // Up from there walks to the top row, then scrolls back one at a time.
  Restart();
  // After 15 steps down the list starts at value 2 with the cursor on row 24. Fourteen steps up
  // bring it to row 10 without scrolling; the fifteenth, in the next run, scrolls back to value 1.
  Type(
      "E"
      "E" +
      Repeat(Down, 15) + Repeat(Up, 14));
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(InputRow(1), "0.02  i2");
  EXPECT_EQ(Console::CursorRow, 10);
  Restart();
  Type(
      "E"
      "E" +
      Repeat(Down, 15) + Repeat(Up, 15));
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(InputRow(1), "0.01  i1");
  EXPECT_EQ(Console::CursorRow, 10);

  // At the last input value Down does nothing; the list never shows outputs.
  Restart();
  // Nineteen steps reach value 20, and the other six do nothing. Fifteen rows ending at 20 begin
  // at 20 - 14 = 6.
  Type(
      "E"
      "E" +
      Repeat(Down, 25) + "9" + Enter);
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(InputRow(1), "0.06  i6");
  EXPECT_EQ(InputRow(15), "9.20  i20");
  // The field works on the digits shown: 0.201 stands there as 0.20, so typing 9 gives 9.20 and
  // the extra 0.001 is gone.
  EXPECT_FLOAT_EQ(PatternStore::Pattern(1).values[20], 9.2f);
  // Value 21 is the output, which directly follows the inputs in memory and must not be reached
  // from their list.
  EXPECT_FLOAT_EQ(PatternStore::Pattern(1).values[21], 0.5f);
  // The output list never scrolls above its first value.
  Restart();
  Type(
      "E"
      "E" +
      Right + Up + Up);
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(OutputRow(1), "0.50  o");
  EXPECT_EQ(Console::CursorRow, 10);
  EXPECT_EQ(Console::CursorColumn, 42);
}

// The scroll position belongs to one stay in the editor, not to a pattern: it survives "N" and is
// reset by leaving.
TEST_F(PatternEditorTest, ScrolledTopsHoldAcrossPatternsWithinAVisit) {
  std::vector<std::string> names;
  for (int k = 1; k <= 20; ++k) names.push_back("i" + std::to_string(k));
  names.push_back("o");
  WriteBytes("KelvaSTD.CFG",
             FileBytes::LayeredConfigFile(20, 1, 1, names, std::vector<int16_t>(21, 10)));
  std::vector<float> values(21, 0.0f);
  WriteBytes("KelvaSTD.WRK", FileBytes::WorkFile(20, 1, {{values, "a"}, {values, "b"}}));
  // Sixteen steps down reach value 17, so the list starts at 17 - 14 = 3, and the next pattern is
  // shown from there as well.
  Type(
      "E"
      "E" +
      Repeat(Down, 16) + Esc + "N");
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(ShownComment(), "b");
  EXPECT_EQ(InputRow(1), "0.00  i3");
  EXPECT_EQ(Console::CursorRow, 10);  // the cursor starts at the list's top
  // A new visit starts at the tops again.
  Restart();
  Type(
      "E"
      "E" +
      Repeat(Down, 16) + Esc +
      "B"
      "E");
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(InputRow(1), "0.00  i1");
  EXPECT_EQ(ShownComment(), "a");
}

TEST_F(PatternEditorTest, LeavingRestoresTheMainMenu) {
  WriteFour();
  Type(
      "E"
      "N" +
      Esc + "B");
  EXPECT_EQ(Run(), -1);
  EXPECT_FALSE(ScreenHas("EditorMenue"));
  EXPECT_FALSE(ScreenHas("Index=Kommentar"));
  EXPECT_EQ(Text(36, 45, 2), "HauptMenue");
  EXPECT_EQ(Text(20, 25, 3), "Lernen");
  // Taken up to column 80, so the right-hand frame of the value window has to be gone too.
  EXPECT_EQ(Text(2, 80, 10), std::string(79, ' '));
  EXPECT_FALSE(Main::WrkSaved);
  Restart();
  WriteFour();
  // The first visit ends on pattern 2, yet the second one opens on pattern 1.
  Type(
      "E"
      "N" +
      Esc +
      "B"
      "E");
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(ShownNumber(), "  1");
  EXPECT_EQ(ShownComment(), "eins");
}

}  // namespace
}  // namespace progtest
