// Names and files as a user on Linux meets them: base names in code page 437
// name UTF-8 files, a file name as the base name, renaming to the same name,
// a work file made for another network, and the rescue of files whose save
// failed when the program leaves them.
#include <string>

#include "tests/app/ProgramFixture.h"

namespace progtest {
namespace {

// "Müller", "Jürgen" and "Ärger" as the program holds them and as the
// files are named on disk.
const std::string MuellerCp = "M\x81ller";
const std::string MuellerUtf8 = "M\xC3\xBCller";
const std::string JuergenCp = "J\x81rgen";
const std::string JuergenUtf8 = "J\xC3\xBCrgen";
const std::string AergerCp = "\x8Erger";
const std::string AergerUtf8 = "\xC3\x84rger";

// Leaving: "Beenden", "Ja", then "Ja" to saving the work file and the key of
// its save window.
const std::string LeaveSavingWork =
    "B"
    "J"
    "J"
    " ";

class RealUseTest : public ProgramTest {
 protected:
  static Bytes OldWork() { return FileBytes::WorkFile(2, 1, {{{0.5f, 1.0f, 0.25f}, "alt"}}); }
  void WriteExample(const std::string& base) {
    WriteNet221(base, FirstWeights221);
    WriteBytes(base + ".WRK", OldWork());
  }
  // A working run with the start values marks the work file unsaved and
  // changes nothing else.
  static std::string Unsave() {
    return "A"
           " ";
  }
  // "Speichern" of the unsaved work file with writes failing once: the
  // message, "Nein" to trying again, the key of the save window.
  static std::string FailedSave() {
    return "S"
           "J" +
           Esc +
           "N"
           " ";
  }
  static void FailFirstWrite() {
    FaultFiles::FaultPlan plan;
    plan.failOp = FaultFiles::FaultOp::Write;
    plan.failAt = 1;
    plan.persistent = false;
    FaultFiles::SetFaults(plan);
  }
};

TEST_F(RealUseTest, UmlautBaseNamesNameUtf8FilesFromStartRenameAndNewFile) {
  // First start with the name on the command line: the network is created
  // and saved as Müller.CFG, the work file as Müller.WRK.
  Type(Create221Keys() + LeaveSavingWork);
  EXPECT_EQ(Run({MuellerUtf8}), 0);
  EXPECT_EQ(ReadBytes(MuellerUtf8 + ".CFG"),
            FileBytes::LayeredConfigFile(2, 2, 1, {"x1", "x2", "y"}, FirstWeights221));
  EXPECT_TRUE(Exists(MuellerUtf8 + ".WRK"));
  EXPECT_FALSE(Exists(MuellerCp + ".CFG"));

  // Opened again, also as completion types it; shown as "Müller".
  Restart();
  Type("D");
  EXPECT_EQ(Run({MuellerUtf8 + ".CFG"}), -1);
  EXPECT_EQ(std::string(Main::BaseFileName), MuellerCp);
  EXPECT_TRUE(Main::CfgSaved);
  EXPECT_TRUE(Main::WrkSaved);
  EXPECT_EQ(Text(2, 8, 6), MuellerCp + " ");

  // "Dateiname" to a typed "Jürgen".
  Restart();
  Type("D" + Repeat(Back, 6) + JuergenCp + Enter +
       "B"
       "J");
  EXPECT_EQ(Run({MuellerUtf8}), 0);
  EXPECT_TRUE(Exists(JuergenUtf8 + ".CFG"));
  EXPECT_TRUE(Exists(JuergenUtf8 + ".WRK"));
  EXPECT_FALSE(Exists(MuellerUtf8 + ".CFG"));

  // "NeueDatei" with a typed "Ärger" creates Ärger.CFG.
  Restart();
  Type(
      "N"
      "J" +
      AergerCp + Enter + Create221Keys());
  EXPECT_EQ(Run({JuergenUtf8}), -1);
  EXPECT_EQ(std::string(Main::BaseFileName), AergerCp);
  EXPECT_TRUE(Exists(AergerUtf8 + ".CFG"));
}

TEST_F(RealUseTest, NameTheCodePageLacksIsRefusedWithUsageCode) {
  WriteExample("netz");
  EXPECT_EQ(Run({"netz\xE2\x82\xAC"}), Main::ExitUsage);
  EXPECT_NE(message_.find("Codeseite 437"), std::string::npos) << message_;
}

TEST_F(RealUseTest, MissingTableNamesThePathTriedAndHowKelvadirIsWritten) {
  WriteExample("KelvaSTD");
  std::filesystem::create_directory("tabellen");
  std::filesystem::rename("STANDARD.FKT", "tabellen/STANDARD.FKT");
  setenv("KELVADIR", "leer", 1);
  EXPECT_EQ(Run(), 2);
  unsetenv("KELVADIR");
  const size_t fatal = message_.find("Programmabbruch.");
  const size_t tried = message_.find("Gesucht wurde: leer/STANDARD.FKT\n");
  EXPECT_NE(fatal, std::string::npos) << message_;
  EXPECT_NE(tried, std::string::npos) << message_;
  EXPECT_LT(fatal, tried);
  EXPECT_NE(message_.find("KELVADIR nennt das Verzeichnis der Datei"), std::string::npos)
      << message_;
  // Only the table's absence says so.
  Restart();
  WriteBytes("KelvaSTD.WRK", {1, 2});
  std::filesystem::rename("tabellen/STANDARD.FKT", "STANDARD.FKT");
  EXPECT_EQ(Run(), 4);
  EXPECT_EQ(message_.find("Gesucht wurde"), std::string::npos) << message_;
}

TEST_F(RealUseTest, BaseNameMayBeAPathOrAFileName) {
  std::filesystem::create_directories("netze/alt");
  WriteExample("netze/alt/xor");
  Type("D" + Repeat(Back, 13) + "neu" + Enter +
       "B"
       "J");
  EXPECT_EQ(Run({"netze/alt/xor.wrk"}), 0);
  // Renamed by the name typed, relative to the current folder.
  EXPECT_EQ(ReadBytes("neu.WRK"), OldWork());
  EXPECT_FALSE(Exists("netze/alt/xor.CFG"));
  EXPECT_FALSE(Exists("netze.CFG"));
}

TEST_F(RealUseTest, DateinameToTheSameNameIsNoErrorAndDropsATypedExtension) {
  WriteExample("KelvaSTD");
  const Bytes cfg = ReadBytes("KelvaSTD.CFG");
  // Confirmed unchanged, or retyped with its extension: nothing to rename.
  Type("D" + Enter + "D" + Repeat(Back, 8) + "KelvaSTD.cfg" + Enter);
  EXPECT_EQ(Run(), -1);
  EXPECT_FALSE(ScreenHas("FEHLER")) << Dump();
  EXPECT_EQ(std::string(Main::BaseFileName), "KelvaSTD");
  EXPECT_EQ(ReadBytes("KelvaSTD.CFG"), cfg);
  EXPECT_EQ(ReadBytes("KelvaSTD.WRK"), OldWork());
  // A new name typed with an extension names the files without it.
  Restart();
  Type("D" + Repeat(Back, 8) + "neu.CFG" + Enter);
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(std::string(Main::BaseFileName), "neu");
  EXPECT_EQ(ReadBytes("neu.CFG"), cfg);
  EXPECT_EQ(ReadBytes("neu.WRK"), OldWork());
  // Esc renames nothing.
  Restart();
  Type("D" + Repeat(Back, 3) + "x" + Esc);
  EXPECT_EQ(Run({"neu"}), -1);
  EXPECT_EQ(std::string(Main::BaseFileName), "neu");
  EXPECT_TRUE(Exists("neu.CFG"));
  EXPECT_FALSE(Exists("x.CFG"));
}

TEST_F(RealUseTest, WorkFileForAnotherNetworkSaysWhatDoesNotFitAndGoesOnWithABlankPattern) {
  WriteNet221("KelvaSTD", FirstWeights221);
  const Bytes wide = FileBytes::WorkFile(3, 3, {{{1, 2, 3, 4, 5, 6}, "breit"}});
  WriteBytes("KelvaSTD.WRK", wide);
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(ScreenHas("Arbeitsdatei passt nicht zum Netz")) << Dump();
  EXPECT_TRUE(ScreenHas("Die Arbeitsdatei hat 3 Eingabe- und 3 Ausgabewerte je Muster (6),"));
  EXPECT_TRUE(ScreenHas("das Netz der CFG-Datei nur 5 Zellen (2 Eingabe-, 1 Ausgabezellen)."));
  EXPECT_FALSE(ScreenHas("INTERNER FEHLER"));

  // After a key the menu works on one blank pattern of the network's counts;
  // leaving without saving keeps the old file.
  Restart();
  Type(" ");
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(ScreenHas("HauptMenue"));
  EXPECT_EQ(PatternStore::PatternCount, 1);
  EXPECT_EQ(NetGlobals::InputCount, 2);
  EXPECT_EQ(NetGlobals::OutputCount, 1);
  EXPECT_FALSE(Main::WrkSaved);
  Restart();
  Type(
      " "
      "B"
      "J"
      "N");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(ReadBytes("KelvaSTD.WRK"), wide);

  // Saved, the blank pattern replaces it.
  Restart();
  Type(" " + LeaveSavingWork);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(ReadBytes("KelvaSTD.WRK"), FileBytes::WorkFile(2, 1, {{{0, 0, 0}, ""}}));
}

TEST_F(RealUseTest, LeavingAfterAFailedSaveWritesTheRescueFiles) {
  WriteExample("KelvaSTD");
  const Bytes cfg = ReadBytes("KelvaSTD.CFG");
  FailFirstWrite();
  Type(Unsave() + FailedSave() +
       "B"
       "J"
       "N");  // "WRK-Datei nicht gesichert. Sichern ?" again: no
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(ReadBytes("KelvaSTD.WRK"), OldWork());
  EXPECT_EQ(ReadBytes("KelvaSTD-Rettung.WRK"), OldWork());
  EXPECT_EQ(ReadBytes("KelvaSTD-Rettung.CFG"), cfg);  // its companion
}

TEST_F(RealUseTest, LeavingWithoutAFailedSaveRescuesNothing) {
  WriteExample("KelvaSTD");
  Type(Unsave() +
       "B"
       "J"
       "N");
  EXPECT_EQ(Run(), 0);
  EXPECT_FALSE(Exists("KelvaSTD-Rettung.WRK"));
  EXPECT_FALSE(Exists("KelvaSTD-Rettung.CFG"));
}

TEST_F(RealUseTest, NeueDateiAfterAFailedSaveRescuesAndSaysWhere) {
  WriteExample("KelvaSTD");
  FailFirstWrite();
  Type(Unsave() +
       "N"
       "J"
       "J" +  // "WRK-Datei nicht gesichert. Sichern ?"
       Esc +  // "Fehler beim Speichern der Datei."
       "N"    // no retry
       " ");
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(ScreenHas("Nicht Gesichertes gerettet als KelvaSTD-Rettung")) << Dump();
  EXPECT_EQ(ReadBytes("KelvaSTD-Rettung.WRK"), OldWork());
}

}  // namespace
}  // namespace progtest
