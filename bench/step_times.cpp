// Times one learning step (NetEngine::LearnPrepared) on networks of any
// size, for both first weights of kelvaron_bench (the program's, and the
// same less 0.50, where wide networks learn), with the benchmark's table,
// patterns and factor. For each network: 5 rounds of 200 000 steps from a
// fresh setup, the fastest round in ns per step.
//
// Usage: step_times IN HID OUT [IN HID OUT ...]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "BenchSetup.h"

namespace {

using benchsetup::Patterns;
using benchsetup::PatternSet;
using benchsetup::Start;

double FastestNsPerStep(int nIn, int nHid, int nOut, Start start) {
  constexpr long Steps = 200000;
  double best = 1e18;
  for (int round = 0; round < 5; ++round) {
    const PatternSet set = benchsetup::SetUpNetwork(nIn, nHid, nOut, start);
    NetEngine::PrepareLearning();
    Fixed error = 0;
    int p = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (long s = 0; s < Steps; ++s) {
      NetEngine::LearnPrepared(set.fixedInputs[p], set.fixedTargets[p], benchsetup::Rate, error);
      if (++p == Patterns) p = 0;
    }
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - begin;
    if (took.count() / Steps < best) best = took.count() / Steps;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (!benchsetup::ShapeArguments("step_times", argc)) return 1;
  for (int a = 1; a + 2 < argc; a += 3) {
    benchsetup::Shape shape;
    if (!benchsetup::ReadShape("step_times", argv + a, &shape)) return 1;
    const auto [nIn, nHid, nOut] = shape;
    std::printf("%d-%d-%d: %.0f ns (first weights of the program), %.0f ns (less 0.50)\n", nIn,
                nHid, nOut, FastestNsPerStep(nIn, nHid, nOut, Start::Fresh),
                FastestNsPerStep(nIn, nHid, nOut, Start::Centred));
    std::fflush(stdout);
  }
  return 0;
}
