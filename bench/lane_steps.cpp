// Times a 16-lane step of the sweep's runs side by side (LaneRuns::LearnPass,
// factors 0.05 .. 0.80) against one run's step (NetEngine::LearnPreparedSeries,
// factor 0.50) in the same process, on the networks of kelvaron_bench that
// learn (the program's first weights less 0.50) with its 20 patterns: for
// each, 5 rounds of 2 000 passes from a fresh setup, the fastest round in
// ns per step. The lanes once more with every input but the first two set
// to 0: the part of their step that does not grow with the inputs.
//
// Usage: lane_steps IN HID OUT [IN HID OUT ...]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "BenchSetup.h"
#include "network/LaneRuns.h"
#include "network/NetEngine.h"

namespace {

using benchsetup::Patterns;
using benchsetup::PatternSet;
using benchsetup::Start;

constexpr int Passes = 2000;

template <typename Pass>
double FastestNsPerStep(int nIn, int nHid, int nOut, int kept, Pass&& pass) {
  double best = 1e18;
  for (int round = 0; round < 5; ++round) {
    PatternSet set = benchsetup::SetUpNetwork(nIn, nHid, nOut, Start::Centred);
    for (int p = 0; p < Patterns; ++p)
      for (int k = kept; k < nIn; ++k) set.fixedInputs[p][k] = 0;
    const auto begin = pass(set, Passes);
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - begin;
    if (took.count() / (Passes * Patterns) < best) best = took.count() / (Passes * Patterns);
  }
  return best;
}

// One run: the steps of `learn`, a pass per call.
auto OneRun = [](PatternSet& set, int passes) {
  static Fixed outputs[Patterns][MaxCells];
  NetEngine::PrepareLearning();
  int32_t sum = 0;
  const auto begin = std::chrono::steady_clock::now();
  for (int k = 0; k < passes; ++k)
    NetEngine::LearnPreparedSeries(&set.fixedInputs[0][0], &set.fixedTargets[0][0], MaxCells,
                                   Patterns, benchsetup::Rate, sum, &outputs[0][0]);
  return begin;
};

// 16 runs in lanes: the passes of `sweep --jobs 1`.
auto SixteenRuns = [](PatternSet& set, int passes) {
  Fixed rates[LaneRuns::Lanes];
  for (int l = 0; l < LaneRuns::Lanes; ++l) rates[l] = static_cast<Fixed>(5 * (l + 1));
  LaneRuns::Start();
  LaneRuns::SetPatterns(set.fixedInputs, set.fixedTargets, Patterns);
  int32_t errors[LaneRuns::Lanes] = {};
  const auto begin = std::chrono::steady_clock::now();
  for (int k = 0; k < passes; ++k) LaneRuns::LearnPass(rates, errors);
  LaneRuns::Reset();
  return begin;
};

}  // namespace

int main(int argc, char** argv) {
  if (!benchsetup::ShapeArguments("lane_steps", argc)) return 1;
  if (!LaneRuns::Available()) {
    std::fprintf(stderr, "lane_steps: no lanes on this machine\n");
    return 1;
  }
  for (int a = 1; a + 2 < argc; a += 3) {
    benchsetup::Shape shape;
    if (!benchsetup::ReadShape("lane_steps", argv + a, &shape)) return 1;
    const auto [nIn, nHid, nOut] = shape;
    const double one = FastestNsPerStep(nIn, nHid, nOut, nIn, OneRun);
    const double lanes = FastestNsPerStep(nIn, nHid, nOut, nIn, SixteenRuns);
    const double two = FastestNsPerStep(nIn, nHid, nOut, 2, SixteenRuns);
    std::printf(
        "%d-%d-%d: one run %.1f ns, 16 runs in lanes %.1f ns (%.2f x), with 2 inputs %.1f ns\n",
        nIn, nHid, nOut, one, lanes, lanes / one, two);
    std::fflush(stdout);
  }
  return 0;
}
