// The runs side by side in lanes against the plain loops: every lane, with
// its own learning factor and its own first weights, must have the outputs
// of the forward pass, the error and the weights of NetEngine's steps with
// that factor from those weights after every step, on random and standard
// networks and tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "NetTestSupport.h"
#include "network/FixedPoint.h"
#include "network/LaneRuns.h"
#include "network/NetEngine.h"
#include "network/NetGlobals.h"
#include "network/TransferTable.h"

namespace {

using WeightMatrix = Fixed[MaxCells + 1][MaxCells + 1];
constexpr int Lanes = LaneRuns::Lanes;

class LaneRunsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nettest::ResetNetwork();
    LaneRuns::Reset();
    if (!LaneRuns::Available()) GTEST_SKIP() << "no AVX2 on this machine";
  }
  void TearDown() override {
    LaneRuns::Reset();
    nettest::ResetNetwork();
  }

  Fixed Between(int lo, int hi) {
    return static_cast<Fixed>(lo + static_cast<int>(rng_() % static_cast<uint32_t>(hi - lo + 1)));
  }
  // Mostly numbers as a run has them, sometimes any 16-bit number (never
  // while tame_).
  Fixed Plausible(int lo, int hi) {
    return !tame_ && rng_() % 5 == 0 ? static_cast<Fixed>(static_cast<uint16_t>(rng_()))
                                     : Between(lo, hi);
  }

  // An input of -1.00 .. 1.00, often 0 or 1.00.
  Fixed TameInput() {
    switch (rng_() % 8) {
      case 0:
        return 0;
      case 1:
        return 100;
      case 2:
        return Between(-100, -1);
      default:
        return Between(0, 100);
    }
  }

  void RandomTable(bool wild) {
    for (int k = 0; k < TransferTable::TableSize; ++k) {
      if (wild) {
        TransferTable::ValueTable[k] = Plausible(-100, 300);
        TransferTable::SlopeTable[k] = Plausible(-100, 300);
      } else {
        const double value = 1.0 / (1.0 + std::exp(-(k / 100.0 - 0.6) * 3.0));
        TransferTable::ValueTable[k] = static_cast<Fixed>(14 + static_cast<int>(85 * value));
        TransferTable::SlopeTable[k] = static_cast<Fixed>(300 * value * (1.0 - value));
      }
    }
    TransferTable::TableLoaded = true;
  }

  void RandomWeights(WeightMatrix& w, int lo, int hi) {
    for (auto& row : w)
      for (Fixed& x : row) x = Plausible(lo, hi);
  }

  // Runs `steps` steps in the lanes and, lane by lane, with the plain loops
  // from the same first weights; a lane's first weights are NetEngine's
  // unless `ownWeights`.
  void CompareLanes(int steps, bool ownWeights, const std::string& where) {
    static WeightMatrix reference[Lanes];
    Fixed rates[Lanes];
    for (int l = 0; l < Lanes; ++l) {
      rates[l] = tame_ ? Between(0, 99) : rng_() % 6 == 0 ? Plausible(0, 999) : Between(0, 100);
      std::memcpy(reference[l], NetEngine::Weights, sizeof(WeightMatrix));
      if (ownWeights && l > 0) RandomWeights(reference[l], -60, 60);
    }
    LaneRuns::Start();
    for (int l = 0; l < Lanes; ++l) LaneRuns::SetWeights(l, reference[l]);
    const WeightMatrix& start = NetEngine::Weights;
    static WeightMatrix kept;
    std::memcpy(kept, start, sizeof kept);
    for (int s = 0; s < steps; ++s) {
      CellVector inputs, targets;
      for (int k = 0; k < MaxCells; ++k) {
        inputs[k] = tame_ ? TameInput() : Plausible(0, 100);
        targets[k] = Plausible(0, 100);
      }
      Fixed errors[Lanes];
      static Fixed outputs[MaxCells * Lanes];
      LaneRuns::Learn(inputs, targets, rates, errors, outputs);
      for (int l = 0; l < Lanes; ++l) {
        std::memcpy(NetEngine::Weights, reference[l], sizeof(WeightMatrix));
        CellVector activation, netInput;
        NetEngine::ReferencePropagate(inputs, activation, netInput);
        const int first = NetGlobals::CellCount - NetGlobals::OutputCount;
        for (int k = 0; k < NetGlobals::OutputCount; ++k) {
          ASSERT_EQ(activation[first + k], outputs[k * Lanes + l])
              << where << " step " << s << " lane " << l << " output " << k;
        }
        Fixed error = 0;
        NetEngine::ReferenceLearn(inputs, targets, rates[l], error);
        std::memcpy(reference[l], NetEngine::Weights, sizeof(WeightMatrix));
        static WeightMatrix lane;
        std::memcpy(lane, reference[l], sizeof lane);
        LaneRuns::GetWeights(l, lane);
        const std::string at = where + " step " + std::to_string(s) + " lane " + std::to_string(l) +
                               " rate " + std::to_string(rates[l]);
        ASSERT_EQ(error, errors[l]) << at;
        ASSERT_EQ(0, std::memcmp(lane, reference[l], sizeof lane)) << at << ": weights";
      }
    }
    std::memcpy(NetEngine::Weights, kept, sizeof kept);
  }

  // Runs `passes` passes over `count` patterns in the lanes (LearnPass)
  // and, lane by lane, the same steps with the plain loops: after every
  // pass each lane's sum of errors, its weights and, in every other pass,
  // its deviations (sum of squares and largest magnitude of target minus
  // output) must be those of the loops; Restore must give back the weights
  // of the pass at which Keep was called.
  // With factorsAboveOne, every third lane's factor is 1.00 .. 9.99.
  void ComparePasses(int passes, int count, bool ownWeights, bool factorsAboveOne,
                     const std::string& where) {
    static WeightMatrix reference[Lanes], atKeep[Lanes];
    Fixed rates[Lanes];
    for (int l = 0; l < Lanes; ++l) {
      rates[l] = factorsAboveOne && l % 3 == 0 ? Between(100, 999)
                 : tame_                       ? Between(0, 99)
                 : rng_() % 6 == 0             ? Plausible(0, 999)
                                               : Between(0, 100);
      std::memcpy(reference[l], NetEngine::Weights, sizeof(WeightMatrix));
      if (ownWeights && l > 0) RandomWeights(reference[l], -60, 60);
    }
    static Fixed inputs[LaneRuns::MaxPassPatterns][MaxCells];
    static Fixed targets[LaneRuns::MaxPassPatterns][MaxCells];
    for (int k = 0; k < count; ++k) {
      for (int c = 0; c < MaxCells; ++c) {
        inputs[k][c] = tame_ ? TameInput() : Plausible(0, 100);
        targets[k][c] = Plausible(0, 100);
      }
    }
    static WeightMatrix kept;
    std::memcpy(kept, NetEngine::Weights, sizeof kept);
    LaneRuns::Start();
    for (int l = 0; l < Lanes; ++l) LaneRuns::SetWeights(l, reference[l]);
    LaneRuns::SetPatterns(inputs, targets, count);
    const int keepAt = passes / 2;
    for (int pass = 0; pass < passes; ++pass) {
      if (pass == keepAt) {
        LaneRuns::Keep();
        std::memcpy(atKeep, reference, sizeof atKeep);
      }
      const bool deviations = pass % 2 == 1;
      int32_t errors[Lanes] = {};
      uint64_t squares[Lanes] = {};
      int32_t largest[Lanes] = {};
      LaneRuns::LearnPass(rates, errors, deviations ? squares : nullptr,
                          deviations ? largest : nullptr);
      for (int l = 0; l < Lanes; ++l) {
        std::memcpy(NetEngine::Weights, reference[l], sizeof(WeightMatrix));
        int32_t errorSum = 0;
        uint64_t squareSum = 0;
        int32_t most = 0;
        for (int k = 0; k < count; ++k) {
          CellVector activation, netInput;
          NetEngine::ReferencePropagate(inputs[k], activation, netInput);
          const int first = NetGlobals::CellCount - NetGlobals::OutputCount;
          for (int o = 0; o < NetGlobals::OutputCount; ++o) {
            const int32_t d = targets[k][o] - activation[first + o];
            squareSum += static_cast<uint64_t>(static_cast<int64_t>(d) * d);
            most = std::max(most, d < 0 ? -d : d);
          }
          Fixed error = 0;
          NetEngine::ReferenceLearn(inputs[k], targets[k], rates[l], error);
          errorSum += error;
        }
        std::memcpy(reference[l], NetEngine::Weights, sizeof(WeightMatrix));
        const std::string at = where + " pass " + std::to_string(pass) + " lane " +
                               std::to_string(l) + " rate " + std::to_string(rates[l]);
        ASSERT_EQ(errorSum, errors[l]) << at;
        if (deviations) {
          ASSERT_EQ(squareSum, squares[l]) << at;
          ASSERT_EQ(most, largest[l]) << at;
        }
        static WeightMatrix lane;
        std::memcpy(lane, reference[l], sizeof lane);
        LaneRuns::GetWeights(l, lane);
        ASSERT_EQ(0, std::memcmp(lane, reference[l], sizeof lane)) << at << ": weights";
      }
    }
    LaneRuns::Restore();
    for (int l = 0; l < Lanes; ++l) {
      static WeightMatrix lane;
      std::memcpy(lane, atKeep[l], sizeof lane);
      LaneRuns::GetWeights(l, lane);
      ASSERT_EQ(0, std::memcmp(lane, atKeep[l], sizeof lane))
          << where << " lane " << l << ": weights after Restore";
    }
    std::memcpy(NetEngine::Weights, kept, sizeof kept);
  }

  std::string Describe(int trial) const {
    return "trial " + std::to_string(trial) + " (" + std::to_string(NetGlobals::InputCount) + "-" +
           std::to_string(NetGlobals::HiddenCount()) + "-" +
           std::to_string(NetGlobals::OutputCount) + ")";
  }

  std::mt19937 rng_{20261226};
  bool tame_ = false;  // numbers as a run that learns has them, factors below 1.00
};

TEST_F(LaneRunsTest, EveryLaneLearnsLikeThePlainLoopsWithItsOwnFactor) {
  // Standard networks of the shapes a sweep takes, and random counts.
  const int sizes[][3] = {{2, 2, 1}, {3, 3, 3}, {8, 8, 8}, {48, 1, 1}, {1, 48, 1}, {25, 24, 1}};
  int trial = 0;
  for (const auto& size : sizes) {
    nettest::SetCounts(static_cast<uint16_t>(size[0]), static_cast<uint16_t>(size[1]),
                       static_cast<uint16_t>(size[2]));
    RandomTable(trial % 2 == 1);
    NetEngine::InitConnections();
    RandomWeights(NetEngine::Weights, -50, 50);
    CompareLanes(20, false, Describe(trial++));
    if (HasFatalFailure()) return;
  }
  for (; trial < 60; ++trial) {
    const int n = 1 + static_cast<int>(rng_() % MaxCells);
    const int in = static_cast<int>(rng_() % (n + 1));
    const int outputs = static_cast<int>(rng_() % (n - in + 1));
    nettest::SetCounts(static_cast<uint16_t>(in), static_cast<uint16_t>(n - in - outputs),
                       static_cast<uint16_t>(outputs));
    RandomTable(trial % 3 == 0);
    NetEngine::InitConnections();
    RandomWeights(NetEngine::Weights, -300, 300);
    CompareLanes(6, false, Describe(trial));
    if (HasFatalFailure()) return;
  }
}

TEST_F(LaneRunsTest, EveryLaneLearnsLikeThePlainLoopsFromItsOwnFirstWeights) {
  for (int trial = 0; trial < 30; ++trial) {
    const int n = 2 + static_cast<int>(rng_() % (MaxCells - 1));
    const int in = 1 + static_cast<int>(rng_() % (n - 1));
    const int outputs = 1 + static_cast<int>(rng_() % (n - in));
    nettest::SetCounts(static_cast<uint16_t>(in), static_cast<uint16_t>(n - in - outputs),
                       static_cast<uint16_t>(outputs));
    RandomTable(trial % 2 == 1);
    NetEngine::InitConnections();
    RandomWeights(NetEngine::Weights, -50, 50);
    CompareLanes(10, true, Describe(trial));
    if (HasFatalFailure()) return;
  }
}

// The dense kernel of the layered networks: every hidden and output count
// it has code of its own for (1..8 each), and counts beyond, with inputs of
// one to several vectors; first weights small (the one-multiplication
// products) and large (the full ones), the lanes' own and shared ones.
TEST_F(LaneRunsTest, EveryLaneOfALayeredNetworkLearnsLikeThePlainLoops) {
  struct Shape {
    int in, hidden, out;
  };
  std::vector<Shape> shapes;
  const int inputs[] = {1, 2, 5, 16, 17, 33};
  for (int h = 1; h <= 8; ++h)
    for (int o = 1; o <= 8; ++o) shapes.push_back({inputs[(h * 8 + o) % 6], h, o});
  const Shape beyond[] = {{1, 48, 1},   {48, 1, 1}, {25, 24, 1}, {10, 30, 10},
                          {16, 16, 16}, {8, 9, 8},  {3, 8, 12},  {2, 40, 2}};
  for (const Shape& b : beyond) shapes.push_back(b);
  int trial = 0;
  for (const Shape& shape : shapes) {
    nettest::SetCounts(static_cast<uint16_t>(shape.in), static_cast<uint16_t>(shape.hidden),
                       static_cast<uint16_t>(shape.out));
    tame_ = trial % 4 < 2;
    RandomTable(!tame_ && trial % 4 == 3);
    NetEngine::InitConnections();
    const int spread = trial % 4 == 2 ? 3000 : 60;
    RandomWeights(NetEngine::Weights, -spread, spread);
    CompareLanes(tame_ ? 20 : 8, trial % 2 == 1, Describe(trial));
    if (HasFatalFailure()) return;
    ++trial;
  }
  tame_ = false;
}

// Any connection matrix: connections into input cells, skipped layers,
// cells without connections.
TEST_F(LaneRunsTest, EveryLaneLearnsLikeThePlainLoopsOnAnyConnections) {
  for (int trial = 0; trial < 60; ++trial) {
    const int n = static_cast<int>(rng_() % (MaxCells + 1));
    const int in = static_cast<int>(rng_() % (n + 1));
    const int outputs = static_cast<int>(rng_() % (n - in + 1));
    nettest::SetCounts(static_cast<uint16_t>(in), static_cast<uint16_t>(n - in - outputs),
                       static_cast<uint16_t>(outputs));
    RandomTable(trial % 2 == 0);
    const int density = static_cast<int>(rng_() % 101);
    for (int i = 0; i <= MaxCells; ++i)
      for (int j = 0; j <= MaxCells; ++j)
        NetEngine::Connected[i][j] = static_cast<int>(rng_() % 100) < density;
    RandomWeights(NetEngine::Weights, -300, 300);
    CompareLanes(5, trial % 2 == 1, Describe(trial));
    if (HasFatalFailure()) return;
  }
}

// Whole passes (LearnPass) on layered networks of every hidden and output
// count the dense kernel has code for, counts beyond, and any other
// connections: one to all patterns, tame and any numbers, shared and own
// first weights, factors below 1.00 and some of 1.00 .. 9.99.
TEST_F(LaneRunsTest, EveryLaneLearnsWholePassesLikeThePlainLoops) {
  struct Shape {
    int in, hidden, out;
  };
  std::vector<Shape> shapes;
  const int inputs[] = {1, 2, 5, 16, 17, 33};
  for (int h = 1; h <= 8; ++h)
    for (int o = 1; o <= 8; ++o) shapes.push_back({inputs[(h * 3 + o) % 6], h, o});
  const Shape beyond[] = {{48, 1, 1}, {25, 24, 1}, {8, 9, 8}, {3, 8, 12}};
  for (const Shape& b : beyond) shapes.push_back(b);
  int trial = 0;
  for (const Shape& shape : shapes) {
    nettest::SetCounts(static_cast<uint16_t>(shape.in), static_cast<uint16_t>(shape.hidden),
                       static_cast<uint16_t>(shape.out));
    tame_ = trial % 3 != 2;
    RandomTable(!tame_ && trial % 2 == 0);
    NetEngine::InitConnections();
    RandomWeights(NetEngine::Weights, trial % 4 == 1 ? -3000 : -60, trial % 4 == 1 ? 3000 : 60);
    const int count = trial % 5 == 0 ? LaneRuns::MaxPassPatterns : 1 + trial % 7;
    ComparePasses(4, count, trial % 2 == 1, trial % 4 == 0, Describe(trial));
    if (HasFatalFailure()) return;
    ++trial;
  }
  for (int other = 0; other < 10; ++other, ++trial) {
    const int n = 2 + static_cast<int>(rng_() % (MaxCells - 1));
    const int in = static_cast<int>(rng_() % (n + 1));
    const int outputs = static_cast<int>(rng_() % (n - in + 1));
    nettest::SetCounts(static_cast<uint16_t>(in), static_cast<uint16_t>(n - in - outputs),
                       static_cast<uint16_t>(outputs));
    tame_ = false;
    RandomTable(other % 2 == 0);
    for (int i = 0; i <= MaxCells; ++i)
      for (int j = 0; j <= MaxCells; ++j)
        NetEngine::Connected[i][j] = static_cast<int>(rng_() % 100) < 40;
    RandomWeights(NetEngine::Weights, -300, 300);
    ComparePasses(4, 1 + other * 2, other % 2 == 1, other % 3 == 0, Describe(trial));
    if (HasFatalFailure()) return;
  }
  tame_ = false;
}

}  // namespace
