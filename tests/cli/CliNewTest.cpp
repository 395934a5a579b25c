// kelvaron-cli new makes the network the configuration dialog makes: the
// same file for the same counts and names (and, after the same learning
// run, the same learnt file), the same refusals; --seed continues the
// random stream as a later network of the same program run does.
#include <set>
#include <string>
#include <vector>

#include "tests/app/ProgramFixture.h"
#include "tests/cli/CliSupport.h"

namespace {

using progtest::Back;
using progtest::Bytes;
using progtest::Down;
using progtest::Enter;
using progtest::Esc;
using progtest::Number;
using progtest::ReadBytes;

struct Shape {
  uint16_t inputs, hidden, outputs;
  std::vector<std::string> typed;  // the names as typed (code page 437 bytes)
  std::string names;               // the same names for --names (UTF-8)
};

// The keys that create a network of this shape in the full-screen program
// started on a missing configuration file: "Ja" to creating it, the three
// counts, "Okay", the names, then the two keys after the initialisation and
// the save.
std::string DialogKeys(const Shape& s) {
  std::string k = Enter;
  k += "E" + Number(std::to_string(s.inputs));
  k += "V" + Number(std::to_string(s.hidden));
  k += "A" + Number(std::to_string(s.outputs));
  k += "O" + Enter;
  for (const std::string& name : s.typed) k += name + Enter;
  return k + "  ";
}

// Leaves the program; the blank work file is not saved.
const std::string Quit = "BJN";

std::vector<std::string> NewArgs(const std::string& base, const Shape& s) {
  std::vector<std::string> args = {"new",       base,
                                   "--inputs",  std::to_string(s.inputs),
                                   "--hidden",  std::to_string(s.hidden),
                                   "--outputs", std::to_string(s.outputs)};
  if (!s.names.empty()) args.insert(args.end(), {"--names", s.names});
  return args;
}

std::vector<Shape> Shapes() {
  std::vector<Shape> shapes = {
      {2, 2, 1, {"a", "b", "y"}, "a,b,y"},
      {1,
       1,
       1,
       {"Gr\x94\xE1"
        "e",
        "y"},
       "Gr\xC3\xB6\xC3\x9F"
       "e,y"},
      {3, 0, 2, {"x1", "x2", "x3", "y1", "y2"}, "x1,x2,x3,y1,y2"},
      {48, 1, 1, {}, ""},
      {25, 15, 10, {}, ""},
  };
  // Without --names: the names e1.. and a1.. typed into the dialog.
  for (Shape& s : shapes)
    if (s.typed.empty()) {
      for (int k = 1; k <= s.inputs; ++k) s.typed.push_back("e" + std::to_string(k));
      for (int k = 1; k <= s.outputs; ++k) s.typed.push_back("a" + std::to_string(k));
    }
  return shapes;
}

class CliNewTest : public progtest::ProgramTest {};

TEST_F(CliNewTest, NewMakesTheFileOfTheDialog) {
  for (const Shape& s : Shapes()) {
    SCOPED_TRACE(std::to_string(s.inputs) + "-" + std::to_string(s.hidden) + "-" +
                 std::to_string(s.outputs));
    Restart();
    Type(DialogKeys(s) + Quit);
    ASSERT_EQ(Run({"DIALOG"}), 0) << Dump();
    CliSupport::Result r = CliSupport::RunCli(NewArgs("NEW", s));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadBytes("NEW.CFG"), ReadBytes("DIALOG.CFG"));
    EXPECT_FALSE(progtest::Exists("NEW.WRK"));
    std::filesystem::remove("NEW.CFG");
    std::filesystem::remove("DIALOG.CFG");
  }
}

TEST_F(CliNewTest, NewThenLearningGivesTheFileOfTheDialogThenLearning) {
  // The dialog path: create the network in the full screen, give it the
  // XOR patterns, learn 40 passes at 0.35 in the full screen and save.
  const Shape s = Shapes()[0];
  const std::string csv = "a,b,y,comment\n0,0,0,00\n0,1,1,01\n1,0,1,10\n1,1,0,11\n";
  CliSupport::WriteFile("xor.csv", csv);
  Type(DialogKeys(s) + Quit);
  ASSERT_EQ(Run({"DIALOG"}), 0) << Dump();
  ASSERT_EQ(CliSupport::RunCli({"import", "DIALOG", "--csv", "xor.csv"}).code, 0);
  const Bytes fresh = ReadBytes("DIALOG.CFG");
  Restart();
  Type("PL0.35" + Enter + Down + Enter + Number("40") + Down + Enter + Number("1") + Down + Enter +
       Number("4") + Esc + "L" + " " + "SJ" + " " + "BJ");
  ASSERT_EQ(Run({"DIALOG"}), 0) << Dump();
  ASSERT_NE(ReadBytes("DIALOG.CFG"), fresh);  // it has learnt

  // The command-line path.
  ASSERT_EQ(CliSupport::RunCli(NewArgs("NEW", s)).code, 0);
  ASSERT_EQ(CliSupport::RunCli({"import", "NEW", "--csv", "xor.csv"}).code, 0);
  CliSupport::Result r =
      CliSupport::RunCli({"learn", "NEW", "--passes", "40", "--rate", "0.35", "--errors", "e.csv"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadBytes("NEW.CFG"), ReadBytes("DIALOG.CFG"));
}

TEST_F(CliNewTest, SeedNGivesTheWeightsOfTheNPlusFirstNetworkOfARun) {
  // Two networks in one program run: A, then "NeueDatei" B: B's weights
  // are those of --seed 1.
  const Shape s = Shapes()[0];
  Type(DialogKeys(s) + "NJN" + "B" + Enter + DialogKeys(s) + Quit);
  ASSERT_EQ(Run({"A"}), 0) << Dump();
  CliSupport::Result r = CliSupport::RunCli(NewArgs("A2", s));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("von --seed 0"), std::string::npos) << r.err;
  std::vector<std::string> args = NewArgs("B2", s);
  args.insert(args.end(), {"--seed", "1"});
  ASSERT_EQ(CliSupport::RunCli(args).code, 0);
  EXPECT_EQ(ReadBytes("A2.CFG"), ReadBytes("A.CFG"));
  EXPECT_EQ(ReadBytes("B2.CFG"), ReadBytes("B.CFG"));
  EXPECT_NE(ReadBytes("B.CFG"), ReadBytes("A.CFG"));
  // Seeds 0..9 give ten different weight sets.
  std::set<std::string> seen;
  for (int seed = 0; seed <= 9; ++seed) {
    std::vector<std::string> a = NewArgs("S" + std::to_string(seed), s);
    a.insert(a.end(), {"--seed", std::to_string(seed)});
    ASSERT_EQ(CliSupport::RunCli(a).code, 0);
    seen.insert(ReadBytes("S" + std::to_string(seed) + ".CFG"));
  }
  EXPECT_EQ(seen.size(), 10u);
}

TEST_F(CliNewTest, RefusesWhatTheDialogRefusesAndBadNamesAndLeavesNoFile) {
  struct Refusal {
    std::vector<std::string> args;  // after "new X"
    int code;
    const char* message;
  };
  const std::string longName(41, 'n');
  const Refusal refusals[] = {
      {{"--weights", "0.50:0.50"}, 1, "--weights braucht A:B mit A < B"},
      {{"--weights", "-10:1"}, 1, "--weights braucht A:B"},
      {{"--weights", "0.5"}, 1, "--weights braucht A:B"},
      {{"--weights", "a:b"}, 1, "--weights braucht A:B"},
      {{"--weights", "0.001:1"}, 1, "--weights braucht A:B"},
      {{"--seed", "10000"}, 1, "--seed braucht eine Zahl 0 .. 9999"},
      {{"--inputs", "49", "--hidden", "1", "--outputs", "1"}, 1, "Mehr Zellen als zulaessig"},
      {{"--inputs", "65535", "--hidden", "65535", "--outputs", "2"}, 1, "Mehr Zellen"},
      {{"--inputs", "0", "--hidden", "2", "--outputs", "1"}, 1, "Eingabe- und Ausgabezelle"},
      {{"--inputs", "2", "--hidden", "2", "--outputs", "0"}, 1, "Eingabe- und Ausgabezelle"},
      {{"--inputs", "2", "--outputs", "1", "--names", "a,b"}, 1, "statt 3"},
      {{"--inputs", "1", "--outputs", "1", "--names", "a," + longName}, 1, "hoechstens 40"},
      {{"--inputs", "1", "--outputs", "1", "--names", "a,\xE2\x82\xAC"}, 1, "\xE2\x82\xAC"},
      {{"--inputs", "1", "--outputs", "1", "--names", "a,b\tc"}, 1, "Steuerzeichen"},
      {{"--inputs", "x"}, 1, "--inputs"},
      {{"--seed", "-1"}, 1, "--seed"},
      {{"--seed", "1000001"}, 1, "--seed"},
      {{"--bogus"}, 1, "--bogus"},
  };
  for (const Refusal& f : refusals) {
    std::vector<std::string> args = {"new", "X"};
    args.insert(args.end(), f.args.begin(), f.args.end());
    CliSupport::Result r = CliSupport::RunCli(args);
    EXPECT_EQ(r.code, f.code) << f.message;
    EXPECT_NE(r.err.find(f.message), std::string::npos) << r.err;
    EXPECT_FALSE(progtest::Exists("X.CFG")) << f.message;
  }
}

TEST_F(CliNewTest, KeepsAnExistingNetworkUnlessForcedAndLeavesTheWorkFile) {
  ASSERT_EQ(
      CliSupport::RunCli({"new", "N", "--inputs", "2", "--hidden", "2", "--outputs", "1"}).code, 0);
  const Bytes first = ReadBytes("N.CFG");
  progtest::WriteBytes("N.WRK", FileBytes::WorkFile(2, 1, {{{0, 0, 0}, "p"}}));
  const Bytes work = ReadBytes("N.WRK");
  CliSupport::Result r =
      CliSupport::RunCli({"new", "N", "--inputs", "3", "--hidden", "2", "--outputs", "1"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
  EXPECT_EQ(ReadBytes("N.CFG"), first);
  r = CliSupport::RunCli(
      {"new", "N", "--inputs", "3", "--hidden", "2", "--outputs", "1", "--force", "--seed", "5"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(ReadBytes("N.CFG"), first);
  EXPECT_EQ(ReadBytes("N.WRK"), work);
  EXPECT_NE(r.err.find("N.WRK"), std::string::npos) << r.err;  // named as not fitting
  // No hidden cells: allowed as in the dialog, with a hint.
  r = CliSupport::RunCli({"new", "H0", "--inputs", "2", "--hidden", "0", "--outputs", "1"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("keine Verbindungen"), std::string::npos) << r.err;
}

}  // namespace
