// kelvaron-cli, every command on small files: output, files, and the
// refusals (exit code, message, and no file touched).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/Cli.h"
#include "files/FileSys.h"
#include "files/TransferFile.h"
#include "network/FixedPoint.h"
#include "screen/Dialogs.h"
#include "screen/Screen.h"
#include "screen/platform/TestConsole.h"
#include "tests/cli/CliSupport.h"
#include "tests/support/FaultFiles.h"

using namespace CliSupport;

namespace {

// An empty part is found in any text, so a case with an empty expected message would pass without
// testing anything.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The three small patterns of the 2-1-1 network used by most tests.
std::vector<FileBytes::Pattern> ThreePatterns() {
  // Each pattern lists the two inputs a and b, then the output y. The comments cover plain text,
  // text that CSV has to quote because of its comma and quotes, and an empty one.
  return {
      {{0.0f, 0.0f, 0.0f}, "null"}, {{0.5f, 1.0f, 0.25f}, "a,b \"q\""}, {{1.0f, 1.0f, 1.0f}, ""}};
}

// Gives each test a complete set to start from: configuration, work file and transfer table, all
// in the test's own folder. A test that needs a broken or different file overwrites one of these
// or adds another base name beside them.
class CliTest : public TempDirTest {
 protected:
  void SetUp() override {
    // The override replaces the inherited SetUp, so it has to call it itself, and does so before
    // any file is put.
    TempDirTest::SetUp();
    Put("net.CFG", SmallConfig());
    Put("net.WRK", FileBytes::WorkFile(2, 1, ThreePatterns()));
    Put("STANDARD.FKT", LearningTable());
    // The base carries no ending. The commands add .CFG and .WRK themselves, and the tests build
    // the expected file names from it in the same way.
    base = Path("net");
    table = Path("STANDARD.FKT");
  }
  std::string base, table;
};

TEST_F(CliTest, HelpOnProgramAndEveryCommand) {
  for (std::string command : {"", "show", "learn", "work", "export", "import", "table", "plot"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> args;
    // With no command name, --help is passed alone and asks for the help of the program itself.
    if (!command.empty()) args.push_back(command);
    args.push_back("--help");
    Result r = RunCli(args);
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(Contains(r.out, "Aufruf: kelvaron-cli")) << r.out;
    EXPECT_TRUE(Contains(r.out, "Rueckgabewert")) << r.out;
    // Requested help is a result and goes to standard output. The same "Aufruf" text after a call
    // without arguments is a refusal and is expected on the error stream with exit code 1.
    EXPECT_EQ(r.err, "");
  }
  // The commands that need the work file say that they refuse without it.
  for (std::string command : {"learn", "work", "export"})
    EXPECT_TRUE(Contains(RunCli({command, "--help"}).out, "fehlt BASE.WRK")) << command;
}

TEST_F(CliTest, WrongUsageGivesExitOneAndTouchesNothing) {
  // Both output paths lie inside the watched folder, so a file created before the arguments were
  // fully checked would show up in the snapshot comparison.
  const std::string e = Path("errors.csv"), t = Path("out.FKT");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The rate needs a digit before the point and at most two after it: "10", "0.505" and ".5" are
  // refused, and so is a decimal comma, which the CSV import does accept in semicolon files. The
  // range 7 to 9 misses all three patterns and is refused, while a range that overlaps them, such
  // as 0 to 9 in the learn test, is cut to fit.
  const std::vector<Case> cases = {
      {{}, "Aufruf: kelvaron-cli"},
      {{"frobnicate"}, "unbekannter Befehl \"frobnicate\""},
      {{"show"}, "BASE fehlt"},
      {{"show", base, "more"}, "zu viele Argumente"},
      {{"show", base, "--bogus"}, "unbekannte Option \"--bogus\""},
      {{"show", std::string(81, 'x')}, "zu lang"},
      {{"learn", base, "--rate", "0.5"}, "--passes N fehlt"},
      {{"learn", base, "--passes", "3"}, "--rate R fehlt"},
      {{"learn", base, "--passes"}, "braucht einen Wert"},
      {{"learn", base, "--passes", "3", "--passes", "4", "--rate", "0.5"}, "doppelt"},
      {{"learn", base, "--passes", "65536", "--rate", "0.5"}, "--passes braucht"},
      {{"learn", base, "--passes", "-1", "--rate", "0.5"}, "--passes braucht"},
      {{"learn", base, "--passes", "3", "--rate", "10"}, "--rate braucht"},
      {{"learn", base, "--passes", "3", "--rate", "0.505"}, "--rate braucht"},
      {{"learn", base, "--passes", "3", "--rate", "1,5"}, "--rate braucht"},
      {{"learn", base, "--passes", "3", "--rate", ".5"}, "--rate braucht"},
      {{"learn", base, "--passes", "3", "--rate", "-0.5"}, "--rate braucht"},
      {{"learn", base, "--passes", "3", "--rate", "0.5", "--from", "x"}, "--from braucht"},
      {{"learn", base, "--passes", "3", "--rate", "0.5", "--to", "99999"}, "--to braucht"},
      {{"learn", base, "--passes", "3", "--rate", "0.5", "--dry-run=1"}, "nimmt keinen Wert"},
      {{"learn", base, "--passes", "3", "--rate", "0.5", "--dry-run", "--errors", e}, "--dry-run"},
      {{"work", base, "--from", "7", "--to", "9", "--table", table}, "kein Muster"},
      {{"export", base}, "--csv DATEI fehlt"},
      {{"import", base}, "--csv DATEI fehlt"},
      {{"table", "-o", t}, "--logistic"},
      {{"table", "--logistic"}, "-o DATEI"},
      {{"table", "--logistic", "--steepness", "0", "-o", t}, "--steepness"},
      {{"table", "--logistic", "--steepness", "nan", "-o", t}, "--steepness"},
      {{"table", "--logistic", "--centre", "abc", "-o", t}, "--centre"},
      {{"table", "--logistic", "stray", "-o", t}, "unerwartetes Argument"},
      {{"plot"}, "DATEI.csv fehlt"},
  };
  // One snapshot serves the whole table, because no case may change anything and each therefore
  // starts from the same files.
  const auto before = Snapshot(dir);
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    Result r = RunCli(c.args);
    // These are EXPECT checks, not ASSERT, so one failing case is reported with its argument line
    // and the remaining cases still run.
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Changes(before, Snapshot(dir)), "");
  }
}

// Exit code 2 means that the arguments were well formed but a file was missing, damaged,
// unsuitable or not writable. Exit code 1 is kept for wrong usage, so a new refusal has to be
// placed in the table it belongs to.
TEST_F(CliTest, FileProblemsGiveExitTwoAndTouchNothing) {
  Put("cfgonly.CFG", SmallConfig());
  // The configuration is cut short while its work file is whole, so the complaint about damage can
  // only concern the configuration.
  Put("cut.CFG", SmallConfig().substr(0, 30));
  Put("cut.WRK", FileBytes::WorkFile(2, 1, ThreePatterns()));
  Put("cutw.CFG", SmallConfig());
  // The reverse case: a whole configuration with a cut work file. The head takes 10 bytes and each
  // value 4, so 20 bytes end inside the third value of the first pattern, which occupies bytes 18
  // to 21.
  Put("cutw.WRK", FileBytes::WorkFile(2, 1, ThreePatterns()).substr(0, 20));
  Put("wide.CFG", SmallConfig());
  Put("wide.WRK", FileBytes::WorkFile(3, 2, {{{1, 2, 3, 4, 5}, ""}}));  // 5 values, 4 cells
  Put("empty.CFG", SmallConfig());
  // A work file that exists but holds no pattern gets its own message, different from that for a
  // missing file.
  Put("empty.WRK", FileBytes::WorkFile(2, 1, {}));
  Put("bad.csv", "pass,error\n1,0.50\n2,zwei\n");
  // The folder "nodir" is never created, so any attempt to write this path fails.
  const std::string missingDir = Path("nodir/x");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<std::string> learnArgs = {"--passes", "2", "--rate", "0.5", "--table", table};
  // Builds a learn call whose options are all valid, so that the files behind the given base name
  // are the one thing left to refuse.
  auto learn = [&](const std::string& b) {
    std::vector<std::string> a = {"learn", Path(b)};
    a.insert(a.end(), learnArgs.begin(), learnArgs.end());
    return a;
  };
  // A base typed with its ending is treated like one without: "none.CFG" is reported as
  // "none.CFG", not "none.CFG.CFG". In the last case the learning itself could succeed, but an
  // error file that cannot be written must also keep the new weights from being saved.
  const std::vector<Case> cases = {
      {{"show", Path("none")}, "\"" + Path("none") + ".CFG\" nicht gefunden"},
      {{"show", Path("none.CFG")}, "\"" + Path("none") + ".CFG\" nicht gefunden"},
      {{"show", Path("cut")}, "beschaedigt"},
      {learn("cfgonly"), "Arbeitsdatei \"" + Path("cfgonly") + ".WRK\" nicht gefunden"},
      {{"work", Path("cfgonly"), "--table", table}, "nicht gefunden"},
      {{"export", Path("cfgonly"), "--csv", Path("x.csv")}, "nicht gefunden"},
      {learn("cutw"), "unvollstaendig"},
      {learn("wide"), "passt nicht zum Netz"},
      {learn("empty"), "keine Muster"},
      {{"work", Path("empty"), "--table", table}, "keine Muster"},
      {{"learn", base, "--passes", "2", "--rate", "0.5", "--table", Path("no.FKT")},
       "Transfertabelle"},
      {{"export", base, "--csv", missingDir}, "kann nicht geschrieben werden"},
      {{"import", base, "--csv", Path("none.csv")}, "nicht gefunden"},
      {{"table", "--logistic", "-o", missingDir}, "kann nicht geschrieben werden"},
      {{"plot", Path("none.csv")}, "nicht gefunden"},
      {{"plot", Path("bad.csv")}, "Zeile 3"},
      {{"learn", base, "--passes", "2", "--rate", "0.5", "--table", table, "--errors", missingDir},
       "Fehlerdatei"},
  };
  // Taken after the prepared files are in place, so they do not count as changes made by a
  // command.
  const auto before = Snapshot(dir);
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    Result r = RunCli(c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    EXPECT_EQ(Changes(before, Snapshot(dir)), "");
  }
  // Without --table the table is "STANDARD.FKT" in the folder KELVADIR
  // names.
  std::filesystem::create_directory(Path("leer"));
  // A fresh snapshot, because the folder just created was not there when the first one was taken.
  const auto withFolder = Snapshot(dir);
  for (const std::string& folder : {Path("leer"), Path("leer/")}) {
    // The last argument 1 makes setenv replace an existing value. Without it the second turn would
    // keep the folder of the first.
    setenv("KELVADIR", folder.c_str(), 1);
    Result r = RunCli({"learn", base, "--passes", "2", "--rate", "0.5"});
    EXPECT_EQ(r.code, 2);
    // Both spellings of the folder must lead to the same path with a single slash before the file
    // name.
    EXPECT_TRUE(Contains(r.err, "\"" + Path("leer/STANDARD.FKT") + "\" nicht gefunden")) << r.err;
    EXPECT_EQ(Changes(withFolder, Snapshot(dir)), "");
  }
  // With or without the last slash, KELVADIR finds the table in it.
  for (const std::string& folder : {dir, dir + "/"}) {
    setenv("KELVADIR", folder.c_str(), 1);
    Result r = RunCli({"work", base, "--csv", "-"});
    EXPECT_EQ(r.code, 0) << folder << ": " << r.err;
  }
}

// A save that breaks off must leave neither a damaged old file nor a partial new one. The
// arguments are valid throughout, so each failure comes from the fault plan.
TEST_F(CliTest, FailedSavesLeaveEveryFileAsItWas) {
  const auto before = Snapshot(dir);
  struct Case {
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {{"learn", base, "--passes", "2", "--rate", "0.5", "--table", table}},
      {{"learn", base, "--passes", "2", "--rate", "0.5", "--table", table, "--errors",
        Path("e.csv")}},
      {{"work", base, "--table", table}},
      {{"export", base, "--csv", Path("x.csv")}},
      {{"table", "--logistic", "-o", Path("t.FKT")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    // Several budgets move the point at which writing gives out. The learn case with --errors has
    // two files to write, and a failure must leave both the configuration and the folder as they
    // were.
    for (long budget : {0L, 7L, 30L}) {
      FaultFiles::FaultPlan plan;
      plan.writeBudget = budget;
      Result r = RunCli(c.args, plan);
      EXPECT_EQ(r.code, 2) << r.err;
      EXPECT_EQ(Changes(before, Snapshot(dir)), "");
    }
  }
  // The same with the CSV to import.
  Put("in.csv", "a,b,y,comment\n1,2,3,x\n");
  // The import case stands apart because its input file has to exist first. The new snapshot
  // includes that file, so only what the import itself does can count as a change.
  const auto withCsv = Snapshot(dir);
  FaultFiles::FaultPlan plan;
  plan.writeBudget = 12;
  Result r = RunCli({"import", base, "--csv", Path("in.csv")}, plan);
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(Changes(withCsv, Snapshot(dir)), "");
}

// Standard output is named as such, never as "CSV-Datei die Standardausgabe"
// or as a file "-".
TEST_F(CliTest, OutputThatCannotBeWrittenIsAFileError) {
  // This device can be opened for writing, but each write to it fails as if the disk were full.
  // Systems without it skip the test.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  Put("e.csv", "pass,error\n1,0.50\n2,0.25\n");
  const auto before = Snapshot(dir);
  // The first element spells out its type so that the compiler can deduce the element type of the
  // list; the bare braces after it could not supply it. The learn case also requires that net.CFG
  // stays unchanged when the curve cannot be printed.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"show", base},
        {"learn", base, "--passes", "300", "--rate", "0.5", "--table", table},
        {"--help"},
        {"export", base, "--csv", "-"},
        {"work", base, "--csv", "-", "--table", table},
        {"draw", base, "-o", "-"},
        {"plot", Path("e.csv"), "--svg", "-"},
        {"table", "--logistic", "-o", "-"}}) {
    SCOPED_TRACE(args[0]);
    // The empty plan injects no faults, so the failure comes from the output path given as the
    // third argument.
    Result r = RunCli(args, {}, "/dev/full");
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(Contains(r.err, "kelvaron-cli: die Standardausgabe kann nicht geschrieben werden"))
        << r.err;
    EXPECT_EQ(Changes(before, Snapshot(dir)), "");
  }
}

TEST_F(CliTest, ShowAndWorkCsvWriteEveryValueWithTwoPlaces) {
  // Values as the programs hold them: typed, from a working run, from an
  // import, and ones between two hundredths; each shows as the pattern
  // editor shows it.
  const struct {
    // The display is neither rounding to the nearest hundredth nor plain cutting: 0.999 shows as
    // 0.99, yet 0.58999997 shows as 0.59. Values that come out as zero, such as -0.004 and -0.0,
    // show no minus sign.
    float value;
    const char* text;
  } cases[] = {
      {0.0f, "0.00"},       {0.5f, "0.50"},    {0.53f, "0.53"},   {0.58999997f, "0.59"},
      {0.999f, "0.99"},     {-0.004f, "0.00"}, {-1.25f, "-1.25"}, {12.5f, "12.50"},
      {-326.0f, "-326.00"}, {1e-40f, "0.00"},  {-0.0f, "0.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The value is both the first input and the output, with a fixed 1.00 between them, so one
    // pattern checks the columns on both sides of the bar.
    Put("net.WRK", FileBytes::WorkFile(2, 1, {{{c.value, 1.0f, c.value}, "k"}}));
    Result shown = RunCli({"show", base});
    ASSERT_EQ(shown.code, 0) << shown.err;
    // The lists of cells and connections also have rows that start with 1. Searching from the end
    // finds the pattern row, which comes last.
    const std::string row = shown.out.substr(shown.out.rfind("     1  "));
    EXPECT_TRUE(Contains(row, std::string(" ") + c.text + "  1.00  |")) << row;
    EXPECT_TRUE(Contains(row, std::string("|  ") + c.text + "  |  k")) << row;
    Result worked = RunCli({"work", base, "--csv", "-", "--table", table});
    ASSERT_EQ(worked.code, 0) << worked.err;
    // The leading line break ties the match to the start of a row below the header. The stored
    // output follows the inputs, and the comma after it shows that further columns come next.
    EXPECT_TRUE(Contains(worked.out, std::string("\n1,") + c.text + ",1.00," + c.text + ","))
        << worked.out;
  }
}

TEST_F(CliTest, ShowPrintsNetworkAndPatterns) {
  Result r = RunCli({"show", base});
  EXPECT_EQ(r.code, 0) << r.err;
  // The whole text is compared, so a change to a heading, a column width or a blank breaks this
  // test even if the values are right. The hidden cell has no name, and a row with an empty
  // comment still ends in the separator and its blanks.
  EXPECT_EQ(r.out, "Konfigurationsdatei: " + base +
                       ".CFG\n"
                       "Zellen: 4 (2 Eingabe, 1 verborgen, 1 Ausgabe)\n"
                       "\n"
                       "  Zelle  Art       Name\n"
                       "      1  Eingabe   a\n"
                       "      2  Eingabe   b\n"
                       "      3  verborgen\n"
                       "      4  Ausgabe   y\n"
                       "\n"
                       "Verbindungen: 3\n"
                       "    von   nach   Gewicht\n"
                       "      1      3      0.50\n"
                       "      2      3     -0.25\n"
                       "      3      4      1.00\n"
                       "\n"
                       "Arbeitsdatei: " +
                       base +
                       ".WRK\n"
                       "Muster: 3\n"
                       "\n"
                       "    Nr     a     b  |     y  |  Kommentar\n"
                       "     1  0.00  0.00  |  0.00  |  null\n"
                       "     2  0.50  1.00  |  0.25  |  a,b \"q\"\n"
                       "     3  1.00  1.00  |  1.00  |  \n");
  EXPECT_EQ(r.err, "");

  // For show, a missing work file is merely noted and the exit code stays 0, whereas learn, work
  // and export refuse without it.
  std::remove(Path("net.WRK").c_str());
  r = RunCli({"show", base});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(Contains(r.out, "Arbeitsdatei: " + base + ".WRK (nicht vorhanden)\n")) << r.out;
}

TEST_F(CliTest, ExportWritesCsvThatImportReadsBackBitForBit) {
  const std::string full(80, 'z');
  // The comments hold a line break, the full 80 characters that import accepts, and quotes with a
  // comma. Among the values, 1/3 has no exact decimal form and -0.0 differs from 0.0 only in its
  // sign bit.
  std::vector<FileBytes::Pattern> patterns = {{{0.1f, -3.25f, 1e-7f}, "two\nlines"},
                                              {{1.0f / 3.0f, 326.0f, -0.0f}, full},
                                              {{0.0f, 9.99f, 0.5f}, "say \"hi\", then go"}};
  const std::string wrk = FileBytes::WorkFile(2, 1, patterns);
  Put("net.WRK", wrk);
  Result r = RunCli({"export", base, "--csv", Path("p.csv")});
  ASSERT_EQ(r.code, 0) << r.err;
  // Numbers are written with enough digits to find the same float again and no more: 0.1 stays
  // "0.1", one third needs "0.33333334", and negative zero keeps its sign as "-0".
  EXPECT_EQ(Get("p.csv"),
            "a,b,y,comment\n"
            "0.1,-3.25,1e-07,\"two\nlines\"\n"
            "0.33333334,326,-0," +
                full +
                "\n"
                "0,9.99,0.5,\"say \"\"hi\"\", then go\"\n");
  // Importing it into a fresh base gives the same work file.
  Put("copy.CFG", SmallConfig());
  // The base "copy" has a configuration but no work file, so the import has to create one.
  // Comparing whole files then covers the head and the comments as well as the values.
  r = RunCli({"import", Path("copy"), "--csv", Path("p.csv")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Get("copy.WRK"), wrk);
}

TEST_F(CliTest, ImportTakesRfc4180Csv) {
  const std::string full(80, 'k');
  // The byte order mark is a literal of its own, because a hex escape takes in as many hex digits
  // as follow and would swallow the "a" of the header. The input also has blanks around a number,
  // a plus sign, an exponent, doubled quotes and an empty last line, which is ignored; an empty
  // line between rows is refused.
  Put("in.csv",
      "\xEF\xBB\xBF"
      "a,b,y,comment\r\n"
      " 1 ,+0.5,-2e-1,\"x, y\"\r\n"
      "0.25,1,0,\"\"\"quoted\"\"\"\r\n"
      "3,4,5," +
          full +
          "\r\n"
          "\r\n");
  Result r = RunCli({"import", base, "--csv", Path("in.csv")});
  ASSERT_EQ(r.code, 0) << r.err;
  // The three imported patterns replace those of the fixture; they are not added to them.
  EXPECT_EQ(Get("net.WRK"), FileBytes::WorkFile(2, 1,
                                                {{{1.0f, 0.5f, -0.2f}, "x, y"},
                                                 {{0.25f, 1.0f, 0.0f}, "\"quoted\""},
                                                 {{3.0f, 4.0f, 5.0f}, full}}));
  // Without an existing work file, and with quoted cell names.
  Put("q.CFG", FileBytes::LayeredConfigFile(1, 1, 1, {"in,1", "o\"ut"}, {10, 20}));
  // The header names the input and output cells but not the hidden one, so this network needs two
  // value columns. The quoted names must match the stored names once the quoting is undone.
  Put("q.csv", "\"in,1\",\"o\"\"ut\",comment\n7,8,\n");
  r = RunCli({"import", Path("q"), "--csv", Path("q.csv")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Get("q.WRK"), FileBytes::WorkFile(1, 1, {{{7.0f, 8.0f}, ""}}));
}

TEST_F(CliTest, ImportTakesWhatASpreadsheetWritesAndExportStaysAsItWas) {
  // The same two patterns in the layouts a spreadsheet may write; each
  // gives the same work file, and its export is the one comma layout.
  const std::string wrk =
      FileBytes::WorkFile(2, 1, {{{0.5f, 1.0f, -0.25f}, "x"}, {{1.5f, 0.0f, 0.0f}, ""}});
  const std::string exported = "a,b,y,comment\n0.5,1,-0.25,x\n1.5,0,0,\n";
  // A semicolon as separator leaves the comma free as decimal sign, so "0,5;1" gives 0.5 and 1.
  // With commas as separators only the point can mark decimals.
  const struct {
    const char* layout;
    std::string csv;
  } cases[] = {
      {"semicolons and decimal commas, BOM, CRLF",
       "\xEF\xBB\xBF"
       "a;b;y;comment\r\n0,5;1;-0,25;x\r\n1,5;0;0;\r\n"},
      {"semicolons and decimal points", "a;b;y;comment\n0.5;1;-0.25;x\n1.5;0;0;\n"},
      {"blanks around names and values", "a , b ,y , comment\n 0.5, 1 ,-0.25 ,x\n1.5 , 0,0,\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    Put("in.csv", c.csv);
    Result r = RunCli({"import", base, "--csv", Path("in.csv")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Get("net.WRK"), wrk);
    // The export does not remember the layout that was imported, so the expected text is the same
    // in each turn.
    r = RunCli({"export", base, "--csv", "-"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, exported);
  }
  // Without the comment column every comment is empty.
  Put("in.csv", "a;b;y\n0,5;1;-0,25\n1,5;0;0\n");
  Result r = RunCli({"import", base, "--csv", Path("in.csv")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Get("net.WRK"),
            FileBytes::WorkFile(2, 1, {{{0.5f, 1.0f, -0.25f}, ""}, {{1.5f, 0.0f, 0.0f}, ""}}));
  // A number too small for a Real has no hundredth: it arrives as 0.
  Put("in.csv", "a,b,y\n1e-46,-1e-50,0\n");
  // Both numbers lie below the smallest float, about 1.4e-45. Even -1e-50 has to arrive as
  // positive zero, because the byte comparison would notice a sign bit.
  r = RunCli({"import", base, "--csv", Path("in.csv")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Get("net.WRK"), FileBytes::WorkFile(2, 1, {{{0.0f, 0.0f, 0.0f}, ""}}));
}

TEST_F(CliTest, NamesAndCommentsAreUtf8OutsideAndCodePage437Inside) {
  // "Größe" as the full-screen program stores it: G r 94h E1h e.
  const std::string stored =
      "Gr\x94\xE1"
      "e";
  Put("u.CFG", FileBytes::LayeredConfigFile(1, 1, 1, {stored, "y"}, {10, 20}));
  Put("u.WRK", FileBytes::WorkFile(1, 1, {{{1.0f, 0.0f}, "sch\x94n"}}));
  Result r = RunCli({"export", Path("u"), "--csv", Path("u.csv")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Get("u.csv"), "Gr\u00f6\u00dfe,y,comment\n1,0,sch\u00f6n\n");
  r = RunCli({"show", Path("u")});
  EXPECT_TRUE(Contains(r.out, "Gr\u00f6\u00dfe")) << r.out;
  // Back in: the UTF-8 comment becomes code page 437 again.
  Put("u.csv", "Gr\u00f6\u00dfe,y,comment\n1,0,\u00c4rger \u00df\n");
  // The header is matched after conversion: the UTF-8 name in the CSV file has to equal the stored
  // cell name, which is in code page 437.
  r = RunCli({"import", Path("u"), "--csv", Path("u.csv")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Get("u.WRK"), FileBytes::WorkFile(1, 1, {{{1.0f, 0.0f}, "\x8Erger \xE1"}}));
  // A character the code page lacks, or bytes that are not UTF-8, are refused.
  const std::string before = Get("u.WRK");
  // The euro sign is valid UTF-8 but has no place in code page 437, and the byte FF cannot occur
  // in UTF-8 at all. Both lead to the same message, and the earlier work file survives.
  for (const std::string& comment : {std::string("5 \u20ac"), std::string("\xFF")}) {
    Put("u.csv", "Gr\u00f6\u00dfe,y,comment\n1,0," + comment + "\n");
    r = RunCli({"import", Path("u"), "--csv", Path("u.csv")});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(Contains(r.err, "nicht darstellbar")) << r.err;
    EXPECT_EQ(Get("u.WRK"), before);
  }
}

TEST_F(CliTest, ImportTakesDecimalsOfTwoPlacesAsExactlyThoseHundredths) {
  // The nearest float to 0.53 reads as 52 hundredths; typed with two places
  // it arrives as 53. More places or an exponent give the nearest float.
  Put("in.csv",
      "a,b,y,comment\n"
      "0.53,1.13,-2.07,x\n"
      "0.5,326,-326.00,y\n"
      "0.525,5.3e-1,.5,z\n");
  Result r = RunCli({"import", base, "--csv", Path("in.csv")});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string wrk = Get("net.WRK");
  // Reads one float straight from the file bytes; pattern and value both count from 1.
  auto value = [&](int pattern, int v) {
    float f = 0;
    // The head takes 10 bytes, and a pattern takes three floats plus 2 bytes for its comment, so
    // value(2, 1) starts at 10 + 14 = 24. This stride holds only while each comment in the CSV
    // above is one character long.
    std::memcpy(&f, wrk.data() + 10 + (pattern - 1) * (3 * 4 + 2) + (v - 1) * 4, 4);
    return f;
  };
  // The expected hundredths. "0.53" gives 53, but "5.3e-1" gives 52, because the exponent form
  // takes the nearest float, which lies just below 0.53. In the same way "0.525" is cut to 52.
  const int expected[3][3] = {{53, 113, -207}, {50, 32600, -32600}, {52, 52, 50}};
  for (int p = 1; p <= 3; ++p) {
    for (int v = 1; v <= 3; ++v) {
      EXPECT_EQ(FixedPoint::RealToFixed(value(p, v)), expected[p - 1][v - 1])
          << "pattern " << p << " value " << v;
    }
  }
  EXPECT_EQ(value(2, 1), 0.5f);
  // Three places are kept as the nearest float and are not reduced to hundredths on import.
  EXPECT_EQ(value(3, 1), 0.525f);
  // Exported again, every value reads back to the same bits.
  r = RunCli({"export", base, "--csv", Path("out.csv")});
  ASSERT_EQ(r.code, 0) << r.err;
  Put("copy.CFG", SmallConfig());
  r = RunCli({"import", Path("copy"), "--csv", Path("out.csv")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Get("copy.WRK"), wrk);
}

TEST_F(CliTest, ImportRefusesBadCsvAndWritesNothing) {
  std::string rows21;
  // One row more than the 20 patterns that the message names as the limit.
  for (int k = 0; k < 21; ++k) rows21 += "1,2,3,x\n";
  struct Case {
    std::string csv;
    std::string message;
  };
  // A value has to be a finite number between -326.00 and 326.00. 1e38 fits into a float, 1e39
  // does not, and both get the same range message, while a written "inf" or "nan" counts as no
  // number. The last case gives its length of 26, since a string built from the bare literal would
  // end at the NUL inside it.
  const std::vector<Case> cases = {
      {"", "leer"},
      {"a,b,comment\n1,2,x\n", "Kopfzeile hat 3 Spalten statt 4"},
      {"a,c,y,comment\n1,2,3,x\n", "\"c\" statt des Zellnamens \"b\""},
      {"a,b,y,Kommentar\n1,2,3,x\n", "\"comment\""},
      {"a,b,y,comment\n", "keine Musterzeile"},
      {"a,b,y,comment\n1,2,3,x\n1,2,x\n", "Zeile 3: 3 Spalten statt 4"},
      {"a,b,y,comment\n1,2,3,x,extra\n", "Zeile 2: 5 Spalten statt 4"},
      {"a,b,y,comment\n1,2,3,x\n\n1,2,3,x\n", "Zeile 3: 1 Spalten statt 4"},
      {"a,b,y,comment\n1,abc,3,x\n", "Zeile 2, Spalte 2 (b): \"abc\" ist keine Zahl"},
      {"a,b,y,comment\n1,,3,x\n", "\"\" ist keine Zahl"},
      {"a,b,y,comment\n1,2,nan,x\n", "\"nan\" ist keine Zahl"},
      {"a,b,y,comment\n1,2,inf,x\n", "\"inf\" ist keine Zahl"},
      {"a,b,y,comment\n1,2,1e99,x\n", "\"1e99\" liegt ausserhalb"},
      {"a,b,y,comment\n1,2,1e39,x\n", "Zeile 2, Spalte 3 (y): \"1e39\" liegt ausserhalb"},
      {"a,b,y,comment\n1,-1e39,3,x\n", "\"-1e39\" liegt ausserhalb"},
      {"a,b,y,comment\n1,2,1e38,x\n", "\"1e38\" liegt ausserhalb"},
      {"a,b,y,comment\n1,2,0x10,x\n", "\"0x10\" ist keine Zahl"},
      {"a,b,y,comment\n1,2,3,x\n1,326.01,3,x\n",
       "Zeile 3, Spalte 2 (b): \"326.01\" liegt ausserhalb von -326.00 .. 326.00"},
      {"a,b,y,comment\n-400,2,3,x\n", "Zeile 2, Spalte 1 (a): \"-400\" liegt ausserhalb"},
      {"a,b,y,comment\n1,2, 1e30 ,x\n", "\"1e30\" liegt ausserhalb"},
      {"a,b,y,comment\n1,2,-INF,x\n", "Zeile 2, Spalte 3 (y): \"-INF\" ist keine Zahl"},
      {"a,b,y,comment\n1,2,NaN,x\n", "Zeile 2, Spalte 3 (y): \"NaN\" ist keine Zahl"},
      {"a,b,y,comment\n1,2,3 4,x\n", "\"3 4\" ist keine Zahl"},
      {"a,b,y,comment\n" + rows21, "21 Musterzeilen, hoechstens 20"},
      {"a,b,y,comment\n1,2,3," + std::string(81, 'c') + "\n", "81 Zeichen, hoechstens 80"},
      {"a,b,y,comment\n1,2,3,\"open\n", "Zeile 2: Anfuehrungszeichen nicht geschlossen"},
      {"a,b,y,comment\n1,2,3,ab\"c\n", "mitten in einem Feld"},
      {"a,b,y,comment\n1,2,3,\"ab\"c\n", "kein Komma"},
      {std::string("a,b,y,comment\n1,2,3,\"a\0b\"\n", 26), "NUL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.csv);
    Put("in.csv", c.csv);
    // Taken anew in each turn and after the CSV is put, because that file differs from case to
    // case.
    const auto before = Snapshot(dir);
    Result r = RunCli({"import", base, "--csv", Path("in.csv")});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    EXPECT_EQ(Changes(before, Snapshot(dir)), "");
  }
}

TEST_F(CliTest, LearnPrintsEachPassAndSavesTheConfiguration) {
  const std::string cfg = Get("net.CFG");
  const std::vector<std::string> common = {"--passes", "5", "--rate", "0.50", "--table", table};
  auto learn = [&](std::vector<std::string> extra) {
    std::vector<std::string> a = {"learn", base};
    a.insert(a.end(), common.begin(), common.end());
    a.insert(a.end(), extra.begin(), extra.end());
    return RunCli(a);
  };

  // --dry-run: the curve, but no file written.
  Result dry = learn({"--dry-run"});
  ASSERT_EQ(dry.code, 0) << dry.err;
  EXPECT_EQ(Get("net.CFG"), cfg);
  std::vector<std::string> lines;
  // Collects the lines that end in a line break. Text left over without one would not be counted.
  for (size_t a = 0, b; (b = dry.out.find('\n', a)) != std::string::npos; a = b + 1)
    lines.push_back(dry.out.substr(a, b - a));
  // The header and one line for each of the five passes.
  ASSERT_EQ(lines.size(), 6u) << dry.out;
  EXPECT_EQ(lines[0], "pass,error,mse,maxdev");
  for (size_t k = 1; k < lines.size(); ++k) {
    const std::string prefix = std::to_string(k) + ",";
    EXPECT_EQ(lines[k].rfind(prefix, 0), 0u) << lines[k];
    const std::string value = lines[k].substr(prefix.size());
    // Secures the index below, which looks for a point three characters from the end and so checks
    // that the last column has two places.
    ASSERT_GE(value.size(), 4u);
    EXPECT_EQ(value[value.size() - 3], '.') << value;
  }
  EXPECT_FALSE(Contains(dry.err, "Lernen [")) << "progress bar on a file";

  // The real run prints the same curve and changes only the weights.
  Result real = learn({});
  ASSERT_EQ(real.code, 0) << real.err;
  EXPECT_EQ(real.out, dry.out);
  const std::string learnt = Get("net.CFG");
  ASSERT_EQ(learnt.size(), cfg.size());
  // The first 32 bytes must survive learning and the size must not change, so a difference can
  // only lie in what follows them.
  EXPECT_EQ(learnt.substr(0, 32), cfg.substr(0, 32));
  // Without a real change here, the later comparisons with the learnt file could pass although
  // nothing had been learnt.
  EXPECT_NE(learnt, cfg);

  // --errors: the curve goes into the file, standard output stays empty.
  Put("net.CFG", cfg);
  // The original configuration was put back first. Otherwise the run would go on from the learnt
  // weights and give a different curve.
  Result toFile = learn({"--errors", Path("curve.csv")});
  ASSERT_EQ(toFile.code, 0) << toFile.err;
  EXPECT_EQ(toFile.out, "");
  EXPECT_EQ(Get("curve.csv"), dry.out);
  EXPECT_EQ(Get("net.CFG"), learnt);

  // A range beyond the patterns is bounded as in the full-screen program.
  Put("net.CFG", cfg);
  // The range 0 to 9 is cut to 1 to 3, which is the whole work file, so curve and weights must
  // equal those of the run without a range. The message is a notice, and the exit code stays 0.
  Result bounded = learn({"--from", "0", "--to", "9"});
  ASSERT_EQ(bounded.code, 0) << bounded.err;
  EXPECT_TRUE(Contains(bounded.err, "auf die Muster 1 bis 3 begrenzt")) << bounded.err;
  EXPECT_EQ(bounded.out, dry.out);
  EXPECT_EQ(Get("net.CFG"), learnt);

  // Zero passes: nothing learnt, the file is written unchanged.
  Put("net.CFG", cfg);
  Result none = RunCli({"learn", base, "--passes", "0", "--rate", "0.5", "--table", table});
  ASSERT_EQ(none.code, 0) << none.err;
  EXPECT_EQ(none.out, "pass,error,mse,maxdev\n");
  EXPECT_EQ(Get("net.CFG"), cfg);
}

TEST_F(CliTest, LearnDrawsProgressOnlyOnATerminal) {
  // A pseudo terminal gives the command a real terminal to write to, while the test reads the text
  // back from the master side. O_NOCTTY keeps it from becoming the controlling terminal of the
  // test process. The slave can be opened only after grantpt and unlockpt.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  std::FILE* terminal = fdopen(slave, "w");
  ASSERT_NE(terminal, nullptr);

  // argv needs writable character pointers, so each argument lives in a named string that outlasts
  // the call to Run.
  std::string a0 = "kelvaron-cli", a1 = "learn", a3 = "--passes", a4 = "20", a5 = "--rate",
              a6 = "0.5", a7 = "--table", a9 = "--dry-run";
  std::vector<char*> argv = {a0.data(), a1.data(), base.data(), a3.data(),    a4.data(),
                             a5.data(), a6.data(), a7.data(),   table.data(), a9.data()};
  std::FILE* out = std::tmpfile();
  // Only the error stream is the terminal; the curve goes to a temporary file. This shows that the
  // progress bar depends on the error stream and not on standard output.
  Cli::Out = out;
  Cli::Err = terminal;
  Main::Reset();
  int code = Cli::Run(static_cast<int>(argv.size()), argv.data());
  Cli::Reset();
  // Closing writes out what is still buffered for the terminal, so it has to come before the
  // master side is read.
  std::fclose(terminal);
  std::fclose(out);
  EXPECT_EQ(code, 0);
  std::string shown;
  char buf[4096];
  // Without this the last read could wait forever for more text. Now the loop ends as soon as
  // nothing is left or the read fails.
  fcntl(master, F_SETFL, O_NONBLOCK);
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;)
    shown.append(buf, static_cast<size_t>(n));
  close(master);
  // The carriage return lets the bar be redrawn on the same line. At 20 of 20 passes it shows 20
  // marks.
  EXPECT_TRUE(Contains(shown, "\rLernen [####################")) << shown;
  EXPECT_TRUE(Contains(shown, "] 20/20")) << shown;
}

TEST_F(CliTest, WorkWritesTheNetworkOutputsIntoTheRange) {
  Put("STANDARD.FKT", IdentityTable());
  // With the identity table: hidden = 0.50 a - 0.25 b (each product
  // truncated, negative sums give 0), output = hidden.
  Put("net.WRK", FileBytes::WorkFile(2, 1,
                                     {{{1.0f, 0.0f, 9.0f}, "p1"},
                                      {{0.5f, 1.0f, 9.0f}, "p2"},
                                      {{1.0f, 1.0f, 9.0f}, "p3"},
                                      {{2.0f, 0.5f, 9.0f}, "p4"}}));
  // For p4 the hidden cell gets 0.50 * 2.00 = 1.00 less 0.25 * 0.50 = 0.125, cut to 0.12, which
  // leaves 0.88. For p2 the two products cancel to 0.00. p1 lies outside the range and keeps its
  // old 9.
  const std::string expected = FileBytes::WorkFile(2, 1,
                                                   {{{1.0f, 0.0f, 9.0f}, "p1"},
                                                    {{0.5f, 1.0f, 0.0f}, "p2"},
                                                    {{1.0f, 1.0f, 25 / 100.0f}, "p3"},
                                                    {{2.0f, 0.5f, 88 / 100.0f}, "p4"}});
  const std::string cfg = Get("net.CFG");
  // The range is given backwards and must be taken as 2 to 4.
  Result r = RunCli({"work", base, "--from", "4", "--to", "2", "--table", table});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Get("net.WRK"), expected);
  EXPECT_EQ(Get("net.CFG"), cfg);
  // Without a range every pattern is worked.
  r = RunCli({"work", base, "--table", table});
  ASSERT_EQ(r.code, 0) << r.err;
  // The 12 bytes after the head are the three values of the first pattern. Its output, untouched
  // in the first run, now becomes 0.50 * 1.00 = 0.5.
  EXPECT_EQ(Get("net.WRK").substr(10, 12),
            FileBytes::WorkFile(2, 1, {{{1.0f, 0.0f, 0.5f}, ""}}).substr(10, 12));
}

TEST_F(CliTest, TableWritesTheLogisticTable) {
  // The defaults give the shipped table.
  Result r = RunCli({"table", "--logistic", "-o", Path("a.FKT")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Get("a.FKT"), TransferFile::LogisticTableBytes({0.60, 3.0}));
  EXPECT_EQ(Get("a.FKT").size(), 2416u);
  const std::string shipped = std::string(KELVARON_SOURCE_DIR) + "/example/STANDARD.FKT";
  // The comparison with the example file is an extra and is left out where that file cannot be
  // read.
  if (access(shipped.c_str(), R_OK) == 0) {
    EXPECT_EQ(Get("a.FKT"), ReadFile(shipped));
  }
  // Covers the other spellings of the options: a value joined with "=", the long --output, and a
  // negative value that must not be mistaken for an option.
  r = RunCli(
      {"table", "--logistic", "--centre", "-0.5", "--steepness=2.5", "--output", Path("b.FKT")});
  ASSERT_EQ(r.code, 0) << r.err;
  TransferFile::LogisticShape shape;
  shape.centre = -0.5;
  shape.steepness = 2.5;
  EXPECT_EQ(Get("b.FKT"), TransferFile::LogisticTableBytes(shape));
}

// Display columns of UTF-8 text (one per code point).
size_t Columns(const std::string& line) {
  // Continuation bytes of UTF-8 have the top bits 10 and are not counted, so the three bytes of a
  // block character make one column.
  size_t n = 0;
  for (unsigned char c : line)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

TEST_F(CliTest, PlotDrawsTheCurveWithBlocksAndLabels) {
  Put("c.csv", "pass,error\n1,1.00\n2,0.50\n3,0.25\n4,0.00\n");
  Result r = RunCli({"plot", Path("c.csv")});
  ASSERT_EQ(r.code, 0) << r.err;
  // Eight rows of eight steps each give 64 heights. The values 1.00, 0.50, 0.25 and 0.00 stand 64,
  // 33, 17 and 1 steps high, so even the smallest value leaves a visible mark.
  EXPECT_EQ(r.out,
            "Fehlerkurve: 4 Durchgaenge\n"
            "1.00 ┤█\n"
            "     │█\n"
            "     │█\n"
            "     │█▁\n"
            "     │██\n"
            "     │██▁\n"
            "     │███\n"
            "0.00 ┤███▁\n"
            "     └────\n"
            "      1  4\n");

  // A long run is averaged down to fit 80 columns.
  std::string csv = "pass,error\n";
  for (int k = 1; k <= 500; ++k) csv += std::to_string(k) + "," + std::to_string(500 - k) + ".00\n";
  Put("long.csv", csv);
  r = RunCli({"plot", Path("long.csv")});
  ASSERT_EQ(r.code, 0) << r.err;
  // The label shows the true maximum 499.00, although the columns hold averages of several passes.
  EXPECT_TRUE(Contains(r.out, "499.00 ┤█")) << r.out;
  EXPECT_TRUE(Contains(r.out, "  0.00 ┤")) << r.out;
  EXPECT_TRUE(Contains(r.out, "500\n")) << r.out;
  size_t widest = 0;
  for (size_t a = 0, b; (b = r.out.find('\n', a)) != std::string::npos; a = b + 1)
    widest = std::max(widest, Columns(r.out.substr(a, b - a)));
  // Labels and axis count towards the 80 columns. The test asks for exactly 80, so a plot that is
  // needlessly narrow fails as well.
  EXPECT_EQ(widest, 80u) << r.out;

  // A flat curve and a single pass draw without trouble.
  Put("flat.csv", "pass,error\n1,0.30\n2,0.30\n");
  r = RunCli({"plot", Path("flat.csv")});
  EXPECT_EQ(r.code, 0);
  // Highest and lowest value are equal here, which leaves no span to scale by. Both columns then
  // get the lowest mark, labelled with the value itself.
  EXPECT_TRUE(Contains(r.out, "0.30 ┤▁▁\n")) << r.out;
  Put("empty.csv", "pass,error\n");
  // A header without rows is treated as a file problem with exit code 2, not as an empty plot.
  r = RunCli({"plot", Path("empty.csv")});
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(Contains(r.err, "keine Werte")) << r.err;
}

// The learning factor is valued exactly as the form's d.dd field values what
// is typed into it, for every text the field can hold.
TEST(CliConversions, LearnFactorMatchesTheParameterForm) {
  TestConsole::Start();
  Dialogs::InitDialogs();
  // Runs through the thousand texts from 0.00 to 9.99.
  for (int u = 0; u <= 9; ++u)
    for (int t = 0; t <= 9; ++t)
      for (int h = 0; h <= 9; ++h) {
        const std::string text = {static_cast<char>('0' + u), '.', static_cast<char>('0' + t),
                                  static_cast<char>('0' + h)};
        // The keys, including the final Return, have to be waiting before the field is edited,
        // since EditFixedReal takes its input from them.
        TestConsole::Type(text + "\r");
        Real typed = 0.0f;
        Screen::GotoXY(1, 1);
        Dialogs::EditFixedReal(typed);
        // The start value -1 equals none of the expected results, so a first parse that reports
        // success without storing anything is caught.
        Fixed expected = FixedPoint::RealToFixed(typed), got = -1;
        ASSERT_TRUE(Cli::ParseLearnFactor(text, got)) << text;
        ASSERT_EQ(got, expected) << text;
        // A trailing zero may be left out: "1.50" and "1.5" must give the same factor.
        if (h == 0) {
          ASSERT_TRUE(Cli::ParseLearnFactor(text.substr(0, 3), got));
          ASSERT_EQ(got, expected) << text;
        }
        // For whole numbers, "1" and "1." must both match "1.00".
        if (t == 0 && h == 0) {
          ASSERT_TRUE(Cli::ParseLearnFactor(text.substr(0, 1), got));
          ASSERT_EQ(got, expected) << text;
          ASSERT_TRUE(Cli::ParseLearnFactor(text.substr(0, 2), got));
          ASSERT_EQ(got, expected) << text;
        }
      }
  Main::Reset();
}

// The error text is what the learning window writes, for every Fixed value.
TEST(CliConversions, ErrorTextMatchesTheLearningWindow) {
  TestConsole::Start();
  Screen::InitScreen();
  // The counter is an int so that it can step past 32767 and end the loop; it is cast to Fixed at
  // each use.
  for (int n = -32768; n <= 32767; ++n) {
    Screen::GotoXY(1, 1);
    // Clears the digits of the previous number, which would otherwise stay behind a shorter one.
    Screen::ClearToEndOfLine();
    Real shown = FixedPoint::FixedToReal(static_cast<Fixed>(n));
    // The sign is dropped after the conversion to Real, because -32768 has no positive counterpart
    // in the range of this loop.
    Screen::WriteReal(shown < 0 ? -shown : shown, 1, 2);
    const std::string text = Cli::ErrorText(static_cast<Fixed>(n));
    // Reads one column more than the text is long and expects a blank there, so a longer number on
    // the screen that merely begins the same does not pass.
    ASSERT_EQ(TestConsole::Text(1, static_cast<int>(text.size()) + 1, 1), text + " ") << n;
  }
  Main::Reset();
}

// The real binary, when it has been built: exit codes through main().
TEST_F(CliTest, BinaryReportsThroughItsExitCode) {
  const std::string binary = std::string(KELVARON_BINARY_DIR) + "/kelvaron-cli";
  // The test runs only where the program has been built, so the other tests do not depend on it.
  if (access(binary.c_str(), X_OK) != 0) GTEST_SKIP() << "kelvaron-cli not built";
  auto status = [&](const std::string& args) {
    int s = std::system((binary + " " + args + " >/dev/null 2>&1").c_str());
    // A program ended by a signal has no exit code. It gives -1, which matches none of the
    // expected values.
    return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  };
  // One example for each outcome: 0 for success, 1 for wrong usage and 2 for a file problem.
  EXPECT_EQ(status("--help"), 0);
  EXPECT_EQ(status("show " + base), 0);
  EXPECT_EQ(status(""), 1);
  EXPECT_EQ(status("show " + Path("none")), 2);
}

}  // namespace
