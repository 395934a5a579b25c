// fixmul_check: compares the products of the fast engine with
// FixedPoint::FixMul for every pair of 16-bit operands (2^32 pairs), once
// for a common factor times a vector (FastEngine::MulVector) and once for
// two vectors lane by lane (FastEngine::MulPairs), with the units the
// machine offers and with plain code. Exit code 0 when all agree.
//
//   fixmul_check [--plain]
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "network/FastEngine.h"
#include "network/FixedPoint.h"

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

void RunParallel(void (*check)(int, int)) {
  const int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back(check, Values * t / threads, Values * (t + 1) / threads);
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
  return mismatches.load() == 0 ? 0 : 1;
}
