// kelvaron-maketable and "kelvaron-cli table": one generator, one option
// parser, the same checks of the shape.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/CliTable.h"
#include "files/TransferFile.h"
#include "tests/cli/CliSupport.h"

namespace {

using CliSupport::Drain;
using CliSupport::Result;

// Runs kelvaron-maketable in-process with these arguments.
Result RunMakeTable(const std::vector<std::string>& args) {
  // These strings own the text that argv points into, so the vector must not change once the
  // pointers are taken.
  std::vector<std::string> all = {"kelvaron-maketable"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The reference matters: with a copy, the stored pointer would dangle after each round of the
  // loop.
  for (std::string& a : all) argv.push_back(a.data());
  // A main function may rely on argv[argc] being null. The count passed below is therefore
  // all.size(), not argv.size(): two arguments give argc 3 and four pointers.
  argv.push_back(nullptr);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  // Both streams are shared by the whole process, so a run points them at its own temporary files
  // and resets them before the text is read back.
  Cli::Out = out;
  Cli::Err = err;
  Result r;
  r.code = Cli::RunMakeTable(static_cast<int>(all.size()), argv.data());
  Cli::Reset();
  r.out = Drain(out);
  r.err = Drain(err);
  return r;
}

class MakeTableTest : public CliSupport::TempDirTest {};

// Each shape goes through both programs into separate files. Accepted shapes must give the very
// bytes of the generator, refused ones the same message apart from the program's name.
TEST_F(MakeTableTest, BothProgramsAcceptAndRefuseTheSameShapes) {
  // An empty refusal marks a shape as accepted. The first case fixes the defaults, 0.6 and 3.0.
  // The refused ones include "-3", which must be read as the value of --steepness and not as an
  // option, and "1e999", which is beyond the range of a double.
  const struct {
    std::vector<std::string> shape;
    TransferFile::LogisticShape expected;  // when accepted
    std::string refusal;                   // the message, when refused
  } cases[] = {
      {{}, {0.6, 3.0}, ""},
      {{"--centre", "1.5", "--steepness", "4"}, {1.5, 4.0}, ""},
      {{"--centre=-0.25", "--steepness=+0.5"}, {-0.25, 0.5}, ""},
      {{"--steepness", "-3"}, {}, "--steepness braucht eine Zahl groesser als 0, nicht \"-3\""},
      {{"--steepness", "0"}, {}, "--steepness braucht eine Zahl groesser als 0, nicht \"0\""},
      {{"--steepness", "nan"}, {}, "--steepness braucht eine Zahl groesser als 0, nicht \"nan\""},
      {{"--steepness", "inf"}, {}, "--steepness braucht eine Zahl groesser als 0, nicht \"inf\""},
      {{"--centre", "abc"}, {}, "--centre braucht eine Zahl, nicht \"abc\""},
      {{"--centre", "1e999"}, {}, "--centre braucht eine Zahl, nicht \"1e999\""},
  };
  // Numbered names keep the cases apart, so a file left by an accepted shape cannot upset the
  // check that a refused one wrote nothing. The number is raised as soon as the names are built,
  // hence the n - 1 below: the first case uses tool0.FKT while n is already 1.
  int n = 0;
  for (const auto& c : cases) {
    const std::string tool = Path("tool" + std::to_string(n) + ".FKT");
    const std::string cli = Path("cli" + std::to_string(n) + ".FKT");
    ++n;
    std::vector<std::string> toolArgs = c.shape;
    // The tool takes its file as a plain argument, the other program after -o.
    toolArgs.push_back(tool);
    std::vector<std::string> cliArgs = {"table", "--logistic", "-o", cli};
    cliArgs.insert(cliArgs.end(), c.shape.begin(), c.shape.end());
    const Result t = RunMakeTable(toolArgs);
    const Result r = CliSupport::RunCli(cliArgs);
    if (c.refusal.empty()) {
      EXPECT_EQ(t.code, 0) << t.err;
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(Get("tool" + std::to_string(n - 1) + ".FKT"),
                TransferFile::LogisticTableBytes(c.expected));
      EXPECT_EQ(Get("cli" + std::to_string(n - 1) + ".FKT"),
                TransferFile::LogisticTableBytes(c.expected));
    } else {
      // Code 1 stands for a wrong call; a file that cannot be written gives 2, as the next test
      // shows.
      EXPECT_EQ(t.code, 1);
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(t.err, "kelvaron-maketable: " + c.refusal + "\nHilfe: kelvaron-maketable --help\n");
      EXPECT_EQ(r.err, "kelvaron-cli: " + c.refusal + "\nHilfe: kelvaron-cli table --help\n");
      // The shape has to be checked before the output is opened, or a refused call would leave an
      // empty file behind.
      EXPECT_FALSE(std::filesystem::exists(tool));
      EXPECT_FALSE(std::filesystem::exists(cli));
    }
  }
}

TEST_F(MakeTableTest, ToolWritesStandardFktByDefaultAndRefusesWrongCalls) {
  // Without a file name the tool writes into the current folder. That folder belongs to the whole
  // process, so the test goes back right after the run.
  const std::string here = std::filesystem::current_path().string();
  ASSERT_EQ(chdir(dir.c_str()), 0);
  const Result plain = RunMakeTable({});
  ASSERT_EQ(chdir(here.c_str()), 0);
  EXPECT_EQ(plain.code, 0);
  EXPECT_EQ(plain.err, "kelvaron-maketable: Transfertabelle STANDARD.FKT geschrieben\n");
  // The empty shape stands for the same defaults as a call without options.
  EXPECT_EQ(Get("STANDARD.FKT"), TransferFile::LogisticTableBytes({}));

  const Result help = RunMakeTable({"--help"});
  EXPECT_EQ(help.code, 0);
  // Searching backwards from position 0 can match at the very start alone, so this asks whether
  // the help begins with that line.
  EXPECT_EQ(help.out.rfind(
                "Aufruf: kelvaron-maketable [--centre C] [--steepness K] [--force] [DATEI]\n", 0),
            0u);
  const struct {
    std::vector<std::string> args;
    int code;
    std::string message;
  } wrong[] = {
      {{"--centre"}, 1, "Option --centre braucht einen Wert"},
      {{"--bogus"}, 1, "unbekannte Option \"--bogus\""},
      {{"a.FKT", "b.FKT"}, 1, "zu viele Argumente: \"b.FKT\""},
      {{""}, 1, "DATEI ist leer"},
      {{Path("no/such/folder.FKT")},
       2,
       "Tabellendatei \"" + Path("no/such/folder.FKT") +
           "\" kann nicht geschrieben werden (Datei oder Ordner nicht gefunden)"},
  };
  for (const auto& w : wrong) {
    const Result r = RunMakeTable(w.args);
    EXPECT_EQ(r.code, w.code) << w.message;
    // Wrong calls add a line about --help, so just the first line is compared. Without a line
    // break, find gives npos and substr keeps the whole text.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "kelvaron-maketable: " + w.message);
  }
}

TEST_F(MakeTableTest, ToolKeepsAnExistingTableUnlessForced) {
  // The cases name their files relative to the test's folder, so the change of folder lasts for
  // the whole loop.
  const std::string here = std::filesystem::current_path().string();
  ASSERT_EQ(chdir(dir.c_str()), 0);
  // Neither text is a generated table, which makes an overwritten file easy to tell from a kept
  // one.
  Put("STANDARD.FKT", "the user's own table");
  Put("MINE.FKT", "another");
  const struct {
    std::vector<std::string> args;
    const char* file;
    bool replaced;
  } cases[] = {
      {{}, "STANDARD.FKT", false},
      {{"MINE.FKT"}, "MINE.FKT", false},
      {{"--centre", "1", Path("MINE.FKT")}, "MINE.FKT", false},
      {{"--force"}, "STANDARD.FKT", true},
      {{"--force", "MINE.FKT"}, "MINE.FKT", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + std::string(c.replaced ? " forced" : ""));
    // Read again for each case, so the comparison holds whatever the earlier cases did to the
    // file.
    const std::string before = Get(c.file);
    const Result r = RunMakeTable(c.args);
    if (c.replaced) {
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(Get(c.file), TransferFile::LogisticTableBytes({}));
    } else {
      EXPECT_EQ(r.code, 2);
      EXPECT_NE(r.err.find("besteht schon und bleibt unveraendert; --force ueberschreibt es"),
                std::string::npos)
          << r.err;
      EXPECT_EQ(Get(c.file), before);
    }
  }
  // EXPECT failures do not leave the test, so the loop always comes down to this step back.
  ASSERT_EQ(chdir(here.c_str()), 0);
}

}  // namespace
