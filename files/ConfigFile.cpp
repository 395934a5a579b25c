#include "files/ConfigFile.h"

#include <cstring>

#include "network/FixedPoint.h"
#include "network/NetEngine.h"
#include "network/NetGlobals.h"

namespace ConfigFile {
namespace {

// The largest file the reader can use: header, a full connection block, 50
// names of 40 bytes and a weight for every pair of 50 cells.
constexpr size_t LargestFile =
    10 + MaxCells * MaxCells + MaxCells * CellNameLength + 2 * MaxCells * MaxCells;

// Reads one cell name byte by byte: up to and including the first NUL, at
// most 40 bytes. The name is cleared first, so a short read leaves a NUL
// where the missing byte would be.
bool ReadName(BlockIO::InBuffer& f, CellName& name, FileResult& result) {
  std::memset(name, 0, sizeof(CellName));
  for (int i = 0; i < CellNameLength; ++i) {
    char c = '\0';
    BlockIO::ReadBlock(f, c, result);
    if (result != FileDone) return false;
    name[i] = c;
    if (c == '\0') break;
  }
  return true;
}

// Writes one cell name: up to and including the first NUL, at most 40 bytes.
void WriteName(BlockIO::OutBuffer& f, const CellName& name) {
  FileResult result = FileDone;
  for (int i = 0; i < CellNameLength; ++i) {
    BlockIO::WriteBlock(f, name[i], result);
    if (name[i] == '\0') break;
  }
}

}  // namespace

void ReadConfigFile(FileSys::File& file, FileResult& result) {
  FileSys::Rewind(file);
  BlockIO::InBuffer f;
  BlockIO::LoadWhole(file, f, LargestFile);

  // The header goes into locals first: counts the network cannot hold
  // never reach it.
  Real versionMark = 0.0f;
  uint16_t cells = 0, inputs = 0, outputs = 0;
  BlockIO::ReadBlock(f, versionMark, result);
  if (result != FileDone) return;
  BlockIO::ReadBlock(f, cells, result);
  if (result != FileDone) return;
  BlockIO::ReadBlock(f, inputs, result);
  if (result != FileDone) return;
  BlockIO::ReadBlock(f, outputs, result);
  if (result != FileDone) return;
  if (cells > MaxCells || unsigned(inputs) + outputs > cells) {
    result = FileShortRead;
    return;
  }
  NetGlobals::CellCount = cells;
  NetGlobals::InputCount = inputs;
  NetGlobals::OutputCount = outputs;

  bool failed = false;
  NetEngine::ReadConnections(f, failed);
  if (failed) {
    result = FileShortRead;
    return;
  }
  const unsigned named = unsigned(inputs) + outputs;
  for (unsigned k = 1; k <= named; ++k) {
    if (!ReadName(f, NetGlobals::CellNames[k], result)) return;
  }
  NetEngine::ReadWeights(f, failed);
  result = failed ? FileShortRead : FileDone;
}

void WriteConfigFile(FileSys::File& file, FileResult& result) {
  result = FileShortWrite;
  if (!FileSys::Rewind(file) || !FileSys::Truncate(file)) return;

  // The whole file is built in memory (which takes every byte) and written
  // in one call.
  BlockIO::OutBuffer f;
  f.bytes.reserve(LargestFile);
  BlockIO::WriteBlock(f, Real(1.0f), result);
  BlockIO::WriteBlock(f, NetGlobals::CellCount, result);
  BlockIO::WriteBlock(f, NetGlobals::InputCount, result);
  BlockIO::WriteBlock(f, NetGlobals::OutputCount, result);
  bool failed = false;
  NetEngine::WriteConnections(f, failed);
  const unsigned named = unsigned(NetGlobals::InputCount) + NetGlobals::OutputCount;
  for (unsigned k = 1; k <= named && k <= MaxCells; ++k) WriteName(f, NetGlobals::CellNames[k]);
  NetEngine::WriteWeights(f, failed);
  BlockIO::StoreWhole(file, f, result);
}

}  // namespace ConfigFile
