#include "network/LaneKernels.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <array>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "network/NetGlobals.h"
#include "network/TransferTable.h"

// Everything below is AVX2 code; it runs only where FastEngine found AVX2.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC target("avx2")
#endif

namespace LaneKernels {

namespace {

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

// The kind of product a common factor makes.
enum Kind : uint8_t { KindZero, KindUnit, KindSmall, KindSmallNegative, KindLarge };

template <Kind K>
struct KindTag {
  static constexpr Kind kind = K;
};

// The one dispatch from the kind of a factor to the code made for it:
// calls f(KindTag<kind>{}) for every kind but zero, whose products are all
// 0 and which calls nothing.
template <class F>
inline void WithKind(Kind kind, F&& f) {
  switch (kind) {
    case KindZero:
      break;
    case KindUnit:
      f(KindTag<KindUnit>{});
      break;
    case KindSmall:
      f(KindTag<KindSmall>{});
      break;
    case KindSmallNegative:
      f(KindTag<KindSmallNegative>{});
      break;
    default:
      f(KindTag<KindLarge>{});
      break;
  }
}

template <int V>
struct VectorsTag {
  static constexpr int vectors = V;
};

// Calls f(VectorsTag<V>{}) with V = the 16-lane vectors that hold count
// entries (1 <= count <= 64).
template <class F>
inline void WithVectors(int count, F&& f) {
  switch ((count + Lanes - 1) / Lanes) {
    case 1:
      f(VectorsTag<1>{});
      break;
    case 2:
      f(VectorsTag<2>{});
      break;
    case 3:
      f(VectorsTag<3>{});
      break;
    default:
      f(VectorsTag<4>{});
      break;
  }
}

// A number prepared as the common factor of many products.
struct Factor {
  Fixed a = 0;
  Fixed qa = 0;    // trunc(a / 100)
  Fixed ra = 0;    // |a - 100 qa|, 0..99
  Fixed c = 0;     // floor(ra 2^16 / 100), as 16 unsigned bits
  Fixed cUp = 0;   // ceil(ra 2^16 / 100), as 16 unsigned bits
  Fixed sign = 1;  // sign of a - 100 qa (1 when 0)
  Kind kind = KindZero;
};

struct ReciprocalTable {
  Fixed c[100];
  Fixed up[100];
  constexpr ReciprocalTable() : c(), up() {
    for (int r = 0; r < 100; ++r) {
      c[r] = static_cast<Fixed>(static_cast<uint16_t>(r * 65536 / 100));
      up[r] = static_cast<Fixed>(static_cast<uint16_t>((r * 65536 + 99) / 100));
    }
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
  f.cUp = Reciprocals.up[magnitude];
  f.sign = ra < 0 ? Fixed{-1} : Fixed{1};
  f.kind = a == 0     ? KindZero
           : a == 100 ? KindUnit
           : qa != 0  ? KindLarge
           : a > 0    ? KindSmall
                      : KindSmallNegative;
  return f;
}

// 16 lanes of -1 followed by 16 of 0: a load at 16 - r has r leading lanes set.
alignas(32) const Fixed TailSource[2 * Lanes] = {-1, -1, -1, -1, -1, -1, -1, -1,
                                                 -1, -1, -1, -1, -1, -1, -1, -1};

inline __m256i Load(const Fixed* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

inline void Store(Fixed* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// Lanes 0..r-1 set (1 <= r <= 16).
inline __m256i TailMask(int r) { return Load(TailSource + Lanes - r); }

// Stores the lanes of v that are set in keep, the others of p unchanged.
inline void StoreKept(Fixed* p, __m256i v, __m256i keep) {
  Store(p, _mm256_blendv_epi8(Load(p), v, keep));
}

// The factor 100, hidden from the compiler: one multiplication is cheaper
// here than the shifts and additions it would make of it.
inline __m256i Hundred() {
  __m256i h = _mm256_set1_epi16(100);
  __asm__("" : "+x"(h));
  return h;
}

// trunc(x / 100) in every lane (checked for all 65536 values).
inline __m256i Div100(__m256i x) {
  const __m256i q = _mm256_srai_epi16(_mm256_mulhi_epi16(x, _mm256_set1_epi16(5243)), 3);
  return _mm256_sub_epi16(q, _mm256_srai_epi16(x, 15));
}

// FixMul of two vectors, lane by lane.
[[gnu::always_inline]] inline __m256i MulPair(__m256i a, __m256i b) {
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

// A Factor in all lanes.
struct Scalar {
  __m256i a, qa, ra, c, cUp, sign;
};

inline Scalar Broadcast(const Factor& f) {
  return {_mm256_set1_epi16(f.a), _mm256_set1_epi16(f.qa),  _mm256_set1_epi16(f.ra),
          _mm256_set1_epi16(f.c), _mm256_set1_epi16(f.cUp), _mm256_set1_epi16(f.sign)};
}

inline Scalar Broadcast(const Factors& f, int k) {
  return {_mm256_set1_epi16(f.value[k]),        _mm256_set1_epi16(f.quotient[k]),
          _mm256_set1_epi16(f.remainder[k]),    _mm256_set1_epi16(f.reciprocal[k]),
          _mm256_set1_epi16(f.reciprocalUp[k]), _mm256_set1_epi16(f.sign[k])};
}

// |trunc(ra b / 100)| with the sign of b (see the top of this file).
inline __m256i MulRemainder(const Scalar& s, __m256i b) {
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
inline __m256i MulBy(const Scalar& s, __m256i b) {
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

// floor(|f| B / 100) lane by lane for magnitudes B (0..32768, unsigned) and
// the prepared f of kind K (not KindLarge).
template <Kind K>
inline __m256i MulMagnitude(const Scalar& s, __m256i magnitude) {
  if constexpr (K == KindUnit) {
    return magnitude;
  } else {
    const __m256i estimate = _mm256_mulhi_epu16(magnitude, s.c);
    const __m256i rest = _mm256_sub_epi16(_mm256_mullo_epi16(magnitude, s.ra),
                                          _mm256_mullo_epi16(estimate, Hundred()));
    return _mm256_sub_epi16(estimate, _mm256_cmpgt_epi16(rest, _mm256_set1_epi16(99)));
  }
}

// floor(|f| B / 100) for magnitudes B of at most SmallMagnitude and the
// prepared f of kind K (not KindLarge), with one multiplication: with
// c' = ceil(|ra| 2^16 / 100) = |ra| 2^16 / 100 + e (0 <= e < 1) and
// |ra| B = 100 q + r (0 <= r <= 99),
//   B c' / 2^16 = q + r / 100 + B e / 2^16,
// and r / 100 + B e / 2^16 < 99 / 100 + 655 / 65536 < 1, so the floor is q.
constexpr int SmallMagnitude = 655;

template <Kind K>
inline __m256i MulSmallMagnitude(const Scalar& s, __m256i magnitude) {
  if constexpr (K == KindUnit) {
    return magnitude;
  } else {
    return _mm256_mulhi_epu16(magnitude, s.cUp);
  }
}

// FixMul(rate, FixMul(x, a)) lane by lane for the prepared a and rate of
// kinds KA and KR (not zero); m holds |x|. Small: every lane of m is at
// most SmallMagnitude (then so is |FixMul(x, a)| for |a| <= 100).
template <Kind KA, Kind KR, bool Small>
inline __m256i MulTwice(const Scalar& a, const Scalar& rate, __m256i x, __m256i m) {
  if constexpr (Small && KA != KindLarge && KR != KindLarge) {
    __m256i u = _mm256_sign_epi16(MulSmallMagnitude<KR>(rate, MulSmallMagnitude<KA>(a, m)), x);
    if constexpr ((KA == KindSmallNegative) != (KR == KindSmallNegative)) {
      u = _mm256_sub_epi16(_mm256_setzero_si256(), u);
    }
    return u;
  } else if constexpr (KA != KindLarge && KR != KindLarge) {
    // |a|, |rate| <= 100 (and not -100): no product saturates, so both are
    // formed on magnitudes and take the sign of x a rate at the end.
    __m256i u = _mm256_sign_epi16(MulMagnitude<KR>(rate, MulMagnitude<KA>(a, m)), x);
    if constexpr ((KA == KindSmallNegative) != (KR == KindSmallNegative)) {
      u = _mm256_sub_epi16(_mm256_setzero_si256(), u);
    }
    return u;
  } else {
    return MulBy<KR>(rate, MulBy<KA>(a, x));
  }
}

// Sum of the 16 lanes, modulo 2^16.
inline Fixed SumLanes(__m256i v) {
  __m128i s = _mm_add_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  s = _mm_add_epi16(s, _mm_shuffle_epi32(s, 0x4E));
  s = _mm_add_epi16(s, _mm_shuffle_epi32(s, 0xB1));
  s = _mm_add_epi16(s, _mm_shufflelo_epi16(s, 0xB1));
  return static_cast<Fixed>(_mm_extract_epi16(s, 0));
}

// ---- the blocks --------------------------------------------------------

// Lanes with a magnitude above SmallMagnitude (unsigned: |-32768| is 32768).
inline __m256i AboveSmall(__m256i magnitude) {
  return _mm256_cmpeq_epi16(_mm256_max_epu16(magnitude, _mm256_set1_epi16(SmallMagnitude + 1)),
                            magnitude);
}

// Whether the kind of every factor at..at+rowCount-1 is `most` or below.
inline bool FactorsAtMost(const Factors& factors, int at, int rowCount, Kind most) {
  for (int r = 0; r < rowCount; r += Lanes) {
    __m256i kind = Load(factors.kind + at + r);
    if (rowCount - r < Lanes) kind = _mm256_and_si256(kind, TailMask(rowCount - r));
    const __m256i above = _mm256_cmpgt_epi16(kind, _mm256_set1_epi16(most));
    if (!_mm256_testz_si256(above, above)) return false;
  }
  return true;
}

// Whether every factor at..at+rowCount-1 is 0, 1.00 or of kind small
// (0.01 .. 0.99): the factors of the one-multiplication rows below.
// Sets units to the rows whose factor is 1.00 (bit r for row r).
inline bool SmallFactors(const Factors& factors, int at, int rowCount, uint64_t& units) {
  units = 0;
  for (int r = 0; r < rowCount; r += Lanes) {
    __m256i kind = Load(factors.kind + at + r);
    const int rest = rowCount - r;
    if (rest < Lanes) kind = _mm256_and_si256(kind, TailMask(rest));
    const __m256i other = _mm256_cmpgt_epi16(kind, _mm256_set1_epi16(KindSmall));
    if (!_mm256_testz_si256(other, other)) return false;
    const __m256i unit = _mm256_cmpeq_epi16(kind, _mm256_set1_epi16(KindUnit));
    // Two bits per lane (its two bytes); rare, so taken apart one by one.
    const uint32_t bytes = static_cast<uint32_t>(_mm256_movemask_epi8(unit));
    for (int t = 0; bytes != 0 && t < Lanes; ++t) {
      if ((bytes >> (2 * t) & 1u) != 0) units |= uint64_t{1} << (r + t);
    }
  }
  return true;
}

// acc[v] += the products of the rows with their factors as SumRows forms
// them, for factors that SmallFactors accepts, without a branch per row:
// floor(|b| ceil(|a| 2^16 / 100) / 2^16) with the sign of b (the factor
// 1.00 has the reciprocal 0 here and its rows are added afterwards).
// FALSE, with acc changed, when a weight below count has a magnitude above
// SmallMagnitude: then the products must be formed in full.
template <int V>
bool SumSmallRows(const Factors& factors, int at, int rowCount, const Fixed* rows, int rowStride,
                  int count, uint64_t units, __m256i* acc) {
  __m256i big[V];  // the largest magnitudes; lanes beyond count masked at the end
  for (int v = 0; v < V; ++v) big[v] = _mm256_setzero_si256();
  for (int r = 0; r < rowCount; ++r) {
    const Fixed* w = rows + static_cast<long>(r) * rowStride;
    const __m256i c = _mm256_set1_epi16(factors.reciprocalUp[at + r]);
    for (int v = 0; v < V; ++v) {
      const __m256i b = Load(w + Lanes * v);
      const __m256i m = _mm256_abs_epi16(b);
      big[v] = _mm256_max_epu16(big[v], m);
      acc[v] = _mm256_add_epi16(acc[v], _mm256_sign_epi16(_mm256_mulhi_epu16(m, c), b));
    }
  }
  __m256i most = _mm256_and_si256(big[V - 1], TailMask(count - Lanes * (V - 1)));
  for (int v = 0; v < V - 1; ++v) most = _mm256_max_epu16(most, big[v]);
  if (!_mm256_testz_si256(AboveSmall(most), AboveSmall(most))) return false;
  for (; units != 0; units &= units - 1) {
    const Fixed* w = rows + static_cast<long>(__builtin_ctzll(units)) * rowStride;
    for (int v = 0; v < V; ++v) acc[v] = _mm256_add_epi16(acc[v], Load(w + Lanes * v));
  }
  return true;
}

// The same for any weights, in full: floor(|a| |b| / 100) from the
// estimate floor(|b| floor(|a| 2^16 / 100) / 2^16) and its remainder (see
// MulRemainder), with the sign of b; no factor's product saturates.
template <int V>
void SumSmallFactorRows(const Factors& factors, int at, int rowCount, const Fixed* rows,
                        int rowStride, uint64_t units, __m256i* acc) {
  const __m256i hundred = Hundred();
  const __m256i most = _mm256_set1_epi16(99);
  for (int r = 0; r < rowCount; ++r) {
    const Fixed* w = rows + static_cast<long>(r) * rowStride;
    const __m256i c = _mm256_set1_epi16(factors.reciprocal[at + r]);
    const __m256i ra = _mm256_set1_epi16(factors.remainder[at + r]);
    for (int v = 0; v < V; ++v) {
      const __m256i b = Load(w + Lanes * v);
      const __m256i m = _mm256_abs_epi16(b);
      const __m256i estimate = _mm256_mulhi_epu16(m, c);
      const __m256i rest =
          _mm256_sub_epi16(_mm256_mullo_epi16(m, ra), _mm256_mullo_epi16(estimate, hundred));
      const __m256i q = _mm256_sub_epi16(estimate, _mm256_cmpgt_epi16(rest, most));
      acc[v] = _mm256_add_epi16(acc[v], _mm256_sign_epi16(q, b));
    }
  }
  for (; units != 0; units &= units - 1) {
    const Fixed* w = rows + static_cast<long>(__builtin_ctzll(units)) * rowStride;
    for (int v = 0; v < V; ++v) acc[v] = _mm256_add_epi16(acc[v], Load(w + Lanes * v));
  }
}

// acc[v] := the sums of SumRowProducts in registers (lanes beyond count
// hold sums of whatever the rows hold there); returns whether the
// one-multiplication form gave them.
template <int V>
bool SumRowsInto(const Factors& factors, int at, int rowCount, const Fixed* rows, int rowStride,
                 int count, bool trySmall, __m256i* acc) {
  for (int v = 0; v < V; ++v) acc[v] = _mm256_setzero_si256();
  const __m256i tail = TailMask(count - Lanes * (V - 1));
  uint64_t units = 0;
  if (SmallFactors(factors, at, rowCount, units)) {
    bool small = false;
    if (trySmall)
      small = SumSmallRows<V>(factors, at, rowCount, rows, rowStride, count, units, acc);
    if (!small) {
      // A large weight: the products in full, still without a branch per row.
      for (int v = 0; v < V; ++v) acc[v] = _mm256_setzero_si256();
      SumSmallFactorRows<V>(factors, at, rowCount, rows, rowStride, units, acc);
    }
    return small;
  }
  // Factors of every kind: code for the kind of each row.
  for (int r = 0; r < rowCount; ++r) {
    const Fixed* w = rows + r * rowStride;
    const Kind kind = static_cast<Kind>(factors.kind[at + r]);
    WithKind(kind, [&](auto k) {
      const Scalar s = Broadcast(factors, at + r);
      if constexpr (k.kind == KindSmall || k.kind == KindSmallNegative) {
        // Rows of small weights take one multiplication per product.
        __m256i b[V], m[V];
        __m256i large = _mm256_setzero_si256();
        for (int v = 0; v < V; ++v) {
          b[v] = Load(w + Lanes * v);
          if (v == V - 1) b[v] = _mm256_and_si256(b[v], tail);  // lanes beyond count do not count
          m[v] = _mm256_abs_epi16(b[v]);
          large = _mm256_or_si256(large, AboveSmall(m[v]));
        }
        if (_mm256_testz_si256(large, large)) {
          for (int v = 0; v < V; ++v) {
            const __m256i p = _mm256_sign_epi16(MulSmallMagnitude<k.kind>(s, m[v]), b[v]);
            acc[v] =
                k.kind == KindSmall ? _mm256_add_epi16(acc[v], p) : _mm256_sub_epi16(acc[v], p);
          }
        } else {
          for (int v = 0; v < V; ++v) acc[v] = _mm256_add_epi16(acc[v], MulBy<k.kind>(s, b[v]));
        }
      } else {
        for (int v = 0; v < V; ++v) {
          acc[v] = _mm256_add_epi16(acc[v], MulBy<k.kind>(s, Load(w + Lanes * v)));
        }
      }
    });
  }
  return false;
}

template <int V>
bool SumRows(const Factors& factors, int at, int rowCount, const Fixed* rows, int rowStride,
             int count, Fixed* outputs, bool trySmall) {
  __m256i acc[V];
  const bool small = SumRowsInto<V>(factors, at, rowCount, rows, rowStride, count, trySmall, acc);
  // Lanes beyond count summed products of whatever the rows hold there.
  for (int v = 0; v < V - 1; ++v) Store(outputs + Lanes * v, acc[v]);
  StoreKept(outputs + Lanes * (V - 1), acc[V - 1], TailMask(count - Lanes * (V - 1)));
  return small;
}

// x[v] and m[v] hold the vector and its magnitudes, 0 beyond count.
template <Kind KR, int V, bool Small>
void UpdateRows(const Factors& factors, int at, int rowCount, Fixed* rows, int rowStride,
                const __m256i* x, const __m256i* m, const Scalar& rate) {
  for (int r = 0; r < rowCount; ++r) {
    Fixed* w = rows + r * rowStride;
    const Kind kind = static_cast<Kind>(factors.kind[at + r]);
    WithKind(kind, [&](auto k) {
      const Scalar a = Broadcast(factors, at + r);
      for (int v = 0; v < V; ++v) {
        // 0 beyond count: those entries stay.
        const __m256i u = MulTwice<k.kind, KR, Small>(a, rate, x[v], m[v]);
        Store(w + Lanes * v, _mm256_add_epi16(Load(w + Lanes * v), u));
      }
    });
  }
}

template <Kind KR, int V>
void UpdateRowsOf(const Factors& factors, int at, int rowCount, Fixed* rows, int rowStride,
                  const Fixed* vector, int count, const Scalar& rate, int rateMagnitude) {
  __m256i x[V], m[V];
  __m256i large = _mm256_setzero_si256();
  for (int v = 0; v < V; ++v) {
    x[v] = Load(vector + Lanes * v);
    if (v == V - 1) x[v] = _mm256_and_si256(x[v], TailMask(count - Lanes * v));
    m[v] = _mm256_abs_epi16(x[v]);
    // Unsigned: |-32768| is 32768.
    large = _mm256_or_si256(large, AboveSmall(m[v]));
  }
  __m256i any = x[0];
  for (int v = 1; v < V; ++v) any = _mm256_or_si256(any, x[v]);
  if (_mm256_testz_si256(any, any)) return;  // every change would be 0
  if constexpr (KR == KindSmall || KR == KindSmallNegative) {
    // Changes too small for hundredths: with factors of at most 1.00 in
    // magnitude, |FixMul(x, a)| <= |x|, and FixMul(rate, y) is 0 when
    // |rate| |y| < 100, so every change is 0 when each |x| <= 99 / |rate|
    // (|rate| is 1 .. 99 here).
    const __m256i above = _mm256_set1_epi16(static_cast<Fixed>(99 / rateMagnitude + 1));
    __m256i changes = _mm256_setzero_si256();
    for (int v = 0; v < V; ++v) {
      changes = _mm256_or_si256(changes, _mm256_cmpeq_epi16(_mm256_max_epu16(m[v], above), m[v]));
    }
    if (_mm256_testz_si256(changes, changes) &&
        FactorsAtMost(factors, at, rowCount, KindSmallNegative)) {
      return;
    }
  }
  if (_mm256_testz_si256(large, large)) {
    UpdateRows<KR, V, true>(factors, at, rowCount, rows, rowStride, x, m, rate);
  } else {
    UpdateRows<KR, V, false>(factors, at, rowCount, rows, rowStride, x, m, rate);
  }
}

// ceil(m 2^16 / 100) in every lane for magnitudes m <= 99, as
// PrepareFactors forms it.
inline __m256i ReciprocalUp(__m256i m) {
  const __m256i m36 = _mm256_mullo_epi16(m, _mm256_set1_epi16(36));
  const __m256i q36 = Div100(m36);
  return _mm256_sub_epi16(
      _mm256_add_epi16(_mm256_mullo_epi16(m, _mm256_set1_epi16(655)), q36),
      _mm256_cmpgt_epi16(_mm256_sub_epi16(m36, _mm256_mullo_epi16(q36, Hundred())),
                         _mm256_setzero_si256()));
}

template <int V>
void SumPairRows(const Fixed* vector, int count, const Fixed* rows, int rowStride, int rowCount,
                 Fixed* sums) {
  __m256i x[V], up[V];
  __m256i notSmall = _mm256_setzero_si256();
  for (int v = 0; v < V; ++v) {
    x[v] = Load(vector + Lanes * v);
    if (v == V - 1) x[v] = _mm256_and_si256(x[v], TailMask(count - Lanes * v));
    const __m256i m = _mm256_abs_epi16(x[v]);
    up[v] = ReciprocalUp(m);
    // |x| of 100 or more (unsigned: |-32768| is 32768) has a quotient.
    notSmall = _mm256_or_si256(notSmall,
                               _mm256_cmpeq_epi16(_mm256_max_epu16(m, _mm256_set1_epi16(100)), m));
  }
  const bool smallVector = _mm256_testz_si256(notSmall, notSmall);
  for (int r = 0; r < rowCount; ++r) {
    const Fixed* w = rows + static_cast<long>(r) * rowStride;
    __m256i b[V], mb[V];
    __m256i large = _mm256_setzero_si256();
    for (int v = 0; v < V; ++v) {
      b[v] = Load(w + Lanes * v);
      mb[v] = _mm256_abs_epi16(b[v]);
      large = _mm256_or_si256(large, AboveSmall(mb[v]));
    }
    __m256i sum = _mm256_setzero_si256();
    if (smallVector && _mm256_testz_si256(large, large)) {
      // Both small: one multiplication per product (|x| <= 99 takes the
      // place of the factor, |b| <= 655 of the magnitude), the sign of b x.
      for (int v = 0; v < V; ++v) {
        const __m256i p = _mm256_mulhi_epu16(mb[v], up[v]);
        sum = _mm256_add_epi16(sum, _mm256_sign_epi16(_mm256_sign_epi16(p, b[v]), x[v]));
      }
    } else {
      for (int v = 0; v < V; ++v) sum = _mm256_add_epi16(sum, MulPair(x[v], b[v]));
    }
    sums[r] = SumLanes(sum);
  }
}

}  // namespace

namespace {

// The 16 numbers of a as the factors at..at+15.
inline void PrepareVector(__m256i a, Factors& factors, int at) {
  const __m256i hundred = Hundred();
  const __m256i one = _mm256_set1_epi16(1);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i q = Div100(a);
  const __m256i r = _mm256_sub_epi16(a, _mm256_mullo_epi16(q, hundred));
  const __m256i magnitude = _mm256_abs_epi16(r);
  // floor(m 2^16 / 100) = 655 m + floor(36 m / 100), modulo 2^16; the
  // ceiling is one more unless 36 m is a multiple of 100.
  const __m256i m36 = _mm256_mullo_epi16(magnitude, _mm256_set1_epi16(36));
  const __m256i q36 = Div100(m36);
  const __m256i reciprocal =
      _mm256_add_epi16(_mm256_mullo_epi16(magnitude, _mm256_set1_epi16(655)), q36);
  const __m256i reciprocalUp = _mm256_sub_epi16(
      reciprocal,
      _mm256_cmpgt_epi16(_mm256_sub_epi16(m36, _mm256_mullo_epi16(q36, hundred)), zero));
  const __m256i sign = _mm256_or_si256(_mm256_srai_epi16(r, 15), one);
  __m256i kind = _mm256_blendv_epi8(_mm256_set1_epi16(KindSmallNegative),
                                    _mm256_set1_epi16(KindSmall), _mm256_cmpgt_epi16(a, zero));
  kind = _mm256_blendv_epi8(_mm256_set1_epi16(KindLarge), kind, _mm256_cmpeq_epi16(q, zero));
  kind = _mm256_blendv_epi8(kind, _mm256_set1_epi16(KindUnit), _mm256_cmpeq_epi16(a, hundred));
  kind = _mm256_andnot_si256(_mm256_cmpeq_epi16(a, zero), kind);
  Store(factors.value + at, a);
  Store(factors.quotient + at, q);
  Store(factors.remainder + at, magnitude);
  Store(factors.reciprocal + at, reciprocal);
  Store(factors.reciprocalUp + at, reciprocalUp);
  Store(factors.sign + at, sign);
  Store(factors.kind + at, kind);
}

}  // namespace

void PrepareFactors(const Fixed* values, int count, Factors& factors, int at) {
  for (int c = 0; c < count; c += Lanes) PrepareVector(Load(values + c), factors, at + c);
}

bool SumRowProducts(const Factors& factors, int at, int rowCount, const Fixed* rows, int rowStride,
                    int count, Fixed* outputs, bool trySmall) {
  bool small = false;
  WithVectors(count, [&](auto v) {
    small = SumRows<v.vectors>(factors, at, rowCount, rows, rowStride, count, outputs, trySmall);
  });
  return small;
}

void AddRowUpdates(const Factors& factors, int at, int rowCount, Fixed* rows, int rowStride,
                   const Fixed* vector, int count, Fixed rate) {
  const Factor f = MakeFactor(rate);
  const Scalar r = Broadcast(f);
  WithKind(f.kind, [&](auto kr) {
    WithVectors(count, [&](auto v) {
      UpdateRowsOf<kr.kind, v.vectors>(factors, at, rowCount, rows, rowStride, vector, count, r,
                                       f.ra);
    });
  });
}

void SumPairRows(const Fixed* vector, int count, const Fixed* rows, int rowStride, int rowCount,
                 Fixed* sums) {
  WithVectors(count, [&](auto v) {
    SumPairRows<v.vectors>(vector, count, rows, rowStride, rowCount, sums);
  });
}

void AddMaskedProducts(Fixed a, const Fixed* weights, const Fixed* mask, Fixed* sums, int count) {
  const Factor f = MakeFactor(a);
  const Scalar s = Broadcast(f);
  WithKind(f.kind, [&](auto k) {
    for (int t = 0; t < count; t += Lanes) {
      const __m256i p = _mm256_and_si256(MulBy<k.kind>(s, Load(weights + t)), Load(mask + t));
      Store(sums + t, _mm256_add_epi16(Load(sums + t), p));
    }
  });
}

Fixed SumMaskedPairProducts(const Fixed* deltas, const Fixed* weights, const Fixed* mask,
                            int count) {
  __m256i sum = _mm256_setzero_si256();
  for (int t = 0; t < count; t += Lanes) {
    const __m256i p = MulPair(Load(deltas + t), Load(weights + t));
    sum = _mm256_add_epi16(sum, _mm256_and_si256(p, Load(mask + t)));
  }
  return SumLanes(sum);
}

void AddMaskedUpdates(Fixed a, Fixed rate, const Fixed* deltas, const Fixed* mask, Fixed* weights,
                      int count) {
  const Factor fa = MakeFactor(a);
  const Factor fr = MakeFactor(rate);
  const Scalar sa = Broadcast(fa);
  const Scalar sr = Broadcast(fr);
  WithKind(fr.kind, [&](auto kr) {
    WithKind(fa.kind, [&](auto ka) {
      for (int t = 0; t < count; t += Lanes) {
        const __m256i x = MulBy<ka.kind>(sa, Load(deltas + t));
        const __m256i u = _mm256_and_si256(MulBy<kr.kind>(sr, x), Load(mask + t));
        Store(weights + t, _mm256_add_epi16(Load(weights + t), u));
      }
    });
  });
}

namespace {

// 16 entries of a table (or column) put together in a register: a vector
// load of what scalar stores have just written waits until they are done,
// and the next kernel reads these entries as vectors.
inline __m256i Assemble(const Fixed* p, const uint16_t* index, int stride) {
  auto at = [&](int t) {
    return static_cast<int>(p[index != nullptr ? index[t] : static_cast<long>(t) * stride]);
  };
  __m128i lo = _mm_cvtsi32_si128(at(0));
  __m128i hi = _mm_cvtsi32_si128(at(8));
  lo = _mm_insert_epi16(lo, at(1), 1);
  hi = _mm_insert_epi16(hi, at(9), 1);
  lo = _mm_insert_epi16(lo, at(2), 2);
  hi = _mm_insert_epi16(hi, at(10), 2);
  lo = _mm_insert_epi16(lo, at(3), 3);
  hi = _mm_insert_epi16(hi, at(11), 3);
  lo = _mm_insert_epi16(lo, at(4), 4);
  hi = _mm_insert_epi16(hi, at(12), 4);
  lo = _mm_insert_epi16(lo, at(5), 5);
  hi = _mm_insert_epi16(hi, at(13), 5);
  lo = _mm_insert_epi16(lo, at(6), 6);
  hi = _mm_insert_epi16(hi, at(14), 6);
  lo = _mm_insert_epi16(lo, at(7), 7);
  hi = _mm_insert_epi16(hi, at(15), 7);
  return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// The first n (0..16) entries of p in a register, 0 in the lanes beyond;
// nothing beyond them is read.
inline __m256i AssembleFirst(const Fixed* p, int n) {
  __m128i lo = _mm_setzero_si128();
  __m128i hi = _mm_setzero_si128();
  if (n > 0) lo = _mm_insert_epi16(lo, p[0], 0);
  if (n > 1) lo = _mm_insert_epi16(lo, p[1], 1);
  if (n > 2) lo = _mm_insert_epi16(lo, p[2], 2);
  if (n > 3) lo = _mm_insert_epi16(lo, p[3], 3);
  if (n > 4) lo = _mm_insert_epi16(lo, p[4], 4);
  if (n > 5) lo = _mm_insert_epi16(lo, p[5], 5);
  if (n > 6) lo = _mm_insert_epi16(lo, p[6], 6);
  if (n > 7) lo = _mm_insert_epi16(lo, p[7], 7);
  if (n > 8) hi = _mm_insert_epi16(hi, p[8], 0);
  if (n > 9) hi = _mm_insert_epi16(hi, p[9], 1);
  if (n > 10) hi = _mm_insert_epi16(hi, p[10], 2);
  if (n > 11) hi = _mm_insert_epi16(hi, p[11], 3);
  if (n > 12) hi = _mm_insert_epi16(hi, p[12], 4);
  if (n > 13) hi = _mm_insert_epi16(hi, p[13], 5);
  if (n > 14) hi = _mm_insert_epi16(hi, p[14], 6);
  if (n > 15) hi = _mm_insert_epi16(hi, p[15], 7);
  return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// table[x[t]] for the first n (1..15) lanes t of the indices x (0..300),
// 0 in the lanes beyond, the indices taken from the register.
inline __m256i LookUpFirst(const Fixed* table, __m256i x, int n) {
  const __m128i xlo = _mm256_castsi256_si128(x);
  const __m128i xhi = _mm256_extracti128_si256(x, 1);
  __m128i lo = _mm_setzero_si128();
  __m128i hi = _mm_setzero_si128();
  if (n > 0) lo = _mm_insert_epi16(lo, table[_mm_extract_epi16(xlo, 0)], 0);
  if (n > 1) lo = _mm_insert_epi16(lo, table[_mm_extract_epi16(xlo, 1)], 1);
  if (n > 2) lo = _mm_insert_epi16(lo, table[_mm_extract_epi16(xlo, 2)], 2);
  if (n > 3) lo = _mm_insert_epi16(lo, table[_mm_extract_epi16(xlo, 3)], 3);
  if (n > 4) lo = _mm_insert_epi16(lo, table[_mm_extract_epi16(xlo, 4)], 4);
  if (n > 5) lo = _mm_insert_epi16(lo, table[_mm_extract_epi16(xlo, 5)], 5);
  if (n > 6) lo = _mm_insert_epi16(lo, table[_mm_extract_epi16(xlo, 6)], 6);
  if (n > 7) lo = _mm_insert_epi16(lo, table[_mm_extract_epi16(xlo, 7)], 7);
  if (n > 8) hi = _mm_insert_epi16(hi, table[_mm_extract_epi16(xhi, 0)], 0);
  if (n > 9) hi = _mm_insert_epi16(hi, table[_mm_extract_epi16(xhi, 1)], 1);
  if (n > 10) hi = _mm_insert_epi16(hi, table[_mm_extract_epi16(xhi, 2)], 2);
  if (n > 11) hi = _mm_insert_epi16(hi, table[_mm_extract_epi16(xhi, 3)], 3);
  if (n > 12) hi = _mm_insert_epi16(hi, table[_mm_extract_epi16(xhi, 4)], 4);
  if (n > 13) hi = _mm_insert_epi16(hi, table[_mm_extract_epi16(xhi, 5)], 5);
  if (n > 14) hi = _mm_insert_epi16(hi, table[_mm_extract_epi16(xhi, 6)], 6);
  return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

}  // namespace

void CopyVector(const Fixed* source, int count, Fixed* outputs) {
  int k = 0;
  for (; k + Lanes <= count; k += Lanes) Store(outputs + k, Load(source + k));
  if (k < count) Store(outputs + k, AssembleFirst(source + k, count - k));
}

void LookUp(const Fixed* table, const Fixed* x, Fixed* outputs, int count) {
  alignas(32) uint16_t index[Lanes];
  for (int k = 0; k < count; k += Lanes) {
    const __m256i clamped = _mm256_min_epi16(_mm256_max_epi16(Load(x + k), _mm256_setzero_si256()),
                                             _mm256_set1_epi16(300));
    Store(reinterpret_cast<Fixed*>(index), clamped);
    if (count - k >= Lanes) {
      Store(outputs + k, Assemble(table, index, 0));
    } else {
      // A small part of a vector: its few entries cost less one by one.
      for (int t = 0; t < count - k; ++t) outputs[k + t] = table[index[t]];
    }
  }
}

void LookUpFactors(const Fixed* table, const Fixed* x, Fixed* outputs, int count, Factors& factors,
                   int at) {
  alignas(32) uint16_t index[Lanes];
  for (int k = 0; k < count; k += Lanes) {
    const __m256i clamped = _mm256_min_epi16(_mm256_max_epi16(Load(x + k), _mm256_setzero_si256()),
                                             _mm256_set1_epi16(300));
    Store(reinterpret_cast<Fixed*>(index), clamped);
    __m256i values;
    if (count - k >= Lanes) {
      values = Assemble(table, index, 0);
      Store(outputs + k, values);
    } else {
      for (int t = 0; t < count - k; ++t) outputs[k + t] = table[index[t]];
      // The factors from a register: a vector load of what the stores
      // above have just written would wait until they are done.
      values = LookUpFirst(table, clamped, count - k);
    }
    PrepareVector(values, factors, at + k);
  }
}

void GatherColumn(const Fixed* first, int stride, int count, Fixed* outputs) {
  const __m256i zero = _mm256_setzero_si256();
  for (int k = 0; k < count; k += Lanes) {
    if (count - k >= Lanes) {
      Store(outputs + k, Assemble(first + static_cast<long>(k) * stride, nullptr, stride));
    } else {
      // Only the entries below count are read.
      alignas(32) Fixed tail[Lanes] = {};
      for (int t = 0; t < count - k; ++t) tail[t] = first[static_cast<long>(k + t) * stride];
      Store(outputs + k, _mm256_blendv_epi8(zero, Assemble(tail, nullptr, 1), TailMask(count - k)));
    }
  }
}

namespace {

// The values and slopes of the table at the net inputs x (clamped to
// 0..300) in their first n (1..16) lanes, 0 in the lanes beyond.
[[gnu::always_inline]] inline void LookUpBoth(const SmallLayered& net, __m256i x, int n,
                                              __m256i& value, __m256i& slope) {
  const __m256i index =
      _mm256_min_epi16(_mm256_max_epi16(x, _mm256_setzero_si256()), _mm256_set1_epi16(300));
  if (n == Lanes) {
    alignas(32) uint16_t lanes[Lanes];
    Store(reinterpret_cast<Fixed*>(lanes), index);
    value = Assemble(net.valueTable, lanes, 0);
    slope = Assemble(net.slopeTable, lanes, 0);
  } else {
    value = LookUpFirst(net.valueTable, index, n);
    slope = LookUpFirst(net.slopeTable, index, n);
  }
}

}  // namespace

bool LearnSmallLayeredStep(SmallLayered& net, const Fixed* inputs, const Fixed* targets, Fixed rate,
                           Fixed& sum) {
  const int nIn = net.nIn, nHid = net.nHid, nOut = net.nOut;
  const int stride = net.stride;
  Fixed* const inputRows = net.weights + stride + net.firstHidden;  // row 1, first hidden cell
  Fixed* const hiddenRows = net.weights + static_cast<long>(net.firstHidden) * stride +
                            net.firstOutput;  // first hidden row, first output cell
  // The inputs as factors at 0.., the hidden activations at hiddenAt..
  constexpr int hiddenAt = MaxCount - Lanes;
  alignas(32) Factors factors;
  alignas(32) Fixed in[MaxCount];
  alignas(32) Fixed scratch[3][Lanes];

  // Forward: the inputs, read below nIn only, as factors.
  CopyVector(inputs, nIn, in);
  PrepareFactors(in, nIn, factors, 0);
  __m256i hiddenNet;
  net.smallInputs =
      SumRowsInto<1>(factors, 0, nIn, inputRows, stride, nHid, net.tryInputs, &hiddenNet);
  // The values and slopes of the hidden cells, 0 beyond nHid.
  __m256i hiddenValue, hiddenSlope;
  LookUpBoth(net, hiddenNet, nHid, hiddenValue, hiddenSlope);
  PrepareVector(hiddenValue, factors, hiddenAt);
  __m256i outputNet;
  net.smallHidden =
      SumRowsInto<1>(factors, hiddenAt, nHid, hiddenRows, stride, nOut, net.tryHidden, &outputNet);
  __m256i outputValue, outputSlope;
  LookUpBoth(net, outputNet, nOut, outputValue, outputSlope);
  if (net.outputs != nullptr)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(net.outputs), outputValue);

  // Output deltas (0 beyond nOut, where target, value and slope are 0) and
  // the sum of their squares.
  const __m256i outputDelta =
      MulPair(_mm256_sub_epi16(AssembleFirst(targets, nOut), outputValue), outputSlope);
  sum = SumLanes(MulPair(outputDelta, outputDelta));
  if (_mm256_testz_si256(outputDelta, outputDelta)) return false;

  // Hidden deltas: the rows of the hidden cells against the output deltas.
  Store(scratch[0], outputDelta);
  Fixed* sums = scratch[1];
  SumPairRows<1>(scratch[0], nOut, hiddenRows, stride, nHid, sums);
  const __m256i hiddenDelta = MulPair(AssembleFirst(sums, nHid), hiddenSlope);  // 0 beyond nHid
  if (rate == 0) return true;  // every change would be 0

  // Weight changes; 0 beyond the counts, where the deltas are 0.
  Store(scratch[2], hiddenDelta);
  const Factor f = MakeFactor(rate);
  const Scalar r = Broadcast(f);
  WithKind(f.kind, [&](auto kr) {
    UpdateRowsOf<kr.kind, 1>(factors, 0, nIn, inputRows, stride, scratch[2], nHid, r, f.ra);
    UpdateRowsOf<kr.kind, 1>(factors, hiddenAt, nHid, hiddenRows, stride, scratch[0], nOut, r,
                             f.ra);
  });
  return true;
}

namespace {

// ---- products of two vectors that fit in 16 bits -----------------------------
//
// A product a b that fits in 16 bits (-32768 .. 32767) is its low 16 bits
// divided by 100 (Div100 truncates as FixMul does; such a product never
// saturates). Whether it fits the lanes tell: the high half of the 32-bit
// product is then the sign of the low one.

// FixMul(a, b) lane by lane where a b fits in 16 bits.
inline __m256i MulFitting(__m256i a, __m256i b) { return Div100(_mm256_mullo_epi16(a, b)); }

// -1 in the lanes where a b fits in 16 bits.
inline __m256i Fitting(__m256i a, __m256i b) {
  return _mm256_cmpeq_epi16(_mm256_mulhi_epi16(a, b),
                            _mm256_srai_epi16(_mm256_mullo_epi16(a, b), 15));
}

inline bool AllSet(__m256i m) { return _mm256_testc_si256(m, _mm256_set1_epi16(-1)) != 0; }

// FixMul(a, b) lane by lane: MulFitting where every lane fits.
inline __m256i MulAny(__m256i a, __m256i b) {
  return AllSet(Fitting(a, b)) ? MulFitting(a, b) : MulPair(a, b);
}

// ---- packed rows: LearnSmallLayered ------------------------------------------
//
// A block of rows into W = 16 / G lanes each (G = 1, 2 or 4 rows per
// vector): vector p, lane g W + t holds row G p + g, column t; every lane
// outside the network is 0 and stays 0 (its factor or its delta is 0). The
// factor of each row is spread over the lanes of its row by one byte
// shuffle from the eight rows of a half vector put into both halves; the
// sums of a vector's G rows are folded together at the end.

// The byte shuffles of G rows per vector: control j puts the word G j + g
// of each 128-bit half into the lanes of row g.
struct Controls {
  alignas(32) int8_t bytes[8][32];
  constexpr explicit Controls(int groups) : bytes() {
    const int width = Lanes / groups;
    for (int j = 0; j < 8 / groups; ++j) {
      for (int b = 0; b < 32; ++b) {
        bytes[j][b] = static_cast<int8_t>(2 * (groups * j + b / 2 % Lanes / width) + b % 2);
      }
    }
  }
};
template <int G>
constexpr Controls ControlsOf{G};

// Whether every lane of v is at most `most` (unsigned).
inline bool LanesAtMost(__m256i v, Fixed most) {
  const __m256i above =
      _mm256_cmpgt_epi16(_mm256_xor_si256(v, _mm256_set1_epi16(-32768)),
                         _mm256_set1_epi16(static_cast<Fixed>(static_cast<int>(most) - 32768)));
  return _mm256_testz_si256(above, above) != 0;
}

// Numbers prepared as the factors of many products, one vector of 16 per
// 16 of them: a; for |a| <= 0.99 the magnitude |a| (ra), floor(|a| 2^16 /
// 100) (c) and its ceiling (up), 0 for |a| = 1.00, where unit is set and
// the products take the other factor itself; whether every |a| is at most
// 1.00 (then the products below need no full product), whether some |a| is
// 1.00 and whether some a is negative.
struct LaneSet {
  __m256i a[3], ra[3], c[3], up[3], unit[3];
  bool small = false, units = false, negative = false;
};

// A LaneSet fits an entry of InputFactors::factors.
static_assert(sizeof(LaneSet) <= InputFactors::Bytes && alignof(LaneSet) <= 32);

// The rest of f from the numbers already in f.a[0..vectors-1].
inline void PrepareOwnLanes(int vectors, LaneSet& f) {
  const __m256i hundred = _mm256_set1_epi16(100);
  __m256i most = _mm256_setzero_si256(), units = most, signs = most;
  for (int v = 0; v < vectors; ++v) {
    const __m256i magnitude = _mm256_abs_epi16(f.a[v]);
    const __m256i unit = _mm256_cmpeq_epi16(magnitude, hundred);
    const __m256i m = _mm256_andnot_si256(unit, magnitude);
    // For m <= 99: floor(m 2^16 / 100) = 655 m + floor(36 m / 100), and
    // floor(36 m / 100) = floor(m 23593 / 2^16): 23593 / 2^16 exceeds 36 /
    // 100 by 4 / 6553600, so m 23593 / 2^16 exceeds 36 m / 100 by less
    // than 99 4 / 6553600 < 0.0001, while the fraction of 36 m / 100 = 9 m
    // / 25 is a multiple of 1 / 25, never more than 24 / 25: the floor is
    // the same. The ceiling is one more unless m 2^16 is a multiple of
    // 100: with c = floor(m 2^16 / 100), 100 c = m 2^16 - r, r = m 2^16
    // mod 100 (0..99), so -100 c modulo 2^16 is r itself, above 0 exactly
    // when the ceiling is c + 1.
    const __m256i q36 = _mm256_mulhi_epu16(m, _mm256_set1_epi16(23593));
    const __m256i c = _mm256_add_epi16(_mm256_mullo_epi16(m, _mm256_set1_epi16(655)), q36);
    f.unit[v] = unit;
    f.ra[v] = m;
    f.c[v] = c;
    f.up[v] = _mm256_sub_epi16(c, _mm256_cmpgt_epi16(_mm256_mullo_epi16(c, _mm256_set1_epi16(-100)),
                                                     _mm256_setzero_si256()));
    most = _mm256_max_epu16(most, magnitude);
    units = _mm256_or_si256(units, unit);
    signs = _mm256_or_si256(signs, f.a[v]);
  }
  f.small = LanesAtMost(most, 100);
  f.units = !_mm256_testz_si256(units, units);
  f.negative = (_mm256_movemask_epi8(signs) & static_cast<int>(0xAAAAAAAAu)) != 0;
}

inline void PrepareLanes(const __m256i* x, int vectors, LaneSet& f) {
  for (int v = 0; v < vectors; ++v) f.a[v] = x[v];
  PrepareOwnLanes(vectors, f);
}

// Forgets what store holds when it was made for another input count.
inline void KeepFor(InputFactors& store, int nIn) {
  if (store.inputs != nIn) {
    store.inputs = nIn;
    store.made = 0;
  }
}

// The inputs a[0..vectors-1] of pattern k of a series (0 from nIn on) as
// factors: those in store where it holds them for the same inputs, else
// made in own, or in store (for the next series) unless it is null.
inline const LaneSet& InputLanes(InputFactors* store, int k, const __m256i* a, int vectors,
                                 LaneSet& own) {
  LaneSet* made = &own;
  if (store != nullptr && k < InputFactors::Patterns) {
    Fixed* values = store->values[k];
    if ((store->made >> k) & 1u) {
      __m256i differ = _mm256_setzero_si256();
      for (int v = 0; v < vectors; ++v)
        differ = _mm256_or_si256(differ, _mm256_xor_si256(a[v], Load(values + Lanes * v)));
      if (_mm256_testz_si256(differ, differ))
        return *std::launder(reinterpret_cast<const LaneSet*>(store->factors[k]));
    }
    made = new (store->factors[k]) LaneSet;
    for (int v = 0; v < vectors; ++v) Store(values + Lanes * v, a[v]);
    store->made |= 1u << k;
  }
  PrepareLanes(a, vectors, *made);
  return *made;
}

// The factors of one vector of a block, spread over the lanes of its rows.
struct Row {
  __m256i a, ra, c, up, unit;
};

// FixMul(a, b) lane by lane for |a| <= 100 and |b| <= SmallMagnitude with
// one multiplication: m = |b| (see MulSmallMagnitude); the sign of b, and
// of a where Negative.
template <bool Units, bool Negative>
inline __m256i ShortProduct(__m256i m, __m256i b, const Row& f) {
  __m256i q = _mm256_mulhi_epu16(m, f.up);
  if constexpr (Units) q = _mm256_add_epi16(q, _mm256_and_si256(m, f.unit));
  q = _mm256_sign_epi16(q, b);
  if constexpr (Negative) q = _mm256_sign_epi16(q, f.a);
  return q;
}

// The same for any b, where no a is -1.00 (whose product with -327.68
// saturates): the estimate floor(|b| c / 2^16) and its remainder (see
// MulRemainder).
template <bool Units, bool Negative>
inline __m256i FullWeightProduct(__m256i m, __m256i b, const Row& f) {
  const __m256i estimate = _mm256_mulhi_epu16(m, f.c);
  const __m256i rest =
      _mm256_sub_epi16(_mm256_mullo_epi16(m, f.ra), _mm256_mullo_epi16(estimate, Hundred()));
  __m256i q = _mm256_sub_epi16(estimate, _mm256_cmpgt_epi16(rest, _mm256_set1_epi16(99)));
  if constexpr (Units) q = _mm256_add_epi16(q, _mm256_and_si256(m, f.unit));
  q = _mm256_sign_epi16(q, b);
  if constexpr (Negative) q = _mm256_sign_epi16(q, f.a);
  return q;
}

// Whether FullWeightProduct takes the factors of set (none is -1.00: with
// units and signs both, MulPair forms the products).
inline bool FullWeightForm(const LaneSet& set) { return set.small && !(set.units && set.negative); }

template <bool B>
using Flag = std::integral_constant<bool, B>;

// Calls f(units, negative) with the constants for the factors of set:
// without units and signs, with units, with both.
template <class F>
inline void WithShortForm(const LaneSet& set, F&& f) {
  if (set.negative) {
    f(Flag<true>{}, Flag<true>{});
  } else if (set.units) {
    f(Flag<true>{}, Flag<false>{});
  } else {
    f(Flag<false>{}, Flag<false>{});
  }
}

// body(p, row) for the vectors p.. of the 8 rows in source (a half vector
// in both halves), as far as vectors; returns the next p.
template <int G, class F>
inline int ForHalf(const Row& source, int p, int vectors, F&& body) {
#pragma GCC unroll 8
  for (int j = 0; j < 8 / G; ++j) {
    if (p == vectors) break;
    const __m256i control = Load(reinterpret_cast<const Fixed*>(ControlsOf<G>.bytes[j]));
    const Row row = {
        _mm256_shuffle_epi8(source.a, control), _mm256_shuffle_epi8(source.ra, control),
        _mm256_shuffle_epi8(source.c, control), _mm256_shuffle_epi8(source.up, control),
        _mm256_shuffle_epi8(source.unit, control)};
    body(p, row);
    ++p;
  }
  return p;
}

// Calls body(p, row) for the vectors p = 0..vectors-1 of a block of G rows
// per vector, with the factors of their rows spread over the rows' lanes.
template <int G, class F>
inline void ForRows(const LaneSet& f, int vectors, F&& body) {
  int p = 0;
  for (int v = 0; p < vectors; ++v) {
    const Row low = {
        _mm256_permute4x64_epi64(f.a[v], 0x44), _mm256_permute4x64_epi64(f.ra[v], 0x44),
        _mm256_permute4x64_epi64(f.c[v], 0x44), _mm256_permute4x64_epi64(f.up[v], 0x44),
        _mm256_permute4x64_epi64(f.unit[v], 0x44)};
    p = ForHalf<G>(low, p, vectors, body);
    if (p == vectors) break;
    const Row high = {
        _mm256_permute4x64_epi64(f.a[v], 0xEE), _mm256_permute4x64_epi64(f.ra[v], 0xEE),
        _mm256_permute4x64_epi64(f.c[v], 0xEE), _mm256_permute4x64_epi64(f.up[v], 0xEE),
        _mm256_permute4x64_epi64(f.unit[v], 0xEE)};
    p = ForHalf<G>(high, p, vectors, body);
  }
}

// The factors of vector v of set in their own lanes.
inline Row LanesOf(const LaneSet& f, int v) {
  return {f.a[v], f.ra[v], f.c[v], f.up[v], f.unit[v]};
}

// The sums of a vector's G rows, in lanes 0..W-1.
template <int G>
inline __m256i Fold(__m256i acc) {
  if constexpr (G == 1) {
    return acc;
  } else {
    const __m256i s = _mm256_add_epi16(acc, _mm256_permute2x128_si256(acc, acc, 0x01));
    if constexpr (G == 2) return s;
    return _mm256_add_epi16(s, _mm256_shuffle_epi32(s, 0x4E));
  }
}

// The W numbers in lanes 0..W-1 of x in the lanes of each of G rows.
template <int G>
inline __m256i Spread(__m256i x) {
  if constexpr (G == 1) return x;
  if constexpr (G == 2) return _mm256_permute4x64_epi64(x, 0x44);
  return _mm256_permute4x64_epi64(x, 0x00);
}

constexpr int RetryAfter = 64;

constexpr int UnitMagnitude = 100;
constexpr int FitMagnitude = 327;  // 1.00 x 3.27 fits in 16 bits

// body(p, spread) for the vectors p.. of the 8 rows in source (a half
// vector in both halves), as far as vectors, spread holding the number of
// each row in the row's lanes; returns the next p.
template <int G, class F>
inline int ForHalfOfLanes(__m256i source, int p, int vectors, F&& body) {
#pragma GCC unroll 8
  for (int j = 0; j < 8 / G; ++j) {
    if (p == vectors) break;
    body(p,
         _mm256_shuffle_epi8(source, Load(reinterpret_cast<const Fixed*>(ControlsOf<G>.bytes[j]))));
    ++p;
  }
  return p;
}

// body(p, spread) for the vectors p = 0..vectors-1 of a block of G rows per
// vector, spread holding the numbers of x (row r in lane r) in the lanes of
// the vector's rows.
template <int G, class F>
inline void ForRowsOfLanes(__m256i x, int vectors, F&& body) {
  const int p = ForHalfOfLanes<G>(_mm256_permute4x64_epi64(x, 0x44), 0, vectors, body);
  if (p < vectors) ForHalfOfLanes<G>(_mm256_permute4x64_epi64(x, 0xEE), p, vectors, body);
}

// The sums of ForwardBlock for factors x of at most 1.00 where every
// weight of the block is at most FitMagnitude: each product fits in 16
// bits and is its low half divided by 100 (MulFitting), with no factors
// prepared. Returns false, and leaves sums, where some weight is larger.
template <int G, int N>
[[gnu::always_inline]] inline bool ForwardFitting(__m256i x, const Fixed* block, int count,
                                                  __m256i& sums) {
  const int vectors = N > 0 ? N : count;
  __m256i most = _mm256_setzero_si256(), acc = most;
  ForRowsOfLanes<G>(x, vectors, [&](int p, __m256i a) {
    const __m256i b = Load(block + Lanes * p);
    most = _mm256_max_epu16(most, _mm256_abs_epi16(b));
    acc = _mm256_add_epi16(acc, MulFitting(a, b));
  });
  if (!LanesAtMost(most, FitMagnitude)) return false;
  sums = Fold<G>(acc);
  return true;
}

// The sums of the rows' products with their factors into lanes 0..W-1
// (beyond: sums of the lanes outside the network, or copies). wait: the
// one-multiplication form is not tried while it is above 0 (and counted
// down); a block with a weight above SmallMagnitude sets it. small := the
// sums came from that form (every weight of the block is small). N: the
// count of vectors as a constant (0: count).
template <int G, int N>
__m256i ForwardBlock(const LaneSet& f, const Fixed* block, int count, int& wait, bool& small) {
  const int vectors = N > 0 ? N : count;
  small = false;
  __m256i acc = _mm256_setzero_si256();
  if (f.small) {
    if (wait > 0) {
      --wait;
    } else {
      __m256i most = _mm256_setzero_si256();
      WithShortForm(f, [&](auto units, auto negative) {
        ForRows<G>(f, vectors, [&](int p, const Row& row) {
          const __m256i b = Load(block + Lanes * p);
          const __m256i m = _mm256_abs_epi16(b);
          most = _mm256_max_epu16(most, m);
          acc = _mm256_add_epi16(
              acc, ShortProduct<decltype(units)::value, decltype(negative)::value>(m, b, row));
        });
      });
      if (LanesAtMost(most, SmallMagnitude)) {
        small = true;
        return Fold<G>(acc);
      }
      wait = RetryAfter;
      acc = _mm256_setzero_si256();
    }
  }
  if (FullWeightForm(f)) {
    WithShortForm(f, [&](auto units, auto negative) {
      ForRows<G>(f, vectors, [&](int p, const Row& row) {
        const __m256i b = Load(block + Lanes * p);
        acc = _mm256_add_epi16(acc,
                               FullWeightProduct<decltype(units)::value, decltype(negative)::value>(
                                   _mm256_abs_epi16(b), b, row));
      });
    });
  } else {
    ForRows<G>(f, vectors, [&](int p, const Row& row) {
      acc = _mm256_add_epi16(acc, MulPair(row.a, Load(block + Lanes * p)));
    });
  }
  return Fold<G>(acc);
}

// The rate of the weight changes: rate itself, and for 0.01 .. 1.00 the
// short form's reciprocal ceil(rate 2^16 / 100) (0 for 1.00, which takes
// the other factor itself) and the largest |FixMul(d, a)| whose change is
// 0 (for 0.01 .. 0.99).
struct RateForm {
  __m256i rate, up;
  Row factor;  // the rate as the factor of FullWeightProduct
  bool shortForm = false, unit = false;
  Fixed quiet = 0;
};

inline RateForm MakeRateForm(Fixed rate) {
  RateForm r;
  r.rate = _mm256_set1_epi16(rate);
  r.shortForm = rate >= 1 && rate <= 100;
  r.unit = rate == 100;
  r.up = _mm256_set1_epi16(r.shortForm && !r.unit ? Reciprocals.up[rate] : Fixed{0});
  r.quiet = r.shortForm && !r.unit ? static_cast<Fixed>(99 / rate) : Fixed{-1};
  const __m256i x = r.rate;
  LaneSet f;
  PrepareLanes(&x, 1, f);
  r.factor = LanesOf(f, 0);
  return r;
}

enum class UpdateKind { None, Short, FullDelta, Full };

// How the changes FixMul(rate, FixMul(d, a)) are formed for the deltas d
// (magnitudes m) and the factors of f: not at all when every change is 0
// (with |a| <= 1.00, |FixMul(d, a)| <= |d|, and FixMul(rate, y) is 0 while
// |rate| |y| < 100), in the short form where every |d| is at most
// SmallMagnitude (then so is |FixMul(d, a)|), else in full.
inline UpdateKind ChooseUpdate(const LaneSet& f, __m256i d, __m256i m, const RateForm& r) {
  if (_mm256_testz_si256(d, d)) return UpdateKind::None;
  if (!f.small) return UpdateKind::Full;
  if (r.quiet >= 0 && LanesAtMost(m, r.quiet)) return UpdateKind::None;
  if (!r.shortForm) return UpdateKind::Full;
  if (LanesAtMost(m, SmallMagnitude)) return UpdateKind::Short;
  return FullWeightForm(f) ? UpdateKind::FullDelta : UpdateKind::Full;
}

template <bool Units, bool Negative, bool RateUnit>
inline __m256i ShortChange(__m256i d, __m256i m, const Row& f, const RateForm& r) {
  __m256i y = _mm256_mulhi_epu16(m, f.up);
  if constexpr (Units) y = _mm256_add_epi16(y, _mm256_and_si256(m, f.unit));
  if constexpr (!RateUnit) y = _mm256_mulhi_epu16(y, r.up);
  y = _mm256_sign_epi16(y, d);
  if constexpr (Negative) y = _mm256_sign_epi16(y, f.a);
  return y;
}

// The same for deltas of any size (FullWeightForm of the factors): both
// products as FullWeightProduct forms them (no |FixMul(d, a)| exceeds |d|).
template <bool Units, bool Negative, bool RateUnit>
inline __m256i FullDeltaChange(__m256i d, __m256i m, const Row& f, const RateForm& r) {
  const __m256i y = FullWeightProduct<Units, Negative>(m, d, f);
  if constexpr (RateUnit) return y;
  return FullWeightProduct<false, false>(_mm256_abs_epi16(y), y, r.factor);
}

inline __m256i FullChange(__m256i d, __m256i a, const RateForm& r) {
  return MulPair(r.rate, MulPair(d, a));
}

// Calls f(units, negative, rateUnit) with the constants of the short form.
template <class F>
inline void WithShortChange(const LaneSet& set, const RateForm& r, F&& f) {
  WithShortForm(set, [&](auto units, auto negative) {
    if (r.unit) {
      f(units, negative, Flag<true>{});
    } else {
      f(units, negative, Flag<false>{});
    }
  });
}

// Every weight of the block += FixMul(rate, FixMul(d, factor of its row)),
// d the deltas in the lanes of each row (0 outside the network). Returns
// whether it formed any change. N: the count of vectors as a constant (0:
// count).
template <int G, int N>
bool UpdateBlock(const LaneSet& f, Fixed* block, int count, __m256i d, const RateForm& r) {
  const int vectors = N > 0 ? N : count;
  const __m256i m = _mm256_abs_epi16(d);
  switch (ChooseUpdate(f, d, m, r)) {
    case UpdateKind::None:
      return false;
    case UpdateKind::Short:
      WithShortChange(f, r, [&](auto units, auto negative, auto rateUnit) {
        ForRows<G>(f, vectors, [&](int p, const Row& row) {
          Fixed* w = block + Lanes * p;
          const __m256i u = ShortChange<decltype(units)::value, decltype(negative)::value,
                                        decltype(rateUnit)::value>(d, m, row, r);
          Store(w, _mm256_add_epi16(Load(w), u));
        });
      });
      return true;
    case UpdateKind::FullDelta:
      WithShortChange(f, r, [&](auto units, auto negative, auto rateUnit) {
        ForRows<G>(f, vectors, [&](int p, const Row& row) {
          Fixed* w = block + Lanes * p;
          const __m256i u = FullDeltaChange<decltype(units)::value, decltype(negative)::value,
                                            decltype(rateUnit)::value>(d, m, row, r);
          Store(w, _mm256_add_epi16(Load(w), u));
        });
      });
      return true;
    case UpdateKind::Full:
      ForRows<G>(f, vectors, [&](int p, const Row& row) {
        Fixed* w = block + Lanes * p;
        Store(w, _mm256_add_epi16(Load(w), FullChange(d, row.a, r)));
      });
      return true;
  }
  return false;
}

// The sums of the products in each row of a block of G rows per vector,
// row r in lane r (P holds the products of vector p; those from vectors
// on are taken as 0).
template <int G>
inline __m256i RowSums(const __m256i* P, int vectors) {
  const __m256i zero = _mm256_setzero_si256();
  auto at = [&](int p) { return p < vectors ? P[p] : zero; };
  if constexpr (G == 1) {
    const int half = vectors <= 8 ? 1 : 2;
    __m256i L[2] = {zero, zero};
    for (int h = 0; h < half; ++h) {
      const int o = 8 * h;
      const __m256i k0 = _mm256_hadd_epi16(_mm256_hadd_epi16(at(o), at(o + 1)),
                                           _mm256_hadd_epi16(at(o + 2), at(o + 3)));
      const __m256i k1 = _mm256_hadd_epi16(_mm256_hadd_epi16(at(o + 4), at(o + 5)),
                                           _mm256_hadd_epi16(at(o + 6), at(o + 7)));
      L[h] = _mm256_hadd_epi16(k0, k1);
    }
    return _mm256_add_epi16(_mm256_permute2x128_si256(L[0], L[1], 0x20),
                            _mm256_permute2x128_si256(L[0], L[1], 0x31));
  } else if constexpr (G == 2) {
    const __m256i a =
        _mm256_hadd_epi16(_mm256_hadd_epi16(at(0), at(1)), _mm256_hadd_epi16(at(2), at(3)));
    const __m256i b = vectors <= 4 ? zero
                                   : _mm256_hadd_epi16(_mm256_hadd_epi16(at(4), at(5)),
                                                       _mm256_hadd_epi16(at(6), at(7)));
    const __m256i c = _mm256_hadd_epi16(a, b);  // even rows low, odd rows high
    const __m128i lo = _mm256_castsi256_si128(c), hi = _mm256_extracti128_si256(c, 1);
    return _mm256_set_m128i(_mm_unpackhi_epi16(lo, hi), _mm_unpacklo_epi16(lo, hi));
  } else {
    const __m256i h0 = _mm256_hadd_epi16(at(0), at(1));
    const __m256i h1 = vectors <= 2 ? zero : _mm256_hadd_epi16(at(2), at(3));
    const __m256i c = _mm256_hadd_epi16(h0, h1);  // rows 0 1 4 5 ... low, 2 3 6 7 ... high
    const __m128i lo = _mm256_castsi256_si128(c), hi = _mm256_extracti128_si256(c, 1);
    return _mm256_set_m128i(_mm_unpackhi_epi32(lo, hi), _mm_unpacklo_epi32(lo, hi));
  }
}

// The hidden cells' sums of the output deltas d (in the lanes of each row)
// times the weights of the block of their rows, hidden cell t in lane t;
// small: every weight of the block is at most SmallMagnitude.
template <int G>
[[gnu::always_inline]] inline __m256i DeltaSums(__m256i d, const Fixed* block, int vectors,
                                                bool small) {
  LaneSet f;
  PrepareLanes(&d, 1, f);
  const Row lanes = LanesOf(f, 0);
  __m256i P[Lanes];
  if (small && f.small) {
    WithShortForm(f, [&](auto units, auto negative) {
      for (int p = 0; p < vectors; ++p) {
        const __m256i b = Load(block + Lanes * p);
        P[p] = ShortProduct<decltype(units)::value, decltype(negative)::value>(_mm256_abs_epi16(b),
                                                                               b, lanes);
      }
    });
  } else if (FullWeightForm(f)) {
    WithShortForm(f, [&](auto units, auto negative) {
      for (int p = 0; p < vectors; ++p) {
        const __m256i b = Load(block + Lanes * p);
        P[p] = FullWeightProduct<decltype(units)::value, decltype(negative)::value>(
            _mm256_abs_epi16(b), b, lanes);
      }
    });
  } else {
    for (int p = 0; p < vectors; ++p) P[p] = MulPair(d, Load(block + Lanes * p));
  }
  return RowSums<G>(P, vectors);
}

// A lane number as a constant.
template <int F>
using LaneIndex = std::integral_constant<int, F>;

// The entries of the pair table (SmallLayered::pairs) at the indices in
// lanes F..F+3 of x (0..300), their values in lanes 0..3 and their slopes
// in lanes 4..7: one load for both numbers of a lane.
template <int F>
[[gnu::always_inline]] inline __m128i LookUpQuad(const int32_t* table, __m128i x, LaneIndex<F>) {
  __m128i q = _mm_cvtsi32_si128(table[_mm_extract_epi16(x, F)]);
  q = _mm_insert_epi32(q, table[_mm_extract_epi16(x, F + 1)], 1);
  q = _mm_insert_epi32(q, table[_mm_extract_epi16(x, F + 2)], 2);
  q = _mm_insert_epi32(q, table[_mm_extract_epi16(x, F + 3)], 3);
  return _mm_shuffle_epi8(q, _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15));
}

// The values and slopes of the pair table at the net inputs x (clamped to
// 0..300) in lanes 0..N-1 (N = 4, 8 or 16), 0 in the lanes from N on.
template <int N>
[[gnu::always_inline]] inline void LookUpPairs(const int32_t* table, __m256i x, __m256i& value,
                                               __m256i& slope) {
  const __m256i index =
      _mm256_min_epi16(_mm256_max_epi16(x, _mm256_setzero_si256()), _mm256_set1_epi16(300));
  const __m128i lo = _mm256_castsi256_si128(index);
  if constexpr (N == 4) {
    const __m128i q = LookUpQuad(table, lo, LaneIndex<0>{});
    value = _mm256_zextsi128_si256(_mm_move_epi64(q));
    slope = _mm256_zextsi128_si256(_mm_srli_si128(q, 8));
  } else if constexpr (N == 8) {
    const __m128i q0 = LookUpQuad(table, lo, LaneIndex<0>{});
    const __m128i q1 = LookUpQuad(table, lo, LaneIndex<4>{});
    value = _mm256_zextsi128_si256(_mm_unpacklo_epi64(q0, q1));
    slope = _mm256_zextsi128_si256(_mm_unpackhi_epi64(q0, q1));
  } else {
    const __m128i hi = _mm256_extracti128_si256(index, 1);
    const __m128i q0 = LookUpQuad(table, lo, LaneIndex<0>{});
    const __m128i q1 = LookUpQuad(table, lo, LaneIndex<4>{});
    const __m128i q2 = LookUpQuad(table, hi, LaneIndex<0>{});
    const __m128i q3 = LookUpQuad(table, hi, LaneIndex<4>{});
    value = _mm256_set_m128i(_mm_unpacklo_epi64(q2, q3), _mm_unpacklo_epi64(q0, q1));
    slope = _mm256_set_m128i(_mm_unpackhi_epi64(q2, q3), _mm_unpackhi_epi64(q0, q1));
  }
}

// The largest vector count of a block that the code of a block takes as a
// constant: with it the loops over the vectors lose their checks of the
// count.
constexpr int ConstantVectors = 8;

// f(std::integral_constant<int, vectors>{}) for 1 <= vectors <=
// ConstantVectors, else f(std::integral_constant<int, 0>{}).
template <class F>
inline auto WithVectorCount(int vectors, F&& f) {
  using std::integral_constant;
  switch (vectors) {
    case 1:
      return f(integral_constant<int, 1>{});
    case 2:
      return f(integral_constant<int, 2>{});
    case 3:
      return f(integral_constant<int, 3>{});
    case 4:
      return f(integral_constant<int, 4>{});
    case 5:
      return f(integral_constant<int, 5>{});
    case 6:
      return f(integral_constant<int, 6>{});
    case 7:
      return f(integral_constant<int, 7>{});
    case ConstantVectors:
      return f(integral_constant<int, ConstantVectors>{});
    default:
      return f(integral_constant<int, 0>{});
  }
}

template <int GI, int GO>
bool LearnPacked(const SmallLayered& net, SmallPacked& pk, const Fixed* inputs,
                 const Fixed* targets, int stride, int count, Fixed rate, Fixed* sums,
                 Fixed* outputs) {
  const int nIn = net.nIn, nHid = net.nHid, nOut = net.nOut;
  const int inputVectors = (nIn + GI - 1) / GI;
  const int hiddenVectors = (nHid + GO - 1) / GO;
  const int in16 = (nIn + Lanes - 1) / Lanes;
  const __m256i inputTail = TailMask(nIn - Lanes * (in16 - 1));
  const __m256i hiddenTail = TailMask(nHid);
  const __m256i outputTail = TailMask(nOut);
  const RateForm r = MakeRateForm(rate);
  Fixed* const inputBlock = pk.inputBlock[0];
  Fixed* const hiddenBlock = pk.hiddenBlock[0];
  KeepFor(pk.inputFactors, nIn);
  bool changed = false;
  for (int k = 0; k < count; ++k) {
    const Fixed* in = inputs + static_cast<long>(k) * stride;
    // Forward: the inputs (0 beyond nIn) as the factors of their rows,
    // kept from the series before where the pattern's inputs are the same.
    __m256i a[3];
    for (int v = 0; v < in16; ++v) {
      a[v] = Load(in + Lanes * v);
      if (v == in16 - 1) a[v] = _mm256_and_si256(a[v], inputTail);
    }
    LaneSet own;
    const LaneSet& fi = InputLanes(&pk.inputFactors, k, a, in16, own);
    bool smallInputs = false, smallHidden = false;
    const __m256i hiddenNet = WithVectorCount(inputVectors, [&](auto n) {
      return ForwardBlock<GI, decltype(n)::value>(fi, inputBlock, inputVectors, pk.inputWait,
                                                  smallInputs);
    });
    // The values of the hidden cells, 0 beyond nHid (their slopes meet
    // sums of 0 there).
    __m256i hiddenValue, hiddenSlope;
    LookUpPairs<Lanes / GI>(net.pairs, hiddenNet, hiddenValue, hiddenSlope);
    hiddenValue = _mm256_and_si256(hiddenValue, hiddenTail);
    LaneSet fh;
    PrepareLanes(&hiddenValue, 1, fh);
    // Values of at most 1.00 with weights of at most 3.27 (after a block
    // with a larger weight not tried again for a while): every product
    // fits in 16 bits, and neither these sums nor the hidden sums below
    // wait for the values' or the deltas' factors.
    bool fitting = false;
    __m256i outputNet;
    if (fh.small) {
      if (pk.fittingWait > 0) {
        --pk.fittingWait;
      } else {
        fitting = WithVectorCount(hiddenVectors, [&](auto n) {
          return ForwardFitting<GO, decltype(n)::value>(hiddenValue, hiddenBlock, hiddenVectors,
                                                        outputNet);
        });
        if (!fitting) pk.fittingWait = RetryAfter;
      }
    }
    if (fitting) {
      smallHidden = true;  // FitMagnitude < SmallMagnitude
    } else {
      outputNet = WithVectorCount(hiddenVectors, [&](auto n) {
        return ForwardBlock<GO, decltype(n)::value>(fh, hiddenBlock, hiddenVectors, pk.hiddenWait,
                                                    smallHidden);
      });
    }
    __m256i outputValue, outputSlope;
    LookUpPairs<Lanes / GO>(net.pairs, outputNet, outputValue, outputSlope);
    outputValue = _mm256_and_si256(outputValue, outputTail);
    if (outputs != nullptr) Store(outputs + static_cast<long>(k) * stride, outputValue);

    // Output deltas (0 beyond nOut, where target and value are 0) and the
    // sum of their squares.
    const __m256i target =
        _mm256_and_si256(Load(targets + static_cast<long>(k) * stride), outputTail);
    const __m256i outputDelta = MulAny(_mm256_sub_epi16(target, outputValue), outputSlope);
    sums[k] = SumLanes(MulAny(outputDelta, outputDelta));
    if (_mm256_testz_si256(outputDelta, outputDelta)) continue;  // every change would be 0

    // Hidden deltas: the rows of the hidden cells against the output deltas.
    const __m256i spreadOutput = Spread<GO>(outputDelta);
    __m256i hiddenSums;
    if (fitting && LanesAtMost(_mm256_abs_epi16(outputDelta), UnitMagnitude)) {
      // Deltas of at most 1.00 with the weights of at most 3.27.
      hiddenSums = WithVectorCount(hiddenVectors, [&](auto n) {
        constexpr int N = decltype(n)::value;
        const int vectors = N > 0 ? N : hiddenVectors;
        __m256i P[Lanes];
        for (int p = 0; p < vectors; ++p)
          P[p] = MulFitting(spreadOutput, Load(hiddenBlock + Lanes * p));
        return RowSums<GO>(P, vectors);
      });
    } else {
      hiddenSums = DeltaSums<GO>(spreadOutput, hiddenBlock, hiddenVectors, smallHidden);
    }
    const __m256i hiddenDelta = MulAny(hiddenSums, hiddenSlope);  // 0 beyond nHid
    if (rate == 0) continue;                                      // every change would be 0

    // Weight changes, from the weights before (the hidden deltas are formed).
    changed |= WithVectorCount(inputVectors, [&](auto n) {
      return UpdateBlock<GI, decltype(n)::value>(fi, inputBlock, inputVectors,
                                                 Spread<GI>(hiddenDelta), r);
    });
    changed |= WithVectorCount(hiddenVectors, [&](auto n) {
      return UpdateBlock<GO, decltype(n)::value>(fh, hiddenBlock, hiddenVectors, spreadOutput, r);
    });
  }
  return changed;
}

// Rows per vector for count targets.
inline int GroupsFor(int count) { return count <= 4 ? 4 : count <= 8 ? 2 : 1; }

// The rows 0..rowCount-1 at rows (stride apart) into (or, with Back, back
// from) a block of W lanes per row, G = 16 / W rows per vector: the lanes
// under keep from the rows into the block, 0 beyond; back, the lanes under
// keep into the rows, the others left as they are.
template <int W, bool Back>
void MoveRows(Fixed* rows, int stride, int rowCount, __m256i keep, Fixed* block) {
  constexpr int G = Lanes / W;
  const __m128i keepHalf = _mm256_castsi256_si128(keep);
  for (int row = 0; row < rowCount; ++row) {
    Fixed* w = rows + static_cast<long>(row) * stride;
    Fixed* b = block + Lanes * (row / G) + W * (row % G);
    if constexpr (W == Lanes) {
      if constexpr (Back) {
        Store(w, _mm256_blendv_epi8(Load(w), Load(b), keep));
      } else {
        Store(b, _mm256_and_si256(Load(w), keep));
      }
    } else if constexpr (W == 8) {
      auto* wv = reinterpret_cast<__m128i*>(w);
      auto* bv = reinterpret_cast<__m128i*>(b);
      if constexpr (Back) {
        _mm_storeu_si128(wv, _mm_blendv_epi8(_mm_loadu_si128(wv), _mm_loadu_si128(bv), keepHalf));
      } else {
        _mm_storeu_si128(bv, _mm_and_si128(_mm_loadu_si128(wv), keepHalf));
      }
    } else {
      auto* wv = reinterpret_cast<__m128i*>(w);
      auto* bv = reinterpret_cast<__m128i*>(b);
      if constexpr (Back) {
        _mm_storel_epi64(wv, _mm_blendv_epi8(_mm_loadl_epi64(wv), _mm_loadl_epi64(bv), keepHalf));
      } else {
        _mm_storel_epi64(bv, _mm_and_si128(_mm_loadl_epi64(wv), keepHalf));
      }
    }
  }
}

// Copies (or, with back, writes back) the block of rowCount rows of count
// targets at rows (stride apart) in G rows per vector; lanes beyond count
// are 0 in the block and left as they are in the rows.
void MoveBlock(Fixed* rows, int stride, int rowCount, int count, int G, Fixed* block, int room,
               bool back) {
  const __m256i keep = TailMask(count);
  if (!back) {
    for (int p = 0; p < room; ++p) Store(block + Lanes * p, _mm256_setzero_si256());
  }
  auto move = [&](auto width) {
    constexpr int W = decltype(width)::value;
    if (back) {
      MoveRows<W, true>(rows, stride, rowCount, keep, block);
    } else {
      MoveRows<W, false>(rows, stride, rowCount, keep, block);
    }
  };
  if (G == 1) {
    move(std::integral_constant<int, Lanes>{});
  } else if (G == 2) {
    move(std::integral_constant<int, Lanes / 2>{});
  } else {
    move(std::integral_constant<int, Lanes / 4>{});
  }
}

Fixed* InputRows(const SmallLayered& net) { return net.weights + net.stride + net.firstHidden; }

Fixed* HiddenRows(const SmallLayered& net) {
  return net.weights + static_cast<long>(net.firstHidden) * net.stride + net.firstOutput;
}

}  // namespace

void PackSmallLayered(const SmallLayered& net, SmallPacked& packed) {
  packed.inputGroups = GroupsFor(net.nHid);
  packed.hiddenGroups = GroupsFor(net.nOut);
  const int inputVectors = (net.nIn + packed.inputGroups - 1) / packed.inputGroups;
  MoveBlock(InputRows(net), net.stride, net.nIn, net.nHid, packed.inputGroups, packed.inputBlock[0],
            inputVectors, false);
  const int hiddenVectors = (net.nHid + packed.hiddenGroups - 1) / packed.hiddenGroups;
  MoveBlock(HiddenRows(net), net.stride, net.nHid, net.nOut, packed.hiddenGroups,
            packed.hiddenBlock[0], hiddenVectors, false);
}

void UnpackSmallLayered(const SmallLayered& net, const SmallPacked& packed) {
  Fixed* inputBlock = const_cast<Fixed*>(packed.inputBlock[0]);  // read only when back
  Fixed* hiddenBlock = const_cast<Fixed*>(packed.hiddenBlock[0]);
  MoveBlock(InputRows(net), net.stride, net.nIn, net.nHid, packed.inputGroups, inputBlock, 0, true);
  MoveBlock(HiddenRows(net), net.stride, net.nHid, net.nOut, packed.hiddenGroups, hiddenBlock, 0,
            true);
}

bool LearnSmallLayered(const SmallLayered& net, SmallPacked& packed, const Fixed* inputs,
                       const Fixed* targets, int stride, int count, Fixed rate, Fixed* sums,
                       Fixed* outputs) {
  bool changed = false;
  auto run = [&](auto gi, auto go) {
    changed = LearnPacked<decltype(gi)::value, decltype(go)::value>(
        net, packed, inputs, targets, stride, count, rate, sums, outputs);
  };
  auto withOutputs = [&](auto gi) {
    switch (packed.hiddenGroups) {
      case 1:
        run(gi, std::integral_constant<int, 1>{});
        break;
      case 2:
        run(gi, std::integral_constant<int, 2>{});
        break;
      default:
        run(gi, std::integral_constant<int, 4>{});
        break;
    }
  };
  switch (packed.inputGroups) {
    case 1:
      withOutputs(std::integral_constant<int, 1>{});
      break;
    case 2:
      withOutputs(std::integral_constant<int, 2>{});
      break;
    default:
      withOutputs(std::integral_constant<int, 4>{});
      break;
  }
  return changed;
}

// FixDiv(a, n) for a = |sum| takes one of three digit ranges: a < 3.27 as
// trunc(100 a / n), a <= 32.75 as trunc(10 a / n) 10, beyond as trunc(a /
// n) 100, each in 16 bits (|-32768| stays -32768 and takes the first range,
// where 100 a is 0 in 16 bits); n = 1 gives 100 a in every range. The
// quotient x / n of a dividend 0 <= x < 2^16 is floor(x R / 2^32) for R =
// ceil(2^32 / n) (n R exceeds 2^32 by less than n), formed from the 16-bit
// halves of R = 2^16 Rh + Rl: x R / 2^32 = (x Rh + x Rl / 2^16) / 2^16, and
// since x Rh 2^16 is a multiple of 2^16, the floor is that of (x Rh +
// floor(x Rl / 2^16)) / 2^16, below 2^16: the high half of x Rh plus the
// carry out of its low half plus floor(x Rl / 2^16).
int32_t SumPatternErrors(const Fixed* sums, int count, int outputs) {
  const uint64_t r = outputs >= 2 ? ((uint64_t{1} << 32) + outputs - 1) / outputs : 0;
  const __m256i rh = _mm256_set1_epi16(static_cast<Fixed>(static_cast<uint16_t>(r >> 16)));
  const __m256i rl = _mm256_set1_epi16(static_cast<Fixed>(static_cast<uint16_t>(r)));
  const __m256i bias = _mm256_set1_epi16(-32768);
  const __m256i one = _mm256_set1_epi16(1), ten = _mm256_set1_epi16(10);
  const __m256i hundred = _mm256_set1_epi16(100);
  __m256i total = _mm256_setzero_si256();  // eight 32-bit sums
  for (int k = 0; k < count; k += Lanes) {
    const __m256i a = _mm256_abs_epi16(Load(sums + k));
    const __m256i first = _mm256_cmpgt_epi16(_mm256_set1_epi16(327), a);
    const __m256i second =
        _mm256_andnot_si256(first, _mm256_cmpgt_epi16(_mm256_set1_epi16(3276), a));
    __m256i e;
    if (outputs == 1) {
      e = _mm256_mullo_epi16(a, hundred);
    } else {
      const __m256i x = _mm256_mullo_epi16(
          a, _mm256_blendv_epi8(_mm256_blendv_epi8(one, ten, second), hundred, first));
      const __m256i low = _mm256_mullo_epi16(x, rh);
      const __m256i s = _mm256_add_epi16(low, _mm256_mulhi_epu16(x, rl));
      // -1 where low + floor(x Rl / 2^16) passed 2^16 (s < low, unsigned).
      const __m256i carry =
          _mm256_cmpgt_epi16(_mm256_xor_si256(low, bias), _mm256_xor_si256(s, bias));
      const __m256i q = _mm256_sub_epi16(_mm256_mulhi_epu16(x, rh), carry);
      e = _mm256_mullo_epi16(
          q, _mm256_blendv_epi8(_mm256_blendv_epi8(hundred, ten, second), one, first));
    }
    if (count - k < Lanes) e = _mm256_and_si256(e, TailMask(count - k));
    total = _mm256_add_epi32(total, _mm256_madd_epi16(e, one));  // the errors as 16-bit numbers
  }
  __m128i t = _mm_add_epi32(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1));
  t = _mm_add_epi32(t, _mm_shuffle_epi32(t, 0x4E));
  t = _mm_add_epi32(t, _mm_shuffle_epi32(t, 0xB1));
  return _mm_cvtsi128_si32(t);
}

void MulLaneFactors(const Fixed* a, const Fixed* b, Fixed* outputs, int count) {
  for (int k = 0; k < count; k += Lanes) {
    const __m256i x = Load(a + k);
    const __m256i y = Load(b + k);
    LaneSet f;
    PrepareLanes(&x, 1, f);
    const Row lanes = LanesOf(f, 0);
    const __m256i m = _mm256_abs_epi16(y);
    __m256i p = _mm256_setzero_si256();
    if (f.small && LanesAtMost(m, SmallMagnitude)) {
      WithShortForm(f, [&](auto units, auto negative) {
        p = ShortProduct<decltype(units)::value, decltype(negative)::value>(m, y, lanes);
      });
    } else if (FullWeightForm(f)) {
      WithShortForm(f, [&](auto units, auto negative) {
        p = FullWeightProduct<decltype(units)::value, decltype(negative)::value>(m, y, lanes);
      });
    } else {
      p = MulPair(x, y);
    }
    Store(outputs + k, p);
  }
}

void MulLaneUpdates(const Fixed* a, Fixed rate, const Fixed* b, Fixed* outputs, int count) {
  const RateForm r = MakeRateForm(rate);
  for (int k = 0; k < count; k += Lanes) {
    const __m256i x = Load(a + k);
    const __m256i d = Load(b + k);
    LaneSet f;
    PrepareLanes(&x, 1, f);
    const __m256i m = _mm256_abs_epi16(d);
    __m256i u = _mm256_setzero_si256();
    switch (ChooseUpdate(f, d, m, r)) {
      case UpdateKind::None:
        break;
      case UpdateKind::Short:
        WithShortChange(f, r, [&](auto units, auto negative, auto rateUnit) {
          u = ShortChange<decltype(units)::value, decltype(negative)::value,
                          decltype(rateUnit)::value>(d, m, LanesOf(f, 0), r);
        });
        break;
      case UpdateKind::FullDelta:
        WithShortChange(f, r, [&](auto units, auto negative, auto rateUnit) {
          u = FullDeltaChange<decltype(units)::value, decltype(negative)::value,
                              decltype(rateUnit)::value>(d, m, LanesOf(f, 0), r);
        });
        break;
      case UpdateKind::Full:
        u = FullChange(d, x, r);
        break;
    }
    Store(outputs + k, u);
  }
}

namespace {

// table[x] in every lane, x clamped to 0..300 first.
inline __m256i LookUpLanes(const int32_t* table, __m256i x) {
  const __m256i index =
      _mm256_min_epi16(_mm256_max_epi16(x, _mm256_setzero_si256()), _mm256_set1_epi16(300));
  const __m256i lo = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(index));
  const __m256i hi = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(index, 1));
  // The entries are 16-bit numbers: packing keeps them; the halves come
  // out interleaved by 64 bits.
  const __m256i packed = _mm256_packs_epi32(_mm256_i32gather_epi32(table, lo, 4),
                                            _mm256_i32gather_epi32(table, hi, 4));
  return _mm256_permute4x64_epi64(packed, 0xD8);
}

inline bool AllZero(__m256i v) { return _mm256_testz_si256(v, v) != 0; }

// Whether every lane is at most `most` (unsigned).
inline bool AllAtMost(__m256i v, Fixed most) {
  // v - most with unsigned saturation is 0 exactly where v <= most.
  return AllZero(_mm256_subs_epu16(v, _mm256_set1_epi16(most)));
}

// A vector prepared as one side of many products, lane by lane.
struct LaneFactor {
  enum Kind : uint8_t { Zero, Unit, Small, Other };
  __m256i x;   // the numbers
  __m256i up;  // ceil(|x| 2^16 / 100) where Small
  Kind kind;   // Zero: 0 in every lane; Unit: 1.00 in every lane; Small:
               // every |x| <= 0.99; Other: any
};

inline LaneFactor MakeLaneFactor(__m256i x) {
  LaneFactor f;
  f.x = x;
  f.up = _mm256_setzero_si256();
  const __m256i m = _mm256_abs_epi16(x);
  if (AllZero(x)) {
    f.kind = LaneFactor::Zero;
  } else if (AllZero(_mm256_xor_si256(x, _mm256_set1_epi16(100)))) {
    f.kind = LaneFactor::Unit;
  } else if (AllAtMost(m, 99)) {
    f.kind = LaneFactor::Small;
    f.up = ReciprocalUp(m);
  } else {
    f.kind = LaneFactor::Other;
  }
  return f;
}

// FixMul(f.x, b) lane by lane. For |x| <= 99 and |b| <= SmallMagnitude
// with one multiplication (see MulSmallMagnitude: |x| takes the place of
// the factor's remainder), the sign of x b put on afterwards.
inline __m256i MulLane(const LaneFactor& f, __m256i b) {
  switch (f.kind) {
    case LaneFactor::Zero:
      return _mm256_setzero_si256();
    case LaneFactor::Unit:
      return b;
    case LaneFactor::Small: {
      const __m256i m = _mm256_abs_epi16(b);
      if (AllZero(AboveSmall(m))) {
        return _mm256_sign_epi16(_mm256_sign_epi16(_mm256_mulhi_epu16(m, f.up), b), f.x);
      }
      return MulPair(f.x, b);
    }
    default:
      return MulPair(f.x, b);
  }
}

}  // namespace

void LearnLanes(const LaneNetworks& net, const Fixed* inputs, const Fixed* targets,
                const Fixed* rates, Fixed* sums, Fixed* outputs) {
  const int n = net.n, nIn = net.nIn;
  const int first = n - net.nOut + 1;
  LaneFactor act[MaxCells + 1], delta[MaxCells + 1];
  __m256i netIn[MaxCells + 1];
  const __m256i zero = _mm256_setzero_si256();
  // The largest |activation| of any lane (unsigned: |-32768| is 32768).
  __m256i most = zero;
  for (int i = 1; i <= nIn; ++i) {
    act[i] = MakeLaneFactor(_mm256_set1_epi16(inputs[i - 1]));
    netIn[i] = zero;
    most = _mm256_max_epu16(most, _mm256_abs_epi16(act[i].x));
  }
  // Forward, row by row: each cell above the inputs takes its activation
  // when every cell below it has added its products, then adds its own to
  // the cells it leads to (input cells keep their net input of 0). The
  // kind of the row's factor is looked at once per row.
  for (int j = nIn + 1; j <= n; ++j) netIn[j] = zero;
  for (int i = 1; i <= n; ++i) {
    if (i > nIn) {
      act[i] = MakeLaneFactor(LookUpLanes(net.valueTable, netIn[i]));
      most = _mm256_max_epu16(most, _mm256_abs_epi16(act[i].x));
    }
    const LaneFactor& a = act[i];
    int begin = net.out[i];
    const int end = net.out[i + 1];
    while (begin < end && net.outTarget[begin] <= nIn) ++begin;
    if (begin == end || a.kind == LaneFactor::Zero) continue;
    auto weight = [&](int k) { return Load(net.weights + net.outConnection[k] * Lanes); };
    if (a.kind == LaneFactor::Unit) {
      for (int k = begin; k < end; ++k) {
        __m256i& sum = netIn[net.outTarget[k]];
        sum = _mm256_add_epi16(sum, weight(k));
      }
      continue;
    }
    bool small = a.kind == LaneFactor::Small;
    if (small) {
      __m256i big = zero;
      for (int k = begin; k < end; ++k) big = _mm256_max_epu16(big, _mm256_abs_epi16(weight(k)));
      small = AllAtMost(big, SmallMagnitude);
    }
    if (small) {
      for (int k = begin; k < end; ++k) {
        const __m256i b = weight(k);
        const __m256i p = _mm256_sign_epi16(
            _mm256_sign_epi16(_mm256_mulhi_epu16(_mm256_abs_epi16(b), a.up), b), a.x);
        __m256i& sum = netIn[net.outTarget[k]];
        sum = _mm256_add_epi16(sum, p);
      }
    } else {
      for (int k = begin; k < end; ++k) {
        __m256i& sum = netIn[net.outTarget[k]];
        sum = _mm256_add_epi16(sum, MulPair(a.x, weight(k)));
      }
    }
  }
  // Output deltas and the sum of their squares.
  __m256i square = zero;
  for (int c = first; c <= n; ++c) {
    const __m256i d = MulPair(_mm256_sub_epi16(_mm256_set1_epi16(targets[c - first]), act[c].x),
                              LookUpLanes(net.slopeTable, netIn[c]));
    delta[c] = MakeLaneFactor(d);
    square = _mm256_add_epi16(square, MulLane(delta[c], d));
    if (outputs != nullptr) Store(outputs + (c - first) * Lanes, act[c].x);
  }
  Store(sums, square);
  // The deltas of the cells below, highest first.
  for (int j = first - 1; j >= 2; --j) {
    if (!net.needDelta[j]) continue;  // no weight and no other delta uses it
    __m256i s = zero;
    for (int k = net.out[j]; k < net.out[j + 1]; ++k) {
      s = _mm256_add_epi16(
          s, MulLane(delta[net.outTarget[k]], Load(net.weights + net.outConnection[k] * Lanes)));
    }
    delta[j] = MakeLaneFactor(MulPair(s, LookUpLanes(net.slopeTable, netIn[j])));
  }
  // Weight changes, every delta formed first. Changes below a hundredth:
  // with every activation at most 1.00 in magnitude, |FixMul(d, a)| <= |d|,
  // and FixMul(rate, y) is 0 when |rate| |y| < 100; so a cell whose |d|
  // |rate| is below 100 in every lane changes none of its weights.
  const LaneFactor rate = MakeLaneFactor(Load(rates));
  const __m256i rateMagnitude = _mm256_abs_epi16(rate.x);
  const bool unitBound = AllAtMost(most, 100);
  bool changes[MaxCells + 1];
  for (int j = 2; j <= n; ++j) {
    changes[j] = net.needDelta[j] && delta[j].kind != LaneFactor::Zero;
    if (changes[j] && unitBound) {
      const __m256i d = _mm256_abs_epi16(delta[j].x);
      changes[j] = !(AllZero(_mm256_mulhi_epu16(d, rateMagnitude)) &&
                     AllAtMost(_mm256_mullo_epi16(d, rateMagnitude), 99));
    }
  }
  // Row by row. Where the row's factor and the delta are at most 0.99 in
  // magnitude (or the factor 1.00), |FixMul(d, a)| <= |d| <= 99, and a
  // factor of at most 0.99 makes both products of one multiplication each.
  for (int i = 1; i <= n; ++i) {
    const LaneFactor& a = act[i];
    if (a.kind == LaneFactor::Zero) continue;
    const bool shortRow = (a.kind == LaneFactor::Small || a.kind == LaneFactor::Unit) &&
                          rate.kind == LaneFactor::Small;
    for (int k = net.out[i]; k < net.out[i + 1]; ++k) {
      const int j = net.outTarget[k];
      if (!changes[j]) continue;
      Fixed* w = net.weights + net.outConnection[k] * Lanes;
      const __m256i d = delta[j].x;
      __m256i u;
      if (shortRow && delta[j].kind == LaneFactor::Small) {
        const __m256i y =
            a.kind == LaneFactor::Unit
                ? d
                : _mm256_sign_epi16(
                      _mm256_sign_epi16(_mm256_mulhi_epu16(_mm256_abs_epi16(d), a.up), d), a.x);
        u = _mm256_sign_epi16(
            _mm256_sign_epi16(_mm256_mulhi_epu16(_mm256_abs_epi16(y), rate.up), y), rate.x);
      } else {
        u = MulLane(rate, MulLane(a, d));
      }
      Store(w, _mm256_add_epi16(Load(w), u));
    }
  }
}

// ---- one to four hidden cells: LearnNarrowSeries ---------------------------
//
// The columns of the input weights (input i at lane i, one to three vectors
// for each hidden cell) and the rows of the hidden cells (output k at lane
// k) stay in registers for the whole series; the rows of the input cells,
// with their one to four weights each, would fill one to four lanes of a
// vector. The steps follow each other on a chain (each needs the weights
// of the one before), so the products are formed in the forms of the
// shortest latency that the numbers allow:
//  - a product a b that fits in 16 bits (-32768 .. 32767) is its low 16
//    bits divided by 100 (Div100, truncating as FixMul does; such a product
//    never saturates): |a| <= 1.00 with |b| <= 3.27, or whatever the lanes
//    show;
//  - the inputs x (|x| <= 1.00) times the weights b (|b| <= 6.55):
//    floor(|x| |b| / 100) is floor(|b| ceil(|x| 2^16 / 100) / 2^16) for
//    |x| <= 99 (the lemma of MulSmallMagnitude) and |b| itself for |x| =
//    100, the sign of x b put on afterwards;
//  - numbers beyond that take MulPair.

namespace {

constexpr int TableEnd = 300;

inline bool IsUnit(Fixed a) { return a >= -UnitMagnitude && a <= UnitMagnitude; }

// Whether every lane of the magnitudes m (unsigned) is at most `most`.
inline bool MagnitudesAtMost(__m256i m, int most) {
  const __m256i above =
      _mm256_cmpeq_epi16(_mm256_max_epu16(m, _mm256_set1_epi16(static_cast<Fixed>(most + 1))), m);
  return _mm256_testz_si256(above, above) != 0;
}

// Calls f(std::integral_constant<int, t>{}) for t = 0..H-1.
template <int H, class F>
inline void ForEachHidden(F&& f) {
  [&]<int... T>(std::integer_sequence<int, T...>) { (f(std::integral_constant<int, T>{}), ...); }
  (std::make_integer_sequence<int, H>{});
}

// The sums of the lanes of acc[0..H-1] (modulo 2^16) in lanes 0..H-1,
// where only the first `lanes` lanes (1..16) of each may be other than 0:
// the steps of the sum that would add lanes of 0 only are left out.
template <int H>
inline __m128i LaneSums(const __m256i* acc, int lanes) {
  __m128i s[H];
  for (int t = 0; t < H; ++t) {
    s[t] = _mm256_castsi256_si128(acc[t]);
    if (lanes > Lanes / 2) s[t] = _mm_add_epi16(s[t], _mm256_extracti128_si256(acc[t], 1));
  }
  if constexpr (H == 1) {
    __m128i v = s[0];
    if (lanes > 4) v = _mm_add_epi16(v, _mm_shuffle_epi32(v, 0x4E));
    if (lanes > 2) v = _mm_add_epi16(v, _mm_shuffle_epi32(v, 0xB1));
    if (lanes > 1) v = _mm_add_epi16(v, _mm_shufflelo_epi16(v, 0xB1));
    return v;
  } else {
    const __m128i zero = _mm_setzero_si128();
    __m128i p[8];
    for (int t = 0; t < 8; ++t) p[t] = t < H ? s[t] : zero;
    // Pairs, then fours, then eights (the additions wrap).
    const __m128i low = _mm_hadd_epi16(_mm_hadd_epi16(p[0], p[1]), _mm_hadd_epi16(p[2], p[3]));
    if constexpr (H <= 4) return _mm_hadd_epi16(low, low);
    const __m128i high = _mm_hadd_epi16(_mm_hadd_epi16(p[4], p[5]), _mm_hadd_epi16(p[6], p[7]));
    return _mm_hadd_epi16(low, high);
  }
}

// table[index[t]] for the first n (1..16) lanes t, 0 in the lanes beyond.
inline __m256i LookUpOutputs(const Fixed* table, __m256i index, int n) {
  if (n > Lanes / 2) {
    if (n < Lanes) return LookUpFirst(table, index, n);
    alignas(32) uint16_t lanes[Lanes];
    Store(reinterpret_cast<Fixed*>(lanes), index);
    return Assemble(table, lanes, 0);
  }
  const __m128i x = _mm256_castsi256_si128(index);
  __m128i v = _mm_cvtsi32_si128(static_cast<uint16_t>(table[_mm_extract_epi16(x, 0)]));
  if (n > 1) v = _mm_insert_epi16(v, table[_mm_extract_epi16(x, 1)], 1);
  if (n > 2) v = _mm_insert_epi16(v, table[_mm_extract_epi16(x, 2)], 2);
  if (n > 3) v = _mm_insert_epi16(v, table[_mm_extract_epi16(x, 3)], 3);
  if (n > 4) v = _mm_insert_epi16(v, table[_mm_extract_epi16(x, 4)], 4);
  if (n > 5) v = _mm_insert_epi16(v, table[_mm_extract_epi16(x, 5)], 5);
  if (n > 6) v = _mm_insert_epi16(v, table[_mm_extract_epi16(x, 6)], 6);
  if (n > 7) v = _mm_insert_epi16(v, table[_mm_extract_epi16(x, 7)], 7);
  return _mm256_zextsi128_si256(v);
}

inline __m256i TableIndex(__m256i x) {
  return _mm256_min_epi16(_mm256_max_epi16(x, _mm256_setzero_si256()), _mm256_set1_epi16(TableEnd));
}

// Lane t of v in every lane.
template <int T>
inline __m256i BroadcastLane(__m128i v) {
  if constexpr (T == 0) {
    return _mm256_broadcastw_epi16(v);
  } else {
    return _mm256_broadcastw_epi16(_mm_srli_si128(v, 2 * T));
  }
}

// p[t * stride] := lane t of v for t = 0..n-1 (n <= 16), each lane taken
// straight from the register.
inline void ScatterLanes(__m256i v, Fixed* p, int stride, int n) {
  const __m128i lo = _mm256_castsi256_si128(v);
  const __m128i hi = _mm256_extracti128_si256(v, 1);
  auto put = [&](auto lane) {
    constexpr int L = decltype(lane)::value;
    if (L >= n) return;
    if constexpr (L < Lanes / 2) {
      p[static_cast<long>(L) * stride] = static_cast<Fixed>(_mm_extract_epi16(lo, L));
    } else {
      p[static_cast<long>(L) * stride] = static_cast<Fixed>(_mm_extract_epi16(hi, L - Lanes / 2));
    }
  };
  [&]<int... L>(std::integer_sequence<int, L...>) { (put(std::integral_constant<int, L>{}), ...); }
  (std::make_integer_sequence<int, Lanes>{});
}

// V vectors of inputs, H hidden cells, O vectors of outputs. Packed: the
// rows of the hidden cells share one vector, row t in lanes t W .. t W +
// W - 1 (W = 16, 8, 4 for 1, 2, 3 or 4 hidden cells; O = 1, at most W
// outputs), as the packed rows of the small layers: one product of a
// vector for what would be a product per row, for few outputs mostly
// lanes of 0.
template <int V, int H, int O, bool Packed>
void NarrowSeries(const NarrowHidden& net, InputFactors* keep, const Fixed* inputs,
                  const Fixed* targets, int patternStride, int count, Fixed rate, Fixed* sums,
                  Fixed* outputs) {
  const int nIn = net.nIn, nOut = net.nOut;
  const int stride = net.stride;
  Fixed* const columnTop = net.weights + stride + net.firstHidden;  // input 1 to the first hidden
  Fixed* const rowStart = net.weights + static_cast<long>(net.firstHidden) * stride +
                          net.firstOutput;  // the first hidden cell to the first output
  const __m256i zero = _mm256_setzero_si256();
  const __m256i inputTail = TailMask(nIn - Lanes * (V - 1));
  const int lastOutputs = nOut - Lanes * (O - 1);  // the outputs in the last vector
  const __m256i outputTail = TailMask(lastOutputs);
  const int nInLanes = V > 1 ? Lanes : nIn;    // the lanes of the sums of the inputs' products
  const int nOutLanes = O > 1 ? Lanes : nOut;  // the lanes of the sums over the outputs
  auto outputCount = [&](int o) { return o < O - 1 ? Lanes : lastOutputs; };
  constexpr int G = H == 1 ? 1 : H == 2 ? 2 : 4;  // packed: the rows in a vector
  constexpr int W = Lanes / G;                    // packed: the lanes of a row
  static_assert(!Packed || O == 1);
  alignas(32) Fixed buffer[Lanes * V];
  __m256i column[H][V], row[H][O];
  __m256i packed = zero;  // the rows, packed
  for (int t = 0; t < H; ++t) {
    GatherColumn(columnTop + t, stride, nIn, buffer);  // 0 from nIn on
    for (int v = 0; v < V; ++v) column[t][v] = Load(buffer + Lanes * v);
    if constexpr (!Packed) {
      for (int o = 0; o < O; ++o) {
        row[t][o] =
            AssembleFirst(rowStart + static_cast<long>(t) * stride + Lanes * o, outputCount(o));
      }
    }
  }
  if constexpr (Packed) {
    for (int k = 0; k < Lanes; ++k) buffer[k] = 0;
    for (int t = 0; t < H; ++t) {
      for (int c = 0; c < nOut; ++c)
        buffer[t * W + c] = rowStart[static_cast<long>(t) * stride + c];
    }
    packed = Load(buffer);
  }
  const bool rateUnit = IsUnit(rate);
  const __m256i rateVector = _mm256_set1_epi16(rate);
  const RateForm r = MakeRateForm(rate);
  if (keep != nullptr) KeepFor(*keep, nIn);

  // Below the last pattern whole vectors stay inside the pattern's stride;
  // the last one is copied (read below the counts only).
  alignas(32) Fixed lastInputs[Lanes * V], lastTargets[Lanes * O];
  const long lastAt = static_cast<long>(count - 1) * patternStride;
  CopyVector(inputs + lastAt, nIn, lastInputs);
  CopyVector(targets + lastAt, nOut, lastTargets);

  for (int k = 0; k < count; ++k) {
    const long at = static_cast<long>(k) * patternStride;
    const bool last = k == count - 1;
    const Fixed* const in = last ? lastInputs : inputs + at;
    __m256i x[V];
    for (int v = 0; v < V; ++v) {
      x[v] = Load(in + Lanes * v);
      if (v == V - 1) x[v] = _mm256_and_si256(x[v], inputTail);
    }
    // The inputs as the factors of their products, kept from the series
    // before where the pattern's inputs are the same.
    LaneSet own;
    const LaneSet& fx = InputLanes(keep, k, x, V, own);
    // The rows as the forward pass and the hidden deltas take them.
    __m256i mostR = _mm256_abs_epi16(packed);
    if constexpr (!Packed) {
      for (int t = 0; t < H; ++t) {
        for (int o = 0; o < O; ++o) mostR = _mm256_max_epu16(mostR, _mm256_abs_epi16(row[t][o]));
      }
    }
    const bool rowsFit = MagnitudesAtMost(mostR, FitMagnitude);

    // The net inputs of the hidden cells, in the form the weights allow:
    // inputs of at most 1.00 with weights of at most 6.55 in one
    // multiplication, with any weights (no -1.00 among other signs) as the
    // estimate and its remainder, else MulPair.
    __m256i mostW = zero;
    for (int t = 0; t < H; ++t) {
      for (int v = 0; v < V; ++v) mostW = _mm256_max_epu16(mostW, _mm256_abs_epi16(column[t][v]));
    }
    __m256i acc[H];
    for (int t = 0; t < H; ++t) acc[t] = zero;
    if (fx.small && MagnitudesAtMost(mostW, SmallMagnitude)) {
      WithShortForm(fx, [&](auto units, auto negative) {
        for (int t = 0; t < H; ++t) {
          for (int v = 0; v < V; ++v) {
            const __m256i b = column[t][v];
            acc[t] = _mm256_add_epi16(
                acc[t], ShortProduct<decltype(units)::value, decltype(negative)::value>(
                            _mm256_abs_epi16(b), b, LanesOf(fx, v)));
          }
        }
      });
    } else if (FullWeightForm(fx)) {
      WithShortForm(fx, [&](auto units, auto negative) {
        for (int t = 0; t < H; ++t) {
          for (int v = 0; v < V; ++v) {
            const __m256i b = column[t][v];
            acc[t] = _mm256_add_epi16(
                acc[t], FullWeightProduct<decltype(units)::value, decltype(negative)::value>(
                            _mm256_abs_epi16(b), b, LanesOf(fx, v)));
          }
        }
      });
    } else {
      for (int t = 0; t < H; ++t) {
        for (int v = 0; v < V; ++v) acc[t] = _mm256_add_epi16(acc[t], MulPair(x[v], column[t][v]));
      }
    }
    const __m128i hiddenIndex =
        _mm256_castsi256_si128(TableIndex(_mm256_zextsi128_si256(LaneSums<H>(acc, nInLanes))));
    Fixed value[H], slope[H];
    ForEachHidden<H>([&](auto t) {
      const int index = _mm_extract_epi16(hiddenIndex, decltype(t)::value);
      value[t] = net.valueTable[index];
      slope[t] = net.slopeTable[index];
    });
    bool valuesUnit = true;
    for (int t = 0; t < H; ++t) valuesUnit = valuesUnit && IsUnit(value[t]);

    // The net inputs, values and slopes of the output cells.
    __m256i values[H];
    for (int t = 0; t < H; ++t) values[t] = _mm256_set1_epi16(value[t]);
    // Packed: value t in the lanes of row t.
    __m256i spreadValues = zero;
    if constexpr (Packed) {
      __m128i v = _mm_cvtsi32_si128(static_cast<uint16_t>(value[0]));
      ForEachHidden<H>([&](auto t) {
        constexpr int T = decltype(t)::value;
        if constexpr (T > 0) v = _mm_insert_epi16(v, value[T], T);
      });
      spreadValues =
          _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(v),
                              Load(reinterpret_cast<const Fixed*>(ControlsOf<G>.bytes[0])));
    }
    __m256i outValue[O], outSlope[O];
    for (int o = 0; o < O; ++o) {
      __m256i outNet = zero;
      if constexpr (Packed) {
        outNet = Fold<G>(valuesUnit && rowsFit ? MulFitting(spreadValues, packed)
                                               : MulPair(spreadValues, packed));
      } else if (valuesUnit && rowsFit) {
        for (int t = 0; t < H; ++t)
          outNet = _mm256_add_epi16(outNet, MulFitting(values[t], row[t][o]));
      } else {
        for (int t = 0; t < H; ++t)
          outNet = _mm256_add_epi16(outNet, MulPair(values[t], row[t][o]));
      }
      const __m256i outIndex = TableIndex(outNet);
      outValue[o] = LookUpOutputs(net.valueTable, outIndex, outputCount(o));
      outSlope[o] = LookUpOutputs(net.slopeTable, outIndex, outputCount(o));
      if (outputs != nullptr) Store(outputs + at + Lanes * o, outValue[o]);
    }

    // Output deltas (0 from nOut on) and the sum of their squares.
    const Fixed* const goals = last ? lastTargets : targets + at;
    __m256i d[O], md[O];
    __m256i squares = zero, mostD = zero;
    for (int o = 0; o < O; ++o) {
      __m256i goal = Load(goals + Lanes * o);
      if (o == O - 1) goal = _mm256_and_si256(goal, outputTail);
      d[o] = MulAny(_mm256_sub_epi16(goal, outValue[o]), outSlope[o]);
      squares = _mm256_add_epi16(squares, MulAny(d[o], d[o]));
      md[o] = _mm256_abs_epi16(d[o]);
      mostD = _mm256_max_epu16(mostD, md[o]);
    }
    sums[k] = static_cast<Fixed>(_mm_extract_epi16(LaneSums<1>(&squares, nOutLanes), 0));
    // Deltas of 0 give changes of 0: no branch on them (it would follow
    // the patterns and be mispredicted).
    if (rate == 0) continue;  // every change would be 0

    // Hidden deltas from the rows as they were in the forward pass.
    const bool sumsFit = rowsFit && MagnitudesAtMost(mostD, UnitMagnitude);
    // Packed: the output deltas in the lanes of every row.
    const __m256i spreadDeltas = Spread<G>(d[0]);
    __m256i hiddenSums;
    if constexpr (Packed) {
      const __m256i q = sumsFit ? MulFitting(spreadDeltas, packed) : MulPair(spreadDeltas, packed);
      hiddenSums = RowSums<G>(&q, 1);  // lanes from H on: 0 or other sums, met by slopes of 0
    } else {
      __m256i products[H];
      for (int t = 0; t < H; ++t) {
        products[t] = zero;
        for (int o = 0; o < O; ++o) {
          products[t] = _mm256_add_epi16(
              products[t], sumsFit ? MulFitting(d[o], row[t][o]) : MulPair(d[o], row[t][o]));
        }
      }
      hiddenSums = _mm256_zextsi128_si256(LaneSums<H>(products, nOutLanes));
    }
    __m128i slopes = _mm_cvtsi32_si128(static_cast<uint16_t>(slope[0]));
    ForEachHidden<H>([&](auto t) {
      constexpr int T = decltype(t)::value;
      if constexpr (T > 0) slopes = _mm_insert_epi16(slopes, slope[T], T);
    });
    const __m256i hiddenDelta = MulAny(hiddenSums, _mm256_zextsi128_si256(slopes));

    // The rows change by the output deltas times the hidden values:
    // |FixMul(d, value)| <= |d|.
    const bool rowsShort = rateUnit && valuesUnit && MagnitudesAtMost(mostD, FitMagnitude);
    if constexpr (Packed) {
      packed = _mm256_add_epi16(
          packed, rowsShort ? MulFitting(rateVector, MulFitting(spreadDeltas, spreadValues))
                            : MulPair(rateVector, MulPair(spreadDeltas, spreadValues)));
    }
    for (int t = 0; t < H && !Packed; ++t) {
      for (int o = 0; o < O; ++o) {
        const __m256i u = rowsShort ? MulFitting(rateVector, MulFitting(d[o], values[t]))
                                    : MulPair(rateVector, MulPair(d[o], values[t]));
        row[t][o] = _mm256_add_epi16(row[t][o], u);
      }
    }
    // Column t changes by the inputs times the delta of hidden cell t (0
    // from nIn on, where the inputs are 0), in the form the inputs, the
    // deltas and the rate allow. Changes that are all 0 (the hidden cells
    // saturated, or the deltas too small for the rate) change nothing: the
    // next step's sums then need not wait for the columns.
    const __m256i md16 = _mm256_abs_epi16(hiddenDelta);
    const __m128i delta = _mm256_castsi256_si128(hiddenDelta);
    const __m128i magnitude = _mm256_castsi256_si128(md16);
    auto change = [&](auto form) {
      ForEachHidden<H>([&](auto t) {
        constexpr int T = decltype(t)::value;
        const __m256i dt = BroadcastLane<T>(delta);
        const __m256i mt = BroadcastLane<T>(magnitude);
        for (int v = 0; v < V; ++v)
          column[T][v] = _mm256_add_epi16(column[T][v], form(dt, mt, LanesOf(fx, v)));
      });
    };
    switch (ChooseUpdate(fx, hiddenDelta, md16, r)) {
      case UpdateKind::None:
        break;
      case UpdateKind::Short:
        WithShortChange(fx, r, [&](auto units, auto negative, auto rateUnitForm) {
          change([&](__m256i dt, __m256i mt, const Row& f) {
            return ShortChange<decltype(units)::value, decltype(negative)::value,
                               decltype(rateUnitForm)::value>(dt, mt, f, r);
          });
        });
        break;
      case UpdateKind::FullDelta:
        WithShortChange(fx, r, [&](auto units, auto negative, auto rateUnitForm) {
          change([&](__m256i dt, __m256i mt, const Row& f) {
            return FullDeltaChange<decltype(units)::value, decltype(negative)::value,
                                   decltype(rateUnitForm)::value>(dt, mt, f, r);
          });
        });
        break;
      case UpdateKind::Full:
        change([&](__m256i dt, __m256i, const Row& f) { return FullChange(dt, f.a, r); });
        break;
    }
  }

  for (int t = 0; t < H; ++t) {
    for (int v = 0; v < V; ++v) {
      ScatterLanes(column[t][v], columnTop + static_cast<long>(Lanes) * v * stride + t, stride,
                   v < V - 1 ? Lanes : nIn - Lanes * v);
    }
    for (int o = 0; o < O && !Packed; ++o) {
      Store(buffer, row[t][o]);
      Fixed* w = rowStart + static_cast<long>(t) * stride + Lanes * o;
      for (int c = 0; c < outputCount(o); ++c) w[c] = buffer[c];
    }
  }
  if constexpr (Packed) {
    Store(buffer, packed);
    for (int t = 0; t < H; ++t) {
      for (int c = 0; c < nOut; ++c)
        rowStart[static_cast<long>(t) * stride + c] = buffer[t * W + c];
    }
  }
}

}  // namespace

void LearnNarrowSeries(const NarrowHidden& net, InputFactors* kept, const Fixed* inputs,
                       const Fixed* targets, int patternStride, int count, Fixed rate, Fixed* sums,
                       Fixed* outputs) {
  auto series = [&](auto v, auto h, auto o) {
    constexpr int V = decltype(v)::value, H = decltype(h)::value, O = decltype(o)::value;
    constexpr int RowLanes = Lanes / (H == 1 ? 1 : H == 2 ? 2 : 4);
    constexpr bool CanPack = O == 1 && H > 1;
    if (CanPack && net.nOut <= RowLanes) {
      NarrowSeries<V, H, O, CanPack>(net, kept, inputs, targets, patternStride, count, rate, sums,
                                     outputs);
    } else if constexpr (V == 1 || H < NarrowHidden::MaxHidden) {
      NarrowSeries<V, H, O, false>(net, kept, inputs, targets, patternStride, count, rate, sums,
                                   outputs);
    }
  };
  auto withHidden = [&](auto v, auto o) {
    switch (net.nHid) {
      case 1:
        series(v, std::integral_constant<int, 1>{}, o);
        break;
      case 2:
        series(v, std::integral_constant<int, 2>{}, o);
        break;
      case 3:
        series(v, std::integral_constant<int, 3>{}, o);
        break;
      default:
        // Four hidden cells with more than one vector of inputs only with
        // the rows packed.
        series(v, std::integral_constant<int, 4>{}, o);
        break;
    }
  };
  auto withOutputs = [&](auto v) {
    if (net.nOut <= Lanes) {
      withHidden(v, std::integral_constant<int, 1>{});
    } else {
      withHidden(v, std::integral_constant<int, 2>{});
    }
  };
  if (net.nIn <= Lanes) {
    withOutputs(std::integral_constant<int, 1>{});
  } else if (net.nIn <= 2 * Lanes) {
    withOutputs(std::integral_constant<int, 2>{});
  } else {
    withOutputs(std::integral_constant<int, 3>{});
  }
}

void MulNarrowPairs(const Fixed* a, const Fixed* b, Fixed* outputs, int count) {
  for (int k = 0; k < count; k += Lanes) {
    const int n = count - k < Lanes ? count - k : Lanes;
    const __m256i x = AssembleFirst(a + k, n);
    const __m256i y = AssembleFirst(b + k, n);
    const __m256i p = _mm256_blendv_epi8(MulPair(x, y), MulFitting(x, y), Fitting(x, y));
    alignas(32) Fixed out[Lanes];
    Store(out, p);
    for (int t = 0; t < n; ++t) outputs[k + t] = out[t];
  }
}

void MulNarrowUpdate(Fixed a, Fixed rate, const Fixed* b, Fixed* outputs, int count) {
  const __m256i factor = _mm256_set1_epi16(a);
  const __m256i rates = _mm256_set1_epi16(rate);
  for (int k = 0; k < count; k += Lanes) {
    const int n = count - k < Lanes ? count - k : Lanes;
    const __m256i y = AssembleFirst(b + k, n);
    const __m256i first = MulFitting(y, factor);
    // The lanes where both products fit.
    const __m256i fit = _mm256_and_si256(Fitting(y, factor), Fitting(rates, first));
    const __m256i p =
        _mm256_blendv_epi8(MulPair(rates, MulPair(y, factor)), MulFitting(rates, first), fit);
    alignas(32) Fixed out[Lanes];
    Store(out, p);
    for (int t = 0; t < n; ++t) outputs[k + t] = out[t];
  }
}

// ---- runs side by side in lanes on layered networks ---------------------

namespace {

// The value and the slope of table[x] in every lane, x clamped to 0..300,
// from one table of both (the value in the low, the slope in the high 16
// bits): one pair of gathers for both.
inline void LookUpBoth(const int32_t* table, __m256i x, __m256i& value, __m256i& slope) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i index = _mm256_min_epi16(_mm256_max_epi16(x, zero), _mm256_set1_epi16(300));
  // Lanes 0-3 with 8-11, and 4-7 with 12-15, as 32-bit numbers: packing
  // what the two gathers give puts the lanes back in order.
  const __m256i a = _mm256_i32gather_epi32(table, _mm256_unpacklo_epi16(index, zero), 4);
  const __m256i b = _mm256_i32gather_epi32(table, _mm256_unpackhi_epi16(index, zero), 4);
  value = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_slli_epi32(a, 16), 16),
                             _mm256_srai_epi32(_mm256_slli_epi32(b, 16), 16));
  slope = _mm256_packs_epi32(_mm256_srai_epi32(a, 16), _mm256_srai_epi32(b, 16));
}

// FixMul(x, s) in every lane for a slope 0 <= s <= 99 given as up =
// ceil(s 2^16 / 100) and any x: with |x| s = 100 q + r (0 <= r <= 99) and
// up = s 2^16 / 100 + e (0 <= e < 1), |x| up / 2^16 = q + r / 100 +
// |x| e / 2^16 < q + 1.99 for |x| <= 32768, so the estimate floor(|x| up /
// 2^16) is q or q + 1, and |x| s - 100 estimate (-100..99, exact modulo
// 2^16) is negative exactly when it is q + 1. floor(up 100 / 2^16) gives s
// back. No product saturates: |x| s / 100 < 32767.
inline __m256i SlopeTimes(__m256i x, __m256i up) {
  const __m256i m = _mm256_abs_epi16(x);
  const __m256i estimate = _mm256_mulhi_epu16(m, up);
  const __m256i slope = _mm256_mulhi_epu16(up, Hundred());
  const __m256i rest =
      _mm256_sub_epi16(_mm256_mullo_epi16(m, slope), _mm256_mullo_epi16(estimate, Hundred()));
  return _mm256_sign_epi16(_mm256_add_epi16(estimate, _mm256_srai_epi16(rest, 15)), x);
}

// The same for |x| <= SmallMagnitude in every lane: the estimate is exact
// (see MulSmallMagnitude).
inline __m256i SlopeTimesShort(__m256i x, __m256i up) {
  return _mm256_sign_epi16(_mm256_mulhi_epu16(_mm256_abs_epi16(x), up), x);
}

// |FixMul(r, x)| in every lane from y = |x| <= SmallMagnitude for factors
// |r| = 100 q + s <= 9.99, given q and up = ceil(s 2^16 / 100): |r x| stays
// below 3276800, so nothing saturates, and trunc(r x / 100) is, in
// magnitude, q |x| + floor(s |x| / 100), the second term exact in one
// multiplication (see MulSmallMagnitude). Without General every q is 0.
template <bool General>
inline __m256i RateTimes(__m256i y, __m256i q, __m256i up, std::integral_constant<bool, General>) {
  const __m256i part = _mm256_mulhi_epu16(y, up);
  if constexpr (General) {
    return _mm256_add_epi16(_mm256_mullo_epi16(y, q), part);
  } else {
    return part;
  }
}

// FixDiv(FixAbs(sums[l]), count) in every lane l (the pattern errors of
// the sums of squared output deltas), 1 <= count <= 50.
inline __m256i LaneErrorVector(__m256i sums, Fixed count) {
  const __m256i a = _mm256_abs_epi16(sums);  // -32768 stays, as in FixAbs
  // FixDiv(a, 1) is a * 100 in 16 bits in all three of its digit ranges.
  if (count == 1) return _mm256_mullo_epi16(a, _mm256_set1_epi16(100));
  // FixDiv's three digit ranges: a < 3.27 as a * 100 / count, a <= 32.75 as
  // (a * 10 / count) * 10, beyond as (a / count) * 100, each quotient of
  // 16-bit numbers truncated. |x| / count in single precision is exact
  // after truncation: the quotient is at most 32768, so its rounding error
  // stays below 0.002, while a quotient that is not whole lies at least
  // 1 / count >= 0.02 from the next whole number.
  const __m256i first = _mm256_cmpgt_epi16(_mm256_set1_epi16(327), a);
  const __m256i second = _mm256_andnot_si256(first, _mm256_cmpgt_epi16(_mm256_set1_epi16(3276), a));
  const __m256i scale =
      _mm256_blendv_epi8(_mm256_blendv_epi8(_mm256_set1_epi16(1), _mm256_set1_epi16(10), second),
                         _mm256_set1_epi16(100), first);
  const __m256i after =
      _mm256_blendv_epi8(_mm256_blendv_epi8(_mm256_set1_epi16(100), _mm256_set1_epi16(10), second),
                         _mm256_set1_epi16(1), first);
  const __m256i x = _mm256_mullo_epi16(a, scale);
  const __m256 divisor = _mm256_set1_ps(static_cast<float>(count));
  auto divide = [&](__m128i half) {
    return _mm256_cvttps_epi32(
        _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(half)), divisor));
  };
  const __m256i q = _mm256_permute4x64_epi64(
      _mm256_packs_epi32(divide(_mm256_castsi256_si128(x)), divide(_mm256_extracti128_si256(x, 1))),
      0xD8);
  return _mm256_mullo_epi16(q, after);
}

// floor(m up / 2^16) with the sign of b, m = |b|: FixMul(a, b) in
// magnitude and with the sign of b, for up = ceil(|a| 2^16 / 100),
// |a| <= 99 and |b| <= SmallMagnitude (see MulSmallMagnitude).
inline __m256i SmallTimes(__m256i m, __m256i up, __m256i b) {
  return _mm256_sign_epi16(_mm256_mulhi_epu16(m, up), b);
}

// floor(ra m / 100) with the sign of b, m = |b| (0..32768, unsigned), lane
// by lane for ra <= 99 and c = floor(ra 2^16 / 100): the estimate and its
// correction of MulRemainder, for any b.
inline __m256i RemainderTimes(__m256i m, __m256i ra, __m256i c, __m256i b) {
  const __m256i estimate = _mm256_mulhi_epu16(m, c);
  const __m256i rest =
      _mm256_sub_epi16(_mm256_mullo_epi16(m, ra), _mm256_mullo_epi16(estimate, Hundred()));
  return _mm256_sign_epi16(
      _mm256_sub_epi16(estimate, _mm256_cmpgt_epi16(rest, _mm256_set1_epi16(99))), b);
}

// floor(m 2^16 / 100) = 655 m + floor(36 m / 100) in every lane for
// magnitudes m <= 99.
inline __m256i ReciprocalDown(__m256i m) {
  return _mm256_add_epi16(_mm256_mullo_epi16(m, _mm256_set1_epi16(655)),
                          Div100(_mm256_mullo_epi16(m, _mm256_set1_epi16(36))));
}

// The products in full, for the steps in which the one-multiplication
// forms do not hold (rare in runs that learn); counts at run time.

// sums[o] := the net input of output cell o from the activations act;
// small[h] := whether every weight out of hidden cell h is at most
// SmallMagnitude in magnitude.
__attribute__((noinline)) void LayeredOutputsInFull(const LayeredLanes& net, const __m256i* act,
                                                    __m256i* sums, bool* small) {
  for (int o = 0; o < net.nOut; ++o) sums[o] = _mm256_setzero_si256();
  for (int h = 0; h < net.nHid; ++h) {
    const Fixed* row = net.outWeights + h * net.nOut * Lanes;
    __m256i big = _mm256_setzero_si256();
    for (int o = 0; o < net.nOut; ++o) {
      const __m256i w = Load(row + o * Lanes);
      big = _mm256_max_epu16(big, _mm256_abs_epi16(w));
      sums[o] = _mm256_add_epi16(sums[o], MulPair(act[h], w));
    }
    small[h] = AllAtMost(big, SmallMagnitude);
  }
}

// The weight changes into the outputs.
__attribute__((noinline)) void LayeredOutputUpdatesInFull(const LayeredLanes& net, __m256i rate,
                                                          const __m256i* act,
                                                          const __m256i* delta) {
  for (int h = 0; h < net.nHid; ++h) {
    Fixed* row = net.outWeights + h * net.nOut * Lanes;
    for (int o = 0; o < net.nOut; ++o) {
      const __m256i u = MulPair(rate, MulPair(delta[o], act[h]));
      Store(row + o * Lanes, _mm256_add_epi16(Load(row + o * Lanes), u));
    }
  }
}

// The weight changes into the hidden cells.
__attribute__((noinline)) void LayeredInputUpdatesInFull(const LayeredLanes& net, __m256i rate,
                                                         const Fixed* inputs,
                                                         const __m256i* delta) {
  for (int i = 0; i < net.nIn; ++i) {
    const Factor f = MakeFactor(inputs[i]);
    const Scalar s = Broadcast(f);
    Fixed* row = net.inWeights + i * net.nHid * Lanes;
    WithKind(f.kind, [&](auto kind) {
      for (int h = 0; h < net.nHid; ++h) {
        const __m256i u = MulPair(rate, MulBy<kind.kind>(s, delta[h]));
        Store(row + h * Lanes, _mm256_add_epi16(Load(row + h * Lanes), u));
      }
    });
  }
}

// The inputs of a step sorted by kind (LaneKernels::LayeredPattern).
using LaneInputs = LayeredPattern;

// The 16 lanes of the mask m (each 0 or -1) as 16 bits.
inline uint64_t MaskBits(__m256i m) {
  const __m128i bytes = _mm_packs_epi16(_mm256_castsi256_si128(m), _mm256_extracti128_si256(m, 1));
  return static_cast<uint16_t>(_mm_movemask_epi8(bytes));
}

inline void SortInputs(const Fixed* inputs, int count, int nHid, LaneInputs& in) {
  in.unit = in.positive = in.negative = in.large = 0;
  for (int k = 0; k < count; ++k) in.value[k] = inputs[k];
  for (int k = count; k < (count + Lanes - 1) / Lanes * Lanes; ++k) in.value[k] = 0;
  const __m256i zero = _mm256_setzero_si256();
  for (int v = 0; v < count; v += Lanes) {
    const __m256i a = Load(in.value + v);
    const __m256i m = _mm256_abs_epi16(a);
    const __m256i unit = _mm256_cmpeq_epi16(a, _mm256_set1_epi16(100));
    const __m256i small = _mm256_min_epu16(m, _mm256_set1_epi16(99));
    const __m256i within = _mm256_cmpeq_epi16(small, m);  // |a| <= 99 (unsigned)
    const __m256i large = _mm256_xor_si256(_mm256_or_si256(unit, within), _mm256_set1_epi16(-1));
    in.unit |= MaskBits(unit) << v;
    in.large |= MaskBits(large) << v;
    in.positive |= MaskBits(_mm256_and_si256(within, _mm256_cmpgt_epi16(a, zero))) << v;
    in.negative |= MaskBits(_mm256_and_si256(within, _mm256_cmpgt_epi16(zero, a))) << v;
    Store(in.up + v, ReciprocalUp(small));
    Store(in.down + v, ReciprocalDown(small));
    Store(in.magnitude + v, small);
  }
  const uint64_t all = count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
  in.unit &= all;
  in.large &= all;
  in.positive &= all;
  in.negative &= all;
  auto list = [&](uint64_t bits, LayeredPattern::SmallInput* small) {
    int n = 0;
    for (; bits != 0; bits &= bits - 1) {
      const int i = __builtin_ctzll(bits);
      small[n++] = {static_cast<uint16_t>(i * nHid * Lanes), in.up[i], in.down[i], in.magnitude[i]};
    }
    return n;
  };
  in.positiveCount = list(in.positive, in.positiveSmall);
  in.negativeCount = list(in.negative, in.negativeSmall);
  in.unitBound = true;
  for (uint64_t bits = in.large; bits != 0; bits &= bits - 1) {
    if (in.value[__builtin_ctzll(bits)] != -100) in.unitBound = false;
  }
}

// x + y, or x - y for the inputs of negative kind.
template <bool Negative>
inline __m256i Combine(std::integral_constant<bool, Negative>, __m256i x, __m256i y) {
  if constexpr (Negative) {
    return _mm256_sub_epi16(x, y);
  } else {
    return _mm256_add_epi16(x, y);
  }
}

// One step of LearnLayeredLanes with HC hidden and OC output cells (0: the
// counts of net, at run time). Every product takes one multiplication
// where both of its numbers allow it (one of at most 0.99, the other of at
// most SmallMagnitude in magnitude), checked once per layer and step; a
// layer where that does not hold takes the full products.
template <int HC, int OC>
[[gnu::always_inline]] inline __m256i LayeredCore(LayeredLanes& net, const LaneInputs& in,
                                                  const __m256i rate, Fixed* outputs) {
  const Fixed* inputs = in.value;
  const Fixed* targets = in.targets;
  constexpr int HM = HC > 0 ? HC : MaxCells;
  constexpr int OM = OC > 0 ? OC : MaxCells;
  const int nHid = HC > 0 ? HC : net.nHid;
  const int nOut = OC > 0 ? OC : net.nOut;
  const __m256i zero = _mm256_setzero_si256();
  // The weights, read once: the vector stores may alias net.
  Fixed* const inWeights = net.inWeights;
  Fixed* const outWeights = net.outWeights;
  auto into = [&](int i, int h) { return inWeights + (i * nHid + h) * Lanes; };
  auto onto = [&](int h, int o) { return outWeights + (h * nOut + o) * Lanes; };

  // Into the hidden cells. An input is the same number in every lane: the
  // inputs are sorted by kind once, as bits, and each row takes the form
  // of its kind without a branch per input. The rows of small inputs
  // (0.01 .. 0.99 in magnitude) take one multiplication while every weight
  // they meet is at most SmallMagnitude, and the estimate with its
  // correction where one is not (the whole layer, checked every step,
  // remembered for the next).
  const bool inputsUnit = in.unitBound;  // every |input| <= 1.00
  __m256i hidden[HM], smallSum[HM];
  for (int h = 0; h < nHid; ++h) hidden[h] = smallSum[h] = zero;
  for (uint64_t bits = in.unit; bits != 0; bits &= bits - 1) {
    const int i = __builtin_ctzll(bits);
#pragma GCC unroll 8
    for (int h = 0; h < nHid; ++h) hidden[h] = _mm256_add_epi16(hidden[h], Load(into(i, h)));
  }
  for (uint64_t bits = in.large; bits != 0; bits &= bits - 1) {
    const int i = __builtin_ctzll(bits);
    const Scalar s = Broadcast(MakeFactor(inputs[i]));
    for (int h = 0; h < nHid; ++h) {
      hidden[h] = _mm256_add_epi16(hidden[h], MulBy<KindLarge>(s, Load(into(i, h))));
    }
  }
  if ((in.positive | in.negative) != 0) {
    __m256i big = zero;
    if (!net.largeInputWeights) {
      auto add = [&](const LayeredPattern::SmallInput* list, int count, auto negative) {
        for (int k = 0; k < count; ++k) {
          const Fixed* row = inWeights + list[k].row;
          const __m256i up = _mm256_set1_epi16(list[k].up);
#pragma GCC unroll 8
          for (int h = 0; h < nHid; ++h) {
            const __m256i w = Load(row + h * Lanes);
            const __m256i m = _mm256_abs_epi16(w);
            big = _mm256_max_epu16(big, m);
            smallSum[h] = Combine(negative, smallSum[h], SmallTimes(m, up, w));
          }
        }
      };
      add(in.positiveSmall, in.positiveCount, std::false_type{});
      add(in.negativeSmall, in.negativeCount, std::true_type{});
      net.largeInputWeights = !AllAtMost(big, SmallMagnitude);
      if (net.largeInputWeights) {
        for (int h = 0; h < nHid; ++h) smallSum[h] = zero;
      }
    }
    if (net.largeInputWeights) {
      big = zero;
      auto add = [&](const LayeredPattern::SmallInput* list, int count, auto negative) {
        for (int k = 0; k < count; ++k) {
          const Fixed* row = inWeights + list[k].row;
          const __m256i ra = _mm256_set1_epi16(list[k].magnitude);
          const __m256i c = _mm256_set1_epi16(list[k].down);
#pragma GCC unroll 8
          for (int h = 0; h < nHid; ++h) {
            const __m256i w = Load(row + h * Lanes);
            const __m256i m = _mm256_abs_epi16(w);
            big = _mm256_max_epu16(big, m);
            smallSum[h] = Combine(negative, smallSum[h], RemainderTimes(m, ra, c, w));
          }
        }
      };
      add(in.positiveSmall, in.positiveCount, std::false_type{});
      add(in.negativeSmall, in.negativeCount, std::true_type{});
      net.largeInputWeights = !AllAtMost(big, SmallMagnitude);
    }
    for (int h = 0; h < nHid; ++h) hidden[h] = _mm256_add_epi16(hidden[h], smallSum[h]);
  }

  __m256i act[HM], slope[HM], actMagnitude[HM], actUp[HM];
  __m256i most = zero;  // the largest |activation| of a hidden cell
#pragma GCC unroll 8
  for (int h = 0; h < nHid; ++h) {
    LookUpBoth(net.table, hidden[h], act[h], slope[h]);
    actMagnitude[h] = _mm256_abs_epi16(act[h]);
    most = _mm256_max_epu16(most, actMagnitude[h]);
  }

  // Into the outputs, row by row as above; rowSmall[h]: every weight out
  // of hidden cell h is at most SmallMagnitude in magnitude.
  const bool actSmall = AllAtMost(most, 99);
  __m256i sum[OM];
  bool rowSmall[HM];
  for (int o = 0; o < nOut; ++o) sum[o] = zero;
  if (actSmall) {
    for (int h = 0; h < nHid; ++h) {
      actUp[h] = ReciprocalUp(actMagnitude[h]);
      const uint64_t bit = uint64_t{1} << h;
      bool large = (net.largeHiddenRows & bit) != 0;
      __m256i p[OM];
      __m256i big = zero;
      if (!large) {
#pragma GCC unroll 8
        for (int o = 0; o < nOut; ++o) {
          const __m256i w = Load(onto(h, o));
          const __m256i m = _mm256_abs_epi16(w);
          big = _mm256_max_epu16(big, m);
          p[o] = _mm256_sign_epi16(SmallTimes(m, actUp[h], w), act[h]);
        }
        large = !AllAtMost(big, SmallMagnitude);
      }
      if (large) {
        const __m256i c = ReciprocalDown(actMagnitude[h]);
        big = zero;
#pragma GCC unroll 8
        for (int o = 0; o < nOut; ++o) {
          const __m256i w = Load(onto(h, o));
          const __m256i m = _mm256_abs_epi16(w);
          big = _mm256_max_epu16(big, m);
          p[o] = _mm256_sign_epi16(RemainderTimes(m, actMagnitude[h], c, w), act[h]);
        }
      }
      rowSmall[h] = AllAtMost(big, SmallMagnitude);
      if (rowSmall[h])
        net.largeHiddenRows &= ~bit;
      else
        net.largeHiddenRows |= bit;
#pragma GCC unroll 8
      for (int o = 0; o < nOut; ++o) sum[o] = _mm256_add_epi16(sum[o], p[o]);
    }
  } else {
    LayeredOutputsInFull(net, act, sum, rowSmall);
  }

  // The output deltas and the sum of their squares.
  __m256i delta[OM], deltaMagnitude[OM], deltaUp[OM], deltaDown[OM];
  __m256i deltaMost = zero;
  __m256i difference[OM], outSlope[OM];
  __m256i differenceMost = zero;
#pragma GCC unroll 8
  for (int o = 0; o < nOut; ++o) {
    __m256i value;
    LookUpBoth(net.table, sum[o], value, outSlope[o]);
    if (outputs != nullptr) Store(outputs + o * Lanes, value);
    difference[o] = _mm256_sub_epi16(_mm256_set1_epi16(targets[o]), value);
    differenceMost = _mm256_max_epu16(differenceMost, _mm256_abs_epi16(difference[o]));
  }
  const bool differenceSmall = net.slopeUp && AllAtMost(differenceMost, SmallMagnitude);
#pragma GCC unroll 8
  for (int o = 0; o < nOut; ++o) {
    delta[o] = differenceSmall ? SlopeTimesShort(difference[o], outSlope[o])
               : net.slopeUp   ? SlopeTimes(difference[o], outSlope[o])
                               : MulPair(difference[o], outSlope[o]);
    deltaMagnitude[o] = _mm256_abs_epi16(delta[o]);
    deltaMost = _mm256_max_epu16(deltaMost, deltaMagnitude[o]);
  }
  const bool deltaSmall = AllAtMost(deltaMost, 99);
  __m256i square = zero;
  if (deltaSmall) {
#pragma GCC unroll 8
    for (int o = 0; o < nOut; ++o) {
      deltaUp[o] = ReciprocalUp(deltaMagnitude[o]);
      deltaDown[o] = ReciprocalDown(deltaMagnitude[o]);
      square = _mm256_add_epi16(square, _mm256_mulhi_epu16(deltaMagnitude[o], deltaUp[o]));
    }
  } else {
    for (int o = 0; o < nOut; ++o) square = _mm256_add_epi16(square, MulPair(delta[o], delta[o]));
  }

  // The deltas of the hidden cells, from the weights of the forward pass.
  __m256i hiddenDelta[HM], hiddenMagnitude[HM];
  __m256i hiddenMost = zero;
#pragma GCC unroll 8
  for (int h = 0; h < nHid; ++h) {
    __m256i s = zero;
    if (deltaSmall && rowSmall[h]) {
#pragma GCC unroll 8
      for (int o = 0; o < nOut; ++o) {
        const __m256i w = Load(onto(h, o));
        s = _mm256_add_epi16(
            s, _mm256_sign_epi16(SmallTimes(_mm256_abs_epi16(w), deltaUp[o], w), delta[o]));
      }
    } else if (deltaSmall) {
#pragma GCC unroll 8
      for (int o = 0; o < nOut; ++o) {
        const __m256i w = Load(onto(h, o));
        const __m256i m = _mm256_abs_epi16(w);
        s = _mm256_add_epi16(
            s, _mm256_sign_epi16(RemainderTimes(m, deltaMagnitude[o], deltaDown[o], w), delta[o]));
      }
    } else {
      for (int o = 0; o < nOut; ++o) s = _mm256_add_epi16(s, MulPair(delta[o], Load(onto(h, o))));
    }
    hiddenDelta[h] = net.slopeUp ? SlopeTimes(s, slope[h]) : MulPair(s, slope[h]);
    hiddenMagnitude[h] = _mm256_abs_epi16(hiddenDelta[h]);
    hiddenMost = _mm256_max_epu16(hiddenMost, hiddenMagnitude[h]);
  }

  // The weight changes. A layer whose largest |delta| times |rate| is below
  // 100 in every lane, from sources of at most 1.00 in magnitude, changes
  // none of its weights (as in LearnLanes). With a factor of at most 9.99
  // and deltas of at most SmallMagnitude, FixMul(d, a) for |a| <= 0.99 or
  // a = 1.00 is at most |d| and takes one multiplication, and the factor's
  // product one more (two where a factor is 1.00 or more, see RateTimes);
  // the sign of d rate a is put on at the end.
  const __m256i rateMagnitude = _mm256_abs_epi16(rate);
  const bool rateSmall = AllAtMost(rateMagnitude, 99);
  const bool rateModest = AllAtMost(rateMagnitude, 999);
  const __m256i rateQuotient = rateModest ? Div100(rateMagnitude) : zero;
  const __m256i rateUp = rateModest
                             ? ReciprocalUp(_mm256_sub_epi16(
                                   rateMagnitude, _mm256_mullo_epi16(rateQuotient, Hundred())))
                             : zero;
  auto still = [&](__m256i magnitude) {
    return AllZero(_mm256_mulhi_epu16(magnitude, rateMagnitude)) &&
           AllAtMost(_mm256_mullo_epi16(magnitude, rateMagnitude), 99);
  };
  // |FixMul(rate, x)| from y = |x| <= SmallMagnitude (RateTimes); the
  // quotient's product only where some factor is 1.00 or more.
  auto changes = [&](auto general) {
    auto scaled = [&](__m256i y) { return RateTimes(y, rateQuotient, rateUp, general); };
    if (!(AllAtMost(most, 100) && still(deltaMost))) {
      if (rateModest && actSmall && AllAtMost(deltaMost, SmallMagnitude)) {
        __m256i signedDelta[OM];  // the delta with the sign of delta x rate
        for (int o = 0; o < nOut; ++o) signedDelta[o] = _mm256_sign_epi16(delta[o], rate);
#pragma GCC unroll 8
        for (int h = 0; h < nHid; ++h) {
#pragma GCC unroll 8
          for (int o = 0; o < nOut; ++o) {
            Fixed* w = onto(h, o);
            const __m256i y = _mm256_mulhi_epu16(deltaMagnitude[o], actUp[h]);
            const __m256i u =
                _mm256_sign_epi16(_mm256_sign_epi16(scaled(y), signedDelta[o]), act[h]);
            Store(w, _mm256_add_epi16(Load(w), u));
          }
        }
      } else {
        LayeredOutputUpdatesInFull(net, rate, act, delta);
      }
    }
    if (!(inputsUnit && still(hiddenMost))) {
      if (rateModest && AllAtMost(hiddenMost, SmallMagnitude)) {
        __m256i signedDelta[HM];
        for (int h = 0; h < nHid; ++h) signedDelta[h] = _mm256_sign_epi16(hiddenDelta[h], rate);
        for (uint64_t bits = in.large; bits != 0; bits &= bits - 1) {
          const int i = __builtin_ctzll(bits);
          const Scalar s = Broadcast(MakeFactor(inputs[i]));
          for (int h = 0; h < nHid; ++h) {
            const __m256i u = MulPair(rate, MulBy<KindLarge>(s, hiddenDelta[h]));
            Store(into(i, h), _mm256_add_epi16(Load(into(i, h)), u));
          }
        }
        // FixMul(d, 1.00) is d: the same change from every unit input.
        if (in.unit != 0) {
          __m256i u[HM];
          for (int h = 0; h < nHid; ++h)
            u[h] = _mm256_sign_epi16(scaled(hiddenMagnitude[h]), signedDelta[h]);
          for (uint64_t bits = in.unit; bits != 0; bits &= bits - 1) {
            const int i = __builtin_ctzll(bits);
#pragma GCC unroll 8
            for (int h = 0; h < nHid; ++h)
              Store(into(i, h), _mm256_add_epi16(Load(into(i, h)), u[h]));
          }
        }
        auto change = [&](const LayeredPattern::SmallInput* list, int count, auto negative) {
          for (int k = 0; k < count; ++k) {
            Fixed* row = inWeights + list[k].row;
            const __m256i up = _mm256_set1_epi16(list[k].up);
#pragma GCC unroll 8
            for (int h = 0; h < nHid; ++h) {
              Fixed* w = row + h * Lanes;
              const __m256i y = _mm256_mulhi_epu16(hiddenMagnitude[h], up);
              const __m256i u = _mm256_sign_epi16(scaled(y), signedDelta[h]);
              Store(w, Combine(negative, Load(w), u));
            }
          }
        };
        change(in.positiveSmall, in.positiveCount, std::false_type{});
        change(in.negativeSmall, in.negativeCount, std::true_type{});
      } else {
        LayeredInputUpdatesInFull(net, rate, inputs, hiddenDelta);
      }
    }
  };
  if (rateSmall)
    changes(std::false_type{});
  else
    changes(std::true_type{});
  return square;
}

// The steps of LayeredCore on patterns[0..count-1] in order (see
// LearnLayeredLanesSeries); sums, unless null, := the sums of the squared
// output deltas of the last step.
template <int HC, int OC>
void LayeredSeries(LayeredLanes& net, const LaneInputs* patterns, int count, const Fixed* rates,
                   int32_t* errors, uint64_t* squares, int32_t* largest, Fixed* sums,
                   Fixed* outputs) {
  const int nOut = OC > 0 ? OC : net.nOut;
  const __m256i rate = Load(rates);
  alignas(32) Fixed kept[MaxCells * Lanes];
  Fixed* out = outputs != nullptr ? outputs : squares != nullptr ? kept : nullptr;
  __m256i low = _mm256_setzero_si256(), high = low;  // errors of lanes 0-7 and 8-15
  for (int k = 0; k < count; ++k) {
    const __m256i square = LayeredCore<HC, OC>(net, patterns[k], rate, out);
    if (sums != nullptr) Store(sums, square);
    if (errors != nullptr) {
      const __m256i e = LaneErrorVector(square, static_cast<Fixed>(nOut));
      low = _mm256_add_epi32(low, _mm256_cvtepi16_epi32(_mm256_castsi256_si128(e)));
      high = _mm256_add_epi32(high, _mm256_cvtepi16_epi32(_mm256_extracti128_si256(e, 1)));
    }
    if (squares != nullptr) AddLaneDeviations(patterns[k].targets, nOut, out, squares, largest);
  }
  if (errors != nullptr) {
    __m256i* e = reinterpret_cast<__m256i*>(errors);
    _mm256_storeu_si256(e, _mm256_add_epi32(_mm256_loadu_si256(e), low));
    _mm256_storeu_si256(e + 1, _mm256_add_epi32(_mm256_loadu_si256(e + 1), high));
  }
}

using LayeredKernel = void (*)(LayeredLanes&, const LaneInputs*, int, const Fixed*, int32_t*,
                               uint64_t*, int32_t*, Fixed*, Fixed*);

// The kernels made for 1..8 hidden and 1..8 output cells, at [h - 1][o - 1].
template <int H, int... O>
constexpr std::array<LayeredKernel, sizeof...(O)> LayeredRow(std::integer_sequence<int, O...>) {
  return {&LayeredSeries<H, O + 1>...};
}
template <int... H>
constexpr std::array<std::array<LayeredKernel, 8>, sizeof...(H)> LayeredTable(
    std::integer_sequence<int, H...>) {
  return {LayeredRow<H + 1>(std::make_integer_sequence<int, 8>{})...};
}
constexpr auto LayeredKernels = LayeredTable(std::make_integer_sequence<int, 8>{});

}  // namespace

namespace {

LayeredKernel ChooseLayered(const LayeredLanes& net) {
  if (net.nHid <= 8 && net.nOut <= 8) return LayeredKernels[net.nHid - 1][net.nOut - 1];
  return &LayeredSeries<0, 0>;
}

}  // namespace

void LearnLayeredLanes(LayeredLanes& net, const Fixed* inputs, const Fixed* targets,
                       const Fixed* rates, Fixed* sums, Fixed* outputs) {
  LayeredPattern pattern;
  PrepareLayeredPattern(inputs, net.nIn, net.nHid, targets, net.nOut, pattern);
  ChooseLayered(net)(net, &pattern, 1, rates, nullptr, nullptr, nullptr, sums, outputs);
}

void PrepareLayeredPattern(const Fixed* inputs, int nIn, int nHid, const Fixed* targets, int nOut,
                           LayeredPattern& pattern) {
  SortInputs(inputs, nIn, nHid, pattern);
  for (int k = 0; k < nOut; ++k) pattern.targets[k] = targets[k];
}

void LearnLayeredLanesSeries(LayeredLanes& net, const LayeredPattern* patterns, int count,
                             const Fixed* rates, int32_t* errors, uint64_t* squares,
                             int32_t* largest) {
  ChooseLayered(net)(net, patterns, count, rates, errors, squares, largest, nullptr, nullptr);
}

Fixed SlopeUp(Fixed slope) { return static_cast<Fixed>((slope * 65536 + 99) / 100); }

void MulLaneSlopes(const Fixed* x, const Fixed* slopes, Fixed* outputs, int count, bool shortForm) {
  for (int k = 0; k < count; k += Lanes) {
    alignas(32) Fixed a[Lanes] = {}, up[Lanes] = {}, out[Lanes];
    const int n = count - k < Lanes ? count - k : Lanes;
    for (int l = 0; l < n; ++l) {
      a[l] = x[k + l];
      up[l] = SlopeUp(slopes[k + l]);
    }
    Store(out, shortForm ? SlopeTimesShort(Load(a), Load(up)) : SlopeTimes(Load(a), Load(up)));
    for (int l = 0; l < n; ++l) outputs[k + l] = out[l];
  }
}

void MulLaneRates(const Fixed* x, const Fixed* rates, Fixed* outputs, int count) {
  for (int k = 0; k < count; k += Lanes) {
    alignas(32) Fixed a[Lanes] = {}, r[Lanes] = {}, out[Lanes];
    const int n = count - k < Lanes ? count - k : Lanes;
    for (int l = 0; l < n; ++l) {
      a[l] = x[k + l];
      r[l] = rates[k + l];
    }
    // As the layered lanes form the factor's parts and the product.
    const __m256i rate = Load(r), xs = Load(a);
    const __m256i magnitude = _mm256_abs_epi16(rate);
    const __m256i q = Div100(magnitude);
    const __m256i up = ReciprocalUp(_mm256_sub_epi16(magnitude, _mm256_mullo_epi16(q, Hundred())));
    const __m256i y = RateTimes(_mm256_abs_epi16(xs), q, up, std::true_type{});
    Store(out, _mm256_sign_epi16(_mm256_sign_epi16(y, xs), rate));
    for (int l = 0; l < n; ++l) outputs[k + l] = out[l];
  }
}

void LaneErrors(const Fixed* sums, Fixed count, Fixed* errors) {
  Store(errors, LaneErrorVector(Load(sums), count));
}

void AddLaneDeviations(const Fixed* targets, int count, const Fixed* outputs, uint64_t* squares,
                       int32_t* largest) {
  // Lanes 0-7 and 8-15 as 32-bit differences (at most 65535 in magnitude);
  // the 64-bit squares of the even and of the odd ones summed apart.
  __m256i even[2], odd[2], big[2];
  for (int half = 0; half < 2; ++half) {
    even[half] = odd[half] = _mm256_setzero_si256();
    big[half] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(largest + 8 * half));
  }
  for (int k = 0; k < count; ++k) {
    const __m256i t = _mm256_set1_epi32(targets[k]);
    const __m256i out = Load(outputs + k * Lanes);
    const __m128i halves[2] = {_mm256_castsi256_si128(out), _mm256_extracti128_si256(out, 1)};
    for (int half = 0; half < 2; ++half) {
      const __m256i d = _mm256_abs_epi32(_mm256_sub_epi32(t, _mm256_cvtepi16_epi32(halves[half])));
      big[half] = _mm256_max_epi32(big[half], d);
      even[half] = _mm256_add_epi64(even[half], _mm256_mul_epu32(d, d));
      const __m256i high = _mm256_srli_epi64(d, 32);
      odd[half] = _mm256_add_epi64(odd[half], _mm256_mul_epu32(high, high));
    }
  }
  for (int half = 0; half < 2; ++half) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(largest + 8 * half), big[half]);
    // Lanes 0, 1 | 4, 5 and 2, 3 | 6, 7 of the half, then in order.
    const __m256i low = _mm256_unpacklo_epi64(even[half], odd[half]);
    const __m256i high = _mm256_unpackhi_epi64(even[half], odd[half]);
    const __m256i parts[2] = {_mm256_permute2x128_si256(low, high, 0x20),
                              _mm256_permute2x128_si256(low, high, 0x31)};
    for (int q = 0; q < 2; ++q) {
      __m256i* p = reinterpret_cast<__m256i*>(squares + 8 * half + 4 * q);
      _mm256_storeu_si256(p, _mm256_add_epi64(_mm256_loadu_si256(p), parts[q]));
    }
  }
}

void PrepareFactor(Fixed value, Factors& factors, int at) {
  const Factor f = MakeFactor(value);
  factors.value[at] = f.a;
  factors.quotient[at] = f.qa;
  factors.remainder[at] = f.ra;
  factors.reciprocal[at] = f.c;
  factors.reciprocalUp[at] = f.cUp;
  factors.sign[at] = f.sign;
  factors.kind[at] = static_cast<Fixed>(f.kind);
}

void MulVector(Fixed a, const Fixed* b, Fixed* outputs, int count) {
  const Factor f = MakeFactor(a);
  const int whole = count / Lanes * Lanes;
  if (f.kind == KindZero) {
    for (int k = 0; k < whole; ++k) outputs[k] = 0;
  } else {
    const Scalar s = Broadcast(f);
    WithKind(f.kind, [&](auto kind) {
      for (int k = 0; k < whole; k += Lanes) Store(outputs + k, MulBy<kind.kind>(s, Load(b + k)));
    });
  }
  for (int k = whole; k < count; ++k) outputs[k] = Mul(a, b[k]);
}

void MulPairs(const Fixed* a, const Fixed* b, Fixed* outputs, int count) {
  int k = 0;
  for (; k + Lanes <= count; k += Lanes) Store(outputs + k, MulPair(Load(a + k), Load(b + k)));
  for (; k < count; ++k) outputs[k] = Mul(a[k], b[k]);
}

void OutputDeltas(const Fixed* targets, const Fixed* activations, const Fixed* slopes,
                  Fixed* deltas, int count) {
  int k = 0;
  for (; k + Lanes < count; k += Lanes) {
    const __m256i diff = _mm256_sub_epi16(Load(targets + k), Load(activations + k));
    Store(deltas + k, MulPair(diff, Load(slopes + k)));
  }
  const __m256i diff = _mm256_sub_epi16(Load(targets + k), Load(activations + k));
  StoreKept(deltas + k, MulPair(diff, Load(slopes + k)), TailMask(count - k));
}

void MulPairsPadded(const Fixed* a, const Fixed* b, Fixed* outputs, int count) {
  int k = 0;
  for (; k + Lanes < count; k += Lanes) Store(outputs + k, MulPair(Load(a + k), Load(b + k)));
  StoreKept(outputs + k, MulPair(Load(a + k), Load(b + k)), TailMask(count - k));
}

// ---- wide layered networks: a whole step on weights in a layout of their own --

namespace {

// FixMul(x, b) lane by lane for |x| <= 99 and |b| <= SmallMagnitude, with
// up = ceil(|x| 2^16 / 100) and mb = |b|: one multiplication (see
// MulSmallMagnitude), the signs of b and x put on afterwards.
inline __m256i SmallPair(__m256i mb, __m256i b, __m256i up, __m256i x) {
  return _mm256_sign_epi16(_mm256_sign_epi16(_mm256_mulhi_epu16(mb, up), b), x);
}

// FixMul(x, b) lane by lane for 0 <= x <= 99 and |b| <= SmallMagnitude,
// with up = ceil(x 2^16 / 100).
inline __m256i RowProduct(__m256i b, __m256i up) {
  return _mm256_sign_epi16(_mm256_mulhi_epu16(_mm256_abs_epi16(b), up), b);
}

// floor(m 2^16 / 100) in every lane for magnitudes m <= 99, as
// PrepareFactors forms it.
inline __m256i Reciprocal(__m256i m) {
  return _mm256_add_epi16(_mm256_mullo_epi16(m, _mm256_set1_epi16(655)),
                          Div100(_mm256_mullo_epi16(m, _mm256_set1_epi16(36))));
}

// FixMul(x, b) lane by lane for |x| = mx <= 99 and any b, with
// c = floor(mx 2^16 / 100) and mb = |b| (unsigned): the estimate and its
// remainder as MulRemainder forms them (no product saturates).
inline __m256i SmallFactorPair(__m256i mb, __m256i b, __m256i c, __m256i mx, __m256i x) {
  const __m256i estimate = _mm256_mulhi_epu16(mb, c);
  const __m256i rest =
      _mm256_sub_epi16(_mm256_mullo_epi16(mb, mx), _mm256_mullo_epi16(estimate, Hundred()));
  const __m256i q = _mm256_sub_epi16(estimate, _mm256_cmpgt_epi16(rest, _mm256_set1_epi16(99)));
  return _mm256_sign_epi16(_mm256_sign_epi16(q, b), x);
}

// |FixMul(rate, FixMul(x, b))| lane by lane for |x| <= 99 (up as above),
// |b| = mb <= SmallMagnitude and 1 <= |rate| <= 99 (upRate likewise): the
// inner product is at most 648 in magnitude, so both take one
// multiplication.
inline __m256i SmallTwice(__m256i mb, __m256i up, __m256i upRate) {
  return _mm256_mulhi_epu16(_mm256_mulhi_epu16(mb, up), upRate);
}

// Whether every lane is at most `most` (unsigned).
inline bool LanesAtMost(__m256i v, int most) { return AllAtMost(v, static_cast<Fixed>(most)); }

// The largest lane (unsigned) of v.
inline uint16_t MostLane(__m256i v) {
  __m128i m = _mm_max_epu16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  // The smallest of the complements is the complement of the largest.
  m = _mm_minpos_epu16(_mm_xor_si128(m, _mm_set1_epi16(-1)));
  return static_cast<uint16_t>(~_mm_extract_epi16(m, 0));
}

// Lane k of the result := the 16-bit sum of the lanes of p[k], for
// k = 0..n-1 (1 <= n <= 16); 0 in the lanes from n on.
inline __m256i SumEach(const __m256i* p, int n) {
  const __m256i zero = _mm256_setzero_si256();
  if (n == 1)
    return _mm256_castsi128_si256(_mm_cvtsi32_si128(static_cast<uint16_t>(SumLanes(p[0]))));
  __m256i level[16];
  for (int k = 0; k < n; ++k) level[k] = p[k];
  // Pairs of lanes added within each half, three times: lane j of each half
  // of the group of eight holds the sum of that half of vector j.
  int m = n;
  for (int round = 0; round < 3; ++round) {
    if (m % 2 != 0) level[m] = zero;
    const int pairs = (m + 1) / 2;
    for (int k = 0; k < pairs; ++k) level[k] = _mm256_hadd_epi16(level[2 * k], level[2 * k + 1]);
    m = pairs;
  }
  // With n <= 8 the second group is empty; a group's halves added.
  const __m256i a = level[0];
  const __m256i b = n > 8 ? level[1] : zero;
  return _mm256_add_epi16(_mm256_permute2x128_si256(a, b, 0x20),
                          _mm256_permute2x128_si256(a, b, 0x31));
}

// The values (low 16 bits of each entry) and slopes (high 16 bits) of the
// table at the net inputs x, clamped to 0..300 first.
inline void LookUpWide(const int32_t* table, __m256i x, __m256i& value, __m256i& slope) {
  const __m256i index =
      _mm256_min_epi16(_mm256_max_epi16(x, _mm256_setzero_si256()), _mm256_set1_epi16(300));
  const __m256i lo =
      _mm256_i32gather_epi32(table, _mm256_cvtepi16_epi32(_mm256_castsi256_si128(index)), 4);
  const __m256i hi =
      _mm256_i32gather_epi32(table, _mm256_cvtepi16_epi32(_mm256_extracti128_si256(index, 1)), 4);
  const __m256i low16 = _mm256_set1_epi32(0xFFFF);
  // Packing keeps the 16-bit numbers; the halves come out interleaved by
  // 64 bits.
  value = _mm256_permute4x64_epi64(
      _mm256_packus_epi32(_mm256_and_si256(lo, low16), _mm256_and_si256(hi, low16)), 0xD8);
  slope = _mm256_permute4x64_epi64(
      _mm256_packus_epi32(_mm256_srli_epi32(lo, 16), _mm256_srli_epi32(hi, 16)), 0xD8);
}

// The sum of the products of the N vectors of row with the factors x,
// lane by lane: by one multiplication where factorsSmall (every |x| <= 99,
// up = ceil(|x| 2^16 / 100)) and weightsSmall (every |weight| <=
// SmallMagnitude), by the estimate and its remainder where only
// factorsSmall (c = floor(|x| 2^16 / 100), m = |x|), else by the full
// product.
template <int N>
__attribute__((always_inline)) inline __m256i RowProducts(const Fixed* row, const __m256i* x,
                                                          const __m256i* up, const __m256i* c,
                                                          const __m256i* m, bool factorsSmall,
                                                          bool weightsSmall) {
  __m256i p = _mm256_setzero_si256();
  for (int v = 0; v < N; ++v) {
    const __m256i b = Load(row + Lanes * v);
    const __m256i mb = _mm256_abs_epi16(b);
    p = _mm256_add_epi16(p, !factorsSmall  ? MulPair(x[v], b)
                            : weightsSmall ? SmallPair(mb, b, up[v], x[v])
                                           : SmallFactorPair(mb, b, c[v], m[v], x[v]));
  }
  return p;
}

// The largest magnitude (unsigned) of the first N vectors of the rows
// rows[0..count-1] (count >= 1), MaxCount entries apart.
template <int N>
inline uint16_t BlockMost(const Fixed* rows, int count) {
  __m256i most[N];
  for (int v = 0; v < N; ++v) most[v] = _mm256_setzero_si256();
  for (int r = 0; r < count; ++r) {
    for (int v = 0; v < N; ++v)
      most[v] = _mm256_max_epu16(most[v], _mm256_abs_epi16(Load(rows + r * MaxCount + Lanes * v)));
  }
  for (int v = 1; v < N; ++v) most[0] = _mm256_max_epu16(most[0], most[v]);
  return MostLane(most[0]);
}

// The rows of 0..15 lanes set in v, one bit per lane.
inline uint32_t LaneBits(__m256i v) {
  const uint32_t bytes =
      static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(v, _mm256_setzero_si256())));
  return (bytes & 0xFFu) | ((bytes >> 8) & 0xFF00u);
}

// The weights of a single step that reads the input rows where the matrix
// holds them (LearnWideInPlace): the row of input i at rows + i * stride,
// lanes beyond the hidden cells those of the matrix that follow; the one
// column of the output cell gathered into column (0 beyond the hidden
// cells), its largest magnitude outputMost. The step sets columnChanged
// where it may have changed the column.
struct InPlace {
  Fixed* rows;
  long stride;
  Fixed* column;
  uint16_t outputMost;
  bool columnChanged;
};

// The step for VH vectors of hidden cells (and, in rows form, VO vectors
// of output cells). It notes in w which blocks it may have changed; with
// more than one vector of outputs (the rows form of many outputs) the
// series takes both blocks as changed instead. One: columns form with one
// output cell, whose sum, look-up, delta and square are formed as scalars
// (a look-up of one entry and no vectors of 15 idle lanes on the chain of
// the step). Direct (with One): the weights of place instead of w's
// blocks; the largest magnitude of the input rows measured in the forward
// sums, none of w's magnitudes read or set.
template <int VH, int VO, bool One = false, bool Direct = false>
__attribute__((always_inline)) inline void LearnWideOf(Wide& w, const Fixed* inputs,
                                                       const Fixed* targets, Fixed rate, Fixed& sum,
                                                       Fixed* outputs, InPlace* place = nullptr) {
  static_assert(!Direct || One, "the step in place takes the columns form of one output");
  const int nIn = w.nIn, nHid = w.nHid, nOut = w.nOut;
  // The input row i and the output block k (column or row).
  const auto inputRow = [&](int i) __attribute__((always_inline))->Fixed* {
    if constexpr (Direct) {
      return place->rows + i * place->stride;
    } else {
      return w.inputRows[i];
    }
  };
  const auto outputBlock = [&](int k) __attribute__((always_inline))->Fixed* {
    if constexpr (Direct) {
      return place->column;
    } else {
      return w.outputBlock[k];
    }
  };
  // The largest magnitude of the output block (read where it is used).
  const auto outputMost = [&]() __attribute__((always_inline))->uint16_t {
    if constexpr (Direct) {
      return place->outputMost;
    } else {
      return w.outputMost;
    }
  };
  const __m256i zero = _mm256_setzero_si256();
  const __m256i hiddenTail = TailMask(nHid - Lanes * (VH - 1));
  const int outVectors = (nOut + Lanes - 1) / Lanes;

  // The inputs: all of 0 .. 1.00 (small) or not; those of 1.00 (units)
  // take the reciprocal 0 and are added apart.
  alignas(32) Fixed in[MaxCount];
  alignas(32) Fixed inUp[MaxCount];
  alignas(32) Fixed inC[MaxCount];  // floor(|x| 2^16 / 100), 0 for units
  alignas(32) Fixed inM[MaxCount];  // |x|, 0 for units
  uint64_t units = 0;
  bool inputsSmall = true, inputsBounded = true;
  for (int c = 0; c < nIn; c += Lanes) {
    __m256i x = Load(inputs + c);
    if (nIn - c < Lanes) x = _mm256_and_si256(x, TailMask(nIn - c));
    Store(in + c, x);
    inputsSmall = inputsSmall && LanesAtMost(x, 100);
    inputsBounded = inputsBounded && LanesAtMost(_mm256_abs_epi16(x), 100);
    const __m256i unit = _mm256_cmpeq_epi16(x, Hundred());
    units |= static_cast<uint64_t>(LaneBits(unit)) << c;
    const __m256i m = _mm256_andnot_si256(unit, _mm256_abs_epi16(x));
    Store(inUp + c, ReciprocalUp(m));
    Store(inM + c, m);
  }

  // Forward: the input rows.
  __m256i hidNet[VH];
  for (int v = 0; v < VH; ++v) hidNet[v] = zero;
  const auto addUnits = [&]() __attribute__((always_inline)) {
    for (uint64_t u = units; u != 0; u &= u - 1) {
      const Fixed* row = inputRow(__builtin_ctzll(u));
      for (int v = 0; v < VH; ++v) hidNet[v] = _mm256_add_epi16(hidNet[v], Load(row + Lanes * v));
    }
  };
  // Large weights: the estimate and its remainder.
  const auto largeRows = [&]() __attribute__((always_inline)) {
    for (int c = 0; c < nIn; c += Lanes) Store(inC + c, Reciprocal(Load(inM + c)));
    for (int i = 0; i < nIn; ++i) {
      const Fixed* row = inputRow(i);
      const __m256i c = _mm256_set1_epi16(inC[i]);
      const __m256i m = _mm256_set1_epi16(inM[i]);
      for (int v = 0; v < VH; ++v) {
        const __m256i b = Load(row + Lanes * v);
        hidNet[v] = _mm256_add_epi16(hidNet[v], SmallFactorPair(_mm256_abs_epi16(b), b, c, m, m));
      }
    }
    addUnits();
  };
  // In place the magnitudes of the rows are not known before: the sums are
  // formed as for small weights, their largest magnitude beside them, and
  // formed again where it is larger.
  bool rowsSmall;
  if constexpr (Direct) {
    rowsSmall = inputsSmall;
  } else {
    rowsSmall = inputsSmall && w.inputMost <= SmallMagnitude;
  }
  if (rowsSmall) {
    // Four rows at a time, their products added first (the sums wrap, so
    // the order does not matter): a quarter of the chain of additions. The
    // rows up to the next multiple of four exist (at most 48) and have the
    // factor 0 (the inputs beyond nIn are 0), so they add 0.
    __m256i rowMost[VH];
    for (int v = 0; v < VH; ++v) rowMost[v] = zero;
    for (int i = 0; i < nIn; i += 4) {
      const __m256i c0 = _mm256_set1_epi16(inUp[i]), c1 = _mm256_set1_epi16(inUp[i + 1]);
      const __m256i c2 = _mm256_set1_epi16(inUp[i + 2]), c3 = _mm256_set1_epi16(inUp[i + 3]);
      for (int v = 0; v < VH; ++v) {
        const int at = Lanes * v;
        if constexpr (Direct) {
          const __m256i b0 = Load(inputRow(i) + at), b1 = Load(inputRow(i + 1) + at);
          const __m256i b2 = Load(inputRow(i + 2) + at), b3 = Load(inputRow(i + 3) + at);
          const __m256i p01 = _mm256_add_epi16(RowProduct(b0, c0), RowProduct(b1, c1));
          const __m256i p23 = _mm256_add_epi16(RowProduct(b2, c2), RowProduct(b3, c3));
          hidNet[v] = _mm256_add_epi16(hidNet[v], _mm256_add_epi16(p01, p23));
          const __m256i m01 = _mm256_max_epu16(_mm256_abs_epi16(b0), _mm256_abs_epi16(b1));
          const __m256i m23 = _mm256_max_epu16(_mm256_abs_epi16(b2), _mm256_abs_epi16(b3));
          rowMost[v] = _mm256_max_epu16(rowMost[v], _mm256_max_epu16(m01, m23));
        } else {
          const __m256i p01 = _mm256_add_epi16(RowProduct(Load(w.inputRows[i] + at), c0),
                                               RowProduct(Load(w.inputRows[i + 1] + at), c1));
          const __m256i p23 = _mm256_add_epi16(RowProduct(Load(w.inputRows[i + 2] + at), c2),
                                               RowProduct(Load(w.inputRows[i + 3] + at), c3));
          hidNet[v] = _mm256_add_epi16(hidNet[v], _mm256_add_epi16(p01, p23));
        }
      }
    }
    bool formed = true;
    if constexpr (Direct) {
      // Only the lanes of the hidden cells count.
      rowMost[VH - 1] = _mm256_and_si256(rowMost[VH - 1], hiddenTail);
      for (int v = 0; v + 1 < VH; ++v)
        rowMost[VH - 1] = _mm256_max_epu16(rowMost[VH - 1], rowMost[v]);
      formed = LanesAtMost(rowMost[VH - 1], SmallMagnitude);
    }
    if (formed) {
      addUnits();
    } else {
      for (int v = 0; v < VH; ++v) hidNet[v] = zero;
      largeRows();
    }
  } else if (inputsSmall) {
    largeRows();
  } else {
    for (int i = 0; i < nIn; ++i) {
      const Fixed* row = inputRow(i);
      const __m256i x = _mm256_set1_epi16(in[i]);
      for (int v = 0; v < VH; ++v) {
        hidNet[v] = _mm256_add_epi16(hidNet[v], MulPair(x, Load(row + Lanes * v)));
      }
    }
  }
  // The hidden cells' values and slopes, 0 beyond nHid.
  __m256i act[VH], hidSlope[VH], actMagnitude[VH], actUp[VH], actC[VH];
  __m256i actMost = zero;
  for (int v = 0; v < VH; ++v) {
    LookUpWide(w.table, hidNet[v], act[v], hidSlope[v]);
    if (v == VH - 1) {
      act[v] = _mm256_and_si256(act[v], hiddenTail);
      hidSlope[v] = _mm256_and_si256(hidSlope[v], hiddenTail);
    }
    actMagnitude[v] = _mm256_abs_epi16(act[v]);
    actMost = _mm256_max_epu16(actMost, actMagnitude[v]);
    actUp[v] = ReciprocalUp(actMagnitude[v]);  // used where every |value| <= 99
  }
  if (!(outputMost() <= SmallMagnitude)) {
    for (int v = 0; v < VH; ++v) actC[v] = Reciprocal(actMagnitude[v]);
  } else {
    for (int v = 0; v < VH; ++v) actC[v] = zero;
  }
  const bool actSmall = LanesAtMost(actMost, 99);
  const bool outWeightsSmall = outputMost() <= SmallMagnitude;

  // Forward: the output block.
  __m256i outNet[3] = {zero, zero, zero};
  Fixed oneNet = 0;
  alignas(32) Fixed actLanes[VH * Lanes], actUpLanes[VH * Lanes], actCLanes[VH * Lanes];
  // The products of an output cell's column with the hidden activations,
  // lane by lane, in the form the step's numbers allow.
  const auto columnProducts = [&](const Fixed* column) __attribute__((always_inline)) {
    return RowProducts<VH>(column, act, actUp, actC, actMagnitude, actSmall, outWeightsSmall);
  };
  if constexpr (One) {
    oneNet = SumLanes(columnProducts(outputBlock(0)));
  } else if (w.columns) {
    __m256i products[Lanes];
    for (int k0 = 0; k0 < nOut; k0 += Lanes) {
      const int n = nOut - k0 < Lanes ? nOut - k0 : Lanes;
      for (int k = 0; k < n; ++k) products[k] = columnProducts(outputBlock(k0 + k));
      outNet[k0 / Lanes] = SumEach(products, n);
    }
  } else {
    for (int v = 0; v < VH; ++v) {
      Store(actLanes + Lanes * v, act[v]);
      Store(actUpLanes + Lanes * v, actUp[v]);
      Store(actCLanes + Lanes * v, actC[v]);
    }
    __m256i acc[VO];
    for (int o = 0; o < VO; ++o) acc[o] = zero;
    for (int t = 0; t < nHid; ++t) {
      const Fixed* row = outputBlock(t);
      const __m256i a = _mm256_set1_epi16(actLanes[t]);
      if (actSmall && outWeightsSmall) {
        const __m256i c = _mm256_set1_epi16(actUpLanes[t]);
        for (int o = 0; o < VO; ++o) {
          const __m256i b = Load(row + Lanes * o);
          acc[o] = _mm256_add_epi16(acc[o], SmallPair(_mm256_abs_epi16(b), b, c, a));
        }
      } else if (actSmall) {
        const __m256i c = _mm256_set1_epi16(actCLanes[t]);
        const __m256i m = _mm256_abs_epi16(a);
        for (int o = 0; o < VO; ++o) {
          const __m256i b = Load(row + Lanes * o);
          acc[o] = _mm256_add_epi16(acc[o], SmallFactorPair(_mm256_abs_epi16(b), b, c, m, a));
        }
      } else {
        for (int o = 0; o < VO; ++o) {
          acc[o] = _mm256_add_epi16(acc[o], MulPair(a, Load(row + Lanes * o)));
        }
      }
    }
    for (int o = 0; o < VO; ++o) outNet[o] = acc[o];
  }

  // Output values, deltas (0 beyond nOut) and the sum of their squares.
  __m256i outDelta[3];
  __m256i outValue[3];
  __m256i squares = zero, anyDelta = zero, deltaMost = zero;
  Fixed oneDelta = 0;
  uint16_t oneMost = 0;  // |oneDelta| (|-32768| is 32768)
  if constexpr (One) {
    const int32_t entry = w.table[oneNet < 0 ? 0 : oneNet > 300 ? 300 : oneNet];
    const Fixed value = static_cast<Fixed>(entry & 0xFFFF);
    const Fixed slope = static_cast<Fixed>(static_cast<uint32_t>(entry) >> 16);
    oneDelta = Mul(static_cast<Fixed>(targets[0] - value), slope);
    oneMost = static_cast<uint16_t>(oneDelta < 0 ? -oneDelta : oneDelta);
    if (outputs != nullptr) outputs[0] = value;
    sum = Mul(oneDelta, oneDelta);
    if (oneDelta == 0) return;  // every change would be 0
  }
  for (int o = 0; o < (One ? 0 : outVectors); ++o) {
    __m256i slope;
    LookUpWide(w.table, outNet[o], outValue[o], slope);
    const __m256i keep = TailMask(nOut - Lanes * o < Lanes ? nOut - Lanes * o : Lanes);
    outValue[o] = _mm256_and_si256(outValue[o], keep);
    const __m256i d = _mm256_and_si256(
        MulPair(_mm256_sub_epi16(Load(targets + Lanes * o), outValue[o]), slope), keep);
    outDelta[o] = d;
    squares = _mm256_add_epi16(squares, MulPair(d, d));
    anyDelta = _mm256_or_si256(anyDelta, d);
    deltaMost = _mm256_max_epu16(deltaMost, _mm256_abs_epi16(d));
  }
  if constexpr (!One) {
    if (outputs != nullptr) {
      // One by one (a loop over the vectors becomes a call of memcpy).
      Store(outputs, outValue[0]);
      if (outVectors > 1) Store(outputs + Lanes, outValue[1]);
      if (outVectors > 2) Store(outputs + 2 * Lanes, outValue[2]);
    }
    sum = SumLanes(squares);
    if (_mm256_testz_si256(anyDelta, anyDelta)) return;  // every change would be 0
  }

  // Hidden deltas: the sums of the output deltas times the weights, times
  // the slopes; 0 beyond nHid (the slopes are 0 there).
  const bool deltasSmall = One ? oneMost <= 99 : LanesAtMost(deltaMost, 99);
  alignas(32) Fixed dLanes[3 * Lanes], dUpLanes[3 * Lanes], dCLanes[3 * Lanes];
  __m256i dUp[3], dC[3], dM[3];
  if constexpr (One) {
    // ceil and floor of |delta| 2^16 / 100, as ReciprocalUp and Reciprocal
    // form them (taken only for |delta| <= 99).
    const int scaled = deltasSmall ? oneMost * 65536 : 0;
    dLanes[0] = oneDelta;
    dUpLanes[0] = static_cast<Fixed>((scaled + 99) / 100);
    dCLanes[0] = static_cast<Fixed>(scaled / 100);
  }
  for (int o = 0; o < (One ? 0 : outVectors); ++o) {
    dM[o] = _mm256_abs_epi16(outDelta[o]);
    dUp[o] = ReciprocalUp(dM[o]);
    dC[o] = Reciprocal(dM[o]);
    Store(dLanes + Lanes * o, outDelta[o]);
    Store(dUpLanes + Lanes * o, dUp[o]);
    Store(dCLanes + Lanes * o, dC[o]);
  }
  __m256i hidSum[VH];
  for (int v = 0; v < VH; ++v) hidSum[v] = zero;
  if (One || w.columns) {
    for (int k = 0; k < (One ? 1 : nOut); ++k) {
      const Fixed* column = outputBlock(k);
      const __m256i d = _mm256_set1_epi16(dLanes[k]);
      if (deltasSmall && outWeightsSmall) {
        const __m256i c = _mm256_set1_epi16(dUpLanes[k]);
        for (int v = 0; v < VH; ++v) {
          const __m256i b = Load(column + Lanes * v);
          hidSum[v] = _mm256_add_epi16(hidSum[v], SmallPair(_mm256_abs_epi16(b), b, c, d));
        }
      } else if (deltasSmall) {
        const __m256i c = _mm256_set1_epi16(dCLanes[k]);
        const __m256i m = _mm256_abs_epi16(d);
        for (int v = 0; v < VH; ++v) {
          const __m256i b = Load(column + Lanes * v);
          hidSum[v] = _mm256_add_epi16(hidSum[v], SmallFactorPair(_mm256_abs_epi16(b), b, c, m, d));
        }
      } else {
        for (int v = 0; v < VH; ++v) {
          hidSum[v] = _mm256_add_epi16(hidSum[v], MulPair(d, Load(column + Lanes * v)));
        }
      }
    }
  } else {
    __m256i products[Lanes];
    for (int t0 = 0; t0 < nHid; t0 += Lanes) {
      const int n = nHid - t0 < Lanes ? nHid - t0 : Lanes;
      for (int t = 0; t < n; ++t) {
        products[t] = RowProducts<VO>(outputBlock(t0 + t), outDelta, dUp, dC, dM, deltasSmall,
                                      outWeightsSmall);
      }
      hidSum[t0 / Lanes] = SumEach(products, n);
    }
  }
  __m256i hidDelta[VH], hidDeltaMost = zero;
  for (int v = 0; v < VH; ++v) {
    const __m256i ms = _mm256_abs_epi16(hidSum[v]);
    const __m256i mslope = _mm256_abs_epi16(hidSlope[v]);
    if (LanesAtMost(ms, SmallMagnitude) && LanesAtMost(mslope, 99)) {
      hidDelta[v] = SmallPair(ms, hidSum[v], ReciprocalUp(mslope), hidSlope[v]);
    } else if (LanesAtMost(mslope, 99)) {
      hidDelta[v] = SmallFactorPair(ms, hidSum[v], Reciprocal(mslope), mslope, hidSlope[v]);
    } else {
      hidDelta[v] = MulPair(hidSum[v], hidSlope[v]);
    }
    hidDeltaMost = _mm256_max_epu16(hidDeltaMost, _mm256_abs_epi16(hidDelta[v]));
  }
  if (rate == 0) return;  // every change would be 0

  // Weight changes. A block changes nothing when its factors are at most
  // 1.00 in magnitude and every |delta| is at most 99 / |rate|: then
  // |FixMul(delta, a)| <= |delta| and |rate FixMul(delta, a)| < 100.
  const int rateMagnitude = rate < 0 ? -rate : rate;
  const bool rateSmall = rateMagnitude <= 99;
  if (!w.rateMade || w.madeRate != rate) {
    // What the changes derive from the factor, made again when it differs.
    w.still = static_cast<Fixed>(99 / rateMagnitude);
    w.upRate = static_cast<Fixed>(_mm256_extract_epi16(
        ReciprocalUp(_mm256_set1_epi16(static_cast<Fixed>(rateSmall ? rateMagnitude : 0))), 0));
    w.madeRate = rate;
    w.rateMade = true;
  }
  const int still = w.still;
  const __m256i rateVector = _mm256_set1_epi16(rate);
  const __m256i upRate = _mm256_set1_epi16(w.upRate);
  const __m256i rateSign = _mm256_set1_epi16(rate < 0 ? Fixed{-1} : Fixed{1});

  // The input rows: w[i][t] += FixMul(rate, FixMul(hidDelta[t], x_i)).
  const uint16_t hidMost = MostLane(hidDeltaMost);
  if (hidMost > still || !inputsBounded) {
    if constexpr (!Direct && VO == 1) w.inputsChanged = true;
    if (inputsSmall && rateSmall && hidMost <= SmallMagnitude) {
      __m256i m[VH], s[VH], unitChange[VH];
      for (int v = 0; v < VH; ++v) {
        m[v] = _mm256_abs_epi16(hidDelta[v]);
        s[v] = _mm256_sign_epi16(hidDelta[v], rateSign);
        unitChange[v] = _mm256_sign_epi16(_mm256_mulhi_epu16(m[v], upRate), s[v]);
      }
      const auto change = [&](int i) {
        Fixed* row = inputRow(i);
        const __m256i c = _mm256_set1_epi16(inUp[i]);
        for (int v = 0; v < VH; ++v) {
          const __m256i u = _mm256_sign_epi16(SmallTwice(m[v], c, upRate), s[v]);
          Store(row + Lanes * v, _mm256_add_epi16(Load(row + Lanes * v), u));
        }
      };
      int i = 0;
      for (; i + 1 < nIn; i += 2) {
        change(i);
        change(i + 1);
      }
      if (i < nIn) change(i);
      for (uint64_t u = units; u != 0; u &= u - 1) {
        Fixed* row = inputRow(__builtin_ctzll(u));
        for (int v = 0; v < VH; ++v) {
          const __m256i b = _mm256_add_epi16(Load(row + Lanes * v), unitChange[v]);
          Store(row + Lanes * v, b);
        }
      }
      // No weight grows by more than |rate| hidMost / 100 in magnitude (the
      // inputs are at most 1.00): a bound of the largest, without looking.
      if constexpr (!Direct) {
        const int bound = w.inputMost + rateMagnitude * hidMost / 100 + 1;
        // Where the bound grows beyond the one-multiplication products, the
        // largest is measured (once: a larger one stays until the layout is
        // compared or loaded again).
        w.inputMost = bound > SmallMagnitude && w.inputMost <= SmallMagnitude
                          ? BlockMost<VH>(w.inputRows[0], nIn)
                          : static_cast<uint16_t>(bound < 65535 ? bound : 65535);
      }
    } else {
      __m256i most = zero;
      for (int i = 0; i < nIn; ++i) {
        Fixed* row = inputRow(i);
        const __m256i x = _mm256_set1_epi16(in[i]);
        for (int v = 0; v < VH; ++v) {
          const __m256i u = MulPair(rateVector, MulPair(hidDelta[v], x));
          const __m256i b = _mm256_add_epi16(Load(row + Lanes * v), u);
          Store(row + Lanes * v, b);
          most = _mm256_max_epu16(most, _mm256_abs_epi16(b));
        }
      }
      if constexpr (!Direct) w.inputMost = MostLane(most);
    }
  }

  // The output block: weight from hidden t to output k +=
  // FixMul(rate, FixMul(outDelta[k], act[t])).
  const uint16_t outMost = One ? oneMost : MostLane(deltaMost);
  if (outMost <= still && LanesAtMost(actMost, 100)) return;
  if constexpr (Direct) {
    place->columnChanged = true;
  } else if constexpr (VO == 1) {
    w.outputsChanged = true;
  }
  __m256i most = zero;
  bool bounded = false;
  if (One || w.columns) {
    if (deltasSmall && rateSmall && LanesAtMost(actMost, SmallMagnitude)) {
      bounded = true;
      for (int k = 0; k < (One ? 1 : nOut); ++k) {
        Fixed* column = outputBlock(k);
        const __m256i c = _mm256_set1_epi16(dUpLanes[k]);
        const __m256i d = _mm256_sign_epi16(_mm256_set1_epi16(dLanes[k]), rateSign);
        for (int v = 0; v < VH; ++v) {
          const __m256i u = _mm256_sign_epi16(
              _mm256_sign_epi16(SmallTwice(actMagnitude[v], c, upRate), act[v]), d);
          const __m256i b = _mm256_add_epi16(Load(column + Lanes * v), u);
          Store(column + Lanes * v, b);
        }
      }
    } else {
      for (int k = 0; k < (One ? 1 : nOut); ++k) {
        Fixed* column = outputBlock(k);
        const __m256i d = _mm256_set1_epi16(dLanes[k]);
        for (int v = 0; v < VH; ++v) {
          const __m256i u = MulPair(rateVector, MulPair(d, act[v]));
          const __m256i b = _mm256_add_epi16(Load(column + Lanes * v), u);
          Store(column + Lanes * v, b);
          most = _mm256_max_epu16(most, _mm256_abs_epi16(b));
        }
      }
    }
  } else {
    if (actSmall && rateSmall && outMost <= SmallMagnitude) {
      bounded = true;
      __m256i m[VO], s[VO];
      for (int o = 0; o < VO; ++o) {
        m[o] = _mm256_abs_epi16(outDelta[o]);
        s[o] = _mm256_sign_epi16(outDelta[o], rateSign);
      }
      for (int t = 0; t < nHid; ++t) {
        Fixed* row = outputBlock(t);
        const __m256i c = _mm256_set1_epi16(actUpLanes[t]);
        const __m256i a = _mm256_set1_epi16(actLanes[t]);
        for (int o = 0; o < VO; ++o) {
          const __m256i u =
              _mm256_sign_epi16(_mm256_sign_epi16(SmallTwice(m[o], c, upRate), s[o]), a);
          const __m256i b = _mm256_add_epi16(Load(row + Lanes * o), u);
          Store(row + Lanes * o, b);
        }
      }
    } else {
      for (int t = 0; t < nHid; ++t) {
        Fixed* row = outputBlock(t);
        const __m256i a = _mm256_set1_epi16(actLanes[t]);
        for (int o = 0; o < VO; ++o) {
          const __m256i u = MulPair(rateVector, MulPair(outDelta[o], a));
          const __m256i b = _mm256_add_epi16(Load(row + Lanes * o), u);
          Store(row + Lanes * o, b);
          most = _mm256_max_epu16(most, _mm256_abs_epi16(b));
        }
      }
    }
  }
  if constexpr (Direct) {
    return;  // the next step in place measures again
  }
  if (bounded) {
    // No weight grew by more than |rate| |delta| |value| / 10000 in
    // magnitude: a bound of the largest, without looking.
    const int bound = w.outputMost + rateMagnitude * outMost * MostLane(actMost) / 10000 + 1;
    if (bound > SmallMagnitude && w.outputMost <= SmallMagnitude) {
      // Measured, as for the input rows.
      w.outputMost = One || w.columns ? BlockMost<VH>(w.outputBlock[0], One ? 1 : nOut)
                                      : BlockMost<VO>(w.outputBlock[0], nHid);
    } else {
      w.outputMost = static_cast<uint16_t>(bound < 65535 ? bound : 65535);
    }
  } else {
    w.outputMost = MostLane(most);
  }
}

}  // namespace

void LoadWide(Wide& w, const Fixed* weights, int stride, int firstHidden, int firstOutput) {
  const int nIn = w.nIn, nHid = w.nHid, nOut = w.nOut;
  __m256i most = _mm256_setzero_si256();
  // The rows read and written in whole vectors: the entries beyond a row's
  // hidden cells are those of the matrix that follow it (the next row).
  const __m256i tail = TailMask(nHid - (nHid - 1) / Lanes * Lanes);
  for (int i = 0; i < nIn; ++i) {
    const Fixed* from = weights + static_cast<long>(1 + i) * stride + firstHidden;
    Fixed* row = w.inputRows[i];
    for (int v = 0; v < nHid; v += Lanes) {
      __m256i b = Load(from + v);
      if (nHid - v <= Lanes) b = _mm256_and_si256(b, tail);
      Store(row + v, b);
      most = _mm256_max_epu16(most, _mm256_abs_epi16(b));
    }
  }
  w.inputMost = MostLane(most);
  most = _mm256_setzero_si256();
  const Fixed* block = weights + static_cast<long>(firstHidden) * stride + firstOutput;
  if (w.columns) {
    for (int k = 0; k < nOut; ++k) {
      GatherColumn(block + k, stride, nHid, w.outputBlock[k]);
      for (int v = 0; v < nHid; v += Lanes)
        most = _mm256_max_epu16(most, _mm256_abs_epi16(Load(w.outputBlock[k] + v)));
    }
  } else {
    for (int t = 0; t < nHid; ++t) {
      CopyVector(block + static_cast<long>(t) * stride, nOut, w.outputBlock[t]);
      for (int v = 0; v < nOut; v += Lanes)
        most = _mm256_max_epu16(most, _mm256_abs_epi16(Load(w.outputBlock[t] + v)));
    }
  }
  w.outputMost = MostLane(most);
  w.inputsChanged = w.outputsChanged = false;
}

namespace {

void StoreWideInputs(const Wide& w, Fixed* weights, int stride, int firstHidden) {
  const int nIn = w.nIn, nHid = w.nHid;
  const __m256i tail = TailMask(nHid - (nHid - 1) / Lanes * Lanes);
  for (int i = 0; i < nIn; ++i) {
    Fixed* to = weights + static_cast<long>(1 + i) * stride + firstHidden;
    const Fixed* row = w.inputRows[i];
    for (int v = 0; v < nHid; v += Lanes) {
      if (nHid - v <= Lanes) {
        StoreKept(to + v, Load(row + v), tail);
      } else {
        Store(to + v, Load(row + v));
      }
    }
  }
}

void StoreWideOutputs(const Wide& w, Fixed* weights, int stride, int firstHidden, int firstOutput) {
  const int nHid = w.nHid, nOut = w.nOut;
  Fixed* block = weights + static_cast<long>(firstHidden) * stride + firstOutput;
  if (w.columns) {
    for (int k = 0; k < nOut; ++k) {
      for (int t = 0; t < nHid; ++t) block[static_cast<long>(t) * stride + k] = w.outputBlock[k][t];
    }
  } else {
    for (int t = 0; t < nHid; ++t) {
      Fixed* to = block + static_cast<long>(t) * stride;
      for (int k = 0; k < nOut; ++k) to[k] = w.outputBlock[t][k];
    }
  }
}

}  // namespace

void StoreWide(const Wide& w, Fixed* weights, int stride, int firstHidden, int firstOutput) {
  StoreWideInputs(w, weights, stride, firstHidden);
  StoreWideOutputs(w, weights, stride, firstHidden, firstOutput);
}

void StoreWideChanged(Wide& w, Fixed* weights, int stride, int firstHidden, int firstOutput) {
  if (w.inputsChanged) StoreWideInputs(w, weights, stride, firstHidden);
  if (w.outputsChanged) StoreWideOutputs(w, weights, stride, firstHidden, firstOutput);
  w.inputsChanged = w.outputsChanged = false;
}

namespace {

// The input rows of WideHolds for VH vectors of hidden cells: whether the
// matrix holds them.
template <int VH>
bool WideInputsHeld(const Wide& w, const Fixed* weights, int stride, int firstHidden) {
  const int nIn = w.nIn;
  // The rows compared in whole vectors as LoadWide reads them; the lanes
  // beyond the hidden cells hold 0 in wide and do not count in the matrix.
  constexpr int Whole = (VH - 1) * Lanes;  // the lanes before the last vector
  const __m256i tail = TailMask(w.nHid - Whole);
  // Two chains of comparisons: the whole vectors, the last ones.
  __m256i differ = _mm256_setzero_si256(), differLast = _mm256_setzero_si256();
  const Fixed* from = weights + stride + firstHidden;
  for (int i = 0; i < nIn; ++i, from += stride) {
    const Fixed* row = w.inputRows[i];
#pragma GCC unroll 4
    for (int v = 0; v < Whole; v += Lanes)
      differ = _mm256_or_si256(differ, _mm256_xor_si256(Load(from + v), Load(row + v)));
    differLast = _mm256_or_si256(
        differLast,
        _mm256_xor_si256(_mm256_and_si256(Load(from + Whole), tail), Load(row + Whole)));
  }
  differ = _mm256_or_si256(differ, differLast);
  return _mm256_testz_si256(differ, differ) != 0;
}

}  // namespace

bool WideHolds(Wide& w, const Fixed* weights, int stride, int firstHidden, int firstOutput) {
  const int nIn = w.nIn, nHid = w.nHid, nOut = w.nOut;
  const int vh = (nHid + Lanes - 1) / Lanes;
  if (!(vh == 1   ? WideInputsHeld<1>(w, weights, stride, firstHidden)
        : vh == 2 ? WideInputsHeld<2>(w, weights, stride, firstHidden)
                  : WideInputsHeld<3>(w, weights, stride, firstHidden))) {
    return false;
  }
  __m256i differ = _mm256_setzero_si256();
  const Fixed* block = weights + static_cast<long>(firstHidden) * stride + firstOutput;
  if (w.columns) {
    // Eight entries of a column at a time: the 32-bit numbers at the
    // entries gathered (an entry and the one after it, within the matrix:
    // the entry after the last output cell of a hidden row is the first of
    // the next row), their low halves compared; no entry beyond the hidden
    // cells is read.
    const __m256i eight = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i rows = _mm256_mullo_epi32(eight, _mm256_set1_epi32(2 * stride));
    const __m256i low = _mm256_set1_epi32(0xFFFF);
    for (int k = 0; k < nOut; ++k) {
      const Fixed* column = w.outputBlock[k];
      for (int t = 0; t < nHid; t += 8) {
        const __m256i in = _mm256_cmpgt_epi32(_mm256_set1_epi32(nHid - t), eight);
        const __m256i g = _mm256_mask_i32gather_epi32(
            _mm256_setzero_si256(),
            reinterpret_cast<const int*>(block + static_cast<long>(t) * stride + k), rows, in, 1);
        const __m256i kept =
            _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(column + t)));
        differ = _mm256_or_si256(differ, _mm256_xor_si256(_mm256_and_si256(g, low), kept));
      }
    }
  } else {
    // The rows of the hidden cells in whole vectors, read up to the next
    // multiple of 16 beyond the outputs.
    const int wholeOut = (nOut - 1) / Lanes * Lanes;
    const __m256i tailOut = TailMask(nOut - wholeOut);
    for (int t = 0; t < nHid; ++t) {
      const Fixed* from = block + static_cast<long>(t) * stride;
      const Fixed* row = w.outputBlock[t];
      for (int v = 0; v < wholeOut; v += Lanes)
        differ = _mm256_or_si256(differ, _mm256_xor_si256(Load(from + v), Load(row + v)));
      differ = _mm256_or_si256(
          differ,
          _mm256_xor_si256(_mm256_and_si256(Load(from + wholeOut), tailOut), Load(row + wholeOut)));
    }
  }
  if (!_mm256_testz_si256(differ, differ)) return false;
  // The bounds of the largest magnitudes hold (the steps keep them); where
  // one has grown beyond the one-multiplication products, the largest is
  // measured again.
  if (w.inputMost > SmallMagnitude) {
    __m256i most = _mm256_setzero_si256();
    for (int i = 0; i < nIn; ++i) {
      for (int v = 0; v < nHid; v += Lanes)
        most = _mm256_max_epu16(most, _mm256_abs_epi16(Load(w.inputRows[i] + v)));
    }
    w.inputMost = MostLane(most);
  }
  if (w.outputMost > SmallMagnitude) {
    __m256i most = _mm256_setzero_si256();
    const int rows = w.columns ? nOut : nHid, lanes = w.columns ? nHid : nOut;
    for (int r = 0; r < rows; ++r) {
      for (int v = 0; v < lanes; v += Lanes)
        most = _mm256_max_epu16(most, _mm256_abs_epi16(Load(w.outputBlock[r] + v)));
    }
    w.outputMost = MostLane(most);
  }
  return true;
}

namespace {

// The steps of a series, one kernel for each count of vectors (the step
// inlined into its loop).
template <int VH, int VO, bool One = false>
void LearnWideSteps(Wide& w, const Fixed* inputs, const Fixed* targets, int stride, int count,
                    Fixed rate, Fixed* sums, Fixed* outputs) {
  for (int k = 0; k < count; ++k) {
    const long at = static_cast<long>(k) * stride;
    LearnWideOf<VH, VO, One>(w, inputs + at, targets + at, rate, sums[k],
                             outputs != nullptr ? outputs + at : nullptr);
  }
  if constexpr (VO > 1) w.inputsChanged = w.outputsChanged = true;
}

using WideSteps = void (*)(Wide&, const Fixed*, const Fixed*, int, int, Fixed, Fixed*, Fixed*);
constexpr WideSteps WideStepsOf[3][3] = {
    {LearnWideSteps<1, 1>, LearnWideSteps<1, 2>, LearnWideSteps<1, 3>},
    {LearnWideSteps<2, 1>, LearnWideSteps<2, 2>, LearnWideSteps<2, 3>},
    {LearnWideSteps<3, 1>, LearnWideSteps<3, 2>, LearnWideSteps<3, 3>}};

// The columns form with one output cell, by the count of hidden vectors.
constexpr WideSteps WideOneOf[3] = {LearnWideSteps<1, 1, true>, LearnWideSteps<2, 1, true>,
                                    LearnWideSteps<3, 1, true>};

WideSteps StepsOf(const Wide& w) {
  const int vh = (w.nHid + Lanes - 1) / Lanes;
  if (w.columns && w.nOut == 1) return WideOneOf[vh - 1];
  const int vo = w.columns ? 1 : (w.nOut + Lanes - 1) / Lanes;
  return WideStepsOf[vh - 1][vo - 1];
}

}  // namespace

void LearnWide(Wide& w, const Fixed* inputs, const Fixed* targets, Fixed rate, Fixed& sum,
               Fixed* outputs) {
  StepsOf(w)(w, inputs, targets, 0, 1, rate, &sum, outputs);
}

void LearnWideSeries(Wide& w, const Fixed* inputs, const Fixed* targets, int stride, int count,
                     Fixed rate, Fixed* sums, Fixed* outputs) {
  StepsOf(w)(w, inputs, targets, stride, count, rate, sums, outputs);
}

bool SameTables(const Fixed* a, const Fixed* b, const Fixed* c, const Fixed* d) {
  // Whole vectors, the last one ending at the last entry (it overlaps the
  // one before); two chains.
  constexpr int Size = TransferTable::TableSize;
  constexpr int Whole = Size / Lanes;
  static_assert(Size % Lanes != 0 && Whole % 2 == 0, "the last vector ends in the middle");
  const auto differ = [&](const Fixed* x, const Fixed* y, int k) {
    return _mm256_xor_si256(Load(x + k), Load(y + k));
  };
  __m256i d0 = _mm256_or_si256(differ(a, b, Size - Lanes), differ(c, d, Size - Lanes));
  __m256i d1 = _mm256_setzero_si256();
#pragma GCC unroll 20
  for (int k = 0; k < Whole * Lanes; k += 2 * Lanes) {
    d0 = _mm256_or_si256(d0, _mm256_or_si256(differ(a, b, k), differ(c, d, k)));
    d1 = _mm256_or_si256(d1, _mm256_or_si256(differ(a, b, k + Lanes), differ(c, d, k + Lanes)));
  }
  d0 = _mm256_or_si256(d0, d1);
  return _mm256_testz_si256(d0, d0) != 0;
}

namespace {

// LearnWideInPlace for VH vectors of hidden cells.
template <int VH>
void LearnWideInPlaceOf(Wide& w, Fixed* weights, int stride, int firstHidden, int firstOutput,
                        const Fixed* inputs, const Fixed* targets, Fixed rate, Fixed& sum,
                        Fixed* outputs) {
  // The column of the output cell, eight entries at a time: the 32-bit
  // numbers at the entries gathered (an entry and the one after it, within
  // the matrix), their low halves packed; 0 beyond the hidden cells, whose
  // entries are not read.
  const int nHid = w.nHid;
  Fixed* const top = weights + static_cast<long>(firstHidden) * stride + firstOutput;
  const __m256i eight = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i rows = _mm256_mullo_epi32(eight, _mm256_set1_epi32(2 * stride));
  const __m256i low = _mm256_set1_epi32(0xFFFF);
  alignas(32) Fixed column[VH * Lanes];
  __m256i most = _mm256_setzero_si256();
  for (int v = 0; v < VH; ++v) {
    __m256i half[2];
    for (int h = 0; h < 2; ++h) {
      const int t = Lanes * v + 8 * h;
      const __m256i in = _mm256_cmpgt_epi32(_mm256_set1_epi32(nHid - t), eight);
      half[h] = _mm256_and_si256(
          _mm256_mask_i32gather_epi32(
              _mm256_setzero_si256(),
              reinterpret_cast<const int*>(top + static_cast<long>(t) * stride), rows, in, 1),
          low);
    }
    const __m256i b = _mm256_permute4x64_epi64(_mm256_packus_epi32(half[0], half[1]), 0xD8);
    Store(column + Lanes * v, b);
    most = _mm256_max_epu16(most, _mm256_abs_epi16(b));
  }
  InPlace place{weights + stride + firstHidden, stride, column, MostLane(most), false};
  LearnWideOf<VH, 1, true, true>(w, inputs, targets, rate, sum, outputs, &place);
  if (place.columnChanged) {
    for (int t = 0; t < nHid; ++t) top[static_cast<long>(t) * stride] = column[t];
  }
}

}  // namespace

void LearnWideInPlace(Wide& w, Fixed* weights, int stride, int firstHidden, int firstOutput,
                      const Fixed* inputs, const Fixed* targets, Fixed rate, Fixed& sum,
                      Fixed* outputs) {
  (w.nHid <= 2 * Lanes ? LearnWideInPlaceOf<2>
                       : LearnWideInPlaceOf<3>)(w, weights, stride, firstHidden, firstOutput,
                                                inputs, targets, rate, sum, outputs);
}

void MulWide(const Fixed* a, const Fixed* b, Fixed rate, Fixed* outputs, Fixed* updates,
             int count) {
  const int rateMagnitude = rate < 0 ? -rate : rate;
  const bool rateSmall = rateMagnitude >= 1 && rateMagnitude <= 99;
  const __m256i rateVector = _mm256_set1_epi16(rate);
  const __m256i upRate =
      ReciprocalUp(_mm256_set1_epi16(static_cast<Fixed>(rateSmall ? rateMagnitude : 0)));
  const __m256i rateSign = _mm256_set1_epi16(rate < 0 ? Fixed{-1} : Fixed{1});
  for (int k = 0; k < count; k += Lanes) {
    const __m256i x = Load(a + k), y = Load(b + k);
    const __m256i mx = _mm256_abs_epi16(x), my = _mm256_abs_epi16(y);
    const bool smallFactor = LanesAtMost(mx, 99);
    const bool small = smallFactor && LanesAtMost(my, SmallMagnitude);
    Store(outputs + k, small         ? SmallPair(my, y, ReciprocalUp(mx), x)
                       : smallFactor ? SmallFactorPair(my, y, Reciprocal(mx), mx, x)
                                     : MulPair(x, y));
    // The factor 1.00 as the inputs of 1.00 take it: the reciprocal 0 and
    // the change of the one product apart.
    const __m256i unit = _mm256_cmpeq_epi16(x, Hundred());
    const __m256i factor = _mm256_andnot_si256(unit, mx);
    if (rateSmall && LanesAtMost(factor, 99) && LanesAtMost(my, SmallMagnitude)) {
      const __m256i s = _mm256_sign_epi16(y, rateSign);
      const __m256i u =
          _mm256_sign_epi16(_mm256_sign_epi16(SmallTwice(my, ReciprocalUp(factor), upRate), s), x);
      const __m256i unitChange = _mm256_sign_epi16(_mm256_mulhi_epu16(my, upRate), s);
      Store(updates + k, _mm256_blendv_epi8(u, unitChange, unit));
    } else {
      Store(updates + k, MulPair(rateVector, MulPair(y, x)));
    }
  }
}

}  // namespace LaneKernels

#if defined(__clang__)
#pragma clang attribute pop
#endif

#else  // not x86-64: no lanes; FastEngine never chooses them there.

#include <cstdlib>

namespace LaneKernels {

void PrepareFactors(const Fixed*, int, Factors&, int) { std::abort(); }
bool SumRowProducts(const Factors&, int, int, const Fixed*, int, int, Fixed*, bool) {
  std::abort();
}
void AddRowUpdates(const Factors&, int, int, Fixed*, int, const Fixed*, int, Fixed) {
  std::abort();
}
void SumPairRows(const Fixed*, int, const Fixed*, int, int, Fixed*) { std::abort(); }
void AddMaskedProducts(Fixed, const Fixed*, const Fixed*, Fixed*, int) { std::abort(); }
Fixed SumMaskedPairProducts(const Fixed*, const Fixed*, const Fixed*, int) { std::abort(); }
void AddMaskedUpdates(Fixed, Fixed, const Fixed*, const Fixed*, Fixed*, int) { std::abort(); }
void LookUp(const Fixed*, const Fixed*, Fixed*, int) { std::abort(); }
void LookUpFactors(const Fixed*, const Fixed*, Fixed*, int, Factors&, int) { std::abort(); }
void CopyVector(const Fixed*, int, Fixed*) { std::abort(); }
void GatherColumn(const Fixed*, int, int, Fixed*) { std::abort(); }
void PrepareFactor(Fixed, Factors&, int) { std::abort(); }
bool LearnSmallLayeredStep(SmallLayered&, const Fixed*, const Fixed*, Fixed, Fixed&) {
  std::abort();
}
void PackSmallLayered(const SmallLayered&, SmallPacked&) { std::abort(); }
void UnpackSmallLayered(const SmallLayered&, const SmallPacked&) { std::abort(); }
bool LearnSmallLayered(const SmallLayered&, SmallPacked&, const Fixed*, const Fixed*, int, int,
                       Fixed, Fixed*, Fixed*) {
  std::abort();
}
int32_t SumPatternErrors(const Fixed*, int, int) { std::abort(); }
void MulLaneFactors(const Fixed*, const Fixed*, Fixed*, int) { std::abort(); }
void MulLaneUpdates(const Fixed*, Fixed, const Fixed*, Fixed*, int) { std::abort(); }
void LearnLanes(const LaneNetworks&, const Fixed*, const Fixed*, const Fixed*, Fixed*, Fixed*) {
  std::abort();
}
void LearnLayeredLanes(LayeredLanes&, const Fixed*, const Fixed*, const Fixed*, Fixed*, Fixed*) {
  std::abort();
}
void PrepareLayeredPattern(const Fixed*, int, int, const Fixed*, int, LayeredPattern&) {
  std::abort();
}
void LearnLayeredLanesSeries(LayeredLanes&, const LayeredPattern*, int, const Fixed*, int32_t*,
                             uint64_t*, int32_t*) {
  std::abort();
}
Fixed SlopeUp(Fixed slope) { return static_cast<Fixed>((slope * 65536 + 99) / 100); }
void MulLaneSlopes(const Fixed*, const Fixed*, Fixed*, int, bool) { std::abort(); }
void MulLaneRates(const Fixed*, const Fixed*, Fixed*, int) { std::abort(); }
void LaneErrors(const Fixed*, Fixed, Fixed*) { std::abort(); }
void AddLaneDeviations(const Fixed*, int, const Fixed*, uint64_t*, int32_t*) { std::abort(); }
void MulVector(Fixed, const Fixed*, Fixed*, int) { std::abort(); }
void MulPairs(const Fixed*, const Fixed*, Fixed*, int) { std::abort(); }
void MulPairsPadded(const Fixed*, const Fixed*, Fixed*, int) { std::abort(); }
void OutputDeltas(const Fixed*, const Fixed*, const Fixed*, Fixed*, int) { std::abort(); }
void LoadWide(Wide&, const Fixed*, int, int, int) { std::abort(); }
void StoreWide(const Wide&, Fixed*, int, int, int) { std::abort(); }
void StoreWideChanged(Wide&, Fixed*, int, int, int) { std::abort(); }
bool WideHolds(Wide&, const Fixed*, int, int, int) { std::abort(); }
void LearnWide(Wide&, const Fixed*, const Fixed*, Fixed, Fixed&, Fixed*) { std::abort(); }
void LearnWideSeries(Wide&, const Fixed*, const Fixed*, int, int, Fixed, Fixed*, Fixed*) {
  std::abort();
}
void LearnWideInPlace(Wide&, Fixed*, int, int, int, const Fixed*, const Fixed*, Fixed, Fixed&,
                      Fixed*) {
  std::abort();
}
bool SameTables(const Fixed*, const Fixed*, const Fixed*, const Fixed*) { std::abort(); }
void MulWide(const Fixed*, const Fixed*, Fixed, Fixed*, Fixed*, int) { std::abort(); }
void LearnNarrowSeries(const NarrowHidden&, InputFactors*, const Fixed*, const Fixed*, int, int,
                       Fixed, Fixed*, Fixed*) {
  std::abort();
}
void MulNarrowPairs(const Fixed*, const Fixed*, Fixed*, int) { std::abort(); }
void MulNarrowUpdate(Fixed, Fixed, const Fixed*, Fixed*, int) { std::abort(); }

}  // namespace LaneKernels

#endif  // __x86_64__
