/*
 * Checks the forward pass, in which inputs in hundredths are weighted, summed into net inputs and
 * turned into activations by a table lookup. The fixture fills the value table with the identity,
 * so an activation equals its net input limited to 0 .. 300 unless a test changes an entry.
 * Vectors count from 0 and cells from 1, so cell 3 stands at index 2.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "NetTestSupport.h"
#include "network/NetEngine.h"
#include "network/TransferTable.h"

using namespace NetEngine;

namespace {

class PropagationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nettest::ResetNetwork();
    // The identity on 0.00 .. 3.00.
    for (int k = 0; k < TransferTable::TableSize; ++k)
      TransferTable::ValueTable[k] = static_cast<Fixed>(k);
    // Filling the table is not enough: a lookup ends the program while this flag is false.
    TransferTable::TableLoaded = true;
  }
  void TearDown() override { nettest::ResetNetwork(); }

  CellVector inputs = {};
  CellVector activation;
  CellVector netInput;
};

// Cell 3 gets 100 x 50 / 100 + 50 x 20 / 100 = 60. Cell 4 gets -90 + 50 = -40, which the lookup
// raises to entry 0. Cell 5 gets 60 x 70 / 100 + 0 = 42.
TEST_F(PropagationTest, WorkedExampleGivesTheKnownActivations) {
  nettest::SetWorkedNetwork();
  inputs[0] = 100;
  inputs[1] = 50;
  // Leftover 999s would show that Propagate skipped a position; it must write zeros beyond
  // CellCount too.
  FillVector(activation, 999);
  FillVector(netInput, 999);
  Propagate(inputs, activation, netInput);
  const Fixed expectedActivation[5] = {100, 50, 60, 0, 42};
  const Fixed expectedNetInput[5] = {0, 0, 60, -40, 42};
  for (int c = 0; c < 5; ++c) {
    EXPECT_EQ(activation[c], expectedActivation[c]) << "cell " << c + 1;
    EXPECT_EQ(netInput[c], expectedNetInput[c]) << "cell " << c + 1;
  }
  for (int c = 5; c < MaxCells; ++c) {
    ASSERT_EQ(activation[c], 0);
    ASSERT_EQ(netInput[c], 0);
  }

  CellVector outputs;
  FillVector(outputs, -1);
  Work(inputs, outputs);
  EXPECT_EQ(outputs[0], 42);
  EXPECT_EQ(outputs[1], -1);  // positions from OutputCount on are not touched
}

// 33 x 33 / 100 = 10.89 counts as 10, twice, giving 20; then 20 x 33 / 100 = 6.6 becomes 6. Adding
// first and truncating later would give 21.
TEST_F(PropagationTest, EveryProductIsTruncatedBeforeItIsAdded) {
  nettest::SetCounts(2, 1, 1);
  InitConnections();
  Weights[1][3] = 33;
  Weights[2][3] = 33;
  Weights[3][4] = 33;
  inputs[0] = 33;
  inputs[1] = 33;
  Propagate(inputs, activation, netInput);
  EXPECT_EQ(netInput[2], 20);  // 10 + 10, not 21.78
  EXPECT_EQ(activation[3], 6);
}

// The outputs have no incoming connections here, so their net input is 0 whatever the inputs are.
TEST_F(PropagationTest, NetworkWithoutHiddenCellsOutputsEntryZero) {
  TransferTable::ValueTable[0] = 7;
  nettest::SetCounts(3, 0, 2);
  InitConnections();
  inputs[0] = 300;
  inputs[1] = -300;
  inputs[2] = 150;
  CellVector outputs;
  Work(inputs, outputs);
  EXPECT_EQ(outputs[0], 7);
  EXPECT_EQ(outputs[1], 7);
}

TEST_F(PropagationTest, InputsBeyondInputCountHaveNoInfluence) {
  nettest::SetWorkedNetwork();
  inputs[0] = 100;
  inputs[1] = 50;
  CellVector outputs;
  Work(inputs, outputs);
  for (int k = 2; k < MaxCells; ++k) inputs[k] = 250;
  CellVector again;
  Work(inputs, again);
  EXPECT_EQ(again[0], outputs[0]);
}

TEST_F(PropagationTest, CellsWithoutIncomingConnectionsGetTransferOfZero) {
  TransferTable::ValueTable[0] = 30;
  nettest::SetCounts(0, 2, 1);  // no input cells: the hidden cells get nothing
  InitConnections();
  Weights[1][3] = 50;
  Weights[2][3] = 10;
  Propagate(inputs, activation, netInput);
  EXPECT_EQ(activation[0], 30);
  EXPECT_EQ(activation[1], 30);
  EXPECT_EQ(netInput[2], 18);  // 15 + 3
  EXPECT_EQ(activation[2], 18);
}

TEST_F(PropagationTest, LookupsSaturateAtBothEndsOfTheTable) {
  nettest::SetWorkedNetwork();
  Weights[1][3] = 32767;  // net input far above 3.00
  inputs[0] = 300;
  inputs[1] = 0;
  Propagate(inputs, activation, netInput);
  // The product 300 x 32767 / 100 = 98301 is held at the 16-bit maximum, unlike a sum, which
  // wraps.
  EXPECT_EQ(netInput[2], 32767);
  EXPECT_EQ(activation[2], 300);
}

TEST_F(PropagationTest, SumsWrapAroundIn16Bits) {
  nettest::SetCounts(2, 1, 0);
  InitConnections();
  Weights[1][3] = 20000;
  Weights[2][3] = 20000;
  inputs[0] = 100;
  inputs[1] = 100;
  Propagate(inputs, activation, netInput);
  EXPECT_EQ(netInput[2], -25536);  // 40000 wraps
  // The wrapped sum is 40000 - 65536 = -25536, so the lookup takes entry 0, not the last one.
  EXPECT_EQ(activation[2], 0);
}

TEST_F(PropagationTest, WorkLeavesTheNetworkUnchanged) {
  nettest::SetWorkedNetwork();
  inputs[0] = 100;
  inputs[1] = 50;
  Fixed before[51][51];
  std::copy(&Weights[0][0], &Weights[0][0] + 51 * 51, &before[0][0]);
  CellVector outputs;
  Work(inputs, outputs);
  EXPECT_TRUE(std::equal(&Weights[0][0], &Weights[0][0] + 51 * 51, &before[0][0]));
}

}  // namespace
