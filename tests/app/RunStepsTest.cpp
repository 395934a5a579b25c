// The screen-free steps of the runs: the order of the hooks a learning or
// working run calls, and a whole run equal to its passes one by one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/Main.h"
#include "app/Runs.h"
#include "files/PatternStore.h"
#include "network/NetEngine.h"
#include "network/TransferTable.h"
#include "tests/network/NetTestSupport.h"

namespace {

// What the hooks saw: "P<pass>" as a pass begins, "c<count>" before each
// pattern, "E<pass>=<average>" as a pass ends, "w<count>" after each worked
// pattern.
std::string Seen;

void PassStarts(void*, uint16_t pass) { Seen += "P" + std::to_string(pass) + " "; }
void PatternStarts(void*, uint16_t count) { Seen += "c" + std::to_string(count) + " "; }
void PassEnds(void*, uint16_t pass, Fixed average) {
  Seen += "E" + std::to_string(pass) + "=" + std::to_string(average) + " ";
}
void Worked(void* context, uint16_t count) {
  ++*static_cast<int*>(context);
  Seen += "w" + std::to_string(count) + " ";
}

Runs::LearnHooks Recording() {
  Runs::LearnHooks hooks;
  hooks.passStarts = PassStarts;
  hooks.patternStarts = PatternStarts;
  hooks.passEnds = PassEnds;
  return hooks;
}

constexpr Fixed Rate = 300;

class RunStepsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Main::Reset();
    Seen.clear();
    nettest::SetWorkedNetwork();
    // A rising table with a constant slope: every pattern learns something.
    for (int k = 0; k < TransferTable::TableSize; ++k) {
      TransferTable::ValueTable[k] = static_cast<Fixed>(k / 3);
      TransferTable::SlopeTable[k] = 100;
    }
    TransferTable::TableLoaded = true;
    const Real values[3][3] = {{0, 1, 1}, {1, 0, 1}, {1, 1, 0}};
    for (uint16_t p = 0; p < 3; ++p) {
      PatternRecord pattern = PatternStore::BlankPattern();
      for (int v = 0; v < 3; ++v) pattern.values[v + 1] = values[p][v];
      PatternStore::InsertPattern(pattern, static_cast<uint16_t>(p + 1));
    }
  }
  void TearDown() override { Main::Reset(); }
};

TEST_F(RunStepsTest, LearningRunCallsItsHooksInOrderAndEqualsItsPassesOneByOne) {
  Fixed weights[MaxCells + 1][MaxCells + 1];
  std::memcpy(weights, NetEngine::Weights, sizeof weights);
  const Fixed first = Runs::LearnPass(1, 3, Rate);
  const Fixed second = Runs::LearnPass(1, 3, Rate);
  Fixed afterPasses[MaxCells + 1][MaxCells + 1];
  std::memcpy(afterPasses, NetEngine::Weights, sizeof afterPasses);
  ASSERT_NE(first, second);

  std::memcpy(NetEngine::Weights, weights, sizeof weights);
  EXPECT_EQ(Runs::LearnPasses(1, 3, 2, Rate, Recording()), second);
  EXPECT_EQ(Seen, "P1 c1 c2 c3 E1=" + std::to_string(first) +
                      " P2 c1 c2 c3 E2=" + std::to_string(second) + " ");
  EXPECT_EQ(std::memcmp(afterPasses, NetEngine::Weights, sizeof afterPasses), 0);
}

// A whole run (patterns converted and connections prepared once) against
// the plain loops learning the same patterns one by one, on networks for
// the vector code and for the small-network code, with the program's
// weights and 20 patterns.
TEST_F(RunStepsTest, LearningRunEqualsThePlainLoopsPatternByPattern) {
  const int sizes[][3] = {{25, 24, 1}, {16, 17, 17}, {2, 2, 1}, {4, 2, 4}};
  for (const auto& size : sizes) {
    PatternStore::Reset();
    nettest::SetCounts(static_cast<uint16_t>(size[0]), static_cast<uint16_t>(size[1]),
                       static_cast<uint16_t>(size[2]));
    NetEngine::InitConnections();
    NetEngine::RandomizeWeights();
    uint32_t x = 7;
    for (uint16_t p = 1; p <= MaxPatterns; ++p) {
      PatternRecord pattern = PatternStore::BlankPattern();
      for (int v = 1; v <= size[0] + size[2]; ++v) {
        x = x * 1103515245u + 12345u;
        pattern.values[v] = static_cast<Real>((x >> 16) % 101) / 100.0f;
      }
      PatternStore::InsertPattern(pattern, p);
    }
    Fixed start[MaxCells + 1][MaxCells + 1];
    std::memcpy(start, NetEngine::Weights, sizeof start);
    const Fixed average = Runs::LearnPasses(3, MaxPatterns, 5, 50, Runs::LearnHooks{});
    Fixed learnt[MaxCells + 1][MaxCells + 1];
    std::memcpy(learnt, NetEngine::Weights, sizeof learnt);

    std::memcpy(NetEngine::Weights, start, sizeof start);
    int32_t sum = 0;
    for (int pass = 0; pass < 5; ++pass) {
      sum = 0;
      for (uint16_t p = 3; p <= MaxPatterns; ++p) {
        Fixed inputs[MaxCells] = {};
        Fixed targets[MaxCells] = {};
        Runs::SplitPattern(PatternStore::Pattern(p), inputs, targets);
        Fixed error = 0;
        NetEngine::ReferenceLearn(inputs, targets, 50, error);
        sum += error;
      }
    }
    const std::string name =
        std::to_string(size[0]) + "-" + std::to_string(size[1]) + "-" + std::to_string(size[2]);
    EXPECT_EQ(average, Runs::AverageError(sum, MaxPatterns - 2)) << name;
    EXPECT_EQ(std::memcmp(learnt, NetEngine::Weights, sizeof learnt), 0) << name;
  }
}

// The deviations of a pass's stored outputs, row by row in one call,
// against AddDeviations on each row: every width the call takes, row counts
// that fill its vectors and that leave rows over, the largest differences
// both ways (65535 hundredths), none, and sums that start from earlier
// rows. The entries beyond the width hold values that must not count.
TEST(RowDeviationsTest, EqualTheDeviationsOfEachRowAddedInTurn) {
  constexpr int Stride = MaxCells;
  static Fixed targets[MaxPatterns][Stride], outputs[MaxPatterns][Stride];
  enum class Fill { Mixed, LargestUp, LargestDown, Equal };
  struct Case {
    const char* name;
    Fill fill;
    int32_t startLargest;
    int64_t startSquares;
  };
  const Case cases[] = {
      {"mixed", Fill::Mixed, 0, 0},
      {"largest up", Fill::LargestUp, 0, 0},
      {"largest down", Fill::LargestDown, 0, 0},
      {"equal", Fill::Equal, 0, 0},
      {"after earlier rows", Fill::Mixed, 40000, 123456789012},
  };
  const auto fill = [&](const Case& c) {
    uint32_t x = 11;
    for (int r = 0; r < MaxPatterns; ++r) {
      for (int k = 0; k < Stride; ++k) {
        x = x * 1103515245u + 12345u;
        const Fixed a = static_cast<Fixed>(x >> 16);
        x = x * 1103515245u + 12345u;
        const Fixed b = static_cast<Fixed>(x >> 16);
        switch (c.fill) {
          case Fill::Mixed:
            targets[r][k] = a;
            outputs[r][k] = (k + r) % 3 == 0 ? static_cast<Fixed>(a - b % 200) : b;
            break;
          case Fill::LargestUp:
            targets[r][k] = 32767;
            outputs[r][k] = -32768;
            break;
          case Fill::LargestDown:
            targets[r][k] = -32768;
            outputs[r][k] = 32767;
            break;
          case Fill::Equal:
            targets[r][k] = outputs[r][k] = a;
            break;
        }
      }
    }
  };
  for (const Case& c : cases) {
    for (uint16_t width = 0; width <= MaxCells; ++width) {
      for (const int rows : {0, 1, 3, 7, 8, 9, 16, 19, int{MaxPatterns}}) {
        SCOPED_TRACE(std::string(c.name) + ", width " + std::to_string(width) + ", rows " +
                     std::to_string(rows));
        fill(c);
        // Beyond the width: the largest difference, which must not count.
        for (int r = 0; r < rows; ++r)
          for (int k = width; k < Stride; ++k) {
            targets[r][k] = 32767;
            outputs[r][k] = -32768;
          }
        Runs::Deviations expected, got;
        expected.largest = got.largest = c.startLargest;
        expected.squares = got.squares = c.startSquares;
        expected.values = got.values = 5;
        for (int r = 0; r < rows; ++r) Runs::AddDeviations(expected, targets[r], outputs[r], width);
        Runs::AddRowDeviations(got, &targets[0][0], &outputs[0][0], Stride, rows, width);
        EXPECT_EQ(got.squares, expected.squares);
        EXPECT_EQ(got.largest, expected.largest);
        EXPECT_EQ(got.values, expected.values);
      }
    }
  }
  // Far more rows than a run has, every difference the largest.
  constexpr int ManyRows = 40000, ManyStride = 24;
  static Fixed manyTargets[ManyRows][ManyStride];
  static Fixed manyOutputs[ManyRows][ManyStride];
  for (int r = 0; r < ManyRows; ++r)
    for (int k = 0; k < ManyStride; ++k) {
      manyTargets[r][k] = r % 2 == 0 ? Fixed{32767} : Fixed{-32768};
      manyOutputs[r][k] = r % 2 == 0 ? Fixed{-32768} : Fixed{32767};
    }
  for (const int width : {1, 3, 8, 20, 24}) {
    SCOPED_TRACE("many rows, width " + std::to_string(width));
    Runs::Deviations expected, got;
    for (int r = 0; r < ManyRows; ++r)
      Runs::AddDeviations(expected, manyTargets[r], manyOutputs[r], static_cast<uint16_t>(width));
    Runs::AddRowDeviations(got, &manyTargets[0][0], &manyOutputs[0][0], ManyStride, ManyRows,
                           static_cast<uint16_t>(width));
    EXPECT_EQ(got.squares, expected.squares);
    EXPECT_EQ(got.largest, expected.largest);
    EXPECT_EQ(got.values, expected.values);
  }
}

// The mean square with its division prepared against the plain division:
// counts of a run and far beyond, squares from none to the largest a pass
// can have and on both sides of the largest dividend the prepared division
// takes, and a count it was not prepared for.
TEST(RowDeviationsTest, PreparedMeanSquareEqualsThePlainDivision) {
  for (const uint32_t values :
       {1u, 2u, 3u, 7u, 20u, 64u, 160u, 980u, 1000u, 65537u, 4000000000u, UINT32_MAX}) {
    const Runs::MeanSquareDivision division = Runs::PrepareMeanSquare(values);
    const uint64_t largest = UINT64_MAX / (2 * static_cast<uint64_t>(values));
    // The plain division takes squares up to (INT64_MAX - values) / 2; the
    // squares of values differences of 65535 each where they stay below.
    const int64_t most = (INT64_MAX - int64_t{values}) / 2;
    const int64_t top = values <= 2000000000u ? int64_t{values} * 65535 * 65535 : most;
    std::vector<int64_t> squares = {0,   1,       values - 1, values, int64_t{values} + 1,
                                    top, top - 1, most};
    // The dividends 2 x squares + values next to the largest.
    for (int64_t step = -3; step <= 3; ++step) {
      const int64_t s = static_cast<int64_t>((largest - values) / 2) + step;
      if (s >= 0 && s <= most) squares.push_back(s);
    }
    uint32_t x = 5;
    for (int k = 0; k < 200; ++k) {
      x = x * 1103515245u + 12345u;
      squares.push_back(static_cast<int64_t>(x) * (k % 7 + 1) * 977 % (top + 1));
    }
    for (const int64_t sq : squares) {
      SCOPED_TRACE(std::to_string(values) + " values, squares " + std::to_string(sq));
      Runs::Deviations d;
      d.values = values;
      d.squares = sq;
      EXPECT_EQ(Runs::MeanSquareHundredths(d, division), Runs::MeanSquareHundredths(d));
      d.values = values - 1;  // not the count prepared for
      EXPECT_EQ(Runs::MeanSquareHundredths(d, division), Runs::MeanSquareHundredths(d));
    }
  }
}

TEST_F(RunStepsTest, EmptyLearningRangeStillRunsItsPassesWithZeroError) {
  Fixed weights[MaxCells + 1][MaxCells + 1];
  std::memcpy(weights, NetEngine::Weights, sizeof weights);
  EXPECT_EQ(Runs::LearnPasses(1, 0, 2, 50, Recording()), 0);
  EXPECT_EQ(Seen, "P1 E1=0 P2 E2=0 ");
  EXPECT_EQ(std::memcmp(weights, NetEngine::Weights, sizeof weights), 0);
  // Hooks may be left out.
  EXPECT_EQ(Runs::LearnPasses(1, 3, 0, 50, Runs::LearnHooks{}), 0);
}

TEST_F(RunStepsTest, WorkingRunCountsEachWorkedPatternAndKeepsTheInputs) {
  int calls = 0;
  Runs::WorkPatterns(2, 3, Worked, &calls);
  EXPECT_EQ(Seen, "w1 w2 ");
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(PatternStore::Pattern(1).values[3], 1.0f);  // not worked
  EXPECT_EQ(PatternStore::Pattern(2).values[1], 1.0f);
  EXPECT_EQ(PatternStore::Pattern(2).values[2], 0.0f);
  Seen.clear();
  Runs::WorkPatterns(3, 2, Worked, &calls);
  EXPECT_EQ(Seen, "");
}

TEST(RunRangesTest, RangesAreExchangedAndBoundedAsTheRunsDo) {
  Main::Reset();
  PatternStore::InsertPattern(PatternStore::BlankPattern(), 1);
  PatternStore::InsertPattern(PatternStore::BlankPattern(), 2);
  struct Case {
    uint16_t from, to;
    uint16_t learnFrom, learnTo;
    bool any;
    uint16_t workFrom, workTo;
  };
  const Case cases[] = {
      {0, 0, 1, 0, false, 1, 0}, {5, 2, 2, 2, true, 2, 2},     {2, 1, 1, 2, true, 1, 2},
      {3, 9, 3, 2, false, 3, 2}, {0, 65535, 1, 2, true, 1, 2},
  };
  for (const Case& c : cases) {
    uint16_t from = c.from, to = c.to;
    EXPECT_EQ(Runs::BoundLearnRange(from, to), c.any) << c.from << ".." << c.to;
    EXPECT_EQ(from, c.learnFrom) << c.from << ".." << c.to;
    EXPECT_EQ(to, c.learnTo) << c.from << ".." << c.to;
    from = c.from;
    to = c.to;
    Runs::BoundWorkRange(from, to);
    EXPECT_EQ(from, c.workFrom) << c.from << ".." << c.to;
    EXPECT_EQ(to, c.workTo) << c.from << ".." << c.to;
    EXPECT_EQ(Runs::RangeSize(from, to), c.any ? to - from + 1 : 0);
  }
  Main::Reset();
}

}  // namespace
