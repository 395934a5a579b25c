#include "network/FastEngine.h"

#include <cstdint>
#include <cstring>

#include "network/NetEngine.h"
#include "network/NetGlobals.h"
#include "network/TransferTable.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define KV_X86 1
#define KV_AVX2 __attribute__((target("avx2")))
#else
#define KV_X86 0
#endif

namespace FastEngine {

namespace {

using NetEngine::Connected;
using NetEngine::Weights;

// ---- arithmetic ------------------------------------------------------------
//
// FixMul(a, b) is trunc(a b / 100); 32767 when that exceeds 32767, else its
// low 16 bits. The vector code forms it in 16-bit lanes. With
// a = 100 qa + ra (quotient and remainder truncated toward zero, so both
// carry the sign of a, |ra| <= 99):
//
//   a b = 100 qa b + ra b, both terms with the sign of a b, so
//   trunc(a b / 100) = qa b + trunc(ra b / 100).
//
// trunc(ra b / 100) is formed from magnitudes: with B = |b| (0..32768) and
// c = floor(|ra| 2^16 / 100), the estimate floor(B c / 2^16) is
// floor(|ra| B / 100) or one less, and the remainder |ra| B - 100 estimate
// (0..199, exact modulo 2^16) tells which. The result is at most 32440 in
// magnitude and takes the sign of ra b.
//
// The sum qa b + trunc(ra b / 100) is needed modulo 2^16 only. Saturation:
// trunc(a b / 100) > 32767 exactly when a b >= 3276800 = 50 * 2^16, that is
// when the high 16 bits of a b are 50 or more. For |a| <= 99 neither qa b nor
// saturation occurs; a = 100 gives b itself.
//
// Products of two vectors split both numbers: with b = 100 qb + rb,
// trunc(a b / 100) = qa b + ra qb + trunc(ra rb / 100), |ra rb| <= 9801.
//
// Sums are 16-bit and wrap, so they may be formed in any order: addition
// modulo 2^16 is associative and commutative. Only the products must be
// truncated one by one, exactly as above.

inline Fixed Mul(Fixed a, Fixed b) {
  const int32_t q = (static_cast<int32_t>(a) * static_cast<int32_t>(b)) / 100;
  return q > 32767 ? Fixed{32767} : static_cast<Fixed>(q);
}

inline Fixed Add(Fixed a, Fixed b) {
  return static_cast<Fixed>(static_cast<int32_t>(a) + static_cast<int32_t>(b));
}

inline Fixed Sub(Fixed a, Fixed b) {
  return static_cast<Fixed>(static_cast<int32_t>(a) - static_cast<int32_t>(b));
}

// Table lookups as TransferTable does them (the caller has checked that the
// table is loaded).
inline Fixed Value(Fixed x) {
  if (x <= 0) return TransferTable::ValueTable[0];
  if (x > 300) return TransferTable::ValueTable[300];
  return TransferTable::ValueTable[x];
}

inline Fixed Slope(Fixed x) {
  if (x <= 0) return TransferTable::SlopeTable[0];
  if (x >= 300) return TransferTable::SlopeTable[300];
  return TransferTable::SlopeTable[x];
}

void RequireTable() {
  if (!TransferTable::TableLoaded) TransferTable::Transfer(0);  // ends the program
}

// A number prepared as the common factor of many products.
enum Kind : uint8_t { KindZero, KindUnit, KindSmall, KindSmallNegative, KindLarge };

struct Factor {
  Fixed a = 0;
  Fixed qa = 0;    // trunc(a / 100)
  Fixed ra = 0;    // |a - 100 qa|, 0..99
  Fixed c = 0;     // floor(ra 2^16 / 100), as 16 unsigned bits
  Fixed sign = 1;  // sign of a - 100 qa (1 when 0)
  Kind kind = KindZero;
};

struct ReciprocalTable {
  Fixed c[100];
  constexpr ReciprocalTable() : c() {
    for (int r = 0; r < 100; ++r) c[r] = static_cast<Fixed>(static_cast<uint16_t>(r * 65536 / 100));
  }
};
constexpr ReciprocalTable Reciprocals;

inline Factor MakeFactor(Fixed a) {
  Factor f;
  const int qa = a / 100;
  const int ra = a - 100 * qa;
  const int magnitude = ra < 0 ? -ra : ra;
  f.a = a;
  f.qa = static_cast<Fixed>(qa);
  f.ra = static_cast<Fixed>(magnitude);
  f.c = Reciprocals.c[magnitude];
  f.sign = ra < 0 ? Fixed{-1} : Fixed{1};
  f.kind = a == 0     ? KindZero
           : a == 100 ? KindUnit
           : qa != 0  ? KindLarge
           : a > 0    ? KindSmall
                      : KindSmallNegative;
  return f;
}

// ---- what the engine derives from the connection matrix --------------------

// Cell-indexed work vectors (cell c at index c) are long enough for a
// 16-lane access starting at any cell up to 50; 64 cells cover every lane
// that is ever read.
constexpr int Lanes = 16;
constexpr int VecLen = 96;
constexpr int MaskStride = 80;

// Rows with fewer targets than this are done one product at a time.
constexpr int VectorMinTargets = 3;
// Standard networks with at most this many output cells take the weights
// into the output cells column by column (vectors over the hidden cells).
constexpr int ColumnMaxOutputs = 6;
// Networks with fewer connections than this are faster without the vector
// code, whose setup outweighs the few products.
constexpr int VectorMinConnections = 32;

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
  bool columns = false;          // output weights taken column by column
  int nHid = 0, h0 = 0, o0 = 0;  // hidden count, first hidden, first output
  int hidVectors = 0, outVectors = 0;
};

Plan plan;
// -1 in the lanes of the connected targets of row i (i < j <= CellCount).
alignas(32) Fixed Mask[MaxCells + 1][MaskStride];
bool Snapshot[MaxCells + 1][MaxCells + 1];
uint16_t snapCells = 0, snapInputs = 0, snapOutputs = 0;

// 16 lanes of -1 followed by 16 of 0: a load at 16 - r has r leading lanes set.
alignas(32) const Fixed TailSource[2 * Lanes] = {-1, -1, -1, -1, -1, -1, -1, -1,
                                                 -1, -1, -1, -1, -1, -1, -1, -1};

bool haveAvx2 = false;
bool detected = false;
Units units = Units::Plain;

void Detect() {
  if (detected) return;
  detected = true;
#if KV_X86
  __builtin_cpu_init();
  haveAvx2 = __builtin_cpu_supports("avx2");
#endif
  units = haveAvx2 ? Units::Avx2 : Units::Plain;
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
  plan.columns = plan.layered && nOut <= ColumnMaxOutputs;
  plan.nHid = nHid;
  plan.h0 = nIn + 1;
  plan.o0 = nIn + nHid + 1;
  plan.hidVectors = (nHid + Lanes - 1) / Lanes;
  plan.outVectors = (nOut + Lanes - 1) / Lanes;

  std::memcpy(Snapshot, Connected, sizeof Snapshot);
  snapCells = NetGlobals::CellCount;
  snapInputs = NetGlobals::InputCount;
  snapOutputs = NetGlobals::OutputCount;
  plan.valid = true;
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

alignas(32) Fixed act[VecLen];
alignas(32) Fixed net[VecLen];
alignas(32) Fixed del[VecLen];
#if KV_X86
alignas(32) Fixed delMagnitude[VecLen];  // |del| (unsigned), for the weight change
// The activations prepared as factors (the fields of Factor, cell by cell),
// for the cells whose rows are in use.
alignas(32) Fixed factorQ[VecLen];
alignas(32) Fixed factorR[VecLen];
alignas(32) Fixed factorC[VecLen];
alignas(32) Fixed factorSign[VecLen];
alignas(32) Fixed factorKind[VecLen];

// Weights into the output cells of a standard network, by output cell k
// (0-based) and hidden cell h0 + t at lane t; lanes from nHid on are 0.
alignas(32) Fixed Columns[ColumnMaxOutputs][64];
alignas(32) Fixed slopes[64];
#endif

// Sets cells 0..63 of v to 0.
void ClearCells(Fixed* v) {
#if KV_X86
  const __m128i zero = _mm_setzero_si128();
  for (int k = 0; k < 64; k += 8) _mm_store_si128(reinterpret_cast<__m128i*>(v + k), zero);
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
    if (i > nIn) act[i] = Value(net[i]);
    const Fixed a = act[i];
    if (a == 0) continue;  // every product would be 0
    const RowPlan& row = plan.rows[i];
    const Fixed* w = Weights[i];
    for (int t = row.fwdStart; t < row.count; ++t) {
      const int j = row.targets[t];
      net[j] = Add(net[j], Mul(a, w[j]));
    }
  }
}

Fixed RowDeltaPlain(int j) {
  const RowPlan& row = plan.rows[j];
  const Fixed* w = Weights[j];
  Fixed s = 0;
  for (int t = 0; t < row.count; ++t) {
    const int k = row.targets[t];
    s = Add(s, Mul(del[k], w[k]));
  }
  return s;
}

void UpdateRowPlain(int i, Fixed rate) {
  const RowPlan& row = plan.rows[i];
  const Fixed a = act[i];
  Fixed* w = Weights[i];
  for (int t = 0; t < row.count; ++t) {
    const int j = row.targets[t];
    w[j] = Add(w[j], Mul(rate, Mul(del[j], a)));
  }
}

void UpdatePlain(Fixed rate) {
  for (int i = 1; i <= plan.n; ++i) {
    if (plan.rows[i].count == 0 || act[i] == 0) continue;
    UpdateRowPlain(i, rate);
  }
}

// ---- AVX2 code -------------------------------------------------------------

#if KV_X86

KV_AVX2 inline __m256i Load(const Fixed* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

KV_AVX2 inline void Store(Fixed* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// Lanes 0..r-1 set (1 <= r <= 16).
KV_AVX2 inline __m256i TailMask(int r) { return Load(TailSource + Lanes - r); }

// The factor 100, hidden from the compiler: one multiplication is cheaper
// here than the shifts and additions it would make of it.
KV_AVX2 inline __m256i Hundred() {
  __m256i h = _mm256_set1_epi16(100);
  __asm__("" : "+x"(h));
  return h;
}

// trunc(x / 100) in every lane (checked for all 65536 values).
KV_AVX2 inline __m256i Div100(__m256i x) {
  const __m256i q = _mm256_srai_epi16(_mm256_mulhi_epi16(x, _mm256_set1_epi16(5243)), 3);
  return _mm256_sub_epi16(q, _mm256_srai_epi16(x, 15));
}

// FixMul of two vectors, lane by lane.
KV_AVX2 inline __m256i MulPair(__m256i a, __m256i b) {
  const __m256i hundred = Hundred();
  const __m256i qa = Div100(a);
  const __m256i ra = _mm256_sub_epi16(a, _mm256_mullo_epi16(qa, hundred));
  const __m256i qb = Div100(b);
  const __m256i rb = _mm256_sub_epi16(b, _mm256_mullo_epi16(qb, hundred));
  const __m256i t1 = _mm256_mullo_epi16(qa, b);
  const __m256i t2 = _mm256_mullo_epi16(ra, qb);
  const __m256i t3 = Div100(_mm256_mullo_epi16(ra, rb));
  const __m256i q = _mm256_add_epi16(_mm256_add_epi16(t1, t2), t3);
  const __m256i saturated = _mm256_cmpgt_epi16(_mm256_mulhi_epi16(a, b), _mm256_set1_epi16(49));
  return _mm256_blendv_epi8(q, _mm256_set1_epi16(32767), saturated);
}

// out[k] := table[x[k]] for k = 0..count-1 (count <= 64), x clamped to
// 0..300 first: the lookups of Transfer and TransferSlope (a net input of 0
// or less takes entry 0, one of 300 or more entry 300).
KV_AVX2 void LookUp(const Fixed* table, const Fixed* x, Fixed* out, int count) {
  alignas(32) Fixed index[64];
  for (int k = 0; k < count; k += Lanes) {
    const __m256i clamped = _mm256_min_epi16(_mm256_max_epi16(Load(x + k), _mm256_setzero_si256()),
                                             _mm256_set1_epi16(300));
    Store(index + k, clamped);
  }
#pragma GCC unroll 8
  for (int k = 0; k < count; ++k) out[k] = table[index[k]];
}

// A Factor in all lanes.
struct Scalar {
  __m256i a, qa, ra, c, sign;
};

KV_AVX2 inline Scalar Broadcast(const Factor& f) {
  return {_mm256_set1_epi16(f.a), _mm256_set1_epi16(f.qa), _mm256_set1_epi16(f.ra),
          _mm256_set1_epi16(f.c), _mm256_set1_epi16(f.sign)};
}

// The factors of the activations of cells from..to, 16 at a time (the same
// fields as MakeFactor; lanes beyond `to` get the factors of whatever the
// cells there hold).
KV_AVX2 void PrepareCells(int from, int to) {
  const __m256i hundred = Hundred();
  const __m256i one = _mm256_set1_epi16(1);
  for (int c = from; c <= to; c += Lanes) {
    const __m256i a = Load(act + c);
    const __m256i q = Div100(a);
    const __m256i r = _mm256_sub_epi16(a, _mm256_mullo_epi16(q, hundred));
    const __m256i magnitude = _mm256_abs_epi16(r);
    // floor(m 2^16 / 100) = 655 m + floor(36 m / 100), modulo 2^16.
    const __m256i reciprocal =
        _mm256_add_epi16(_mm256_mullo_epi16(magnitude, _mm256_set1_epi16(655)),
                         Div100(_mm256_mullo_epi16(magnitude, _mm256_set1_epi16(36))));
    const __m256i sign = _mm256_or_si256(_mm256_srai_epi16(r, 15), one);
    const __m256i zero = _mm256_setzero_si256();
    __m256i kind = _mm256_blendv_epi8(_mm256_set1_epi16(KindSmallNegative),
                                      _mm256_set1_epi16(KindSmall), _mm256_cmpgt_epi16(a, zero));
    kind = _mm256_blendv_epi8(_mm256_set1_epi16(KindLarge), kind, _mm256_cmpeq_epi16(q, zero));
    kind = _mm256_blendv_epi8(kind, _mm256_set1_epi16(KindUnit), _mm256_cmpeq_epi16(a, hundred));
    kind = _mm256_andnot_si256(_mm256_cmpeq_epi16(a, zero), kind);
    Store(factorQ + c, q);
    Store(factorR + c, magnitude);
    Store(factorC + c, reciprocal);
    Store(factorSign + c, sign);
    Store(factorKind + c, kind);
  }
}

KV_AVX2 inline Scalar BroadcastCell(int c) {
  return {_mm256_set1_epi16(act[c]), _mm256_set1_epi16(factorQ[c]), _mm256_set1_epi16(factorR[c]),
          _mm256_set1_epi16(factorC[c]), _mm256_set1_epi16(factorSign[c])};
}

// |trunc(ra b / 100)| with the sign of b (see the top of this file).
KV_AVX2 inline __m256i MulRemainder(const Scalar& s, __m256i b) {
  const __m256i magnitude = _mm256_abs_epi16(b);
  const __m256i estimate = _mm256_mulhi_epu16(magnitude, s.c);
  const __m256i rest = _mm256_sub_epi16(_mm256_mullo_epi16(magnitude, s.ra),
                                        _mm256_mullo_epi16(estimate, Hundred()));
  const __m256i quotient =
      _mm256_sub_epi16(estimate, _mm256_cmpgt_epi16(rest, _mm256_set1_epi16(99)));
  return _mm256_sign_epi16(quotient, b);
}

// FixMul(a, b) lane by lane for the prepared a of kind K (not zero).
template <Kind K>
KV_AVX2 inline __m256i MulBy(const Scalar& s, __m256i b) {
  if constexpr (K == KindUnit) {
    return b;
  } else if constexpr (K == KindSmall) {
    return MulRemainder(s, b);
  } else if constexpr (K == KindSmallNegative) {
    return _mm256_sub_epi16(_mm256_setzero_si256(), MulRemainder(s, b));
  } else {
    const __m256i part = _mm256_sign_epi16(MulRemainder(s, b), s.sign);
    const __m256i q = _mm256_add_epi16(_mm256_mullo_epi16(s.qa, b), part);
    const __m256i saturated = _mm256_cmpgt_epi16(_mm256_mulhi_epi16(s.a, b), _mm256_set1_epi16(49));
    return _mm256_blendv_epi8(q, _mm256_set1_epi16(32767), saturated);
  }
}

// Calls F<K>(args) for the kind of a factor that is not zero.
#define KV_BY_KIND(kind, F, ...)         \
  switch (kind) {                        \
    case KindUnit:                       \
      F<KindUnit>(__VA_ARGS__);          \
      break;                             \
    case KindSmall:                      \
      F<KindSmall>(__VA_ARGS__);         \
      break;                             \
    case KindSmallNegative:              \
      F<KindSmallNegative>(__VA_ARGS__); \
      break;                             \
    default:                             \
      F<KindLarge>(__VA_ARGS__);         \
      break;                             \
  }

// Sum of the 16 lanes, modulo 2^16.
KV_AVX2 inline Fixed SumLanes(__m256i v) {
  __m128i s = _mm_add_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  s = _mm_add_epi16(s, _mm_shuffle_epi32(s, 0x4E));
  s = _mm_add_epi16(s, _mm_shuffle_epi32(s, 0xB1));
  s = _mm_add_epi16(s, _mm_shufflelo_epi16(s, 0xB1));
  return static_cast<Fixed>(_mm_extract_epi16(s, 0));
}

template <Kind K>
KV_AVX2 void MulVectorWith(const Scalar& s, const Fixed* b, Fixed* out, int count) {
  for (int k = 0; k < count; k += Lanes) Store(out + k, MulBy<K>(s, Load(b + k)));
}

KV_AVX2 void MulVectorAvx2(Fixed a, const Fixed* b, Fixed* out, int count) {
  const Factor f = MakeFactor(a);
  const int whole = count / Lanes * Lanes;
  if (f.kind == KindZero) {
    for (int k = 0; k < whole; ++k) out[k] = 0;
  } else {
    const Scalar s = Broadcast(f);
    KV_BY_KIND(f.kind, MulVectorWith, s, b, out, whole);
  }
  for (int k = whole; k < count; ++k) out[k] = Mul(a, b[k]);
}

KV_AVX2 void MulPairsAvx2(const Fixed* a, const Fixed* b, Fixed* out, int count) {
  int k = 0;
  for (; k + Lanes <= count; k += Lanes) Store(out + k, MulPair(Load(a + k), Load(b + k)));
  for (; k < count; ++k) out[k] = Mul(a[k], b[k]);
}

// -- any network, row by row --

template <Kind K>
KV_AVX2 inline void ForwardRow(const Scalar& s, const RowPlan& row, const Fixed* w,
                               const Fixed* m) {
  for (int j = row.fwdLo; j <= row.hi; j += Lanes) {
    const __m256i p = _mm256_and_si256(MulBy<K>(s, Load(w + j)), Load(m + j));
    Store(net + j, _mm256_add_epi16(Load(net + j), p));
  }
}

KV_AVX2 void ForwardRowsAvx2() {
  const int n = plan.n;
  const int nIn = plan.nIn;
  for (int i = 1; i <= n; ++i) {
    if (i > nIn) act[i] = Value(net[i]);
    const Fixed a = act[i];
    const RowPlan& row = plan.rows[i];
    if (a == 0 || row.fwdStart == row.count) continue;
    const Fixed* w = Weights[i];
    if (!row.vector) {
      for (int t = row.fwdStart; t < row.count; ++t) {
        const int j = row.targets[t];
        net[j] = Add(net[j], Mul(a, w[j]));
      }
      continue;
    }
    const Factor f = MakeFactor(a);
    const Scalar s = Broadcast(f);
    KV_BY_KIND(f.kind, ForwardRow, s, row, w, Mask[i]);
  }
}

KV_AVX2 Fixed RowDeltaAvx2(int j) {
  const RowPlan& row = plan.rows[j];
  if (!row.vector) return RowDeltaPlain(j);
  const Fixed* w = Weights[j];
  const Fixed* m = Mask[j];
  __m256i sum = _mm256_setzero_si256();
  for (int k = row.lo; k <= row.hi; k += Lanes) {
    const __m256i p = MulPair(Load(del + k), Load(w + k));
    sum = _mm256_add_epi16(sum, _mm256_and_si256(p, Load(m + k)));
  }
  return SumLanes(sum);
}

template <Kind KA, Kind KR>
KV_AVX2 inline void UpdateRow(const Scalar& a, const Scalar& rate, const RowPlan& row, Fixed* w,
                              const Fixed* m) {
  for (int j = row.lo; j <= row.hi; j += Lanes) {
    const __m256i x = MulBy<KA>(a, Load(del + j));
    const __m256i u = _mm256_and_si256(MulBy<KR>(rate, x), Load(m + j));
    Store(w + j, _mm256_add_epi16(Load(w + j), u));
  }
}

template <Kind KR>
KV_AVX2 inline void UpdateRowWith(const Factor& f, const Scalar& rate, const RowPlan& row, Fixed* w,
                                  const Fixed* m) {
  const Scalar a = Broadcast(f);
  switch (f.kind) {
    case KindUnit:
      UpdateRow<KindUnit, KR>(a, rate, row, w, m);
      break;
    case KindSmall:
      UpdateRow<KindSmall, KR>(a, rate, row, w, m);
      break;
    case KindSmallNegative:
      UpdateRow<KindSmallNegative, KR>(a, rate, row, w, m);
      break;
    default:
      UpdateRow<KindLarge, KR>(a, rate, row, w, m);
      break;
  }
}

template <Kind KR>
KV_AVX2 void UpdateRows(const Scalar& r, Fixed rate) {
  for (int i = 1; i <= plan.n; ++i) {
    const RowPlan& row = plan.rows[i];
    if (row.count == 0 || act[i] == 0) continue;
    if (!row.vector) {
      UpdateRowPlain(i, rate);
      continue;
    }
    UpdateRowWith<KR>(MakeFactor(act[i]), r, row, Weights[i], Mask[i]);
  }
}

// -- the standard topology: an input block and an output block --

// acc[v] += FixMul(a, w[16 v ..]) for V vectors, the last one cut to `tail`.
template <Kind K, int V>
KV_AVX2 inline void Accumulate(const Scalar& s, const Fixed* w, __m256i tail, __m256i* acc) {
  for (int v = 0; v < V; ++v) {
    __m256i p = MulBy<K>(s, Load(w + Lanes * v));
    if (v == V - 1) p = _mm256_and_si256(p, tail);
    acc[v] = _mm256_add_epi16(acc[v], p);
  }
}

// Net inputs of the cells first..first+count-1 from the rows of the cells
// from..to, all connected to all of them: pushed row by row.
template <int V>
KV_AVX2 void ForwardBlock(int from, int to, int first, int count) {
  __m256i acc[V];
  for (int v = 0; v < V; ++v) acc[v] = _mm256_setzero_si256();
  const __m256i tail = TailMask(count - Lanes * (V - 1));
  for (int i = from; i <= to; ++i) {
    const Kind kind = static_cast<Kind>(factorKind[i]);
    if (kind == KindZero) continue;
    const Scalar s = BroadcastCell(i);
    const Fixed* w = Weights[i] + first;
    switch (kind) {
      case KindUnit:
        Accumulate<KindUnit, V>(s, w, tail, acc);
        break;
      case KindSmall:
        Accumulate<KindSmall, V>(s, w, tail, acc);
        break;
      case KindSmallNegative:
        Accumulate<KindSmallNegative, V>(s, w, tail, acc);
        break;
      default:
        Accumulate<KindLarge, V>(s, w, tail, acc);
        break;
    }
  }
  // Lanes beyond the block hold 0; they land on cells computed later.
  for (int v = 0; v < V; ++v) Store(net + first + Lanes * v, acc[v]);
}

KV_AVX2 void ForwardBlockAny(int vectors, int from, int to, int first, int count) {
  switch (vectors) {
    case 1:
      ForwardBlock<1>(from, to, first, count);
      break;
    case 2:
      ForwardBlock<2>(from, to, first, count);
      break;
    case 3:
      ForwardBlock<3>(from, to, first, count);
      break;
    default:
      ForwardBlock<4>(from, to, first, count);
      break;
  }
}

// Copies the weights into the output cells to Columns.
KV_AVX2 void GatherColumns() {
  const int nHid = plan.nHid;
  for (int k = 0; k < plan.nOut; ++k) {
    Fixed* column = Columns[k];
    const int j = plan.o0 + k;
    Store(column + nHid, _mm256_setzero_si256());  // the lanes beyond (nHid <= 48)
#pragma GCC unroll 8
    for (int t = 0; t < nHid; ++t) column[t] = Weights[plan.h0 + t][j];
  }
}

KV_AVX2 void ScatterColumn(int k) {
  const Fixed* column = Columns[k];
  const int j = plan.o0 + k;
  for (int t = 0; t < plan.nHid; ++t) Weights[plan.h0 + t][j] = column[t];
}

KV_AVX2 void ForwardLayeredAvx2(const Fixed* inputs) {
  const int nIn = plan.nIn;
  const int h0 = plan.h0;
  const int o0 = plan.o0;
  const int nHid = plan.nHid;
  std::memcpy(act + 1, inputs, sizeof(Fixed) * nIn);
  PrepareCells(1, nIn);
  ForwardBlockAny(plan.hidVectors, 1, nIn, h0, nHid);
  if (plan.columns) {
    LookUp(TransferTable::ValueTable, net + h0, act + h0, nHid);
    GatherColumns();
    for (int k = 0; k < plan.nOut; ++k) {
      __m256i sum = _mm256_setzero_si256();
      for (int v = 0; v < plan.hidVectors; ++v) {
        // Lanes beyond the hidden cells meet weights of 0.
        sum = _mm256_add_epi16(sum,
                               MulPair(Load(act + h0 + Lanes * v), Load(Columns[k] + Lanes * v)));
      }
      net[o0 + k] = SumLanes(sum);
      act[o0 + k] = Value(net[o0 + k]);
    }
  } else {
    LookUp(TransferTable::ValueTable, net + h0, act + h0, nHid);
    PrepareCells(h0, o0 - 1);
    ForwardBlockAny(plan.outVectors, h0, o0 - 1, o0, plan.nOut);
    LookUp(TransferTable::ValueTable, net + o0, act + o0, plan.nOut);
  }
}

// Deltas of the hidden cells from the output deltas.
KV_AVX2 void HiddenDeltasLayered() {
  const int h0 = plan.h0;
  const int o0 = plan.o0;
  const int nHid = plan.nHid;
  if (plan.columns) {
    __m256i sum[4];
    const int vectors = plan.hidVectors;
    for (int v = 0; v < vectors; ++v) sum[v] = _mm256_setzero_si256();
    for (int k = 0; k < plan.nOut; ++k) {
      const Factor f = MakeFactor(del[o0 + k]);
      if (f.kind == KindZero) continue;
      const Scalar s = Broadcast(f);
      for (int v = 0; v < vectors; ++v) {
        const __m256i w = Load(Columns[k] + Lanes * v);
        __m256i p;
        switch (f.kind) {
          case KindUnit:
            p = MulBy<KindUnit>(s, w);
            break;
          case KindSmall:
            p = MulBy<KindSmall>(s, w);
            break;
          case KindSmallNegative:
            p = MulBy<KindSmallNegative>(s, w);
            break;
          default:
            p = MulBy<KindLarge>(s, w);
            break;
        }
        sum[v] = _mm256_add_epi16(sum[v], p);
      }
    }
    LookUp(TransferTable::SlopeTable, net + h0, slopes, nHid);
    for (int v = 0; v < vectors; ++v) {
      const __m256i d = MulPair(sum[v], Load(slopes + Lanes * v));
      Fixed* target = del + h0 + Lanes * v;
      if (v == vectors - 1) {
        // Keep the output deltas that follow the hidden cells.
        const __m256i keep = TailMask(nHid - Lanes * v);
        Store(target, _mm256_blendv_epi8(Load(target), d, keep));
      } else {
        Store(target, d);
      }
    }
    return;
  }
  const int vectors = plan.outVectors;
  const __m256i tail = TailMask(plan.nOut - Lanes * (vectors - 1));
  for (int h = h0; h < o0; ++h) {
    __m256i sum = _mm256_setzero_si256();
    for (int v = 0; v < vectors; ++v) {
      __m256i p = MulPair(Load(del + o0 + Lanes * v), Load(Weights[h] + o0 + Lanes * v));
      if (v == vectors - 1) p = _mm256_and_si256(p, tail);
      sum = _mm256_add_epi16(sum, p);
    }
    del[h] = Mul(SumLanes(sum), Slope(net[h]));
  }
}

// floor(|f| B / 100) lane by lane for magnitudes B (0..32768, unsigned) and
// the prepared f of kind K (not KindLarge).
template <Kind K>
KV_AVX2 inline __m256i MulMagnitude(const Scalar& s, __m256i magnitude) {
  if constexpr (K == KindUnit) {
    return magnitude;
  } else {
    const __m256i estimate = _mm256_mulhi_epu16(magnitude, s.c);
    const __m256i rest = _mm256_sub_epi16(_mm256_mullo_epi16(magnitude, s.ra),
                                          _mm256_mullo_epi16(estimate, Hundred()));
    return _mm256_sub_epi16(estimate, _mm256_cmpgt_epi16(rest, _mm256_set1_epi16(99)));
  }
}

// w[16 v ..] += FixMul(rate, FixMul(d[16 v ..], a)) for V vectors, the last
// one cut to `tail`; m holds |d|.
template <Kind KA, Kind KR, int V>
KV_AVX2 inline void UpdateBlockRow(const Scalar& a, const Scalar& rate, const Fixed* d,
                                   const Fixed* m, Fixed* w, __m256i tail) {
  for (int v = 0; v < V; ++v) {
    __m256i u;
    if constexpr (KA != KindLarge && KR != KindLarge) {
      // |a|, |rate| <= 100 (and not -100): no product saturates, so both are
      // formed on magnitudes and take the sign of d a rate at the end.
      const __m256i magnitude = MulMagnitude<KR>(rate, MulMagnitude<KA>(a, Load(m + Lanes * v)));
      u = _mm256_sign_epi16(magnitude, Load(d + Lanes * v));
      if constexpr ((KA == KindSmallNegative) != (KR == KindSmallNegative)) {
        u = _mm256_sub_epi16(_mm256_setzero_si256(), u);
      }
    } else {
      u = MulBy<KR>(rate, MulBy<KA>(a, Load(d + Lanes * v)));
    }
    if (v == V - 1) u = _mm256_and_si256(u, tail);
    Store(w + Lanes * v, _mm256_add_epi16(Load(w + Lanes * v), u));
  }
}

// Weight change of the rows from..to into the cells first..first+count-1.
template <Kind KR, int V>
KV_AVX2 void UpdateBlock(const Scalar& rate, int from, int to, int first, int count) {
  const __m256i tail = TailMask(count - Lanes * (V - 1));
  const Fixed* d = del + first;
  const Fixed* m = delMagnitude + first;
  for (int i = from; i <= to; ++i) {
    const Kind kind = static_cast<Kind>(factorKind[i]);
    if (kind == KindZero) continue;
    const Scalar a = BroadcastCell(i);
    Fixed* w = Weights[i] + first;
    switch (kind) {
      case KindUnit:
        UpdateBlockRow<KindUnit, KR, V>(a, rate, d, m, w, tail);
        break;
      case KindSmall:
        UpdateBlockRow<KindSmall, KR, V>(a, rate, d, m, w, tail);
        break;
      case KindSmallNegative:
        UpdateBlockRow<KindSmallNegative, KR, V>(a, rate, d, m, w, tail);
        break;
      default:
        UpdateBlockRow<KindLarge, KR, V>(a, rate, d, m, w, tail);
        break;
    }
  }
}

template <Kind KR>
KV_AVX2 void UpdateBlockAny(const Scalar& rate, int vectors, int from, int to, int first,
                            int count) {
  switch (vectors) {
    case 1:
      UpdateBlock<KR, 1>(rate, from, to, first, count);
      break;
    case 2:
      UpdateBlock<KR, 2>(rate, from, to, first, count);
      break;
    case 3:
      UpdateBlock<KR, 3>(rate, from, to, first, count);
      break;
    default:
      UpdateBlock<KR, 4>(rate, from, to, first, count);
      break;
  }
}

// Weight change of the column of output k: the activations of the hidden
// cells times the delta of the output cell.
template <Kind KD, Kind KR>
KV_AVX2 void UpdateColumn(const Scalar& d, const Scalar& rate, int k) {
  Fixed* column = Columns[k];
  const int vectors = plan.hidVectors;
  const __m256i tail = TailMask(plan.nHid - Lanes * (vectors - 1));
  for (int v = 0; v < vectors; ++v) {
    const __m256i x = MulBy<KD>(d, Load(act + plan.h0 + Lanes * v));
    __m256i u = MulBy<KR>(rate, x);
    if (v == vectors - 1) u = _mm256_and_si256(u, tail);  // lanes beyond stay 0
    Store(column + Lanes * v, _mm256_add_epi16(Load(column + Lanes * v), u));
  }
  ScatterColumn(k);
}

template <Kind KR>
KV_AVX2 void UpdateLayered(const Scalar& rate) {
  UpdateBlockAny<KR>(rate, plan.hidVectors, 1, plan.nIn, plan.h0, plan.nHid);
  if (!plan.columns) {
    UpdateBlockAny<KR>(rate, plan.outVectors, plan.h0, plan.o0 - 1, plan.o0, plan.nOut);
    return;
  }
  for (int k = 0; k < plan.nOut; ++k) {
    const Factor f = MakeFactor(del[plan.o0 + k]);
    if (f.kind == KindZero) continue;
    const Scalar d = Broadcast(f);
    switch (f.kind) {
      case KindUnit:
        UpdateColumn<KindUnit, KR>(d, rate, k);
        break;
      case KindSmall:
        UpdateColumn<KindSmall, KR>(d, rate, k);
        break;
      case KindSmallNegative:
        UpdateColumn<KindSmallNegative, KR>(d, rate, k);
        break;
      default:
        UpdateColumn<KindLarge, KR>(d, rate, k);
        break;
    }
  }
}

template <Kind KR>
KV_AVX2 void UpdateAvx2With(const Scalar& r, Fixed rate) {
  if (plan.layered) {
    UpdateLayered<KR>(r);
  } else {
    UpdateRows<KR>(r, rate);
  }
}

KV_AVX2 void UpdateAvx2(Fixed rate) {
  for (int c = 0; c < 64; c += Lanes) Store(delMagnitude + c, _mm256_abs_epi16(Load(del + c)));
  const Factor f = MakeFactor(rate);
  const Scalar r = Broadcast(f);
  KV_BY_KIND(f.kind, UpdateAvx2With, r, rate);
}

#endif  // KV_X86

// ---- the steps -------------------------------------------------------------

bool UseAvx2() {
#if KV_X86
  return units == Units::Avx2 && plan.connections >= VectorMinConnections;
#else
  return false;
#endif
}

// Forward pass into act and net (cell-indexed).
void Forward(const Fixed* inputs) {
  ClearCells(net);
#if KV_X86
  if (UseAvx2()) {
    if (plan.layered) {
      ForwardLayeredAvx2(inputs);
    } else {
      std::memcpy(act + 1, inputs, sizeof(Fixed) * plan.nIn);
      ForwardRowsAvx2();
    }
    return;
  }
#endif
  std::memcpy(act + 1, inputs, sizeof(Fixed) * plan.nIn);
  ForwardPlain();
}

// Deltas, error and weight change from act and net (cell-indexed). With
// fresh = TRUE the forward pass of this step has just run, so what it
// derived from act (factors, Columns) is still valid.
void Backward(const Fixed* targets, Fixed rate, Fixed& error, bool fresh) {
  const int n = plan.n;
  const int nOut = plan.nOut;
  const int first = n - nOut + 1;
  const bool avx2 = UseAvx2();
  // Deltas are not cleared: a computation reads the delta of a cell only
  // through a connection ending there, and every such delta is set below;
  // other lanes are masked.

  Fixed sum = 0;
  for (int c = first; c <= n; ++c) {
    const Fixed d = Mul(Sub(targets[c - first], act[c]), Slope(net[c]));
    del[c] = d;
    sum = Add(sum, Mul(d, d));
  }
  error =
      nOut == 0 ? Fixed{0} : FixedPoint::FixDiv(FixedPoint::FixAbs(sum), static_cast<Fixed>(nOut));

#if KV_X86
  if (avx2 && plan.layered) {
    if (!fresh) {
      PrepareCells(1, plan.o0 - 1);
      if (plan.columns) GatherColumns();
    }
    HiddenDeltasLayered();
    if (rate != 0) UpdateAvx2(rate);
    return;
  }
#endif
  (void)fresh;
  (void)avx2;

  for (int j = first - 1; j >= 2; --j) {
    if (!plan.needDelta[j]) continue;  // no weight and no other delta uses it
    Fixed s = 0;
    if (plan.rows[j].count > 0) {
#if KV_X86
      s = avx2 ? RowDeltaAvx2(j) : RowDeltaPlain(j);
#else
      s = RowDeltaPlain(j);
#endif
    }
    del[j] = Mul(s, Slope(net[j]));
  }

  if (rate == 0) return;  // every change would be 0
#if KV_X86
  if (avx2) {
    UpdateAvx2(rate);
    return;
  }
#endif
  UpdatePlain(rate);
}

}  // namespace

void Propagate(const Fixed* inputs, Fixed* activation, Fixed* netInput) {
  Detect();
  RequireTable();
  EnsurePlan();
  Forward(inputs);
  CopyOut(act, plan.n, activation);
  CopyOut(net, plan.n, netInput);
}

void BackPropagate(const Fixed* targets, const Fixed* activation, const Fixed* netInput, Fixed rate,
                   Fixed& error) {
  Detect();
  RequireTable();
  EnsurePlan();
  std::memcpy(act + 1, activation, sizeof(Fixed) * plan.n);
  std::memcpy(net + 1, netInput, sizeof(Fixed) * plan.n);
  Backward(targets, rate, error, false);
}

void Learn(const Fixed* inputs, const Fixed* targets, Fixed rate, Fixed& error) {
  Detect();
  RequireTable();
  EnsurePlan();
  Forward(inputs);
  Backward(targets, rate, error, true);
}

void MulVector(Fixed a, const Fixed* b, Fixed* outputs, int count) {
  Detect();
#if KV_X86
  if (units == Units::Avx2) {
    MulVectorAvx2(a, b, outputs, count);
    return;
  }
#endif
  for (int k = 0; k < count; ++k) outputs[k] = Mul(a, b[k]);
}

void MulPairs(const Fixed* a, const Fixed* b, Fixed* outputs, int count) {
  Detect();
#if KV_X86
  if (units == Units::Avx2) {
    MulPairsAvx2(a, b, outputs, count);
    return;
  }
#endif
  for (int k = 0; k < count; ++k) outputs[k] = Mul(a[k], b[k]);
}

Units UnitsInUse() {
  Detect();
  return units;
}

Units UseUnits(Units wanted) {
  Detect();
  units = (wanted == Units::Avx2 && haveAvx2) ? Units::Avx2 : Units::Plain;
  return units;
}

void Reset() {
  detected = false;
  Detect();
  plan.valid = false;
}

}  // namespace FastEngine
