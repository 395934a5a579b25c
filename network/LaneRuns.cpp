/*
 * Runs sixteen copies of the network's learning side by side, each copy with its own weights in
 * one 16-bit lane. Start flattens the connection matrix into lists by target and by source, copies
 * the transfer table and chooses between the general kernel and the dense one; the stepping and
 * weight-access functions then follow the flag it leaves. Both kernels keep their weights in the
 * same array, though in different orders. The state is shared by the whole namespace, so the order
 * of calls matters: Start, then SetPatterns, which prepares patterns for the chosen kernel, then
 * LearnPass.
 */
#include "network/LaneRuns.h"

#include <cstdint>
#include <cstring>

#include "network/LaneKernels.h"
#include "network/NetEngine.h"
#include "network/TransferTable.h"

namespace LaneRuns {

namespace {

constexpr int MaxConnections = MaxCells * (MaxCells - 1) / 2;

// The connections i < j <= CellCount, by target and by source, and the
// weights of every lane, connection c at c * Lanes.
uint16_t into[MaxCells + 2];
uint8_t from[MaxConnections];
uint8_t fromTarget[MaxConnections];  // the target of connection c
// The connections leaving cell i sit at out[i] to out[i + 1] - 1 in the two arrays below; the
// entry past the last cell closes its range. into works the same way for connections arriving at a
// cell.
uint16_t out[MaxCells + 2];
uint16_t outConnection[MaxConnections];
uint8_t outTarget[MaxConnections];
bool needDelta[MaxCells + 1];
int32_t valueTable[TransferTable::TableSize];
int32_t slopeTable[TransferTable::TableSize];
int32_t bothTable[TransferTable::TableSize];  // value | slope << 16
alignas(32) Fixed weights[MaxConnections * Lanes];
LaneKernels::LaneNetworks net;
// Networks of the standard layered topology take the dense kernel, their
// weights by layer, source and target (see LaneKernels::LayeredLanes).
bool layered = false;
// Its weight pointers lead into weights above, not to storage of their own.
LaneKernels::LayeredLanes dense;
// The patterns of the passes: prepared for the dense kernel, as given for
// the other one.
int patternCount = 0;
LaneKernels::LayeredPattern prepared[MaxPassPatterns];
Fixed patternInputs[MaxPassPatterns][MaxCells];
Fixed patternTargets[MaxPassPatterns][MaxCells];
// The weights Keep remembered.
alignas(32) Fixed keptWeights[MaxConnections * Lanes];

// Whether the connections i < j <= n are exactly those of the standard
// topology with at least one cell in every layer.
bool Layered(int n, int nIn, int nOut) {
  const int nHid = n - nIn - nOut;
  if (nIn < 1 || nHid < 1 || nOut < 1) return false;
  for (int i = 1; i <= n; ++i) {
    for (int j = i + 1; j <= n; ++j) {
      const bool standard = (i <= nIn && nIn < j && j <= nIn + nHid) ||
                            (nIn < i && i <= nIn + nHid && j > nIn + nHid);
      // A missing standard connection and an extra one both rule the dense kernel out. With 2
      // input, 2 hidden and 1 output cells, a direct connection 1 to 5 is enough. Entries with i
      // >= j are not looked at.
      if (NetEngine::Connected[i][j] != standard) return false;
    }
  }
  return true;
}

// Where the dense layout keeps the weight from cell i to cell j.
Fixed* DenseWeight(int i, int j) {
  // Example with 2 input, 3 hidden and 1 output cells: cell 2 to cell 4 is entry 1 * 3 + 1 = 4 of
  // the first block, so its lanes start at inWeights + 64. Cell 4 to cell 6 is entry 1 of the
  // second block, at outWeights + 16.
  if (i <= dense.nIn) return dense.inWeights + ((i - 1) * dense.nHid + (j - dense.nIn - 1)) * Lanes;
  return dense.outWeights +
         ((i - dense.nIn - 1) * dense.nOut + (j - dense.nIn - dense.nHid - 1)) * Lanes;
}

}  // namespace

bool Available() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

// Looks at the current matrix and counts, not at the flag Start left, so it can be asked before
// Start.
bool Layered() {
  return Layered(NetGlobals::CellCount, NetGlobals::InputCount, NetGlobals::OutputCount);
}

void Start() {
  if (!TransferTable::TableLoaded) TransferTable::Transfer(0);  // ends the program
  const int n = NetGlobals::CellCount;
  int c = 0;
  // Prepared patterns depend on the layer sizes of the previous Start, so they cannot be carried
  // over.
  patternCount = 0;
  std::memset(needDelta, 0, sizeof needDelta);
  // Goes one past the last cell so that into[n + 1] becomes the total number of connections, which
  // the weight loops and Keep rely on. Cells 0 and 1 have no source below them and get empty
  // ranges.
  for (int j = 0; j <= n + 1; ++j) {
    into[j] = static_cast<uint16_t>(c);
    if (j < 2 || j > n) continue;
    for (int i = 1; i < j; ++i) {
      if (!NetEngine::Connected[i][j]) continue;
      from[c] = static_cast<uint8_t>(i);
      fromTarget[c] = static_cast<uint8_t>(j);
      for (int l = 0; l < Lanes; ++l) weights[c * Lanes + l] = NetEngine::Weights[i][j];
      // A delta is used only to change the weights into its cell and to form the deltas of that
      // cell's sources, so a cell without incoming connections needs none.
      needDelta[j] = true;
      ++c;
    }
  }
  const int count = c;
  c = 0;
  for (int i = 0; i <= n + 1; ++i) {
    out[i] = static_cast<uint16_t>(c);
    if (i < 1 || i > n) continue;
    // Scanning in connection order keeps the targets of one source ascending. If connections 0, 1,
    // 2 are 1 to 3, 2 to 3 and 1 to 4, source 1 gets connections 0 and 2 with targets 3 and 4.
    for (int k = 0; k < count; ++k) {
      if (from[k] != i) continue;
      outConnection[c] = static_cast<uint16_t>(k);
      outTarget[c] = fromTarget[k];
      ++c;
    }
  }
  // Slopes of 0..99 go into the dense kernel's table as SlopeUp, the form
  // of its short products with them.
  bool slopeUp = true;
  for (int k = 0; k < TransferTable::TableSize; ++k) {
    const Fixed slope = TransferTable::SlopeTable[k];
    // A single slope outside the range turns the form off for the whole table, because
    // dense.slopeUp describes all entries at once.
    slopeUp = slopeUp && slope >= 0 && slope <= 99;
  }
  for (int k = 0; k < TransferTable::TableSize; ++k) {
    const Fixed slope = TransferTable::SlopeTable[k];
    const Fixed high = slopeUp ? LaneKernels::SlopeUp(slope) : slope;
    valueTable[k] = TransferTable::ValueTable[k];
    slopeTable[k] = TransferTable::SlopeTable[k];
    // Going through uint16_t stops a negative value from spreading its sign into the slope half:
    // value -1 with upper half 25 gives 0x0019FFFF.
    bothTable[k] = static_cast<int32_t>(static_cast<uint16_t>(TransferTable::ValueTable[k]) |
                                        static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16);
  }
  // Filled for the dense case too, since net.n and net.nOut are read whichever kernel runs.
  net.weights = weights;
  net.n = n;
  net.nIn = NetGlobals::InputCount;
  net.nOut = NetGlobals::OutputCount;
  net.into = into;
  net.from = from;
  net.out = out;
  net.outConnection = outConnection;
  net.outTarget = outTarget;
  net.needDelta = needDelta;
  net.valueTable = valueTable;
  net.slopeTable = slopeTable;
  layered = Layered(n, NetGlobals::InputCount, NetGlobals::OutputCount);
  dense = LaneKernels::LayeredLanes{};
  if (layered) {
    dense.nIn = NetGlobals::InputCount;
    dense.nOut = NetGlobals::OutputCount;
    dense.nHid = n - dense.nIn - dense.nOut;
    dense.inWeights = weights;
    // The second block follows the first directly. With 2, 3 and 1 cells that is 6 + 3 = 9
    // entries, exactly the number of connections, so copying that many covers either layout.
    dense.outWeights = weights + dense.nIn * dense.nHid * Lanes;
    dense.table = bothTable;
    dense.slopeUp = slopeUp;
    // Replaces the list order written above by the dense order. This has to come after layered and
    // dense are set, because SetWeights finds its places through them.
    for (int l = 0; l < Lanes; ++l) SetWeights(l, NetEngine::Weights);
  }
}

void SetWeights(int lane, const Fixed (*source)[MaxCells + 1]) {
  if (layered) {
    for (int c = 0; c < into[net.n + 1]; ++c)
      DenseWeight(from[c], fromTarget[c])[lane] = source[from[c]][fromTarget[c]];
    return;
  }
  for (int c = 0; c < into[net.n + 1]; ++c)
    weights[c * Lanes + lane] = source[from[c]][fromTarget[c]];
}

void Learn(const Fixed* inputs, const Fixed* targets, const Fixed* rates, Fixed* errors,
           Fixed* outputs) {
  alignas(32) Fixed sums[Lanes];
  if (layered)
    LaneKernels::LearnLayeredLanes(dense, inputs, targets, rates, sums, outputs);
  else
    LaneKernels::LearnLanes(net, inputs, targets, rates, sums, outputs);
  const Fixed count = static_cast<Fixed>(net.nOut);
  if (count == 1) {
    // FixDiv(a, 1) is a * 100 in 16 bits in all three of its digit ranges.
    for (int l = 0; l < Lanes; ++l) {
      const int32_t sum = sums[l];
      // The product is formed in 32 bits and then cut to 16: a sum of -400 gives 40000, which is
      // stored as -25536.
      errors[l] = static_cast<Fixed>((sum < 0 ? -sum : sum) * 100);
    }
    return;
  }
  // Without output cells there is nothing to divide by; the error is 0, as in
  // NetEngine::ReferenceBackPropagate.
  if (count == 0) {
    for (int l = 0; l < Lanes; ++l) errors[l] = 0;
    return;
  }
  LaneKernels::LaneErrors(sums, count, errors);
}

void AddDeviations(const Fixed* targets, const Fixed* outputs, uint64_t* squares,
                   int32_t* largest) {
  LaneKernels::AddLaneDeviations(targets, net.nOut, outputs, squares, largest);
}

void SetPatterns(const Fixed (*inputs)[MaxCells], const Fixed (*targets)[MaxCells], int count) {
  patternCount = count;
  for (int k = 0; k < count; ++k) {
    std::memcpy(patternInputs[k], inputs[k], sizeof patternInputs[k]);
    std::memcpy(patternTargets[k], targets[k], sizeof patternTargets[k]);
    if (layered)
      LaneKernels::PrepareLayeredPattern(inputs[k], dense.nIn, dense.nHid, targets[k], dense.nOut,
                                         prepared[k]);
  }
}

void LearnPass(const Fixed* rates, int32_t* errors, uint64_t* squares, int32_t* largest) {
  if (layered) {
    LaneKernels::LearnLayeredLanesSeries(dense, prepared, patternCount, rates, errors, squares,
                                         largest);
    return;
  }
  static Fixed outputs[MaxCells * Lanes];
  for (int k = 0; k < patternCount; ++k) {
    Fixed e[Lanes];
    // Outputs are asked for only when deviations are wanted; largest is then needed along with
    // squares.
    Learn(patternInputs[k], patternTargets[k], rates, e, squares != nullptr ? outputs : nullptr);
    // Adds to what is there, so the caller clears errors before the first pass it wants counted.
    for (int l = 0; l < Lanes; ++l) errors[l] += e[l];
    if (squares != nullptr) AddDeviations(patternTargets[k], outputs, squares, largest);
  }
}

void Keep() { std::memcpy(keptWeights, weights, sizeof(Fixed) * into[net.n + 1] * Lanes); }

// The copy is in the order of the layout in force at Keep, so it has no meaning after another
// Start.
void Restore() { std::memcpy(weights, keptWeights, sizeof(Fixed) * into[net.n + 1] * Lanes); }

void GetWeights(int lane, Fixed (*target)[MaxCells + 1]) {
  if (layered) {
    for (int c = 0; c < into[net.n + 1]; ++c)
      target[from[c]][fromTarget[c]] = DenseWeight(from[c], fromTarget[c])[lane];
    return;
  }
  for (int c = 0; c < into[net.n + 1]; ++c)
    target[from[c]][fromTarget[c]] = weights[c * Lanes + lane];
}

void Reset() {
  net = LaneKernels::LaneNetworks{};
  layered = false;
  dense = LaneKernels::LayeredLanes{};
  patternCount = 0;
  // With into cleared the connection count reads 0, so the loops over connections and the copies
  // in Keep and Restore do nothing.
  std::memset(into, 0, sizeof into);
}

}  // namespace LaneRuns
