// A new network: the dialog's weights by default, N networks' worth of
// numbers skipped for the (N+1)-th, and first weights mapped evenly onto
// a range of hundredths.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "NetTestSupport.h"
#include "network/FixedPoint.h"
#include "network/NetEngine.h"
#include "network/NetGlobals.h"
#include "network/NetSetup.h"
#include "network/RandomGen.h"

namespace {

using WeightMatrix = Fixed[MaxCells + 1][MaxCells + 1];

class NetSetupTest : public ::testing::Test {
 protected:
  void SetUp() override { nettest::ResetNetwork(); }
  void TearDown() override { nettest::ResetNetwork(); }
};

// The weights of the connected pairs inside the network, row by row.
std::vector<Fixed> NetworkWeights() {
  std::vector<Fixed> w;
  for (int i = 1; i <= NetGlobals::CellCount; ++i)
    for (int j = 1; j <= NetGlobals::CellCount; ++j)
      if (NetEngine::Connected[i][j]) w.push_back(NetEngine::Weights[i][j]);
  return w;
}

TEST_F(NetSetupTest, SkippingNNetworksGivesTheWeightsOfTheNPlusFirstSetUp) {
  struct Shape {
    uint16_t in, hid, out;
  };
  for (const Shape s : {Shape{2, 2, 1}, Shape{25, 24, 1}, Shape{3, 0, 2}}) {
    SCOPED_TRACE(std::to_string(s.in) + "-" + std::to_string(s.hid) + "-" + std::to_string(s.out));
    // Three set-ups in a row, as three dialogs of one program run.
    nettest::ResetNetwork();
    std::vector<std::vector<Fixed>> inARow;
    for (int k = 0; k < 3; ++k) {
      NetGlobals::InputCount = s.in;
      NetGlobals::OutputCount = s.out;
      NetGlobals::CellCount = static_cast<uint16_t>(s.in + s.hid + s.out);
      NetEngine::InitConnections();
      NetEngine::RandomizeWeights();
      inARow.push_back(NetworkWeights());
    }
    for (uint32_t skip = 0; skip < 3; ++skip) {
      nettest::ResetNetwork();
      NetSetup::NewNetwork(s.in, s.hid, s.out, skip, NetSetup::FirstWeights{});
      EXPECT_EQ(NetworkWeights(), inARow[skip]) << "skip " << skip;
    }
    // The draws one set-up takes: 2 + 2 for the input rows and 46 for
    // each hidden row of a 2-2-1 network.
    if (s.in == 2) {
      EXPECT_EQ(NetSetup::DrawsFor(2, 2, 1), 96u);
    }
  }
}

TEST_F(NetSetupTest, FirstWeightsCoverTheRangeEvenlyFromTheSameDraws) {
  struct Range {
    Fixed low, high;
  };
  for (const Range r : {Range{-50, 50}, Range{-999, 999}, Range{10, 11}, Range{-1, 0}}) {
    SCOPED_TRACE(std::to_string(r.low) + ".." + std::to_string(r.high));
    nettest::ResetNetwork();
    NetSetup::NewNetwork(25, 24, 1, 0, NetSetup::FirstWeights{r.low, r.high});
    const std::vector<Fixed> w = NetworkWeights();
    // The draws are those of the dialog's weights: r of [0, 1) maps to
    // low + TRUNC(r x (high - low + 1)).
    RandomGen::Reset();
    std::vector<Fixed> expected;
    for (int i = 1; i <= MaxCells; ++i)
      for (int j = 1; j <= MaxCells; ++j)
        if (NetEngine::Connected[i][j]) {
          const float scaled = RandomGen::Random() * static_cast<float>(r.high - r.low + 1);
          if (i <= NetGlobals::CellCount && j <= NetGlobals::CellCount)
            expected.push_back(static_cast<Fixed>(r.low + static_cast<int>(scaled)));
        }
    EXPECT_EQ(w, expected);
    std::set<Fixed> values(w.begin(), w.end());
    EXPECT_GE(*values.begin(), r.low);
    EXPECT_LE(*values.rbegin(), r.high);
    // 624 weights on at most 101 values: every hundredth of the range comes.
    if (r.high - r.low <= 100) {
      EXPECT_EQ(values.size(), static_cast<size_t>(r.high - r.low + 1));
    }
  }
}

}  // namespace
