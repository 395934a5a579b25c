/*
 * Pins down the random stream and how weight drawing consumes it. Random both returns a number and
 * stores it in Seed, so Seed alone tells how far the stream has run. RandomizeWeights takes one
 * number for each connected pair in row order, which makes the number and order of connections
 * part of the result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "NetTestSupport.h"
#include "network/NetEngine.h"
#include "network/RandomGen.h"

namespace {

using NetEngine::Connected;
using NetEngine::Weights;

// Compares the exact pattern, since one differing bit in Seed would alter the numbers that follow.
uint32_t Bits(float x) { return std::bit_cast<uint32_t>(x); }

class RandomGenTest : public ::testing::Test {
 protected:
  void SetUp() override { nettest::ResetNetwork(); }
  void TearDown() override { nettest::ResetNetwork(); }
};

TEST_F(RandomGenTest, FirstFourNumbersAfterStartUpHaveTheirBitPatterns) {
  EXPECT_EQ(Bits(RandomGen::Seed), 0u);
  const uint32_t expected[] = {0x3F080565, 0x3EF01540, 0x3ED92D88, 0x3E0F14C0};
  for (uint32_t e : expected) {
    const float r = RandomGen::Random();
    EXPECT_EQ(Bits(r), e) << std::hex << Bits(r);
    EXPECT_EQ(Bits(RandomGen::Seed), Bits(r));
  }
  RandomGen::Reset();
  EXPECT_EQ(Bits(RandomGen::Random()), 0x3F080565u);
}

// The upper bound is strict because 1.0 would become weight 100, outside 0 .. 99.
TEST_F(RandomGenTest, StreamStaysInTheUnitInterval) {
  for (int k = 0; k < 200000; ++k) {
    const float r = RandomGen::Random();
    ASSERT_GE(r, 0.0f) << k;
    ASSERT_LT(r, 1.0f) << k;
  }
}

// The numbers of a fresh stream, to compare with what an operation drew.
std::vector<uint32_t> FreshStream(int count) {
  // Seed is put back at the end, so a test can call this and still check where its own stream
  // stands.
  const float saved = RandomGen::Seed;
  RandomGen::Reset();
  std::vector<uint32_t> out;
  for (int k = 0; k < count; ++k) out.push_back(Bits(RandomGen::Random()));
  RandomGen::Seed = saved;
  return out;
}

TEST_F(RandomGenTest, NetworkSetUpAfterStartUpGetsTheKnownWeightsAndDraws96Numbers) {
  nettest::SetCounts(2, 2, 1);
  NetEngine::InitConnections();
  NetEngine::RandomizeWeights();
  EXPECT_EQ(Weights[1][3], 53);
  EXPECT_EQ(Weights[1][4], 46);
  EXPECT_EQ(Weights[2][3], 42);
  EXPECT_EQ(Weights[2][4], 13);
  EXPECT_EQ(Weights[3][5], 68);
  EXPECT_EQ(Weights[4][5], 61);
  // The rows of the hidden cells reach up to 50 and take their numbers too.
  const std::vector<uint32_t> stream = FreshStream(97);
  EXPECT_EQ(Bits(RandomGen::Seed), stream[95]);  // the 96th number
  // Both neighbours must differ, or a count wrong by one could pass unnoticed.
  EXPECT_NE(stream[94], stream[95]);
  EXPECT_NE(stream[96], stream[95]);
  EXPECT_EQ(Weights[4][50], FixedPoint::RealToFixed(std::bit_cast<float>(stream[95])));
  EXPECT_EQ(Weights[3][6], FixedPoint::RealToFixed(std::bit_cast<float>(stream[5])));
  EXPECT_EQ(Weights[4][5], FixedPoint::RealToFixed(std::bit_cast<float>(stream[50])));
  EXPECT_EQ(Weights[5][6], 0);  // unconnected entries are not touched
}

// The counts are all 0 here, so the drawing goes by Connected alone. The pairs are listed in row
// order, which lets pair k match number k.
TEST_F(RandomGenTest, WeightsAreDrawnOverTheWholeMatrixRowByRow) {
  // Connections anywhere in the 50 x 50 matrix, in any direction.
  const int pairs[][2] = {{1, 1}, {1, 50}, {7, 2}, {50, 1}, {50, 50}};
  for (const auto& p : pairs) Connected[p[0]][p[1]] = true;
  Weights[2][2] = -7;
  NetEngine::RandomizeWeights();
  const std::vector<uint32_t> stream = FreshStream(5);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(Weights[pairs[k][0]][pairs[k][1]],
              FixedPoint::RealToFixed(std::bit_cast<float>(stream[k])))
        << pairs[k][0] << "," << pairs[k][1];
  }
  EXPECT_EQ(Weights[2][2], -7);
  EXPECT_EQ(Bits(RandomGen::Seed), stream[4]);
}

TEST_F(RandomGenTest, NetworkWithoutHiddenCellsDrawsNothing) {
  nettest::SetCounts(3, 0, 2);
  // Takes Seed off 0, so that an unwanted reset would show as well as an unwanted draw.
  RandomGen::Random();
  const float before = RandomGen::Seed;
  NetEngine::InitConnections();
  NetEngine::RandomizeWeights();
  EXPECT_EQ(Bits(RandomGen::Seed), Bits(before));
}

TEST_F(RandomGenTest, SecondNetworkContinuesTheStreamWithDifferentWeights) {
  nettest::SetCounts(2, 2, 1);
  NetEngine::InitConnections();
  NetEngine::RandomizeWeights();
  Fixed first[51][51];
  std::copy(&Weights[0][0], &Weights[0][0] + 51 * 51, &first[0][0]);
  NetEngine::RandomizeWeights();
  int differing = 0;
  for (int i = 1; i <= 50; ++i) {
    for (int j = 1; j <= 50; ++j) {
      if (!Connected[i][j]) continue;
      EXPECT_GE(Weights[i][j], 0);
      EXPECT_LE(Weights[i][j], 99);
      if (Weights[i][j] != first[i][j]) ++differing;
    }
  }
  // Some weights may come out equal by chance among 100 possible values, so most of the 96 must
  // differ, not all.
  EXPECT_GT(differing, 50);
  // Two set-ups of 96 draws end at the 192nd number.
  EXPECT_EQ(Bits(RandomGen::Seed), FreshStream(192)[191]);
}

}  // namespace
