/*
 * Checks how the value and slope tables are loaded from a file and how lookups use them. A file
 * has an 8-byte header with two counts, then the 4-byte reals of the first table and directly
 * after them those of the second. Loading stores hundredths and repeats the last entry it tried up
 * to entry 300, and it sets TableLoaded even when the file is cut short. The tables are global and
 * are not cleared by a load, so what they held before can show through; lookups need TableLoaded.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "NetTestSupport.h"
#include "network/TransferTable.h"
#include "screen/platform/Console.h"
#include "screen/platform/TestConsole.h"

using namespace TransferTable;
using nettest::Bytes;

namespace {

// Values whose conversion is exact: entry k of the first table holds
// 25 (k + 1), of the second table -50 (k + 1).
float FirstValue(int k) { return static_cast<float>(k + 1) * 0.25f; }
// Negative where the first table is positive, so a value landing in the wrong table is noticed.
float SecondValue(int k) { return -static_cast<float>(k + 1) * 0.5f; }
Fixed FirstFixed(int k) { return static_cast<Fixed>(25 * (k + 1)); }
Fixed SecondFixed(int k) { return static_cast<Fixed>(-50 * (k + 1)); }

// The header with 1.0 in the skipped bytes.
Bytes Header(uint16_t count1, uint16_t count2) {
  return FileBytes::TableHeader<Bytes>(count1, count2, 1.0f);
}

// Number of values a table takes from the file for a count: count + 1
// formed in 16 bits, plus entry 0, at most 301.
int ValuesTaken(uint16_t count) {
  // The cast wraps: 65535 becomes 0 and leaves one value. 65534 becomes 65535, and the + 1 in the
  // next line is formed as int, so it is capped at 301 instead of wrapping again. A count of 99
  // gives 101 values.
  const uint16_t last = static_cast<uint16_t>(count + 1);
  return std::min<int>(last + 1, TableSize);
}

class TransferTableTest : public nettest::NetFileTest {};

struct CountCase {
  uint16_t count1, count2;
};

TEST_F(TransferTableTest, CountsFixHowManyValuesEachTableTakesAndWhereTheSecondBegins) {
  // The second table begins after the values the first really takes: for 500 and 1 that is after
  // 301 values, not 502, and three more follow. 65535 twice leaves one value for each table, and
  // 300 is capped although it announces 302.
  const CountCase cases[] = {{0, 0},         {99, 299},  {299, 299}, {500, 1},
                             {65535, 65535}, {65534, 3}, {1, 65535}, {300, 0}};
  for (const CountCase& c : cases) {
    SCOPED_TRACE("count1 = " + std::to_string(c.count1) + ", count2 = " + std::to_string(c.count2));
    nettest::ResetNetwork();
    const int m1 = ValuesTaken(c.count1);
    const int m2 = ValuesTaken(c.count2);
    Bytes bytes = Header(c.count1, c.count2);
    for (int k = 0; k < m1; ++k) FileBytes::PutReal(bytes, FirstValue(k));
    for (int k = 0; k < m2; ++k) FileBytes::PutReal(bytes, SecondValue(k));
    // Values past what the counts announce are never read.
    FileBytes::PutReal(bytes, 99.0f);
    FileSys::File& f = Open("table.fkt", bytes);

    LoadTransferTable(f);
    CloseFile();

    EXPECT_TRUE(TableLoaded);
    for (int k = 0; k < TableSize; ++k) {
      // Entries after the last one taken repeat it; with m1 = 1 all 301 entries hold 25.
      ASSERT_EQ(ValueTable[k], FirstFixed(std::min(k, m1 - 1))) << "ValueTable[" << k << "]";
      ASSERT_EQ(SlopeTable[k], SecondFixed(std::min(k, m2 - 1))) << "SlopeTable[" << k << "]";
    }
  }
}

// 8 + 2 x 301 x 4 = 2416 bytes: a count of 299 means 301 values, entries 0 to 300.
TEST_F(TransferTableTest, FullFileWithCounts299Is2416Bytes) {
  Bytes bytes = Header(299, 299);
  for (int k = 0; k < TableSize; ++k) FileBytes::PutReal(bytes, FirstValue(k));
  for (int k = 0; k < TableSize; ++k) FileBytes::PutReal(bytes, SecondValue(k));
  ASSERT_EQ(bytes.size(), 2416u);
  LoadTransferTable(Open("full.fkt", bytes));
  EXPECT_EQ(ValueTable[300], FirstFixed(300));
  EXPECT_EQ(SlopeTable[300], SecondFixed(300));
  EXPECT_EQ(SlopeTable[0], SecondFixed(0));
}

TEST_F(TransferTableTest, FunctionSampledUpTo1GivesItsLastValueFromThereOn) {
  // count1 = 99: net inputs 0.00 .. 1.00, sampled x * x.
  Bytes bytes = Header(99, 0);
  // Dividing by 10 before squaring keeps the checked points exact: k = 50 gives 25 / 100 = 0.25
  // and k = 100 gives 1.0. Since conversion truncates, a result just below would be stored one
  // hundredth too low.
  for (int k = 0; k <= 100; ++k) FileBytes::PutReal(bytes, (k / 10.0f) * (k / 10.0f) / 100.0f);
  FileBytes::PutReal(bytes, 0.5f);
  FileBytes::PutReal(bytes, 0.25f);
  LoadTransferTable(Open("square.fkt", bytes));
  for (Fixed x : {Fixed{100}, Fixed{101}, Fixed{150}, Fixed{300}, Fixed{301}, Fixed{32767}}) {
    EXPECT_EQ(Transfer(x), 100) << "x = " << x;
  }
  EXPECT_EQ(Transfer(50), 25);
  EXPECT_EQ(TransferSlope(0), 50);
  EXPECT_EQ(TransferSlope(1), 25);
  EXPECT_EQ(TransferSlope(300), 25);
}

// Values are limited to -326.00 .. 326.00 before they become 16-bit hundredths. Truncation goes
// towards zero: 0.999 becomes 99 and -0.257 becomes -25, not -26.
TEST_F(TransferTableTest, ValuesAreClampedAndTruncatedToHundredths) {
  Bytes bytes = Header(1, 0);  // three values, then two
  for (float v : {0.5f, 400.0f, -1000.0f, 0.999f, -0.257f}) FileBytes::PutReal(bytes, v);
  LoadTransferTable(Open("clamp.fkt", bytes));
  EXPECT_EQ(ValueTable[0], 50);
  EXPECT_EQ(ValueTable[1], 32600);
  EXPECT_EQ(ValueTable[2], -32600);
  EXPECT_EQ(ValueTable[3], -32600);  // filled up
  EXPECT_EQ(SlopeTable[0], 99);
  EXPECT_EQ(SlopeTable[1], -25);
  EXPECT_EQ(SlopeTable[300], -25);
}

// No value can be read, yet loading goes through: entry 0 of each table stays as it was and is
// copied into all the others.
TEST_F(TransferTableTest, HeaderOnlyFileGivesEveryEntryTheValueOfEntryZero) {
  ValueTable[0] = 77;  // an entry that cannot be read keeps its value
  SlopeTable[0] = -3;
  LoadTransferTable(Open("header.fkt", Header(299, 299)));
  EXPECT_TRUE(TableLoaded);
  for (int k = 0; k < TableSize; ++k) {
    ASSERT_EQ(ValueTable[k], 77) << k;
    ASSERT_EQ(SlopeTable[k], -3) << k;
  }
}

TEST_F(TransferTableTest, FileEndingInsideTheHeaderStillCountsAsLoaded) {
  // All sizes lie below the 8 header bytes. Whatever counts result, no value follows, so entry 0
  // again fills its table.
  for (size_t size : {0u, 3u, 6u, 7u}) {
    SCOPED_TRACE("size " + std::to_string(size));
    nettest::ResetNetwork();
    ValueTable[0] = 11;
    SlopeTable[0] = 22;
    Bytes bytes = Header(299, 299);
    bytes.resize(size);
    LoadTransferTable(Open("cut.fkt", bytes));
    CloseFile();
    EXPECT_TRUE(TableLoaded);
    for (int k = 0; k < TableSize; ++k) {
      ASSERT_EQ(ValueTable[k], 11) << k;
      ASSERT_EQ(SlopeTable[k], 22) << k;
    }
  }
}

// The tables are filled beforehand so that kept entries can be told from filled ones: entry 10
// holds 3 x 10 = 30. The two leftover bytes are half a real and must not be converted.
TEST_F(TransferTableTest, ValueCutShortKeepsItsEntryWhichFillsTheRest) {
  for (int k = 0; k < TableSize; ++k) {
    ValueTable[k] = static_cast<Fixed>(3 * k);
    SlopeTable[k] = static_cast<Fixed>(-k);
  }
  Bytes bytes = Header(299, 299);
  for (int k = 0; k < 10; ++k) FileBytes::PutReal(bytes, FirstValue(k));
  bytes.push_back(0x00);
  bytes.push_back(0x00);  // entry 10 is cut short
  LoadTransferTable(Open("short.fkt", bytes));
  EXPECT_TRUE(TableLoaded);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(ValueTable[k], FirstFixed(k)) << k;
  // Entry 10 was tried and kept its former value 30; the fill-up copies it.
  for (int k = 10; k < TableSize; ++k) ASSERT_EQ(ValueTable[k], 30) << k;
  // The second table finds nothing: its entry 0 keeps 0 and fills the rest.
  for (int k = 0; k < TableSize; ++k) ASSERT_EQ(SlopeTable[k], 0) << k;
}

// Ten bytes are read first, which moves the file position into the values. Without going back to
// the start, the loader would take value bytes for the counts.
TEST_F(TransferTableTest, LoadingStartsAtTheBeginningOfTheFile) {
  Bytes bytes = Header(0, 0);
  for (float v : {0.25f, 0.5f, 0.75f, 1.0f}) FileBytes::PutReal(bytes, v);
  FileSys::File& f = Open("rewind.fkt", bytes);
  uint8_t skip[10];
  ASSERT_EQ(FileSys::Read(f, skip, sizeof skip), sizeof skip);
  LoadTransferTable(f);
  EXPECT_EQ(ValueTable[0], 25);
  EXPECT_EQ(ValueTable[1], 50);
  EXPECT_EQ(SlopeTable[0], 75);
  EXPECT_EQ(SlopeTable[300], 100);
}

TEST(TransferTableLookup, NetInputsOutsideTheTableGiveTheEndEntries) {
  nettest::ResetNetwork();
  // The offsets 1000 and 2000 make a result name both its table and its entry, so a mixed-up table
  // or a wrong limit shows at once.
  for (int k = 0; k < TableSize; ++k) {
    ValueTable[k] = static_cast<Fixed>(1000 + k);
    SlopeTable[k] = static_cast<Fixed>(2000 + k);
  }
  TableLoaded = true;
  struct Lookup {
    Fixed x;
    int entry;
  };
  const Lookup lookups[] = {{-32768, 0}, {-5, 0},    {-1, 0},    {0, 0},     {1, 1},
                            {150, 150},  {299, 299}, {300, 300}, {301, 300}, {32767, 300}};
  for (const Lookup& l : lookups) {
    EXPECT_EQ(Transfer(l.x), 1000 + l.entry) << "x = " << l.x;
    EXPECT_EQ(TransferSlope(l.x), 2000 + l.entry) << "x = " << l.x;
  }
  nettest::ResetNetwork();
}

// The test console reports the end of the program as an Ended exception, which lets one test check
// both lookups. Start must come before the lookups, and Console::Reset puts the console back
// afterwards.
TEST(TransferTableLookup, LookupBeforeLoadingEndsTheProgram) {
  nettest::ResetNetwork();
  TestConsole::Start();
  for (int which = 0; which < 2; ++which) {
    try {
      if (which == 0) {
        Transfer(10);
      } else {
        TransferSlope(10);
      }
      // Reached when the lookup comes back instead of ending the program.
      ADD_FAILURE() << "lookup " << which << " returned";
    } catch (const TestConsole::Ended& e) {
      EXPECT_EQ(e.code, 70);
      EXPECT_EQ(e.message, "Interner Fehler: Transferfunktion nicht geladen.");
    }
  }
  Console::Reset();
}

TEST(TransferTableLookup, ResetUnloadsTheTable) {
  ValueTable[5] = 9;
  SlopeTable[7] = 9;
  TableLoaded = true;
  Reset();
  EXPECT_FALSE(TableLoaded);
  EXPECT_TRUE(
      std::all_of(std::begin(ValueTable), std::end(ValueTable), [](Fixed v) { return v == 0; }));
  EXPECT_TRUE(
      std::all_of(std::begin(SlopeTable), std::end(SlopeTable), [](Fixed v) { return v == 0; }));
}

}  // namespace

// Loads a whole and a cut file alternately. The whole file must overwrite all traces of the round
// before, while the cut one must keep entries it cannot read.
TEST_F(TransferTableTest, FileLoadedAgainGivesTheSameTablesWhateverCameBetween) {
  Bytes whole = Header(299, 299);
  for (int k = 0; k < TableSize; ++k) FileBytes::PutReal(whole, FirstValue(k));
  for (int k = 0; k < TableSize; ++k) FileBytes::PutReal(whole, SecondValue(k));
  Bytes cut = whole;
  // 8 header bytes, five whole values and two bytes of the sixth: 30 bytes.
  cut.resize(8 + 4 * 5 + 2);  // entry 5 of the first table cut short
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TransferTable::Reset();
    LoadTransferTable(Open("whole.fkt", whole));
    CloseFile();
    for (int k = 0; k < TableSize; ++k) {
      ASSERT_EQ(ValueTable[k], FirstFixed(k)) << k;
      ASSERT_EQ(SlopeTable[k], SecondFixed(k)) << k;
    }
    // A file cut short keeps what the entries held before, every time.
    ValueTable[5] = static_cast<Fixed>(round + 1);
    LoadTransferTable(Open("cut.fkt", cut));
    CloseFile();
    for (int k = 0; k < 5; ++k) ASSERT_EQ(ValueTable[k], FirstFixed(k)) << k;
    // Entry 5 was set to round + 1 just before loading, so it differs between the rounds and shows
    // that the kept value is the current one.
    for (int k = 5; k < TableSize; ++k) ASSERT_EQ(ValueTable[k], round + 1) << k;
    // No bytes are left for the second table, so its entry 0 keeps -50 from the whole file and
    // fills the rest.
    for (int k = 0; k < TableSize; ++k) ASSERT_EQ(SlopeTable[k], SecondFixed(0)) << k;
  }
}
