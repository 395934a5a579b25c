#include "files/ConfigFile.h"

#include <cstring>

#include "network/FixedPoint.h"
#include "network/NetEngine.h"
#include "network/NetGlobals.h"

namespace ConfigFile {
namespace {

// Reads one cell name byte by byte: up to and including the first NUL, at
// most 40 bytes. The name is cleared first, so a short read leaves a NUL
// where the missing byte would be.
bool ReadName(FileSys::File& f, CellName& name, FileResult& result) {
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
bool WriteName(FileSys::File& f, const CellName& name, FileResult& result) {
  for (int i = 0; i < CellNameLength; ++i) {
    BlockIO::WriteBlock(f, name[i], result);
    if (result != FileDone) return false;
    if (name[i] == '\0') break;
  }
  return true;
}

}  // namespace

void ReadConfigFile(FileSys::File& f, FileResult& result) {
  FileSys::Rewind(f);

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

void WriteConfigFile(FileSys::File& f, FileResult& result) {
  result = FileShortWrite;
  if (!FileSys::Rewind(f) || !FileSys::Truncate(f)) return;

  BlockIO::WriteBlock(f, Real(1.0f), result);
  if (result != FileDone) return;
  BlockIO::WriteBlock(f, NetGlobals::CellCount, result);
  if (result != FileDone) return;
  BlockIO::WriteBlock(f, NetGlobals::InputCount, result);
  if (result != FileDone) return;
  BlockIO::WriteBlock(f, NetGlobals::OutputCount, result);
  if (result != FileDone) return;

  bool failed = false;
  NetEngine::WriteConnections(f, failed);
  if (failed) {
    result = FileShortWrite;
    return;
  }
  const unsigned named = unsigned(NetGlobals::InputCount) + NetGlobals::OutputCount;
  for (unsigned k = 1; k <= named && k <= MaxCells; ++k) {
    if (!WriteName(f, NetGlobals::CellNames[k], result)) return;
  }
  NetEngine::WriteWeights(f, failed);
  result = failed ? FileShortWrite : FileDone;
}

}  // namespace ConfigFile
