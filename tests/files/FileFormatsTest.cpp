// The pattern store, the work file, the configuration file and the table
// file generator: the exact bytes, round trips, refused and cut files, and
// saves that fail.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/ConfigFile.h"
#include "files/FileSys.h"
#include "files/PatternStore.h"
#include "files/TransferFile.h"
#include "network/NetEngine.h"
#include "network/NetGlobals.h"
#include "network/RandomGen.h"
#include "network/TransferTable.h"
#include "tests/files/FilesTestSupport.h"
#include "tests/support/FaultFiles.h"

namespace {

using FilesTest::Bytes;
using FilesTest::Get;
using FilesTest::Put;

// Both formats pass through the same helpers, so each failure test can run once for either kind.
enum class Kind { Config, Work };

// Network, weights, patterns, random generator and transfer table are process-wide state, so each
// test starts from a reset of all of them and works in a folder of its own. Tests build a state in
// memory, take its bytes with Written, and put whole or damaged bytes back through Put and Load.
class FileFormatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FaultFiles::Reset();
    NetGlobals::Reset();
    NetEngine::Reset();
    PatternStore::Reset();
    RandomGen::Reset();
    TransferTable::Reset();
    // A fatal failure in SetUp makes the framework skip the test body, so no test runs without its
    // folder.
    ASSERT_FALSE(folder.dir.empty());
  }
  void TearDown() override {
    // The folder member is destroyed only after TearDown, so no planned fault is in force any more
    // by then.
    FaultFiles::Reset();
    PatternStore::Reset();
  }

  std::string At(const std::string& name) const { return folder.At(name); }

  // Only the numbers change here. A test that needs matching connections must call InitConnections
  // afterwards.
  static void SetCounts(uint16_t cells, uint16_t inputs, uint16_t outputs) {
    NetGlobals::CellCount = cells;
    NetGlobals::InputCount = inputs;
    NetGlobals::OutputCount = outputs;
  }

  // The file stays open, which lets a test write a second time to the same file after a failure.
  static void Write(Kind kind, FileSys::File& f, FileResult& result) {
    if (kind == Kind::Config) {
      ConfigFile::WriteConfigFile(f, result);
    } else {
      PatternStore::WriteWorkFile(f, result);
    }
  }

  // Saves the file of `kind` as the program does; returns the writer's
  // result and sets closed to the outcome of Close.
  FileResult Save(Kind kind, const std::string& path, bool& closed) {
    FileSys::File f;
    // 9 is none of the results the tests expect, so a writer that does not set its result is
    // noticed.
    FileResult result = 9;
    FileSys::OpenForSave(f, path);
    Write(kind, f, result);
    // Close is called after a failed write as well; its false result is how the caller learns that
    // the new content did not replace the old file.
    closed = FileSys::Close(f);
    return result;
  }

  // Reads the file with the reader of `kind`.
  static FileResult Load(Kind kind, const std::string& path) {
    FileSys::File f;
    FileResult result = 9;
    // A file that cannot be opened gives 9 and not FileShortRead, so a missing file cannot pass
    // for a cut one.
    if (!FileSys::OpenExisting(f, path)) return result;
    if (kind == Kind::Config) {
      ConfigFile::ReadConfigFile(f, result);
    } else {
      PatternStore::ReadWorkFile(f, result);
    }
    FileSys::Close(f);
    return result;
  }

  // Bytes the writer of `kind` produces for the state in memory.
  std::string Written(Kind kind) {
    bool closed = false;
    EXPECT_EQ(Save(kind, At("written"), closed), FileDone);
    EXPECT_TRUE(closed);
    std::string bytes = Get(At("written"));
    // Some tests compare the full list of files in the folder, so this helper file must not stay
    // behind.
    unlink(At("written").c_str());
    return bytes;
  }

  static std::string Comment(uint16_t k) {
    const char* c = PatternStore::Pattern(k).comment;
    // A comment of the full 80 characters has no NUL behind it, so the length has to be bounded.
    return std::string(c, strnlen(c, CommentLength));
  }

  static PatternRecord Record(const std::string& comment, float first = 0.0f) {
    PatternRecord r = PatternStore::BlankPattern();
    std::memcpy(r.comment, comment.data(), std::min<size_t>(comment.size(), CommentLength));
    // Each slot gets a different number, so values shifted by one or taken from another pattern
    // show up. With first = 20, value 3 is 23.
    for (int v = 1; v <= MaxCells; ++v) r.values[v] = first + v;
    return r;
  }

  // A 5-4-3 network with names and random weights, and 3 patterns.
  static void MakeNetworkAndPatterns() {
    // 12 cells less 5 inputs and 3 outputs leave 4 hidden cells, numbers 6 to 9. The counts must
    // be set before InitConnections, which lays out the connections from them.
    SetCounts(12, 5, 3);
    for (int k = 1; k <= 8; ++k)
      std::snprintf(NetGlobals::CellNames[k], CellNameLength, "Zelle %d", k);
    NetEngine::InitConnections();
    NetEngine::RandomizeWeights();
    NetEngine::Weights[1][6] = -17;  // a negative weight too
    // Position 9 lies past the end, so each pattern is appended. The store is not emptied first; a
    // test that calls this in a loop must reset the store between rounds, or the patterns pile up.
    for (int k = 1; k <= 3; ++k)
      PatternStore::InsertPattern(Record("Muster " + std::to_string(k), k * 0.25f), 9);
  }

  FilesTest::TempFolder folder;
};

// A header of 10 bytes ends with the counts of 2 inputs, 1 output and 1 pattern. Three values of 4
// bytes and "abc" with its NUL follow: 10 + 12 + 4 = 26 bytes.
const std::string WorkExample =
    Bytes({0x00, 0x00, 0x80, 0x3F, 0x02, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
           0x3F, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63, 0x00});

// The matrix has one byte per pair of cells, row by row with the sending cell as the row. Weights
// are stored only for pairs that are connected, in the same order: 50, -25 and 100, low byte
// first. In all 10 + 16 + 6 + 6 = 38 bytes.
const std::string ConfigExample =
    Bytes({0x00, 0x00, 0x80, 0x3F, 0x04, 0x00, 0x02, 0x00, 0x01, 0x00,  // header
           0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00,              // connections
           0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,              //
           0x61, 0x00, 0x62, 0x00, 0x79, 0x00,                          // names
           0x32, 0x00, 0xE7, 0xFF, 0x64, 0x00});                        // weights

// ---- pattern store ----------------------------------------------------------

enum class Edit { Insert, Delete, Clear };

// Positions count from 1. An insert position past the end appends, a delete position past the end
// does nothing, and clearing leaves one blank pattern even when the store was empty before.
TEST_F(FileFormatsTest, InsertDeleteAndClearKeepPatternsInOrder) {
  struct Case {
    int held;
    Edit edit;
    uint16_t position;
    std::vector<std::string> after;  // comments of patterns 1..n afterwards
  };
  const std::vector<Case> cases = {
      {0, Edit::Insert, 5, {"new"}},
      {3, Edit::Insert, 4, {"p1", "p2", "p3", "new"}},
      {3, Edit::Insert, 9, {"p1", "p2", "p3", "new"}},
      {3, Edit::Insert, 1, {"new", "p1", "p2", "p3"}},
      {3, Edit::Insert, 3, {"p1", "p2", "new", "p3"}},
      {4, Edit::Delete, 2, {"p1", "p3", "p4"}},
      {4, Edit::Delete, 4, {"p1", "p2", "p3"}},
      {4, Edit::Delete, 7, {"p1", "p2", "p3", "p4"}},
      {1, Edit::Delete, 1, {}},
      {0, Edit::Delete, 1, {}},
      {5, Edit::Clear, 0, {""}},
      {1, Edit::Clear, 0, {""}},
      {0, Edit::Clear, 0, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "held " << c.held << " edit " << static_cast<int>(c.edit)
                                      << " position " << c.position);
    PatternStore::Reset();
    // Position 99 is past the end, so the patterns keep the order p1, p2, p3.
    for (int k = 1; k <= c.held; ++k)
      PatternStore::InsertPattern(Record("p" + std::to_string(k), k), 99);
    if (c.edit == Edit::Insert) PatternStore::InsertPattern(Record("new", 100), c.position);
    if (c.edit == Edit::Delete) PatternStore::DeletePattern(c.position);
    if (c.edit == Edit::Clear) PatternStore::ClearPatterns();
    // This has to be fatal, because the loop below uses the count as an index into the expected
    // comments.
    ASSERT_EQ(PatternStore::PatternCount, c.after.size());
    for (uint16_t k = 1; k <= PatternStore::PatternCount; ++k) {
      EXPECT_EQ(Comment(k), c.after[k - 1]);
      // The values moved with their comment.
      const std::string& label = c.after[k - 1];
      // The expected values follow from the label: "p3" was stored with first = 3 and must hold 4,
      // 5, 6 and so on, "new" starts from 100, and an empty label means a blank pattern with
      // zeros.
      float first = label == "new" ? 100.0f : label.empty() ? 0.0f : std::stof(label.substr(1));
      for (int v = 1; v <= MaxCells; ++v)
        EXPECT_EQ(PatternStore::Pattern(k).values[v], label.empty() ? 0.0f : first + v)
            << "value " << v;
    }
  }
}

TEST_F(FileFormatsTest, FullStoreIgnoresInsertAndClearThenInsertGivesTwoBlanks) {
  // Inserting at position 1 pushes the earlier patterns back, so the last one, p20, ends up first.
  for (int k = 1; k <= 20; ++k) PatternStore::InsertPattern(Record("p" + std::to_string(k)), 1);
  PatternStore::InsertPattern(Record("extra"), 1);
  PatternStore::InsertPattern(Record("extra"), 21);
  EXPECT_EQ(PatternStore::PatternCount, 20);
  EXPECT_EQ(Comment(1), "p20");
  // Clearing leaves one blank pattern rather than none, so the insert that follows makes two.
  PatternStore::ClearPatterns();
  PatternStore::InsertPattern(PatternStore::BlankPattern(), 1);
  ASSERT_EQ(PatternStore::PatternCount, 2);
  for (uint16_t k = 1; k <= 2; ++k) {
    EXPECT_EQ(Comment(k), "");
    for (int v = 1; v <= MaxCells; ++v) EXPECT_EQ(PatternStore::Pattern(k).values[v], 0.0f);
  }
}

// ---- work file ------------------------------------------------------------

TEST_F(FileFormatsTest, WorkFileExampleIsWrittenAndReadByteForByte) {
  SetCounts(3, 2, 1);
  PatternRecord r = PatternStore::BlankPattern();
  r.values[1] = 0.5f;
  r.values[2] = 1.0f;
  std::strcpy(r.comment, "abc");
  PatternStore::InsertPattern(r, 1);
  EXPECT_EQ(Written(Kind::Work), WorkExample);

  // Reading replaces the set and the two counts, whatever they were.
  PatternStore::Reset();
  for (int k = 1; k <= 4; ++k) PatternStore::InsertPattern(Record("old"), 1);
  // The work file does not contain the cell count. It stays at 10 after reading, while 6 inputs
  // and 4 outputs give way to the 2 and 1 of the file.
  SetCounts(10, 6, 4);
  Put(At("EX.WRK"), WorkExample);
  EXPECT_EQ(Load(Kind::Work, At("EX.WRK")), FileDone);
  EXPECT_EQ(NetGlobals::CellCount, 10);
  EXPECT_EQ(NetGlobals::InputCount, 2);
  EXPECT_EQ(NetGlobals::OutputCount, 1);
  ASSERT_EQ(PatternStore::PatternCount, 1);
  EXPECT_EQ(PatternStore::Pattern(1).values[1], 0.5f);
  EXPECT_EQ(PatternStore::Pattern(1).values[2], 1.0f);
  EXPECT_EQ(PatternStore::Pattern(1).values[3], 0.0f);
  EXPECT_EQ(Comment(1), "abc");
}

TEST_F(FileFormatsTest, CommentsOfEveryLengthReadBackWithTheNextPatternAligned) {
  struct Case {
    size_t length;
    // The length plus one NUL, but at most 80. A reader that looked for a NUL behind a full
    // comment would run into the values of the next pattern.
    size_t storedBytes;
  };
  for (Case c : {Case{0, 1}, Case{1, 2}, Case{79, 80}, Case{80, 80}}) {
    SCOPED_TRACE(c.length);
    PatternStore::Reset();
    SetCounts(3, 2, 1);
    PatternStore::InsertPattern(Record(std::string(c.length, 'x'), 10), 1);
    PatternStore::InsertPattern(Record("next", 20), 2);
    const std::string bytes = Written(Kind::Work);
    // Header, three values of 4 bytes, first comment, three more values, and "next" with its NUL.
    EXPECT_EQ(bytes.size(), 10 + 12 + c.storedBytes + 12 + 5);
    Put(At("C.WRK"), bytes);
    PatternStore::Reset();
    ASSERT_EQ(Load(Kind::Work, At("C.WRK")), FileDone);
    ASSERT_EQ(PatternStore::PatternCount, 2);
    EXPECT_EQ(Comment(1), std::string(c.length, 'x'));
    EXPECT_EQ(Comment(2), "next");
    for (int v = 1; v <= 3; ++v) EXPECT_EQ(PatternStore::Pattern(2).values[v], 20.0f + v);
  }
}

TEST_F(FileFormatsTest, WorkFileRoundTripOfTwentyPatterns) {
  SetCounts(50, 30, 20);
  for (int k = 1; k <= 20; ++k) {
    PatternRecord r = PatternStore::BlankPattern();
    // Multiples of 1/128 are exact in a float, so the values can be compared for equality. The
    // last one is 1050 / 128 - 3 = 5.203125.
    for (int v = 1; v <= 50; ++v) r.values[v] = std::ldexp(float(k * 50 + v), -7) - 3.0f;
    std::snprintf(r.comment, CommentLength, "Muster %d", k);
    PatternStore::InsertPattern(r, 99);
  }
  const std::string bytes = Written(Kind::Work);
  Put(At("RT.WRK"), bytes);
  PatternStore::Reset();
  ASSERT_EQ(Load(Kind::Work, At("RT.WRK")), FileDone);
  ASSERT_EQ(PatternStore::PatternCount, 20);
  // Writing the loaded state again compares every value and comment of the file at once.
  EXPECT_EQ(Written(Kind::Work), bytes);
  EXPECT_EQ(PatternStore::Pattern(20).values[50], std::ldexp(float(20 * 50 + 50), -7) - 3.0f);
}

// A header with a pattern count of zero is a complete file. The old pattern goes and the input
// count changes from 1 to 2, so this is a successful read and not a refusal.
TEST_F(FileFormatsTest, WorkFileWithoutPatternsReadsEmpty) {
  SetCounts(3, 1, 1);
  PatternStore::InsertPattern(Record("old"), 1);
  Put(At("Z.WRK"), Bytes({0x00, 0x00, 0x80, 0x3F, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00}));
  EXPECT_EQ(Load(Kind::Work, At("Z.WRK")), FileDone);
  EXPECT_EQ(PatternStore::PatternCount, 0);
  EXPECT_EQ(NetGlobals::InputCount, 2);
}

TEST_F(FileFormatsTest, WorkFileTheStoreOrNetworkCannotHoldIsRefused) {
  struct Case {
    uint16_t cells, inputs, outputs, patterns;
  };
  // In order: 21 patterns where 20 fit, 26 + 25 = 51 cells where 50 fit, a sum of 65537 that would
  // wrap to 1 in 16 bits, 5 inputs and outputs in a network of 4 cells, and one input in a network
  // without cells.
  for (Case c : {Case{50, 1, 1, 21}, Case{50, 26, 25, 1}, Case{50, 0xFFFF, 2, 1}, Case{4, 2, 3, 1},
                 Case{0, 1, 0, 0}}) {
    SCOPED_TRACE(::testing::Message()
                 << c.cells << " " << c.inputs << " " << c.outputs << " " << c.patterns);
    PatternStore::Reset();
    SetCounts(c.cells, 1, 0);
    PatternStore::InsertPattern(Record("old"), 1);
    std::string bytes =
        Bytes({0x00, 0x00, 0x80, 0x3F, c.inputs & 0xFF, c.inputs >> 8, c.outputs & 0xFF,
               c.outputs >> 8, c.patterns & 0xFF, c.patterns >> 8});
    bytes += std::string(5000, '\0');  // enough values and comments behind
    Put(At("BAD.WRK"), bytes);
    // Impossible counts give the same result as a cut file. The store is emptied, but the network
    // keeps its own counts.
    EXPECT_EQ(Load(Kind::Work, At("BAD.WRK")), FileShortRead);
    EXPECT_EQ(PatternStore::PatternCount, 0);
    EXPECT_EQ(NetGlobals::InputCount, 1);
    EXPECT_EQ(NetGlobals::OutputCount, 0);
  }
}

// ---- configuration file -------------------------------------------------------

TEST_F(FileFormatsTest, ConfigExampleIsReadAndWrittenByteForByte) {
  Put(At("EX.CFG"), ConfigExample);
  ASSERT_EQ(Load(Kind::Config, At("EX.CFG")), FileDone);
  EXPECT_EQ(NetGlobals::CellCount, 4);
  EXPECT_EQ(NetGlobals::InputCount, 2);
  EXPECT_EQ(NetGlobals::OutputCount, 1);
  // Both inputs lead to the hidden cell 3, which leads to the output cell 4. All 16 pairs are
  // checked, so an additional connection fails as well.
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j)
      EXPECT_EQ(NetEngine::Connected[i][j], (j == 3 && i <= 2) || (i == 3 && j == 4))
          << i << "," << j;
  EXPECT_STREQ(NetGlobals::CellNames[1], "a");
  EXPECT_STREQ(NetGlobals::CellNames[2], "b");
  // Names are stored for inputs and then outputs, without a gap for hidden cells, so the name of
  // output cell 4 sits in slot 3.
  EXPECT_STREQ(NetGlobals::CellNames[3], "y");
  EXPECT_EQ(NetEngine::Weights[1][3], 50);
  EXPECT_EQ(NetEngine::Weights[2][3], -25);
  EXPECT_EQ(NetEngine::Weights[3][4], 100);

  // The same network built in memory writes the same 38 bytes.
  NetGlobals::Reset();
  NetEngine::Reset();
  SetCounts(4, 2, 1);
  NetEngine::InitConnections();
  NetEngine::Weights[1][3] = 50;
  NetEngine::Weights[2][3] = -25;
  NetEngine::Weights[3][4] = 100;
  std::strcpy(NetGlobals::CellNames[1], "a");
  std::strcpy(NetGlobals::CellNames[2], "b");
  std::strcpy(NetGlobals::CellNames[3], "y");
  EXPECT_EQ(Written(Kind::Config), ConfigExample);
}

TEST_F(FileFormatsTest, NamesOfEveryLengthReadBackWithTheNextNameAligned) {
  struct Case {
    size_t length;
    size_t storedBytes;
  };
  // As with comments, the NUL is left out when the name fills its field: 39 characters take 40
  // bytes, and so do 40.
  for (Case c : {Case{0, 1}, Case{39, 40}, Case{40, 40}}) {
    SCOPED_TRACE(c.length);
    NetGlobals::Reset();
    NetEngine::Reset();
    SetCounts(4, 2, 1);
    NetEngine::InitConnections();
    NetEngine::RandomizeWeights();
    std::memcpy(NetGlobals::CellNames[1], std::string(c.length, 'n').data(), c.length);
    std::strcpy(NetGlobals::CellNames[2], "next");
    std::strcpy(NetGlobals::CellNames[3], "y");
    const Fixed w34 = NetEngine::Weights[3][4];
    const std::string bytes = Written(Kind::Config);
    // Header, 4 x 4 connection bytes, the first name, "next" and "y" with their NULs, and three
    // weights of 2 bytes.
    EXPECT_EQ(bytes.size(), 10 + 16 + c.storedBytes + 5 + 2 + 6);
    Put(At("N.CFG"), bytes);
    NetGlobals::Reset();
    NetEngine::Reset();
    ASSERT_EQ(Load(Kind::Config, At("N.CFG")), FileDone);
    EXPECT_EQ(
        std::string(NetGlobals::CellNames[1], strnlen(NetGlobals::CellNames[1], CellNameLength)),
        std::string(c.length, 'n'));
    EXPECT_STREQ(NetGlobals::CellNames[2], "next");
    EXPECT_STREQ(NetGlobals::CellNames[3], "y");
    // This weight is the last item of the file, so a name read with the wrong length would spoil
    // it.
    EXPECT_EQ(NetEngine::Weights[3][4], w34);
  }
}

TEST_F(FileFormatsTest, ConfigRoundTripKeepsAnyConnectionMatrix) {
  MakeNetworkAndPatterns();
  // A connection from the last cell back to the first, with the lowest 16-bit weight, and a
  // standard connection removed below: the reader has to take the matrix from the file and cannot
  // rebuild it from the counts.
  NetEngine::Connected[12][1] = true;  // not the standard topology
  NetEngine::Weights[12][1] = -32768;
  NetEngine::Connected[1][6] = false;
  const std::string bytes = Written(Kind::Config);
  bool connected[MaxCells + 1][MaxCells + 1];
  Fixed weights[MaxCells + 1][MaxCells + 1];
  // Copies are needed because the reset below wipes the arrays before the file is read back.
  std::memcpy(connected, NetEngine::Connected, sizeof connected);
  std::memcpy(weights, NetEngine::Weights, sizeof weights);
  Put(At("RT.CFG"), bytes);
  NetGlobals::Reset();
  NetEngine::Reset();
  ASSERT_EQ(Load(Kind::Config, At("RT.CFG")), FileDone);
  EXPECT_EQ(NetGlobals::CellCount, 12);
  EXPECT_EQ(NetGlobals::InputCount, 5);
  EXPECT_EQ(NetGlobals::OutputCount, 3);
  EXPECT_STREQ(NetGlobals::CellNames[8], "Zelle 8");
  for (int i = 1; i <= 12; ++i)
    for (int j = 1; j <= 12; ++j) {
      EXPECT_EQ(NetEngine::Connected[i][j], connected[i][j]) << i << "," << j;
      // The file has no weight for an unconnected pair, so there is nothing to compare for it.
      if (connected[i][j]) {
        EXPECT_EQ(NetEngine::Weights[i][j], weights[i][j]) << i << "," << j;
      }
    }
  EXPECT_EQ(Written(Kind::Config), bytes);
}

TEST_F(FileFormatsTest, NetworkWithoutConnectionsEndsAfterTheNames) {
  // Two inputs and one output use up the three cells. Without a hidden cell InitConnections makes
  // no connections, which leaves 10 + 9 bytes and three empty names of one NUL each, 22 in all.
  SetCounts(3, 2, 1);
  NetEngine::InitConnections();
  const std::string bytes = Written(Kind::Config);
  EXPECT_EQ(bytes,
            Bytes({0x00, 0x00, 0x80, 0x3F, 3, 0, 2, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  Put(At("E.CFG"), bytes);
  EXPECT_EQ(Load(Kind::Config, At("E.CFG")), FileDone);
}

TEST_F(FileFormatsTest, ConfigCountsTheNetworkCannotHoldAreRefusedBeforeTheyReachIt) {
  struct Case {
    uint16_t cells, inputs, outputs;
  };
  // 0xFFFF + 2 would wrap to 1 in 16 bits and seem to fit into 4 cells, so the sum has to be
  // checked in a wider type.
  for (Case c :
       {Case{51, 1, 1}, Case{0xFFFF, 1, 1}, Case{4, 3, 2}, Case{4, 0xFFFF, 2}, Case{0, 1, 0}}) {
    SCOPED_TRACE(::testing::Message() << c.cells << " " << c.inputs << " " << c.outputs);
    SetCounts(4, 2, 1);
    NetEngine::InitConnections();
    std::string bytes = Bytes({0x00, 0x00, 0x80, 0x3F, c.cells & 0xFF, c.cells >> 8,
                               c.inputs & 0xFF, c.inputs >> 8, c.outputs & 0xFF, c.outputs >> 8});
    // The filler is 1 and not 0, so that a reader which took over the matrix despite the bad
    // counts would set Connected[1][1], which is checked below.
    bytes += std::string(10000, '\1');
    Put(At("BAD.CFG"), bytes);
    EXPECT_EQ(Load(Kind::Config, At("BAD.CFG")), FileShortRead);
    EXPECT_EQ(NetGlobals::CellCount, 4);
    EXPECT_EQ(NetGlobals::InputCount, 2);
    EXPECT_EQ(NetGlobals::OutputCount, 1);
    EXPECT_FALSE(NetEngine::Connected[1][1]);
  }
}

// ---- cut files ----------------------------------------------------------------

// A real file of each kind, cut at every byte position, is a short file:
// result 1 (the table file simply loads), never a crash; a cut work file
// leaves the store empty and the counts as they were.
TEST_F(FileFormatsTest, EveryCutOfARealFileIsAShortFile) {
  MakeNetworkAndPatterns();
  const std::string config = Written(Kind::Config);
  const std::string work = Written(Kind::Work);
  const std::string table = TransferFile::LogisticTableBytes({});
  // 12 x 12 connection bytes, 8 names of 7 characters with a NUL, and 5 x 4 + 4 x 3 = 32 weights
  // of 2 bytes give 282 bytes.
  ASSERT_EQ(config.size(), 10 + 144 + 8 * 8 + 2 * (5 * 4 + 4 * 3));
  for (size_t cut = 0; cut < config.size(); ++cut) {
    SCOPED_TRACE(cut);
    Put(At("CUT.CFG"), config.substr(0, cut));
    EXPECT_EQ(Load(Kind::Config, At("CUT.CFG")), FileShortRead);
  }
  for (size_t cut = 0; cut < work.size(); ++cut) {
    SCOPED_TRACE(cut);
    // The counts are set anew because the work file is checked against the cell count in memory.
    SetCounts(12, 5, 3);
    Put(At("CUT.WRK"), work.substr(0, cut));
    EXPECT_EQ(Load(Kind::Work, At("CUT.WRK")), FileShortRead);
    EXPECT_EQ(PatternStore::PatternCount, 0);
    EXPECT_EQ(NetGlobals::InputCount, 5);
  }
  for (size_t cut = 0; cut < table.size(); ++cut) {
    // The reset clears TableLoaded, so the flag seen below comes from this load and not from the
    // one before.
    TransferTable::Reset();
    Put(At("CUT.FKT"), table.substr(0, cut));
    FileSys::File f;
    ASSERT_TRUE(FileSys::OpenExisting(f, At("CUT.FKT")));
    TransferTable::LoadTransferTable(f);
    FileSys::Close(f);
    ASSERT_TRUE(TransferTable::TableLoaded);
  }
  // The whole files read completely.
  SetCounts(12, 5, 3);
  Put(At("ALL.CFG"), config);
  Put(At("ALL.WRK"), work);
  // The configuration comes first because it brings the cell count that the work file has to fit
  // into.
  EXPECT_EQ(Load(Kind::Config, At("ALL.CFG")), FileDone);
  EXPECT_EQ(Load(Kind::Work, At("ALL.WRK")), FileDone);
  EXPECT_EQ(PatternStore::PatternCount, 3);
}

// ---- failed saves ---------------------------------------------------------------

TEST_F(FileFormatsTest, ShortWriteGivesResult2AndARetryLeavesNoTraceOfIt) {
  for (Kind kind : {Kind::Config, Kind::Work}) {
    SCOPED_TRACE(static_cast<int>(kind));
    MakeNetworkAndPatterns();
    const std::string expected = Written(kind);
    // Nothing written, a stop inside the 10-byte header, and all but the last byte.
    for (long long budget : {0LL, 7LL, static_cast<long long>(expected.size()) - 1}) {
      SCOPED_TRACE(budget);
      Put(At("S.DAT"), "old");
      FileSys::File f;
      ASSERT_TRUE(FileSys::OpenForSave(f, At("S.DAT")));
      FaultFiles::FaultPlan plan;
      plan.writeBudget = budget;
      FaultFiles::SetFaults(plan);
      FileResult result = 9;
      Write(kind, f, result);
      EXPECT_EQ(result, FileShortWrite);
      FaultFiles::SetFaults({});  // space was freed
      // The second write goes to the same open file and must start again from its beginning. After
      // a budget of 7, appending would leave 7 stray bytes in front of the content.
      Write(kind, f, result);
      EXPECT_EQ(result, FileDone);
      EXPECT_TRUE(FileSys::Close(f));
      EXPECT_EQ(Get(At("S.DAT")), expected);
      // No temporary file may remain beside the saved one.
      EXPECT_EQ(folder.Entries(), std::vector<std::string>{"S.DAT"});
    }
    PatternStore::Reset();
  }
}

// A single transfer that fails, wherever it is, makes the whole read or
// write fail, even when every later transfer succeeds again.
TEST_F(FileFormatsTest, EverySingleFailedTransferIsReported) {
  for (Kind kind : {Kind::Config, Kind::Work}) {
    SCOPED_TRACE(static_cast<int>(kind));
    MakeNetworkAndPatterns();
    const std::string bytes = Written(kind);
    Put(At("T.DAT"), bytes);
    // Setting a plan, even an empty one, also starts the call counts again, so the count below
    // covers this load.
    FaultFiles::SetFaults({});
    ASSERT_EQ(Load(kind, At("T.DAT")), FileDone);
    const long reads = FaultFiles::CallCount(FaultFiles::FaultOp::Read);
    FaultFiles::SetFaults({});
    Written(kind);
    const long writes = FaultFiles::CallCount(FaultFiles::FaultOp::Write);
    FaultFiles::FaultPlan plan;
    plan.failKind = FaultFiles::FaultKind::Eio;
    plan.failOp = FaultFiles::FaultOp::Write;
    // The number of calls measured in a good run sets the range, so the failure visits each
    // transfer in turn, counted from 1.
    for (plan.failAt = 1; plan.failAt <= writes; ++plan.failAt) {
      SCOPED_TRACE(plan.failAt);
      FaultFiles::SetFaults(plan);
      bool closed = true;
      EXPECT_EQ(Save(kind, At("T.DAT"), closed), FileShortWrite);
      EXPECT_FALSE(closed);
      // The file held these bytes before the save and must still hold them in full, neither cut
      // nor emptied.
      EXPECT_EQ(Get(At("T.DAT")), bytes);
    }
    plan.failOp = FaultFiles::FaultOp::Read;
    for (plan.failAt = 1; plan.failAt <= reads; ++plan.failAt) {
      SCOPED_TRACE(plan.failAt);
      SetCounts(12, 5, 3);
      FaultFiles::SetFaults(plan);
      EXPECT_EQ(Load(kind, At("T.DAT")), FileShortRead);
    }
    FaultFiles::SetFaults({});
    PatternStore::Reset();
  }
}

// The readers take a file in one read and the writers write it in one call;
// a read that stops after k bytes is the same as a file cut there.
TEST_F(FileFormatsTest, OneReadOneWriteAndAReadBudgetIsACutFile) {
  for (Kind kind : {Kind::Config, Kind::Work}) {
    SCOPED_TRACE(static_cast<int>(kind));
    MakeNetworkAndPatterns();
    FaultFiles::SetFaults({});
    const std::string bytes = Written(kind);
    EXPECT_EQ(FaultFiles::CallCount(FaultFiles::FaultOp::Write), 1);
    Put(At("R.DAT"), bytes);
    FaultFiles::SetFaults({});
    ASSERT_EQ(Load(kind, At("R.DAT")), FileDone);
    EXPECT_EQ(FaultFiles::CallCount(FaultFiles::FaultOp::Read), 1);
    // The budget runs up to and including the full size; only that last round may succeed.
    for (size_t budget = 0; budget <= bytes.size(); ++budget) {
      SCOPED_TRACE(budget);
      SetCounts(12, 5, 3);
      FaultFiles::FaultPlan plan;
      plan.readBudget = static_cast<long long>(budget);
      FaultFiles::SetFaults(plan);
      EXPECT_EQ(Load(kind, At("R.DAT")), budget == bytes.size() ? FileDone : FileShortRead);
    }
    FaultFiles::SetFaults({});
    // The last round loaded the whole file, so writing the state in memory must give the same
    // bytes again.
    EXPECT_EQ(Written(kind), bytes);
    PatternStore::Reset();
  }
  TransferTable::Reset();
  Put(At("T.FKT"), TransferFile::LogisticTableBytes({}));
  FaultFiles::SetFaults({});
  FileSys::File f;
  ASSERT_TRUE(FileSys::OpenExisting(f, At("T.FKT")));
  TransferTable::LoadTransferTable(f);
  FileSys::Close(f);
  EXPECT_EQ(FaultFiles::CallCount(FaultFiles::FaultOp::Read), 1);
  // Entry 300 is the last of the value table, so the single read went at least that far.
  EXPECT_EQ(TransferTable::ValueTable[300], 99);
}

// The largest files the readers can use are read whole: every pair of 50
// cells connected with 40-character names, and 20 patterns of 50 values with
// 80-character comments. One byte less is a short file.
TEST_F(FileFormatsTest, TheLargestFilesReadWhole) {
  SetCounts(50, 25, 25);
  for (int i = 1; i <= MaxCells; ++i) {
    // The fill leaves no room for a NUL, so the names are told apart by their fixed length of 40
    // alone. Neighbouring cells get different letters.
    std::memset(NetGlobals::CellNames[i], 'A' + i % 26, CellNameLength);
    for (int j = 1; j <= MaxCells; ++j) {
      NetEngine::Connected[i][j] = true;
      // i * 100 - j differs for each pair and stays within 16 bits, from 50 to 4999, so a weight
      // in the wrong place is noticed.
      NetEngine::Weights[i][j] = static_cast<Fixed>(i * 100 - j);
    }
  }
  for (int k = 1; k <= MaxPatterns; ++k)
    PatternStore::InsertPattern(Record(std::string(CommentLength, 'a' + k % 26), k), 99);
  const std::string config = Written(Kind::Config);
  const std::string work = Written(Kind::Work);
  ASSERT_EQ(config.size(), 10u + 2500 + 50 * 40 + 2 * 2500);
  ASSERT_EQ(work.size(), 10u + 20 * (4 * 50 + 80));
  for (Kind kind : {Kind::Config, Kind::Work}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const std::string& bytes = kind == Kind::Config ? config : work;
    // The reader has to stop at the end its own counts give, and the longer file is not an error.
    Put(At("BIG.DAT"), bytes + "trailing bytes are never read");
    EXPECT_EQ(Load(kind, At("BIG.DAT")), FileDone);
    EXPECT_EQ(Written(kind), bytes);
    Put(At("BIG.DAT"), bytes.substr(0, bytes.size() - 1));
    EXPECT_EQ(Load(kind, At("BIG.DAT")), FileShortRead);
    // The cut configuration was a failed read, so the counts are set again before the next kind is
    // loaded.
    SetCounts(50, 25, 25);
    if (kind == Kind::Config) {
      // The short weight block left the standard topology; the whole file
      // brings every connection back.
      Put(At("BIG.DAT"), bytes);
      ASSERT_EQ(Load(kind, At("BIG.DAT")), FileDone);
    }
  }
  EXPECT_EQ(PatternStore::PatternCount, 0);  // the cut work file was refused
  EXPECT_TRUE(NetEngine::Connected[50][1]);
  EXPECT_EQ(NetEngine::Weights[50][49], 4951);
}

// Here Close follows the failed write directly, without a second attempt, and must give up the new
// content.
TEST_F(FileFormatsTest, FailedSaveWithoutRetryKeepsTheOldFile) {
  for (Kind kind : {Kind::Config, Kind::Work}) {
    MakeNetworkAndPatterns();
    Put(At("O.DAT"), "old content");
    FaultFiles::FaultPlan plan;
    plan.failOp = FaultFiles::FaultOp::Write;
    plan.failAt = 1;  // the save's one write
    plan.failKind = FaultFiles::FaultKind::Enospc;
    FaultFiles::SetFaults(plan);
    bool closed = true;
    EXPECT_EQ(Save(kind, At("O.DAT"), closed), FileShortWrite);
    EXPECT_FALSE(closed);
    FaultFiles::SetFaults({});
    EXPECT_EQ(Get(At("O.DAT")), "old content");
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"O.DAT"});
    PatternStore::Reset();
  }
}

// Under a real file-size limit (in a child process, which the limit would
// otherwise kill with SIGXFSZ) the save fails with result 2 and the old file
// stays byte for byte.
TEST_F(FileFormatsTest, FileSizeLimitGivesResult2AndKeepsTheOldFile) {
  // The old file is longer than the limit of 1000 bytes, and so are both new ones: about 2560
  // bytes for the configuration and 4050 for the patterns.
  const std::string old(3000, 'o');
  for (Kind kind : {Kind::Config, Kind::Work}) {
    SCOPED_TRACE(static_cast<int>(kind));
    SetCounts(50, 25, 25);
    NetEngine::InitConnections();
    for (int k = 1; k <= 20; ++k) PatternStore::InsertPattern(Record("p"), 1);
    Put(At("L.DAT"), old);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Both the soft and the hard limit are lowered. A lowered hard limit cannot be raised again
      // without privileges, another reason to do this only in the child.
      rlimit limit{1000, 1000};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(99);
      bool closed = true;
      FileResult result = Save(kind, At("L.DAT"), closed);
      // The exit status carries both outcomes: the result in the tens and the outcome of Close in
      // the units. _exit skips destructors, so the child does not clean up the folder the parent
      // still uses.
      _exit(result * 10 + (closed ? 1 : 0));
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 20);  // result 2, Close reported failure
    EXPECT_EQ(Get(At("L.DAT")), old);
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"L.DAT"});
    PatternStore::Reset();
  }
}

// ---- table file ------------------------------------------------------------------

TEST_F(FileFormatsTest, LogisticTableFileLoadsAsACompleteTable) {
  // A shape centred in the sampled range: f(1.50) = 0.5, slope 4 x 0.25.
  const TransferFile::LogisticShape shape{1.5, 4.0};
  const std::string bytes = TransferFile::LogisticTableBytes(shape);
  // 8 bytes of header, then 301 values and 301 slopes of 4 bytes each: 8 + 2 x 1204 = 2416.
  ASSERT_EQ(bytes.size(), 2416u);
  EXPECT_EQ(bytes.substr(0, 8), Bytes({0x00, 0x00, 0x80, 0x3F, 0x2B, 0x01, 0x2B, 0x01}));
  // Returns the k-th float behind the header, put together low byte first whatever the byte order
  // of the host. The values are numbers 0 to 300 and the slopes start at 301. The cast to uint8_t
  // keeps bytes above 0x7F from being sign-extended.
  auto realAt = [&](size_t k) {
    uint32_t bits = 0;
    for (int b = 0; b < 4; ++b) bits |= uint32_t(uint8_t(bytes[8 + 4 * k + b])) << (8 * b);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
  };
  // The argument is the index in hundredths, so entry 0 is f(0) = 1 / (1 + e^(4 x 1.5)), about
  // 0.0025.
  EXPECT_EQ(realAt(0), static_cast<float>(1.0 / (1.0 + std::exp(6.0))));
  EXPECT_EQ(realAt(150), 0.5f);
  EXPECT_EQ(realAt(301 + 150), 1.0f);  // slope 4 * 0.5 * 0.5

  ASSERT_TRUE(TransferFile::WriteLogisticTable(At("STANDARD.FKT"), shape));
  EXPECT_EQ(Get(At("STANDARD.FKT")), bytes);
  FileSys::File f;
  ASSERT_TRUE(FileSys::OpenExisting(f, At("STANDARD.FKT")));
  TransferTable::LoadTransferTable(f);
  FileSys::Close(f);
  EXPECT_EQ(TransferTable::ValueTable[0], 0);
  EXPECT_EQ(TransferTable::ValueTable[150], 50);
  // f(3.00) is about 0.9975 and becomes 99, not 100: the table cuts off to hundredths and does not
  // round.
  EXPECT_EQ(TransferTable::ValueTable[300], 99);
  EXPECT_EQ(TransferTable::SlopeTable[150], 100);
}

TEST_F(FileFormatsTest, FailedTableWriteKeepsTheOldFile) {
  Put(At("STANDARD.FKT"), "old");
  FaultFiles::FaultPlan plan;
  // The budget of 100 bytes ends the write early in a file of 2416.
  plan.writeBudget = 100;
  FaultFiles::SetFaults(plan);
  EXPECT_FALSE(TransferFile::WriteLogisticTable(At("STANDARD.FKT"), {}));
  FaultFiles::SetFaults({});
  EXPECT_EQ(Get(At("STANDARD.FKT")), "old");
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"STANDARD.FKT"});
  // A folder that does not exist is also reported as false.
  EXPECT_FALSE(TransferFile::WriteLogisticTable(At("nofolder/STANDARD.FKT"), {}));
}

}  // namespace
