/*
 * Checks how the standard topology is built from the cell counts, how the connection and weight
 * blocks are laid out in a file, and what the block readers and writers leave behind when bytes
 * are missing or calls fail. The tests work on the global matrices Connected and Weights, whose
 * cells are numbered from 1. The counts must be set before a block call, because CellCount fixes
 * the size of the connection block, and the connections in turn decide which weights follow it.
 * Tests that count calls set the fault plan after opening the file, so that the count starts anew
 * at the block call.
 */
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "NetTestSupport.h"
#include "network/NetEngine.h"
#include "network/NetGlobals.h"
#include "network/RandomGen.h"

using namespace NetEngine;
using nettest::Bytes;

namespace {

using Pair = std::pair<int, int>;

// Collects pairs into an ordered set, so a comparison does not depend on the order of the scan. An
// upTo equal to CellCount shows the network's own cells, while 50 takes in the columns beyond them
// as well.
std::set<Pair> ConnectedPairs(int upTo) {
  std::set<Pair> pairs;
  for (int i = 1; i <= upTo; ++i)
    for (int j = 1; j <= upTo; ++j)
      if (Connected[i][j]) pairs.insert({i, j});
  return pairs;
}

// Cells 1 and 2 are inputs, 3 and 4 hidden, 5 the output. The hidden rows run on past the output
// to column 50, which gives 6 + 2 x 45 = 96 connections. Weight drawing passes over all of them,
// so shortening these rows would change the random stream.
TEST(NetEngineTopology, StandardTopologyOf221IncludesHiddenRowsUpTo50) {
  nettest::ResetNetwork();
  nettest::SetCounts(2, 2, 1);
  // Planted on a pair that becomes connected, so that clearing or redrawing weights during
  // InitConnections would show.
  Weights[1][3] = -17;
  InitConnections();
  std::set<Pair> expected = {{1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 5}, {4, 5}};
  EXPECT_EQ(ConnectedPairs(5), expected);
  for (int j = 6; j <= 50; ++j) {
    expected.insert({3, j});
    expected.insert({4, j});
  }
  EXPECT_EQ(ConnectedPairs(50), expected);
  EXPECT_EQ(Weights[1][3], -17);  // weights are not touched
  nettest::ResetNetwork();
}

TEST(NetEngineTopology, TopologyFollowsTheCounts) {
  struct Case {
    uint16_t in, hid, out;
  };
  // The edge shapes matter most: 3-0-2 and 0-50-0 end up with no connection at all, the latter
  // because no column lies beyond cell 50. 4-3-0 still connects its hidden rows 5 to 7 to columns
  // 8 to 50, although it has no outputs, and 1-48-1 fills the matrix exactly.
  const Case cases[] = {{3, 0, 2},    {0, 0, 0},  {0, 3, 2}, {4, 3, 0},
                        {10, 30, 10}, {1, 48, 1}, {0, 50, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.in) + "-" + std::to_string(c.hid) + "-" + std::to_string(c.out));
    nettest::ResetNetwork();
    // A former network's connections must all be replaced.
    for (int i = 1; i <= 50; ++i)
      for (int j = 1; j <= 50; ++j) Connected[i][j] = true;
    nettest::SetCounts(c.in, c.hid, c.out);
    InitConnections();
    for (int i = 1; i <= 50; ++i) {
      for (int j = 1; j <= 50; ++j) {
        const bool inputRow = i <= c.in;
        const bool hiddenRow = i > c.in && i <= c.in + c.hid;
        const bool hiddenCol = j > c.in && j <= c.in + c.hid;
        // The output count does not enter the rule: hidden rows reach every column after the last
        // hidden cell, and rows of output cells have no connections.
        const bool expected = (inputRow && hiddenCol) || (hiddenRow && j > c.in + c.hid);
        ASSERT_EQ(Connected[i][j], expected) << i << "," << j;
      }
    }
  }
  nettest::ResetNetwork();
}

class NetEngineBlockTest : public nettest::NetFileTest {
 protected:
  // The worked network: 2 inputs, 2 hidden, 1 output.
  void Set221() {
    nettest::SetCounts(2, 2, 1);
    InitConnections();
  }

  // Opens an empty file for writing.
  FileSys::File& OpenEmpty(const std::string& name) { return Open(name, {}); }
};

// The connection block takes one byte per pair, row by row, 5 x 5 = 25 bytes. The weight block
// follows with two bytes for each connected pair in the same order, low byte first, so the file
// has 25 + 12 = 37 bytes. There are no counts or separators, hence a reader must know CellCount
// and the connections already.
TEST_F(NetEngineBlockTest, BlocksOf221AreWrittenByteForByte) {
  Set221();
  Weights[1][3] = 50;
  Weights[1][4] = -90;
  Weights[2][3] = 20;
  Weights[2][4] = 100;
  Weights[3][5] = 70;
  Weights[4][5] = 0x1234;
  Weights[3][6] = 999;  // beyond CellCount: not in the block
  FileSys::File& f = OpenEmpty("blocks.cfg");
  // Starts as true, so the check below shows that the writer clears the flag itself on success.
  bool failed = true;
  WriteConnections(f, failed);
  EXPECT_FALSE(failed);
  failed = true;
  WriteWeights(f, failed);
  EXPECT_FALSE(failed);
  CloseFile();

  // -90 is 0xFFA6 in 16 bits and so appears as A6 FF; 0x1234 appears as 34 12.
  const Bytes expected = {
      0,  0, 1,    1,    0,                                 // row 1
      0,  0, 1,    1,    0,                                 // row 2
      0,  0, 0,    0,    1,                                 // row 3
      0,  0, 0,    0,    1,                                 // row 4
      0,  0, 0,    0,    0,                                 // row 5
      50, 0, 0xA6, 0xFF, 20, 0, 100, 0, 70, 0, 0x34, 0x12,  // (1,3) (1,4) (2,3) (2,4) (3,5) (4,5)
  };
  EXPECT_EQ(ReadFile("blocks.cfg"), expected);
}

// Without hidden cells nothing is connected, so the weight block is empty. The connection block
// still has CellCount x CellCount bytes: none for 0-0-0 and 25 zero bytes for 3-0-2.
TEST_F(NetEngineBlockTest, EmptyNetworksHaveEmptyBlocks) {
  for (uint16_t in : {uint16_t{0}, uint16_t{3}}) {
    nettest::ResetNetwork();
    nettest::SetCounts(in, 0, in == 0 ? 0 : 2);
    InitConnections();
    const uint16_t cells = NetGlobals::CellCount;
    FileSys::File& f = OpenEmpty("empty.cfg");
    bool failed = true;
    WriteWeights(f, failed);
    EXPECT_FALSE(failed);
    WriteConnections(f, failed);
    EXPECT_FALSE(failed);
    CloseFile();
    EXPECT_EQ(ReadFile("empty.cfg").size(), static_cast<size_t>(cells) * cells);

    // Reading the block back: no weight entries at all.
    Bytes bytes(static_cast<size_t>(cells) * cells, 0);
    FileSys::File& g = Open("empty2.cfg", bytes);
    ReadConnections(g, failed);
    EXPECT_FALSE(failed);
    // Restarts the call counts, so the zero expected below covers ReadWeights alone and not the
    // connection reads before it.
    FaultFiles::SetFaults({});
    ReadWeights(g, failed);
    EXPECT_FALSE(failed);
    EXPECT_EQ(FaultFiles::CallCount(FaultFiles::FaultOp::Read), 0);
    CloseFile();
  }
}

// Bit 0 alone decides: 3 and 0xFF give TRUE, 2 and 0xFE give FALSE. Treating any nonzero byte as
// TRUE would fail here.
TEST_F(NetEngineBlockTest, ConnectionBytesCountByTheirLowestBit) {
  nettest::SetCounts(1, 0, 1);  // CellCount 2: four bytes
  Connected[1][3] = true;       // outside the block: untouched
  bool failed = true;
  ReadConnections(Open("bits.cfg", {3, 2, 0xFF, 0xFE}), failed);
  EXPECT_FALSE(failed);
  EXPECT_TRUE(Connected[1][1]);
  EXPECT_FALSE(Connected[1][2]);
  EXPECT_TRUE(Connected[2][1]);
  EXPECT_FALSE(Connected[2][2]);
  EXPECT_TRUE(Connected[1][3]);
}

// Inputs are cells 1 to 4, hidden 5 to 9, outputs 10 to 12. The added pair (1,12) bypasses the
// hidden cells and (5,2) runs backwards, so the blocks must follow the matrix and not the counts'
// standard topology.
TEST_F(NetEngineBlockTest, BlocksReadBackWhatWasWritten) {
  nettest::SetCounts(4, 5, 3);
  InitConnections();
  Connected[1][12] = true;  // a foreign topology is kept as it stands
  Connected[5][2] = true;
  Connected[9][9] = false;
  int k = 0;
  // Gives each of the 144 pairs its own value, from -15000 up to 143 x 263 - 15000 = 22609, so a
  // weight stored under the wrong pair or with swapped bytes is noticed.
  for (int i = 1; i <= 12; ++i)
    for (int j = 1; j <= 12; ++j) Weights[i][j] = static_cast<Fixed>(k++ * 263 - 15000);
  FileSys::File& f = OpenEmpty("round.cfg");
  bool failed = true;
  WriteConnections(f, failed);
  ASSERT_FALSE(failed);
  WriteWeights(f, failed);
  ASSERT_FALSE(failed);
  CloseFile();

  bool connected[51][51];
  Fixed weights[51][51];
  std::copy(&Connected[0][0], &Connected[0][0] + 51 * 51, &connected[0][0]);
  std::copy(&Weights[0][0], &Weights[0][0] + 51 * 51, &weights[0][0]);
  // Empties both matrices, so what is compared below must come from the file. The counts stay, and
  // the readers need them to know the block size.
  NetEngine::Reset();
  ASSERT_TRUE(FileSys::OpenExisting(file_, PathOf("round.cfg")));
  ReadConnections(file_, failed);
  ASSERT_FALSE(failed);
  ReadWeights(file_, failed);
  ASSERT_FALSE(failed);
  for (int i = 1; i <= 12; ++i) {
    for (int j = 1; j <= 12; ++j) {
      ASSERT_EQ(Connected[i][j], connected[i][j]) << i << "," << j;
      // An unconnected pair has no entry in the weight block, so its former weight is lost and the
      // 0 from the reset remains.
      const Fixed expected = connected[i][j] ? weights[i][j] : Fixed{0};
      ASSERT_EQ(Weights[i][j], expected) << i << "," << j;
    }
  }
  EXPECT_FALSE(Connected[3][13]);  // beyond CellCount: not in the block
}

// Ten of 25 bytes exist. Entries that cannot be read keep their former value, so rows 3 to 5 stay
// TRUE, and the reader still makes all 25 attempts instead of stopping at the eleventh.
TEST_F(NetEngineBlockTest, ConnectionBlockCutShortKeepsTheRestAndTriesEveryEntry) {
  nettest::SetCounts(2, 2, 1);
  // Former contents: everything TRUE.
  for (int i = 1; i <= 50; ++i)
    for (int j = 1; j <= 50; ++j) Connected[i][j] = true;
  Bytes bytes(25, 0);
  bytes.resize(10);  // rows 1 and 2 only, all FALSE
  FileSys::File& f = Open("cut.cfg", bytes);
  FaultFiles::SetFaults({});
  bool failed = false;
  ReadConnections(f, failed);
  EXPECT_TRUE(failed);
  EXPECT_EQ(FaultFiles::CallCount(FaultFiles::FaultOp::Read), 25);
  for (int i = 1; i <= 5; ++i)
    for (int j = 1; j <= 5; ++j) EXPECT_EQ(Connected[i][j], i > 2) << i << "," << j;
}

// The matrix starts all FALSE and the file holds nothing but ones, so the failed entry is the one
// that stays FALSE. As the bytes are alike, it makes no difference whether the failing read moves
// the file position.
TEST_F(NetEngineBlockTest, ConnectionReadFailingInTheMiddleGoesOnWithTheNextEntry) {
  nettest::SetCounts(2, 2, 1);
  FileSys::File& f = Open("middle.cfg", Bytes(25, 1));
  FaultFiles::FaultPlan plan;
  plan.failOp = FaultFiles::FaultOp::Read;
  // Calls count from 1, row by row: (2 - 1) x 5 + 2 = 7.
  plan.failAt = 7;  // entry (2,2)
  plan.failKind = FaultFiles::FaultKind::Eio;
  FaultFiles::SetFaults(plan);
  bool failed = false;
  ReadConnections(f, failed);
  EXPECT_TRUE(failed);
  EXPECT_EQ(FaultFiles::CallCount(FaultFiles::FaultOp::Read), 25);
  for (int i = 1; i <= 5; ++i)
    for (int j = 1; j <= 5; ++j) EXPECT_EQ(Connected[i][j], !(i == 2 && j == 2)) << i << "," << j;
}

// A failed or short write sets the flag but does not end the loop: with a budget of 10 bytes, ten
// connection bytes fit and the other 15 are still tried.
TEST_F(NetEngineBlockTest, ShortWritesInEitherBlockAreFlaggedAndEveryEntryIsTried) {
  Set221();
  FileSys::File& f = OpenEmpty("short.cfg");
  FaultFiles::FaultPlan plan;
  plan.writeBudget = 10;
  FaultFiles::SetFaults(plan);
  bool failed = false;
  WriteConnections(f, failed);
  EXPECT_TRUE(failed);
  EXPECT_EQ(FaultFiles::CallCount(FaultFiles::FaultOp::Write), 25);

  plan.writeBudget = 5;  // the third weight comes up short after one byte
  FaultFiles::SetFaults(plan);
  failed = false;
  WriteWeights(f, failed);
  EXPECT_TRUE(failed);
  EXPECT_EQ(FaultFiles::CallCount(FaultFiles::FaultOp::Write), 6);

  // A single failing write in the middle is enough.
  plan = {};
  plan.failOp = FaultFiles::FaultOp::Write;
  // Write 6 is the one for weight (4,5), so the flag must be set although five writes before it
  // succeed.
  plan.failAt = 6;
  FaultFiles::SetFaults(plan);
  failed = false;
  WriteWeights(f, failed);
  EXPECT_TRUE(failed);
  EXPECT_EQ(FaultFiles::CallCount(FaultFiles::FaultOp::Write), 6);
  FaultFiles::SetFaults({});
}

// A damaged weight block is not kept in part. After trying all entries, ReadWeights drops the
// foreign topology together with the weights already read, builds the standard connections from
// the counts and draws new weights.
TEST_F(NetEngineBlockTest, WeightBlockCutShortGivesAFreshStandardNetwork) {
  nettest::SetCounts(2, 2, 1);
  // A foreign topology read from the file before: (1,5) and (3,4) extra,
  // (2,4) missing.
  InitConnections();
  Connected[1][5] = true;
  Connected[3][4] = true;
  Connected[2][4] = false;
  Bytes bytes;
  for (Fixed w : {Fixed{-300}, Fixed{-301}, Fixed{-302}})
    FileBytes::PutU16(bytes, static_cast<uint16_t>(w));
  bytes.push_back(0x07);  // 3.5 of 7 weights
  FileSys::File& f = Open("weights.cfg", bytes);
  FaultFiles::SetFaults({});
  bool failed = false;
  ReadWeights(f, failed);
  EXPECT_TRUE(failed);
  // Seven attempts, from 6 standard connections + 2 extra - 1 missing: the foreign topology rules
  // the reading, and the standard one is restored afterwards.
  EXPECT_EQ(FaultFiles::CallCount(FaultFiles::FaultOp::Read), 7);

  // Standard topology again, every connection with a fresh weight 0..99;
  // right after start-up these are the known first weights.
  const std::set<Pair> expected = {{1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 5}, {4, 5}};
  EXPECT_EQ(ConnectedPairs(5), expected);
  EXPECT_TRUE(Connected[4][50]);
  EXPECT_EQ(Weights[1][3], 53);
  EXPECT_EQ(Weights[1][4], 46);
  EXPECT_EQ(Weights[2][3], 42);
  EXPECT_EQ(Weights[2][4], 13);
  EXPECT_EQ(Weights[3][5], 68);
  // The 51st number of the stream: rows 1 and 2 take 4, row 3 takes 46 for columns 5 to 50, then
  // (4,5) follows.
  EXPECT_EQ(Weights[4][5], 61);
  for (int i = 1; i <= 50; ++i) {
    for (int j = 1; j <= 50; ++j) {
      if (Connected[i][j]) {
        ASSERT_TRUE(Weights[i][j] >= 0 && Weights[i][j] <= 99) << i << "," << j;
      }
    }
  }
}

TEST_F(NetEngineBlockTest, WeightBlockWithOneFailingReadAlsoGivesAFreshNetwork) {
  Set221();
  Bytes bytes;
  // All stored weights are negative, from -1000 to -1005, while drawn ones lie in 0 to 99, so a
  // weight surviving from the file would be caught.
  for (int k = 0; k < 6; ++k) FileBytes::PutU16(bytes, static_cast<uint16_t>(-1000 - k));
  FileSys::File& f = Open("weights.cfg", bytes);
  FaultFiles::FaultPlan plan;
  plan.failOp = FaultFiles::FaultOp::Read;
  plan.failAt = 2;
  FaultFiles::SetFaults(plan);
  RandomGen::Random();  // the stream goes on from wherever it stands
  bool failed = false;
  ReadWeights(f, failed);
  EXPECT_TRUE(failed);
  EXPECT_EQ(FaultFiles::CallCount(FaultFiles::FaultOp::Read), 6);
  for (const auto& [i, j] : ConnectedPairs(5)) {
    EXPECT_GE(Weights[i][j], 0) << i << "," << j;
    EXPECT_LE(Weights[i][j], 99) << i << "," << j;
  }
  EXPECT_EQ(Weights[1][3], 46);  // the second number of the stream
}

// The state is spread over three modules, each with its own Reset. The loops start at index 0,
// since row, column and name 0 belong to the arrays even though cells count from 1.
TEST(NetEngineReset, ResetRestoresTheStartUpState) {
  nettest::SetCounts(2, 2, 1);
  NetGlobals::CellNames[1][0] = 'A';
  NetGlobals::CellNames[50][39] = 'Z';
  NetEngine::InitConnections();
  NetEngine::Weights[50][50] = 5;
  NetEngine::Weights[0][0] = 5;
  // Moves Seed away from its start value 0, without which the last check would prove nothing.
  RandomGen::Random();
  NetGlobals::Reset();
  NetEngine::Reset();
  RandomGen::Reset();
  EXPECT_EQ(NetGlobals::CellCount, 0);
  EXPECT_EQ(NetGlobals::InputCount, 0);
  EXPECT_EQ(NetGlobals::OutputCount, 0);
  for (int k = 0; k <= 50; ++k)
    for (int c = 0; c < CellNameLength; ++c) ASSERT_EQ(NetGlobals::CellNames[k][c], 0);
  for (int i = 0; i <= 50; ++i) {
    for (int j = 0; j <= 50; ++j) {
      ASSERT_FALSE(Connected[i][j]);
      ASSERT_EQ(Weights[i][j], 0);
    }
  }
  EXPECT_EQ(RandomGen::Seed, 0.0f);
}

// The hidden count is derived from the other three: 21 - 7 - 3 = 11, and 0 once all counts are
// reset.
TEST(NetGlobalsCounts, HiddenCountIsWhatRemains) {
  nettest::SetCounts(7, 11, 3);
  EXPECT_EQ(NetGlobals::CellCount, 21);
  EXPECT_EQ(NetGlobals::HiddenCount(), 11);
  NetGlobals::Reset();
  EXPECT_EQ(NetGlobals::HiddenCount(), 0);
}

}  // namespace
