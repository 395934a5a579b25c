// The networks the whole-program tests start on, put into the modules'
// state: the example (XOR as a 2-2-1 network, cells "x1", "x2", "xor", four
// patterns "0 xor 1" ...) and the largest files the program takes (a
// 20-10-20 network with names of 39 and 40 characters, 20 patterns with
// comments of 79 and 80 characters). The caller resets the modules before
// and after and writes the files with the program's writers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "files/PatternStore.h"
#include "network/NetEngine.h"
#include "network/NetGlobals.h"

namespace ExampleNetworks {

// Cell name k := text (cut to CellNameLength).
inline void SetName(int k, const std::string& text) {
  std::memset(NetGlobals::CellNames[k], 0, sizeof(CellName));
  std::memcpy(NetGlobals::CellNames[k], text.data(), std::min<size_t>(text.size(), CellNameLength));
}

// The XOR network: counts, names, connections and the next random weights.
inline void XorNetwork() {
  NetGlobals::CellCount = 5;
  NetGlobals::InputCount = 2;
  NetGlobals::OutputCount = 1;
  SetName(1, "x1");
  SetName(2, "x2");
  SetName(3, "xor");
  NetEngine::InitConnections();
  NetEngine::RandomizeWeights();
}

// The four XOR patterns, added to the store. REQUIRES: the store empty.
inline void XorPatterns() {
  const float xs[4][3] = {{0, 0, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0}};
  for (int k = 0; k < 4; ++k) {
    PatternRecord r = PatternStore::BlankPattern();
    for (int v = 0; v < 3; ++v) r.values[v + 1] = xs[k][v];
    std::snprintf(r.comment, CommentLength, "%d xor %d", static_cast<int>(xs[k][0]),
                  static_cast<int>(xs[k][1]));
    PatternStore::InsertPattern(r, static_cast<uint16_t>(k + 1));
  }
}

// The largest network: counts, names, connections and the next random
// weights.
inline void BigNetwork() {
  NetGlobals::CellCount = 50;
  NetGlobals::InputCount = 20;
  NetGlobals::OutputCount = 20;
  for (int k = 1; k <= 40; ++k)
    SetName(k, std::string(k % 2 ? 39 : 40, static_cast<char>('A' + k % 26)));
  NetEngine::InitConnections();
  NetEngine::RandomizeWeights();
}

// Its 20 patterns, added to the store. REQUIRES: the store empty.
inline void BigPatterns() {
  for (int k = 0; k < MaxPatterns; ++k) {
    PatternRecord r = PatternStore::BlankPattern();
    for (int v = 1; v <= 40; ++v) r.values[v] = static_cast<float>((k + v) % 3) * 0.5f;
    std::memset(r.comment, 'a' + k, static_cast<size_t>(k % 2 ? 79 : 80));
    PatternStore::InsertPattern(r, static_cast<uint16_t>(k + 1));
  }
}

}  // namespace ExampleNetworks
