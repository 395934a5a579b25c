// Start-up, the main menu, leaving the program and the fatal errors.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/ProgramFixture.h"
#include "tests/support/ScreenCodes.h"

namespace progtest {
namespace {

using namespace ScreenCodes;

// Runs the whole program on typed keys and checks the emulated screen, the files on disk and the
// way the run ended. A fixture test prepares files, queues keys with Type and calls Run; in these
// tests Run gives -1 where the program still stands at a menu or question, and otherwise the exit
// code. Afterwards the test reads the screen and the static state of Main and PatternStore. That
// state outlives a run, so tests with several runs call Restart between them. The two base name
// tests and FatalErrorTest do without the fixture and call Main directly.
struct BaseNameCase {
  std::string tail;
  std::string name;
};

// Leading blanks are skipped and the name ends at the next blank. A name opened by a quote runs to
// the same kind of quote or to the end of the tail, so 'a"b' gives a"b. Names over 80 characters
// are cut to 80.
TEST(TakeBaseNameTest, FollowsTheCommandTailRules) {
  const std::string longName(100, 'x');
  const BaseNameCase cases[] = {
      {"", ""},
      {"   ", ""},
      {"abc", "abc"},
      {"   abc def", "abc"},
      {"abc/def", "abc/def"},
      {"/abc", "/abc"},
      {"\"a b\" c", "a b"},
      {"'a b/c'", "a b/c"},
      {"\"offen bis zum Ende", "offen bis zum Ende"},
      {"'a\"b'", "a\"b"},
      {longName, std::string(80, 'x')},
  };
  for (const BaseNameCase& c : cases) {
    FileName name;
    std::memset(name, '?', sizeof name);
    Main::TakeBaseName(c.tail.c_str(), name);
    EXPECT_EQ(std::string(name, strnlen(name, FileNameLength)), c.name) << "tail: " << c.tail;
  }
}

class StartupTest : public ProgramTest {
 protected:
  // With both files present, start-up has nothing to ask and goes straight to the main menu. The
  // work file holds two patterns, each with two inputs and one output.
  void WriteExampleFiles(const std::string& base = "KelvaSTD") {
    WriteNet221(base, FirstWeights221);
    WriteBytes(base + ".WRK",
               FileBytes::WorkFile(2, 1, {{{0, 1, 1}, "eins"}, {{1, 1, 0}, "zwei"}}));
  }
};

TEST_F(StartupTest, ShowsTitleLineAndMainMenuInTwoRows) {
  WriteExampleFiles();
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(Row(1).substr(0, 13), " Kelvaron 1.0");
  // Columns and rows count from 1 and both column limits are included: 36 to 45 gives the ten
  // letters of "HauptMenue".
  EXPECT_EQ(Text(36, 45, 2), "HauptMenue");
  EXPECT_EQ(TestConsole::CharAt(1, 2), Frame::TopLeft);
  EXPECT_EQ(TestConsole::CharAt(80, 5), Frame::BottomRight);
  EXPECT_EQ(Text(2, 10, 3), "Editieren");
  EXPECT_EQ(Text(2, 10, 4), "Parameter");
  EXPECT_EQ(Text(20, 25, 3), "Lernen");
  EXPECT_EQ(Text(20, 27, 4), "Arbeiten");
  EXPECT_EQ(Text(38, 46, 3), "Speichern");
  EXPECT_EQ(Text(38, 46, 4), "Dateiname");
  EXPECT_EQ(Text(56, 64, 3), "NeueDatei");
  EXPECT_EQ(Text(56, 62, 4), "Beenden");
  // "Editieren" is highlighted (black on blue) at the start.
  EXPECT_EQ(TestConsole::AttrAt(2, 3), Attr::Highlight);
  EXPECT_TRUE(Main::CfgSaved);
  EXPECT_TRUE(Main::WrkSaved);
  EXPECT_EQ(std::string(Main::BaseFileName), "KelvaSTD");
  // Two patterns show that the work file was really read, since a missing one leaves a single
  // blank pattern.
  EXPECT_EQ(PatternStore::PatternCount, 2);
}

struct ArgumentsCase {
  std::vector<std::string> args;
  bool accepted;
  std::string name;  // code page 437
};

// The extension goes once, in upper, lower or mixed case, and only if a name stands before it in
// the last part of the path: "xor.CFG.CFG" keeps one ".CFG", and "netze/.WRK" stays whole.
TEST(BaseNameFromArgumentsTest, ReadsUtf8DropsTheExtensionAndRefusesWhatTheCodePageLacks) {
  // 84 characters that come to exactly 80 once the extension is dropped.
  const std::string long84 = std::string(80, 'x') + ".CFG";
  const ArgumentsCase cases[] = {
      {{}, true, "KelvaSTD"},
      {{"netze/xor"}, true, "netze/xor"},
      {{"xor.CFG"}, true, "xor"},
      {{"xor.wrk"}, true, "xor"},
      {{"netze/xor.Cfg"}, true, "netze/xor"},
      {{"xor.CFG.CFG"}, true, "xor.CFG"},
      {{".CFG"}, true, ".CFG"},
      {{"netze/.WRK"}, true, "netze/.WRK"},
      {{"xor.TXT"}, true, "xor.TXT"},
      {{long84}, true, std::string(80, 'x')},
      {{"M\xC3\xBCller"}, true, "M\x81ller"},
      {{"\xC3\x84rger \xC3\x9F"}, true, "\x8Erger \xE1"},
      {{"netz\xE2\x82\xAC"}, false, ""},  // the euro sign
      {{"M\xFCller"}, false, ""},         // Latin-1, no UTF-8
      {{"M\xC3"}, false, ""},             // cut short
  };
  for (const ArgumentsCase& c : cases) {
    std::vector<std::string> all = {"kelvaron"};
    all.insert(all.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of "all", which must therefore not change until the call
    // is over.
    for (std::string& a : all) argv.push_back(a.data());
    // As for main, a null pointer follows the last argument and is not counted in the size passed.
    argv.push_back(nullptr);
    FileName name;
    std::memset(name, '?', sizeof name);
    EXPECT_EQ(Main::BaseNameFromArguments(static_cast<int>(all.size()), argv.data(), name),
              c.accepted)
        << all.back();
    // A refused argument must leave an empty name too, not the question marks.
    EXPECT_EQ(std::string(name, strnlen(name, FileNameLength)), c.name) << all.back();
  }
}

TEST_F(StartupTest, TakesTheBaseNameFromTheArguments) {
  // The folder must exist before files can be written under it.
  std::filesystem::create_directory("netz");
  WriteExampleFiles("netz/irgendwas");
  EXPECT_EQ(Run({"netz/irgendwas"}), -1);
  EXPECT_EQ(std::string(Main::BaseFileName), "netz/irgendwas");
  EXPECT_TRUE(Main::CfgSaved);
  EXPECT_TRUE(Main::WrkSaved);
  Restart();
  WriteExampleFiles("netz");
  // The folder "netz" still exists here, next to the files netz.CFG and netz.WRK.
  EXPECT_EQ(Run({"netz.CFG"}), -1);
  EXPECT_EQ(std::string(Main::BaseFileName), "netz");
  EXPECT_TRUE(Main::CfgSaved);
  Restart();
  WriteExampleFiles("mein netz");
  // The two arguments are joined by a blank before the quotes are taken off, so the halves "mein
  // and netz" give one name.
  EXPECT_EQ(Run({"\"mein", "netz\""}), -1);
  EXPECT_EQ(std::string(Main::BaseFileName), "mein netz");
  EXPECT_TRUE(Main::WrkSaved);
  // Quoted in the shell, the argument arrives without its quotes and still
  // keeps its blank.
  Restart();
  WriteExampleFiles("mein netz");
  EXPECT_EQ(Run({"mein netz"}), -1);
  EXPECT_EQ(std::string(Main::BaseFileName), "mein netz");
}

TEST_F(StartupTest, FirstStartDeclinedEndsAtOnceWithoutFiles) {
  // Declining the creation question ends the program, hence 0 below and not -1.
  Type("N");
  EXPECT_EQ(Run(), 0);
  EXPECT_FALSE(Exists("KelvaSTD.CFG"));
  EXPECT_FALSE(Exists("KelvaSTD.WRK"));
}

TEST_F(StartupTest, FirstStartAsksToCreateTheConfiguration) {
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(ScreenHas("CFG-Datei existiert nicht. Erzeugen ?"));
  // The box has its top-left corner at column 25, row 2; "Ja" is preselected.
  EXPECT_EQ(TestConsole::CharAt(25, 2), Frame::TopLeft);
  EXPECT_EQ(Text(26, 45, 3), "         Ja         ");
  EXPECT_EQ(TestConsole::AttrAt(26, 3), Attr::Highlight);
}

TEST_F(StartupTest, FirstStartCreatesA221NetworkWithTheProgramsFirstWeights) {
  Type(Create221Keys());
  // The work file does not exist: leaving asks for it; not saved.
  Type(
      "B"
      "J"
      "N");
  EXPECT_EQ(Run(), 0);
  // The comparison is byte for byte and includes the weights, so it holds only while the program
  // starts from the same weights each time.
  EXPECT_EQ(ReadBytes("KelvaSTD.CFG"),
            FileBytes::LayeredConfigFile(2, 2, 1, {"x1", "x2", "y"}, FirstWeights221));
  EXPECT_FALSE(Exists("KelvaSTD.WRK"));
}

TEST_F(StartupTest, MissingWorkFileGivesOneBlankUnsavedPattern) {
  WriteNet221("KelvaSTD", FirstWeights221);
  Type(
      "B"
      "J");
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(ScreenHas("WRK-Datei nicht gesichert. Sichern ?"));
  // The configuration was loaded from its file and not changed, so only the work file is asked
  // about.
  EXPECT_FALSE(ScreenHas("CFG-Datei nicht gesichert."));
  EXPECT_EQ(PatternStore::PatternCount, 1);
  EXPECT_EQ(PatternStore::Pattern(1).values[1], 0.0f);
  EXPECT_EQ(PatternStore::Pattern(1).comment[0], '\0');
  EXPECT_FALSE(Main::WrkSaved);
}

TEST_F(StartupTest, WorkFileWithoutPatternsGetsABlankPattern) {
  WriteNet221("KelvaSTD", FirstWeights221);
  // A well-formed file with zero patterns: it must load without a fatal error and still leave one
  // pattern to edit.
  WriteBytes("KelvaSTD.WRK", FileBytes::WorkFile(2, 1, {}));
  Type("E");  // the editor shows pattern 1
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(PatternStore::PatternCount, 1);
  EXPECT_EQ(Text(3, 5, 7), "  1");
  EXPECT_EQ(Text(2, 8, 10), "0.00  a");
}

TEST_F(StartupTest, LeavingWithEverythingSavedClearsTheScreenAndEndsWithZero) {
  WriteExampleFiles();
  const Bytes cfg = ReadBytes("KelvaSTD.CFG");
  Type(
      "B"
      "J");
  EXPECT_EQ(Run(), 0);
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(Row(r), std::string(80, ' ')) << "row " << r;
  // Leaving must not alter a configuration that was already saved.
  EXPECT_EQ(ReadBytes("KelvaSTD.CFG"), cfg);
}

TEST_F(StartupTest, AnsweringNeinToLeavingKeepsTheHighlightOnBeenden) {
  WriteExampleFiles();
  Type(
      "B"
      "N");
  EXPECT_EQ(Run(), -1);
  EXPECT_FALSE(ScreenHas("Kelvaron verlassen ?"));
  // "Beenden" is the last of the eight items; its first letter stands at column 56, row 4.
  EXPECT_EQ(Main::MainMenuChoice, 8);
  EXPECT_EQ(TestConsole::AttrAt(56, 4), Attr::Highlight);
}

TEST_F(StartupTest, LeaveQuestionStandsAtColumn30Row6WithNeinPreselected) {
  WriteExampleFiles();
  Type("B");
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(TestConsole::CharAt(30, 6), Frame::TopLeft);
  EXPECT_TRUE(Text(30, 60, 6).find("Kelvaron verlassen ?") != std::string::npos);
  // The frame takes column 30 and row 6, so the answers start at column 31, with "Ja" on row 7 and
  // "Nein" on row 8.
  EXPECT_EQ(TestConsole::AttrAt(31, 8), Attr::Highlight);  // "Nein" on the second row
}

TEST_F(StartupTest, LeavingWithUnsavedFilesOffersBothSaves) {
  WriteExampleFiles();
  // Learn once (configuration unsaved), work once (work file unsaved).
  Type(
      "L"
      " "
      "A"
      " ");
  // The first J confirms leaving; the other two accept the two saves, each followed by a blank.
  Type(
      "B"
      "J"
      "J"
      " "
      "J"
      " ");
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(Main::CfgSaved);
  EXPECT_TRUE(Main::WrkSaved);
}

TEST_F(StartupTest, EscapeInTheMainMenuCarriesOutTheHighlightedItem) {
  WriteExampleFiles();
  // No key has moved the highlight, so it is still on "Editieren" and Esc opens the editor menu.
  Type(Esc);
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(ScreenHas("EditorMenue"));
}

TEST_F(StartupTest, MissingTableIsFatalWithCode2) {
  std::filesystem::remove("STANDARD.FKT");
  WriteExampleFiles();
  EXPECT_EQ(Run(), 2);
  // The report starts where the title line left the cursor and wraps.
  const std::string screen = Flowing();
  // The user can mend it: no internal error.
  EXPECT_NE(screen.find(" ----- FEHLER : "), std::string::npos) << screen;
  EXPECT_EQ(screen.find("INTERNER"), std::string::npos) << screen;
  EXPECT_NE(screen.find("STANDARD.FKT nicht gefunden. "), std::string::npos) << screen;
  EXPECT_NE(screen.find(" ==============> Programmabbruch. "), std::string::npos) << screen;
  EXPECT_NE(message_.find("STANDARD.FKT nicht gefunden."), std::string::npos);
  EXPECT_NE(message_.find("Programmabbruch."), std::string::npos);
}

TEST_F(StartupTest, KelvadirNamesTheTablesFolderWithOrWithoutTheLastSlash) {
  std::filesystem::create_directory("tabellen");
  std::filesystem::create_directory("leer");
  std::filesystem::rename("STANDARD.FKT", "tabellen/STANDARD.FKT");
  WriteExampleFiles();
  // All three spellings must lead to the same folder.
  for (const char* folder : {"tabellen/", "tabellen", "./tabellen"}) {
    SCOPED_TRACE(folder);
    Restart();
    setenv("KELVADIR", folder, 1);
    EXPECT_EQ(Run(), -1);
    EXPECT_TRUE(ScreenHas("HauptMenue"));
  }
  // A folder without the table, and a value that once began the file's name.
  std::filesystem::rename("tabellen/STANDARD.FKT", "alt-STANDARD.FKT");
  // "alt-" put straight before the name would give alt-STANDARD.FKT, which exists. Code 2 shows
  // that the value is taken as a folder only.
  for (const char* folder : {"leer", "leer/", "alt-"}) {
    SCOPED_TRACE(folder);
    Restart();
    setenv("KELVADIR", folder, 1);
    EXPECT_EQ(Run(), 2);
    EXPECT_NE(message_.find("STANDARD.FKT nicht gefunden."), std::string::npos) << message_;
  }
  // The variable belongs to the process and would otherwise redirect the table search in later
  // tests.
  unsetenv("KELVADIR");
}

TEST_F(StartupTest, CutConfigurationFileIsFatalWithCode3AndCutWorkFileWithCode4) {
  struct Case {
    const char* file;
    int code;
    std::vector<size_t> cuts;  // 0: one byte short of the whole file
  };
  const Case cases[] = {{"KelvaSTD.CFG", 3, {3, 20, 0}}, {"KelvaSTD.WRK", 4, {5, 14, 0}}};
  for (const Case& c : cases) {
    // Writing both files anew makes the configuration whole again before the work file's turn; a
    // cut one would end the run with code 3 first.
    WriteExampleFiles();
    const Bytes whole = ReadBytes(c.file);
    for (size_t cut : c.cuts) {
      // The size is known only once the file has been written, so 0 stands in the table for size
      // minus one.
      if (cut == 0) cut = whole.size() - 1;
      SCOPED_TRACE(std::string(c.file) + " cut at " + std::to_string(cut));
      Restart();
      // Each cut is taken from the whole content, not from the file shortened in the round before.
      WriteBytes(c.file, whole.substr(0, cut));
      EXPECT_EQ(Run(), c.code);
      EXPECT_TRUE(FlowingHas(" ----- INTERNER FEHLER : kritischer Fehler")) << Dump();
      EXPECT_TRUE(FlowingHas(" ==============> Programmabbruch. "));
    }
  }
}

TEST(FatalErrorTest, WritesTheReportAndEndsWithTheCode) {
  Main::Reset();
  TestConsole::Start();
  Screen::InitScreen();
  // Code 2 is left out because it reports without "INTERNER"; its own test covers it.
  for (int code : {1, 3, 4}) {
    try {
      Main::FatalError(code);
      // Reached only if FatalError comes back, which it must not do; the console reports the end
      // of the program by throwing Ended.
      ADD_FAILURE() << "FatalError returned";
    } catch (const TestConsole::Ended& e) {
      EXPECT_EQ(e.code, code);
      EXPECT_NE(e.message.find("kritischer Fehler"), std::string::npos);
    }
  }
  EXPECT_NE(TestConsole::Dump().find(" ----- INTERNER FEHLER : kritischer Fehler"),
            std::string::npos);
  // Puts the shared state back for the tests that follow.
  Main::Reset();
}

}  // namespace
}  // namespace progtest
