// The parameter form, the learning run and the working run.
#include <string>

#include "app/Runs.h"
#include "network/FixedPoint.h"
#include "tests/app/ProgramFixture.h"
#include "tests/support/ScreenCodes.h"

namespace progtest {
namespace {

using namespace ScreenCodes;

// Keys of the parameter form from the main menu: the learning factor as
// typed into its d.dd field (empty: not edited), then the five numbers.
std::string Params(const std::string& factor, int reps, int learnFrom, int learnTo, int workFrom,
                   int workTo) {
  std::string k = "P";
  if (!factor.empty()) k += "L" + factor + Enter;
  for (int value : {reps, learnFrom, learnTo, workFrom, workTo}) {
    k += Down + Enter + Number(std::to_string(value));
  }
  return k + Esc;
}

// The XOR patterns of the example.
std::vector<FileBytes::Pattern> XorPatterns() {
  return {{{0, 0, 0}, "0 XOR 0 = 0"},
          {{0, 1, 1}, "0 XOR 1 = 1"},
          {{1, 0, 1}, "1 XOR 0 = 1"},
          {{1, 1, 0}, "1 XOR 1 = 0"}};
}

class RunsTest : public ProgramTest {
 protected:
  void WriteXor() {
    WriteNet221("KelvaSTD", FirstWeights221);
    WriteBytes("KelvaSTD.WRK", FileBytes::WorkFile(2, 1, XorPatterns()));
  }
  // The average error shown in the "Lernen" window.
  std::string ShownError() {
    std::string t = Text(54, 69, 10);
    return t.substr(0, t.find(' '));
  }
};

// ---- parameter form --------------------------------------------------------

TEST_F(RunsTest, ParameterFormShowsItsSixItems) {
  WriteXor();
  Type("P");
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(Text(13, 21, 3), "Parameter");
  EXPECT_EQ(Text(5, 14, 4), "LernFaktor");
  EXPECT_EQ(Text(5, 22, 5), "Lernwiederholungen");
  EXPECT_EQ(Text(5, 18, 6), "Lernen von Nr.");
  EXPECT_EQ(Text(5, 18, 7), "Lernen bis Nr.");
  EXPECT_EQ(Text(5, 22, 8), "Bearbeiten von Nr.");
  EXPECT_EQ(Text(5, 22, 9), "Bearbeiten bis Nr.");
  EXPECT_EQ(TestConsole::AttrAt(5, 4), Attr::Highlight);
}

TEST_F(RunsTest, LearningFactorFieldStartsAtZeroAndStoresHundredths) {
  WriteXor();
  Type(
      "P"
      "L");
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(Text(20, 34, 4).find("Lernfaktor") != std::string::npos);
  EXPECT_EQ(Text(21, 24, 5), "0.00");
  Restart();
  Type(
      "P"
      "L"
      "0.5" +
      Enter);
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(Main::LearnFactor, 50);
}

TEST_F(RunsTest, NumberWindowsOpenOnTheRowOfTheirItem) {
  WriteXor();
  Type("P" + Down + Down + Down + Down + Enter);
  EXPECT_EQ(Run(), -1);
  // Item 5 on row 8: the window (20, 8)-(40, 10) titled with its label.
  EXPECT_EQ(TestConsole::CharAt(20, 8), Frame::TopLeft);
  EXPECT_EQ(TestConsole::CharAt(40, 10), Frame::BottomRight);
  EXPECT_TRUE(Text(20, 40, 8).find("Bearbeiten von Nr.") != std::string::npos);
  EXPECT_EQ(Text(21, 21, 9), "0");
}

TEST_F(RunsTest, ParameterFormEditsEveryValue) {
  WriteXor();
  Type(Params("1.25", 12, 2, 3, 4, 5));
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(Main::LearnFactor, 125);
  EXPECT_EQ(Main::LearnRepetitions, 12);
  EXPECT_EQ(Main::LearnFrom, 2);
  EXPECT_EQ(Main::LearnTo, 3);
  EXPECT_EQ(Main::WorkFrom, 4);
  EXPECT_EQ(Main::WorkTo, 5);
  EXPECT_FALSE(ScreenHas("Lernwiederholungen"));  // the form is closed
  EXPECT_TRUE(Main::CfgSaved);
  EXPECT_TRUE(Main::WrkSaved);
}

TEST_F(RunsTest, ParameterFormKeysEscapeHotKeysAndCursorRight) {
  WriteXor();
  // M reaches "Bearbeiten von Nr."; cursor right opens the item as Enter
  // does; Escape in an edit window keeps the value.
  Type(
      "P"
      "M" +
      Number("7") + Down + Right + Number("9") + Up + Up + Enter + "12" + Esc + Esc);
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(Main::WorkFrom, 7);
  EXPECT_EQ(Main::WorkTo, 9);
  EXPECT_EQ(Main::LearnTo, 0);
}

TEST_F(RunsTest, TextThatIsNoNumberLeavesTheParameter) {
  WriteXor();
  Type(Params("", 8, 1, 1, 1, 1) + "P" + Down + Enter + Repeat(Back, 5) + "1x" + Enter + Esc);
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(Main::LearnRepetitions, 8);
}

// ---- learning run --------------------------------------------------------------

TEST_F(RunsTest, LearningRunShowsItsLabelsAndTotals) {
  WriteXor();
  Type(Params("0.30", 3, 1, 4, 1, 4) + "L");
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(Text(43, 48, 3), "Lernen");
  EXPECT_EQ(Text(21, 43, 4), " Lernwiederholungen : 3");
  EXPECT_EQ(Text(21, 30, 5), " Bisher : ");
  EXPECT_EQ(Text(43, 43, 5), "3");
  EXPECT_EQ(Text(21, 55, 7), " Anzahl der zu lernenden Muster : 4");
  EXPECT_EQ(Text(56, 56, 8), "4");
  EXPECT_EQ(Text(21, 49, 10), " Durchschnittlicher Fehler : ");
  EXPECT_FALSE(Main::CfgSaved);
}

TEST_F(RunsTest, LearningLowersTheShownErrorOfTheExample) {
  WriteXor();
  // The values come from a separate simulation of the network's arithmetic
  // for the shipped table and the program's first weights.
  Type(Params("0.30", 1, 1, 4, 1, 4) + "L");
  EXPECT_EQ(Run(), -1);
  const std::string afterOne = ShownError();
  EXPECT_EQ(afterOne, "12.00");
  Restart();
  Type(Params("0.30", 500, 1, 4, 1, 4) + "L");
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(Text(43, 45, 5), "500");
  // Each pass writes its average over the last one: "0.00" over "12.00"
  // leaves nothing of that longer number standing.
  const std::string afterMany = ShownError();
  EXPECT_EQ(afterMany, "0.00");
  EXPECT_LT(std::stof(afterMany), std::stof(afterOne));
}

// A back end that keeps the keys of the script and, after every output,
// what the "Bisher" counter of the patterns reads during the second pass.
namespace watched {
std::string Keys;
size_t Next = 0;
std::vector<std::string> SecondPassCounts;
uint8_t ReadByte() {
  if (Next >= Keys.size()) throw TestConsole::Ended{-1, ""};
  return static_cast<uint8_t>(Keys[Next++]);
}
void Bell() {}
void Output() {
  if (TestConsole::Text(20, 70, 3).find("Lernen") == std::string::npos) return;
  if (TestConsole::Text(43, 47, 5) != "2    ") return;
  const std::string count = TestConsole::Text(56, 58, 8);
  if (SecondPassCounts.empty() || SecondPassCounts.back() != count) {
    SecondPassCounts.push_back(count);
  }
}
[[noreturn]] void Terminate(int code, const char* message) {
  throw TestConsole::Ended{code, message != nullptr ? message : ""};
}
}  // namespace watched

TEST_F(RunsTest, BisherCountersReadTheCurrentCountWhileTheyRun) {
  std::vector<FileBytes::Pattern> twelve;
  for (int p = 0; p < 12; ++p) twelve.push_back({{0, 1, 1}, ""});
  WriteNet221("KelvaSTD", FirstWeights221);
  WriteBytes("KelvaSTD.WRK", FileBytes::WorkFile(2, 1, twelve));
  watched::Keys = Params("0.30", 2, 1, 12, 1, 12) + "L";
  watched::Next = 0;
  watched::SecondPassCounts.clear();
  Console::SetBackend({watched::ReadByte, watched::Bell, watched::Output, watched::Terminate});
  EXPECT_EQ(Run(), -1);
  // The second pass counts 1 .. 12 again over the first pass's "12", which
  // stands until its first pattern.
  std::vector<std::string> expected = {"12 "};
  for (int c = 1; c <= 12; ++c) expected.push_back((std::to_string(c) + "   ").substr(0, 3));
  EXPECT_EQ(watched::SecondPassCounts, expected);
}

TEST_F(RunsTest, LearnedNetworkSolvesXorAndIsSaved) {
  WriteXor();
  const Bytes before = ReadBytes("KelvaSTD.CFG");
  Type(Params("0.30", 500, 1, 4, 1, 4) +
       "L"
       " "
       "A"
       " ");
  Type(
      "S"
      "J"
      " "
      "J"
      " "
      "B"
      "J");
  EXPECT_EQ(Run(), 0);
  const float expected[4] = {0.14f, 0.86f, 0.85f, 0.14f};
  for (uint16_t p = 1; p <= 4; ++p) {
    EXPECT_FLOAT_EQ(PatternStore::Pattern(p).values[3], expected[p - 1]) << "pattern " << p;
  }
  EXPECT_NE(ReadBytes("KelvaSTD.CFG"), before);
  // The saved network reads back to the learned one.
  Restart();
  WriteBytes("KelvaSTD.WRK", FileBytes::WorkFile(2, 1, XorPatterns()));
  Type(Params("", 0, 0, 0, 1, 4) + "A");
  EXPECT_EQ(Run(), -1);
  for (uint16_t p = 1; p <= 4; ++p) {
    EXPECT_FLOAT_EQ(PatternStore::Pattern(p).values[3], expected[p - 1]) << "pattern " << p;
  }
}

TEST_F(RunsTest, ZeroRepetitionsShowOnlyLabelsAndStillMarkTheNetworkUnsaved) {
  WriteXor();
  Type(Params("0.30", 0, 1, 4, 1, 4) + "L");
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(Text(31, 45, 5), std::string(15, ' '));
  EXPECT_EQ(Text(54, 60, 10), std::string(7, ' '));
  EXPECT_FALSE(Main::CfgSaved);
}

TEST_F(RunsTest, LearningRangeIsExchangedAndBoundedToThePatterns) {
  WriteXor();
  Type(Params("0.30", 1, 5, 2, 1, 4) + "L");
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(Main::LearnFrom, 2);
  EXPECT_EQ(Main::LearnTo, 4);
  EXPECT_EQ(Text(21, 56, 7), " Anzahl der zu lernenden Muster : 3 ");
  Restart();
  Type(Params("0.30", 1, 0, 25, 1, 4) + "L");
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(Main::LearnFrom, 1);
  EXPECT_EQ(Main::LearnTo, 4);
}

TEST_F(RunsTest, EmptyLearningRangeLearnsNothingAndShowsZero) {
  WriteXor();
  const Fixed w13 = 53;
  // Start values (0 and 0) and a range beyond the patterns.
  for (const std::string& keys : {Params("0.30", 2, 0, 0, 1, 4), Params("0.30", 2, 7, 9, 1, 4)}) {
    Restart();
    Type(keys + "L");
    EXPECT_EQ(Run(), -1);
    EXPECT_EQ(Text(21, 56, 7), " Anzahl der zu lernenden Muster : 0 ");
    EXPECT_EQ(Text(54, 58, 10), "0.00 ");
    EXPECT_EQ(Text(56, 56, 8), " ");  // no pattern counted
    EXPECT_EQ(NetEngine::Weights[1][3], w13);
    EXPECT_LE(Main::LearnFrom, 7);
    EXPECT_FALSE(Main::CfgSaved);
  }
}

// A table whose function is 0 everywhere and whose slope is 1.00: every
// pattern with target 1.00 has the error 100.00, whatever the weights.
float ZeroValue(int) { return 0.0f; }
float UnitSlope(int) { return 1.005f; }

TEST_F(RunsTest, ErrorSumBeyondSixteenBitsStillGivesTheMean) {
  WriteBytes("STANDARD.FKT", FileBytes::TableFile(ZeroValue, UnitSlope));
  WriteNet221("KelvaSTD", FirstWeights221);
  WriteBytes("KelvaSTD.WRK",
             FileBytes::WorkFile(
                 2, 1, {{{1, 1, 1}, ""}, {{1, 0, 1}, ""}, {{0, 1, 1}, ""}, {{1, 1, 1}, ""}}));
  // Four errors of 100.00: the sum 40000 does not fit 16 bits.
  Type(Params("0.50", 2, 1, 4, 1, 4) + "L");
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(ShownError(), "100.00");
}

TEST(AverageErrorTest, EqualsFixDivWhereverTheSumFitsSixteenBits) {
  for (uint16_t count = 1; count <= 20; ++count) {
    for (int32_t sum = 0; sum <= 32767; ++sum) {
      ASSERT_EQ(Runs::AverageError(sum, count),
                FixedPoint::FixDiv(static_cast<Fixed>(sum), static_cast<Fixed>(count * 100)))
          << "sum " << sum << " count " << count;
    }
  }
  EXPECT_EQ(Runs::AverageError(90, 3), 30);
  EXPECT_EQ(Runs::AverageError(40000, 4), 10000);
  EXPECT_EQ(Runs::AverageError(20 * 32767, 20), 32700);
  EXPECT_EQ(Runs::AverageError(0, 0), 0);
}

// ---- working run ---------------------------------------------------------------

// A table close to the identity on 0.00 .. 3.00 with slope 1.00.
float IdentityValue(int k) { return (static_cast<float>(k) + 0.5f) / 100.0f; }

TEST_F(RunsTest, WorkingRunWritesTheOutputsIntoThePatternsAndTheSave) {
  WriteBytes("STANDARD.FKT", FileBytes::TableFile(IdentityValue, UnitSlope));
  WriteNet221("KelvaSTD", FirstWeights221);
  WriteBytes("KelvaSTD.WRK",
             FileBytes::WorkFile(2, 1, {{{1.0f, 0.5f, 0.0f}, "p1"}, {{0.5f, 1.0f, 0.0f}, "p2"}}));
  // By hand: pattern 1 nets 74 and 52 at the hidden cells, then
  // 74 * 0.68 + 52 * 0.61 = 0.50 + 0.31 = 0.81 at the output; pattern 2
  // nets 68 and 36, then 0.46 + 0.21 = 0.67.
  Type(Params("", 0, 0, 0, 0, 20) + "A");
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(Text(44, 51, 3), "Arbeiten");
  EXPECT_EQ(Text(26, 64, 4), " Anzahl der zu bearbeitenden Muster : 2");
  EXPECT_EQ(Text(26, 47, 5), " Davon bearbeitet :  2");
  EXPECT_EQ(Main::WorkFrom, 1);
  EXPECT_EQ(Main::WorkTo, 2);
  EXPECT_FALSE(Main::WrkSaved);
  EXPECT_TRUE(Main::CfgSaved);
  EXPECT_FLOAT_EQ(PatternStore::Pattern(1).values[3], 0.81f);
  EXPECT_FLOAT_EQ(PatternStore::Pattern(2).values[3], 0.67f);
  EXPECT_EQ(PatternStore::Pattern(1).values[1], 1.0f);
  EXPECT_EQ(std::string(PatternStore::Pattern(2).comment), "p2");

  Restart();
  Type(Params("", 0, 0, 0, 0, 20) +
       "A"
       " "
       "S"
       "J"
       " "
       "B"
       "J");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(ReadBytes("KelvaSTD.WRK"),
            FileBytes::WorkFile(2, 1, {{{1.0f, 0.5f, 0.81f}, "p1"}, {{0.5f, 1.0f, 0.67f}, "p2"}}));
}

TEST_F(RunsTest, WorkingRunWithStartValuesWorksNothingButMarksUnsaved) {
  WriteXor();
  Type("A");
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(Text(26, 65, 4), " Anzahl der zu bearbeitenden Muster : 0 ");
  EXPECT_EQ(Text(47, 47, 5), " ");
  EXPECT_EQ(Main::WorkFrom, 1);
  EXPECT_EQ(Main::WorkTo, 0);
  EXPECT_FALSE(Main::WrkSaved);
  EXPECT_EQ(PatternStore::Pattern(2).values[3], 1.0f);
}

TEST_F(RunsTest, WorkingRangeIsExchangedAndBounded) {
  WriteXor();
  Type(Params("", 0, 0, 0, 4, 2) + "A");
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(Main::WorkFrom, 2);
  EXPECT_EQ(Main::WorkTo, 4);
  EXPECT_EQ(Text(26, 65, 4), " Anzahl der zu bearbeitenden Muster : 3 ");
  // Beyond the patterns the range is empty and shows 0.
  Restart();
  Type(Params("", 0, 0, 0, 9, 12) + "A");
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(Main::WorkFrom, 9);
  EXPECT_EQ(Main::WorkTo, 4);
  EXPECT_EQ(Text(26, 65, 4), " Anzahl der zu bearbeitenden Muster : 0 ");
}

}  // namespace
}  // namespace progtest
