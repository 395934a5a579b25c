// kelvaron-examples: writes the teaching examples of examples/ with the
// program's own writers. Each network is the one the configuration dialog
// sets up right after a fresh program start (the same connections and the
// same first weights), with the cell names and patterns of the example.
//
//   kelvaron-examples FOLDER     writes FOLDER/NAME.CFG and FOLDER/NAME.WRK
//
// Targets are 0.85 for "on" and 0.15 for "off": the shipped table's values
// lie between 0.14 and 0.99, and a target of 0.00 or 1.00 drives the weights
// on and on towards the ends of the Fixed range.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/ConfigFile.h"
#include "files/FileSys.h"
#include "files/PatternStore.h"
#include "network/NetEngine.h"
#include "network/NetGlobals.h"
#include "network/RandomGen.h"

namespace {

constexpr float On = 0.85f;
constexpr float Off = 0.15f;

struct Pattern {
  std::vector<float> values;  // inputs, then outputs
  std::string comment;
};

struct Example {
  std::string name;
  uint16_t inputs, hidden, outputs;
  std::vector<std::string> names;  // input names, then output names
  std::vector<Pattern> patterns;
};

// 4-3-4 encoder: the one-hot input comes back out through three hidden cells.
Example Encoder() {
  Example e{"encoder", 4, 3, 4, {"e1", "e2", "e3", "e4", "a1", "a2", "a3", "a4"}, {}};
  for (int k = 0; k < 4; ++k) {
    Pattern p;
    std::string bits;
    for (int i = 0; i < 4; ++i) {
      p.values.push_back(i == k ? 1.0f : 0.0f);
      bits += i == k ? '1' : '0';
    }
    for (int i = 0; i < 4; ++i) p.values.push_back(i == k ? On : Off);
    p.comment = bits + " -> " + bits;
    e.patterns.push_back(p);
  }
  return e;
}

// The ten digits on 5 x 5 pixels, row by row ('#' dark).
const char* const Digits[10] = {
    ".###.#...##...##...#.###.",  // 0
    "..#...##....#....#...###.",  // 1
    ".###.#...#..##..#...#####",  // 2
    "####.....#.###.....#####.",  // 3
    "#...##...######....#....#",  // 4
    "######....####.....#####.",  // 5
    ".###.#....####.#...#.###.",  // 6
    "#####...#...#...#....#...",  // 7
    ".###.#...#.###.#...#.###.",  // 8
    ".###.#...#.####....#.###.",  // 9
};
const char* const DigitNames[10] = {"null",  "eins",  "zwei",   "drei", "vier",
                                    "fuenf", "sechs", "sieben", "acht", "neun"};
// The pixel changed in each digit's disturbed copy (patterns 11 to 20); none
// of the changes turns a digit into another one.
const int Disturbed[10] = {12, 10, 4, 20, 2, 13, 3, 17, 6, 1};
// The input value of a dark pixel: with 1.00 the 25 inputs would give net
// inputs far above 3.00, where the table is flat and nothing is learnt.
constexpr float Dark = 0.10f;

Pattern DigitPattern(int digit, bool disturbed) {
  Pattern p;
  std::string pixels = Digits[digit];
  const int k = Disturbed[digit];
  if (disturbed) pixels[k] = pixels[k] == '#' ? '.' : '#';
  for (char c : pixels) p.values.push_back(c == '#' ? Dark : 0.0f);
  for (int d = 0; d < 10; ++d) p.values.push_back(d == digit ? On : Off);
  p.comment = std::to_string(digit) + (disturbed ? " gestoert: " : ": ");
  for (int row = 0; row < 5; ++row) p.comment += pixels.substr(row * 5, 5) + (row < 4 ? "/" : "");
  return p;
}

// 25-15-10 (50 cells): the ten digits, then each with one pixel changed.
Example DigitsExample() {
  Example e{"ziffern", 25, 15, 10, {}, {}};
  for (int row = 1; row <= 5; ++row)
    for (int col = 1; col <= 5; ++col)
      e.names.push_back("z" + std::to_string(row) + "s" + std::to_string(col));
  for (const char* n : DigitNames) e.names.push_back(n);
  for (int d = 0; d < 10; ++d) e.patterns.push_back(DigitPattern(d, false));
  for (int d = 0; d < 10; ++d) e.patterns.push_back(DigitPattern(d, true));
  return e;
}

// The inverter (y = not x), without and with a bias cell: an input cell
// whose value is 1 in every pattern.
Example Inverter(bool bias) {
  Example e{bias ? "umkehr-bias" : "umkehr", static_cast<uint16_t>(bias ? 2 : 1), 1, 1, {}, {}};
  e.names = bias ? std::vector<std::string>{"x", "eins", "y"} : std::vector<std::string>{"x", "y"};
  for (int x = 0; x <= 1; ++x) {
    Pattern p;
    p.values.push_back(static_cast<float>(x));
    if (bias) p.values.push_back(1.0f);
    p.values.push_back(x == 0 ? On : Off);
    p.comment = "nicht " + std::to_string(x) + " = " + std::to_string(1 - x);
    e.patterns.push_back(p);
  }
  return e;
}

void CopyText(char* target, size_t capacity, const std::string& text) {
  std::memset(target, 0, capacity);
  std::memcpy(target, text.data(), std::min(capacity, text.size()));
}

bool Write(const Example& e, const std::string& folder) {
  // The network of the configuration dialog after a fresh start.
  NetGlobals::Reset();
  NetEngine::Reset();
  RandomGen::Reset();
  PatternStore::Reset();
  NetGlobals::InputCount = e.inputs;
  NetGlobals::OutputCount = e.outputs;
  NetGlobals::CellCount = static_cast<uint16_t>(e.inputs + e.hidden + e.outputs);
  for (size_t k = 0; k < e.names.size(); ++k)
    CopyText(NetGlobals::CellNames[k + 1], CellNameLength, e.names[k]);
  NetEngine::InitConnections();
  NetEngine::RandomizeWeights();
  for (const Pattern& p : e.patterns) {
    PatternRecord r = PatternStore::BlankPattern();
    for (size_t v = 0; v < p.values.size(); ++v) r.values[v + 1] = p.values[v];
    CopyText(r.comment, CommentLength, p.comment);
    PatternStore::InsertPattern(r, static_cast<uint16_t>(PatternStore::PatternCount + 1));
  }
  const std::string base = folder + "/" + e.name;
  FileSys::File f;
  FileResult result = FileDone;
  if (!FileSys::OpenForSave(f, base + ".CFG")) return false;
  ConfigFile::WriteConfigFile(f, result);
  if (!FileSys::Close(f) || result != FileDone) return false;
  if (!FileSys::OpenForSave(f, base + ".WRK")) return false;
  PatternStore::WriteWorkFile(f, result);
  return FileSys::Close(f) && result == FileDone;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "Aufruf: kelvaron-examples ORDNER\n");
    return 1;
  }
  for (const Example& e : {Encoder(), DigitsExample(), Inverter(false), Inverter(true)})
    if (!Write(e, argv[1])) {
      std::fprintf(stderr, "kelvaron-examples: %s/%s kann nicht geschrieben werden\n", argv[1],
                   e.name.c_str());
      return 2;
    }
  return 0;
}
