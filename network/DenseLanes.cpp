#include "network/DenseLanes.h"

#include <array>
#include <cstring>
#include <utility>

#if defined(__x86_64__)

#include <immintrin.h>

// Everything below is AVX2 code; it runs only where FastEngine found AVX2.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC target("avx2")
#endif

namespace DenseLanes {

namespace {

// ---- the products ------------------------------------------------------------
//
// FixMul(a, b) = trunc(a b / 100), saturated at 32767. Here one factor a is
// prepared (|a| <= 100, r = |a|); then trunc(a b / 100) = sgn(a) sgn(b)
// floor(r B / 100) with B = |b|, which saturates only for a = -100 and
// b = -32768. Two forms:
//
// Small, for B <= 655 (nothing saturates): with r <= 99, c = ceil(r 2^16 /
// 100) = r 2^16 / 100 + e (0 <= e < 1) and r B = 100 q + s (0 <= s <= 99),
//   B c / 2^16 = q + s / 100 + B e / 2^16,  s / 100 + B e / 2^16 < 99 / 100 +
//   655 / 65536 < 1,
// so floor(B c / 2^16) = q, the high half of one 16-bit product. For r = 100
// the product is B itself (c is then 0 and B added).
//
// Wide, for every b: with r <= 99 and d = floor(r 2^16 / 100) the estimate
// floor(B d / 2^16) is q or q - 1 (B d / 2^16 > r B / 100 - B / 2^16, and
// B / 2^16 <= 1 / 2), so r B - 100 estimate (formed modulo 2^16) is s or
// s + 100, and q is the estimate plus 1 where that exceeds 99. For r = 100
// the product is b with the sign of a, the negation saturated.
//
// The results take the sign of b with the sign of a. c and d are prepared
// once per number where they can be (the inputs of a pattern, the factor,
// the table's entries) and formed in the lanes where not (the output
// deltas): 2^16 / 100 = 655 + 9 / 25, so d = 655 r + floor(9 r / 25) and
// c = 655 r + floor((9 r + 24) / 25), and floor(y / 25) for 0 <= y <= 924 is
// floor(y 2622 / 2^16) (2622 / 2^16 exceeds 1 / 25 by less than 0.56 / 2^16,
// so y 2622 / 2^16 exceeds y / 25 by less than 0.008, while y / 25 lies at
// least 1 / 25 below the next integer). For r = 100 both are 65536, 0 in 16
// bits, as the forms take them.
//
// Sums are 16-bit and wrap, so they are formed in any order.

constexpr int SmallMagnitude = 655;

// The products of scalars, for the layers of few weights: FixMul(a, b) for
// a in -99 .. 100 (or b) from bM = b R, R = ceil(2^37 / 100): with m = a bM
// = a b R exactly, floor(m / 2^37) is floor(a b / 100) for a b >= 0, and
// one less than trunc(a b / 100) for a b < 0 (a b R / 2^37 lies below a b /
// 100 by less than 1 / 100 there, and never on an integer). Nothing
// saturates or wraps: |trunc(a b / 100)| <= 32768 * 99 / 100 for |a| <= 99,
// and b itself for a = 100.
constexpr int64_t Reciprocal100 = 1374389535;

inline int64_t Prepared(int64_t b) { return b * Reciprocal100; }

inline int64_t ScalarProduct(int64_t a, int64_t bM) {
  const int64_t m = a * bM;
  return (m >> 37) - (m >> 63);
}

// Whether a lies in -99 .. 100.
inline bool ShortFactor(int64_t a) { return static_cast<uint64_t>(a + 99) <= 199; }
constexpr int TableSize = 301;

using Wide = __m256i;
using Half = __m128i;

// ceil(r 2^16 / 100) and floor(r 2^16 / 100) in 16 bits (0 for r = 100),
// for 0 <= r <= 100.
constexpr uint16_t Up(int r) { return static_cast<uint16_t>((r * 65536 + 99) / 100); }
constexpr uint16_t Down(int r) { return static_cast<uint16_t>(r * 65536 / 100); }

// The same in every lane, as the comment above forms them.
inline Wide UpOf(Wide r) {
  const Wide third = _mm256_mulhi_epu16(
      _mm256_add_epi16(_mm256_mullo_epi16(r, _mm256_set1_epi16(9)), _mm256_set1_epi16(24)),
      _mm256_set1_epi16(2622));
  return _mm256_add_epi16(_mm256_mullo_epi16(r, _mm256_set1_epi16(655)), third);
}

inline Half UpOf(Half r) {
  const Half third =
      _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(r, _mm_set1_epi16(9)), _mm_set1_epi16(24)),
                      _mm_set1_epi16(2622));
  return _mm_add_epi16(_mm_mullo_epi16(r, _mm_set1_epi16(655)), third);
}

inline Wide DownOf(Wide r) {
  const Wide third =
      _mm256_mulhi_epu16(_mm256_mullo_epi16(r, _mm256_set1_epi16(9)), _mm256_set1_epi16(2622));
  return _mm256_add_epi16(_mm256_mullo_epi16(r, _mm256_set1_epi16(655)), third);
}

inline Half DownOf(Half r) {
  const Half third = _mm_mulhi_epu16(_mm_mullo_epi16(r, _mm_set1_epi16(9)), _mm_set1_epi16(2622));
  return _mm_add_epi16(_mm_mullo_epi16(r, _mm_set1_epi16(655)), third);
}

// The small form lane by lane: m = |b| (at most SmallMagnitude), c and
// unit prepared from |a| (unit: -1 where |a| = 100), s = b with the sign
// of a.
inline Wide Product(Wide m, Wide c, Wide unit, Wide s) {
  return _mm256_sign_epi16(_mm256_add_epi16(_mm256_mulhi_epu16(m, c), _mm256_and_si256(m, unit)),
                           s);
}

// Its magnitude alone: |FixMul(a, b)| for m = |b|.
inline Wide Magnitude(Wide m, Wide c, Wide unit) {
  return _mm256_add_epi16(_mm256_mulhi_epu16(m, c), _mm256_and_si256(m, unit));
}

inline Half Product(Half m, Half c, Half unit, Half s) {
  return _mm_sign_epi16(_mm_add_epi16(_mm_mulhi_epu16(m, c), _mm_and_si128(m, unit)), s);
}

// The wide form lane by lane: m = |b|, r = |a|, d and unit prepared from
// r, s = b with the sign of a; for a >= 0 in every lane.
inline Wide ProductWide(Wide m, Wide r, Wide d, Wide unit, Wide s) {
  const Wide estimate = _mm256_mulhi_epu16(m, d);
  const Wide rest = _mm256_sub_epi16(_mm256_mullo_epi16(m, r),
                                     _mm256_mullo_epi16(estimate, _mm256_set1_epi16(100)));
  const Wide q = _mm256_sub_epi16(estimate, _mm256_cmpgt_epi16(rest, _mm256_set1_epi16(99)));
  return _mm256_sign_epi16(_mm256_blendv_epi8(q, m, unit), s);
}

inline Half ProductWide(Half m, Half r, Half d, Half unit, Half s) {
  const Half estimate = _mm_mulhi_epu16(m, d);
  const Half rest =
      _mm_sub_epi16(_mm_mullo_epi16(m, r), _mm_mullo_epi16(estimate, _mm_set1_epi16(100)));
  const Half q = _mm_sub_epi16(estimate, _mm_cmpgt_epi16(rest, _mm_set1_epi16(99)));
  return _mm_sign_epi16(_mm_blendv_epi8(q, m, unit), s);
}

// The same for factors a of either sign: b itself given, negative = -1 in
// the lanes of negative a; where |a| = 100 the result is b or -b, the
// negation saturated.
inline Wide ProductWideSigned(Wide b, Wide m, Wide r, Wide d, Wide unit, Wide negative, Wide a) {
  const Wide estimate = _mm256_mulhi_epu16(m, d);
  const Wide rest = _mm256_sub_epi16(_mm256_mullo_epi16(m, r),
                                     _mm256_mullo_epi16(estimate, _mm256_set1_epi16(100)));
  const Wide q = _mm256_sub_epi16(estimate, _mm256_cmpgt_epi16(rest, _mm256_set1_epi16(99)));
  const Wide whole = _mm256_subs_epi16(_mm256_xor_si256(b, negative), negative);
  return _mm256_blendv_epi8(_mm256_sign_epi16(_mm256_sign_epi16(q, b), a), whole, unit);
}

// Non-zero in the lanes whose magnitude (unsigned) is above most.
inline Wide Above(Wide m, int most) { return _mm256_subs_epu16(m, _mm256_set1_epi16(most)); }
inline Half Above(Half m, int most) { return _mm_subs_epu16(m, _mm_set1_epi16(most)); }

inline Wide Both(Half h) { return _mm256_broadcastsi128_si256(h); }

// ---- the table -------------------------------------------------------------------

// Entry k: the value of net input k, its d and c, the slope, its c and d.
struct Entry {
  alignas(16) Fixed lanes[8];
};
Entry Entries[TableSize];
const Entry NoEntry{};  // of no cell: every lane 0
// The values and slopes as the prepared factors of the scalar products
// (ScalarProduct below).
int64_t ValueM[TableSize], SlopeM[TableSize];
Fixed seenValues[TableSize], seenSlopes[TableSize];
bool prepared = false;
bool usable = false;  // every value and slope within 0 .. 1.00

bool PrepareTable(const Fixed* values, const Fixed* slopes) {
  if (prepared && std::memcmp(seenValues, values, sizeof seenValues) == 0 &&
      std::memcmp(seenSlopes, slopes, sizeof seenSlopes) == 0) {
    return usable;
  }
  std::memcpy(seenValues, values, sizeof seenValues);
  std::memcpy(seenSlopes, slopes, sizeof seenSlopes);
  prepared = true;
  usable = true;
  for (int k = 0; k < TableSize; ++k) {
    const int v = values[k], s = slopes[k];
    Entries[k] = Entry{};
    if (v < 0 || v > 100 || s < 0 || s > 100) {
      usable = false;
      continue;
    }
    const Fixed lanes[8] = {static_cast<Fixed>(v),
                            static_cast<Fixed>(Down(v)),
                            static_cast<Fixed>(Up(v)),
                            static_cast<Fixed>(s),
                            static_cast<Fixed>(Up(s)),
                            static_cast<Fixed>(Down(s)),
                            0,
                            0};
    std::memcpy(Entries[k].lanes, lanes, sizeof lanes);
    ValueM[k] = static_cast<int64_t>(v) * Reciprocal100;
    SlopeM[k] = static_cast<int64_t>(s) * Reciprocal100;
  }
  return usable;
}

// The entries of the net inputs in lanes 0..N-1 of net (N <= 4), lanes
// 0..3 for entries 0..3 (0 from N on): vd the values and in 4..7 their d,
// cs their c and in 4..7 the slopes, sc the slopes' c and in 4..7 their d.
struct Looked {
  Half vd, cs, sc;
};

template <int N>
inline Looked LookUp(Half net) {
  const Half index =
      _mm_min_epi16(_mm_max_epi16(net, _mm_setzero_si128()), _mm_set1_epi16(TableSize - 1));
  const uint64_t packed = static_cast<uint64_t>(_mm_cvtsi128_si64(index));
  Half e[4];
  for (int t = 0; t < 4; ++t) {
    e[t] = t < N ? _mm_load_si128(reinterpret_cast<const __m128i*>(
                       Entries[(packed >> (16 * t)) & 0xFFFF].lanes))
                 : _mm_setzero_si128();
  }
  const Half lo01 = _mm_unpacklo_epi16(e[0], e[1]), lo23 = _mm_unpacklo_epi16(e[2], e[3]);
  const Half hi01 = _mm_unpackhi_epi16(e[0], e[1]), hi23 = _mm_unpackhi_epi16(e[2], e[3]);
  return {_mm_unpacklo_epi32(lo01, lo23), _mm_unpackhi_epi32(lo01, lo23),
          _mm_unpacklo_epi32(hi01, hi23)};
}

// ---- the layouts ---------------------------------------------------------------

constexpr int Pow2(int n) { return n <= 1 ? 1 : n <= 2 ? 2 : n <= 4 ? 4 : n <= 8 ? 8 : 16; }

// A byte shuffle of 16-bit lanes: lane L (0..15) of the result takes lane
// source(L) (0..7) of its half, or 0 for -1.
struct Shuffle {
  alignas(32) int8_t bytes[32] = {};
};

template <class F>
constexpr Shuffle ShuffleOf(F source) {
  Shuffle s;
  for (int lane = 0; lane < 16; ++lane) {
    const int from = source(lane);
    s.bytes[2 * lane] = static_cast<int8_t>(from < 0 ? -128 : 2 * from);
    s.bytes[2 * lane + 1] = static_cast<int8_t>(from < 0 ? -128 : 2 * from + 1);
  }
  return s;
}

inline Wide Load(const Shuffle& s) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(s.bytes));
}

inline Half LoadHalf(const Fixed* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The inputs of a pattern in the layout of the input weights (lane i Hp +
// t of NV vectors holds input i, the lanes of inputs from nIn on 0), each
// prepared as a factor: x, its magnitude, c, d, unit (-1 where |x| = 1.00),
// negative (-1 where x < 0); bad: non-zero where an input lies beyond
// 1.00 in magnitude.
template <int NV, int Hp>
struct InputLanes {
  static constexpr Shuffle ByInput = ShuffleOf([](int lane) { return lane % 8 / Hp; });

  Wide x[NV], xm[NV], xUp[NV], xDown[NV], xUnit[NV], xNegative[NV];
  Wide bad = _mm256_setzero_si256();

  // mask: -1 in the lanes of the network's inputs.
  InputLanes(const Fixed* in, const Wide* mask) {
    const Wide hundred = _mm256_set1_epi16(100);
    for (int v = 0; v < NV; ++v) {
      const Wide loaded = _mm256_inserti128_si256(
          _mm256_castsi128_si256(LoadHalf(in + 16 * v / Hp)), LoadHalf(in + (16 * v + 8) / Hp), 1);
      x[v] = _mm256_and_si256(_mm256_shuffle_epi8(loaded, Load(ByInput)), mask[v]);
      xm[v] = _mm256_abs_epi16(x[v]);
      bad = _mm256_or_si256(bad, Above(xm[v], 100));
      xUp[v] = UpOf(xm[v]);
      xDown[v] = DownOf(xm[v]);
      xUnit[v] = _mm256_cmpeq_epi16(xm[v], hundred);
      xNegative[v] = _mm256_srai_epi16(x[v], 15);
    }
  }

  // The net inputs of the hidden cells from the input weights w, in lanes
  // 0..Hp-1: the small form while every input weight allows it.
  Half HiddenNets(const Wide* w) const {
    Wide wm[NV];
    Wide largest = _mm256_setzero_si256();
    for (int v = 0; v < NV; ++v) {
      wm[v] = _mm256_abs_epi16(w[v]);
      largest = _mm256_max_epu16(largest, wm[v]);
    }
    const Wide wideIn = Above(largest, SmallMagnitude);
    Wide sum = _mm256_setzero_si256();
    if (_mm256_testz_si256(wideIn, wideIn)) {
      for (int v = 0; v < NV; ++v) {
        sum =
            _mm256_add_epi16(sum, Product(wm[v], xUp[v], xUnit[v], _mm256_sign_epi16(w[v], x[v])));
      }
    } else {
      for (int v = 0; v < NV; ++v) {
        sum = _mm256_add_epi16(
            sum, ProductWideSigned(w[v], wm[v], xm[v], xDown[v], xUnit[v], xNegative[v], x[v]));
      }
    }
    Half net = _mm_add_epi16(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    if constexpr (Hp <= 4) net = _mm_add_epi16(net, _mm_srli_si128(net, 8));
    if constexpr (Hp <= 2) net = _mm_add_epi16(net, _mm_srli_si128(net, 4));
    if constexpr (Hp <= 1) net = _mm_add_epi16(net, _mm_srli_si128(net, 2));
    return net;
  }
};

// ---- the kernel ------------------------------------------------------------------
//
// Input weights: lane i Hp + t of the NV vectors (Hp = H rounded up to a
// power of two) holds the weight from input i to hidden cell t. Output
// weights: lane t Op + k of one vector holds the weight from hidden cell t
// to output k. Every other lane is 0 and stays 0: its products have an
// input, a hidden activation or a delta of 0 as a factor. The sums over a
// layer are halves folded onto each other.
template <int H, int O, int NV>
struct Kernel {
  static constexpr int Hp = Pow2(H), Op = Pow2(O);
  static constexpr int OutLanes = Hp * Op;
  static_assert(OutLanes <= 16 && NV >= 1 && NV <= 2);

  // Hidden cell t broadcast into the output layout, from lane t or t + 4.
  static constexpr Shuffle ByHidden =
      ShuffleOf([](int lane) { return lane < OutLanes ? lane / Op : -1; });
  static constexpr Shuffle ByHiddenHigh =
      ShuffleOf([](int lane) { return lane < OutLanes ? lane / Op + 4 : -1; });
  // Output k broadcast into the output layout.
  static constexpr Shuffle ByOutput =
      ShuffleOf([](int lane) { return lane < OutLanes ? lane % Op : -1; });
  // The sums at lanes t Op to lane t (each half its own t).
  static constexpr Shuffle Compact = ShuffleOf([](int lane) {
    const int t = lane % 8;
    const int at = t * Op - (lane < 8 ? 0 : 8);
    return at >= 0 && at < 8 ? at : -1;
  });
  // The hidden deltas into the input layout.
  static constexpr Shuffle ByHiddenIn = ShuffleOf([](int lane) { return lane % Hp; });

  static int Run(const Network& net, const Fixed* inputs, const Fixed* targets, int stride,
                 int count, Fixed rate, Fixed* sums, Fixed* outputs) {
    const int nIn = net.nIn;
    const int h0 = nIn + 1;
    Fixed* const weights = net.weights;
    const int ws = net.stride;

    alignas(32) Fixed inLanes[NV * 16] = {};
    alignas(32) Fixed outLanes[16] = {};
    for (int i = 0; i < nIn; ++i) {
      for (int t = 0; t < H; ++t) inLanes[i * Hp + t] = weights[(1 + i) * ws + h0 + t];
    }
    for (int t = 0; t < H; ++t) {
      for (int k = 0; k < O; ++k) outLanes[t * Op + k] = weights[(h0 + t) * ws + h0 + H + k];
    }
    Wide w[NV];
    for (int v = 0; v < NV; ++v) w[v] = _mm256_load_si256(reinterpret_cast<__m256i*>(inLanes) + v);
    Wide u = _mm256_load_si256(reinterpret_cast<__m256i*>(outLanes));

    // The lanes of inputs below nIn.
    Wide inputMask[NV];
    for (int v = 0; v < NV; ++v) {
      alignas(32) Fixed index[16];
      for (int lane = 0; lane < 16; ++lane) index[lane] = static_cast<Fixed>((16 * v + lane) / Hp);
      inputMask[v] = _mm256_cmpgt_epi16(_mm256_set1_epi16(static_cast<int16_t>(nIn)),
                                        _mm256_load_si256(reinterpret_cast<__m256i*>(index)));
    }
    alignas(16) Fixed outputLanes[8] = {};
    for (int k = 0; k < O; ++k) outputLanes[k] = -1;
    const Half outputMask = _mm_load_si128(reinterpret_cast<const __m128i*>(outputLanes));

    const int rateMagnitude = rate < 0 ? -rate : rate;
    const Wide rateSign = _mm256_set1_epi16(rate);
    const Wide rateUp = _mm256_set1_epi16(static_cast<int16_t>(Up(rateMagnitude)));
    const Wide rateUnit = _mm256_set1_epi16(rateMagnitude == 100 ? -1 : 0);
    const Wide rateM = _mm256_set1_epi16(static_cast<int16_t>(rateMagnitude));
    const Wide rateDown = _mm256_set1_epi16(static_cast<int16_t>(Down(rateMagnitude)));
    const Wide rateNegative = _mm256_set1_epi16(rate < 0 ? -1 : 0);
    const Wide hundred = _mm256_set1_epi16(100);
    const Half hundredHalf = _mm_set1_epi16(100);

    int k = 0;
    for (; k < count; ++k) {
      const Fixed* in = inputs + static_cast<long>(k) * stride;
      // The inputs in the input layout, prepared as factors.
      const InputLanes<NV, Hp> lanes(in, inputMask);
      const Wide* const x = lanes.x;
      const Wide* const xm = lanes.xm;
      const Wide* const xUp = lanes.xUp;
      const Wide* const xDown = lanes.xDown;
      const Wide* const xUnit = lanes.xUnit;
      const Wide* const xNegative = lanes.xNegative;
      const Wide bad = lanes.bad;

      // Net inputs of the hidden cells.
      const Half hidNet = lanes.HiddenNets(w);

      // Hidden activations (with their d and c) and slopes, the
      // activations broadcast into the output layout.
      Wide hidden, hiddenDown, hiddenUp;
      Half hidSlope, hidSlopeUp, hidSlopeDown;
      if constexpr (H <= 4) {
        const Looked e = LookUp<H>(hidNet);
        const Wide both = Both(e.vd);
        hidden = _mm256_shuffle_epi8(both, Load(ByHidden));
        hiddenDown = _mm256_shuffle_epi8(both, Load(ByHiddenHigh));
        hiddenUp = _mm256_shuffle_epi8(Both(e.cs), Load(ByHidden));
        hidSlope = _mm_srli_si128(e.cs, 8);
        hidSlopeUp = e.sc;
        hidSlopeDown = _mm_srli_si128(e.sc, 8);
      } else {
        const Looked e1 = LookUp<4>(hidNet);
        const Looked e2 = LookUp<H - 4>(_mm_srli_si128(hidNet, 8));
        hidden = _mm256_shuffle_epi8(Both(_mm_unpacklo_epi64(e1.vd, e2.vd)), Load(ByHidden));
        hiddenDown = _mm256_shuffle_epi8(Both(_mm_unpackhi_epi64(e1.vd, e2.vd)), Load(ByHidden));
        hiddenUp = _mm256_shuffle_epi8(Both(_mm_unpacklo_epi64(e1.cs, e2.cs)), Load(ByHidden));
        hidSlope = _mm_unpackhi_epi64(e1.cs, e2.cs);
        hidSlopeUp = _mm_unpacklo_epi64(e1.sc, e2.sc);
        hidSlopeDown = _mm_unpackhi_epi64(e1.sc, e2.sc);
      }
      const Wide hiddenUnit = _mm256_cmpeq_epi16(hidden, hundred);

      // Net inputs of the output cells (the activations are not negative),
      // the small form while every output weight allows it.
      const Wide um = _mm256_abs_epi16(u);
      const Wide wideOut = Above(um, SmallMagnitude);
      const bool smallOut = _mm256_testz_si256(wideOut, wideOut);
      const Wide outProducts = smallOut ? Product(um, hiddenUp, hiddenUnit, u)
                                        : ProductWide(um, hidden, hiddenDown, hiddenUnit, u);
      Half outNet;
      if constexpr (OutLanes > 8) {
        outNet = _mm_add_epi16(_mm256_castsi256_si128(outProducts),
                               _mm256_extracti128_si256(outProducts, 1));
      } else {
        outNet = _mm256_castsi256_si128(outProducts);
      }
      if constexpr (OutLanes >= 8 && Op <= 4)
        outNet = _mm_add_epi16(outNet, _mm_srli_si128(outNet, 8));
      if constexpr (OutLanes >= 4 && Op <= 2)
        outNet = _mm_add_epi16(outNet, _mm_srli_si128(outNet, 4));
      if constexpr (OutLanes >= 2 && Op <= 1)
        outNet = _mm_add_epi16(outNet, _mm_srli_si128(outNet, 2));

      // Output activations, deltas, their squares.
      const Looked out = LookUp<O>(outNet);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(outputs + static_cast<long>(k) * stride), out.vd);
      const Fixed* target = targets + static_cast<long>(k) * stride;
      const Half diff = _mm_and_si128(_mm_sub_epi16(LoadHalf(target), out.vd), outputMask);
      const Half diffM = _mm_abs_epi16(diff);
      Half badHalf = Above(diffM, SmallMagnitude);
      const Half delta =
          Product(diffM, out.sc, _mm_cmpeq_epi16(_mm_srli_si128(out.cs, 8), hundredHalf), diff);
      const Half deltaM = _mm_abs_epi16(delta);
      badHalf = _mm_or_si128(badHalf, Above(deltaM, 100));
      const Half deltaUp = UpOf(deltaM);
      const Half deltaDown = DownOf(deltaM);
      const Half deltaUnit = _mm_cmpeq_epi16(deltaM, hundredHalf);
      const Half squares = Product(deltaM, deltaUp, deltaUnit, deltaM);
      const uint64_t packed = static_cast<uint64_t>(_mm_cvtsi128_si64(squares));
      sums[k] = static_cast<Fixed>(packed + (packed >> 16) + (packed >> 32) + (packed >> 48));

      // Output deltas of 0 change nothing (every delta below and every
      // change is a product with them).
      if (_mm_testz_si128(delta, delta)) {
        if (!_mm256_testz_si256(bad, bad) || !_mm_testz_si128(badHalf, badHalf)) break;
        continue;
      }

      // Hidden deltas.
      const Wide deltaB = _mm256_shuffle_epi8(Both(delta), Load(ByOutput));
      const Wide deltaBM = _mm256_abs_epi16(deltaB);
      const Wide deltaBUnit = _mm256_cmpeq_epi16(deltaBM, hundred);
      Wide back;
      if (smallOut) {
        const Wide deltaBUp = _mm256_shuffle_epi8(Both(deltaUp), Load(ByOutput));
        back = Product(um, deltaBUp, deltaBUnit, _mm256_sign_epi16(u, deltaB));
      } else {
        const Wide deltaBDown = _mm256_shuffle_epi8(Both(deltaDown), Load(ByOutput));
        back = ProductWideSigned(u, um, deltaBM, deltaBDown, deltaBUnit,
                                 _mm256_srai_epi16(deltaB, 15), deltaB);
      }
      if constexpr (Op >= 2) back = _mm256_add_epi16(back, _mm256_srli_si256(back, 2));
      if constexpr (Op >= 4) back = _mm256_add_epi16(back, _mm256_srli_si256(back, 4));
      Half hidSum;
      if constexpr (Op == 1) {
        hidSum = _mm256_castsi256_si128(back);
      } else {
        const Wide compact = _mm256_shuffle_epi8(back, Load(Compact));
        hidSum = _mm256_castsi256_si128(compact);
        if constexpr (OutLanes > 8)
          hidSum = _mm_or_si128(hidSum, _mm256_extracti128_si256(compact, 1));
      }
      // The hidden deltas and the changes of the input weights in the
      // small form while the sums allow it (then |hidden delta| <= |sum|).
      const Half hidSumM = _mm_abs_epi16(hidSum);
      const Half wideSums = Above(hidSumM, SmallMagnitude);
      const Half hidSlopeUnit = _mm_cmpeq_epi16(hidSlope, hundredHalf);
      const bool smallSums = _mm_testz_si128(wideSums, wideSums);
      const Half hidDelta =
          smallSums ? Product(hidSumM, hidSlopeUp, hidSlopeUnit, hidSum)
                    : ProductWide(hidSumM, hidSlope, hidSlopeDown, hidSlopeUnit, hidSum);

      if (!_mm256_testz_si256(bad, bad) || !_mm_testz_si128(badHalf, badHalf)) break;

      // Weight changes: FixMul(rate, FixMul(delta, activation)).
      const Wide hidDeltaB = _mm256_shuffle_epi8(Both(hidDelta), Load(ByHiddenIn));
      const Wide hidDeltaBM = _mm256_abs_epi16(hidDeltaB);
      for (int v = 0; v < NV; ++v) {
        if (smallSums) {
          const Wide once =
              Product(hidDeltaBM, xUp[v], xUnit[v], _mm256_sign_epi16(hidDeltaB, x[v]));
          const Wide change =
              Product(_mm256_abs_epi16(once), rateUp, rateUnit, _mm256_sign_epi16(once, rateSign));
          w[v] = _mm256_add_epi16(w[v], change);
        } else {
          const Wide once = ProductWideSigned(hidDeltaB, hidDeltaBM, xm[v], xDown[v], xUnit[v],
                                              xNegative[v], x[v]);
          const Wide change = ProductWideSigned(once, _mm256_abs_epi16(once), rateM, rateDown,
                                                rateUnit, rateNegative, rateSign);
          w[v] = _mm256_add_epi16(w[v], change);
        }
      }
      const Wide once = Product(deltaBM, hiddenUp, hiddenUnit, deltaB);
      const Wide change =
          Product(_mm256_abs_epi16(once), rateUp, rateUnit, _mm256_sign_epi16(once, rateSign));
      u = _mm256_add_epi16(u, change);
    }

    for (int v = 0; v < NV; ++v) _mm256_store_si256(reinterpret_cast<__m256i*>(inLanes) + v, w[v]);
    _mm256_store_si256(reinterpret_cast<__m256i*>(outLanes), u);
    for (int i = 0; i < nIn; ++i) {
      for (int t = 0; t < H; ++t) weights[(1 + i) * ws + h0 + t] = inLanes[i * Hp + t];
    }
    for (int t = 0; t < H; ++t) {
      for (int k2 = 0; k2 < O; ++k2) weights[(h0 + t) * ws + h0 + H + k2] = outLanes[t * Op + k2];
    }
    return k;
  }
};

using RunFunction = int (*)(const Network&, const Fixed*, const Fixed*, int, int, Fixed, Fixed*,
                            Fixed*);

template <int H, int O, int NV>
constexpr RunFunction RunOf() {
  if constexpr (Pow2(H) * Pow2(O) <= 16) {
    return Kernel<H, O, NV>::Run;
  } else {
    return nullptr;
  }
}

template <int NV>
constexpr RunFunction RunTable[8][4] = {
    {RunOf<1, 1, NV>(), RunOf<1, 2, NV>(), RunOf<1, 3, NV>(), RunOf<1, 4, NV>()},
    {RunOf<2, 1, NV>(), RunOf<2, 2, NV>(), RunOf<2, 3, NV>(), RunOf<2, 4, NV>()},
    {RunOf<3, 1, NV>(), RunOf<3, 2, NV>(), RunOf<3, 3, NV>(), RunOf<3, 4, NV>()},
    {RunOf<4, 1, NV>(), RunOf<4, 2, NV>(), RunOf<4, 3, NV>(), RunOf<4, 4, NV>()},
    {RunOf<5, 1, NV>(), RunOf<5, 2, NV>(), RunOf<5, 3, NV>(), RunOf<5, 4, NV>()},
    {RunOf<6, 1, NV>(), RunOf<6, 2, NV>(), RunOf<6, 3, NV>(), RunOf<6, 4, NV>()},
    {RunOf<7, 1, NV>(), RunOf<7, 2, NV>(), RunOf<7, 3, NV>(), RunOf<7, 4, NV>()},
    {RunOf<8, 1, NV>(), RunOf<8, 2, NV>(), RunOf<8, 3, NV>(), RunOf<8, 4, NV>()}};

// ---- narrow hidden layers: the input weights in lanes, the rest in scalars --
//
// For networks of up to 7 hidden cells, whose weights are mostly input
// weights: those in lane i Hp + t of the NV vectors as in Kernel (formed by
// the same products), the output weights in scalars. The chain of a step
// is then one vector product and the folds of the sums, the hidden and
// output cells in scalars (no table entries put together in lanes, no
// deltas prepared in lanes), and the hidden deltas broadcast back into the
// lanes for the changes of the input weights. The scalar products take a
// factor of -0.99 .. 1.00 (the table's entries, the factor, the output
// deltas, checked).
template <int H, int O, int NV>
struct NarrowKernel {
  static constexpr int Hp = Pow2(H);
  static_assert(Hp <= 8 && O >= 1 && O <= 4 && NV >= 1 && NV <= 3);

  // The hidden deltas packed 16 bits each (t at bits 16 (t % 4) of number
  // t / 4) in every group of Hp lanes.
  static Wide Broadcast(const uint64_t* packed) {
    const Half h = _mm_cvtsi64_si128(static_cast<int64_t>(packed[0]));
    if constexpr (Hp == 1) return _mm256_broadcastw_epi16(h);
    if constexpr (Hp == 2) return _mm256_broadcastd_epi32(h);
    if constexpr (Hp == 4) return _mm256_broadcastq_epi64(h);
    return _mm256_broadcastsi128_si256(_mm_insert_epi64(h, static_cast<int64_t>(packed[1]), 1));
  }

  static int Run(const Network& net, const Fixed* inputs, const Fixed* targets, int stride,
                 int count, Fixed rate, Fixed* sums, Fixed* outputs) {
    const int nIn = net.nIn;
    const int h0 = nIn + 1;
    Fixed* const weights = net.weights;
    const int ws = net.stride;

    alignas(32) Fixed inLanes[NV * 16] = {};
    for (int i = 0; i < nIn; ++i) {
      for (int t = 0; t < H; ++t) inLanes[i * Hp + t] = weights[(1 + i) * ws + h0 + t];
    }
    Wide w[NV];
    for (int v = 0; v < NV; ++v) w[v] = _mm256_load_si256(reinterpret_cast<__m256i*>(inLanes) + v);
    int64_t u[H][O];
    for (int t = 0; t < H; ++t) {
      for (int k = 0; k < O; ++k) u[t][k] = weights[(h0 + t) * ws + h0 + H + k];
    }

    Wide inputMask[NV];
    for (int v = 0; v < NV; ++v) {
      alignas(32) Fixed index[16];
      for (int lane = 0; lane < 16; ++lane) {
        index[lane] = static_cast<Fixed>(lane % Hp < H ? (16 * v + lane) / Hp : 99);
      }
      inputMask[v] = _mm256_cmpgt_epi16(_mm256_set1_epi16(static_cast<int16_t>(nIn)),
                                        _mm256_load_si256(reinterpret_cast<__m256i*>(index)));
    }

    const int rateMagnitude = rate < 0 ? -rate : rate;
    const Wide rateSign = _mm256_set1_epi16(rate);
    const Wide rateUp = _mm256_set1_epi16(static_cast<int16_t>(Up(rateMagnitude)));
    const Wide rateUnit = _mm256_set1_epi16(rateMagnitude == 100 ? -1 : 0);
    const Wide rateM = _mm256_set1_epi16(static_cast<int16_t>(rateMagnitude));
    const Wide rateDown = _mm256_set1_epi16(static_cast<int16_t>(Down(rateMagnitude)));
    const Wide rateNegative = _mm256_set1_epi16(rate < 0 ? -1 : 0);
    const int64_t rateP = Prepared(rate);

    int k = 0;
    for (; k < count; ++k) {
      const Fixed* in = inputs + static_cast<long>(k) * stride;
      const InputLanes<NV, Hp> lanes(in, inputMask);
      const Wide* const x = lanes.x;
      const Wide* const xm = lanes.xm;
      const Wide* const xUp = lanes.xUp;
      const Wide* const xUnit = lanes.xUnit;
      const Wide bad = lanes.bad;

      // Net inputs of the hidden cells.
      const Half hidNet = lanes.HiddenNets(w);
      uint64_t packedNet[2];
      packedNet[0] = static_cast<uint64_t>(_mm_cvtsi128_si64(hidNet));
      if constexpr (Hp == 8) packedNet[1] = static_cast<uint64_t>(_mm_extract_epi64(hidNet, 1));

      // The hidden cells' activations and slopes as prepared factors.
      int64_t hidden[H], hiddenSlope[H];
      for (int t = 0; t < H; ++t) {
        const int s = static_cast<Fixed>(packedNet[t / 4] >> (16 * (t % 4)));
        const int low = s < 0 ? 0 : s;
        const int at = low > TableSize - 1 ? TableSize - 1 : low;
        hidden[t] = ValueM[at];
        hiddenSlope[t] = SlopeM[at];
      }

      // Output cells, their deltas (checked: -0.99 .. 1.00) and squares.
      const Fixed* target = targets + static_cast<long>(k) * stride;
      Fixed* out = outputs + static_cast<long>(k) * stride;
      int64_t delta[O];
      bool shortDeltas = true;
      int squares = 0;
      for (int o = 0; o < O; ++o) {
        int64_t s = 0;
        for (int t = 0; t < H; ++t) s += ScalarProduct(u[t][o], hidden[t]);
        const int low = static_cast<Fixed>(s) < 0 ? 0 : static_cast<Fixed>(s);
        const int at = low > TableSize - 1 ? TableSize - 1 : low;
        const Fixed value = seenValues[at];
        out[o] = value;
        const int64_t d = ScalarProduct(static_cast<Fixed>(target[o] - value), SlopeM[at]);
        delta[o] = d;
        shortDeltas = shortDeltas && ShortFactor(d);
        squares += static_cast<int>(ScalarProduct(d, Prepared(d)));
      }
      sums[k] = static_cast<Fixed>(squares);
      if (!shortDeltas || !_mm256_testz_si256(bad, bad)) break;

      // Hidden deltas, the changes of the output weights.
      uint64_t packedDelta[2] = {};
      bool smallDeltas = true;
      for (int t = 0; t < H; ++t) {
        int64_t back = 0;
        for (int o = 0; o < O; ++o) {
          back += ScalarProduct(delta[o], Prepared(u[t][o]));
          u[t][o] = static_cast<Fixed>(u[t][o] +
                                       ScalarProduct(ScalarProduct(delta[o], hidden[t]), rateP));
        }
        const int64_t hd = ScalarProduct(static_cast<Fixed>(back), hiddenSlope[t]);
        smallDeltas =
            smallDeltas && static_cast<uint64_t>(hd + SmallMagnitude) <= 2 * SmallMagnitude;
        packedDelta[t / 4] |= static_cast<uint64_t>(static_cast<uint16_t>(hd)) << (16 * (t % 4));
      }

      // Changes of the input weights: FixMul(rate, FixMul(delta, input)).
      const Wide hidDeltaB = Broadcast(packedDelta);
      const Wide hidDeltaBM = _mm256_abs_epi16(hidDeltaB);
      for (int v = 0; v < NV; ++v) {
        if (smallDeltas) {
          // Both products' magnitudes, then their signs: a magnitude of 0
          // where a sign is 0 (an input or a delta of 0).
          const Wide signs = _mm256_sign_epi16(_mm256_sign_epi16(hidDeltaB, x[v]), rateSign);
          const Wide change = _mm256_sign_epi16(
              Magnitude(Magnitude(hidDeltaBM, xUp[v], xUnit[v]), rateUp, rateUnit), signs);
          w[v] = _mm256_add_epi16(w[v], change);
        } else {
          const Wide once = ProductWideSigned(hidDeltaB, hidDeltaBM, xm[v], DownOf(xm[v]), xUnit[v],
                                              _mm256_srai_epi16(x[v], 15), x[v]);
          const Wide change = ProductWideSigned(once, _mm256_abs_epi16(once), rateM, rateDown,
                                                rateUnit, rateNegative, rateSign);
          w[v] = _mm256_add_epi16(w[v], change);
        }
      }
    }

    for (int v = 0; v < NV; ++v) _mm256_store_si256(reinterpret_cast<__m256i*>(inLanes) + v, w[v]);
    for (int i = 0; i < nIn; ++i) {
      for (int t = 0; t < H; ++t) weights[(1 + i) * ws + h0 + t] = inLanes[i * Hp + t];
    }
    for (int t = 0; t < H; ++t) {
      for (int o = 0; o < O; ++o) weights[(h0 + t) * ws + h0 + H + o] = static_cast<Fixed>(u[t][o]);
    }
    return k;
  }
};

constexpr int NarrowMaxHidden = 7;
constexpr int NarrowMaxOutputs = 4;

// The kernel where a network below 32 connections has more than twice as
// many inputs as outputs, null elsewhere.
template <int H, int O, int NV>
constexpr RunFunction NarrowRunOf() {
  if constexpr ((3 * O + 1) * H < 32) {
    return NarrowKernel<H, O, NV>::Run;
  } else {
    return nullptr;
  }
}

using NarrowRow = std::array<RunFunction, NarrowMaxOutputs>;
using NarrowBlock = std::array<NarrowRow, NarrowMaxHidden>;

template <int NV, int H, int... O>
constexpr NarrowRow NarrowRowOf(std::integer_sequence<int, O...>) {
  return {NarrowRunOf<H, O + 1, NV>()...};
}

template <int NV, int... H>
constexpr NarrowBlock NarrowBlockOf(std::integer_sequence<int, H...>) {
  return {NarrowRowOf<NV, H + 1>(std::make_integer_sequence<int, NarrowMaxOutputs>{})...};
}

// [vectors - 1][hidden - 1][outputs - 1].
constexpr std::array<NarrowBlock, 3> NarrowTable = {
    NarrowBlockOf<1>(std::make_integer_sequence<int, NarrowMaxHidden>{}),
    NarrowBlockOf<2>(std::make_integer_sequence<int, NarrowMaxHidden>{}),
    NarrowBlockOf<3>(std::make_integer_sequence<int, NarrowMaxHidden>{})};

// ---- many output weights: the output weights in lanes, the rest in scalars --
//
// For networks of few input weights and many output weights (3 to 16
// outputs): lane t Op + k of the NU vectors (Op = O rounded up to a power of
// two, 4, 8 or 16) holds the weight from hidden cell t to output k, formed
// by the products of Kernel; the input weights, the hidden cells and the
// output cells in scalars. The hidden cells' activations are broadcast into
// their groups of Op lanes (packed four to a 64-bit number), the output
// deltas into every group (the broadcast packs themselves repeat per group);
// the hidden sums are the groups folded. Every other lane is 0 and stays 0.
template <int I, int H, int O>
struct OutputKernel {
  static constexpr int Op = Pow2(O);
  static constexpr int PerVector = 16 / Op;  // hidden cells of a vector
  static constexpr int NU = (H + PerVector - 1) / PerVector;
  static_assert(O >= 3 && Op <= 16 && NU <= 4 && I >= 1);

  // Lane F of the table entry of each lane's hidden cell, from the entries
  // as Entries puts them together (one per half, or two per half for Op =
  // 4).
  template <int F>
  static constexpr Shuffle Field = ShuffleOf([](int lane) {
    return (Op == 4 ? lane % 8 / 4 * 4 : 0) + F;
  });
  // The sums at lanes g Op (g < PerVector) to lane g (each half its own g).
  static constexpr Shuffle Compact = ShuffleOf([](int lane) {
    const int g = lane % 8;
    const int at = g * Op - (lane < 8 ? 0 : 8);
    return at >= 0 && at < 8 ? at : -1;
  });

  // The table entries of the hidden cells of vector v (e: their entries'
  // addresses, PerVector of them): each half the entry of its cell, or the
  // first four lanes of the entries of its two cells.
  static Wide EntriesOf(const Entry* const* e) {
    auto at = [e](int g) { return _mm_load_si128(reinterpret_cast<const __m128i*>(e[g]->lanes)); };
    if constexpr (Op == 16) {
      return _mm256_broadcastsi128_si256(at(0));
    } else if constexpr (Op == 8) {
      return _mm256_inserti128_si256(_mm256_castsi128_si256(at(0)), at(1), 1);
    } else {
      return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi64(at(0), at(1))),
                                     _mm_unpacklo_epi64(at(2), at(3)), 1);
    }
  }

  // The output deltas packed four to a number, in every group of Op lanes.
  static Wide Deltas(const uint64_t* packed) {
    if constexpr (Op == 4) {
      return _mm256_broadcastq_epi64(_mm_cvtsi64_si128(static_cast<int64_t>(packed[0])));
    } else if constexpr (Op == 8) {
      return _mm256_broadcastsi128_si256(
          _mm_set_epi64x(static_cast<int64_t>(packed[1]), static_cast<int64_t>(packed[0])));
    } else {
      return _mm256_set_epi64x(static_cast<int64_t>(packed[3]), static_cast<int64_t>(packed[2]),
                               static_cast<int64_t>(packed[1]), static_cast<int64_t>(packed[0]));
    }
  }

  static int Run(const Network& net, const Fixed* inputs, const Fixed* targets, int stride,
                 int count, Fixed rate, Fixed* sums, Fixed* outputs) {
    constexpr int nIn = I;
    const int h0 = nIn + 1;
    Fixed* const weights = net.weights;
    const int ws = net.stride;

    int64_t w[I][H];
    for (int i = 0; i < nIn; ++i) {
      for (int t = 0; t < H; ++t) w[i][t] = weights[(1 + i) * ws + h0 + t];
    }
    alignas(32) Fixed outLanes[NU * 16] = {};
    for (int t = 0; t < H; ++t) {
      for (int k = 0; k < O; ++k) outLanes[t * Op + k] = weights[(h0 + t) * ws + h0 + H + k];
    }
    Wide u[NU];
    for (int v = 0; v < NU; ++v) u[v] = _mm256_load_si256(reinterpret_cast<__m256i*>(outLanes) + v);

    const int rateMagnitude = rate < 0 ? -rate : rate;
    const Wide rateSign = _mm256_set1_epi16(rate);
    const Wide rateUp = _mm256_set1_epi16(static_cast<int16_t>(Up(rateMagnitude)));
    const Wide rateUnit = _mm256_set1_epi16(rateMagnitude == 100 ? -1 : 0);
    const int64_t rateP = Prepared(rate);
    const Wide hundred = _mm256_set1_epi16(100);

    int k = 0;
    for (; k < count; ++k) {
      const Fixed* in = inputs + static_cast<long>(k) * stride;
      int64_t xM[I];
      bool shortInputs = true;
      for (int i = 0; i < nIn; ++i) {
        shortInputs = shortInputs && ShortFactor(in[i]);
        xM[i] = Prepared(in[i]);
      }
      // The hidden cells: slopes as prepared factors, activations (and
      // their c and d) packed for the lanes.
      int64_t hiddenSlope[H];
      const Entry* entry[NU * PerVector];
      for (int t = 0; t < NU * PerVector; ++t) entry[t] = &NoEntry;
      for (int t = 0; t < H; ++t) {
        int64_t s = 0;
        for (int i = 0; i < nIn; ++i) s += ScalarProduct(w[i][t], xM[i]);
        const int low = static_cast<Fixed>(s) < 0 ? 0 : static_cast<Fixed>(s);
        const int at = low > TableSize - 1 ? TableSize - 1 : low;
        hiddenSlope[t] = SlopeM[at];
        entry[t] = &Entries[at];
      }

      // Net inputs of the output cells (the activations are not negative).
      Wide hidden[NU], hiddenUp[NU], hiddenUnit[NU], um[NU], hiddenEntries[NU];
      Wide largest = _mm256_setzero_si256();
      for (int v = 0; v < NU; ++v) {
        hiddenEntries[v] = EntriesOf(entry + v * PerVector);
        hidden[v] = _mm256_shuffle_epi8(hiddenEntries[v], Load(Field<0>));
        hiddenUp[v] = _mm256_shuffle_epi8(hiddenEntries[v], Load(Field<2>));
        hiddenUnit[v] = _mm256_cmpeq_epi16(hidden[v], hundred);
        um[v] = _mm256_abs_epi16(u[v]);
        largest = _mm256_max_epu16(largest, um[v]);
      }
      const Wide wideOut = Above(largest, SmallMagnitude);
      const bool smallOut = _mm256_testz_si256(wideOut, wideOut);
      Wide sum = _mm256_setzero_si256();
      if (smallOut) {
        for (int v = 0; v < NU; ++v) {
          sum = _mm256_add_epi16(sum, Product(um[v], hiddenUp[v], hiddenUnit[v], u[v]));
        }
      } else {
        for (int v = 0; v < NU; ++v) {
          sum = _mm256_add_epi16(
              sum,
              ProductWide(um[v], hidden[v], _mm256_shuffle_epi8(hiddenEntries[v], Load(Field<1>)),
                          hiddenUnit[v], u[v]));
        }
      }
      uint64_t packedNet[4];
      if constexpr (Op == 16) {
        const Half lo = _mm256_castsi256_si128(sum), hi = _mm256_extracti128_si256(sum, 1);
        packedNet[0] = static_cast<uint64_t>(_mm_cvtsi128_si64(lo));
        packedNet[1] = static_cast<uint64_t>(_mm_extract_epi64(lo, 1));
        packedNet[2] = static_cast<uint64_t>(_mm_cvtsi128_si64(hi));
        packedNet[3] = static_cast<uint64_t>(_mm_extract_epi64(hi, 1));
      } else {
        Half half = _mm_add_epi16(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
        if constexpr (Op == 4) half = _mm_add_epi16(half, _mm_srli_si128(half, 8));
        packedNet[0] = static_cast<uint64_t>(_mm_cvtsi128_si64(half));
        packedNet[1] = static_cast<uint64_t>(_mm_extract_epi64(half, 1));
      }

      // Output cells, their deltas (checked: -0.99 .. 1.00) and squares.
      const Fixed* target = targets + static_cast<long>(k) * stride;
      Fixed* out = outputs + static_cast<long>(k) * stride;
      uint64_t packedDelta[4] = {};
      bool shortDeltas = shortInputs;
      int squares = 0;
      for (int o = 0; o < O; ++o) {
        const Fixed s = static_cast<Fixed>(packedNet[o / 4] >> (16 * (o % 4)));
        const int low = s < 0 ? 0 : s;
        const int at = low > TableSize - 1 ? TableSize - 1 : low;
        const Fixed v = seenValues[at];
        out[o] = v;
        const int64_t d = ScalarProduct(static_cast<Fixed>(target[o] - v), SlopeM[at]);
        shortDeltas = shortDeltas && ShortFactor(d);
        squares += static_cast<int>(ScalarProduct(d, Prepared(d)));
        packedDelta[o / 4] |= static_cast<uint64_t>(static_cast<uint16_t>(d)) << (16 * (o % 4));
      }
      sums[k] = static_cast<Fixed>(squares);
      if (!shortDeltas) break;

      // Hidden sums from the output weights, then their changes.
      const Wide delta = Deltas(packedDelta);
      const Wide deltaM = _mm256_abs_epi16(delta);
      const Wide deltaUp = UpOf(deltaM);
      const Wide deltaUnit = _mm256_cmpeq_epi16(deltaM, hundred);
      const Wide changeSign = _mm256_sign_epi16(delta, rateSign);
      Wide backs[NU];
      if (smallOut) {
        for (int v = 0; v < NU; ++v) {
          backs[v] = Product(um[v], deltaUp, deltaUnit, _mm256_sign_epi16(u[v], delta));
        }
      } else {
        const Wide deltaDown = DownOf(deltaM), deltaNegative = _mm256_srai_epi16(delta, 15);
        for (int v = 0; v < NU; ++v) {
          backs[v] =
              ProductWideSigned(u[v], um[v], deltaM, deltaDown, deltaUnit, deltaNegative, delta);
        }
      }
      uint64_t packedSums[NU];
      for (int v = 0; v < NU; ++v) {
        Wide back = backs[v];
        back = _mm256_add_epi16(back, _mm256_srli_si256(back, 2));
        back = _mm256_add_epi16(back, _mm256_srli_si256(back, 4));
        if constexpr (Op >= 8) back = _mm256_add_epi16(back, _mm256_srli_si256(back, 8));
        if constexpr (Op == 16) {
          packedSums[v] = static_cast<uint64_t>(_mm_cvtsi128_si32(
              _mm_add_epi16(_mm256_castsi256_si128(back), _mm256_extracti128_si256(back, 1))));
        } else {
          const Wide compact = _mm256_shuffle_epi8(back, Load(Compact));
          packedSums[v] = static_cast<uint64_t>(_mm_cvtsi128_si64(
              _mm_or_si128(_mm256_castsi256_si128(compact), _mm256_extracti128_si256(compact, 1))));
        }
        const Wide change = _mm256_sign_epi16(
            Magnitude(Magnitude(hidden[v], deltaUp, deltaUnit), rateUp, rateUnit), changeSign);
        u[v] = _mm256_add_epi16(u[v], change);
      }

      // Hidden deltas and the changes of the input weights.
      for (int t = 0; t < H; ++t) {
        const Fixed back = static_cast<Fixed>(packedSums[t / PerVector] >> (16 * (t % PerVector)));
        const int64_t hd = ScalarProduct(back, hiddenSlope[t]);
        for (int i = 0; i < nIn; ++i) {
          w[i][t] = static_cast<Fixed>(w[i][t] + ScalarProduct(ScalarProduct(hd, xM[i]), rateP));
        }
      }
    }

    for (int i = 0; i < nIn; ++i) {
      for (int t = 0; t < H; ++t) weights[(1 + i) * ws + h0 + t] = static_cast<Fixed>(w[i][t]);
    }
    for (int v = 0; v < NU; ++v) _mm256_store_si256(reinterpret_cast<__m256i*>(outLanes) + v, u[v]);
    for (int t = 0; t < H; ++t) {
      for (int o = 0; o < O; ++o) weights[(h0 + t) * ws + h0 + H + o] = outLanes[t * Op + o];
    }
    return k;
  }
};

// [hidden - 1][outputs - 3] for the counts of networks below 32 connections
// with one input (null elsewhere).
constexpr int OutputMaxHidden = 7;
constexpr int OutputMaxOutputs = 16;

constexpr int OutputMaxInputs = 3;

// The kernel for networks below 32 connections of at least twice as many
// outputs as inputs.
template <int I, int H, int O>
constexpr RunFunction OutputRunOf() {
  if constexpr ((I + O) * H < 32 && O >= 2 * I) {
    return OutputKernel<I, H, O>::Run;
  } else {
    return nullptr;
  }
}

using OutputRow = std::array<RunFunction, OutputMaxOutputs - 2>;
using OutputBlock = std::array<OutputRow, OutputMaxHidden>;

template <int I, int H, int... O>
constexpr OutputRow OutputRowOf(std::integer_sequence<int, O...>) {
  return {OutputRunOf<I, H, O + 3>()...};
}

template <int I, int... H>
constexpr OutputBlock OutputBlockOf(std::integer_sequence<int, H...>) {
  return {OutputRowOf<I, H + 1>(std::make_integer_sequence<int, OutputMaxOutputs - 2>{})...};
}

// [inputs - 1][hidden - 1][outputs - 3].
constexpr std::array<OutputBlock, OutputMaxInputs> OutputTable = {
    OutputBlockOf<1>(std::make_integer_sequence<int, OutputMaxHidden>{}),
    OutputBlockOf<2>(std::make_integer_sequence<int, OutputMaxHidden>{}),
    OutputBlockOf<3>(std::make_integer_sequence<int, OutputMaxHidden>{})};

// MulSmall and MulWide: the factor prepared in the lanes as the kernel
// prepares the inputs.
void MulBoth(Fixed a, const Fixed* b, Fixed* small, Fixed* wide, int count) {
  const Wide factor = _mm256_set1_epi16(a);
  const Wide r = _mm256_abs_epi16(factor);
  const Wide up = UpOf(r);
  const Wide down = DownOf(r);
  const Wide unit = _mm256_cmpeq_epi16(r, _mm256_set1_epi16(100));
  const Wide negative = _mm256_srai_epi16(factor, 15);
  for (int k = 0; k < count; k += 16) {
    alignas(32) Fixed lanes[16] = {};
    const int n = count - k < 16 ? count - k : 16;
    std::memcpy(lanes, b + k, sizeof(Fixed) * n);
    const Wide x = _mm256_load_si256(reinterpret_cast<__m256i*>(lanes));
    const Wide m = _mm256_abs_epi16(x);
    const Wide p = small != nullptr ? Product(m, up, unit, _mm256_sign_epi16(x, factor))
                                    : ProductWideSigned(x, m, r, down, unit, negative, factor);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), p);
    std::memcpy((small != nullptr ? small : wide) + k, lanes, sizeof(Fixed) * n);
  }
}

}  // namespace

bool Takes(int nIn, int nHid, int nOut) {
  return nIn >= 1 && nHid >= 1 && nHid <= 8 && nOut >= 1 && nOut <= 4 &&
         Pow2(nHid) * Pow2(nOut) <= 16 && nIn * Pow2(nHid) <= 32;
}

int LearnSeries(const Network& net, const Fixed* inputs, const Fixed* targets, int stride,
                int count, Fixed rate, Fixed* sums, Fixed* outputs) {
  if (rate < -100 || rate > 100 || count <= 0) return 0;
  if (!PrepareTable(net.valueTable, net.slopeTable)) return 0;
  const RunFunction run = net.nIn * Pow2(net.nHid) <= 16 ? RunTable<1>[net.nHid - 1][net.nOut - 1]
                                                         : RunTable<2>[net.nHid - 1][net.nOut - 1];
  return run(net, inputs, targets, stride, count, rate, sums, outputs);
}

bool TakesNarrow(int nIn, int nHid, int nOut) {
  return nIn >= 1 && nHid >= 1 && nHid <= NarrowMaxHidden && nOut >= 1 &&
         nOut <= NarrowMaxOutputs && nIn * Pow2(nHid) <= 48 &&
         NarrowTable[0][nHid - 1][nOut - 1] != nullptr;
}

int LearnSeriesNarrow(const Network& net, const Fixed* inputs, const Fixed* targets, int stride,
                      int count, Fixed rate, Fixed* sums, Fixed* outputs) {
  if (!ShortFactor(rate) || count <= 0) return 0;
  if (!PrepareTable(net.valueTable, net.slopeTable)) return 0;
  const int lanes = net.nIn * Pow2(net.nHid);
  const RunFunction run = NarrowTable[(lanes - 1) / 16][net.nHid - 1][net.nOut - 1];
  return run(net, inputs, targets, stride, count, rate, sums, outputs);
}

bool TakesOutputs(int nIn, int nHid, int nOut) {
  return nIn >= 1 && nIn <= OutputMaxInputs && nHid >= 1 && nHid <= OutputMaxHidden && nOut >= 3 &&
         nOut <= OutputMaxOutputs && OutputTable[nIn - 1][nHid - 1][nOut - 3] != nullptr;
}

int LearnSeriesOutputs(const Network& net, const Fixed* inputs, const Fixed* targets, int stride,
                       int count, Fixed rate, Fixed* sums, Fixed* outputs) {
  if (!ShortFactor(rate) || count <= 0) return 0;
  if (!PrepareTable(net.valueTable, net.slopeTable)) return 0;
  return OutputTable[net.nIn - 1][net.nHid - 1][net.nOut - 3](net, inputs, targets, stride, count,
                                                              rate, sums, outputs);
}

void MulScalar(Fixed a, const Fixed* b, Fixed* outputs, int count, bool prepareA) {
  for (int k = 0; k < count; ++k) {
    outputs[k] = static_cast<Fixed>(prepareA ? ScalarProduct(b[k], Prepared(a))
                                             : ScalarProduct(a, Prepared(b[k])));
  }
}

void MulSmall(Fixed a, const Fixed* b, Fixed* outputs, int count) {
  MulBoth(a, b, outputs, nullptr, count);
}

void MulWide(Fixed a, const Fixed* b, Fixed* outputs, int count) {
  MulBoth(a, b, nullptr, outputs, count);
}

void Reset() {
  prepared = false;
  usable = false;
}

}  // namespace DenseLanes

#if defined(__clang__)
#pragma clang attribute pop
#endif

#else  // not x86-64: FastEngine never calls the kernels

#include <cstdlib>

namespace DenseLanes {

bool Takes(int, int, int) { return false; }
bool TakesNarrow(int, int, int) { return false; }
int LearnSeriesNarrow(const Network&, const Fixed*, const Fixed*, int, int, Fixed, Fixed*, Fixed*) {
  std::abort();
}
int LearnSeries(const Network&, const Fixed*, const Fixed*, int, int, Fixed, Fixed*, Fixed*) {
  std::abort();
}
void MulSmall(Fixed, const Fixed*, Fixed*, int) { std::abort(); }
void MulScalar(Fixed, const Fixed*, Fixed*, int, bool) { std::abort(); }
bool TakesOutputs(int, int, int) { return false; }
int LearnSeriesOutputs(const Network&, const Fixed*, const Fixed*, int, int, Fixed, Fixed*,
                       Fixed*) {
  std::abort();
}
void MulWide(Fixed, const Fixed*, Fixed*, int) { std::abort(); }
void Reset() {}

}  // namespace DenseLanes

#endif
