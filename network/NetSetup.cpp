/*
 * Sets up a network by storing its counts in NetGlobals, having NetEngine::InitConnections make
 * the matching connection matrix, and giving each connected pair a random weight. DrawsFor goes
 * through the first two steps as a trial, counts the pairs, and then puts the former counts and
 * matrix back. CountDraws reads whatever matrix is current, so both callers run it after
 * InitConnections.
 */
#include "network/NetSetup.h"

#include "network/NetEngine.h"
#include "network/NetGlobals.h"
#include "network/RandomGen.h"

namespace NetSetup {

namespace {

// The standard connections of these counts, as InitConnections makes them,
// counted over the whole matrix.
uint32_t CountDraws() {
  uint32_t draws = 0;
  for (int i = 1; i <= MaxCells; ++i)
    for (int j = 1; j <= MaxCells; ++j)
      if (NetEngine::Connected[i][j]) ++draws;
  return draws;
}

}  // namespace

uint32_t DrawsFor(uint16_t inputs, uint16_t hidden, uint16_t outputs) {
  const uint16_t oldIn = NetGlobals::InputCount, oldOut = NetGlobals::OutputCount,
                 oldCells = NetGlobals::CellCount;
  // The buffer is static and so shared by all calls: two calls must not overlap.
  static bool saved[MaxCells + 1][MaxCells + 1];
  for (int i = 0; i <= MaxCells; ++i)
    for (int j = 0; j <= MaxCells; ++j) saved[i][j] = NetEngine::Connected[i][j];
  NetGlobals::InputCount = inputs;
  NetGlobals::OutputCount = outputs;
  NetGlobals::CellCount = static_cast<uint16_t>(inputs + hidden + outputs);
  NetEngine::InitConnections();
  const uint32_t draws = CountDraws();
  for (int i = 0; i <= MaxCells; ++i)
    for (int j = 0; j <= MaxCells; ++j) NetEngine::Connected[i][j] = saved[i][j];
  NetGlobals::InputCount = oldIn;
  NetGlobals::OutputCount = oldOut;
  NetGlobals::CellCount = oldCells;
  return draws;
}

void NewNetwork(uint16_t inputs, uint16_t hidden, uint16_t outputs, uint32_t skip,
                const FirstWeights& weights) {
  NetGlobals::InputCount = inputs;
  NetGlobals::OutputCount = outputs;
  NetGlobals::CellCount = static_cast<uint16_t>(inputs + hidden + outputs);
  NetEngine::InitConnections();
  // With 12 connections and skip 2, 24 numbers are dropped and the 25th makes the first weight.
  const uint64_t dropped = static_cast<uint64_t>(skip) * CountDraws();
  for (uint64_t k = 0; k < dropped; ++k) RandomGen::Random();
  if (weights.low == 0 && weights.high == 99) {
    NetEngine::RandomizeWeights();
    return;
  }
  // For -50..50 the span is 101; a draw of 0.5 gives 50.5, cut to 50, hence weight 0.
  const Real span = static_cast<Real>(weights.high - weights.low + 1);
  for (int i = 1; i <= MaxCells; ++i)
    for (int j = 1; j <= MaxCells; ++j)
      if (NetEngine::Connected[i][j]) {
        const Real scaled = RandomGen::Random() * span;
        int32_t w = weights.low + static_cast<int32_t>(scaled);
        if (w > weights.high) w = weights.high;  // a product rounded up to span
        NetEngine::Weights[i][j] = static_cast<Fixed>(w);
      }
}

}  // namespace NetSetup
