// Saving with its questions, renaming ("Dateiname") and switching files
// ("NeueDatei").
#include <string>

#include "tests/app/ProgramFixture.h"
#include "tests/support/ScreenCodes.h"

namespace progtest {
namespace {

using namespace ScreenCodes;

// Drives saving, renaming and file switching through scripted keys and checks the screen, the
// flags in Main and the files on disk. A run that returns -1 stopped waiting for a key, so the
// window then open can be inspected; 0 means the program ended by itself. Many tests therefore run
// twice: once to look at a window, and once more, after Restart, with the keys that go past it.
// The fixture puts a 2-2-1 network and a one-pattern work file in place, and its helpers make the
// work unsaved, choose what is worked on, or let writes fail.
class FilesTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    WriteNet221("KelvaSTD", FirstWeights221);
    WriteBytes("KelvaSTD.WRK", OldWork());
  }
  // The output 0.25 is what a working run on this pattern replaces, so a saved file that differs
  // from these bytes shows that the new result was written.
  static Bytes OldWork() { return FileBytes::WorkFile(2, 1, {{{0.5f, 1.0f, 0.25f}, "alt"}}); }
  // A working run with the start values marks the work file unsaved and
  // changes nothing else.
  static std::string Unsave() {
    return "A"
           " ";
  }
  // Sets the working range to pattern 1 (from the main menu).
  static std::string WorkOne() {
    // Four Downs pass the learning factor, the repetitions and the two ends of the learning range;
    // the next two fields are the ends of the working range, both set to 1.
    return "P" + Repeat(Down, 4) + Enter + Number("1") + Down + Enter + Number("1") + Esc;
  }
  static void FailWrites(bool persistent) {
    FaultFiles::FaultPlan plan;
    plan.failOp = FaultFiles::FaultOp::Write;
    plan.failAt = 1;
    // With persistent set, a retry fails as well; without it only the first write fails and a
    // retry can succeed.
    plan.persistent = persistent;
    FaultFiles::SetFaults(plan);
  }
};

// ---- saving ------------------------------------------------------------------

TEST_F(FilesTest, SpeichernWithBothFilesSavedShowsNothing) {
  Type("S");
  EXPECT_EQ(Run(), -1);
  EXPECT_FALSE(ScreenHas("nicht gesichert"));
  EXPECT_FALSE(ScreenHas("Abspeichern"));
  EXPECT_EQ(Main::MainMenuChoice, 5);
}

TEST_F(FilesTest, SpeichernAsksOnlyAboutTheUnsavedWorkFile) {
  Type(Unsave() + "S");
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(ScreenHas("WRK-Datei nicht gesichert. Sichern ?"));
  EXPECT_FALSE(ScreenHas("CFG-Datei nicht gesichert."));
  EXPECT_EQ(TestConsole::CharAt(15, 3), Frame::TopLeft);
  EXPECT_EQ(TestConsole::AttrAt(16, 4), Attr::Highlight);  // "Ja" preselected
}

TEST_F(FilesTest, SaveShowsItsWindowAndWritesTheFile) {
  Type(Unsave() +
       "S"
       "J");
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(Text(35, 45, 3), "Abspeichern");
  EXPECT_EQ(Text(11, 56, 4), " Arbeitsdatei KelvaSTD.WRK wird gesichert ... ");
  EXPECT_EQ(Text(11, 42, 5), " Fertig ! Bitte Taste druecken !");
  EXPECT_TRUE(Main::WrkSaved == false);  // set once the key is pressed
  Restart();
  Type(WorkOne() +
       "A"
       " "
       "S"
       "J"
       " "
       "B"
       "J");
  EXPECT_EQ(Run(), 0);
  // Worked with the shipped table: the output of the pattern changed.
  const Bytes saved = ReadBytes("KelvaSTD.WRK");
  // A working run changes output values but neither the number of patterns nor their comments, so
  // the size stays while the bytes differ.
  EXPECT_EQ(saved.size(), OldWork().size());
  EXPECT_NE(saved, OldWork());
  EXPECT_TRUE(Main::WrkSaved);
}

// A save replaces the file by a new one: another hard link of the old file
// keeps the old content. The screen stays as it is; the program says so on
// the restored terminal when it ends, once per file.
TEST_F(FilesTest, SaveOverAHardLinkIsNotedOnceWhenTheProgramEnds) {
  ASSERT_EQ(link("KelvaSTD.WRK", "second.WRK"), 0);
  // Works and saves twice in one run. Both saves concern the same file, and the message must still
  // hold a single note.
  Type(WorkOne() +
       "A"
       " "
       "S"
       "J"
       " "
       "A"
       " "
       "S"
       "J"
       " "
       "B"
       "J");
  EXPECT_EQ(Run(), 0);
  EXPECT_NE(ReadBytes("KelvaSTD.WRK"), OldWork());
  EXPECT_EQ(ReadBytes("second.WRK"), OldWork());
  EXPECT_EQ(message_,
            "Hinweis: \"KelvaSTD.WRK\" ist eine neue Datei; der weitere harte Link auf die alte "
            "behaelt den alten Inhalt\n");
  // Without another link, nothing to note.
  Restart();
  // The save above made KelvaSTD.WRK a file of its own, apart from second.WRK, so this run meets
  // no further link.
  Type(WorkOne() +
       "A"
       " "
       "S"
       "J"
       " "
       "B"
       "J");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(message_, "");
}

TEST_F(FilesTest, SaveOfTheConfigurationNamesItsFile) {
  // Learning marks the configuration unsaved, as working does the work file, so the question and
  // the save window are about the CFG file here.
  Type(
      "L"
      " "
      "S"
      "J");
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(Text(11, 63, 4), " Konfigurationsdatei KelvaSTD.CFG wird gesichert ... ");
}

TEST_F(FilesTest, DecliningTheSaveKeepsFileAndFlag) {
  Type(Unsave() +
       "S"
       "N");
  EXPECT_EQ(Run(), -1);
  EXPECT_FALSE(Main::WrkSaved);
  EXPECT_EQ(ReadBytes("KelvaSTD.WRK"), OldWork());
}

TEST_F(FilesTest, FailedSaveShowsTheErrorAndOffersARetry) {
  FailWrites(true);
  Type(Unsave() +
       "S"
       "J");
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(ScreenHas("Fehler beim Speichern der Datei.")) << Dump();
  EXPECT_TRUE(ScreenHas(" Weiter mit ESC "));
  EXPECT_EQ(TestConsole::CharAt(10, 3), Frame::TopLeft);
  // The first run stopped at the error window. This one closes it with Esc to reach the retry
  // question behind it. The fault plan is set again after Restart so that this run's save fails
  // too.
  Restart();
  FailWrites(true);
  Type(Unsave() +
       "S"
       "J" +
       Esc);
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(ScreenHas("Noch einmal versuchen ?"));
  EXPECT_EQ(TestConsole::CharAt(10, 4), Frame::TopLeft);
}

TEST_F(FilesTest, FailedSaveNotRetriedKeepsTheFlagAndDoesNotClaimSuccess) {
  FailWrites(true);
  Type(Unsave() +
       "S"
       "J" +
       Esc + "N");
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(ScreenHas(" Nicht gesichert ! Bitte Taste druecken !")) << Dump();
  EXPECT_FALSE(ScreenHas("Fertig !"));
  // After the key the flag stays FALSE, so leaving asks again.
  Restart();
  FailWrites(true);
  // Esc closes the error, "N" declines the retry and the blank leaves the message. "B" and "J"
  // then ask to end, but the run stops at the save question instead because the flag is still
  // FALSE.
  Type(Unsave() +
       "S"
       "J" +
       Esc +
       "N"
       " "
       "B"
       "J");
  EXPECT_EQ(Run(), -1);
  EXPECT_FALSE(Main::WrkSaved);
  EXPECT_TRUE(ScreenHas("WRK-Datei nicht gesichert. Sichern ?"));
  // The old file is untouched and no stray file is left.
  EXPECT_EQ(ReadBytes("KelvaSTD.WRK"), OldWork());
  // Counts the directory entries, so a temporary file left behind by the failed save would show up
  // as a fourth one, whatever its name.
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 3);  // table, configuration, work file
}

TEST_F(FilesTest, RetriedSaveWritesTheCompleteFile) {
  FailWrites(false);  // only the first write fails
  Type(WorkOne() +
       "A"
       " "
       "S"
       "J" +
       Esc + "J");
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(ScreenHas(" Fertig ! Bitte Taste druecken !"));
  Restart();
  // Puts the old patterns back so that this run and the fault-free one below start from the same
  // bytes; only then does comparing their results say something about the retry.
  WriteBytes("KelvaSTD.WRK", OldWork());
  FailWrites(false);
  Type(WorkOne() +
       "A"
       " "
       "S"
       "J" +
       Esc +
       "J"
       " "
       "B"
       "J");
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(Main::WrkSaved);
  const Bytes retried = ReadBytes("KelvaSTD.WRK");
  // The same steps without a fault give the same file.
  Restart();
  WriteBytes("KelvaSTD.WRK", OldWork());
  Type(WorkOne() +
       "A"
       " "
       "S"
       "J"
       " "
       "B"
       "J");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(ReadBytes("KelvaSTD.WRK"), retried);
  EXPECT_NE(retried, OldWork());
}

TEST_F(FilesTest, TerminationRescuesUnsavedWorkOfTheLoadedFiles) {
  Type("S");
  EXPECT_EQ(Run(), -1);
  ASSERT_NE(Console::TerminationHook, nullptr);
  // Calls the hook directly instead of raising a signal. This works after the run has unwound
  // because the loaded network and patterns are still in memory.
  Console::TerminationHook(1);
  EXPECT_FALSE(Exists("KelvaSTD-Rettung.CFG"));  // nothing unsaved, nothing written
  Restart();
  Type(WorkOne() +
       "A"
       " ");
  EXPECT_EQ(Run(), -1);
  Console::TerminationHook(1);
  const Bytes rescued = ReadBytes("KelvaSTD-Rettung.WRK");
  EXPECT_EQ(rescued.size(), OldWork().size());
  EXPECT_NE(rescued, OldWork());
  // Only the work file was unsaved, yet the configuration is rescued as well, so the two rescue
  // files form a complete pair under one name.
  EXPECT_EQ(ReadBytes("KelvaSTD-Rettung.CFG"), ReadBytes("KelvaSTD.CFG"));
  EXPECT_EQ(ReadBytes("KelvaSTD.WRK"), OldWork());
  // While "NeueDatei" asks for the new name the old patterns are gone:
  // nothing is rescued then.
  Restart();
  std::filesystem::remove("KelvaSTD-Rettung.CFG");
  std::filesystem::remove("KelvaSTD-Rettung.WRK");
  // "N" and "J" choose a new file, the second "N" declines saving the old one, and the script ends
  // in the middle of the name. At that point the hook must be null, so a termination has nothing
  // to call.
  Type(WorkOne() +
       "A"
       " "
       "N"
       "J"
       "N"
       "ne");
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(Console::TerminationHook, nullptr);
}

TEST_F(FilesTest, SaveThatCouldNotOpenOrCloseIsRetriedFromTheStart) {
  // Without a fault the same steps give the reference file.
  Type(WorkOne() +
       "A"
       " "
       "S"
       "J"
       " "
       "B"
       "J");
  ASSERT_EQ(Run(), 0);
  const Bytes reference = ReadBytes("KelvaSTD.WRK");
  for (FaultFiles::FaultOp op : {FaultFiles::FaultOp::Open, FaultFiles::FaultOp::Fsync}) {
    // Count the calls before the save, so that the save's own call fails.
    Restart();
    WriteBytes("KelvaSTD.WRK", OldWork());
    FaultFiles::SetFaults({});
    // A trial run that stops at the save question, just before the "J" that starts the save, to
    // learn how many calls come earlier.
    Type(WorkOne() +
         "A"
         " "
         "S");
    EXPECT_EQ(Run(), -1);
    FaultFiles::FaultPlan plan;
    plan.failOp = op;
    // Aims at the first such call of the save itself: if 7 files were opened up to the question,
    // the 8th open fails. A fixed number would break as soon as the program opened one file more
    // while loading.
    plan.failAt = FaultFiles::CallCount(op) + 1;
    Restart();
    WriteBytes("KelvaSTD.WRK", OldWork());
    FaultFiles::SetFaults(plan);
    Type(WorkOne() +
         "A"
         " "
         "S"
         "J");
    EXPECT_EQ(Run(), -1);
    EXPECT_TRUE(ScreenHas("Fehler beim Speichern der Datei.")) << static_cast<int>(op);
    Restart();
    WriteBytes("KelvaSTD.WRK", OldWork());
    FaultFiles::SetFaults(plan);
    Type(WorkOne() +
         "A"
         " "
         "S"
         "J" +
         Esc +
         "J"
         " "
         "B"
         "J");
    EXPECT_EQ(Run(), 0);
    // A retry that went on from the half-done first attempt, instead of starting over, could give
    // bytes other than the reference.
    EXPECT_EQ(ReadBytes("KelvaSTD.WRK"), reference) << static_cast<int>(op);
  }
}

// ---- renaming ----------------------------------------------------------------

TEST_F(FilesTest, DateinameShowsTheCurrentName) {
  Type("D");
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(Row(5).find("DateiNamen aendern : Bitte geben Sie den neuen DateiNamen an !") !=
              std::string::npos);
  EXPECT_EQ(Text(2, 10, 6), "KelvaSTD ");
}

TEST_F(FilesTest, DateinameRenamesBothFiles) {
  const Bytes cfg = ReadBytes("KelvaSTD.CFG");
  // The name field starts with the current name, so the eight letters of "KelvaSTD" must be erased
  // before a new one is typed.
  Type("D" + Repeat(Back, 8) + "neu" + Enter +
       "B"
       "J");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(std::string(Main::BaseFileName), "neu");
  EXPECT_EQ(ReadBytes("neu.CFG"), cfg);
  EXPECT_EQ(ReadBytes("neu.WRK"), OldWork());
  EXPECT_FALSE(Exists("KelvaSTD.CFG"));
  EXPECT_FALSE(Exists("KelvaSTD.WRK"));
}

TEST_F(FilesTest, DateinameKeepsTheSavedFlags) {
  // Renaming moves the files on disk but does not write the patterns in memory, so the work file
  // must still count as unsaved afterwards.
  Type(Unsave() + "D" + Repeat(Back, 8) + "neu" + Enter);
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(std::string(Main::BaseFileName), "neu");
  EXPECT_TRUE(Main::CfgSaved);
  EXPECT_FALSE(Main::WrkSaved);
}

TEST_F(FilesTest, DateinameOntoAnExistingConfigurationRenamesNothing) {
  // Three bytes are enough: the target is refused because it exists, and they must be found
  // unchanged at the end.
  WriteBytes("other.CFG", {1, 2, 3});
  Type("D" + Repeat(Back, 8) + "other" + Enter);
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(ScreenHas("FEHLER beim CFG-Namen aendern"));
  EXPECT_EQ(TestConsole::CharAt(30, 5), Frame::TopLeft);
  Restart();
  Type("D" + Repeat(Back, 8) + "other" + Enter + Esc +
       "B"
       "J");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(std::string(Main::BaseFileName), "KelvaSTD");
  EXPECT_EQ(ReadBytes("other.CFG"), Bytes({1, 2, 3}));
  EXPECT_TRUE(Exists("KelvaSTD.CFG"));
  EXPECT_TRUE(Exists("KelvaSTD.WRK"));
}

TEST_F(FilesTest, DateinameOntoAnExistingWorkFileRenamesTheConfigurationBack) {
  // Here the free CFG name lets the first rename succeed and the WRK rename fail. The first must
  // then be undone, or the pair would be split between two names.
  WriteBytes("other.WRK", {4, 5, 6});
  const Bytes cfg = ReadBytes("KelvaSTD.CFG");
  Type("D" + Repeat(Back, 8) + "other" + Enter);
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(ScreenHas("FEHLER beim WRK-Namen aendern"));
  Restart();
  Type("D" + Repeat(Back, 8) + "other" + Enter + Esc +
       "B"
       "J");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(std::string(Main::BaseFileName), "KelvaSTD");
  EXPECT_EQ(ReadBytes("KelvaSTD.CFG"), cfg);
  EXPECT_EQ(ReadBytes("KelvaSTD.WRK"), OldWork());
  EXPECT_FALSE(Exists("other.CFG"));
  EXPECT_EQ(ReadBytes("other.WRK"), Bytes({4, 5, 6}));
}

TEST_F(FilesTest, DateinameBeforeTheWorkFileWasWrittenKeepsOneName) {
  // A missing source makes the WRK rename fail just as an existing target does, and the
  // configuration must return to its old name here too.
  std::filesystem::remove("KelvaSTD.WRK");
  Type("D" + Repeat(Back, 8) + "neu" + Enter);
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(ScreenHas("FEHLER beim WRK-Namen aendern"));
  EXPECT_EQ(std::string(Main::BaseFileName), "KelvaSTD");
  EXPECT_TRUE(Exists("KelvaSTD.CFG"));
  EXPECT_FALSE(Exists("neu.CFG"));
}

TEST_F(FilesTest, DateinameEscapeAndEmptyNameRenameNothing) {
  Type(
      "D"
      "x" +
      Esc);
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(std::string(Main::BaseFileName), "KelvaSTD");
  Restart();
  // Erasing the whole name and pressing Enter submits an empty one; taken literally, it would
  // rename the configuration to ".CFG".
  Type("D" + Repeat(Back, 8) + Enter);
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(ScreenHas("Kein DateiName angegeben"));
  EXPECT_TRUE(Exists("KelvaSTD.CFG"));
  EXPECT_FALSE(Exists(".CFG"));
}

TEST_F(FilesTest, DateinameOfAFolderIsRefusedAndAnExtensionDropped) {
  std::filesystem::create_directory("sub");
  // These names end in a slash, "." or "..", so they have no file part that an extension could be
  // added to: "sub/" would become "sub/.CFG".
  for (const std::string name : {"sub/", "/", ".", "..", "sub/.."}) {
    SCOPED_TRACE(name);
    Restart();
    Type("D" + Repeat(Back, 8) + name + Enter);
    EXPECT_EQ(Run(), -1);
    EXPECT_TRUE(ScreenHas("DateiName nennt einen Ordner, keine Datei")) << Dump();
    EXPECT_EQ(std::string(Main::BaseFileName), "KelvaSTD");
    EXPECT_TRUE(Exists("KelvaSTD.CFG"));
    EXPECT_TRUE(Exists("KelvaSTD.WRK"));
  }
  Restart();
  // The typed extension is cut off in small letters too; otherwise the files would be called
  // "sub/neu.wrk.CFG" and "sub/neu.wrk.WRK".
  Type("D" + Repeat(Back, 8) + "sub/neu.wrk" + Enter);
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(std::string(Main::BaseFileName), "sub/neu");
  EXPECT_TRUE(Exists("sub/neu.CFG"));
  EXPECT_TRUE(Exists("sub/neu.WRK"));
}

// ---- NeueDatei -----------------------------------------------------------------

TEST_F(FilesTest, NeueDateiAnsweredNeinChangesNothing) {
  Type("N");
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(ScreenHas("Neue Datei benutzen ?"));
  EXPECT_EQ(TestConsole::CharAt(15, 4), Frame::TopLeft);
  EXPECT_EQ(TestConsole::AttrAt(16, 6), Attr::Highlight);  // "Nein" preselected
  Restart();
  Type(
      "N"
      "N");
  EXPECT_EQ(Run(), -1);
  EXPECT_FALSE(Main::NewFileChosen);
  EXPECT_EQ(std::string(Main::BaseFileName), "KelvaSTD");
  EXPECT_EQ(PatternStore::PatternCount, 1);
}

TEST_F(FilesTest, NeueDateiLoadsTheFilesOfTheNewNameAndKeepsTheParameters) {
  // Three inputs, two hidden cells and two outputs make the 7 cells checked below, with five names
  // for inputs and outputs and 3 * 2 + 2 * 2 = 10 weights.
  WriteBytes("other.CFG", FileBytes::LayeredConfigFile(3, 2, 2, {"a", "b", "c", "y", "z"},
                                                       std::vector<int16_t>(10, 7)));
  WriteBytes("other.WRK",
             FileBytes::WorkFile(
                 3, 2, {{{1, 2, 3, 4, 5}, "x"}, {{0, 0, 0, 0, 0}, "y"}, {{1, 1, 1, 1, 1}, "z"}}));
  // Sets the repetitions to 33 before the switch. They belong to the session and not to the loaded
  // files, so they must survive it.
  Type("P" + Down + Enter + Number("33") + Esc);
  Type(
      "N"
      "J");
  Type("other" + Enter);
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(std::string(Main::BaseFileName), "other");
  EXPECT_EQ(NetGlobals::CellCount, 7);
  EXPECT_EQ(NetGlobals::InputCount, 3);
  EXPECT_EQ(PatternStore::PatternCount, 3);
  EXPECT_TRUE(Main::CfgSaved);
  EXPECT_TRUE(Main::WrkSaved);
  EXPECT_FALSE(Main::NewFileChosen);
  EXPECT_EQ(Main::LearnRepetitions, 33);
  EXPECT_TRUE(ScreenHas("HauptMenue"));
}

TEST_F(FilesTest, NeueDateiShowsItsNameWindow) {
  Type(
      "N"
      "J"
      "ab");
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(Row(4).find("Bitte den Namen der neuen Datei eingeben") != std::string::npos);
  EXPECT_EQ(Text(2, 4, 5), "ab ");
}

TEST_F(FilesTest, NeueDateiWithAnEmptyNameUsesKelvaSTD) {
  // The program is started with this file, which has two patterns against the one of KelvaSTD, so
  // the pattern count tells which of the two ended up loaded.
  WriteNet221("other", FirstWeights221);
  WriteBytes("other.WRK", FileBytes::WorkFile(2, 1, {{{0, 0, 0}, "a"}, {{0, 0, 0}, "b"}}));
  Type(
      "N"
      "J" +
      Enter);
  EXPECT_EQ(Run({"other"}), -1);
  EXPECT_EQ(std::string(Main::BaseFileName), "KelvaSTD");
  EXPECT_EQ(PatternStore::PatternCount, 1);
  EXPECT_EQ(std::string(PatternStore::Pattern(1).comment), "alt");
  Restart();
  // Esc discards the typed "abc" and counts as an empty name, so the default name is used again.
  Type(
      "N"
      "J"
      "abc" +
      Esc);
  EXPECT_EQ(Run({"other"}), -1);
  EXPECT_EQ(std::string(Main::BaseFileName), "KelvaSTD");
}

TEST_F(FilesTest, NeueDateiOfAFolderAsksForAnotherName) {
  std::filesystem::create_directory("sub");
  WriteNet221("sub/other", FirstWeights221);
  Type(
      "N"
      "J"
      "sub/" +
      Enter);
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(ScreenHas("DateiName nennt einen Ordner, keine Datei")) << Dump();
  Restart();
  // Esc closes the message and the name is asked for anew. The refused "sub/" is not kept in front
  // of the second entry, or the result would be "sub/sub/other".
  Type(
      "N"
      "J"
      "sub/" +
      Enter + Esc + "sub/other.CFG" + Enter);
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(std::string(Main::BaseFileName), "sub/other");
  EXPECT_TRUE(Main::CfgSaved);
  EXPECT_FALSE(Exists("sub/.CFG"));
}

TEST_F(FilesTest, NeueDateiOffersToSaveTheOldFilesFirst) {
  // The old work is still unsaved, so after the "J" to a new file the save question must come
  // before the name is asked for and the patterns are given up.
  Type(Unsave() +
       "N"
       "J");
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(ScreenHas("WRK-Datei nicht gesichert. Sichern ?"));
}

TEST_F(FilesTest, NeueDateiWithoutConfigurationCreatesAndWritesTheNewNetwork) {
  Type(
      "N"
      "J"
      "neu" +
      Enter);
  // Enter accepts the offer to create a network. "O" without any sizes typed keeps one input, one
  // hidden and one output cell; then the names "i" and "o" follow, and two keys lead back to the
  // main menu.
  Type(Enter + "O" + Enter + "i" + Enter + "o" + Enter + " " + " ");
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(ScreenHas("HauptMenue"));
  // The first network of this run: weights 0.53 and 0.46.
  EXPECT_EQ(ReadBytes("neu.CFG"), FileBytes::LayeredConfigFile(1, 1, 1, {"i", "o"}, {53, 46}));
  // The pattern kept by the clearing and the blank one of the new work file.
  EXPECT_EQ(PatternStore::PatternCount, 2);
  // The new network is written at once, but its patterns exist only in memory until the user saves
  // them, so the two flags differ.
  EXPECT_FALSE(Main::WrkSaved);
  EXPECT_TRUE(Main::CfgSaved);
  EXPECT_EQ(ReadBytes("KelvaSTD.WRK"), OldWork());
}

TEST_F(FilesTest, NeueDateiWithoutConfigurationDeclinedEndsWithZero) {
  Type(
      "N"
      "J"
      "neu" +
      Enter + "N");
  // No "B" or "J" is typed: declining the new network leaves nothing to work with, and the program
  // ends by itself with code 0.
  EXPECT_EQ(Run(), 0);
  EXPECT_FALSE(Exists("neu.CFG"));
}

}  // namespace
}  // namespace progtest
