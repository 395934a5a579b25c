#include "files/PatternStore.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace PatternStore {

uint16_t PatternCount = 0;

namespace {

// Slots 1..MaxPatterns; slots 1..PatternCount own a record, the others none.
std::unique_ptr<PatternRecord> Slots[MaxPatterns + 1];

void ReleaseAll() {
  for (auto& slot : Slots) slot.reset();
  PatternCount = 0;
}

[[noreturn]] void ProgrammingError(const char* what) {
  std::fprintf(stderr, "PatternStore: %s\n", what);
  std::abort();
}

// Number of values a pattern of the current network stores in a file.
uint16_t StoredValues() {
  unsigned n = unsigned(NetGlobals::InputCount) + NetGlobals::OutputCount;
  if (n > MaxCells) ProgrammingError("InputCount + OutputCount above MaxCells");
  return static_cast<uint16_t>(n);
}

// The largest file the reader can use: header and 20 patterns of 50 values
// and an 80-byte comment.
constexpr size_t LargestFile = 10 + MaxPatterns * (4 * MaxCells + CommentLength);

// Reads one comment byte by byte: up to and including the first NUL, at
// most 80 bytes. A short read leaves a NUL where the missing byte would be.
bool ReadComment(BlockIO::InBuffer& f, char (&comment)[CommentLength], FileResult& result) {
  for (int i = 0; i < CommentLength; ++i) {
    char c = '\0';
    BlockIO::ReadBlock(f, c, result);
    if (result != FileDone) {
      comment[i] = '\0';
      return false;
    }
    comment[i] = c;
    if (c == '\0') break;
  }
  return true;
}

}  // namespace

PatternRecord& Pattern(uint16_t k) {
  if (k < 1 || k > PatternCount || !Slots[k]) ProgrammingError("pattern number out of range");
  return *Slots[k];
}

PatternRecord BlankPattern() {
  PatternRecord r;
  std::memset(&r, 0, sizeof r);
  for (Real& v : r.values) v = 0.0f;
  return r;
}

void InsertPattern(const PatternRecord& record, uint16_t position) {
  if (PatternCount >= MaxPatterns) return;
  auto copy = std::make_unique<PatternRecord>(record);
  if (PatternCount == 0 || position > PatternCount) {
    ++PatternCount;
    Slots[PatternCount] = std::move(copy);
    return;
  }
  if (position < 1) position = 1;
  ++PatternCount;
  for (uint16_t k = PatternCount; k > position; --k) Slots[k] = std::move(Slots[k - 1]);
  Slots[position] = std::move(copy);
}

void DeletePattern(uint16_t position) {
  if (position < 1 || position > PatternCount) return;
  for (uint16_t k = position; k < PatternCount; ++k) Slots[k] = std::move(Slots[k + 1]);
  Slots[PatternCount].reset();
  --PatternCount;
}

void ClearPatterns() {
  while (PatternCount > 1) DeletePattern(1);
  if (PatternCount == 0) {
    InsertPattern(BlankPattern(), 1);
    return;
  }
  *Slots[1] = BlankPattern();
}

void ReadWorkFile(FileSys::File& file, FileResult& result) {
  FileSys::Rewind(file);
  ReleaseAll();
  BlockIO::InBuffer f;
  BlockIO::LoadWhole(file, f, LargestFile);

  // The header goes into locals: counts the store or the network cannot
  // hold never reach them.
  Real versionMark = 0.0f;
  uint16_t inputs = 0, outputs = 0, patterns = 0;
  BlockIO::ReadBlock(f, versionMark, result);
  if (result != FileDone) return;
  BlockIO::ReadBlock(f, inputs, result);
  if (result != FileDone) return;
  BlockIO::ReadBlock(f, outputs, result);
  if (result != FileDone) return;
  BlockIO::ReadBlock(f, patterns, result);
  if (result != FileDone) return;
  unsigned n = unsigned(inputs) + outputs;
  if (patterns > MaxPatterns || n > MaxCells || n > NetGlobals::CellCount) {
    result = FileShortRead;
    return;
  }

  for (uint16_t k = 1; k <= patterns; ++k) {
    Slots[k] = std::make_unique<PatternRecord>(BlankPattern());
    PatternRecord& r = *Slots[k];
    for (unsigned v = 1; v <= n; ++v) {
      BlockIO::ReadBlock(f, r.values[v], result);
      if (result != FileDone) break;
    }
    if (result != FileDone || !ReadComment(f, r.comment, result)) {
      ReleaseAll();  // a short file leaves the store empty
      return;
    }
  }
  NetGlobals::InputCount = inputs;
  NetGlobals::OutputCount = outputs;
  PatternCount = patterns;
  result = FileDone;
}

void WriteWorkFile(FileSys::File& file, FileResult& result) {
  result = FileShortWrite;
  if (!FileSys::Rewind(file) || !FileSys::Truncate(file)) return;
  const uint16_t n = StoredValues();

  // The whole file is built in memory (which takes every byte) and written
  // in one call.
  BlockIO::OutBuffer f;
  f.bytes.reserve(LargestFile);
  BlockIO::WriteBlock(f, Real(1.0f), result);
  BlockIO::WriteBlock(f, NetGlobals::InputCount, result);
  BlockIO::WriteBlock(f, NetGlobals::OutputCount, result);
  BlockIO::WriteBlock(f, PatternCount, result);
  for (uint16_t k = 1; k <= PatternCount; ++k) {
    const PatternRecord& r = Pattern(k);
    for (uint16_t v = 1; v <= n; ++v) BlockIO::WriteBlock(f, r.values[v], result);
    for (int i = 0; i < CommentLength; ++i) {
      BlockIO::WriteBlock(f, r.comment[i], result);
      if (r.comment[i] == '\0') break;
    }
  }
  BlockIO::StoreWhole(file, f, result);
}

void Reset() { ReleaseAll(); }

}  // namespace PatternStore
