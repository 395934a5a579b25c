#include "network/FastEngine.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "network/DenseLanes.h"
#include "network/LaneKernels.h"
#include "network/NetEngine.h"
#include "network/NetGlobals.h"
#include "network/TransferTable.h"

namespace FastEngine {

namespace {

using NetEngine::Connected;
using NetEngine::Weights;

// ---- arithmetic ------------------------------------------------------------
//
// The plain code forms every product with a 32-bit intermediate as FixMul
// does; the vector code of LaneKernels forms the same products exactly in
// 16-bit lanes. Sums are 16-bit and wrap, so they may be formed in any
// order: addition modulo 2^16 is associative and commutative. Only the
// products must be truncated one by one.

// trunc(p / 100) for every 32-bit p as a multiplication and a shift:
// floor(p 1374389535 / 2^37) is floor(p / 100) (1374389535 = ceil(2^37 /
// 100), its error below 1 / 100 for |p| < 2^31), and one more for
// negative p truncates toward zero. Written out, so that the compiler never
// falls back on a division instruction in code it takes for rare.
inline int32_t Div100(int32_t p) {
  const int64_t m = static_cast<int64_t>(p) * 1374389535;
  return static_cast<int32_t>(m >> 37) - (p >> 31);
}

inline Fixed Mul(Fixed a, Fixed b) {
  const int32_t q = Div100(static_cast<int32_t>(a) * static_cast<int32_t>(b));
  return q > 32767 ? Fixed{32767} : static_cast<Fixed>(q);
}

inline Fixed Add(Fixed a, Fixed b) {
  return static_cast<Fixed>(static_cast<int32_t>(a) + static_cast<int32_t>(b));
}

inline Fixed Sub(Fixed a, Fixed b) {
  return static_cast<Fixed>(static_cast<int32_t>(a) - static_cast<int32_t>(b));
}

// Table lookups as TransferTable does them (the caller has checked that the
// table is loaded): a net input of 0 or less takes entry 0, one of 300 or
// more entry 300. The index is clamped without branches: net inputs jump
// around the ends, and mispredicted branches would cost more than a small
// network's products.
inline int TableIndex(Fixed x) {
  const int low = x < 0 ? 0 : x;
  return low > 300 ? 300 : low;
}

inline Fixed Value(Fixed x) { return TransferTable::ValueTable[TableIndex(x)]; }

inline Fixed Slope(Fixed x) { return TransferTable::SlopeTable[TableIndex(x)]; }

void RequireTable() {
  if (!TransferTable::TableLoaded) TransferTable::Transfer(0);  // ends the program
}

// ---- what the engine derives from the connection matrix --------------------

// Cell-indexed work vectors (cell c at index c) are long enough for a
// 16-lane access starting at any cell up to 50; 64 cells cover every lane
// that is ever read.
constexpr int Lanes = LaneKernels::Lanes;
constexpr int VecLen = 96;
constexpr int MaskStride = 80;

// Rows with fewer targets than this are done one product at a time.
constexpr int VectorMinTargets = 3;
// Standard networks with at most this many output cells, and at least
// ColumnMinHiddenPerOutput hidden cells for each, take the weights into the
// output cells column by column (vectors over the hidden cells): gathering
// and scattering a column pays only for long columns; with fewer hidden
// cells the rows of the hidden cells (vectors over the outputs) are faster.
constexpr int ColumnMaxOutputs = 6;
constexpr int ColumnMinHiddenPerOutput = 4;
// Networks with fewer connections than this are faster without the vector
// code, whose setup outweighs the few products.
constexpr int VectorMinConnections = 32;
// Networks with at least this many output cells form their output deltas in
// vectors.
constexpr int VectorMinOutputs = 4;

struct RowPlan {
  uint8_t count = 0;       // connected targets j with i < j <= CellCount
  uint8_t fwdStart = 0;    // index in targets of the first j above InputCount
  uint8_t lo = 0, hi = 0;  // first and last target (when count > 0)
  uint8_t fwdLo = 0;       // first target above InputCount
  bool vector = false;     // worth the vector code
  uint8_t targets[MaxCells] = {};
};

struct Plan {
  bool valid = false;
  int n = 0, nIn = 0, nOut = 0;
  int connections = 0;  // pairs i < j <= CellCount connected
  RowPlan rows[MaxCells + 1];
  bool needDelta[MaxCells + 1] = {};  // some connection ends at the cell
  // The standard topology inside 1..CellCount, with cells in all three layers.
  bool layered = false;
  bool columns = false;  // output weights taken column by column
  int nHid = 0, firstHidden = 0, firstOutput = 0;
};

Plan plan;
// The code chosen for the plan and the units in use (null: to be chosen
// again, after a new plan or other units).
struct Path;
const Path* chosenPath = nullptr;
// -1 in the lanes of the connected targets of row i (i < j <= CellCount).
alignas(32) Fixed Mask[MaxCells + 1][MaskStride];
bool Snapshot[MaxCells + 1][MaxCells + 1];
uint16_t snapCells = 0, snapInputs = 0, snapOutputs = 0;

bool haveAvx2 = false;
bool detected = false;
Units units = Units::Plain;

void Detect() {
  if (detected) return;
  detected = true;
#if defined(__x86_64__)
  __builtin_cpu_init();
  haveAvx2 = __builtin_cpu_supports("avx2");
#endif
  units = haveAvx2 ? Units::Avx2 : Units::Plain;
  chosenPath = nullptr;
}

bool Standard(int i, int j, int nIn, int nHid) {
  return (i <= nIn && nIn < j && j <= nIn + nHid) || (nIn < i && i <= nIn + nHid && j > nIn + nHid);
}

void BuildPlan() {
  const int n = NetGlobals::CellCount;
  const int nIn = NetGlobals::InputCount;
  const int nOut = NetGlobals::OutputCount;
  const int nHid = n - nIn - nOut;
  plan.n = n;
  plan.nIn = nIn;
  plan.nOut = nOut;
  plan.connections = 0;
  std::memset(Mask, 0, sizeof Mask);
  for (bool& need : plan.needDelta) need = false;
  bool standard = true;
  for (int i = 0; i <= MaxCells; ++i) {
    RowPlan& row = plan.rows[i];
    row = RowPlan{};
    if (i < 1 || i > n) continue;
    bool fwdSeen = false;
    for (int j = i + 1; j <= n; ++j) {
      if (Connected[i][j] != Standard(i, j, nIn, nHid)) standard = false;
      if (!Connected[i][j]) continue;
      if (row.count == 0) row.lo = static_cast<uint8_t>(j);
      row.hi = static_cast<uint8_t>(j);
      if (j > nIn && !fwdSeen) {
        fwdSeen = true;
        row.fwdStart = row.count;
        row.fwdLo = static_cast<uint8_t>(j);
      }
      row.targets[row.count++] = static_cast<uint8_t>(j);
      ++plan.connections;
      Mask[i][j] = -1;
      plan.needDelta[j] = true;
    }
    if (!fwdSeen) row.fwdStart = row.count;
    row.vector = row.count >= VectorMinTargets;
  }
  plan.layered = standard && nIn > 0 && nHid > 0 && nOut > 0;
  plan.columns =
      plan.layered && nOut <= ColumnMaxOutputs && nHid >= ColumnMinHiddenPerOutput * nOut;
  plan.nHid = nHid;
  plan.firstHidden = nIn + 1;
  plan.firstOutput = nIn + nHid + 1;

  std::memcpy(Snapshot, Connected, sizeof Snapshot);
  snapCells = NetGlobals::CellCount;
  snapInputs = NetGlobals::InputCount;
  snapOutputs = NetGlobals::OutputCount;
  plan.valid = true;
  chosenPath = nullptr;
}

// Rebuilds the plan when the counts or any flag of rows 1..CellCount changed.
// The flags are compared with a copy every time: the matrix is public and
// may be written directly, and the comparison of 51 x CellCount bytes costs
// far less than a learning step.
void EnsurePlan() {
  const uint16_t n = NetGlobals::CellCount;
  if (plan.valid && snapCells == n && snapInputs == NetGlobals::InputCount &&
      snapOutputs == NetGlobals::OutputCount &&
      std::memcmp(&Snapshot[1][0], &Connected[1][0], sizeof(bool) * (MaxCells + 1) * n) == 0) {
    return;
  }
  BuildPlan();
}

// ---- work vectors ----------------------------------------------------------

// Cell-indexed: activation, net input and delta of cell c at index c.
alignas(32) Fixed activation[VecLen];
alignas(32) Fixed netInput[VecLen];
alignas(32) Fixed delta[VecLen];
// The activations prepared as factors, cell-indexed, for the cells whose
// rows the vector code uses.
LaneKernels::Factors cellFactors;
// The deltas of the output cells prepared as factors, output k at k.
LaneKernels::Factors outputFactors;
// Weights into the output cells of a standard network, by output cell k
// (0-based) and hidden cell firstHidden + t at lane t; lanes from the
// hidden count on are 0.
alignas(32) Fixed Columns[ColumnMaxOutputs][64];
// The slopes of the hidden cells at their net inputs and the sums of the
// products that make their deltas, hidden cell firstHidden + t at t.
alignas(32) Fixed hiddenSlopes[64];
alignas(32) Fixed hiddenSums[64];
// The targets and the slopes of the output cells, output k at k.
alignas(32) Fixed outputTargets[64];
alignas(32) Fixed outputSlopes[64];

// Sets cells 0..63 of v to 0, with plain 16-byte stores: a memset of this
// size may become a string instruction whose start-up alone costs more than
// a small network's products.
void ClearCells(Fixed* v) {
#if defined(__x86_64__)
  const __m128i zero = _mm_setzero_si128();
  __m128i* p = reinterpret_cast<__m128i*>(v);
  _mm_store_si128(p + 0, zero);
  _mm_store_si128(p + 1, zero);
  _mm_store_si128(p + 2, zero);
  _mm_store_si128(p + 3, zero);
  _mm_store_si128(p + 4, zero);
  _mm_store_si128(p + 5, zero);
  _mm_store_si128(p + 6, zero);
  _mm_store_si128(p + 7, zero);
#else
  std::memset(v, 0, sizeof(Fixed) * 64);
#endif
}

// Copies cells 1..n of v to out[0..n-1] and sets out[n..49] to 0.
void CopyOut(const Fixed* v, int n, Fixed* out) {
  std::memcpy(out, v + 1, sizeof(Fixed) * n);
  for (int k = n; k < MaxCells; ++k) out[k] = 0;
}

// ---- plain code ------------------------------------------------------------

void ForwardPlain() {
  const int n = plan.n;
  const int nIn = plan.nIn;
  for (int i = 1; i <= n; ++i) {
    if (i > nIn) activation[i] = Value(netInput[i]);
    const Fixed a = activation[i];
    if (a == 0) continue;  // every product would be 0
    const RowPlan& row = plan.rows[i];
    const Fixed* w = Weights[i];
    for (int t = row.fwdStart; t < row.count; ++t) {
      const int j = row.targets[t];
      netInput[j] = Add(netInput[j], Mul(a, w[j]));
    }
  }
}

Fixed RowDeltaPlain(int j) {
  const RowPlan& row = plan.rows[j];
  const Fixed* w = Weights[j];
  Fixed s = 0;
  for (int t = 0; t < row.count; ++t) {
    const int k = row.targets[t];
    s = Add(s, Mul(delta[k], w[k]));
  }
  return s;
}

// Deltas of the cells below the output cells, highest first.
void DeltasPlain() {
  for (int j = plan.n - plan.nOut; j >= 2; --j) {
    if (!plan.needDelta[j]) continue;  // no weight and no other delta uses it
    delta[j] = Mul(plan.rows[j].count > 0 ? RowDeltaPlain(j) : Fixed{0}, Slope(netInput[j]));
  }
}

void UpdateRowPlain(int i, Fixed rate) {
  const RowPlan& row = plan.rows[i];
  const Fixed a = activation[i];
  Fixed* w = Weights[i];
  for (int t = 0; t < row.count; ++t) {
    const int j = row.targets[t];
    w[j] = Add(w[j], Mul(rate, Mul(delta[j], a)));
  }
}

void UpdatePlain(Fixed rate) {
  for (int i = 1; i <= plan.n; ++i) {
    if (plan.rows[i].count == 0 || activation[i] == 0) continue;
    UpdateRowPlain(i, rate);
  }
}

void Nothing() {}

// -- small networks of the standard topology, without the lists of targets --
//
// A handful of products per loop: vector code for them would cost more in
// its set-up than it saves, so the compiler is told to make none. The
// hidden and output counts are constants where the code is made for them
// (H, O > 0; 0 takes them from the plan), so that the loops unroll.

// ceil(2^32 / n) for the output counts n = 2..MaxCells: floor(x ceil(2^32
// / n) / 2^32) is x / n for every 0 <= x < 2^16 (the excess of n ceil(2^32
// / n) over 2^32 is below n), without a division instruction.
struct Reciprocals32 {
  uint64_t of[MaxCells + 1] = {};
  constexpr Reciprocals32() {
    for (int n = 2; n <= MaxCells; ++n) of[n] = ((uint64_t{1} << 32) + n - 1) / n;
  }
};
constexpr Reciprocals32 OutputReciprocals;

// The pattern error from the sum of the squared output deltas, as
// FixDiv(FixAbs(sum), outputs) gives it, its three digit ranges with the
// quotients by multiplication (every dividend there lies in 0..32767; the
// magnitude of -32768 is -32768, which takes the first range, where its
// 16-bit product with 100 is 0). FixDiv(a, 1) is a * 100 in 16 bits in all
// three ranges.
inline Fixed PatternError(Fixed sum, int outputs) {
  const Fixed magnitude = sum >= 0 ? sum : static_cast<Fixed>(-static_cast<int32_t>(sum));
  if (outputs <= 1) return outputs == 0 ? Fixed{0} : static_cast<Fixed>(magnitude * 100);
  const uint64_t reciprocal = OutputReciprocals.of[outputs];
  auto quotient = [reciprocal](Fixed x) {
    return static_cast<Fixed>((static_cast<uint64_t>(static_cast<uint16_t>(x)) * reciprocal) >> 32);
  };
  if (magnitude < 327) return quotient(static_cast<Fixed>(magnitude * 100));
  if (magnitude <= 3275)
    return static_cast<Fixed>(quotient(static_cast<Fixed>(magnitude * 10)) * 10);
  return static_cast<Fixed>(quotient(magnitude) * 100);
}

template <int H, int O>
struct Dense {
  [[gnu::optimize("no-tree-vectorize")]] static void Forward() {
    const int nIn = plan.nIn;
    const int h0 = plan.firstHidden;
    const int nHid = H > 0 ? H : plan.nHid;
    const int nOut = O > 0 ? O : plan.nOut;
    Fixed* hidNet = netInput + h0;
    Fixed* hidAct = activation + h0;
    Fixed* outNet = hidNet + nHid;
    Fixed* outAct = hidAct + nHid;
    for (int i = 1; i <= nIn; ++i) {
      const Fixed a = activation[i];
      if (a == 0) continue;  // every product would be 0
      const Fixed* w = Weights[i] + h0;
#pragma GCC unroll 8
      for (int t = 0; t < nHid; ++t) hidNet[t] = Add(hidNet[t], Mul(a, w[t]));
    }
#pragma GCC unroll 8
    for (int t = 0; t < nHid; ++t) hidAct[t] = Value(hidNet[t]);
    for (int t = 0; t < nHid; ++t) {
      const Fixed a = hidAct[t];
      if (a == 0) continue;
      const Fixed* w = Weights[h0 + t] + h0 + nHid;
#pragma GCC unroll 8
      for (int k = 0; k < nOut; ++k) outNet[k] = Add(outNet[k], Mul(a, w[k]));
    }
#pragma GCC unroll 8
    for (int k = 0; k < nOut; ++k) outAct[k] = Value(outNet[k]);
  }

  [[gnu::optimize("no-tree-vectorize")]] static void Deltas() {
    const int h0 = plan.firstHidden;
    const int nHid = H > 0 ? H : plan.nHid;
    const int nOut = O > 0 ? O : plan.nOut;
    const Fixed* outDelta = delta + h0 + nHid;
    for (int t = 0; t < nHid; ++t) {
      const Fixed* w = Weights[h0 + t] + h0 + nHid;
      Fixed s = 0;
#pragma GCC unroll 8
      for (int k = 0; k < nOut; ++k) s = Add(s, Mul(outDelta[k], w[k]));
      delta[h0 + t] = Mul(s, Slope(netInput[h0 + t]));
    }
  }

  // The whole learning step in one piece, for constant counts: the net
  // inputs, activations and deltas stay in registers, the inputs are read
  // where the caller has them.
  [[gnu::optimize("no-tree-vectorize")]] static void Step(const Fixed* inputs, const Fixed* targets,
                                                          Fixed rate, Fixed& error,
                                                          Fixed* outputs) {
    static_assert(H > 0 && O > 0);
    const int nIn = plan.nIn;
    const int h0 = plan.firstHidden;
    Fixed hidNet[H] = {}, hidAct[H], hidDelta[H];
    Fixed outNet[O] = {}, outAct[O], outDelta[O];
    for (int i = 0; i < nIn; ++i) {
      const Fixed a = inputs[i];
      if (a == 0) continue;  // every product would be 0
      const Fixed* w = Weights[1 + i] + h0;
#pragma GCC unroll 8
      for (int t = 0; t < H; ++t) hidNet[t] = Add(hidNet[t], Mul(a, w[t]));
    }
#pragma GCC unroll 8
    for (int t = 0; t < H; ++t) hidAct[t] = Value(hidNet[t]);
#pragma GCC unroll 8
    for (int t = 0; t < H; ++t) {
      const Fixed a = hidAct[t];
      const Fixed* w = Weights[h0 + t] + h0 + H;
#pragma GCC unroll 8
      for (int k = 0; k < O; ++k) outNet[k] = Add(outNet[k], Mul(a, w[k]));
    }
    Fixed sum = 0;
#pragma GCC unroll 8
    for (int k = 0; k < O; ++k) {
      outAct[k] = Value(outNet[k]);
      outDelta[k] = Mul(Sub(targets[k], outAct[k]), Slope(outNet[k]));
      sum = Add(sum, Mul(outDelta[k], outDelta[k]));
    }
    if (outputs != nullptr)
      for (int k = 0; k < O; ++k) outputs[k] = outAct[k];
    error = PatternError(sum, O);
    Fixed any = 0;
#pragma GCC unroll 8
    for (int k = 0; k < O; ++k) any = static_cast<Fixed>(any | outDelta[k]);
    if (any == 0) return;  // every delta below and every change would be 0
#pragma GCC unroll 8
    for (int t = 0; t < H; ++t) {
      const Fixed* w = Weights[h0 + t] + h0 + H;
      Fixed s = 0;
#pragma GCC unroll 8
      for (int k = 0; k < O; ++k) s = Add(s, Mul(outDelta[k], w[k]));
      hidDelta[t] = Mul(s, Slope(hidNet[t]));
    }
    if (rate == 0) return;  // every change would be 0
    for (int i = 0; i < nIn; ++i) {
      const Fixed a = inputs[i];
      if (a == 0) continue;
      Fixed* w = Weights[1 + i] + h0;
#pragma GCC unroll 8
      for (int t = 0; t < H; ++t) w[t] = Add(w[t], Mul(rate, Mul(hidDelta[t], a)));
    }
#pragma GCC unroll 8
    for (int t = 0; t < H; ++t) {
      const Fixed a = hidAct[t];
      Fixed* w = Weights[h0 + t] + h0 + H;
#pragma GCC unroll 8
      for (int k = 0; k < O; ++k) w[k] = Add(w[k], Mul(rate, Mul(outDelta[k], a)));
    }
  }

  [[gnu::optimize("no-tree-vectorize")]] static void Update(Fixed rate) {
    const int nIn = plan.nIn;
    const int h0 = plan.firstHidden;
    const int nHid = H > 0 ? H : plan.nHid;
    const int nOut = O > 0 ? O : plan.nOut;
    const Fixed* hidDelta = delta + h0;
    const Fixed* outDelta = hidDelta + nHid;
    for (int i = 1; i <= nIn; ++i) {
      const Fixed a = activation[i];
      if (a == 0) continue;
      Fixed* w = Weights[i] + h0;
#pragma GCC unroll 8
      for (int t = 0; t < nHid; ++t) w[t] = Add(w[t], Mul(rate, Mul(hidDelta[t], a)));
    }
    for (int t = 0; t < nHid; ++t) {
      const Fixed a = activation[h0 + t];
      if (a == 0) continue;
      Fixed* w = Weights[h0 + t] + h0 + nHid;
#pragma GCC unroll 8
      for (int k = 0; k < nOut; ++k) w[k] = Add(w[k], Mul(rate, Mul(outDelta[k], a)));
    }
  }
};

// -- series of small networks: products with one factor prepared ------------
//
// With R = 1374389535 = ceil(2^37 / 100), for every 16-bit a and b the
// product m = a (b R), formed in 64 bits, is (a b) R exactly (|b R| <
// 2^46, |m| < 2^61), and trunc(a b / 100) = floor(m / 2^37) + (1 where
// m < 0): this is Div100 for p = a b, whose sign m has. So a product one
// of whose factors b is known early costs, on the path of the other, one
// multiplication and two shifts: b R is formed once for the inputs of a
// pattern (shared by the forward pass and the weight change), once for
// the factor of the series, for a weight of the output cells (long before
// the output delta it meets is known), and once per entry of the transfer
// table, whose activations and slopes are looked up prepared.
//
// Where a (or b) lies in -99 .. 100 the quotient q lies in -32768 .. 32767
// for every 16-bit b (|q| <= 99 * 32768 / 100 for |a| <= 99; for a = 100 q
// is b), so q is FixMul(a, b) itself: nothing saturates, nothing wraps. The
// form is the same whichever factor is prepared (m is a b R either way), so
// the output deltas are prepared once each for the hidden sums. A series
// takes every product in this short form when its factor and the table's
// values and slopes lie there, and checks on the way that the inputs and
// the output deltas (the other first factors) do; where one does not, the
// whole series is taken again, every product checked for saturation and
// wrapped to 16 bits (the weights are written back only at the end). The
// square of an output delta d of -99 .. 100 is d d R / 2^37 (d d >= 0,
// at most 10000: it neither saturates nor needs the sign); with one output
// cell the pattern error is then that square times 100 (at most 10000, in
// 16 bits), so the series adds the squares and multiplies once at its end.
//
// The weights are kept in 16-bit local variables for the whole series and
// written back at its end: the step is bound by its instructions rather
// than by the chain from one step's changes to the next step's products,
// and 16-bit copies take fewer moves than 64-bit ones (which the compiler
// keeps in memory all the same). No step branches on its numbers
// (products with 0 are 0).

constexpr int64_t Reciprocal100 = 1374389535;

inline int64_t Prepared(int64_t b) { return b * Reciprocal100; }

// FixMul(a, b) from a and bM = Prepared(b); Short: a or b in -99 .. 100.
template <bool Short>
inline int64_t Product(int64_t a, int64_t bM) {
  const int64_t m = a * bM;
  const int64_t q = (m >> 37) - (m >> 63);
  if constexpr (Short) {
    return q;
  } else {
    return static_cast<Fixed>(q > 32767 ? int64_t{32767} : q);
  }
}

// FixMul(d, d) for d in -99 .. 100.
inline int64_t SquareOf(int64_t d) { return Prepared(d * d) >> 37; }

// The transfer table with its entries prepared as factors, made again
// whenever the table differs from the copy it was made from, and whether
// its values and slopes allow the short form.
struct SeriesTable {
  int64_t valueM[TransferTable::TableSize];
  int64_t slopeM[TransferTable::TableSize];
  Fixed values[TransferTable::TableSize];
  Fixed slopes[TransferTable::TableSize];
  bool shortForm = false;
  bool made = false;
};
SeriesTable seriesTable;

inline bool ShortFactor(int a) { return a >= -99 && a <= 100; }

void PrepareSeriesTable() {
  SeriesTable& t = seriesTable;
  if (t.made && std::memcmp(t.values, TransferTable::ValueTable, sizeof t.values) == 0 &&
      std::memcmp(t.slopes, TransferTable::SlopeTable, sizeof t.slopes) == 0) {
    return;
  }
  std::memcpy(t.values, TransferTable::ValueTable, sizeof t.values);
  std::memcpy(t.slopes, TransferTable::SlopeTable, sizeof t.slopes);
  t.shortForm = true;
  for (int k = 0; k < TransferTable::TableSize; ++k) {
    t.valueM[k] = Prepared(t.values[k]);
    t.slopeM[k] = Prepared(t.slopes[k]);
    t.shortForm = t.shortForm && ShortFactor(t.values[k]) && ShortFactor(t.slopes[k]);
  }
  t.made = true;
}

// The largest counts of a standard network of fewer than 32 connections.
constexpr int SeriesMaxInputs = 30;
constexpr int SeriesMaxHidden = 15;
constexpr int SeriesMaxOutputs = 30;

// f(0), ..., f(n - 1), written out one by one where N (> 0) is the count.
template <int N, class F>
[[gnu::always_inline]] inline void Each(int n, F&& f) {
  if constexpr (N > 0) {
    [&]<int... k>(std::integer_sequence<int, k...>) { (f(k), ...); }
    (std::make_integer_sequence<int, N>{});
  } else {
    for (int k = 0; k < n; ++k) f(k);
  }
}

// A series of learning steps of a standard network of fewer than 32
// connections, for I inputs, H hidden and O output cells (0: the count of
// the plan): errors receives the sum of the pattern errors. Short: the
// products in the short form (REQUIRES: the factor and the table allow
// it); returns false when an input or an output delta did not, and then
// leaves the weights as they were.
template <int I, int H, int O, bool Short>
[[gnu::optimize("no-tree-vectorize")]] bool ScalarSeries(const Fixed* inputs, const Fixed* targets,
                                                         int stride, int count, Fixed rate,
                                                         Fixed* outputs, int32_t& errors) {
  constexpr int MI = I > 0 ? I : SeriesMaxInputs;
  constexpr int MH = H > 0 ? H : SeriesMaxHidden;
  constexpr int MO = O > 0 ? O : SeriesMaxOutputs;
  const int nIn = I > 0 ? I : plan.nIn;
  const int nHid = H > 0 ? H : plan.nHid;
  const int nOut = O > 0 ? O : plan.nOut;
  const int h0 = plan.firstHidden;
  const int o0 = plan.firstOutput;
  Fixed w[MI][MH], u[MH][MO];
  Each<I>(
      nIn, [&](int i) __attribute__((always_inline)) {
        Each<H>(
            nHid, [&](int t) __attribute__((always_inline)) { w[i][t] = Weights[1 + i][h0 + t]; });
      });
  Each<H>(
      nHid, [&](int t) __attribute__((always_inline)) {
        Each<O>(
            nOut, [&](int k) __attribute__((always_inline)) { u[t][k] = Weights[h0 + t][o0 + k]; });
      });
  const int64_t rateM = Prepared(rate);
  const SeriesTable& table = seriesTable;
  // The largest of the first factors checked, each plus 99 (unsigned).
  uint32_t factors = 0;
  auto check = [&factors](int64_t a) __attribute__((always_inline)) {
    const uint32_t shifted = static_cast<uint32_t>(a + 99);
    factors = shifted > factors ? shifted : factors;
  };
  int32_t sum = 0;
  const long end = static_cast<long>(count) * stride;
  // The inputs are checked before the steps (fewer numbers live in them).
  if constexpr (Short) {
    for (long row = 0; row < end; row += stride) {
      Each<I>(
          nIn, [&](int i) __attribute__((always_inline)) { check(inputs[row + i]); });
    }
  }
  for (long row = 0; row < end; row += stride) {
    const Fixed* in = inputs + row;
    const Fixed* want = targets + row;
    int64_t xM[MI];
    Each<I>(
        nIn, [&](int i) __attribute__((always_inline)) { xM[i] = Prepared(in[i]); });
    // The hidden cells: activations and slopes as factors.
    int64_t hiddenM[MH], hiddenSlopeM[MH];
    Each<H>(
        nHid, [&](int t) __attribute__((always_inline)) {
          int64_t s = 0;
          Each<I>(
              nIn, [&](int i)
                       __attribute__((always_inline)) { s += Product<Short>(w[i][t], xM[i]); });
          const int at = TableIndex(static_cast<Fixed>(s));
          hiddenM[t] = table.valueM[at];
          hiddenSlopeM[t] = table.slopeM[at];
        });
    // The output cells, their deltas and the sum of their squares.
    int64_t outDelta[MO];
    Fixed squares = 0;
    Each<O>(
        nOut, [&](int k) __attribute__((always_inline)) {
          int64_t s = 0;
          Each<H>(
              nHid, [&](int t) __attribute__((always_inline)) {
                s += Product<Short>(u[t][k], hiddenM[t]);
              });
          const int at = TableIndex(static_cast<Fixed>(s));
          const Fixed value = table.values[at];
          if (outputs != nullptr) outputs[row + k] = value;
          const int64_t d = Product<Short>(Sub(want[k], value), table.slopeM[at]);
          outDelta[k] = d;
          if constexpr (Short) {
            check(d);
            squares = static_cast<Fixed>(squares + SquareOf(d));
          } else {
            squares = Add(squares, Mul(static_cast<Fixed>(d), static_cast<Fixed>(d)));
          }
        });
    if constexpr (Short && O == 1) {
      sum += squares;
    } else {
      sum += PatternError(squares, nOut);
    }
    // The hidden deltas from the weights of the output cells, which then
    // change by FixMul(rate, FixMul(delta, activation)), as the input
    // weights do after them.
    int64_t hiddenSum[MH];
    Each<H>(
        nHid, [&](int t) __attribute__((always_inline)) { hiddenSum[t] = 0; });
    Each<O>(
        nOut, [&](int k) __attribute__((always_inline)) {
          const int64_t deltaM = Prepared(outDelta[k]);
          Each<H>(
              nHid, [&](int t) __attribute__((always_inline)) {
                hiddenSum[t] += Product<Short>(u[t][k], deltaM);
                const int64_t change =
                    Product<Short>(Product<Short>(outDelta[k], hiddenM[t]), rateM);
                u[t][k] = static_cast<Fixed>(u[t][k] + change);
              });
        });
    Each<H>(
        nHid, [&](int t) __attribute__((always_inline)) {
          const int64_t hiddenDelta =
              Product<Short>(static_cast<Fixed>(hiddenSum[t]), hiddenSlopeM[t]);
          Each<I>(
              nIn, [&](int i) __attribute__((always_inline)) {
                const int64_t change = Product<Short>(Product<Short>(hiddenDelta, xM[i]), rateM);
                w[i][t] = static_cast<Fixed>(w[i][t] + change);
              });
        });
  }
  if (Short && factors > 199) return false;
  Each<I>(
      nIn, [&](int i) __attribute__((always_inline)) {
        Each<H>(
            nHid, [&](int t) __attribute__((always_inline)) { Weights[1 + i][h0 + t] = w[i][t]; });
      });
  Each<H>(
      nHid, [&](int t) __attribute__((always_inline)) {
        Each<O>(
            nOut, [&](int k) __attribute__((always_inline)) { Weights[h0 + t][o0 + k] = u[t][k]; });
      });
  errors = Short && O == 1 ? sum * 100 : sum;
  return true;
}

// ---- the vector code, any network: row by row -------------------------------

void ForwardRows() {
  const int n = plan.n;
  const int nIn = plan.nIn;
  for (int i = 1; i <= n; ++i) {
    if (i > nIn) activation[i] = Value(netInput[i]);
    const Fixed a = activation[i];
    const RowPlan& row = plan.rows[i];
    if (a == 0 || row.fwdStart == row.count) continue;
    const Fixed* w = Weights[i];
    if (!row.vector) {
      for (int t = row.fwdStart; t < row.count; ++t) {
        const int j = row.targets[t];
        netInput[j] = Add(netInput[j], Mul(a, w[j]));
      }
      continue;
    }
    const int lo = row.fwdLo;
    LaneKernels::AddMaskedProducts(a, w + lo, Mask[i] + lo, netInput + lo, row.hi - lo + 1);
  }
}

void DeltasRows() {
  for (int j = plan.n - plan.nOut; j >= 2; --j) {
    if (!plan.needDelta[j]) continue;  // no weight and no other delta uses it
    const RowPlan& row = plan.rows[j];
    Fixed s = 0;
    if (row.vector) {
      s = LaneKernels::SumMaskedPairProducts(delta + row.lo, Weights[j] + row.lo, Mask[j] + row.lo,
                                             row.hi - row.lo + 1);
    } else if (row.count > 0) {
      s = RowDeltaPlain(j);
    }
    delta[j] = Mul(s, Slope(netInput[j]));
  }
}

void UpdateRows(Fixed rate) {
  for (int i = 1; i <= plan.n; ++i) {
    const RowPlan& row = plan.rows[i];
    if (row.count == 0 || activation[i] == 0) continue;
    if (!row.vector) {
      UpdateRowPlain(i, rate);
      continue;
    }
    LaneKernels::AddMaskedUpdates(activation[i], rate, delta + row.lo, Mask[i] + row.lo,
                                  Weights[i] + row.lo, row.hi - row.lo + 1);
  }
}

// ---- the vector code, standard topology: an input block and an output block --

// Copies the weights into the output cells to Columns.
void GatherColumns() {
  const int nHid = plan.nHid;
  for (int k = 0; k < plan.nOut; ++k) {
    // The lanes beyond the hidden cells become 0 (nHid <= 48).
    LaneKernels::GatherColumn(&Weights[plan.firstHidden][plan.firstOutput + k], MaxCells + 1, nHid,
                              Columns[k]);
  }
}

void ScatterColumn(int k) {
  const Fixed* column = Columns[k];
  const int j = plan.firstOutput + k;
  for (int t = 0; t < plan.nHid; ++t) Weights[plan.firstHidden + t][j] = column[t];
}

// Whether to try the one-multiplication sums on a block of rows: after a
// block had a large weight, the full products are formed at once for the
// next RetryAfter steps, then the short form is tried again.
struct SmallHint {
  static constexpr int RetryAfter = 64;
  int wait = 0;
  bool Try() const { return wait == 0; }
  void Saw(bool tried, bool small) {
    if (!tried) {
      --wait;
    } else if (!small) {
      wait = RetryAfter;
    }
  }
};
SmallHint inputHint, hiddenHint, outputHint;

// SumRowProducts with the hint of its block.
void SumRowsHinted(SmallHint& hint, const LaneKernels::Factors& factors, int at, int rowCount,
                   const Fixed* rows, int rowStride, int count, Fixed* outputs) {
  const bool tried = hint.Try();
  hint.Saw(tried, LaneKernels::SumRowProducts(factors, at, rowCount, rows, rowStride, count,
                                              outputs, tried));
}

// What the forward pass derives from the activations, for a backward pass
// on activations given from outside.
void RecallLayered() {
  const int h0 = plan.firstHidden;
  LaneKernels::PrepareFactors(activation + 1, plan.nIn, cellFactors, 1);
  LaneKernels::PrepareFactors(activation + h0, plan.nHid, cellFactors, h0);
  if (plan.columns) GatherColumns();
}

void ForwardLayered() {
  const int nIn = plan.nIn;
  const int h0 = plan.firstHidden;
  const int o0 = plan.firstOutput;
  const int nHid = plan.nHid;
  const int nOut = plan.nOut;
  LaneKernels::PrepareFactors(activation + 1, nIn, cellFactors, 1);
  SumRowsHinted(inputHint, cellFactors, 1, nIn, &Weights[1][h0], MaxCells + 1, nHid, netInput + h0);
  if (plan.columns) {
    LaneKernels::LookUp(TransferTable::ValueTable, netInput + h0, activation + h0, nHid);
    GatherColumns();
    LaneKernels::SumPairRows(activation + h0, nHid, Columns[0], 64, nOut, netInput + o0);
    for (int k = 0; k < nOut; ++k) activation[o0 + k] = Value(netInput[o0 + k]);
  } else {
    LaneKernels::LookUpFactors(TransferTable::ValueTable, netInput + h0, activation + h0, nHid,
                               cellFactors, h0);
    SumRowsHinted(hiddenHint, cellFactors, h0, nHid, &Weights[h0][o0], MaxCells + 1, nOut,
                  netInput + o0);
    // Read one by one (the output deltas), so looked up one by one.
    for (int k = 0; k < nOut; ++k) activation[o0 + k] = Value(netInput[o0 + k]);
  }
}

// Deltas of the hidden cells from the output deltas.
void DeltasLayered() {
  const int h0 = plan.firstHidden;
  const int o0 = plan.firstOutput;
  const int nHid = plan.nHid;
  const int nOut = plan.nOut;
  if (plan.columns) {
    for (int k = 0; k < nOut; ++k) LaneKernels::PrepareFactor(delta[o0 + k], outputFactors, k);
    SumRowsHinted(outputHint, outputFactors, 0, nOut, Columns[0], 64, nHid, hiddenSums);
    LaneKernels::LookUp(TransferTable::SlopeTable, netInput + h0, hiddenSlopes, nHid);
    LaneKernels::MulPairsPadded(hiddenSums, hiddenSlopes, delta + h0, nHid);
    return;
  }
  LaneKernels::SumPairRows(delta + o0, nOut, &Weights[h0][o0], MaxCells + 1, nHid, hiddenSums);
  LaneKernels::LookUp(TransferTable::SlopeTable, netInput + h0, hiddenSlopes, nHid);
  LaneKernels::MulPairsPadded(hiddenSums, hiddenSlopes, delta + h0, nHid);
}

void UpdateLayered(Fixed rate) {
  const int h0 = plan.firstHidden;
  const int o0 = plan.firstOutput;
  LaneKernels::AddRowUpdates(cellFactors, 1, plan.nIn, &Weights[1][h0], MaxCells + 1, delta + h0,
                             plan.nHid, rate);
  if (!plan.columns) {
    LaneKernels::AddRowUpdates(cellFactors, h0, plan.nHid, &Weights[h0][o0], MaxCells + 1,
                               delta + o0, plan.nOut, rate);
    return;
  }
  // Column k changes by the activations of the hidden cells times the
  // delta of output k (FixMul is symmetric); the factors of the output
  // deltas are those of the hidden deltas.
  LaneKernels::AddRowUpdates(outputFactors, 0, plan.nOut, Columns[0], 64, activation + h0,
                             plan.nHid, rate);
  for (int k = 0; k < plan.nOut; ++k) {
    if (delta[o0 + k] != 0) ScatterColumn(k);
  }
}

// ---- the vector code, standard topology with wide layers: a layout of its own --

// The weights of both blocks in the lanes' layout (LaneKernels::Wide) for
// the steps of a series, what changed written back at its
// end: the rows of the input cells, and the weights into the output cells
// by output (columns over the hidden cells) or by hidden cell (rows over
// the outputs), whichever fills fewer vectors. The layout stays from call
// to call (wideKept) and is taken again only when a comparison with the
// matrix shows that it still holds every weight (the matrix is public and
// may have been written since); else it is loaded anew.
LaneKernels::Wide wide;
bool wideKept = false;
// The transfer table as LearnWide takes it (value low, slope high), made
// again whenever the table differs from the copy it was made from.
alignas(32) int32_t wideTable[TransferTable::TableSize];
Fixed wideValues[TransferTable::TableSize], wideSlopes[TransferTable::TableSize];
bool wideTableMade = false;

// Whether the layout holds the weights into the output cells by output
// cell (columns), for the counts of the plan.
bool WideColumns() {
  const int hiddenVectors = (plan.nHid + Lanes - 1) / Lanes;
  const int outputVectors = (plan.nOut + Lanes - 1) / Lanes;
  return plan.nOut * hiddenVectors <= plan.nHid * outputVectors;
}

// Makes wideTable hold the transfer table.
void MakeWideTable() {
  if (!wideTableMade || !LaneKernels::SameTables(wideValues, TransferTable::ValueTable, wideSlopes,
                                                 TransferTable::SlopeTable)) {
    std::memcpy(wideValues, TransferTable::ValueTable, sizeof wideValues);
    std::memcpy(wideSlopes, TransferTable::SlopeTable, sizeof wideSlopes);
    for (int k = 0; k < TransferTable::TableSize; ++k) {
      wideTable[k] =
          static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(wideValues[k])) |
                               static_cast<uint32_t>(static_cast<uint16_t>(wideSlopes[k])) << 16);
    }
    wideTableMade = true;
  }
}

// Makes wide hold the weights of the matrix: loads them, or with `keep`
// takes the layout the last wide call left where the comparison with the
// matrix (every weight of the layout, the counts) shows that the matrix
// still holds it.
void LoadWide(bool keep) {
  MakeWideTable();
  if (keep && wideKept && wide.nIn == plan.nIn && wide.nHid == plan.nHid &&
      wide.nOut == plan.nOut &&
      LaneKernels::WideHolds(wide, &Weights[0][0], MaxCells + 1, plan.firstHidden,
                             plan.firstOutput)) {
    return;
  }
  wide.nIn = plan.nIn;
  wide.nHid = plan.nHid;
  wide.nOut = plan.nOut;
  wide.columns = WideColumns();
  wide.table = wideTable;
  LaneKernels::LoadWide(wide, &Weights[0][0], MaxCells + 1, plan.firstHidden, plan.firstOutput);
}

void StoreWide() {
  LaneKernels::StoreWideChanged(wide, &Weights[0][0], MaxCells + 1, plan.firstHidden,
                                plan.firstOutput);
  wideKept = true;
}

// The inputs and targets of a pattern where LearnWide may read them in
// whole vectors: in place when the next pattern follows (48 entries are
// within the stride of MaxCells), else copied.
struct WidePattern {
  alignas(32) Fixed inputs[64];
  alignas(32) Fixed targets[64];
  void Copy(const Fixed* in, const Fixed* out) {
    std::memcpy(inputs, in, sizeof(Fixed) * plan.nIn);
    std::memcpy(targets, out, sizeof(Fixed) * plan.nOut);
  }
};

void SeriesWide(const Fixed* inputs, const Fixed* targets, int stride, int count, Fixed rate,
                int32_t& errorSum, Fixed* outputs) {
  // In the rows form, loading the layout costs no more than comparing it.
  LoadWide(WideColumns());
  int32_t total = 0;
  // All but the last pattern in place, in pieces of as many as sums holds;
  // the last one copied.
  Fixed sums[64];
  const int inPlace = count - 1;
  for (int k = 0; k < inPlace; k += 64) {
    const int n = inPlace - k < 64 ? inPlace - k : 64;
    const long at = static_cast<long>(k) * stride;
    LaneKernels::LearnWideSeries(wide, inputs + at, targets + at, stride, n, rate, sums,
                                 outputs != nullptr ? outputs + at : nullptr);
    for (int j = 0; j < n; ++j) total += PatternError(sums[j], plan.nOut);
  }
  if (count > 0) {
    const long at = static_cast<long>(inPlace) * stride;
    WidePattern last;
    last.Copy(inputs + at, targets + at);
    Fixed sum = 0;
    LaneKernels::LearnWide(wide, last.inputs, last.targets, rate, sum,
                           outputs != nullptr ? outputs + at : nullptr);
    total += PatternError(sum, plan.nOut);
  }
  StoreWide();
  errorSum = total;
}

// A single step of a wide network of one output cell (and so more than 16
// hidden cells, in the columns form): it reads and changes the weights
// where the matrix holds them, with no layout to compare or write back; a
// later series loads its layout anew. Wide networks of several outputs
// take the row code for their single steps (LayeredOutputsPath).
// REQUIRES: plan.nOut == 1.
void StepWide(const Fixed* inputs, const Fixed* targets, Fixed rate, Fixed& error, Fixed* outputs) {
  WidePattern pattern;
  Fixed sum = 0;
  // The step reads the one target where it is, the inputs (1..32 of
  // them here) in whole vectors: copied in two pieces that may overlap.
  const int n = plan.nIn;
  const auto copy = [&](auto piece) {
    constexpr int Size = sizeof piece;
    std::memcpy(&piece, inputs, Size);
    std::memcpy(pattern.inputs, &piece, Size);
    std::memcpy(&piece, reinterpret_cast<const char*>(inputs + n) - Size, Size);
    std::memcpy(reinterpret_cast<char*>(pattern.inputs + n) - Size, &piece, Size);
  };
  struct Bytes32 {
    char b[32];
  };
  struct Bytes16 {
    char b[16];
  };
  if (n >= 16) {
    copy(Bytes32{});
  } else if (n >= 8) {
    copy(Bytes16{});
  } else if (n >= 4) {
    copy(uint64_t{});
  } else if (n >= 2) {
    copy(uint32_t{});
  } else {
    pattern.inputs[0] = inputs[0];
  }
  MakeWideTable();
  wideKept = false;
  wide.nIn = plan.nIn;
  wide.nHid = plan.nHid;
  wide.nOut = 1;
  wide.columns = true;
  wide.table = wideTable;
  LaneKernels::LearnWideInPlace(wide, &Weights[0][0], MaxCells + 1, plan.firstHidden,
                                plan.firstOutput, pattern.inputs, targets, rate, sum, outputs);
  error = PatternError(sum, 1);
}

// ---- the vector code, standard topology with at most 16 hidden and outputs ---

// The whole step in one kernel: the numbers stay in registers between its
// parts, which for layers this narrow cost more in set-up, stores and loads
// than in products. A series packs the weights into whole vectors (two or
// four rows a vector where the targets fill at most 8 or 4 lanes) and
// writes them back at its end; a single step takes the rows where they lie
// (packing and writing back around one step cost more than they save).
constexpr int SmallLayeredMaxCells = LaneKernels::Lanes;

LaneKernels::SmallPacked smallPacked;

// The weight matrix, the counts of the plan and the table, as the kernels
// of whole layered steps take them.
template <class Net>
Net LayeredNetwork() {
  Net net;
  net.weights = &Weights[0][0];
  net.stride = MaxCells + 1;
  net.nIn = plan.nIn;
  net.nHid = plan.nHid;
  net.nOut = plan.nOut;
  net.firstHidden = plan.firstHidden;
  net.firstOutput = plan.firstOutput;
  net.valueTable = TransferTable::ValueTable;
  net.slopeTable = TransferTable::SlopeTable;
  return net;
}

// The transfer table as LearnSmallLayered takes it (value low, slope
// high), made again whenever the table differs from the copy it was made
// from.
struct PairTable {
  alignas(32) int32_t pairs[TransferTable::TableSize];
  Fixed values[TransferTable::TableSize], slopes[TransferTable::TableSize];
  bool made = false;
};
PairTable smallPairs;

const int32_t* SmallPairs() {
  PairTable& t = smallPairs;
  if (!t.made || std::memcmp(t.values, TransferTable::ValueTable, sizeof t.values) != 0 ||
      std::memcmp(t.slopes, TransferTable::SlopeTable, sizeof t.slopes) != 0) {
    std::memcpy(t.values, TransferTable::ValueTable, sizeof t.values);
    std::memcpy(t.slopes, TransferTable::SlopeTable, sizeof t.slopes);
    for (int k = 0; k < TransferTable::TableSize; ++k) {
      t.pairs[k] =
          static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(t.values[k])) |
                               static_cast<uint32_t>(static_cast<uint16_t>(t.slopes[k])) << 16);
    }
    t.made = true;
  }
  return t.pairs;
}

LaneKernels::SmallLayered SmallNet() { return LayeredNetwork<LaneKernels::SmallLayered>(); }

void StepSmallLayered(const Fixed* inputs, const Fixed* targets, Fixed rate, Fixed& error,
                      Fixed* outputs) {
  LaneKernels::SmallLayered net = SmallNet();
  net.tryInputs = inputHint.Try();
  net.tryHidden = hiddenHint.Try();
  net.outputs = outputs;
  Fixed sum = 0;
  LaneKernels::LearnSmallLayeredStep(net, inputs, targets, rate, sum);
  inputHint.Saw(net.tryInputs, net.smallInputs);
  hiddenHint.Saw(net.tryHidden, net.smallHidden);
  error = PatternError(sum, plan.nOut);
}

// The patterns of a series have room for MaxCells entries each (stride >=
// MaxCells): the kernel's reads up to 48 entries stay inside them.
void SeriesSmallLayered(const Fixed* inputs, const Fixed* targets, int stride, int count,
                        Fixed rate, int32_t& errorSum, Fixed* outputs) {
  LaneKernels::SmallLayered net = SmallNet();
  net.pairs = SmallPairs();
  LaneKernels::PackSmallLayered(net, smallPacked);
  constexpr int Piece = 32;
  Fixed sums[Piece] = {};
  int32_t total = 0;
  bool changed = false;
  for (int k = 0; k < count; k += Piece) {
    const int n = count - k < Piece ? count - k : Piece;
    const long at = static_cast<long>(k) * stride;
    changed |=
        LaneKernels::LearnSmallLayered(net, smallPacked, inputs + at, targets + at, stride, n, rate,
                                       sums, outputs != nullptr ? outputs + at : nullptr);
    total += LaneKernels::SumPatternErrors(sums, n, plan.nOut);
  }
  if (changed) LaneKernels::UnpackSmallLayered(net, smallPacked);
  errorSum = total;
}

// ---- the vector code, standard topology with one to four hidden cells --------

// A row of an input cell has only the few weights into the hidden cells:
// pushing the rows through the lanes would fill one to three lanes of each
// vector. Instead the kernel keeps each hidden cell's column of input
// weights (the inputs at their lanes) and the rows of the hidden cells (the
// outputs at their lanes) in vectors for a whole series of steps, and
// writes them back at its end. Four hidden cells take it where the inputs
// fill one vector: their steps, a chain of few dependent vector products,
// are faster than the packed rows' (10-4-1, 16-4-2 and 4-4-4 by 8 to 15 %
// in whole runs); with more inputs only where the four rows share one
// vector (at most 4 outputs: 25-4-1, 30-4-4, 44-4-2 by 8 to 22 %); with
// more inputs and outputs the packed rows are faster.
constexpr int NarrowMaxHidden = LaneKernels::NarrowHidden::MaxHidden;
constexpr int NarrowMaxInputsOfMost = LaneKernels::NarrowHidden::MaxInputsOfMost;
constexpr int NarrowMaxOutputsOfMost = LaneKernels::NarrowHidden::MaxOutputsOfMost;
constexpr int NarrowMaxOutputs = LaneKernels::NarrowHidden::MaxOutputs;

// The factors of the inputs of the last series, for the next.
LaneKernels::InputFactors narrowFactors;

LaneKernels::NarrowHidden NarrowNetwork() { return LayeredNetwork<LaneKernels::NarrowHidden>(); }

void StepNarrowHidden(const Fixed* inputs, const Fixed* targets, Fixed rate, Fixed& error,
                      Fixed* outputs) {
  Fixed sum = 0;
  // The kernel writes 16 or 32 outputs; the caller's array has room for them.
  LaneKernels::LearnNarrowSeries(NarrowNetwork(), nullptr, inputs, targets, MaxCells, 1, rate, &sum,
                                 outputs);
  error = PatternError(sum, plan.nOut);
}

void SeriesNarrowHidden(const Fixed* inputs, const Fixed* targets, int stride, int count,
                        Fixed rate, int32_t& errorSum, Fixed* outputs) {
  const LaneKernels::NarrowHidden net = NarrowNetwork();
  constexpr int Piece = 32;
  Fixed sums[Piece] = {};
  int32_t total = 0;
  for (int first = 0; first < count; first += Piece) {
    const int n = count - first < Piece ? count - first : Piece;
    const long at = static_cast<long>(first) * stride;
    LaneKernels::LearnNarrowSeries(net, &narrowFactors, inputs + at, targets + at, stride, n, rate,
                                   sums, outputs != nullptr ? outputs + at : nullptr);
    total += LaneKernels::SumPatternErrors(sums, n, plan.nOut);
  }
  errorSum = total;
}

// ---- the one choice of code ------------------------------------------------

// The parts of a step, each for the plan and the units in use: the forward
// pass into activation and netInput; the recall of what it derives, for a
// backward pass on given activations; the deltas below the output cells;
// the weight change (rate not 0).
struct Path {
  void (*forward)();
  void (*recall)();
  void (*deltas)();
  void (*update)(Fixed rate);
  // The whole learning step in one piece, where there is one (else null).
  // The activations of the output cells go to outputs when it is not null.
  void (*step)(const Fixed* inputs, const Fixed* targets, Fixed rate, Fixed& error,
               Fixed* outputs) = nullptr;
  // The forward pass reads the inputs as vectors: they are copied in whole
  // vectors (a vector load of what narrower stores have just written waits
  // until they are done).
  bool vectorInputs = false;
  // The output deltas of many outputs are formed in vectors.
  bool vectorOutputs = false;
  // The steps of a whole series in one piece, where there is one (else
  // null), as LearnPreparedSeries takes them: the code may keep the weights
  // in a layout of its own between the steps of the series, as long as
  // NetEngine::Weights holds every change when it returns.
  void (*series)(const Fixed* inputs, const Fixed* targets, int stride, int count, Fixed rate,
                 int32_t& errorSum, Fixed* outputs) = nullptr;
};

constexpr Path PlainPath = {ForwardPlain, Nothing, DeltasPlain, UpdatePlain};
// A series of steps of a small network: in the kernel of DenseLanes for
// many output weights where OutputsFit, in its narrow kernel where
// NarrowFits (both below), else in its lanes where the machine has AVX2,
// the network has at least DenseLanesMinConnections and its counts fit, as
// long as the numbers of the steps lie in the ranges of its products; the
// rest, and everything elsewhere, in ScalarSeries.
// Series of smaller networks are faster in ScalarSeries: the lanes' step
// has a chain of dependent parts whose length hardly depends on the
// network, the scalar step's work grows with the connections.
constexpr int DenseLanesMinConnections = 21;

// Networks of at most 7 hidden cells with at least NarrowMinInputWeights
// input weights and more than twice as many inputs as outputs learn in
// the narrow kernel of DenseLanes (the input weights in lanes, the output
// layer in scalars) where the machine has AVX2: its chain is a little
// longer than the scalar step's, its work hardly grows with the inputs.
// Paired runs of the three choices: below, the scalar step is as fast or
// faster; above, the narrow kernel is faster than both others (15-1-1
// about 1.7 x the scalar step, 9-2-1 1.4 x).
constexpr int NarrowMinInputWeights = 10;

bool NarrowFits(int nIn, int nHid, int nOut) {
  return DenseLanes::TakesNarrow(nIn, nHid, nOut) && nIn * nHid >= NarrowMinInputWeights &&
         nIn > 2 * nOut;
}

// Networks of 3 or more outputs, at least twice as many as inputs, and at
// least OutputsMinWeights output weights learn in the kernel of DenseLanes
// for many output weights (those in lanes, the rest in scalars) where the
// machine has AVX2. Paired runs: with fewer output weights the scalar step
// is faster (1-1-3, 1-2-3, 2-2-4, 1-1-5), from about 10 the kernel (1-7-3
// about 1.5 x the scalar step, 1-6-4 1.5 x, 1-4-3 1.3 x).
constexpr int OutputsMinWeights = 10;

bool OutputsFit(int nIn, int nHid, int nOut) {
  return DenseLanes::TakesOutputs(nIn, nHid, nOut) && nOut >= 2 * nIn &&
         nHid * nOut >= OutputsMinWeights;
}

// The kernels of ScalarSeries: made for every hidden count (1..15), for
// the output counts 1..SeriesOutputs (more: the count of the plan) and, in
// the short form, for the input counts 1..SeriesInputs (more: the count of
// the plan; the other form always takes the plan's).
constexpr int SeriesInputs = 8;
constexpr int SeriesOutputs = 4;

using SeriesKernel = bool (*)(const Fixed* inputs, const Fixed* targets, int stride, int count,
                              Fixed rate, Fixed* outputs, int32_t& errors);

// The kernel for counts I, H, O (0: from the plan), or null where no network
// of fewer than 32 connections has such counts.
template <int I, int H, int O, bool Short>
constexpr SeriesKernel KernelOf() {
  constexpr int fewestInputs = I > 0 ? I : Short ? SeriesInputs + 1 : 1;
  constexpr int fewestOutputs = O > 0 ? O : SeriesOutputs + 1;
  if constexpr ((fewestInputs + fewestOutputs) * H < VectorMinConnections) {
    return ScalarSeries<I, H, O, Short>;
  } else {
    return nullptr;
  }
}

// [hidden - 1][outputs (0: more)][inputs (0: more)].
using KernelTable =
    std::array<std::array<std::array<SeriesKernel, SeriesInputs + 1>, SeriesOutputs + 1>,
               SeriesMaxHidden>;

template <bool Short, int H, int O, int... I>
constexpr void FillInputs(KernelTable& table, std::integer_sequence<int, I...>) {
  ((table[H - 1][O][I] = KernelOf < Short ? I : 0, H, O, Short > ()), ...);
}

template <bool Short, int H, int... O>
constexpr void FillOutputs(KernelTable& table, std::integer_sequence<int, O...>) {
  (FillInputs<Short, H, O>(table, std::make_integer_sequence<int, SeriesInputs + 1>{}), ...);
}

template <bool Short, int... H>
constexpr KernelTable MakeKernels(std::integer_sequence<int, H...>) {
  KernelTable table{};
  (FillOutputs<Short, H + 1>(table, std::make_integer_sequence<int, SeriesOutputs + 1>{}), ...);
  return table;
}

constexpr KernelTable ShortKernels =
    MakeKernels<true>(std::make_integer_sequence<int, SeriesMaxHidden>{});
constexpr KernelTable FullKernels =
    MakeKernels<false>(std::make_integer_sequence<int, SeriesMaxHidden>{});

// A series of a standard network of fewer than 32 connections, by
// ScalarSeries in the short form where the numbers of the series allow it;
// the sum of the pattern errors.
int32_t ScalarDenseSeries(const Fixed* inputs, const Fixed* targets, int stride, int count,
                          Fixed rate, Fixed* outputs) {
  PrepareSeriesTable();
  const int h = plan.nHid - 1;
  const int o = plan.nOut <= SeriesOutputs ? plan.nOut : 0;
  const int i = plan.nIn <= SeriesInputs ? plan.nIn : 0;
  int32_t errors = 0;
  if (seriesTable.shortForm && ShortFactor(rate) &&
      ShortKernels[h][o][i](inputs, targets, stride, count, rate, outputs, errors)) {
    return errors;
  }
  FullKernels[h][o][i](inputs, targets, stride, count, rate, outputs, errors);
  return errors;
}

// One step as a series of one: for the counts without a Dense step of
// their own (the table check and the moves of the weights cost less than
// the loops of the general code).
void ScalarDenseStep(const Fixed* inputs, const Fixed* targets, Fixed rate, Fixed& error,
                     Fixed* outputs) {
  error = static_cast<Fixed>(ScalarDenseSeries(inputs, targets, MaxCells, 1, rate, outputs));
}

using LanesSeries = int (*)(const DenseLanes::Network& net, const Fixed* inputs,
                            const Fixed* targets, int stride, int count, Fixed rate, Fixed* sums,
                            Fixed* outputs);
using OneStep = void (*)(const Fixed* inputs, const Fixed* targets, Fixed rate, Fixed& error,
                         Fixed* outputs);

// The kernel of DenseLanes for a series of the plan's network, or null.
LanesSeries LanesFor(int nHid, int nOut) {
  if (units != Units::Avx2) return nullptr;
  const int nIn = plan.nIn;
  if (OutputsFit(nIn, nHid, nOut)) return DenseLanes::LearnSeriesOutputs;
  if (NarrowFits(nIn, nHid, nOut)) return DenseLanes::LearnSeriesNarrow;
  if (plan.connections >= DenseLanesMinConnections && DenseLanes::Takes(nIn, nHid, nOut)) {
    return DenseLanes::LearnSeries;
  }
  return nullptr;
}

// Steps of a series by learn as long as it takes them: a step it does not
// take is taken by step, and the lanes go on after it; after two such steps
// in a row the rest is left. Returns the steps done, their errors added to
// sum.
int SeriesInLanes(LanesSeries learn, OneStep step, const Fixed* inputs, const Fixed* targets,
                  int stride, int count, Fixed rate, int32_t& sum, Fixed* outputs) {
  DenseLanes::Network net;
  net.weights = &Weights[0][0];
  net.stride = MaxCells + 1;
  net.nIn = plan.nIn;
  net.nHid = plan.nHid;
  net.nOut = plan.nOut;
  net.valueTable = TransferTable::ValueTable;
  net.slopeTable = TransferTable::SlopeTable;
  constexpr int Chunk = 32;
  Fixed sums[Chunk];
  int k = 0;
  int refused = 0;
  while (k < count && refused < 2) {
    const int n = count - k < Chunk ? count - k : Chunk;
    const long at = static_cast<long>(k) * stride;
    const int done = learn(net, inputs + at, targets + at, stride, n, rate, sums, outputs + at);
    for (int j = 0; j < done; ++j) sum += PatternError(sums[j], plan.nOut);
    k += done;
    if (done == n) continue;
    refused = done == 0 ? refused + 1 : 1;
    Fixed error = 0;
    const long next = static_cast<long>(k) * stride;
    step(inputs + next, targets + next, rate, error, outputs + next);
    sum += error;
    ++k;
  }
  return k;
}

// A series in the lanes where LanesFor gives a kernel, the rest (or all)
// in ScalarSeries; step: one step of the network.
void SmallSeries(OneStep step, const Fixed* inputs, const Fixed* targets, int stride, int count,
                 Fixed rate, int32_t& errorSum, Fixed* outputs) {
  int32_t sum = 0;
  int k = 0;
  if (const LanesSeries learn = LanesFor(plan.nHid, plan.nOut)) {
    k = SeriesInLanes(learn, step, inputs, targets, stride, count, rate, sum, outputs);
  }
  if (k < count) {
    const long at = static_cast<long>(k) * stride;
    sum += ScalarDenseSeries(inputs + at, targets + at, stride, count - k, rate,
                             outputs != nullptr ? outputs + at : nullptr);
  }
  errorSum = sum;
}

template <int H, int O>
void DenseSeries(const Fixed* inputs, const Fixed* targets, int stride, int count, Fixed rate,
                 int32_t& errorSum, Fixed* outputs) {
  SmallSeries(Dense<H, O>::Step, inputs, targets, stride, count, rate, errorSum, outputs);
}

void GenericDenseSeries(const Fixed* inputs, const Fixed* targets, int stride, int count,
                        Fixed rate, int32_t& errorSum, Fixed* outputs) {
  SmallSeries(ScalarDenseStep, inputs, targets, stride, count, rate, errorSum, outputs);
}

template <int H, int O>
constexpr Path DenseOf = {Dense<H, O>::Forward,
                          Nothing,
                          Dense<H, O>::Deltas,
                          Dense<H, O>::Update,
                          Dense<H, O>::Step,
                          false,
                          false,
                          DenseSeries<H, O>};
template <>
constexpr Path DenseOf<0, 0> = {Dense<0, 0>::Forward,
                                Nothing,
                                Dense<0, 0>::Deltas,
                                Dense<0, 0>::Update,
                                ScalarDenseStep,
                                false,
                                false,
                                GenericDenseSeries};

// Dense code made for the hidden counts 1..8 and the output counts 1..4 of
// small networks, at [hidden - 1][outputs - 1] (7 with 4 and 8 with 3 or 4
// make 32 connections or more and never come here); other counts take
// DenseOf<0, 0>. Every one of them learns its series in ScalarSeries (or
// DenseLanes).
constexpr int SmallDenseHidden = 8;
constexpr int SmallDenseOutputs = 4;
constexpr const Path* SmallDense[SmallDenseHidden][SmallDenseOutputs] = {
    {&DenseOf<1, 1>, &DenseOf<1, 2>, &DenseOf<1, 3>, &DenseOf<1, 4>},
    {&DenseOf<2, 1>, &DenseOf<2, 2>, &DenseOf<2, 3>, &DenseOf<2, 4>},
    {&DenseOf<3, 1>, &DenseOf<3, 2>, &DenseOf<3, 3>, &DenseOf<3, 4>},
    {&DenseOf<4, 1>, &DenseOf<4, 2>, &DenseOf<4, 3>, &DenseOf<4, 4>},
    {&DenseOf<5, 1>, &DenseOf<5, 2>, &DenseOf<5, 3>, &DenseOf<5, 4>},
    {&DenseOf<6, 1>, &DenseOf<6, 2>, &DenseOf<6, 3>, &DenseOf<6, 4>},
    {&DenseOf<7, 1>, &DenseOf<7, 2>, &DenseOf<7, 3>, &DenseOf<7, 4>},
    {&DenseOf<8, 1>, &DenseOf<8, 2>, &DenseOf<8, 3>, &DenseOf<8, 4>}};

const Path& DensePath() {
  if (plan.nHid <= SmallDenseHidden && plan.nOut <= SmallDenseOutputs) {
    return *SmallDense[plan.nHid - 1][plan.nOut - 1];
  }
  return DenseOf<0, 0>;
}
constexpr Path RowsPath = {ForwardRows, Nothing, DeltasRows, UpdateRows};
constexpr Path LayeredPath = {ForwardLayered, RecallLayered, DeltasLayered, UpdateLayered,
                              StepWide,       true,          true,          SeriesWide};
// Wide networks of several output cells: their single steps take the row
// code, which for them costs less than comparing the kept layout with the
// matrix and writing back what changed (16-17-17: about a third).
constexpr Path LayeredOutputsPath = {ForwardLayered, RecallLayered, DeltasLayered, UpdateLayered,
                                     nullptr,        true,          true,          SeriesWide};
constexpr Path SmallLayeredPath = {ForwardLayered, RecallLayered,     DeltasLayered,
                                   UpdateLayered,  StepSmallLayered,  true,
                                   true,           SeriesSmallLayered};
constexpr Path NarrowHiddenPath = {ForwardLayered, RecallLayered,     DeltasLayered,
                                   UpdateLayered,  StepNarrowHidden,  true,
                                   true,           SeriesNarrowHidden};

const Path& ChoosePath() {
  if (plan.connections < VectorMinConnections) return plan.layered ? DensePath() : PlainPath;
  if (units != Units::Avx2) return PlainPath;
  if (!plan.layered) return RowsPath;
  if (plan.nHid <= NarrowMaxHidden && plan.nOut <= NarrowMaxOutputs &&
      (plan.nHid < NarrowMaxHidden || plan.nIn <= NarrowMaxInputsOfMost ||
       plan.nOut <= NarrowMaxOutputsOfMost)) {
    return NarrowHiddenPath;
  }
  if (plan.nHid <= SmallLayeredMaxCells && plan.nOut <= SmallLayeredMaxCells) {
    return SmallLayeredPath;
  }
  return plan.nOut == 1 ? LayeredPath : LayeredOutputsPath;
}

const Path& CurrentPath() {
  if (chosenPath == nullptr) chosenPath = &ChoosePath();
  return *chosenPath;
}

// ---- the steps -------------------------------------------------------------

// Forward pass into activation and netInput (cell-indexed).
void Forward(const Path& path, const Fixed* inputs) {
  ClearCells(netInput);
  if (path.vectorInputs) {
    // The cells from nIn + 1 on get 0 and their values later.
    LaneKernels::CopyVector(inputs, plan.nIn, activation + 1);
  } else {
    std::memcpy(activation + 1, inputs, sizeof(Fixed) * plan.nIn);
  }
  path.forward();
}

// Deltas, error and weight change from activation and netInput
// (cell-indexed), right after the forward pass of path.
void Backward(const Path& path, const Fixed* targets, Fixed rate, Fixed& error) {
  const int n = plan.n;
  const int nOut = plan.nOut;
  const int first = n - nOut + 1;
  // Deltas are not cleared: a computation reads the delta of a cell only
  // through a connection ending there, and every such delta is set below;
  // other lanes are masked.
  Fixed sum = 0;
  Fixed any = 0;
  if (path.vectorOutputs && nOut >= VectorMinOutputs) {
    // The targets copied in whole vectors: the caller's array is read below
    // nOut only.
    LaneKernels::CopyVector(targets, nOut, outputTargets);
    LaneKernels::LookUp(TransferTable::SlopeTable, netInput + first, outputSlopes, nOut);
    LaneKernels::OutputDeltas(outputTargets, activation + first, outputSlopes, delta + first, nOut);
    LaneKernels::SumPairRows(delta + first, nOut, delta + first, 0, 1, &sum);
    for (int c = first; c <= n; ++c) any = static_cast<Fixed>(any | delta[c]);
  } else {
    for (int c = first; c <= n; ++c) {
      const Fixed d = Mul(Sub(targets[c - first], activation[c]), Slope(netInput[c]));
      delta[c] = d;
      any = static_cast<Fixed>(any | d);
      sum = Add(sum, Mul(d, d));
    }
  }
  error = PatternError(sum, nOut);
  // Output deltas of 0 give deltas of 0 in every cell below (each is a sum
  // of products with them) and changes of 0 everywhere: nothing to do. A
  // saturated network, or one whose deltas have become too small for
  // hundredths, takes this step again and again.
  if (any == 0) return;
  path.deltas();
  if (rate != 0) path.update(rate);  // else every change would be 0
}

}  // namespace

void Propagate(const Fixed* inputs, Fixed* activations, Fixed* netInputs) {
  Detect();
  RequireTable();
  EnsurePlan();
  Forward(CurrentPath(), inputs);
  CopyOut(activation, plan.n, activations);
  CopyOut(netInput, plan.n, netInputs);
}

void BackPropagate(const Fixed* targets, const Fixed* activations, const Fixed* netInputs,
                   Fixed rate, Fixed& error) {
  Detect();
  RequireTable();
  EnsurePlan();
  const Path& path = CurrentPath();
  std::memcpy(activation + 1, activations, sizeof(Fixed) * plan.n);
  std::memcpy(netInput + 1, netInputs, sizeof(Fixed) * plan.n);
  path.recall();
  Backward(path, targets, rate, error);
}

void Learn(const Fixed* inputs, const Fixed* targets, Fixed rate, Fixed& error) {
  Detect();
  RequireTable();
  EnsurePlan();
  const Path& path = CurrentPath();
  if (path.step != nullptr) return path.step(inputs, targets, rate, error, nullptr);
  Forward(path, inputs);
  Backward(path, targets, rate, error);
}

void Prepare() {
  Detect();
  EnsurePlan();  // rebuilt only when the matrix or the counts changed
}

void LearnPreparedOutputs(const Fixed* inputs, const Fixed* targets, Fixed rate, Fixed& error,
                          Fixed* outputs) {
  RequireTable();
  if (!plan.valid || snapCells != NetGlobals::CellCount || snapInputs != NetGlobals::InputCount ||
      snapOutputs != NetGlobals::OutputCount) {
    Prepare();
  }
  const Path& path = CurrentPath();
  if (path.step != nullptr) return path.step(inputs, targets, rate, error, outputs);
  Forward(path, inputs);
  if (outputs != nullptr)
    std::memcpy(outputs, activation + plan.n - plan.nOut + 1, sizeof(Fixed) * plan.nOut);
  Backward(path, targets, rate, error);
}

void LearnPrepared(const Fixed* inputs, const Fixed* targets, Fixed rate, Fixed& error) {
  LearnPreparedOutputs(inputs, targets, rate, error, nullptr);
}

void LearnPreparedSeries(const Fixed* inputs, const Fixed* targets, int stride, int count,
                         Fixed rate, int32_t& errorSum, Fixed* outputs) {
  RequireTable();
  if (!plan.valid || snapCells != NetGlobals::CellCount || snapInputs != NetGlobals::InputCount ||
      snapOutputs != NetGlobals::OutputCount) {
    Prepare();
  }
  const Path& path = CurrentPath();
  if (path.series != nullptr)
    return path.series(inputs, targets, stride, count, rate, errorSum, outputs);
  int32_t sum = 0;
  if (path.step != nullptr) {
    const auto step = path.step;
    for (int k = 0; k < count; ++k) {
      Fixed error = 0;
      step(inputs + k * stride, targets + k * stride, rate, error, outputs + k * stride);
      sum += error;
    }
  } else {
    for (int k = 0; k < count; ++k) {
      Fixed error = 0;
      Forward(path, inputs + k * stride);
      std::memcpy(outputs + k * stride, activation + plan.n - plan.nOut + 1,
                  sizeof(Fixed) * plan.nOut);
      Backward(path, targets + k * stride, rate, error);
      sum += error;
    }
  }
  errorSum = sum;
}

void MulVector(Fixed a, const Fixed* b, Fixed* outputs, int count) {
  Detect();
  if (units == Units::Avx2) {
    LaneKernels::MulVector(a, b, outputs, count);
    return;
  }
  for (int k = 0; k < count; ++k) outputs[k] = Mul(a, b[k]);
}

void MulPairs(const Fixed* a, const Fixed* b, Fixed* outputs, int count) {
  Detect();
  if (units == Units::Avx2) {
    LaneKernels::MulPairs(a, b, outputs, count);
    return;
  }
  for (int k = 0; k < count; ++k) outputs[k] = Mul(a[k], b[k]);
}

// The kernels take at most LaneKernels::MaxCount entries, with room up to
// the next multiple of 16: the checks go through in pieces of 16.
void MulRow(Fixed a, const Fixed* b, Fixed* outputs, int count) {
  Detect();
  if (units != Units::Avx2) {
    for (int k = 0; k < count; ++k) outputs[k] = Mul(a, b[k]);
    return;
  }
  LaneKernels::Factors factor;
  alignas(32) Fixed value[Lanes] = {a};
  LaneKernels::PrepareFactors(value, 1, factor, 0);
  for (int k = 0; k < count; k += Lanes) {
    const int n = count - k < Lanes ? count - k : Lanes;
    alignas(32) Fixed row[Lanes] = {};
    alignas(32) Fixed sums[Lanes] = {};
    std::memcpy(row, b + k, sizeof(Fixed) * n);
    LaneKernels::SumRowProducts(factor, 0, 1, row, Lanes, n, sums);
    std::memcpy(outputs + k, sums, sizeof(Fixed) * n);
  }
}

void MulUpdate(Fixed a, Fixed rate, const Fixed* b, Fixed* outputs, int count) {
  Detect();
  if (units != Units::Avx2) {
    for (int k = 0; k < count; ++k) outputs[k] = Mul(rate, Mul(b[k], a));
    return;
  }
  LaneKernels::Factors factor;
  alignas(32) Fixed value[Lanes] = {a};
  LaneKernels::PrepareFactors(value, 1, factor, 0);
  for (int k = 0; k < count; k += Lanes) {
    const int n = count - k < Lanes ? count - k : Lanes;
    alignas(32) Fixed vector[Lanes] = {};
    alignas(32) Fixed row[Lanes] = {};
    std::memcpy(vector, b + k, sizeof(Fixed) * n);
    LaneKernels::AddRowUpdates(factor, 0, 1, row, Lanes, vector, n, rate);
    std::memcpy(outputs + k, row, sizeof(Fixed) * n);
  }
}

void MulDeltas(Fixed a, const Fixed* b, Fixed* outputs, int count) {
  Detect();
  if (units != Units::Avx2) {
    for (int k = 0; k < count; ++k) outputs[k] = Mul(a, b[k]);
    return;
  }
  // 16 rows with one entry each, b[k] in lane k: the sum of row k is the
  // one product a b[k].
  alignas(32) Fixed deltas[Lanes];
  for (Fixed& d : deltas) d = a;
  for (int k = 0; k < count; k += Lanes) {
    const int n = count - k < Lanes ? count - k : Lanes;
    alignas(32) Fixed rows[Lanes][Lanes] = {};
    for (int t = 0; t < n; ++t) rows[t][t] = b[k + t];
    Fixed sums[Lanes];
    LaneKernels::SumPairRows(deltas, Lanes, rows[0], Lanes, n, sums);
    std::memcpy(outputs + k, sums, sizeof(Fixed) * n);
  }
}

// The kernels take whole vectors: the checks go through in pieces of 16.
void MulPackedRows(const Fixed* a, const Fixed* b, Fixed* outputs, int count) {
  Detect();
  const int whole = units == Units::Avx2 ? count / Lanes * Lanes : 0;
  if (whole > 0) LaneKernels::MulLaneFactors(a, b, outputs, whole);
  for (int k = whole; k < count; k += Lanes) {
    const int n = count - k < Lanes ? count - k : Lanes;
    if (units != Units::Avx2) {
      for (int t = 0; t < n; ++t) outputs[k + t] = Mul(a[k + t], b[k + t]);
      continue;
    }
    alignas(32) Fixed x[Lanes] = {}, y[Lanes] = {}, z[Lanes];
    std::memcpy(x, a + k, sizeof(Fixed) * n);
    std::memcpy(y, b + k, sizeof(Fixed) * n);
    LaneKernels::MulLaneFactors(x, y, z, Lanes);
    std::memcpy(outputs + k, z, sizeof(Fixed) * n);
  }
}

Fixed PatternErrorOf(Fixed sum, int outputs) { return PatternError(sum, outputs); }

void MulPrepared(Fixed a, const Fixed* b, Fixed* outputs, int count, bool shortForm) {
  for (int k = 0; k < count; ++k) {
    const int64_t bM = Prepared(b[k]);
    outputs[k] = static_cast<Fixed>(shortForm ? Product<true>(a, bM) : Product<false>(a, bM));
  }
}

void SquaresPrepared(const Fixed* d, Fixed* outputs, int count) {
  for (int k = 0; k < count; ++k) outputs[k] = static_cast<Fixed>(SquareOf(d[k]));
}

void MulPackedUpdates(const Fixed* a, Fixed rate, const Fixed* b, Fixed* outputs, int count) {
  Detect();
  const int whole = units == Units::Avx2 ? count / Lanes * Lanes : 0;
  if (whole > 0) LaneKernels::MulLaneUpdates(a, rate, b, outputs, whole);
  for (int k = whole; k < count; k += Lanes) {
    const int n = count - k < Lanes ? count - k : Lanes;
    if (units != Units::Avx2) {
      for (int t = 0; t < n; ++t) outputs[k + t] = Mul(rate, Mul(b[k + t], a[k + t]));
      continue;
    }
    alignas(32) Fixed x[Lanes] = {}, y[Lanes] = {}, z[Lanes];
    std::memcpy(x, a + k, sizeof(Fixed) * n);
    std::memcpy(y, b + k, sizeof(Fixed) * n);
    LaneKernels::MulLaneUpdates(x, rate, y, z, Lanes);
    std::memcpy(outputs + k, z, sizeof(Fixed) * n);
  }
}

Units UnitsInUse() {
  Detect();
  return units;
}

Units UseUnits(Units wanted) {
  Detect();
  units = (wanted == Units::Avx2 && haveAvx2) ? Units::Avx2 : Units::Plain;
  chosenPath = nullptr;
  return units;
}

void Reset() {
  detected = false;
  Detect();
  plan.valid = false;
  wideKept = false;
  inputHint = hiddenHint = outputHint = SmallHint{};
  smallPacked.inputWait = smallPacked.hiddenWait = 0;
  smallPacked.inputFactors.made = 0;
  narrowFactors.made = 0;
  smallPairs.made = false;
  DenseLanes::Reset();
  seriesTable.made = false;
}

}  // namespace FastEngine
