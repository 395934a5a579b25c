#include "network/TransferTable.h"

#include <algorithm>
#include <string>

#include "base/Fatal.h"
#include "files/BlockIO.h"

namespace TransferTable {

Fixed ValueTable[TableSize] = {};
Fixed SlopeTable[TableSize] = {};
bool TableLoaded = false;

namespace {

constexpr int LastEntry = TableSize - 1;  // 300

// The largest file the reader can use: the 8 header bytes and two complete
// tables of 4-byte values.
constexpr size_t LargestFile = 8 + 2 * 4 * TableSize;

// Reads a 4-byte Real and converts it with RealToFixed. FALSE, and value
// left as it was, when the 4 bytes are not all there.
bool ReadEntry(BlockIO::InBuffer& in, Fixed& value) {
  Real x = 0.0f;
  FileResult result = FileDone;
  BlockIO::ReadBlock(in, x, result);
  if (result != FileDone) return false;
  value = FixedPoint::RealToFixed(x);
  return true;
}

// Reads entries 0.. of table until a read comes up short, entry 300 is done
// or entry `last` is done; the rest of the table takes the value of the last
// entry read or tried. TRUE when no read came up short (the table then
// depends on the bytes alone).
bool ReadTable(BlockIO::InBuffer& in, Fixed* table, uint16_t last) {
  int i = 0;
  bool ok = false;
  do {
    ok = ReadEntry(in, table[i]);
    ++i;
  } while (ok && i <= LastEntry && i <= last);
  for (int k = i; k <= LastEntry; ++k) table[k] = table[i - 1];
  return ok;
}

// The bytes of the file loaded last and the tables made of them: a file
// loaded again (every start of the program loads the same one) is copied
// from here instead of converted value by value. The tables are a function
// of the bytes alone, so this survives Reset.
struct LoadedLast {
  bool valid = false;
  std::string bytes;
  Fixed values[TableSize] = {};
  Fixed slopes[TableSize] = {};
};

LoadedLast& Last() {
  static LoadedLast last;
  return last;
}

[[noreturn]] void NotLoaded() {
  Fatal::Stop(70, "Interner Fehler: Transferfunktion nicht geladen.");
}

}  // namespace

void LoadTransferTable(FileSys::File& file) {
  FileSys::Rewind(file);
  BlockIO::InBuffer f;
  BlockIO::LoadWhole(file, f, LargestFile);
  LoadedLast& last = Last();
  if (last.valid && last.bytes == f.bytes) {
    std::copy(last.values, last.values + TableSize, ValueTable);
    std::copy(last.slopes, last.slopes + TableSize, SlopeTable);
    TableLoaded = true;
    return;
  }
  // The header reads are not checked: a header cut short leaves the counts
  // at 0, and the value reads then come up short as well.
  FileResult result = FileDone;
  Real skipped = 0.0f;
  uint16_t count1 = 0;
  uint16_t count2 = 0;
  BlockIO::ReadBlock(f, skipped, result);
  BlockIO::ReadBlock(f, count1, result);
  BlockIO::ReadBlock(f, count2, result);
  const bool valuesWhole = ReadTable(f, ValueTable, static_cast<uint16_t>(count1 + 1));
  const bool slopesWhole = ReadTable(f, SlopeTable, static_cast<uint16_t>(count2 + 1));
  TableLoaded = true;
  // A table whose reads came up short kept values from before: not kept.
  if (!valuesWhole || !slopesWhole || result != FileDone) {
    last.valid = false;
    return;
  }
  last.bytes = f.bytes;
  std::copy(ValueTable, ValueTable + TableSize, last.values);
  std::copy(SlopeTable, SlopeTable + TableSize, last.slopes);
  last.valid = true;
}

Fixed Transfer(Fixed x) {
  if (!TableLoaded) NotLoaded();
  if (x <= 0) return ValueTable[0];
  if (x > LastEntry) return ValueTable[LastEntry];
  return ValueTable[x];
}

Fixed TransferSlope(Fixed x) {
  if (!TableLoaded) NotLoaded();
  if (x <= 0) return SlopeTable[0];
  if (x >= LastEntry) return SlopeTable[LastEntry];
  return SlopeTable[x];
}

void Reset() {
  std::fill(ValueTable, ValueTable + TableSize, Fixed{0});
  std::fill(SlopeTable, SlopeTable + TableSize, Fixed{0});
  TableLoaded = false;
}

}  // namespace TransferTable
