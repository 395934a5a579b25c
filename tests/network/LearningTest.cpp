/*
 * Tests one learning step of the network: forward pass, error, deltas and weight changes. Small
 * networks with simple tables give results that can be followed by hand; random networks are then
 * compared, step by step, with a second implementation in plain int arithmetic. Network, tables
 * and weights are global state, so each test builds its network before it calls Learn, and the
 * fixture resets everything around it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "NetTestSupport.h"
#include "network/NetEngine.h"
#include "network/TransferTable.h"

using namespace NetEngine;

namespace {

// Value entry k is k and the slope is 1.00 throughout, so a cell's output equals its net input
// from 0 up to the end of the table, and a delta is not scaled by the slope.
class LearningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nettest::ResetNetwork();
    for (int k = 0; k < TransferTable::TableSize; ++k) {
      TransferTable::ValueTable[k] = static_cast<Fixed>(k);
      TransferTable::SlopeTable[k] = 100;
    }
    TransferTable::TableLoaded = true;
  }
  void TearDown() override { nettest::ResetNetwork(); }

  struct Weight {
    int i, j;
    Fixed w;
  };
  // Checks just the listed connections, by 1-based cell numbers; other weights may differ
  // unnoticed.
  static void ExpectWeights(const std::vector<Weight>& expected) {
    for (const Weight& e : expected)
      EXPECT_EQ(Weights[e.i][e.j], e.w) << "(" << e.i << "," << e.j << ")";
  }

  CellVector inputs = {};
  CellVector targets = {};
};

// In the first case cell 3 gets 50 + 10 = 60, cell 4 gets -90 + 50 = -40 and so outputs 0, and
// cell 5 gets 60 * 0.70 = 42. Its delta is 58, the square 33 and the error 3300. Delta 3 is 58 *
// 0.70 = 40, so weight (1,3) grows by half of that, from 50 to 70. Weight (4,5) stays, as cell 4
// outputs 0.
TEST_F(LearningTest, OneStepOnTheWorkedExampleGivesTheKnownErrorAndWeights) {
  struct Case {
    const char* what;
    Fixed target, rate;
    Fixed error;
    std::vector<Weight> weights;
  };
  const Case cases[] = {
      {"the worked example changes the weights as known",
       100,
       50,
       3300,
       {{1, 3, 70}, {1, 4, -79}, {2, 3, 30}, {2, 4, 105}, {3, 5, 87}, {4, 5, 40}}},
      {"a target equal to the output changes nothing",
       42,
       50,
       0,
       {{1, 3, 50}, {1, 4, -90}, {2, 3, 20}, {2, 4, 100}, {3, 5, 70}, {4, 5, 40}}},
      {"rate zero keeps the weights but returns the error",
       100,
       0,
       3300,
       {{1, 3, 50}, {1, 4, -90}, {2, 3, 20}, {2, 4, 100}, {3, 5, 70}, {4, 5, 40}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Learn changes the global weights, so each case has to start from a fresh network.
    nettest::SetWorkedNetwork();
    inputs[0] = 100;
    inputs[1] = 50;
    targets[0] = c.target;
    // No case expects -1, so an error that Learn left unwritten would show.
    Fixed error = -1;
    Learn(inputs, targets, c.rate, error);
    EXPECT_EQ(error, c.error);
    ExpectWeights(c.weights);
  }
}

// BackPropagate needs the activations and net inputs that Propagate has just filled; together they
// must give the same numbers as the first worked case.
TEST_F(LearningTest, LearnIsPropagateFollowedByBackPropagate) {
  nettest::SetWorkedNetwork();
  inputs[0] = 100;
  inputs[1] = 50;
  targets[0] = 100;
  CellVector activation;
  CellVector netInput;
  Propagate(inputs, activation, netInput);
  Fixed error = -1;
  BackPropagate(targets, activation, netInput, 50, error);
  EXPECT_EQ(error, 3300);
  ExpectWeights({{1, 3, 70}, {1, 4, -79}, {2, 3, 30}, {2, 4, 105}, {3, 5, 87}, {4, 5, 40}});
}

TEST_F(LearningTest, NegativeNetInputTakesTheSlopeOfEntryZero) {
  // These replace the fixture's slopes for two entries only; cell 3, at net input 60, keeps slope
  // 1.00.
  nettest::SetWorkedNetwork();
  TransferTable::SlopeTable[0] = 0;    // cell 4 (net input -40) learns nothing
  TransferTable::SlopeTable[42] = 50;  // output slope at its net input 0.42
  inputs[0] = 100;
  inputs[1] = 50;
  targets[0] = 100;
  Fixed error = -1;
  Learn(inputs, targets, 50, error);
  // Delta5 = FixMul(58, 50) = 29; S = FixMul(29, 29) = 8.
  EXPECT_EQ(error, 800);
  // Delta3 = FixMul(FixMul(29, 70), 100) = 20, Delta4 = 0.
  ExpectWeights({{1, 3, 60}, {1, 4, -90}, {2, 3, 25}, {2, 4, 100}, {3, 5, 78}, {4, 5, 40}});
}

// With no connections the net inputs are 0, so every output cell outputs value entry 0, here 20.
TEST_F(LearningTest, ErrorIsTheSumOfSquaredDeltasDividedByTheOutputCount) {
  // No hidden cells: no connections, only the error is computed.
  nettest::SetCounts(1, 0, 2);
  InitConnections();
  TransferTable::ValueTable[0] = 20;
  inputs[0] = 100;
  targets[0] = 70;   // delta 50, square 25
  targets[1] = 120;  // delta 100, square 100
  Fixed error = -1;
  Learn(inputs, targets, 50, error);
  EXPECT_EQ(error, 6250);  // FixDiv(125, 2)
  nettest::SetCounts(1, 0, 1);
  InitConnections();
  Learn(inputs, targets, 50, error);
  EXPECT_EQ(error, 2500);  // one output: divisor 1
}

// Without outputs there is no delta to pass back and no count to divide by, so the error must be 0
// rather than the result of a division by zero.
TEST_F(LearningTest, NetworkWithoutOutputCellsReturnsZeroAndChangesNothing) {
  nettest::SetCounts(2, 3, 0);
  InitConnections();
  for (int i = 1; i <= 2; ++i)
    for (int j = 3; j <= 5; ++j) Weights[i][j] = static_cast<Fixed>(10 * i + j);
  // The copy covers all 51 by 51 entries, including row and column 0, so a stray write there is
  // noticed too.
  Fixed before[51][51];
  std::copy(&Weights[0][0], &Weights[0][0] + 51 * 51, &before[0][0]);
  inputs[0] = 100;
  inputs[1] = 200;
  Fixed error = -1;
  Learn(inputs, targets, 100, error);
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(std::equal(&Weights[0][0], &Weights[0][0] + 51 * 51, &before[0][0]));
}

// ---- an independent model of one learning step ----------------------------
//
// Plain int arithmetic with explicit 16-bit wrap, 1-based vectors, written
// directly from the rules of the step, for networks of any shape.

int Wrap16(long v) {
  return static_cast<int>(static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)));
}
// Truncates toward zero and saturates only above; a quotient below -32768 wraps.
int Mul(int a, int b) {
  const long q = static_cast<long>(a) * b / 100;
  return q > 32767 ? 32767 : Wrap16(q);
}
// The intermediate products wrap as well, so the range of a decides the result: 1000 / 3 gives
// 10000 / 3 = 3333, then 33330, which wraps to -32206. b must not be 0.
int Div(int a, int b) {
  if (a < 327) return Wrap16(Wrap16(a * 100) / b);
  if (a < 3276) return Wrap16(Wrap16(a * 10) / b * 10);
  return Wrap16(a / b * 100);
}
// Net inputs outside 0..300 take the nearest end entry, so a table needs at least 301 entries.
int Lookup(const Fixed* table, int x) { return table[x <= 0 ? 0 : (x >= 300 ? 300 : x)]; }

struct Model {
  int cells, in, out;
  bool conn[51][51];
  int w[51][51];
};

// Updates the weights in m and returns the error, so repeated calls continue the same training
// run. Only connections from a lower to a higher cell number count.
int ModelLearn(Model& m, const std::vector<int>& input, const std::vector<int>& target, int rate) {
  std::vector<int> act(m.cells + 1, 0), net(m.cells + 1, 0), delta(m.cells + 1, 0);
  for (int c = 1; c <= m.in; ++c) act[c] = input[c - 1];
  // Ascending order matters: every act[i] with i < j is final before cell j sums it.
  for (int j = m.in + 1; j <= m.cells; ++j) {
    for (int i = 1; i < j; ++i)
      if (m.conn[i][j]) net[j] = Wrap16(net[j] + Mul(act[i], m.w[i][j]));
    act[j] = Lookup(TransferTable::ValueTable, net[j]);
  }
  const int first = m.cells - m.out + 1;
  int sum = 0;
  for (int c = first; c <= m.cells; ++c) {
    delta[c] = Mul(Wrap16(target[c - first] - act[c]), Lookup(TransferTable::SlopeTable, net[c]));
    sum = Wrap16(sum + Mul(delta[c], delta[c]));
  }
  // The sum of squares can wrap to a negative number, so its magnitude is what gets divided.
  const int error = m.out == 0 ? 0 : Div(sum < 0 ? Wrap16(-sum) : sum, m.out);
  // Goes down through the input cells too, because a random topology may have connections into
  // them. Cell 1 needs no delta, as no lower cell feeds it.
  for (int j = first - 1; j >= 2; --j) {
    int s = 0;
    for (int k = j + 1; k <= m.cells; ++k)
      if (m.conn[j][k]) s = Wrap16(s + Mul(delta[k], m.w[j][k]));
    delta[j] = Mul(s, Lookup(TransferTable::SlopeTable, net[j]));
  }
  // Weights change only after all deltas are known, since the deltas are built from the old
  // weights. The nesting matters because each product truncates: with delta 1, activation 99 and
  // rate 200 the inner product is 0 and so is the change, while rate times delta first would give
  // 1.
  for (int i = 1; i <= m.cells; ++i)
    for (int j = i + 1; j <= m.cells; ++j)
      if (m.conn[i][j]) m.w[i][j] = Wrap16(m.w[i][j] + Mul(rate, Mul(delta[j], act[i])));
  return error;
}

// The fixed seed makes a failing network and step repeatable. Weights carry over through six
// steps, so a small difference in one step can also surface later.
TEST_F(LearningTest, AgreesWithAnIndependentModelOnRandomNetworks) {
  std::mt19937 gen(20240611);
  auto uniform = [&gen](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
  for (int net = 0; net < 40; ++net) {
    SCOPED_TRACE("network " + std::to_string(net));
    nettest::ResetNetwork();
    // A sigmoid-like table with noise, and a slope table of any sign.
    for (int k = 0; k < TransferTable::TableSize; ++k) {
      TransferTable::ValueTable[k] = static_cast<Fixed>(k / 3 + uniform(-20, 120));
      TransferTable::SlopeTable[k] = static_cast<Fixed>(uniform(-50, 150));
    }
    TransferTable::TableLoaded = true;
    const int in = uniform(0, 12), hid = uniform(0, 25), out = uniform(0, 12);
    nettest::SetCounts(static_cast<uint16_t>(in), static_cast<uint16_t>(hid),
                       static_cast<uint16_t>(out));
    InitConnections();
    // Every third network replaces the standard layers by random connections, including backward
    // ones and ones from a cell to itself, which the step must ignore.
    const bool foreign = net % 3 == 2;  // also any topology a file may hold
    Model m{NetGlobals::CellCount, in, out, {}, {}};
    for (int i = 1; i <= 50; ++i) {
      for (int j = 1; j <= 50; ++j) {
        if (foreign) Connected[i][j] = uniform(0, 2) == 0;
        Weights[i][j] = static_cast<Fixed>(uniform(-400, 400));
        // Every fifth network draws weights from the full 16-bit range, so that saturation and
        // wrapping come into play.
        if (net % 5 == 4) Weights[i][j] = static_cast<Fixed>(uniform(-32768, 32767));
        m.conn[i][j] = Connected[i][j];
        m.w[i][j] = Weights[i][j];
      }
    }
    for (int step = 0; step < 6; ++step) {
      std::vector<int> input(50), target(50);
      CellVector stepInputs, stepTargets;
      for (int k = 0; k < 50; ++k) {
        input[k] = stepInputs[k] = static_cast<Fixed>(uniform(-150, 350));
        target[k] = stepTargets[k] = static_cast<Fixed>(uniform(-20, 120));
      }
      const int rate = uniform(-10, 200);
      Fixed error = -12345;
      Learn(stepInputs, stepTargets, static_cast<Fixed>(rate), error);
      // ModelLearn also updates m.w, so it must run before the weights are compared. ASSERT stops
      // at the first mismatch, as later steps would start from different weights.
      ASSERT_EQ(error, ModelLearn(m, input, target, rate)) << "step " << step;
      for (int i = 1; i <= 50; ++i)
        for (int j = 1; j <= 50; ++j)
          ASSERT_EQ(Weights[i][j], m.w[i][j]) << "step " << step << " (" << i << "," << j << ")";
    }
  }
}

}  // namespace
