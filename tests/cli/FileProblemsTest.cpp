// A file that is there but cannot be read (a folder, a FIFO, no permission)
// is named with its reason in both programs, never "nicht gefunden", and
// nothing is created over it; a failed save names its reason too.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/ProgramFixture.h"
#include "tests/cli/CliSupport.h"
#include "tests/support/FaultFiles.h"

namespace {

// Runs the command line program and the full-screen program against paths that exist but cannot be
// read or locked, and against saves that fail, and checks the exit code together with the reason
// in the message. The fixture leaves an intact base "ok", and a test then adds or damages the one
// path it is about. Command line runs go through RunCli, which hands back code and error text.
// Full-screen runs queue their keys with Type, start with Run, and are judged by message_ or by
// the screen. Restart has to come between two full-screen runs in one test.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class FileProblemsTest : public progtest::ProgramTest {
 protected:
  // The base "ok" has 2 inputs and 1 output, so its one pattern carries three values. With both
  // its files valid, a failing run on "ok" points to the other path named in the case.
  void SetUp() override {
    ProgramTest::SetUp();
    WriteNet221("ok", progtest::FirstWeights221);
    progtest::WriteBytes("ok.WRK", FileBytes::WorkFile(2, 1, {{{0, 1, 1}, "eins"}}));
  }
  // A fresh FIFO.
  static void Fifo(const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }
};

TEST_F(FileProblemsTest, TheCliNamesWhyAFileThatIsThereCannotBeRead) {
  std::filesystem::create_directory("ordner.CFG");
  // Opening a FIFO for reading blocks until a writer appears, so a program that opened it before
  // looking at its type would hang here instead of failing.
  Fifo("fifo.CFG");
  // "w" gets a valid configuration so that show comes past it and fails on the work file, which is
  // a folder.
  WriteNet221("w", progtest::FirstWeights221);
  std::filesystem::create_directory("w.WRK");
  std::filesystem::create_directory("daten.csv");
  Fifo("kurve.csv");
  std::filesystem::create_directory("tab.FKT");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  std::vector<Case> cases = {
      {{"show", "ordner"}, "Konfigurationsdatei \"ordner.CFG\" ist ein Ordner"},
      {{"show", "fifo"}, "\"fifo.CFG\" ist keine gewoehnliche Datei"},
      {{"show", "w"}, "Arbeitsdatei \"w.WRK\" ist ein Ordner"},
      {{"import", "ok", "--csv", "daten.csv"}, "CSV-Datei \"daten.csv\" ist ein Ordner"},
      {{"plot", "kurve.csv"}, "\"kurve.csv\" ist keine gewoehnliche Datei"},
      {{"learn", "ok", "--passes", "1", "--rate", "0.5", "--table", "tab.FKT"},
       "Transfertabelle \"tab.FKT\" ist ein Ordner"},
  };
  if (geteuid() != 0) {  // permissions do not hold for root
    progtest::WriteBytes("geheim.csv", "a,b,y,comment\n");
    // Mode 0 takes the read permission from the owner too, while the file itself stays in place.
    chmod("geheim.csv", 0);
    cases.push_back({{"import", "ok", "--csv", "geheim.csv"},
                     "\"geheim.csv\" kann nicht gelesen werden (keine Berechtigung)"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const CliSupport::Result r = CliSupport::RunCli(c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    EXPECT_FALSE(Contains(r.err, "nicht gefunden")) << r.err;
  }
  // The folder must still be a folder: show neither removed it nor put a file in its place.
  EXPECT_TRUE(std::filesystem::is_directory("w.WRK"));
}

// The runs that lock their base say why a base in a folder that is not
// there (or beneath a file) cannot be locked, and write nothing.
TEST_F(FileProblemsTest, TheCliNamesWhyTheFolderOfABaseCannotBeLocked) {
  // The CSV file is readable and well formed, so the lock is what stops the import.
  progtest::WriteBytes("daten.csv", "Eingang A,Eingang B,A XOR B,comment\n0,1,1,eins\n");
  struct Case {
    std::string base;
    std::string reason;
  };
  // Two different causes: "nix" does not exist at all, while "ok.CFG" exists as a regular file and
  // so cannot hold "netz".
  const Case bases[] = {
      {"nix/netz", "(Datei oder Ordner nicht gefunden)"},
      {"ok.CFG/netz", "(ein Teil des Pfades ist kein Ordner)"},
  };
  // The base is left out here and put in by the loop, right after the command word.
  const std::vector<std::vector<std::string>> commands = {
      {"new"},
      {"learn", "--passes", "1", "--rate", "0.5"},
      {"work"},
      {"import", "--csv", "daten.csv"},
  };
  for (const Case& c : bases) {
    // The arguments are taken by value because the insert changes them, and the same list is
    // needed again for the second base. For "nix/netz", {"learn", "--passes", ...} becomes
    // {"learn", "nix/netz", "--passes", ...}.
    for (std::vector<std::string> args : commands) {
      args.insert(args.begin() + 1, c.base);
      SCOPED_TRACE(args[0] + " " + c.base);
      const CliSupport::Result r = CliSupport::RunCli(args);
      EXPECT_EQ(r.code, 2);
      EXPECT_TRUE(Contains(r.err, c.base + ".CFG und sein Ordner lassen sich nicht sperren " +
                                      c.reason + "; es wird nichts geschrieben"))
          << r.err;
    }
  }
  // Neither base may leave a trace: no folder made for the first, no file replaced by a folder for
  // the second.
  EXPECT_FALSE(std::filesystem::exists("nix"));
  EXPECT_TRUE(std::filesystem::is_regular_file("ok.CFG"));
}

// The exit code tells which file stopped the program: 3 for the configuration, 4 for the work
// file, 2 for the transfer table.
TEST_F(FileProblemsTest, TheFullScreenProgramStopsOnAFileThatIsThereButCannotBeRead) {
  const struct {
    std::string base;
    // A plain function pointer is enough since the lambdas capture nothing. A failed ASSERT_EQ
    // inside one leaves just that lambda, not the test.
    void (*make)();
    int code;
    std::string message;
  } cases[] = {
      {"ordner", [] { std::filesystem::create_directory("ordner.CFG"); }, 3,
       "ordner.CFG ist ein Ordner"},
      {"ok",
       [] {
         std::filesystem::remove("ok.WRK");
         ASSERT_EQ(mkfifo("ok.WRK", 0600), 0);
       },
       4, "ok.WRK ist keine gewoehnliche Datei"},
      {"ok",
       [] {
         std::filesystem::remove("ok.WRK");
         std::filesystem::create_directory("ok.WRK");
       },
       4, "ok.WRK ist ein Ordner"},
      {"ok",
       [] {
         // Keep this case last: the check after the loop looks for its reason in message_, which
         // then holds the text of the last run.
         std::filesystem::remove("STANDARD.FKT");
         std::filesystem::create_directory("STANDARD.FKT");
       },
       2, "STANDARD.FKT nicht lesbar."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // The case before may have left a FIFO or a folder under this name. It has to go first,
    // because writing to a FIFO without a reader would block and a folder cannot be written as a
    // file.
    std::filesystem::remove_all("ok.WRK");
    progtest::WriteBytes("ok.WRK", FileBytes::WorkFile(2, 1, {{{0, 1, 1}, "eins"}}));
    c.make();
    Restart();
    EXPECT_EQ(Run({c.base}), c.code);
    EXPECT_TRUE(Contains(message_, " ----- FEHLER : " + c.message)) << message_;
    EXPECT_TRUE(FlowingHas(" ----- FEHLER : ")) << Dump();
    EXPECT_FALSE(Contains(message_, "INTERNER")) << message_;
    EXPECT_FALSE(Contains(message_, "nicht gefunden")) << message_;
  }
  EXPECT_TRUE(Contains(message_, "(ist ein Ordner)")) << message_;
  EXPECT_TRUE(std::filesystem::is_directory("ordner.CFG"));
}

TEST_F(FileProblemsTest, AFailedSaveNamesItsReasonInBothPrograms) {
  // Writes fail from the first one on with a full disk, and go on failing, so a second attempt
  // cannot hide the error.
  FaultFiles::FaultPlan full;
  full.failOp = FaultFiles::FaultOp::Write;
  full.failAt = 1;
  full.failKind = FaultFiles::FaultKind::Enospc;
  full.persistent = true;
  const std::string reason = "(Datentraeger voll)";
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"new", "neu"},
                                             {"learn", "ok", "--passes", "1", "--rate", "0.5"},
                                             {"export", "ok", "--csv", "ok.csv"},
                                             {"import", "ok", "--csv", "in.csv"}}) {
    SCOPED_TRACE(args[0]);
    // Written before the plan is handed to RunCli, so the input of the import is whole and the
    // failure comes from saving.
    progtest::WriteBytes("in.csv", "a,b,y,comment\n0,0,0,\n");
    const CliSupport::Result r = CliSupport::RunCli(args, full);
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(Contains(r.err, reason)) << r.err;
  }
  // The full-screen program: the work file's save.
  Restart();
  // The plan is set after Restart and just before the run it is meant for.
  FaultFiles::SetFaults(full);
  Type(
      "A"
      " "
      "S"
      "J");
  // Run gives -1 when the keys are used up while the program is still open: a failed save does not
  // end it.
  EXPECT_EQ(Run({"ok"}), -1) << Dump();
  // An empty plan switches the faults off again, so they do not reach whatever runs next in this
  // process.
  FaultFiles::SetFaults({});
  EXPECT_TRUE(ScreenHas("Fehler beim Speichern der Datei. " + reason)) << Dump();
}

}  // namespace
