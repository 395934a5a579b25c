/*
 * Holds the network's connection and weight matrices, moves them to and from files and buffers,
 * and computes and trains with them in fixed-point arithmetic. The Reference functions do the
 * computation in plain loops here, while their shorter-named counterparts check the counts and
 * hand over to FastEngine. Signals run only from lower to higher cell numbers, so one ascending
 * sweep completes the forward pass and one descending sweep the deltas. Connections have to be in
 * place before weights are read or drawn, because both go by the connected pairs.
 */
#include "network/NetEngine.h"

#include <cassert>
#include <cstring>

#include "files/BlockIO.h"
#include "network/FastEngine.h"
#include "network/RandomGen.h"
#include "network/TransferTable.h"

namespace NetEngine {

// The reference loops use only entries with i < j. Others can still be set by ReadConnections, and
// they then take their place in the weight block as well.
bool Connected[MaxCells + 1][MaxCells + 1] = {};
Fixed Weights[MaxCells + 1][MaxCells + 1] = {};

using namespace FixedPoint;
using NetGlobals::CellCount;
using NetGlobals::InputCount;
using NetGlobals::OutputCount;

namespace {

// The counts every operation relies on; the file readers refuse others.
void AssertCounts() {
  // Keeps the 1-based indices inside the matrices. The second condition keeps the hidden count
  // from going negative and the first output cell above the last input cell.
  assert(CellCount <= MaxCells);
  assert(InputCount + OutputCount <= CellCount);
}

}  // namespace

void InitConnections() {
  AssertCounts();
  const int nIn = InputCount;
  const int nHid = NetGlobals::HiddenCount();
  // Covers the whole matrix rather than CellCount, so no entry of an earlier topology survives.
  for (int i = 1; i <= MaxCells; ++i) {
    for (int j = 1; j <= MaxCells; ++j) {
      const bool inputToHidden = i <= nIn && nIn < j && j <= nIn + nHid;
      const bool hiddenToAbove = nIn < i && i <= nIn + nHid && j > nIn + nHid;
      Connected[i][j] = inputToHidden || hiddenToAbove;
    }
  }
}

namespace {

template <typename Source>
void ReadConnectionBlock(Source& f, bool& failed) {
  AssertCounts();
  failed = false;
  for (int i = 1; i <= CellCount; ++i) {
    // The full square is stored, diagonal included: 6 cells take 36 bytes. WriteConnectionBlock
    // walks in the same order, which is the only thing tying a byte to its pair.
    for (int j = 1; j <= CellCount; ++j) {
      uint8_t byte = 0;
      FileResult result = FileDone;
      BlockIO::ReadBlock(f, byte, result);
      if (result != FileDone) {
        failed = true;  // the entry keeps its value
      } else {
        Connected[i][j] = (byte & 1) != 0;
      }
    }
  }
}

template <typename Sink>
void WriteConnectionBlock(Sink& f, bool& failed) {
  AssertCounts();
  failed = false;
  for (int i = 1; i <= CellCount; ++i) {
    for (int j = 1; j <= CellCount; ++j) {
      FileResult result = FileDone;
      BlockIO::WriteBlock(f, static_cast<uint8_t>(Connected[i][j] ? 1 : 0), result);
      if (result != FileDone) failed = true;
    }
  }
}

template <typename Source>
void ReadWeightBlock(Source& f, bool& failed) {
  AssertCounts();
  failed = false;
  for (int i = 1; i <= CellCount; ++i) {
    for (int j = 1; j <= CellCount; ++j) {
      // The block carries no indices, so Connected must be the same as when the weights were
      // written; otherwise the values land on other pairs.
      if (!Connected[i][j]) continue;
      FileResult result = FileDone;
      BlockIO::ReadBlock(f, Weights[i][j], result);
      if (result != FileDone) failed = true;
    }
  }
  // Decided only after the whole block was tried, and weights that did arrive are given up too.
  // InitConnections has to come first, because RandomizeWeights draws only for connected pairs.
  if (failed) {
    // A usable network all the same: standard topology, fresh weights.
    InitConnections();
    RandomizeWeights();
  }
}

template <typename Sink>
void WriteWeightBlock(Sink& f, bool& failed) {
  AssertCounts();
  failed = false;
  for (int i = 1; i <= CellCount; ++i) {
    for (int j = 1; j <= CellCount; ++j) {
      // Must skip exactly the pairs ReadWeightBlock skips, in the same order.
      if (!Connected[i][j]) continue;
      FileResult result = FileDone;
      BlockIO::WriteBlock(f, Weights[i][j], result);
      if (result != FileDone) failed = true;
    }
  }
}

}  // namespace

void ReadConnections(FileSys::File& f, bool& failed) { ReadConnectionBlock(f, failed); }
void WriteConnections(FileSys::File& f, bool& failed) { WriteConnectionBlock(f, failed); }
void ReadConnections(BlockIO::InBuffer& in, bool& failed) { ReadConnectionBlock(in, failed); }
void WriteConnections(BlockIO::OutBuffer& out, bool& failed) { WriteConnectionBlock(out, failed); }
void ReadWeights(FileSys::File& f, bool& failed) { ReadWeightBlock(f, failed); }
void WriteWeights(FileSys::File& f, bool& failed) { WriteWeightBlock(f, failed); }
void ReadWeights(BlockIO::InBuffer& in, bool& failed) { ReadWeightBlock(in, failed); }
void WriteWeights(BlockIO::OutBuffer& out, bool& failed) { WriteWeightBlock(out, failed); }

void RandomizeWeights() {
  for (int i = 1; i <= MaxCells; ++i) {
    for (int j = 1; j <= MaxCells; ++j) {
      // A number is drawn only for a connected pair, so the weights got from a given generator
      // state depend on the topology and on this loop order. Pairs beyond CellCount draw too:
      // after InitConnections with 2 input and 3 hidden cells there are 2 * 3 + 3 * 45 = 141
      // draws.
      if (Connected[i][j]) Weights[i][j] = RealToFixed(RandomGen::Random());
    }
  }
}

void FillVector(Fixed* v, Fixed value) {
  for (int k = 0; k < MaxCells; ++k) v[k] = value;
}

// The plain loops over the matrices, the measure of the fast engine.
// Vectors hold cell c at position c - 1.
void ReferencePropagate(const Fixed* inputs, Fixed* activation, Fixed* netInput) {
  AssertCounts();
  FillVector(activation, 0);
  for (int c = 1; c <= InputCount; ++c) activation[c - 1] = inputs[c - 1];
  FillVector(netInput, 0);
  // Ascending order makes the activation of every source i < j final before cell j reads it. Input
  // cells are left out: they keep the given activation and a net input of 0, even if a connection
  // leads into them.
  for (int j = InputCount + 1; j <= CellCount; ++j) {
    for (int i = 1; i <= j - 1; ++i) {
      if (Connected[i][j]) {
        // Each product is reduced to Fixed before it is added. Adding up full products and
        // reducing once could give other last digits, and the fast engine has to agree to the bit.
        netInput[j - 1] = FixAdd(netInput[j - 1], FixMul(activation[i - 1], Weights[i][j]));
      }
    }
    activation[j - 1] = TransferTable::Transfer(netInput[j - 1]);
  }
}

void ReferenceLearn(const Fixed* inputs, const Fixed* targets, Fixed rate, Fixed& error) {
  CellVector activation;
  CellVector netInput;
  ReferencePropagate(inputs, activation, netInput);
  ReferenceBackPropagate(targets, activation, netInput, rate, error);
}

void ReferenceBackPropagate(const Fixed* targets, const Fixed* activation, const Fixed* netInput,
                            Fixed rate, Fixed& error) {
  AssertCounts();
  CellVector delta;
  // With 6 cells and 2 outputs this is cell 5, which takes targets[0]. Without outputs it is
  // CellCount + 1, so the output loop does not run and the next one starts at the last cell.
  const int first = CellCount - OutputCount + 1;  // first output cell

  // Output deltas and the sum of their squares.
  FillVector(delta, 0);
  Fixed sum = 0;
  for (int c = first; c <= CellCount; ++c) {
    const Fixed t = targets[c - first];
    delta[c - 1] =
        FixMul(FixSub(t, activation[c - 1]), TransferTable::TransferSlope(netInput[c - 1]));
    // The sum is taken over deltas, not plain differences, so an output whose slope is 0 adds
    // nothing however far it is from its target.
    sum = FixAdd(sum, FixMul(delta[c - 1], delta[c - 1]));
  }

  // Pattern error: 100 times the mean squared output delta.
  error = OutputCount == 0 ? Fixed{0} : FixDiv(FixAbs(sum), static_cast<Fixed>(OutputCount));

  // Deltas of the other cells, highest first, so that every delta a cell
  // needs is final before it is used. Cell 1 never gets one.
  for (int j = first - 1; j >= 2; --j) {
    Fixed s = 0;
    // Takes all higher cells, not just the outputs, so connections between hidden cells are
    // followed as well.
    for (int k = j + 1; k <= CellCount; ++k) {
      if (Connected[j][k]) s = FixAdd(s, FixMul(delta[k - 1], Weights[j][k]));
    }
    delta[j - 1] = FixMul(s, TransferTable::TransferSlope(netInput[j - 1]));
  }

  // Weight change, with all deltas taken from the weights of the forward
  // pass; delta x activation is truncated before the factor is applied.
  for (int i = 1; i <= CellCount; ++i) {
    for (int j = i + 1; j <= CellCount; ++j) {
      if (Connected[i][j]) {
        // When the inner product truncates to 0 the weight stays as it is, whatever the rate.
        Weights[i][j] =
            FixAdd(Weights[i][j], FixMul(rate, FixMul(delta[j - 1], activation[i - 1])));
      }
    }
  }
}

// The computations of the program go through the fast engine, which gives
// the same results as the loops above to the bit.
void Propagate(const Fixed* inputs, Fixed* activation, Fixed* netInput) {
  AssertCounts();
  FastEngine::Propagate(inputs, activation, netInput);
}

void Work(const Fixed* inputs, Fixed* outputs) {
  CellVector activation;
  CellVector netInput;
  Propagate(inputs, activation, netInput);
  for (int k = 1; k <= OutputCount; ++k) {
    // With 6 cells and 2 outputs, k = 1 reads position 4, which is cell 5. The full vectors stay
    // local because the caller's array need only hold OutputCount entries.
    outputs[k - 1] = activation[CellCount - OutputCount + k - 1];
  }
}

void Learn(const Fixed* inputs, const Fixed* targets, Fixed rate, Fixed& error) {
  AssertCounts();
  FastEngine::Learn(inputs, targets, rate, error);
}

void PrepareLearning() {
  AssertCounts();
  FastEngine::Prepare();
}

void LearnPrepared(const Fixed* inputs, const Fixed* targets, Fixed rate, Fixed& error) {
  AssertCounts();
  FastEngine::LearnPrepared(inputs, targets, rate, error);
}

void LearnPreparedOutputs(const Fixed* inputs, const Fixed* targets, Fixed rate, Fixed& error,
                          Fixed* outputs) {
  AssertCounts();
  FastEngine::LearnPreparedOutputs(inputs, targets, rate, error, outputs);
}

// The patterns are learned one after another, each from the weights the one before left, so their
// order affects the result. The sum is 32 bits wide because two errors of 20000 already exceed a
// 16-bit Fixed.
void LearnPreparedSeries(const Fixed* inputs, const Fixed* targets, int stride, int count,
                         Fixed rate, int32_t& errorSum, Fixed* outputs) {
  AssertCounts();
  FastEngine::LearnPreparedSeries(inputs, targets, stride, count, rate, errorSum, outputs);
}

// activation and netInput have to come from a forward pass with the present weights; a weight
// change in between would mix two states of the network.
void BackPropagate(const Fixed* targets, const Fixed* activation, const Fixed* netInput, Fixed rate,
                   Fixed& error) {
  AssertCounts();
  FastEngine::BackPropagate(targets, activation, netInput, rate, error);
}

// Changes Connected without telling FastEngine, so PrepareLearning is due again before the next
// LearnPrepared.
void Reset() {
  std::memset(Connected, 0, sizeof Connected);
  std::memset(Weights, 0, sizeof Weights);
}

}  // namespace NetEngine
