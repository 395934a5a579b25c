// The properties the three file readers must keep for any input bytes,
// shared by the fuzz targets (one per reader) and by the replay of their
// corpora in the hardening tests.
//
// Each check resets the modules, puts the bytes into a file of the in-memory
// twin of the file backend (tests/support/MemFiles.h), reads it through the
// file facility like the program does, and compares
// the outcome with an independent reading of the same bytes: the result
// code, every value that reached the modules, and the bytes the writer
// produces from what was read. A file that was read is then put through the
// network computations. A check returns "" when every property holds, else
// a description of the first one broken.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "files/BlockIO.h"
#include "files/ConfigFile.h"
#include "files/FileSys.h"
#include "files/PatternStore.h"
#include "files/TransferFile.h"
#include "network/FixedPoint.h"
#include "network/NetEngine.h"
#include "network/NetGlobals.h"
#include "network/RandomGen.h"
#include "network/TransferTable.h"
#include "tests/support/MemFiles.h"

namespace ReaderChecks {

using Bytes = std::vector<uint8_t>;

// ---- in-memory files --------------------------------------------------------

// A file of the in-memory twin of the file backend (no disk, no system call).
struct MemFile {
  std::string path;
};

inline MemFile& Scratch(int which) {
  static MemFile files[2] = {{"kv-input"}, {"kv-output"}};
  return files[which];
}

// Gives the file the bytes, with the twin installed.
inline bool Fill(MemFile& m, const uint8_t* data, size_t size) {
  MemFiles::Install();
  MemFiles::Put(m.path,
                size == 0 ? std::string() : std::string(reinterpret_cast<const char*>(data), size));
  return true;
}

inline Bytes Contents(const MemFile& m) {
  const std::string bytes = MemFiles::Get(m.path);
  return Bytes(bytes.begin(), bytes.end());
}

// ---- module state -----------------------------------------------------------

inline void ResetModules() {
  FileSys::Reset();
  MemFiles::Install();
  TransferTable::Reset();
  NetEngine::Reset();
  NetGlobals::Reset();
  PatternStore::Reset();
  RandomGen::Reset();
}

// Loads a complete logistic table, as the program does at start-up, so the
// network can compute (read once, then copied in).
inline void LoadStandardTable() {
  static bool made = false;
  static Fixed values[TransferTable::TableSize];
  static Fixed slopes[TransferTable::TableSize];
  if (!made) {
    const std::string t = TransferFile::LogisticTableBytes(TransferFile::LogisticShape{});
    MemFile& m = Scratch(1);
    Fill(m, reinterpret_cast<const uint8_t*>(t.data()), t.size());
    FileSys::File f;
    FileSys::OpenExisting(f, m.path);
    TransferTable::LoadTransferTable(f);
    FileSys::Close(f);
    std::memcpy(values, TransferTable::ValueTable, sizeof values);
    std::memcpy(slopes, TransferTable::SlopeTable, sizeof slopes);
    made = true;
  }
  std::memcpy(TransferTable::ValueTable, values, sizeof values);
  std::memcpy(TransferTable::SlopeTable, slopes, sizeof slopes);
  TransferTable::TableLoaded = true;
}

// ---- an independent reading of the bytes -------------------------------------

// Takes bytes from the front like the file facility: a request that cannot be
// met in full consumes what is left and fails.
struct Cursor {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;

  bool Take(size_t n, const uint8_t*& at) {
    if (size - pos < n) {
      pos = size;
      return false;
    }
    at = data + pos;
    pos += n;
    return true;
  }
  bool U16(uint16_t& v) {
    const uint8_t* p = nullptr;
    if (!Take(2, p)) return false;
    v = static_cast<uint16_t>(p[0] | (p[1] << 8));
    return true;
  }
  bool F32(float& v) {
    const uint8_t* p = nullptr;
    if (!Take(4, p)) return false;
    const uint32_t bits =
        uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    std::memcpy(&v, &bits, 4);
    return true;
  }
  // A text of at most `length` bytes ended by its first NUL; the array is
  // zero-filled behind it. FALSE when the bytes end first.
  bool Text(char* text, int length) {
    std::memset(text, 0, static_cast<size_t>(length));
    for (int i = 0; i < length; ++i) {
      const uint8_t* p = nullptr;
      if (!Take(1, p)) return false;
      text[i] = static_cast<char>(*p);
      if (*p == 0) break;
    }
    return true;
  }
};

inline bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

inline std::string Where(const char* what, int i, int j = -1) {
  std::string s = std::string(what) + " " + std::to_string(i);
  if (j >= 0) s += "," + std::to_string(j);
  return s;
}

// Runs the network on a few inputs taken from `seed` and one learning step:
// the computations must stay inside their arrays for every accepted network.
inline void ExerciseNetwork(const uint8_t* seed, size_t size) {
  LoadStandardTable();
  CellVector inputs, targets, outputs, activation, netInput;
  for (int k = 0; k < MaxCells; ++k) {
    const uint8_t b = size > 0 ? seed[static_cast<size_t>(k) % size] : 0;
    inputs[k] = static_cast<Fixed>((b * 131) % 601 - 300);
    targets[k] = static_cast<Fixed>((b * 71) % 201 - 100);
  }
  NetEngine::Propagate(inputs, activation, netInput);
  NetEngine::Work(inputs, outputs);
  Fixed error = 0;
  NetEngine::Learn(inputs, targets, 50, error);
  NetEngine::Learn(inputs, targets, -327, error);
}

// ---- "STANDARD.FKT" -----------------------------------------------------------

inline std::string CheckTransferTable(const uint8_t* data, size_t size) {
  ResetModules();
  MemFile& in = Scratch(0);
  if (!Fill(in, data, size)) return "cannot fill the in-memory file";
  FileSys::File f;
  if (!FileSys::OpenExisting(f, in.path)) return "cannot open the in-memory file";
  TransferTable::LoadTransferTable(f);
  FileSys::Close(f);
  if (!TransferTable::TableLoaded) return "table not marked loaded";

  // Expected tables: 4 skipped bytes, two counts, then the values; an entry
  // that cannot be read keeps its former value (0), and every entry after
  // the last one read or tried repeats it.
  Cursor c{data, size};
  const uint8_t* skipped = nullptr;
  uint16_t count1 = 0, count2 = 0;
  if (c.Take(4, skipped) && c.U16(count1)) c.U16(count2);
  Fixed expect[2][TransferTable::TableSize] = {};
  const uint16_t last[2] = {static_cast<uint16_t>(count1 + 1), static_cast<uint16_t>(count2 + 1)};
  for (int t = 0; t < 2; ++t) {
    int i = 0;
    bool ok = true;
    while (ok) {
      float v = 0.0f;
      ok = c.F32(v);
      if (ok) expect[t][i] = FixedPoint::RealToFixed(v);
      ++i;
      if (i > 300 || i > last[t]) break;
    }
    for (int k = i; k <= 300; ++k) expect[t][k] = expect[t][i - 1];
  }
  for (int k = 0; k <= 300; ++k) {
    if (TransferTable::ValueTable[k] != expect[0][k]) return Where("value table entry", k);
    if (TransferTable::SlopeTable[k] != expect[1][k]) return Where("slope table entry", k);
  }
  const Fixed probes[] = {-32768, -1, 0, 1, 150, 299, 300, 301, 32767};
  for (Fixed x : probes) {
    const int at = x <= 0 ? 0 : x > 300 ? 300 : x;
    const int slopeAt = x <= 0 ? 0 : x >= 300 ? 300 : x;
    if (TransferTable::Transfer(x) != expect[0][at]) return Where("Transfer at", x);
    if (TransferTable::TransferSlope(x) != expect[1][slopeAt]) return Where("TransferSlope at", x);
  }
  return "";
}

// ---- configuration file ---------------------------------------------------------

inline std::string CheckConfigFile(const uint8_t* data, size_t size) {
  ResetModules();

  // Expected outcome.
  Cursor c{data, size};
  const uint8_t* p = nullptr;
  uint16_t cells = 0, inputs = 0, outputs = 0;
  bool headerRead = c.Take(4, p) && c.U16(cells) && c.U16(inputs) && c.U16(outputs);
  bool acceptable = headerRead && cells <= MaxCells && unsigned(inputs) + outputs <= cells;
  FileResult expected = FileShortRead;
  static bool conn[MaxCells + 1][MaxCells + 1];
  static CellName names[MaxCells + 1];
  std::memset(conn, 0, sizeof conn);
  std::memset(names, 0, sizeof names);
  Bytes canonical;  // what the writer must make of the file
  if (acceptable) {
    canonical.reserve(size);
    canonical = {0x00, 0x00, 0x80, 0x3F};
    canonical.insert(canonical.end(), data + 4, data + 10);
    // The connection block, as far as the bytes go.
    const size_t blockSize = size_t(cells) * cells;
    const size_t present = std::min(blockSize, size - c.pos);
    canonical.resize(10 + present);
    size_t weightCount = 0;
    for (size_t k = 0; k < present; ++k) {
      const bool on = (data[c.pos + k] & 1) != 0;
      conn[1 + k / cells][1 + k % cells] = on;
      canonical[10 + k] = on ? 1 : 0;
      weightCount += on ? 1 : 0;
    }
    c.pos += present;
    bool ok = present == blockSize;
    const size_t namesStart = c.pos;
    for (unsigned k = 1; ok && k <= unsigned(inputs) + outputs; ++k)
      ok = c.Text(names[k], CellNameLength);
    if (ok) ok = c.Take(2 * weightCount, p);
    if (ok) {
      expected = FileDone;
      canonical.insert(canonical.end(), data + namesStart, data + c.pos);
    }
  }

  MemFile& in = Scratch(0);
  if (!Fill(in, data, size)) return "cannot fill the in-memory file";
  FileSys::File f;
  if (!FileSys::OpenExisting(f, in.path)) return "cannot open the in-memory file";
  FileResult result = 99;
  ConfigFile::ReadConfigFile(f, result);
  FileSys::Close(f);
  if (result != expected) {
    return "result " + std::to_string(result) + ", expected " + std::to_string(expected);
  }
  if (!acceptable) {
    // Refused before anything reached the network.
    if (NetGlobals::CellCount != 0 || NetGlobals::InputCount != 0 || NetGlobals::OutputCount != 0)
      return "counts of a refused header reached the network";
    for (int i = 0; i <= MaxCells; ++i)
      for (int j = 0; j <= MaxCells; ++j)
        if (NetEngine::Connected[i][j]) return "a refused header changed the connections";
    return "";
  }
  if (result != FileDone) return "";  // a short file: the caller never uses it

  if (NetGlobals::CellCount != cells || NetGlobals::InputCount != inputs ||
      NetGlobals::OutputCount != outputs)
    return "counts differ from the file";
  for (int i = 1; i <= cells; ++i)
    for (int j = 1; j <= cells; ++j)
      if (NetEngine::Connected[i][j] != conn[i][j]) return Where("connection", i, j);
  for (unsigned k = 1; k <= unsigned(inputs) + outputs; ++k)
    if (std::memcmp(NetGlobals::CellNames[k], names[k], sizeof(CellName)) != 0)
      return Where("name", static_cast<int>(k));

  // The writer reproduces the file in its canonical form, and that form
  // reads back to the same network.
  MemFile& out = Scratch(1);
  if (!Fill(out, nullptr, 0)) return "cannot empty the output file";
  FileSys::File g;
  if (!FileSys::OpenExisting(g, out.path)) return "cannot open the output file";
  FileResult written = 99;
  ConfigFile::WriteConfigFile(g, written);
  if (written != FileDone) return "writing what was read failed";
  FileSys::Close(g);
  const Bytes first = Contents(out);
  if (first != canonical) return "written file differs from the canonical form of the input";

  static Fixed weights[MaxCells + 1][MaxCells + 1];
  std::memcpy(weights, NetEngine::Weights, sizeof weights);
  NetEngine::Reset();
  NetGlobals::Reset();
  FileSys::OpenExisting(g, out.path);
  FileResult again = 99;
  ConfigFile::ReadConfigFile(g, again);
  FileSys::Close(g);
  if (again != FileDone) return "the written file does not read back";
  for (int i = 1; i <= cells; ++i)
    for (int j = 1; j <= cells; ++j)
      if (conn[i][j] && NetEngine::Weights[i][j] != weights[i][j]) return Where("weight", i, j);

  ExerciseNetwork(data, size);
  return "";
}

// ---- work file --------------------------------------------------------------------

// The network of the standard topology with random weights for the counts
// (set before), as the configuration dialog makes it. The last one made is
// kept: consecutive inputs mostly share their first bytes.
inline void LoadNetwork(uint16_t cells, uint16_t inputs, uint16_t outputs) {
  static int shape = -1;
  static bool connected[MaxCells + 1][MaxCells + 1];
  static Fixed weights[MaxCells + 1][MaxCells + 1];
  const int wanted = (cells * 64 + inputs) * 64 + outputs;
  if (shape != wanted) {
    RandomGen::Reset();
    NetEngine::InitConnections();
    NetEngine::RandomizeWeights();
    std::memcpy(connected, NetEngine::Connected, sizeof connected);
    std::memcpy(weights, NetEngine::Weights, sizeof weights);
    shape = wanted;
  }
  std::memcpy(NetEngine::Connected, connected, sizeof connected);
  std::memcpy(NetEngine::Weights, weights, sizeof weights);
}

// The input's first 3 bytes choose the loaded network (cells 0..50, inputs,
// outputs) and how many patterns the store holds before the file is read
// (0..5); the rest is the work file.
inline std::string CheckWorkFile(const uint8_t* data, size_t size) {
  ResetModules();
  if (size < 3) return "";
  const uint16_t cells = data[0] % (MaxCells + 1);
  const uint16_t netIn = data[1] % (cells + 1);
  const uint16_t netOut = data[2] % (cells - netIn + 1);
  const int before = data[0] / (MaxCells + 1);
  NetGlobals::CellCount = cells;
  NetGlobals::InputCount = netIn;
  NetGlobals::OutputCount = netOut;
  LoadNetwork(cells, netIn, netOut);
  for (int k = 0; k < before; ++k) {
    PatternRecord r = PatternStore::BlankPattern();
    r.values[1] = 1.0f;
    PatternStore::InsertPattern(r, 1);
  }
  const uint8_t* file = data + 3;
  const size_t fileSize = size - 3;

  // Expected outcome.
  Cursor c{file, fileSize};
  const uint8_t* p = nullptr;
  uint16_t in = 0, out = 0, count = 0;
  bool ok = c.Take(4, p) && c.U16(in) && c.U16(out) && c.U16(count);
  const unsigned n = unsigned(in) + out;
  ok = ok && count <= MaxPatterns && n <= MaxCells && n <= cells;
  static PatternRecord expect[MaxPatterns + 1];
  for (uint16_t k = 1; ok && k <= count; ++k) {
    expect[k] = PatternStore::BlankPattern();
    for (unsigned v = 1; ok && v <= n; ++v) ok = c.F32(expect[k].values[v]);
    if (ok) ok = c.Text(expect[k].comment, CommentLength);
  }
  const FileResult expected = ok ? FileDone : FileShortRead;

  MemFile& inFile = Scratch(0);
  if (!Fill(inFile, file, fileSize)) return "cannot fill the in-memory file";
  FileSys::File f;
  if (!FileSys::OpenExisting(f, inFile.path)) return "cannot open the in-memory file";
  FileResult result = 99;
  PatternStore::ReadWorkFile(f, result);
  FileSys::Close(f);
  if (result != expected) {
    return "result " + std::to_string(result) + ", expected " + std::to_string(expected);
  }
  if (NetGlobals::CellCount != cells) return "CellCount changed";
  if (result != FileDone) {
    if (PatternStore::PatternCount != 0) return "a refused file left patterns in the store";
    if (NetGlobals::InputCount != netIn || NetGlobals::OutputCount != netOut)
      return "a refused file changed the counts";
    return "";
  }
  if (NetGlobals::InputCount != in || NetGlobals::OutputCount != out)
    return "counts differ from the file";
  if (PatternStore::PatternCount != count) return "pattern count differs from the file";
  for (uint16_t k = 1; k <= count; ++k) {
    const PatternRecord& r = PatternStore::Pattern(k);
    for (int v = 0; v <= MaxCells; ++v)
      if (!SameBits(r.values[v], expect[k].values[v])) return Where("value of pattern", k, v);
    if (std::memcmp(r.comment, expect[k].comment, CommentLength) != 0)
      return Where("comment of pattern", k);
  }

  // The writer gives back the file as read (with the version mark 1.0).
  MemFile& outFile = Scratch(1);
  if (!Fill(outFile, nullptr, 0)) return "cannot empty the output file";
  FileSys::File g;
  if (!FileSys::OpenExisting(g, outFile.path)) return "cannot open the output file";
  FileResult written = 99;
  PatternStore::WriteWorkFile(g, written);
  FileSys::Close(g);
  if (written != FileDone) return "writing what was read failed";
  Bytes canonical = {0x00, 0x00, 0x80, 0x3F};
  canonical.insert(canonical.end(), file + 4, file + c.pos);
  if (Contents(outFile) != canonical) return "written file differs from the input";

  // The working and learning runs on every pattern, as the program does them.
  LoadStandardTable();
  for (uint16_t k = 1; k <= count; ++k) {
    PatternRecord& r = PatternStore::Pattern(k);
    CellVector inputs = {}, targets = {}, outputs = {};
    for (uint16_t i = 0; i < in; ++i) inputs[i] = FixedPoint::RealToFixed(r.values[i + 1]);
    for (uint16_t o = 0; o < out; ++o) targets[o] = FixedPoint::RealToFixed(r.values[in + o + 1]);
    Fixed error = 0;
    NetEngine::Learn(inputs, targets, 50, error);
    NetEngine::Work(inputs, outputs);
    for (uint16_t o = 0; o < out; ++o) r.values[in + o + 1] = FixedPoint::FixedToReal(outputs[o]);
  }
  return "";
}

}  // namespace ReaderChecks
