// The fast engine against the plain loops: on many random networks, tables,
// patterns and learning factors, every weight (the whole 51 x 51 matrix),
// activation, net input and error must be equal after every step, with the
// vector units and with plain code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "NetTestSupport.h"
#include "network/DenseLanes.h"
#include "network/FastEngine.h"
#include "network/FixedPoint.h"
#include "network/LaneKernels.h"
#include "network/NetEngine.h"
#include "network/NetGlobals.h"
#include "network/TransferTable.h"

using FastEngine::Units;

namespace {

using WeightMatrix = Fixed[MaxCells + 1][MaxCells + 1];

class FastEngineTest : public ::testing::TestWithParam<Units> {
 protected:
  void SetUp() override {
    nettest::ResetNetwork();
    FastEngine::Reset();
    if (FastEngine::UseUnits(GetParam()) != GetParam()) GTEST_SKIP() << "no AVX2 on this machine";
  }
  void TearDown() override {
    FastEngine::Reset();
    nettest::ResetNetwork();
  }

  // A number of one of the kinds the engine treats apart: 0, 100, -100,
  // small ones, the extremes and anything.
  Fixed AnyFixed() {
    switch (rng_() % 8) {
      case 0:
        return 0;
      case 1: {
        // 655 and 656: the largest magnitude of the one-multiplication
        // products and the smallest beyond.
        static const Fixed special[] = {100,    -100,  99,  -99,  101, -101, 32767, -32768,
                                        -32767, 32700, 200, -300, 655, -655, 656,   -656};
        return special[rng_() % (sizeof special / sizeof special[0])];
      }
      case 2:
      case 3:
        return static_cast<Fixed>(static_cast<int>(rng_() % 201) - 100);
      case 4:
        return static_cast<Fixed>(static_cast<int>(rng_() % 2001) - 1000);
      default:
        return static_cast<Fixed>(static_cast<uint16_t>(rng_()));
    }
  }

  // Mostly values as the program makes them, sometimes anything.
  Fixed PlausibleFixed(int lo, int hi) {
    if (rng_() % 4 == 0) return AnyFixed();
    return static_cast<Fixed>(lo + static_cast<int>(rng_() % static_cast<uint32_t>(hi - lo + 1)));
  }

  void RandomCounts(int maxCells) {
    const int n = static_cast<int>(rng_() % (maxCells + 1));
    const int in = static_cast<int>(rng_() % (n + 1));
    const int out = static_cast<int>(rng_() % (n - in + 1));
    nettest::SetCounts(static_cast<uint16_t>(in), static_cast<uint16_t>(n - in - out),
                       static_cast<uint16_t>(out));
  }

  void RandomTable() {
    const bool wild = rng_() % 3 == 0;
    for (int k = 0; k < TransferTable::TableSize; ++k) {
      TransferTable::ValueTable[k] = wild ? AnyFixed() : static_cast<Fixed>(rng_() % 101);
      TransferTable::SlopeTable[k] = wild ? AnyFixed() : static_cast<Fixed>(rng_() % 301);
    }
    TransferTable::TableLoaded = true;
  }

  // Every entry of the 51 x 51 matrices, also those the computation must
  // ignore (i >= j, beyond CellCount, row and column 0).
  void RandomMatrices(int density) {
    for (int i = 0; i <= MaxCells; ++i) {
      for (int j = 0; j <= MaxCells; ++j) {
        NetEngine::Connected[i][j] = static_cast<int>(rng_() % 100) < density;
        NetEngine::Weights[i][j] = PlausibleFixed(-300, 300);
      }
    }
  }

  // The standard topology, with junk outside the part that counts.
  void StandardMatrices() {
    RandomMatrices(static_cast<int>(rng_() % 100));
    const uint16_t n = NetGlobals::CellCount;
    NetEngine::InitConnections();  // hidden rows stay TRUE beyond CellCount
    for (int i = 0; i <= MaxCells; ++i) {
      for (int j = 0; j <= MaxCells; ++j) {
        const bool counts = i >= 1 && i < j && j <= n;
        if (!counts && rng_() % 2 == 0) NetEngine::Connected[i][j] = !NetEngine::Connected[i][j];
      }
    }
  }

  void RandomVectors(Fixed* inputs, Fixed* targets) {
    for (int k = 0; k < MaxCells; ++k) {
      inputs[k] = unitInputs_ == UnitInputs::None ? PlausibleFixed(0, 100) : UnitInput();
      targets[k] = PlausibleFixed(0, 100);
    }
  }

  // Inputs as patterns of 0 .. 1.00 have them (every input of at most 1.00 in
  // magnitude): with Signed also -0.50 and -1.00 now and then.
  enum class UnitInputs { None, Positive, Signed };
  Fixed UnitInput() {
    const uint32_t pick = rng_() % 40;
    if (pick == 0) return 100;
    if (pick == 1) return 0;
    if (unitInputs_ == UnitInputs::Signed && pick == 2) return -100;
    if (unitInputs_ == UnitInputs::Signed && pick == 3) return -50;
    return static_cast<Fixed>(rng_() % 101);
  }

  // Weights of -most/2 .. most/2 hundredths on every connection.
  void WeightsUpTo(int most) {
    for (auto& row : NetEngine::Weights) {
      for (Fixed& w : row) w = static_cast<Fixed>(static_cast<int>(rng_() % (most + 1)) - most / 2);
    }
  }

  Fixed RandomRate() { return PlausibleFixed(0, 100); }

  // One step both ways from the same state: the forward passes, then the
  // learning steps; the fast result is kept.
  void CompareStep(const std::string& where) {
    CellVector inputs, targets;
    RandomVectors(inputs, targets);
    const Fixed rate = RandomRate();

    CellVector refAct, refNet, act, net;
    NetEngine::ReferencePropagate(inputs, refAct, refNet);
    std::memset(act, 0x55, sizeof act);
    std::memset(net, 0x55, sizeof net);
    NetEngine::Propagate(inputs, act, net);
    ASSERT_EQ(0, std::memcmp(refAct, act, sizeof act)) << where << ": activations";
    ASSERT_EQ(0, std::memcmp(refNet, net, sizeof net)) << where << ": net inputs";

    WeightMatrix before, reference;
    std::memcpy(before, NetEngine::Weights, sizeof before);
    Fixed refError = 0;
    NetEngine::ReferenceLearn(inputs, targets, rate, refError);
    std::memcpy(reference, NetEngine::Weights, sizeof reference);
    std::memcpy(NetEngine::Weights, before, sizeof before);
    Fixed error = 0;
    NetEngine::Learn(inputs, targets, rate, error);
    ASSERT_EQ(refError, error) << where << ": error";
    ASSERT_EQ(0, std::memcmp(reference, NetEngine::Weights, sizeof reference))
        << where << ": weights";
  }

  // One prepared step from the current weights against the loops from
  // `reference`, which then holds the loops' new weights.
  void ComparePreparedStep(const Fixed* inputs, const Fixed* targets, Fixed rate,
                           WeightMatrix& reference, const std::string& where) {
    WeightMatrix fast;
    std::memcpy(fast, NetEngine::Weights, sizeof fast);
    std::memcpy(NetEngine::Weights, reference, sizeof reference);
    CellVector refAct, refNet;
    NetEngine::ReferencePropagate(inputs, refAct, refNet);
    Fixed refError = 0;
    NetEngine::ReferenceLearn(inputs, targets, rate, refError);
    std::memcpy(reference, NetEngine::Weights, sizeof reference);
    std::memcpy(NetEngine::Weights, fast, sizeof fast);
    Fixed error = 0;
    // Every other step also hands out the outputs of its forward pass.
    if (++preparedSteps_ % 2 == 0) {
      NetEngine::LearnPrepared(inputs, targets, rate, error);
    } else {
      CellVector outputs;
      std::memset(outputs, 0x55, sizeof outputs);
      NetEngine::LearnPreparedOutputs(inputs, targets, rate, error, outputs);
      const int first = NetGlobals::CellCount - NetGlobals::OutputCount;
      ASSERT_EQ(0, std::memcmp(refAct + first, outputs, sizeof(Fixed) * NetGlobals::OutputCount))
          << where << ": outputs";
    }
    ASSERT_EQ(refError, error) << where;
    ASSERT_EQ(0, std::memcmp(reference, NetEngine::Weights, sizeof reference)) << where;
  }

  void CompareSteps(int steps, const std::string& where) {
    for (int s = 0; s < steps && !HasFatalFailure(); ++s)
      CompareStep(where + " step " + std::to_string(s));
  }

  // Weights of -0.50 .. 0.49 on the connections of the standard topology,
  // table values of 0 .. 1.00 and slopes below `slopes`.
  void SmallWeightsAndTable(int slopes) {
    for (int k = 0; k < TransferTable::TableSize; ++k) {
      TransferTable::ValueTable[k] = static_cast<Fixed>(rng_() % 101);
      TransferTable::SlopeTable[k] = static_cast<Fixed>(rng_() % static_cast<uint32_t>(slopes));
    }
    TransferTable::TableLoaded = true;
    NetEngine::InitConnections();
    for (auto& row : NetEngine::Weights) {
      for (Fixed& w : row) w = static_cast<Fixed>(static_cast<int>(rng_() % 100) - 50);
    }
  }

  // What a series of steps gives: the error sum and the outputs of every
  // step.
  struct SeriesOutcome {
    int32_t sum = 0;
    std::vector<CellVector> outputs;
  };

  // The series of the first `count` patterns (MaxCells apart in `inputs`
  // and `targets`) twice: by the plain loops step by step from `reference`,
  // which then holds the loops' new weights, and by LearnPreparedSeries
  // from the current weights, which then hold its new weights. First the
  // loops' outcome, then the series'.
  std::pair<SeriesOutcome, SeriesOutcome> SeriesBothWays(const Fixed* inputs, const Fixed* targets,
                                                         int count, Fixed rate,
                                                         WeightMatrix& reference) {
    const int first = NetGlobals::CellCount - NetGlobals::OutputCount;
    SeriesOutcome loops{0, std::vector<CellVector>(static_cast<size_t>(count))};
    SeriesOutcome series{-1, std::vector<CellVector>(static_cast<size_t>(count))};
    WeightMatrix fast;
    std::memcpy(fast, NetEngine::Weights, sizeof fast);
    std::memcpy(NetEngine::Weights, reference, sizeof reference);
    for (int p = 0; p < count; ++p) {
      CellVector act, net;
      NetEngine::ReferencePropagate(inputs + p * MaxCells, act, net);
      std::memcpy(loops.outputs[p], act + first, sizeof(Fixed) * NetGlobals::OutputCount);
      Fixed error = 0;
      NetEngine::ReferenceLearn(inputs + p * MaxCells, targets + p * MaxCells, rate, error);
      loops.sum += error;
    }
    std::memcpy(reference, NetEngine::Weights, sizeof reference);
    std::memcpy(NetEngine::Weights, fast, sizeof fast);
    NetEngine::LearnPreparedSeries(inputs, targets, MaxCells, count, rate, series.sum,
                                   &series.outputs[0][0]);
    return {std::move(loops), std::move(series)};
  }

  // Passes of a prepared series (one LearnPreparedSeries per pass over
  // `patterns` patterns, 0: up to 20) against the plain loops step by step:
  // after every pass the weights, the error sum and the outputs of every
  // step.
  // alter: after every pass one input of one pattern changes (what the
  // engine keeps of a series' inputs must follow them).
  void CompareSeries(int passes, const std::string& where, int patterns = 0, bool alter = false) {
    if (patterns == 0) patterns = 1 + static_cast<int>(rng_() % 20);
    std::vector<CellVector> inputs(static_cast<size_t>(patterns));
    std::vector<CellVector> targets(static_cast<size_t>(patterns));
    for (int p = 0; p < patterns; ++p) RandomVectors(inputs[p], targets[p]);
    const Fixed rate = RandomRate();
    const size_t outputBytes = sizeof(Fixed) * NetGlobals::OutputCount;
    NetEngine::PrepareLearning();
    WeightMatrix reference;
    std::memcpy(reference, NetEngine::Weights, sizeof reference);
    for (int pass = 0; pass < passes; ++pass) {
      const auto [loops, series] =
          SeriesBothWays(&inputs[0][0], &targets[0][0], patterns, rate, reference);
      const std::string at = where + " pass " + std::to_string(pass);
      ASSERT_EQ(loops.sum, series.sum) << at << ": error sum";
      ASSERT_EQ(0, std::memcmp(reference, NetEngine::Weights, sizeof reference)) << at;
      for (int p = 0; p < patterns; ++p) {
        ASSERT_EQ(0, std::memcmp(loops.outputs[p], series.outputs[p], outputBytes))
            << at << " pattern " << p << ": outputs";
      }
      if (alter && NetGlobals::InputCount > 0) {
        Fixed& x = inputs[rng_() % static_cast<uint32_t>(patterns)]
                         [rng_() % static_cast<uint32_t>(NetGlobals::InputCount)];
        x = static_cast<Fixed>(x == 100 ? 0 : x + 1);
      }
    }
  }

  std::string Describe(int trial) const {
    return "trial " + std::to_string(trial) + " (" + std::to_string(NetGlobals::InputCount) +
           " in, " + std::to_string(NetGlobals::HiddenCount()) + " hidden, " +
           std::to_string(NetGlobals::OutputCount) + " out)";
  }

  std::mt19937 rng_{20261222};
  unsigned preparedSteps_ = 0;
  UnitInputs unitInputs_ = UnitInputs::None;
};

TEST_P(FastEngineTest, LearnsLikeThePlainLoopsOnRandomConnectionMatrices) {
  for (int trial = 0; trial < 1000 && !HasFatalFailure(); ++trial) {
    RandomCounts(MaxCells);
    RandomTable();
    RandomMatrices(static_cast<int>(rng_() % 101));
    CompareSteps(4, Describe(trial));
  }
}

TEST_P(FastEngineTest, LearnsLikeThePlainLoopsOnStandardNetworks) {
  // Every network size up to 50 cells is reachable; the standard sizes of
  // the benchmark first, then random ones.
  const int sizes[][3] = {{2, 2, 1},   {4, 2, 4},  {10, 10, 10}, {16, 17, 17},
                          {25, 24, 1}, {1, 48, 1}, {48, 1, 1},   {1, 1, 48}};
  int trial = 0;
  for (const auto& size : sizes) {
    nettest::SetCounts(static_cast<uint16_t>(size[0]), static_cast<uint16_t>(size[1]),
                       static_cast<uint16_t>(size[2]));
    RandomTable();
    StandardMatrices();
    CompareSteps(8, Describe(trial++));
  }
  for (; trial < 1000 && !HasFatalFailure(); ++trial) {
    RandomCounts(MaxCells);
    RandomTable();
    StandardMatrices();
    CompareSteps(4, Describe(trial));
  }
}

// Small networks (fewer than 32 connections) take code made for their
// hidden and output counts: every pair that such a network can have, with
// as many inputs as keep it small.
TEST_P(FastEngineTest, EverySmallLayeredSizeLearnsLikeThePlainLoops) {
  for (int hidden = 1; hidden <= 15 && !HasFatalFailure(); ++hidden) {
    for (int outputs = 1; outputs <= 30 && !HasFatalFailure(); ++outputs) {
      const int inputs = std::max(1, 31 / hidden - outputs);
      if ((inputs + outputs) * hidden >= 32) continue;
      nettest::SetCounts(static_cast<uint16_t>(inputs), static_cast<uint16_t>(hidden),
                         static_cast<uint16_t>(outputs));
      RandomTable();
      StandardMatrices();
      CompareSteps(40, Describe(hidden * 10 + outputs));
    }
  }
}

// Standard networks of up to 16 hidden and output cells (at least 32
// connections) pack two or four rows of weights into one vector where
// the hidden or output cells fill at most 8 or 4 lanes: every pairing of
// 1..4, 5..8 and 9..16 hidden cells with 1..4, 5..8 and 9..16 outputs,
// inputs that fill one to three vectors or stop inside one. Each learns
// on a table like the shipped one with small weights and inputs of 0 ..
// 1.00 (-0.50 and -1.00 among them: the one-multiplication products),
// then on a table and weights of any size (the products in full), in
// whole series of prepared steps and step by step, with several factors.
TEST_P(FastEngineTest, EveryPackedSmallLayeredSizeLearnsLikeThePlainLoops) {
  const int sizes[][3] = {{16, 4, 2},  {20, 3, 5},   {10, 2, 9},  {7, 5, 3},    {8, 8, 8},
                          {12, 7, 12}, {33, 12, 4},  {20, 12, 8}, {16, 16, 16}, {45, 4, 1},
                          {40, 8, 2},  {17, 16, 16}, {3, 9, 1},   {1, 16, 16},  {17, 6, 6}};
  const Fixed rates[] = {50, 100, 1, 99, -30, 150};
  int trial = 0;
  for (const auto& size : sizes) {
    for (int variant = 0; variant < 2 && !HasFatalFailure(); ++variant, ++trial) {
      nettest::SetCounts(static_cast<uint16_t>(size[0]), static_cast<uint16_t>(size[1]),
                         static_cast<uint16_t>(size[2]));
      const std::string where = Describe(trial) + (variant == 0 ? " small" : " full");
      constexpr int Patterns = 20;
      std::vector<CellVector> inputs(Patterns), targets(Patterns);
      if (variant == 0) {
        for (int k = 0; k < TransferTable::TableSize; ++k) {
          const double value = 1.0 / (1.0 + std::exp(-(k / 100.0 - 0.6) * 3.0));
          TransferTable::ValueTable[k] = static_cast<Fixed>(14 + static_cast<int>(85 * value));
          TransferTable::SlopeTable[k] = static_cast<Fixed>(300 * value * (1.0 - value));
        }
        TransferTable::TableLoaded = true;
        StandardMatrices();
        // Around the largest weight of the one-multiplication form, in a
        // few networks beyond it from the start.
        const int spread = trial % 4 == 0 ? 1401 : 101;
        for (auto& row : NetEngine::Weights) {
          for (Fixed& w : row)
            w = static_cast<Fixed>(static_cast<int>(rng_() % spread) - spread / 2);
        }
        for (int p = 0; p < Patterns; ++p) {
          for (int k = 0; k < MaxCells; ++k) {
            const uint32_t pick = rng_() % 10;
            inputs[p][k] = pick == 0   ? Fixed{0}
                           : pick == 1 ? Fixed{100}
                                       : static_cast<Fixed>(rng_() % 101);
            targets[p][k] = static_cast<Fixed>(15 + rng_() % 71);
          }
        }
        inputs[3][0] = -50;
        if (trial % 3 == 0) inputs[5][1] = -100;
      } else {
        RandomTable();
        StandardMatrices();
        for (int p = 0; p < Patterns; ++p) RandomVectors(inputs[p], targets[p]);
      }
      NetEngine::PrepareLearning();
      WeightMatrix reference;
      std::memcpy(reference, NetEngine::Weights, sizeof reference);
      for (int pass = 0; pass < 12 && !HasFatalFailure(); ++pass) {
        const Fixed rate = rates[(pass / 2) % 6];
        const std::string at = where + " pass " + std::to_string(pass);
        if (pass % 2 == 1) {
          for (int p = 0; p < Patterns && !HasFatalFailure(); ++p) {
            ComparePreparedStep(inputs[p], targets[p], rate, reference,
                                at + " pattern " + std::to_string(p));
          }
          continue;
        }
        // A whole pass in one series against the loops pattern by pattern.
        WeightMatrix fast;
        std::memcpy(fast, NetEngine::Weights, sizeof fast);
        std::memcpy(NetEngine::Weights, reference, sizeof reference);
        int32_t refSum = 0;
        std::vector<CellVector> refOutputs(Patterns);
        for (int p = 0; p < Patterns; ++p) {
          CellVector act, net;
          NetEngine::ReferencePropagate(inputs[p], act, net);
          std::memcpy(refOutputs[p], act + NetGlobals::CellCount - NetGlobals::OutputCount,
                      sizeof(Fixed) * NetGlobals::OutputCount);
          Fixed error = 0;
          NetEngine::ReferenceLearn(inputs[p], targets[p], rate, error);
          refSum += error;
        }
        std::memcpy(reference, NetEngine::Weights, sizeof reference);
        std::memcpy(NetEngine::Weights, fast, sizeof fast);
        std::vector<CellVector> outputs(Patterns);
        int32_t sum = -1;
        NetEngine::LearnPreparedSeries(&inputs[0][0], &targets[0][0], MaxCells, Patterns, rate, sum,
                                       &outputs[0][0]);
        ASSERT_EQ(refSum, sum) << at;
        ASSERT_EQ(0, std::memcmp(reference, NetEngine::Weights, sizeof reference)) << at;
        for (int p = 0; p < Patterns; ++p) {
          ASSERT_EQ(0,
                    std::memcmp(refOutputs[p], outputs[p], sizeof(Fixed) * NetGlobals::OutputCount))
              << at << " pattern " << p;
        }
      }
      CompareSteps(20, where + " one by one");
    }
  }
}

// Every hidden count of the packed rows (4 with more than 16 inputs, 5 to
// 16) with every output count up to 16 (4 hidden cells with at most 4
// outputs take the narrow kernel's packed rows), the inputs as few as make 32
// connections, as many as the cells allow, and as many as fill one to eight
// vectors of the packed input rows (whose code is made for each of these
// counts): the lanes beyond the counts
// (values, slopes, deltas and weights of cells that are not there) must
// never reach a result, and what the engine keeps of the inputs from one
// series to the next must follow them when they change. Whole series and single steps on any
// numbers (saturating weights, wild tables, factors of 0, negative and above 1.00) and on the
// numbers of a learning run.
TEST_P(FastEngineTest, EveryPackedHiddenAndOutputCountLearnsLikeThePlainLoops) {
  for (int hidden = 4; hidden <= 16 && !HasFatalFailure(); ++hidden) {
    for (int outputs = 1; outputs <= 16 && !HasFatalFailure(); ++outputs) {
      const int fewest = std::max(hidden == 4 ? 17 : 1, (32 + hidden - 1) / hidden - outputs);
      const int most = MaxCells - hidden - outputs;
      const int rowsPerVector = hidden <= 4 ? 4 : hidden <= 8 ? 2 : 1;
      const int filling = rowsPerVector * (1 + (outputs - 1) % 8);
      for (const int inputs : {fewest, filling, most}) {
        if (inputs < 1 || inputs > most) continue;
        nettest::SetCounts(static_cast<uint16_t>(inputs), static_cast<uint16_t>(hidden),
                           static_cast<uint16_t>(outputs));
        const std::string where = Describe(hidden * 100 + outputs);
        RandomTable();
        StandardMatrices();
        CompareSeries(2, where + " series");
        CompareSteps(3, where);
        SmallWeightsAndTable(301);
        CompareSeries(3, where + " small numbers, series");
        CompareSeries(4, where + " small numbers, inputs altered between series", 20, true);
        if (HasFatalFailure()) return;
      }
    }
  }
}

// Networks of one to three hidden cells (four with at most 16 inputs) take
// the columns of the input weights and the rows of the hidden cells as
// vectors, kept so for a whole series: every hidden count with output
// counts that fill one or two vectors or stop inside them, and up to beyond what that
// code takes, and input counts that fill one,
// two and three vectors or stop inside one; single steps and whole series of passes, on
// any numbers and on numbers as a learning run has them (weights, values
// and inputs of at most 1.00, so that the short forms of the products are
// taken), and on inputs of at most 1.00 with weights around and far beyond
// 6.55, whose factors the engine keeps from one series to the next (the
// inputs altered between series).
TEST_P(FastEngineTest, EveryNarrowHiddenSizeLearnsLikeThePlainLoops) {
  std::vector<int> outputCounts;
  for (int outputs = 1; outputs <= 17; ++outputs) outputCounts.push_back(outputs);
  for (const int outputs : {20, 31, 32, 33}) outputCounts.push_back(outputs);
  for (int hidden = 1; hidden <= 4; ++hidden) {
    for (const int outputs : outputCounts) {
      for (const int inputs : {4, 8, 11, 16, 17, 32, 33, MaxCells - hidden - outputs}) {
        if (inputs < 1 || inputs + hidden + outputs > MaxCells) continue;
        nettest::SetCounts(static_cast<uint16_t>(inputs), static_cast<uint16_t>(hidden),
                           static_cast<uint16_t>(outputs));
        const std::string where = Describe(hidden * 100 + outputs);
        RandomTable();
        StandardMatrices();
        CompareSteps(30, where);
        CompareSeries(3, where + " series");
        SmallWeightsAndTable(outputs % 2 == 0 ? 101 : 301);
        CompareSeries(12, where + " small numbers, series");
        // A series longer than the engine takes in one piece.
        if (inputs == 17) CompareSeries(2, where + " long series", 75);
        CompareSteps(10, where + " small numbers");
        WeightsUpTo(inputs % 2 == 0 ? 1400 : 20000);
        unitInputs_ = inputs % 3 == 0 ? UnitInputs::Signed : UnitInputs::Positive;
        CompareSeries(6, where + " inputs of at most 1.00, series", 20, true);
        CompareSteps(5, where + " inputs of at most 1.00");
        unitInputs_ = UnitInputs::None;
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST_P(FastEngineTest, LearnsLikeThePlainLoopsOverALongRun) {
  // Weights as the program makes them, learning for many steps, so that they
  // grow and the products reach their limits.
  nettest::SetCounts(25, 24, 1);
  RandomTable();
  NetEngine::InitConnections();
  NetEngine::RandomizeWeights();
  CompareSteps(2000, "25-24-1");
}

TEST_P(FastEngineTest, NoticesDirectChangesBetweenCalls) {
  nettest::SetCounts(10, 12, 3);
  RandomTable();
  StandardMatrices();
  CompareSteps(2, "standard");
  // A connection more, one less, then one into the input layer.
  NetEngine::Connected[3][24] = true;
  CompareSteps(2, "input to output added");
  NetEngine::Connected[1][11] = false;
  CompareSteps(2, "input to hidden removed");
  NetEngine::Connected[2][5] = true;
  CompareSteps(2, "input to input added");
  // Weights written directly.
  for (int j = 11; j <= 22; ++j) NetEngine::Weights[1][j] = 32767;
  NetEngine::Weights[11][23] = -32768;
  CompareSteps(2, "weights written");
  // Other counts over the same matrix.
  nettest::SetCounts(10, 10, 5);
  CompareSteps(2, "counts changed");
  nettest::SetCounts(10, 12, 3);
  NetEngine::InitConnections();
  CompareSteps(2, "standard again");
}

// Whole learning runs as a run does them: patterns converted once, the
// connections prepared once, then passes over the patterns; after every
// step the weights and the error must be those of the plain loops.
TEST_P(FastEngineTest, PreparedRunsLearnLikeThePlainLoops) {
  const int sizes[][3] = {{2, 2, 1}, {4, 2, 4}, {10, 10, 10}, {16, 17, 17}, {25, 24, 1}};
  for (int trial = 0; trial < 60 && !HasFatalFailure(); ++trial) {
    if (trial < 5) {
      nettest::SetCounts(static_cast<uint16_t>(sizes[trial][0]),
                         static_cast<uint16_t>(sizes[trial][1]),
                         static_cast<uint16_t>(sizes[trial][2]));
    } else {
      RandomCounts(MaxCells);
    }
    RandomTable();
    if (trial % 3 == 2) {
      RandomMatrices(static_cast<int>(rng_() % 101));
    } else {
      StandardMatrices();
    }
    if (trial % 2 == 1) {
      // Weights around the largest magnitude of the one-multiplication form.
      for (auto& row : NetEngine::Weights) {
        for (Fixed& w : row) w = static_cast<Fixed>(static_cast<int>(rng_() % 1601) - 800);
      }
    }
    const int patterns = 1 + static_cast<int>(rng_() % 20);
    std::vector<CellVector> inputs(static_cast<size_t>(patterns));
    std::vector<CellVector> targets(static_cast<size_t>(patterns));
    for (int p = 0; p < patterns; ++p) RandomVectors(inputs[p], targets[p]);
    const Fixed rate = RandomRate();
    WeightMatrix reference;
    std::memcpy(reference, NetEngine::Weights, sizeof reference);
    NetEngine::PrepareLearning();
    for (int pass = 0; pass < 6 && !HasFatalFailure(); ++pass) {
      for (int p = 0; p < patterns && !HasFatalFailure(); ++p) {
        ComparePreparedStep(
            inputs[p], targets[p], rate, reference,
            Describe(trial) + " pass " + std::to_string(pass) + " pattern " + std::to_string(p));
      }
    }
  }
}

// A series of prepared steps in one call (the passes of a run) leaves the
// weights, the error sum and the outputs of the same steps one by one.
TEST_P(FastEngineTest, PreparedSeriesLearnsLikeItsStepsOneByOne) {
  const int sizes[][3] = {{2, 2, 1}, {3, 3, 3},   {48, 1, 1}, {1, 48, 1},
                          {8, 8, 8}, {25, 24, 1}, {5, 7, 4},  {12, 6, 4}};
  for (int trial = 0; trial < 40 && !HasFatalFailure(); ++trial) {
    if (trial < 8) {
      nettest::SetCounts(static_cast<uint16_t>(sizes[trial][0]),
                         static_cast<uint16_t>(sizes[trial][1]),
                         static_cast<uint16_t>(sizes[trial][2]));
    } else {
      RandomCounts(MaxCells);
    }
    RandomTable();
    if (trial % 3 == 2) {
      RandomMatrices(static_cast<int>(rng_() % 101));
    } else {
      StandardMatrices();
    }
    const int patterns = 1 + static_cast<int>(rng_() % 20);
    std::vector<CellVector> inputs(static_cast<size_t>(patterns));
    std::vector<CellVector> targets(static_cast<size_t>(patterns));
    for (int p = 0; p < patterns; ++p) RandomVectors(inputs[p], targets[p]);
    const Fixed rate = RandomRate();
    NetEngine::PrepareLearning();
    WeightMatrix start, oneByOne;
    std::memcpy(start, NetEngine::Weights, sizeof start);
    std::vector<CellVector> expected(static_cast<size_t>(patterns));
    int32_t expectedSum = 0;
    for (int p = 0; p < patterns; ++p) {
      Fixed error = 0;
      NetEngine::LearnPreparedOutputs(inputs[p], targets[p], rate, error, expected[p]);
      expectedSum += error;
    }
    std::memcpy(oneByOne, NetEngine::Weights, sizeof oneByOne);
    std::memcpy(NetEngine::Weights, start, sizeof start);
    std::vector<CellVector> outputs(static_cast<size_t>(patterns));
    int32_t sum = -1;
    NetEngine::LearnPreparedSeries(&inputs[0][0], &targets[0][0], MaxCells, patterns, rate, sum,
                                   &outputs[0][0]);
    const std::string where = Describe(trial);
    ASSERT_EQ(expectedSum, sum) << where;
    ASSERT_EQ(0, std::memcmp(oneByOne, NetEngine::Weights, sizeof oneByOne)) << where;
    for (int p = 0; p < patterns; ++p) {
      ASSERT_EQ(0, std::memcmp(expected[p], outputs[p], sizeof(Fixed) * NetGlobals::OutputCount))
          << where << " pattern " << p;
    }
  }
}

// Wide layers (more than 16 hidden or output cells) learn whole series on
// weights in a layout of their own: every series must leave the weights,
// the error sum and the outputs of the plain loops' steps one by one, on
// both forms of the output weights (by output and by hidden cell) and the
// step of one output cell with every count of hidden vectors, hidden counts
// that fill one, two and three vectors or stop inside one, small and large
// weights, inputs of 0 .. 1.00 with many of 1.00 and beyond, a table like
// the shipped one and wild ones, and factors of every kind; and then the
// same patterns in single steps.
TEST_P(FastEngineTest, EveryWideShapeLearnsItsSeriesLikeThePlainLoops) {
  const int sizes[][3] = {{25, 24, 1}, {10, 30, 10}, {30, 18, 2},  {1, 48, 1},   {20, 25, 5},
                          {5, 40, 5},  {2, 20, 28},  {1, 1, 48},   {16, 17, 17}, {3, 17, 30},
                          {1, 32, 17}, {8, 40, 2},   {17, 16, 17}, {4, 4, 42},   {33, 16, 1},
                          {2, 33, 1},  {17, 31, 1},  {30, 17, 1},  {5, 30, 1},   {12, 20, 1}};
  constexpr int Shapes = sizeof sizes / sizeof sizes[0];
  for (int trial = 0; trial < 9 * Shapes && !HasFatalFailure(); ++trial) {
    const auto& size = sizes[trial % Shapes];
    const int variant = trial / Shapes;
    nettest::SetCounts(static_cast<uint16_t>(size[0]), static_cast<uint16_t>(size[1]),
                       static_cast<uint16_t>(size[2]));
    if (variant % 2 == 0) {
      for (int k = 0; k < TransferTable::TableSize; ++k) {
        const double value = 1.0 / (1.0 + std::exp(-(k / 100.0 - 0.6) * 3.0));
        TransferTable::ValueTable[k] = static_cast<Fixed>(14 + static_cast<int>(85 * value));
        TransferTable::SlopeTable[k] = static_cast<Fixed>(300 * value * (1.0 - value));
      }
      TransferTable::TableLoaded = true;
    } else {
      RandomTable();
    }
    NetEngine::InitConnections();
    // Small weights, weights around the end of the one-multiplication form,
    // anything; and input weights of 6.00 .. 6.55 in magnitude with output
    // weights of 20.00 .. 40.00, whose hidden deltas grow the input weights
    // far beyond 6.55 within a step.
    const int spread = variant < 4 ? 100 : variant < 6 ? 1601 : 0;
    for (int i = 0; i <= MaxCells; ++i) {
      for (Fixed& w : NetEngine::Weights[i]) {
        if (variant == 8) {
          const int m = i <= size[0] ? 600 + static_cast<int>(rng_() % 56)
                                     : 2000 + static_cast<int>(rng_() % 2001);
          w = static_cast<Fixed>(rng_() % 2 == 0 ? m : -m);
        } else {
          w = spread > 0 ? static_cast<Fixed>(static_cast<int>(rng_() % spread) - spread / 2)
                         : AnyFixed();
        }
      }
    }
    constexpr int Patterns = 20;
    CellVector inputs[Patterns], targets[Patterns];
    for (int p = 0; p < Patterns; ++p) {
      for (int k = 0; k < MaxCells; ++k) {
        const int pick = static_cast<int>(rng_() % 10);
        inputs[p][k] = pick < 3    ? Fixed{100}
                       : pick == 3 ? Fixed{0}
                                   : static_cast<Fixed>(rng_() % 101);
        targets[p][k] = static_cast<Fixed>(15 + rng_() % 71);
      }
      if (variant == 3 || variant == 7) inputs[p][p % size[0]] = AnyFixed();
    }
    static const Fixed rates[] = {50, 100, 25, -30, 0, 99, 150, 1};
    const Fixed rate = rates[(trial + variant) % 8];
    NetEngine::PrepareLearning();
    WeightMatrix reference;
    std::memcpy(reference, NetEngine::Weights, sizeof reference);
    for (int series = 0; series < 6 && !HasFatalFailure(); ++series) {
      const int count = series == 0 ? 1 : Patterns - series;
      const auto [loops, fast] =
          SeriesBothWays(&inputs[0][0], &targets[0][0], count, rate, reference);
      const std::string where = Describe(trial) + " series " + std::to_string(series);
      ASSERT_EQ(loops.sum, fast.sum) << where;
      ASSERT_EQ(0, std::memcmp(reference, NetEngine::Weights, sizeof reference)) << where;
      for (int p = 0; p < count; ++p) {
        ASSERT_EQ(0, std::memcmp(loops.outputs[p], fast.outputs[p],
                                 sizeof(Fixed) * NetGlobals::OutputCount))
            << where << " pattern " << p;
      }
    }
    // Then the patterns one call at a time, as the full-screen program
    // learns them, each step against the plain loops' step.
    for (int p = 0; p < Patterns && !HasFatalFailure(); ++p) {
      ComparePreparedStep(inputs[p], targets[p], rate, reference,
                          Describe(trial) + " single step " + std::to_string(p));
    }
  }
}

// Single steps and series of wide networks take the layout that the last
// call left only while the matrix still holds it: a weight written between
// two calls (into the last hidden cell, into the last output cell, every
// weight around 6.55 and beyond), the table changed, a series between
// single steps, other counts over the same matrix, and an entry that no
// connection uses written beside the ones read: the next call must give
// the plain loops' step every time.
TEST_P(FastEngineTest, WideStepsSeeEveryChangeBetweenCalls) {
  const int sizes[][3] = {{25, 24, 1}, {10, 30, 10}, {2, 20, 28}, {1, 48, 1}, {30, 18, 2}};
  for (const auto& size : sizes) {
    if (HasFatalFailure()) break;
    const int nIn = size[0], nHid = size[1], nOut = size[2];
    nettest::SetCounts(static_cast<uint16_t>(nIn), static_cast<uint16_t>(nHid),
                       static_cast<uint16_t>(nOut));
    SmallWeightsAndTable(300);
    constexpr int Patterns = 5;
    CellVector inputs[Patterns], targets[Patterns];
    for (int p = 0; p < Patterns; ++p) RandomVectors(inputs[p], targets[p]);
    const Fixed rate = 50;
    NetEngine::PrepareLearning();
    WeightMatrix reference;
    std::memcpy(reference, NetEngine::Weights, sizeof reference);
    // A weight written into both matrices.
    const auto write = [&](int i, int j, Fixed w) {
      NetEngine::Weights[i][j] = w;
      reference[i][j] = w;
    };
    for (int change = 0; change < 8 && !HasFatalFailure(); ++change) {
      const std::string where = Describe(change);
      // A series first: the layout it keeps must not outlive the change
      // before it, nor the single steps (which do not use that layout).
      {
        const auto [loops, fast] =
            SeriesBothWays(&inputs[0][0], &targets[0][0], Patterns, rate, reference);
        ASSERT_EQ(loops.sum, fast.sum) << where << ": series before the steps";
        ASSERT_EQ(0, std::memcmp(reference, NetEngine::Weights, sizeof reference))
            << where << ": series before the steps";
      }
      for (int p = 0; p < Patterns && !HasFatalFailure(); ++p) {
        ComparePreparedStep(inputs[p], targets[p], rate, reference,
                            where + " step " + std::to_string(p));
      }
      const int firstHidden = NetGlobals::InputCount + 1;
      const int firstOutput = NetGlobals::CellCount - NetGlobals::OutputCount + 1;
      switch (change) {
        case 0:
          write(firstHidden - 1, firstOutput - 1, 321);  // the last input, the last hidden cell
          break;
        case 1:
          write(firstOutput - 1, NetGlobals::CellCount, -77);  // the last hidden, the last output
          break;
        case 2: {
          // A weight written, then a series of the patterns on both.
          write(1, firstHidden, 123);
          const auto [loops, fast] =
              SeriesBothWays(&inputs[0][0], &targets[0][0], Patterns, rate, reference);
          ASSERT_EQ(loops.sum, fast.sum) << where << ": series";
          ASSERT_EQ(0, std::memcmp(reference, NetEngine::Weights, sizeof reference))
              << where << ": series";
          break;
        }
        case 3:
          for (int i = 1; i <= MaxCells; ++i) {
            for (int j = 1; j <= MaxCells; ++j) {
              write(i, j, static_cast<Fixed>(static_cast<int>(rng_() % 1601) - 800));
            }
          }
          break;
        case 4:
          for (int k = 0; k < TransferTable::TableSize; ++k) {
            TransferTable::SlopeTable[k] = static_cast<Fixed>(rng_() % 301);
          }
          break;
        case 5:
          // The same matrix with one input more and one hidden cell less.
          nettest::SetCounts(static_cast<uint16_t>(nIn + 1), static_cast<uint16_t>(nHid - 1),
                             static_cast<uint16_t>(nOut));
          NetEngine::InitConnections();
          NetEngine::PrepareLearning();
          break;
        case 6:
          // Input 1 into the first output cell: no connection, but within
          // the vectors of its row.
          write(1, firstOutput, 555);
          break;
        default:
          break;
      }
    }
  }
}

// Series of steps of small networks (fewer than 32 connections) against
// the plain loops: every hidden count with every output count such a
// network can have, one to nine inputs and as many as keep the network
// small; tables like the shipped one (with values and slopes of exactly
// 1.00) and others; weights small, around 6.55 and anything up to the
// extremes; inputs of 0 .. 1.00, and in every other trial -1.00 and some
// beyond, with the extremes as input or as output weights; targets that
// make deltas of 1.00 and more; factors of 0, 1.00, negative ones and
// beyond 1.00. After every series the weights, the error sum and the
// outputs of every step must be those of the loops.
TEST_P(FastEngineTest, EverySmallSizeLearnsInSeriesLikeThePlainLoops) {
  for (int hidden = 1; hidden <= 15 && !HasFatalFailure(); ++hidden) {
    for (int outputs = 1; outputs <= 30 && !HasFatalFailure(); ++outputs) {
      const int most = 31 / hidden - outputs;
      if (most < 1) continue;
      std::vector<int> counts;
      for (const int inputs : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 16, 17, most / 2, most}) {
        if (inputs >= 1 && inputs <= most &&
            std::find(counts.begin(), counts.end(), inputs) == counts.end()) {
          counts.push_back(inputs);
        }
      }
      for (const int inputs : counts) {
        for (int trial = 0; trial < 8 && !HasFatalFailure(); ++trial) {
          nettest::SetCounts(static_cast<uint16_t>(inputs), static_cast<uint16_t>(hidden),
                             static_cast<uint16_t>(outputs));
          if (trial == 5) {
            RandomTable();
          } else {
            for (int k = 0; k < TransferTable::TableSize; ++k) {
              const double value = 1.0 / (1.0 + std::exp(-(k / 100.0 - 1.5) * 3.0));
              // Values and slopes of 1.00 over stretches of the table.
              TransferTable::ValueTable[k] =
                  static_cast<Fixed>(std::min(100, 14 + static_cast<int>(90 * value)));
              TransferTable::SlopeTable[k] =
                  static_cast<Fixed>(std::min(100.0, 420 * value * (1.0 - value)));
            }
            TransferTable::TableLoaded = true;
          }
          NetEngine::InitConnections();
          for (auto& row : NetEngine::Weights) {
            for (Fixed& w : row) {
              switch (trial) {
                case 0:
                  w = static_cast<Fixed>(static_cast<int>(rng_() % 101) - 50);
                  break;
                case 1:
                  w = static_cast<Fixed>(static_cast<int>(rng_() % 1321) - 660);
                  break;
                case 2:
                case 6:
                case 7:
                  w = rng_() % 8 == 0 && trial == 2
                          ? AnyFixed()
                          : static_cast<Fixed>(static_cast<int>(rng_() % 201) - 100);
                  break;
                default:
                  w = PlausibleFixed(-700, 700);
                  break;
              }
            }
          }
          // The extremes on the input weights only (which leaves the
          // hidden deltas small), or on the output weights only (large
          // sums for the hidden deltas).
          static const Fixed extremes[] = {-32768, 32767, -32767, 655, -655, 656, -656, 3277};
          const int extremesFrom = trial == 6 ? 1 : inputs + 1;
          const int extremesTo = trial == 6 ? inputs : inputs + hidden;
          for (int i = extremesFrom; i <= extremesTo && trial >= 6; ++i) {
            for (Fixed& w : NetEngine::Weights[i]) w = extremes[rng_() % 8];
          }
          constexpr int Patterns = 20;
          CellVector in[Patterns], want[Patterns];
          for (int p = 0; p < Patterns; ++p) {
            for (int k = 0; k < MaxCells; ++k) {
              in[p][k] = trial == 4 ? PlausibleFixed(0, 100) : static_cast<Fixed>(rng_() % 101);
              want[p][k] = trial >= 3 ? PlausibleFixed(0, 100) : static_cast<Fixed>(rng_() % 101);
            }
          }
          if (trial % 2 == 1) {
            in[1][0] = -100;
            in[2][0] = 100;
            in[3][0] = -37;
            in[4][inputs - 1] = -1;
          }
          const Fixed rates[] = {50, 100, 0, -100, -37, 101, 99, 1};
          // The first trial takes the products in their short form where
          // the code has one.
          const Fixed rate =
              trial == 0 ? Fixed{50} : rates[(trial + hidden + outputs + inputs) % 8];
          const std::string where = Describe(hidden * 10 + outputs) + " with " +
                                    std::to_string(inputs) + " inputs, trial " +
                                    std::to_string(trial) + ", factor " + std::to_string(rate);
          NetEngine::PrepareLearning();
          WeightMatrix reference;
          std::memcpy(reference, NetEngine::Weights, sizeof reference);
          for (int pass = 0; pass < 8 && !HasFatalFailure(); ++pass) {
            WeightMatrix fast;
            std::memcpy(fast, NetEngine::Weights, sizeof fast);
            std::memcpy(NetEngine::Weights, reference, sizeof reference);
            CellVector expected[Patterns];
            int32_t expectedSum = 0;
            for (int p = 0; p < Patterns; ++p) {
              CellVector act, net;
              NetEngine::ReferencePropagate(in[p], act, net);
              std::memcpy(expected[p], act + NetGlobals::CellCount - outputs,
                          sizeof(Fixed) * outputs);
              Fixed error = 0;
              NetEngine::ReferenceLearn(in[p], want[p], rate, error);
              expectedSum += error;
            }
            std::memcpy(reference, NetEngine::Weights, sizeof reference);
            std::memcpy(NetEngine::Weights, fast, sizeof fast);
            CellVector seen[Patterns];
            int32_t sum = -1;
            NetEngine::LearnPreparedSeries(&in[0][0], &want[0][0], MaxCells, Patterns, rate, sum,
                                           &seen[0][0]);
            const std::string at = where + " pass " + std::to_string(pass);
            ASSERT_EQ(expectedSum, sum) << at;
            ASSERT_EQ(0, std::memcmp(reference, NetEngine::Weights, sizeof reference)) << at;
            for (int p = 0; p < Patterns; ++p) {
              ASSERT_EQ(0, std::memcmp(expected[p], seen[p], sizeof(Fixed) * outputs))
                  << at << " pattern " << p;
            }
          }
        }
      }
    }
  }
}

// Runs on a table like the shipped one (values 0.14 .. 0.99), inputs of
// 0 .. 1.00 and small weights: the short forms of the products, the steps
// whose output deltas are all 0, the weight changes too small for
// hundredths. Midway one weight is made large and later small again (the
// engine then forms the products in full, and after a while tries the
// short form again), and the inputs include -0.50.
TEST_P(FastEngineTest, RealisticRunsLearnLikeThePlainLoops) {
  for (int k = 0; k < TransferTable::TableSize; ++k) {
    const double x = (k / 100.0 - 0.6) * 3.0;
    const double value = 1.0 / (1.0 + std::exp(-x));
    TransferTable::ValueTable[k] = static_cast<Fixed>(14 + static_cast<int>(85 * value));
    TransferTable::SlopeTable[k] = static_cast<Fixed>(300 * value * (1.0 - value));
  }
  TransferTable::TableLoaded = true;
  const int sizes[][3] = {{25, 24, 1}, {10, 10, 10}, {16, 17, 17}, {8, 40, 2},
                          {48, 1, 1},  {45, 2, 3},   {30, 3, 4}};
  for (const auto& size : sizes) {
    nettest::SetCounts(static_cast<uint16_t>(size[0]), static_cast<uint16_t>(size[1]),
                       static_cast<uint16_t>(size[2]));
    NetEngine::InitConnections();
    for (auto& row : NetEngine::Weights) {
      for (Fixed& w : row) w = static_cast<Fixed>(static_cast<int>(rng_() % 100) - 50);
    }
    constexpr int Patterns = 20;
    CellVector inputs[Patterns], targets[Patterns];
    for (int p = 0; p < Patterns; ++p) {
      for (int k = 0; k < MaxCells; ++k) {
        inputs[p][k] = static_cast<Fixed>(rng_() % 101);
        targets[p][k] = static_cast<Fixed>(15 + rng_() % 71);
      }
    }
    inputs[3][0] = -50;
    const int h0 = size[0] + 1;
    NetEngine::PrepareLearning();
    WeightMatrix reference;
    std::memcpy(reference, NetEngine::Weights, sizeof reference);
    for (int step = 0; step < 400 && !HasFatalFailure(); ++step) {
      if (step == 40 || step == 300) {
        // A large weight into the first hidden cell, then a small one again.
        NetEngine::Weights[1][h0] = step == 40 ? Fixed{700} : Fixed{20};
        std::memcpy(reference, NetEngine::Weights, sizeof reference);
      }
      const int p = step % Patterns;
      const Fixed rate = step < 200 ? Fixed{50} : Fixed{100};
      ComparePreparedStep(inputs[p], targets[p], rate, reference,
                          std::to_string(size[0]) + "-" + std::to_string(size[1]) + "-" +
                              std::to_string(size[2]) + " step " + std::to_string(step));
    }
  }
}

TEST_P(FastEngineTest, PreparedStepsFollowChangedCounts) {
  // A run prepares once; counts changed behind it are still noticed.
  nettest::SetCounts(10, 12, 3);
  RandomTable();
  StandardMatrices();
  NetEngine::PrepareLearning();
  nettest::SetCounts(10, 10, 5);
  for (int s = 0; s < 3; ++s) {
    CellVector inputs, targets;
    RandomVectors(inputs, targets);
    WeightMatrix before, reference;
    std::memcpy(before, NetEngine::Weights, sizeof before);
    Fixed refError = 0;
    NetEngine::ReferenceLearn(inputs, targets, 50, refError);
    std::memcpy(reference, NetEngine::Weights, sizeof reference);
    std::memcpy(NetEngine::Weights, before, sizeof before);
    Fixed error = 0;
    NetEngine::LearnPrepared(inputs, targets, 50, error);
    ASSERT_EQ(refError, error) << s;
    ASSERT_EQ(0, std::memcmp(reference, NetEngine::Weights, sizeof reference)) << s;
  }
}

TEST_P(FastEngineTest, BackPropagateTakesTheCallersVectors) {
  for (int trial = 0; trial < 100 && !HasFatalFailure(); ++trial) {
    RandomCounts(MaxCells);
    RandomTable();
    if (trial % 2 == 0) {
      StandardMatrices();
    } else {
      RandomMatrices(static_cast<int>(rng_() % 101));
    }
    // Vectors that no forward pass would give.
    CellVector act, net, targets;
    for (int k = 0; k < MaxCells; ++k) {
      act[k] = AnyFixed();
      net[k] = AnyFixed();
      targets[k] = AnyFixed();
    }
    const Fixed rate = AnyFixed();
    WeightMatrix before, reference;
    std::memcpy(before, NetEngine::Weights, sizeof before);
    Fixed refError = 0;
    NetEngine::ReferenceBackPropagate(targets, act, net, rate, refError);
    std::memcpy(reference, NetEngine::Weights, sizeof reference);
    std::memcpy(NetEngine::Weights, before, sizeof before);
    Fixed error = 0;
    NetEngine::BackPropagate(targets, act, net, rate, error);
    ASSERT_EQ(refError, error) << Describe(trial);
    ASSERT_EQ(0, std::memcmp(reference, NetEngine::Weights, sizeof reference)) << Describe(trial);
  }
}

TEST_P(FastEngineTest, WorkGivesTheOutputsOfThePlainForwardPass) {
  nettest::SetCounts(16, 17, 17);
  RandomTable();
  StandardMatrices();
  CellVector inputs, targets, refAct, refNet;
  RandomVectors(inputs, targets);
  NetEngine::ReferencePropagate(inputs, refAct, refNet);
  Fixed outputs[MaxCells];
  for (Fixed& o : outputs) o = 1234;
  NetEngine::Work(inputs, outputs);
  for (int k = 0; k < 17; ++k) EXPECT_EQ(outputs[k], refAct[33 + k]) << k;
  EXPECT_EQ(outputs[17], 1234);  // positions from OutputCount on untouched
}

TEST_P(FastEngineTest, ProductsEqualFixMulForEveryOperand) {
  // Every b against the factors the engine treats apart and a few hundred
  // others; every pair once more with a different factor in every lane.
  std::vector<Fixed> b(65536), out(65536), a(65536);
  for (int k = 0; k < 65536; ++k) b[k] = static_cast<Fixed>(static_cast<uint16_t>(k));
  std::vector<Fixed> factors;
  for (int v = -201; v <= 201; ++v) factors.push_back(static_cast<Fixed>(v));
  for (int v :
       {-32768, -32767, -32700, -10000, -3277, -3276, 3276, 3277, 10000, 32700, 32766, 32767}) {
    factors.push_back(static_cast<Fixed>(v));
  }
  for (int k = 0; k < 40; ++k) factors.push_back(static_cast<Fixed>(static_cast<uint16_t>(rng_())));
  for (Fixed f : factors) {
    FastEngine::MulVector(f, b.data(), out.data(), 65536);
    for (int k = 0; k < 65536; ++k) {
      ASSERT_EQ(out[k], FixedPoint::FixMul(f, b[k])) << f << " x " << b[k];
    }
  }
  for (Fixed f : factors) {
    FastEngine::MulRow(f, b.data(), out.data(), 65536);
    for (int k = 0; k < 65536; ++k) {
      ASSERT_EQ(out[k], FixedPoint::FixMul(f, b[k])) << f << " x " << b[k] << " (row)";
    }
  }
  // The products of the hidden deltas, every b with every delta of their
  // one-multiplication form (-99..99) and beyond.
  for (int f = -201; f <= 201; ++f) {
    FastEngine::MulDeltas(static_cast<Fixed>(f), b.data(), out.data(), 65536);
    for (int k = 0; k < 65536; ++k) {
      ASSERT_EQ(out[k], FixedPoint::FixMul(static_cast<Fixed>(f), b[k])) << f << " x " << b[k];
    }
  }
  // The double product of the weight change, with the factors of its
  // one-multiplication form (-101..101) and some beyond.
  for (int f = -101; f <= 101; ++f) {
    for (Fixed rate : {0, 1, 50, 99, 100, -100, 101, 250}) {
      FastEngine::MulUpdate(static_cast<Fixed>(f), rate, b.data(), out.data(), 65536);
      for (int k = 0; k < 65536; ++k) {
        ASSERT_EQ(out[k], FixedPoint::FixMul(rate, FixedPoint::FixMul(b[k], static_cast<Fixed>(f))))
            << rate << " x " << b[k] << " x " << f;
      }
    }
  }
  // The products and weight changes of the packed rows of small layered
  // networks, a factor in every lane: the factors of their short forms
  // (-100..100) and beyond.
  for (int f = -201; f <= 201; ++f) {
    for (Fixed& x : a) x = static_cast<Fixed>(f);
    FastEngine::MulPackedRows(a.data(), b.data(), out.data(), 65536);
    for (int k = 0; k < 65536; ++k) {
      ASSERT_EQ(out[k], FixedPoint::FixMul(a[k], b[k])) << f << " x " << b[k];
    }
    if (f < -101 || f > 101) continue;
    for (Fixed rate : {1, 50, 99, 100, -100, 101, 250}) {
      FastEngine::MulPackedUpdates(a.data(), rate, b.data(), out.data(), 65536);
      for (int k = 0; k < 65536; ++k) {
        ASSERT_EQ(out[k], FixedPoint::FixMul(rate, FixedPoint::FixMul(b[k], a[k])))
            << rate << " x " << b[k] << " x " << f;
      }
    }
  }
  // The products of the series of small networks, a factor prepared: the
  // short form with either factor in -99 .. 100 and every other one, the
  // full form with the factors above; the squares of the short form.
  std::vector<Fixed> shortFactors;
  for (int v = -99; v <= 100; ++v) shortFactors.push_back(static_cast<Fixed>(v));
  for (const Fixed f : shortFactors) {
    FastEngine::MulPrepared(f, b.data(), out.data(), 65536, true);
    for (int k = 0; k < 65536; ++k) {
      ASSERT_EQ(out[k], FixedPoint::FixMul(f, b[k])) << f << " x " << b[k] << " (short)";
    }
  }
  for (int k = 0; k < 65536; ++k) {
    FastEngine::MulPrepared(b[k], shortFactors.data(), out.data(), 200, true);
    for (int t = 0; t < 200; ++t) {
      ASSERT_EQ(out[t], FixedPoint::FixMul(b[k], shortFactors[t]))
          << b[k] << " x " << shortFactors[t] << " (short, prepared)";
    }
  }
  for (const Fixed f : factors) {
    FastEngine::MulPrepared(f, b.data(), out.data(), 65536, false);
    for (int k = 0; k < 65536; ++k) {
      ASSERT_EQ(out[k], FixedPoint::FixMul(f, b[k])) << f << " x " << b[k] << " (prepared)";
    }
  }
  FastEngine::SquaresPrepared(shortFactors.data(), out.data(), 200);
  for (int t = 0; t < 200; ++t) {
    ASSERT_EQ(out[t], FixedPoint::FixMul(shortFactors[t], shortFactors[t])) << shortFactors[t];
  }
  for (int offset = 0; offset < 65536; offset += 4099) {
    for (int k = 0; k < 65536; ++k)
      a[k] = static_cast<Fixed>(static_cast<uint16_t>(k * 7 + offset));
    FastEngine::MulPackedRows(a.data(), b.data(), out.data(), 65536);
    for (int k = 0; k < 65536; ++k) {
      ASSERT_EQ(out[k], FixedPoint::FixMul(a[k], b[k])) << a[k] << " x " << b[k];
    }
    FastEngine::MulPairs(a.data(), b.data(), out.data(), 65536);
    for (int k = 0; k < 65536; ++k) {
      ASSERT_EQ(out[k], FixedPoint::FixMul(a[k], b[k])) << a[k] << " x " << b[k];
    }
  }
}

// The pattern error without a division: every sum against FixDiv for
// every output count of a network.
TEST(FastEnginePatternErrorTest, EqualsFixDivOfTheMagnitudeForEverySumAndOutputCount) {
  for (int outputs = 0; outputs <= MaxCells; ++outputs) {
    for (int k = 0; k < 65536; ++k) {
      const auto sum = static_cast<Fixed>(static_cast<uint16_t>(k));
      const Fixed expected =
          outputs == 0 ? Fixed{0}
                       : FixedPoint::FixDiv(FixedPoint::FixAbs(sum), static_cast<Fixed>(outputs));
      ASSERT_EQ(FastEngine::PatternErrorOf(sum, outputs), expected) << sum << " / " << outputs;
    }
  }
}

// The pattern errors of a series summed in lanes: every sum in every lane
// (among sums of 0) for every output count, and pieces of every length up
// to 32 with other numbers beyond them, against FixDiv one by one.
TEST(FastEnginePatternErrorTest, LanesSumThePatternErrorsOfEverySum) {
  FastEngine::Reset();
  if (FastEngine::UnitsInUse() != Units::Avx2) GTEST_SKIP() << "no AVX2 on this machine";
  std::mt19937 rng(20261226);
  for (int outputs = 1; outputs <= MaxCells; ++outputs) {
    for (int k = 0; k < 65536; ++k) {
      Fixed sums[16] = {};
      const auto sum = static_cast<Fixed>(static_cast<uint16_t>(k));
      sums[k % 16] = sum;
      const Fixed expected =
          FixedPoint::FixDiv(FixedPoint::FixAbs(sum), static_cast<Fixed>(outputs));
      ASSERT_EQ(LaneKernels::SumPatternErrors(sums, 16, outputs), expected)
          << sum << " / " << outputs;
    }
    for (int count = 0; count <= 32; ++count) {
      Fixed sums[48];
      for (Fixed& x : sums) x = static_cast<Fixed>(static_cast<uint16_t>(rng()));
      int32_t expected = 0;
      for (int k = 0; k < count; ++k)
        expected += FixedPoint::FixDiv(FixedPoint::FixAbs(sums[k]), static_cast<Fixed>(outputs));
      ASSERT_EQ(LaneKernels::SumPatternErrors(sums, count, outputs), expected)
          << count << " sums / " << outputs;
    }
  }
}

// The two product forms of the small networks' lanes, every factor they
// take (-1.00 .. 1.00) with every operand they take: all 65536 for the
// weights' form, up to 6.55 in magnitude for the small one.
TEST(DenseLanesTest, ProductsEqualFixMulForEveryOperand) {
  FastEngine::Reset();
  if (FastEngine::UnitsInUse() != Units::Avx2) GTEST_SKIP() << "no AVX2 on this machine";
  std::vector<Fixed> b(65536), out(65536);
  for (int k = 0; k < 65536; ++k) b[k] = static_cast<Fixed>(static_cast<uint16_t>(k));
  std::vector<Fixed> small;
  for (int v = -655; v <= 655; ++v) small.push_back(static_cast<Fixed>(v));
  for (int f = -100; f <= 100; ++f) {
    const Fixed a = static_cast<Fixed>(f);
    DenseLanes::MulWide(a, b.data(), out.data(), 65536);
    for (int k = 0; k < 65536; ++k) {
      ASSERT_EQ(out[k], FixedPoint::FixMul(a, b[k])) << a << " x " << b[k] << " (wide)";
    }
    DenseLanes::MulSmall(a, small.data(), out.data(), static_cast<int>(small.size()));
    for (size_t k = 0; k < small.size(); ++k) {
      ASSERT_EQ(out[k], FixedPoint::FixMul(a, small[k])) << a << " x " << small[k] << " (small)";
    }
    if (f == -100) continue;
    // The scalar products of the narrow kernel, either factor prepared.
    for (const bool prepareA : {false, true}) {
      DenseLanes::MulScalar(a, b.data(), out.data(), 65536, prepareA);
      for (int k = 0; k < 65536; ++k) {
        ASSERT_EQ(out[k], FixedPoint::FixMul(a, b[k])) << a << " x " << b[k] << " (scalar)";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Units, FastEngineTest, ::testing::Values(Units::Plain, Units::Avx2),
                         [](const ::testing::TestParamInfo<Units>& unit) {
                           return std::string(unit.param == Units::Avx2 ? "Avx2" : "Plain");
                         });

TEST(FastEngineTableTest, LearningWithoutTableEndsTheProgram) {
  nettest::ResetNetwork();
  nettest::SetCounts(2, 2, 1);
  NetEngine::InitConnections();
  CellVector inputs = {}, targets = {};
  Fixed error = 0;
  EXPECT_EXIT(NetEngine::Learn(inputs, targets, 50, error), ::testing::ExitedWithCode(70), "");
  nettest::ResetNetwork();
}

}  // namespace
