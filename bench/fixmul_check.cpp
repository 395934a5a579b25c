// fixmul_check: compares the products of the fast engine with
// FixedPoint::FixMul for every pair of 16-bit operands (2^32 pairs), once
// for a common factor times a vector (FastEngine::MulVector), once for
// two vectors lane by lane (FastEngine::MulPairs) and once as the rows of
// the forward pass form them (FastEngine::MulRow); and the double product
// of the weight change, FixMul(rate, FixMul(b, a)) (FastEngine::MulUpdate),
// for every b with every a and rate from -101 to 101 (the factors of the
// one-multiplication form) and a sample of other factors; and the products
// of the hidden deltas (FastEngine::MulDeltas) for every b with the same
// factors; and the products of two vectors and the weight changes of the
// wide layers' step (LaneKernels::MulWide): every pair, and every b with
// the same factors and rates (AVX2 only); and the products and weight
// changes of the narrow hidden layers' series (LaneKernels::MulNarrowPairs
// in its short form, MulNarrowUpdate with the hidden deltas and values of
// -3.30 .. 3.30 and a sample beyond; AVX2 only); and the products and the
// double product of the packed rows of small layered networks
// (FastEngine::MulPackedRows, MulPackedUpdates), a factor per lane, for
// every pair and for the update factors; and the two forms of the small
// networks' lanes (DenseLanes), for every factor of -100..100 with every b
// (the weights' form) and with every b of at most 6.55 in magnitude (the
// small form), where the machine has AVX2, and the scalar products of its
// narrow kernel (DenseLanes::MulScalar, either factor prepared) for every
// factor of -99..100 with every b; and the products of the series
// of small networks with one factor prepared (FastEngine::MulPrepared),
// every pair in the full form and every pair with a factor of -99..100 in
// the short form, and the squares of the short form
// (FastEngine::SquaresPrepared); and the products of the layered lanes'
// deltas with a slope of 0..99 (LaneKernels::MulLaneSlopes), every slope
// with every x, and with every x of at most 6.55 in the short form; and
// the factor's products of their weight changes (LaneKernels::MulLaneRates),
// every factor of -9.99 .. 9.99 with every x of at most 6.55. With
// the units the machine offers and
// with plain code. Exit code 0 when all agree.
//
//   fixmul_check [--plain]
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "network/DenseLanes.h"
#include "network/FastEngine.h"
#include "network/FixedPoint.h"
#include "network/LaneKernels.h"

namespace {

constexpr int Values = 65536;

inline Fixed Operand(int k) { return static_cast<Fixed>(static_cast<uint16_t>(k)); }

std::atomic<long> mismatches{0};

// Every a of [from, to) times every b.
void CheckVector(int from, int to) {
  std::vector<Fixed> b(Values), out(Values);
  for (int k = 0; k < Values; ++k) b[k] = Operand(k);
  long bad = 0;
  for (int ka = from; ka < to; ++ka) {
    const Fixed a = Operand(ka);
    FastEngine::MulVector(a, b.data(), out.data(), Values);
    for (int k = 0; k < Values; ++k) {
      if (out[k] != FixedPoint::FixMul(a, b[k])) {
        if (bad++ < 5) std::printf("MulVector(%d, %d) = %d\n", a, b[k], out[k]);
      }
    }
  }
  mismatches += bad;
}

// Lanes k hold a = k and b = k + d for the offsets d of [from, to): over all
// offsets every pair meets once.
void CheckPairs(int from, int to) {
  std::vector<Fixed> a(Values), b(Values), out(Values);
  for (int k = 0; k < Values; ++k) a[k] = Operand(k);
  long bad = 0;
  for (int d = from; d < to; ++d) {
    for (int k = 0; k < Values; ++k) b[k] = Operand(k + d);
    FastEngine::MulPairs(a.data(), b.data(), out.data(), Values);
    for (int k = 0; k < Values; ++k) {
      if (out[k] != FixedPoint::FixMul(a[k], b[k])) {
        if (bad++ < 5) std::printf("MulPairs(%d, %d) = %d\n", a[k], b[k], out[k]);
      }
    }
  }
  mismatches += bad;
}

// Every a of [from, to) times every b, as the rows of the forward pass.
void CheckRow(int from, int to) {
  std::vector<Fixed> b(Values), out(Values);
  for (int k = 0; k < Values; ++k) b[k] = Operand(k);
  long bad = 0;
  for (int ka = from; ka < to; ++ka) {
    const Fixed a = Operand(ka);
    FastEngine::MulRow(a, b.data(), out.data(), Values);
    for (int k = 0; k < Values; ++k) {
      if (out[k] != FixedPoint::FixMul(a, b[k])) {
        if (bad++ < 5) std::printf("MulRow(%d, %d) = %d\n", a, b[k], out[k]);
      }
    }
  }
  mismatches += bad;
}

// Every a of the factors of the double product (with which the deltas'
// one-multiplication form is taken) times every b, as the hidden deltas.
void CheckDeltas(int from, int to);

// The factors of the double product: -101..101 and a sample beyond.
std::vector<Fixed> UpdateFactors() {
  std::vector<Fixed> f;
  for (int k = -101; k <= 101; ++k) f.push_back(static_cast<Fixed>(k));
  for (int k : {-32768, -32767, -10000, -1000, -300, -200, -199, -150, 102, 150, 199, 200, 300,
                1000, 10000, 32767}) {
    f.push_back(static_cast<Fixed>(k));
  }
  return f;
}

// Pairs (a, rate) with a from the factors of [from, to), every rate and b.
void CheckUpdate(int from, int to) {
  const std::vector<Fixed> factors = UpdateFactors();
  std::vector<Fixed> b(Values), out(Values);
  for (int k = 0; k < Values; ++k) b[k] = Operand(k);
  long bad = 0;
  for (int ka = from; ka < to; ++ka) {
    const Fixed a = factors[static_cast<size_t>(ka)];
    for (const Fixed rate : factors) {
      FastEngine::MulUpdate(a, rate, b.data(), out.data(), Values);
      for (int k = 0; k < Values; ++k) {
        if (out[k] != FixedPoint::FixMul(rate, FixedPoint::FixMul(b[k], a))) {
          if (bad++ < 5) std::printf("MulUpdate(%d, %d, %d) = %d\n", a, rate, b[k], out[k]);
        }
      }
    }
  }
  mismatches += bad;
}

void CheckDeltas(int from, int to) {
  const std::vector<Fixed> factors = UpdateFactors();
  std::vector<Fixed> b(Values), out(Values);
  for (int k = 0; k < Values; ++k) b[k] = Operand(k);
  long bad = 0;
  for (int ka = from; ka < to; ++ka) {
    const Fixed a = factors[static_cast<size_t>(ka)];
    FastEngine::MulDeltas(a, b.data(), out.data(), Values);
    for (int k = 0; k < Values; ++k) {
      if (out[k] != FixedPoint::FixMul(a, b[k])) {
        if (bad++ < 5) std::printf("MulDeltas(%d, %d) = %d\n", a, b[k], out[k]);
      }
    }
  }
  mismatches += bad;
}

// Every a of [from, to) times every b as the wide step forms its products
// of two vectors (a in every lane); for a from the factors, also the
// weight changes with every rate of the factors.
void CheckWide(int from, int to) {
  std::vector<Fixed> a(Values), b(Values), out(Values), changes(Values);
  for (int k = 0; k < Values; ++k) b[k] = Operand(k);
  long bad = 0;
  for (int ka = from; ka < to; ++ka) {
    std::fill(a.begin(), a.end(), Operand(ka));
    LaneKernels::MulWide(a.data(), b.data(), 50, out.data(), changes.data(), Values);
    for (int k = 0; k < Values; ++k) {
      if (out[k] != FixedPoint::FixMul(a[k], b[k])) {
        if (bad++ < 5) std::printf("MulWide(%d, %d) = %d\n", a[k], b[k], out[k]);
      }
    }
  }
  mismatches += bad;
}

void CheckWideUpdate(int from, int to) {
  const std::vector<Fixed> factors = UpdateFactors();
  std::vector<Fixed> a(Values), b(Values), out(Values), changes(Values);
  for (int k = 0; k < Values; ++k) b[k] = Operand(k);
  long bad = 0;
  for (int ka = from; ka < to; ++ka) {
    std::fill(a.begin(), a.end(), factors[static_cast<size_t>(ka)]);
    for (const Fixed rate : factors) {
      LaneKernels::MulWide(a.data(), b.data(), rate, out.data(), changes.data(), Values);
      for (int k = 0; k < Values; ++k) {
        if (changes[k] != FixedPoint::FixMul(rate, FixedPoint::FixMul(b[k], a[k]))) {
          if (bad++ < 5)
            std::printf("MulWide change(%d, %d, %d) = %d\n", a[k], rate, b[k], changes[k]);
        }
      }
    }
  }
  mismatches += bad;
}

// Every a of [from, to) times every b as the series of narrow hidden
// layers forms the products of its rows and deltas (a in every lane), in
// the short form where it applies.
void CheckNarrow(int from, int to) {
  std::vector<Fixed> a(Values), b(Values), out(Values);
  for (int k = 0; k < Values; ++k) b[k] = Operand(k);
  long bad = 0;
  for (int ka = from; ka < to; ++ka) {
    std::fill(a.begin(), a.end(), Operand(ka));
    LaneKernels::MulNarrowPairs(a.data(), b.data(), out.data(), Values);
    for (int k = 0; k < Values; ++k) {
      if (out[k] != FixedPoint::FixMul(a[k], b[k])) {
        if (bad++ < 5) std::printf("MulNarrowPairs(%d, %d) = %d\n", a[k], b[k], out[k]);
      }
    }
  }
  mismatches += bad;
}

// The factors of the narrow weight changes: the hidden deltas and values
// of the short form (-3.30 .. 3.30) and a sample beyond.
std::vector<Fixed> NarrowFactors() {
  std::vector<Fixed> f;
  for (int k = -330; k <= 330; ++k) f.push_back(static_cast<Fixed>(k));
  for (int k : {-32768, -32767, -10000, -1000, -656, -655, 655, 656, 1000, 10000, 32767}) {
    f.push_back(static_cast<Fixed>(k));
  }
  return f;
}

// Pairs (a, rate), a from the narrow factors of [from, to), every rate of
// the update factors, every b.
void CheckNarrowUpdate(int from, int to) {
  const std::vector<Fixed> factors = NarrowFactors();
  const std::vector<Fixed> rates = UpdateFactors();
  std::vector<Fixed> b(Values), out(Values);
  for (int k = 0; k < Values; ++k) b[k] = Operand(k);
  long bad = 0;
  for (int ka = from; ka < to; ++ka) {
    const Fixed a = factors[static_cast<size_t>(ka)];
    for (const Fixed rate : rates) {
      LaneKernels::MulNarrowUpdate(a, rate, b.data(), out.data(), Values);
      for (int k = 0; k < Values; ++k) {
        if (out[k] != FixedPoint::FixMul(rate, FixedPoint::FixMul(b[k], a))) {
          if (bad++ < 5) std::printf("MulNarrowUpdate(%d, %d, %d) = %d\n", a, rate, b[k], out[k]);
        }
      }
    }
  }
  mismatches += bad;
}

// The packed rows: every a of [from, to) in every lane times every b; then
// the lanes k holding a = k + d and b = k for every offset d, so that the
// factors of a vector differ.
void CheckPackedRows(int from, int to) {
  std::vector<Fixed> a(Values), b(Values), out(Values);
  for (int k = 0; k < Values; ++k) b[k] = Operand(k);
  long bad = 0;
  for (int ka = from; ka < to; ++ka) {
    for (int pass = 0; pass < 2; ++pass) {
      for (int k = 0; k < Values; ++k) a[k] = pass == 0 ? Operand(ka) : Operand(k + ka);
      FastEngine::MulPackedRows(a.data(), b.data(), out.data(), Values);
      for (int k = 0; k < Values; ++k) {
        if (out[k] != FixedPoint::FixMul(a[k], b[k])) {
          if (bad++ < 5) std::printf("MulPackedRows(%d, %d) = %d\n", a[k], b[k], out[k]);
        }
      }
    }
  }
  mismatches += bad;
}

// The double product of the packed rows for the update factors (a in every
// lane), every rate of them and every b.
void CheckPackedUpdates(int from, int to) {
  const std::vector<Fixed> factors = UpdateFactors();
  std::vector<Fixed> a(Values), b(Values), out(Values);
  for (int k = 0; k < Values; ++k) b[k] = Operand(k);
  long bad = 0;
  for (int ka = from; ka < to; ++ka) {
    for (Fixed& x : a) x = factors[static_cast<size_t>(ka)];
    for (const Fixed rate : factors) {
      FastEngine::MulPackedUpdates(a.data(), rate, b.data(), out.data(), Values);
      for (int k = 0; k < Values; ++k) {
        if (out[k] != FixedPoint::FixMul(rate, FixedPoint::FixMul(b[k], a[k]))) {
          if (bad++ < 5) {
            std::printf("MulPackedUpdates(%d, %d, %d) = %d\n", a[k], rate, b[k], out[k]);
          }
        }
      }
    }
  }
  mismatches += bad;
}

// The factors -100 + [from, to) with every b (wide) and every |b| <= 655
// (small), as the lanes of the small networks form them.
void CheckDense(int from, int to) {
  std::vector<Fixed> b(Values), out(Values);
  for (int k = 0; k < Values; ++k) b[k] = Operand(k);
  std::vector<Fixed> small;
  for (int v = -655; v <= 655; ++v) small.push_back(static_cast<Fixed>(v));
  long bad = 0;
  for (int ka = from; ka < to; ++ka) {
    const Fixed a = static_cast<Fixed>(ka - 100);
    DenseLanes::MulWide(a, b.data(), out.data(), Values);
    for (int k = 0; k < Values; ++k) {
      if (out[k] != FixedPoint::FixMul(a, b[k])) {
        if (bad++ < 5) std::printf("MulWide(%d, %d) = %d\n", a, b[k], out[k]);
      }
    }
    DenseLanes::MulSmall(a, small.data(), out.data(), static_cast<int>(small.size()));
    for (size_t k = 0; k < small.size(); ++k) {
      if (out[k] != FixedPoint::FixMul(a, small[k])) {
        if (bad++ < 5) std::printf("MulSmall(%d, %d) = %d\n", a, small[k], out[k]);
      }
    }
    for (const bool prepareA : {false, true}) {
      if (a == -100) break;
      DenseLanes::MulScalar(a, b.data(), out.data(), Values, prepareA);
      for (int k = 0; k < Values; ++k) {
        if (out[k] != FixedPoint::FixMul(a, b[k])) {
          if (bad++ < 5) std::printf("MulScalar(%d, %d) = %d\n", a, b[k], out[k]);
        }
      }
    }
  }
  mismatches += bad;
}

// The products of the series of small networks with a factor prepared
// (FastEngine::MulPrepared), every a of [from, to) with every b: the full
// form always, the short form where a or b lies in -99 .. 100; and the
// squares of the short form.
void CheckPrepared(int from, int to) {
  std::vector<Fixed> b(Values), out(Values), small;
  for (int k = 0; k < Values; ++k) b[k] = Operand(k);
  for (int v = -99; v <= 100; ++v) small.push_back(static_cast<Fixed>(v));
  long bad = 0;
  for (int ka = from; ka < to; ++ka) {
    const Fixed a = Operand(ka);
    FastEngine::MulPrepared(a, b.data(), out.data(), Values, false);
    for (int k = 0; k < Values; ++k) {
      if (out[k] != FixedPoint::FixMul(a, b[k])) {
        if (bad++ < 5) std::printf("MulPrepared(%d, %d) = %d\n", a, b[k], out[k]);
      }
    }
    if (a >= -99 && a <= 100) {
      FastEngine::MulPrepared(a, b.data(), out.data(), Values, true);
      for (int k = 0; k < Values; ++k) {
        if (out[k] != FixedPoint::FixMul(a, b[k])) {
          if (bad++ < 5) std::printf("MulPrepared(%d, %d) = %d (short)\n", a, b[k], out[k]);
        }
      }
      FastEngine::SquaresPrepared(&a, out.data(), 1);
      if (out[0] != FixedPoint::FixMul(a, a)) {
        if (bad++ < 5) std::printf("SquaresPrepared(%d) = %d\n", a, out[0]);
      }
    }
    FastEngine::MulPrepared(a, small.data(), out.data(), static_cast<int>(small.size()), true);
    for (size_t k = 0; k < small.size(); ++k) {
      if (out[k] != FixedPoint::FixMul(a, small[k])) {
        if (bad++ < 5) std::printf("MulPrepared(%d, %d) = %d (short)\n", a, small[k], out[k]);
      }
    }
  }
  mismatches += bad;
}

// The products of the layered lanes' deltas with a slope of 0..99 given as
// LaneKernels::SlopeUp (LaneKernels::MulLaneSlopes): every slope of
// [from, to) with every x in the form for any x, and with every x of at
// most 6.55 in magnitude in the short form.
void CheckSlopes(int from, int to) {
  std::vector<Fixed> x(Values), slopes(Values), out(Values), small;
  for (int k = 0; k < Values; ++k) x[k] = Operand(k);
  for (int v = -655; v <= 655; ++v) small.push_back(static_cast<Fixed>(v));
  long bad = 0;
  for (int s = from; s < to; ++s) {
    std::fill(slopes.begin(), slopes.end(), static_cast<Fixed>(s));
    LaneKernels::MulLaneSlopes(x.data(), slopes.data(), out.data(), Values, false);
    for (int k = 0; k < Values; ++k) {
      if (out[k] != FixedPoint::FixMul(x[k], slopes[k])) {
        if (bad++ < 5) std::printf("MulLaneSlopes(%d, %d) = %d\n", x[k], s, out[k]);
      }
    }
    const int n = static_cast<int>(small.size());
    LaneKernels::MulLaneSlopes(small.data(), slopes.data(), out.data(), n, true);
    for (int k = 0; k < n; ++k) {
      if (out[k] != FixedPoint::FixMul(small[k], slopes[k])) {
        if (bad++ < 5) std::printf("MulLaneSlopes(%d, %d) = %d (short)\n", small[k], s, out[k]);
      }
    }
  }
  mismatches += bad;
}

// The factor's products of the layered lanes' weight changes
// (LaneKernels::MulLaneRates): every factor of -9.99 .. 9.99 of [from, to)
// (counted from -999) with every x of at most 6.55 in magnitude.
void CheckRates(int from, int to) {
  std::vector<Fixed> x, rates, out;
  for (int v = -655; v <= 655; ++v) x.push_back(static_cast<Fixed>(v));
  rates.resize(x.size());
  out.resize(x.size());
  long bad = 0;
  for (int kr = from; kr < to; ++kr) {
    const Fixed rate = static_cast<Fixed>(kr - 999);
    std::fill(rates.begin(), rates.end(), rate);
    const int n = static_cast<int>(x.size());
    LaneKernels::MulLaneRates(x.data(), rates.data(), out.data(), n);
    for (int k = 0; k < n; ++k) {
      if (out[k] != FixedPoint::FixMul(rate, x[k])) {
        if (bad++ < 5) std::printf("MulLaneRates(%d, %d) = %d\n", rate, x[k], out[k]);
      }
    }
  }
  mismatches += bad;
}

void RunParallel(void (*check)(int, int), int total = Values) {
  const int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back(check, total * t / threads, total * (t + 1) / threads);
  }
  for (std::thread& th : pool) th.join();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--plain") == 0)
    FastEngine::UseUnits(FastEngine::Units::Plain);
  const bool avx2 = FastEngine::UnitsInUse() == FastEngine::Units::Avx2;
  std::printf("units: %s\n", avx2 ? "AVX2" : "plain");
  RunParallel(CheckVector);
  std::printf("MulVector: 2^32 pairs, %ld differ\n", mismatches.load());
  const long before = mismatches.load();
  RunParallel(CheckPairs);
  std::printf("MulPairs:  2^32 pairs, %ld differ\n", mismatches.load() - before);
  const long beforeRow = mismatches.load();
  RunParallel(CheckRow);
  std::printf("MulRow:    2^32 pairs, %ld differ\n", mismatches.load() - beforeRow);
  const long beforeUpdate = mismatches.load();
  const int factors = static_cast<int>(UpdateFactors().size());
  RunParallel(CheckUpdate, factors);
  std::printf("MulUpdate: %d x %d factors x 2^16, %ld differ\n", factors, factors,
              mismatches.load() - beforeUpdate);
  const long beforeDeltas = mismatches.load();
  RunParallel(CheckDeltas, factors);
  std::printf("MulDeltas: %d factors x 2^16, %ld differ\n", factors,
              mismatches.load() - beforeDeltas);
  if (avx2) {
    const long beforeWide = mismatches.load();
    RunParallel(CheckWide);
    RunParallel(CheckWideUpdate, factors);
    std::printf("MulWide:   2^32 pairs, %d x %d factors x 2^16 changes, %ld differ\n", factors,
                factors, mismatches.load() - beforeWide);
  }
  if (avx2) {
    const long beforeNarrow = mismatches.load();
    RunParallel(CheckNarrow);
    const int narrowFactors = static_cast<int>(NarrowFactors().size());
    RunParallel(CheckNarrowUpdate, narrowFactors);
    std::printf("MulNarrow: 2^32 pairs, %d x %d factors x 2^16 changes, %ld differ\n",
                narrowFactors, factors, mismatches.load() - beforeNarrow);
  }
  const long beforePacked = mismatches.load();
  RunParallel(CheckPackedRows);
  RunParallel(CheckPackedUpdates, factors);
  std::printf("MulPacked: 2 x 2^32 pairs, %d x %d factors x 2^16 changes, %ld differ\n", factors,
              factors, mismatches.load() - beforePacked);
  if (avx2) {
    const long beforeDense = mismatches.load();
    RunParallel(CheckDense, 201);
    std::printf(
        "DenseLanes: 201 factors x 2^16 (wide), x 1311 (small), 2 x 200 x 2^16 (scalar), "
        "%ld differ\n",
        mismatches.load() - beforeDense);
  }
  if (avx2) {
    const long beforeSlopes = mismatches.load();
    RunParallel(CheckSlopes, 100);
    std::printf("MulLaneSlopes: 100 slopes x 2^16, x 1311 (short), %ld differ\n",
                mismatches.load() - beforeSlopes);
    const long beforeRates = mismatches.load();
    RunParallel(CheckRates, 1999);
    std::printf("MulLaneRates: 1999 factors x 1311, %ld differ\n", mismatches.load() - beforeRates);
  }
  const long beforePrepared = mismatches.load();
  RunParallel(CheckPrepared);
  std::printf("MulPrepared: 2^32 pairs, 2 x 200 x 2^16 short, 200 squares, %ld differ\n",
              mismatches.load() - beforePrepared);
  return mismatches.load() == 0 ? 0 : 1;
}
