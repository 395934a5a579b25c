// The network configuration dialog, driven through the first start of the
// program (no configuration file, "Ja" to creating it).
#include <string>

#include "tests/app/ProgramFixture.h"
#include "tests/support/ScreenCodes.h"

namespace progtest {
namespace {

using namespace ScreenCodes;

// Walks through the dialog that sets the numbers of input, hidden and output cells and then asks
// for the cell names. A run queues its keys with Type, beginning with Create to accept the new
// file, and Run plays them. Run gives -1 when the keys end inside the program and 0 when they
// leave it. What follows is read from the screen, from NetGlobals or from the written file.
// Restart separates the runs within a test, and a configuration file left by an earlier run has to
// be removed first if the dialog is to appear again.
class NetConfigDialogTest : public ProgramTest {
 protected:
  // "Ja" to "CFG-Datei existiert nicht. Erzeugen ?".
  static std::string Create() { return Enter; }
  // The keys after the names: the two "press a key" prompts.
  static std::string AfterNames() { return "  "; }
};

TEST_F(NetConfigDialogTest, ShowsItsMenu) {
  Type(Create());
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(Text(3, 24, 3), "Netzwerk-Konfiguration");
  EXPECT_EQ(Text(3, 15, 4), "Eingabezellen");
  EXPECT_EQ(Text(3, 19, 5), "Verborgene Zellen");
  EXPECT_EQ(Text(3, 15, 6), "Ausgabezellen");
  EXPECT_EQ(Text(3, 6, 7), "Okay");
  EXPECT_EQ(TestConsole::AttrAt(3, 4), Attr::Highlight);
}

// The window opens beside the chosen item and starts with the present count, which is 1 before
// anything is typed.
TEST_F(NetConfigDialogTest, CountWindowShowsTheCount) {
  Type(Create() + "V");
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(TestConsole::CharAt(30, 5), Frame::TopLeft);
  EXPECT_EQ(TestConsole::CharAt(68, 7), Frame::BottomRight);
  EXPECT_TRUE(Row(5).find("Anzahl der verborgenen Zellen") != std::string::npos);
  EXPECT_EQ(Text(31, 32, 6), "1 ");
}

// Three runs go one stage further each time: the empty name windows, the messages while the
// connections are set up, and the file after leaving.
TEST_F(NetConfigDialogTest, ConfirmingAtOnceGivesOneCellOfEachKind) {
  Type(Create() + "O" + Enter);
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(ScreenHas("Namen der Eingabezellen"));
  EXPECT_TRUE(ScreenHas("Namen der Ausgabezellen"));
  EXPECT_EQ(Console::CursorColumn, 2);
  EXPECT_EQ(Console::CursorRow, 6);
  Restart();
  Type(Create() + "O" + Enter + "ein" + Enter + "aus" + Enter);
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(Row(10).find("Verbindungen werden initialisiert") != std::string::npos);
  EXPECT_EQ(Text(6, 23, 11), " Bitte Warten ... ");
  EXPECT_EQ(Text(6, 33, 12), "             Halbfertig ... ");
  EXPECT_EQ(Text(6, 69, 13), "                        Fertig ! Bitte beliebige Taste druecken ");
  Restart();
  Type(Create() + "O" + Enter + "ein" + Enter + "aus" + Enter + AfterNames() +
       "B"
       "J"
       "N");
  EXPECT_EQ(Run(), 0);
  // One input, one hidden and one output cell need 1 * 1 + 1 * 1 = 2 weights. Exact values can be
  // compared because the starting weights are the same on each run; the last test of this file
  // begins with the same two.
  EXPECT_EQ(ReadBytes("KelvaSTD.CFG"),
            FileBytes::LayeredConfigFile(1, 1, 1, {"ein", "aus"}, {53, 46}));
}

// The limit is 50 cells of all kinds: 48 + 1 + 1 just fits, 49 + 1 + 1 = 51 does not.
TEST_F(NetConfigDialogTest, FortyEightInputsFitFortyNineDoNot) {
  std::string names;
  for (int k = 0; k < 48; ++k) names += "e" + std::to_string(k + 1) + Enter;
  Type(Create() + "E" + Number("48") + "O" + Enter + names + "a" + Enter + AfterNames());
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(NetGlobals::CellCount, 50);
  EXPECT_EQ(NetGlobals::InputCount, 48);
  // Names count from 1, inputs first and outputs directly after them. The hidden cell counts
  // towards the 50 but takes no name, so the output is number 49.
  EXPECT_EQ(std::string(NetGlobals::CellNames[48]), "e48");
  EXPECT_EQ(std::string(NetGlobals::CellNames[49]), "a");
  EXPECT_TRUE(Exists("KelvaSTD.CFG"));

  Restart();
  // The run above wrote this file; with it in place the program would not ask to create one.
  std::filesystem::remove("KelvaSTD.CFG");
  Type(Create() + "E" + Number("49"));
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(ScreenHas("Mehr Zellen als zulaessig. "));
  EXPECT_EQ(TestConsole::CharAt(3, 3), Frame::TopLeft);
  // "Okay" stays refused and "Ausgabezellen" is highlighted.
  Restart();
  Type(Create() + "E" + Number("49") + Esc + "O" + Enter + Esc);
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(NetGlobals::CellCount, 0);
  EXPECT_FALSE(ScreenHas("Mehr Zellen"));
  EXPECT_EQ(TestConsole::AttrAt(3, 6), Attr::Highlight);
  // Lowering a count lets "Okay" through.
  Restart();
  // 49 + 0 + 1 = 50 is within the limit again. A network without hidden cells is allowed.
  Type(Create() + "E" + Number("49") + Esc + "V" + Number("0") + "O" + Enter);
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(NetGlobals::CellCount, 50);
  EXPECT_EQ(NetGlobals::HiddenCount(), 0);
}

TEST_F(NetConfigDialogTest, HugeCountsDoNotWrapBelowTheLimit) {
  // 65535 + 1 + 1 cells would be 1 in 16-bit arithmetic.
  Type(Create() + "E" + Repeat(Back, 5) + "65535");
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(ScreenHas("Mehr Zellen als zulaessig. "));
  Restart();
  // The total must be formed in more than 16 bits here too, when "Okay" checks it; the refusal
  // leaves the network without cells.
  Type(Create() + "E" + Repeat(Back, 5) + "65535" + Esc + "O" + Enter + Esc);
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(NetGlobals::CellCount, 0);
  EXPECT_EQ(NetGlobals::InputCount, 0);
}

TEST_F(NetConfigDialogTest, NeinToWerteOkayReturnsWithAusgabezellenHighlighted) {
  Type(Create() + "O");
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(ScreenHas(" Werte Okay ?"));
  EXPECT_EQ(TestConsole::CharAt(20, 5), Frame::TopLeft);
  Restart();
  Type(Create() +
       "O"
       "N");
  EXPECT_EQ(Run(), -1);
  EXPECT_FALSE(ScreenHas(" Werte Okay ?"));
  EXPECT_EQ(TestConsole::AttrAt(3, 6), Attr::Highlight);
  EXPECT_EQ(NetGlobals::CellCount, 0);
}

// Three steps down lead from the first item to "Okay". Esc there brings up the same question as
// choosing it, and Enter accepts the preset counts, 1 + 1 + 1 = 3 cells.
TEST_F(NetConfigDialogTest, EscapeOnOkayStillAsksAndApplies) {
  Type(Create() + Down + Down + Down + Esc + Enter + "x" + Enter + "y" + Enter);
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(NetGlobals::CellCount, 3);
  EXPECT_EQ(std::string(NetGlobals::CellNames[1]), "x");
  EXPECT_EQ(std::string(NetGlobals::CellNames[2]), "y");
}

TEST_F(NetConfigDialogTest, EscapeOnEingabezellenAsksTheCountThenLeavesUnchanged) {
  Type(Create() + Esc);
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(ScreenHas("Anzahl der Eingabezellen"));
  // Leaving with Escape: the network has no cells, and that network is
  // written. Learning and working on it are harmless.
  Restart();
  // Esc opens the count, the 3 confirms it, and yet the network stays empty. Learning, working and
  // a digit typed in the editor then run with no cell and no value to act on.
  Type(Create() + Esc + Number("3") + " " +
       "L"
       " "
       "A"
       " "
       "E"
       "E"
       "7" +
       Esc + "B");
  Type(
      "B"
      "J"
      "N"
      "N");  // both files unsaved after learning and working
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(NetGlobals::CellCount, 0);
  EXPECT_EQ(ReadBytes("KelvaSTD.CFG"), FileBytes::LayeredConfigFile(0, 0, 0, {}, {}));
}

// Zero is refused for inputs and outputs, not for hidden cells. The highlight afterwards tells
// which count was at fault: row 4 for the inputs, row 6 for the outputs.
TEST_F(NetConfigDialogTest, ZeroInputOrOutputCellsAreRefused) {
  Type(Create() + "E" + Number("0") + "O" + Enter);
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(ScreenHas("Mindestens je eine Eingabe- und Ausgabezelle ! "));
  // After the message the count in question is highlighted; nothing applied.
  Restart();
  Type(Create() + "E" + Number("0") + "O" + Enter + Esc);
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(TestConsole::AttrAt(3, 4), Attr::Highlight);
  EXPECT_EQ(NetGlobals::CellCount, 0);
  Restart();
  Type(Create() + "A" + Number("0") + "O" + Enter + Esc);
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(TestConsole::AttrAt(3, 6), Attr::Highlight);
  // Set right, the dialog goes on.
  Restart();
  // After the refusal the highlight already stands on the outputs, so a bare Enter opens their
  // count. With one input, the second output is name number 3.
  Type(Create() + "A" + Number("0") + "O" + Enter + Esc + Enter + Number("2") + "O" + Enter + "i" +
       Enter + "o1" + Enter + "o2" + Enter + AfterNames());
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(NetGlobals::OutputCount, 2);
  EXPECT_EQ(std::string(NetGlobals::CellNames[3]), "o2");
}

// Esc drops the "abc" typed so far, and the dialog goes on to the next name instead of ending. Two
// inputs give 2 * 1 + 1 * 1 = 3 weights.
TEST_F(NetConfigDialogTest, NameEndedWithEscapeStaysEmpty) {
  Type(Create() + "E" + Number("2") + "O" + Enter + "abc" + Esc + "b" + Enter + "y" + Enter +
       AfterNames() +
       "B"
       "J"
       "N");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(ReadBytes("KelvaSTD.CFG"),
            FileBytes::LayeredConfigFile(2, 1, 1, {"", "b", "y"}, {53, 46, 42}));
}

}  // namespace
}  // namespace progtest
