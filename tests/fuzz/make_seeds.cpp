// make_seeds: writes the seed corpora of the fuzz targets with the program's
// own writers (run once; the files are kept in tests/fuzz/corpus/).
//
//   kelvaron_fuzz_seeds DIR     writes DIR/transfer_table, DIR/config_file,
//                               DIR/work_file
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>

#include "tests/fuzz/ReaderChecks.h"
#include "tests/support/FileBytes.h"

namespace {

using ReaderChecks::Bytes;

std::string Dir;

void Save(const std::string& sub, const std::string& name, const Bytes& b) {
  const std::string folder = Dir + "/" + sub;
  mkdir(folder.c_str(), 0755);
  std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The bytes a writer makes of the modules' present state.
Bytes Written(void (*writer)(FileSys::File&, FileResult&)) {
  ReaderChecks::MemFile& m = ReaderChecks::Scratch(1);
  ReaderChecks::Fill(m, nullptr, 0);
  FileSys::File f;
  FileSys::OpenExisting(f, m.path);
  FileResult r = FileShortWrite;
  writer(f, r);
  FileSys::Close(f);
  if (r != FileDone) std::fprintf(stderr, "writer failed\n");
  return ReaderChecks::Contents(m);
}

Bytes FromString(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A table file with the given counts and value lists.
Bytes Table(uint16_t c1, uint16_t c2, int values, int slopes, float (*v)(int)) {
  Bytes b = FileBytes::TableHeader<Bytes>(c1, c2, 1.0f);
  for (int k = 0; k < values; ++k) FileBytes::PutReal(b, v(k));
  for (int k = 0; k < slopes; ++k) FileBytes::PutReal(b, v(300 - k) / 4.0f);
  return b;
}

float Ramp(int k) { return static_cast<float>(k) / 300.0f; }
float Odd(int k) {
  switch (k % 7) {
    case 0:
      return 400.0f;
    case 1:
      return -400.0f;
    case 2:
      return std::numeric_limits<float>::quiet_NaN();
    case 3:
      return std::numeric_limits<float>::infinity();
    case 4:
      return -0.005f;
    case 5:
      return 1e-40f;
    default:
      return 0.5f;
  }
}

void TransferSeeds() {
  const std::string t = "transfer_table";
  Save(t, "logistic_default.fkt", FromString(TransferFile::LogisticTableBytes({})));
  TransferFile::LogisticShape steep;
  steep.centre = 0.6;
  steep.steepness = 3.0;
  Save(t, "logistic_shipped.fkt", FromString(TransferFile::LogisticTableBytes(steep)));
  Save(t, "counts_0.fkt", Table(0, 0, 2, 2, Ramp));
  Save(t, "counts_99.fkt", Table(99, 99, 101, 101, Ramp));
  Save(t, "counts_65535.fkt", Table(65535, 65535, 1, 1, Ramp));
  Save(t, "counts_500_odd_values.fkt", Table(500, 500, 301, 301, Odd));
  Save(t, "header_only.fkt", Table(299, 299, 0, 0, Ramp));
  Save(t, "cut_in_slopes.fkt", Table(299, 299, 301, 17, Ramp));
}

void SetNames(std::initializer_list<const char*> names) {
  int k = 1;
  for (const char* n : names) {
    std::memset(NetGlobals::CellNames[k], 0, sizeof(CellName));
    std::memcpy(NetGlobals::CellNames[k], n, std::min<size_t>(std::strlen(n), CellNameLength));
    ++k;
  }
}

void Standard(uint16_t in, uint16_t hid, uint16_t out) {
  ReaderChecks::ResetModules();
  NetGlobals::CellCount = static_cast<uint16_t>(in + hid + out);
  NetGlobals::InputCount = in;
  NetGlobals::OutputCount = out;
  NetEngine::InitConnections();
  NetEngine::RandomizeWeights();
}

void ConfigSeeds() {
  const std::string c = "config_file";
  // The 38-byte example: 2 inputs a, b; 1 hidden; output y.
  ReaderChecks::ResetModules();
  NetGlobals::CellCount = 4;
  NetGlobals::InputCount = 2;
  NetGlobals::OutputCount = 1;
  NetEngine::Connected[1][3] = NetEngine::Connected[2][3] = NetEngine::Connected[3][4] = true;
  NetEngine::Weights[1][3] = 50;
  NetEngine::Weights[2][3] = -25;
  NetEngine::Weights[3][4] = 100;
  SetNames({"a", "b", "y"});
  Save(c, "example_38_bytes.cfg", Written(ConfigFile::WriteConfigFile));

  Standard(2, 2, 1);
  SetNames({"x1", "x2", "xor"});
  Save(c, "xor_2_2_1.cfg", Written(ConfigFile::WriteConfigFile));

  Standard(4, 2, 4);
  SetNames({"e1", "e2", "e3", "e4", "a1", "a2", "a3", "a4"});
  Save(c, "encoder_4_2_4.cfg", Written(ConfigFile::WriteConfigFile));

  Standard(2, 0, 1);
  SetNames({"", "ohne Verbindung", "aus"});
  Save(c, "no_connections.cfg", Written(ConfigFile::WriteConfigFile));

  // 50 cells, names of 39 and 40 characters and empty ones, a few extra
  // connections from outputs back down.
  Standard(20, 10, 20);
  for (int k = 1; k <= 40; ++k) {
    std::memset(NetGlobals::CellNames[k], 0, sizeof(CellName));
    const int len = (k % 3 == 0) ? 40 : (k % 3 == 1) ? 39 : 0;
    for (int i = 0; i < len; ++i)
      NetGlobals::CellNames[k][i] = static_cast<char>('A' + (k + i) % 26);
  }
  NetEngine::Connected[50][1] = NetEngine::Connected[49][49] = NetEngine::Connected[1][50] = true;
  NetEngine::Weights[50][1] = -32768;
  NetEngine::Weights[1][50] = 32767;
  Save(c, "full_50_cells.cfg", Written(ConfigFile::WriteConfigFile));
}

// A work-file seed: the 3 bytes that choose the network, then the file.
Bytes WithNetwork(uint8_t cells, uint8_t in, uint8_t out, const Bytes& file) {
  Bytes b = {cells, in, out};
  b.insert(b.end(), file.begin(), file.end());
  return b;
}

void AddPattern(std::initializer_list<float> values, const std::string& comment) {
  PatternRecord r = PatternStore::BlankPattern();
  int v = 1;
  for (float x : values) r.values[v++] = x;
  std::memcpy(r.comment, comment.data(), std::min<size_t>(comment.size(), CommentLength));
  PatternStore::InsertPattern(r, static_cast<uint16_t>(PatternStore::PatternCount + 1));
}

void WorkSeeds() {
  const std::string w = "work_file";
  ReaderChecks::ResetModules();
  NetGlobals::CellCount = 5;
  NetGlobals::InputCount = 2;
  NetGlobals::OutputCount = 1;
  AddPattern({0.0f, 0.0f, 0.0f}, "0 xor 0");
  AddPattern({0.0f, 1.0f, 1.0f}, "0 xor 1");
  AddPattern({1.0f, 0.0f, 1.0f}, "1 xor 0");
  AddPattern({1.0f, 1.0f, 0.0f}, "1 xor 1");
  Save(w, "xor.wrk", WithNetwork(5, 2, 1, Written(PatternStore::WriteWorkFile)));
  // The same file read while the store already holds patterns.
  Save(w, "xor_store_not_empty.wrk",
       WithNetwork(5 + 2 * 51, 2, 1, Written(PatternStore::WriteWorkFile)));

  ReaderChecks::ResetModules();
  NetGlobals::CellCount = 10;
  NetGlobals::InputCount = 4;
  NetGlobals::OutputCount = 4;
  for (int k = 0; k < 4; ++k) {
    PatternRecord r = PatternStore::BlankPattern();
    r.values[1 + k] = 1.0f;
    r.values[5 + k] = 1.0f;
    std::snprintf(r.comment, CommentLength, "Muster %d", k + 1);
    PatternStore::InsertPattern(r, static_cast<uint16_t>(k + 1));
  }
  Save(w, "encoder_4_2_4.wrk", WithNetwork(10, 4, 4, Written(PatternStore::WriteWorkFile)));

  // 20 patterns of 25 + 25 values, comments of 79 and 80 characters.
  ReaderChecks::ResetModules();
  NetGlobals::CellCount = 50;
  NetGlobals::InputCount = 25;
  NetGlobals::OutputCount = 25;
  for (int k = 0; k < 20; ++k) {
    PatternRecord r = PatternStore::BlankPattern();
    for (int v = 1; v <= 50; ++v) r.values[v] = static_cast<float>((k * 50 + v) % 17) / 4.0f - 2.0f;
    const int len = k % 2 == 0 ? 79 : 80;
    for (int i = 0; i < len; ++i) r.comment[i] = static_cast<char>('a' + (k + i) % 26);
    PatternStore::InsertPattern(r, static_cast<uint16_t>(k + 1));
  }
  Save(w, "twenty_full_patterns.wrk",
       WithNetwork(50, 25, 25, Written(PatternStore::WriteWorkFile)));

  ReaderChecks::ResetModules();
  NetGlobals::CellCount = 4;
  NetGlobals::InputCount = 2;
  NetGlobals::OutputCount = 1;
  Save(w, "no_patterns.wrk", WithNetwork(4, 2, 1, Written(PatternStore::WriteWorkFile)));

  // The 26-byte example, read against a network of 3 cells.
  ReaderChecks::ResetModules();
  NetGlobals::CellCount = 3;
  NetGlobals::InputCount = 2;
  NetGlobals::OutputCount = 1;
  AddPattern({0.5f, 1.0f, 0.0f}, "abc");
  Save(w, "example_26_bytes.wrk", WithNetwork(3, 2, 1, Written(PatternStore::WriteWorkFile)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kelvaron_fuzz_seeds DIR\n");
    return 2;
  }
  Dir = argv[1];
  mkdir(Dir.c_str(), 0755);
  TransferSeeds();
  ConfigSeeds();
  WorkSeeds();
  return 0;
}
