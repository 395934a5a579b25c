// The shipped example folder: its table is the generator's, its network and
// patterns are what the program itself makes, and learning on it visibly
// lowers the shown error.
#include <cstdlib>
#include <string>

#include "tests/app/ProgramFixture.h"
#include "tests/support/TempFolder.h"

namespace progtest {
namespace {

// Checks the shipped example against three sources: the table generator, the program driven by
// scripted keys, and the effect of learning on it. The table tests compare bytes directly and
// through the command line tool. The program tests type keys, run until the program ends (0) or
// the script runs out (-1), and then read files, screen or patterns. Learning runs start from
// fresh copies of the example, so that their results can be compared.
const std::string ExampleDir = std::string(KELVARON_SOURCE_DIR) + "/example/";

TEST(ExampleFolderTest, CommittedTableEqualsTheGeneratorsOutput) {
  const Bytes committed = ReadBytes(ExampleDir + "STANDARD.FKT");
  ASSERT_EQ(committed.size(), 2416u);
  EXPECT_EQ(committed, TransferFile::LogisticTableBytes(ShippedShape()));
}

TEST(ExampleFolderTest, TableToolWritesTheCommittedTableByDefault) {
  const std::string tool = std::string(KELVARON_BINARY_DIR) + "/tools/kelvaron-maketable";
  if (!Exists(tool)) GTEST_SKIP() << "kelvaron-maketable not built";
  const TempFolders::TempFolder folder("kelvaron-table");
  ASSERT_FALSE(folder.dir.empty());
  const std::string out = folder.At("STANDARD.FKT");
  ASSERT_EQ(std::system((tool + " " + out).c_str()), 0);
  EXPECT_EQ(ReadBytes(out), ReadBytes(ExampleDir + "STANDARD.FKT"));
  const std::string other = folder.At("OTHER.FKT");
  // The same shape goes in once as options and once as a struct, so a tool that ignored an option
  // would write different bytes.
  ASSERT_EQ(std::system((tool + " --centre 1.5 --steepness 4 " + other).c_str()), 0);
  TransferFile::LogisticShape shape;
  shape.centre = 1.5;
  shape.steepness = 4.0;
  EXPECT_EQ(ReadBytes(other), TransferFile::LogisticTableBytes(shape));
}

class ExampleTest : public ProgramTest {
 protected:
  void CopyExample() {
    for (const char* name : {"STANDARD.FKT", "KelvaSTD.CFG", "KelvaSTD.WRK"}) {
      // The target is a bare name, so the copy lands in the current folder; overwriting lets a
      // test call this again before every run.
      std::filesystem::copy_file(ExampleDir + name, name,
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
};

// Typing the example into a fresh program: the network "Eingang A",
// "Eingang B" -> 2 hidden cells -> "A XOR B", and the four XOR patterns.
std::string TypeExampleKeys() {
  std::string k = Enter + "E" + Number("2") + "V" + Number("2") + "O" + Enter;
  k += "Eingang A" + Enter + "Eingang B" + Enter + "A XOR B" + Enter + "  ";
  k += "E";                                                        // the pattern editor
  k += "M" + Number("2") + "M" + Number("3") + "M" + Number("4");  // 4 patterns
  k += "E"
       "c"
       "0 XOR 0 = 0" +
       Enter + Esc;
  // Pattern 2: Down leaves the first input at 0, the second gets 1, and Right moves on to the
  // output, which gets 1. That is the 0, 1, 1 expected in the work file.
  k += "N" + Down + "1" + Enter + Right + "1" + Enter +
       "c"
       "0 XOR 1 = 1" +
       Enter + Esc;
  k += "N"
       "1" +
       Enter + Right + "1" + Enter +
       "c"
       "1 XOR 0 = 1" +
       Enter + Esc;
  // Pattern 4: Enter moves from the first input to the second, both get 1, and the output is left
  // at its 0.
  k += "N"
       "1" +
       Enter + "1" + Enter +
       "c"
       "1 XOR 1 = 0" +
       Enter + Esc;
  // Leaves the editor, saves with "J", closes the save window with a key and ends the program with
  // "B" and "J", hence exit code 0.
  k += "B"
       "S"
       "J"
       " "
       "B"
       "J";
  return k;
}

TEST_F(ExampleTest, ExampleFilesAreWhatTheProgramMakes) {
  Type(TypeExampleKeys());
  ASSERT_EQ(Run(), 0);
  const Bytes cfg = ReadBytes("KelvaSTD.CFG");
  const Bytes wrk = ReadBytes("KelvaSTD.WRK");
  EXPECT_EQ(cfg, FileBytes::LayeredConfigFile(2, 2, 1, {"Eingang A", "Eingang B", "A XOR B"},
                                              FirstWeights221));
  EXPECT_EQ(wrk, FileBytes::WorkFile(2, 1,
                                     {{{0, 0, 0}, "0 XOR 0 = 0"},
                                      {{0, 1, 1}, "0 XOR 1 = 1"},
                                      {{1, 0, 1}, "1 XOR 0 = 1"},
                                      {{1, 1, 0}, "1 XOR 1 = 0"}}));
  // The comparisons above use bytes built by the test helpers, this one the shipped files. If only
  // this one fails, the program still makes what the test describes and the example folder differs
  // from it.
  const bool same = cfg == ReadBytes(ExampleDir + "KelvaSTD.CFG") &&
                    wrk == ReadBytes(ExampleDir + "KelvaSTD.WRK");
  if (!same) {
    // Left for review: what the program makes now.
    const std::string made = std::string(KELVARON_BINARY_DIR) + "/example-made";
    std::filesystem::create_directories(made);
    WriteBytes(made + "/KelvaSTD.CFG", cfg);
    WriteBytes(made + "/KelvaSTD.WRK", wrk);
  }
  EXPECT_TRUE(same) << "example/ differs from what the program makes (see example-made/)";
}

TEST_F(ExampleTest, LearningOnTheExampleVisiblyLowersTheError) {
  // The steps of the README: factor 0.30, the given repetitions, ranges 1..4.
  auto params = [](int reps) {
    return "P"
           "L"
           "0.30" +
           Enter + Down + Enter + Number(std::to_string(reps)) + Down + Enter + Number("1") + Down +
           Enter + Number("4") + Down + Enter + Number("1") + Down + Enter + Number("4") + Esc;
  };
  float shown[3];
  const int reps[3] = {1, 20, 500};
  for (int i = 0; i < 3; ++i) {
    Restart();
    CopyExample();
    // Nothing is typed after the "L" that starts learning, so the run stops with the error still
    // on the screen, where columns 54 to 60 of row 10 are read.
    Type(params(reps[i]) + "L");
    EXPECT_EQ(Run(), -1);
    shown[i] = std::stof(Text(54, 60, 10));
  }
  // The margin of 2.0 demands a drop a user would notice; a merely smaller number is not enough.
  EXPECT_GT(shown[0], shown[1] + 2.0f) << shown[0] << " " << shown[1];
  EXPECT_GT(shown[1], shown[2] + 2.0f) << shown[1] << " " << shown[2];
  // After those 500 passes the network has learnt XOR.
  Restart();
  CopyExample();
  // The working run "A" after learning is essential: it replaces the outputs in the patterns by
  // the network's own. Without it the checks below would read the taught values 0, 1, 1, 0 and
  // pass with no learning at all.
  Type(params(500) +
       "L"
       " "
       "A"
       " ");
  EXPECT_EQ(Run(), -1);
  EXPECT_LT(PatternStore::Pattern(1).values[3], 0.2f);
  EXPECT_GT(PatternStore::Pattern(2).values[3], 0.8f);
  EXPECT_GT(PatternStore::Pattern(3).values[3], 0.8f);
  EXPECT_LT(PatternStore::Pattern(4).values[3], 0.2f);
}

}  // namespace
}  // namespace progtest
