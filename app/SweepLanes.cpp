#include "app/SweepLanes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/Runs.h"
#include "files/PatternStore.h"
#include "network/LaneRuns.h"
#include "network/NetEngine.h"
#include "network/NetGlobals.h"

namespace SweepLanes {

namespace {

constexpr int Lanes = LaneRuns::Lanes;
using Weights = Fixed[MaxCells + 1][MaxCells + 1];

struct Patterns {
  uint16_t count = 0;
  Fixed inputs[MaxPatterns][MaxCells];
  Fixed targets[MaxPatterns][MaxCells];
};

// factors[at .. at + lanes - 1] side by side.
void RunGroup(const Patterns& patterns, uint16_t size, uint16_t passes, long target,
              const std::vector<Fixed>& factors, size_t at, int lanes,
              std::vector<Outcome>& outcomes, void (*finished)(void*, size_t), void* context) {
  Fixed rates[Lanes] = {};
  bool running[Lanes] = {};
  for (int l = 0; l < lanes; ++l) {
    rates[l] = factors[at + l];
    running[l] = true;
  }
  LaneRuns::Start();
  const uint16_t nOut = NetGlobals::OutputCount;
  static Fixed outputs[MaxCells * Lanes];
  static Weights kept[Lanes];
  int left = lanes;
  for (uint32_t pass = 1; pass <= passes && left > 0; ++pass) {
    // Every lane's sum of errors and its deviations (as
    // Runs::AddDeviations adds them).
    int32_t sums[Lanes] = {};
    uint64_t squares[Lanes] = {};
    int32_t largest[Lanes] = {};
    for (uint16_t k = 0; k < patterns.count; ++k) {
      Fixed errors[Lanes];
      LaneRuns::Learn(patterns.inputs[k], patterns.targets[k], rates, errors, outputs);
      for (int l = 0; l < Lanes; ++l) sums[l] += errors[l];
      LaneRuns::AddDeviations(patterns.targets[k], outputs, squares, largest);
    }
    for (int l = 0; l < lanes; ++l) {
      if (!running[l]) continue;
      Outcome& o = outcomes[at + l];
      o.passes = static_cast<uint16_t>(pass);
      o.last = Runs::AverageError(sums[l], size);
      o.deviations.squares = static_cast<int64_t>(squares[l]);
      o.deviations.values = static_cast<uint32_t>(patterns.count) * nOut;
      o.deviations.largest = largest[l];
      const long shown = o.last < 0 ? -static_cast<long>(o.last) : o.last;  // as shown
      if (target >= 0 && shown <= target) {
        o.reached = o.passes;
        running[l] = false;
        --left;
        // Its weights as they are now: the run ends here.
        std::memcpy(kept[l], NetEngine::Weights, sizeof(Weights));
        LaneRuns::GetWeights(l, kept[l]);
      }
    }
  }
  if (finished == nullptr) return;
  static Weights saved;
  std::memcpy(saved, NetEngine::Weights, sizeof saved);
  for (int l = 0; l < lanes; ++l) {
    if (running[l])
      LaneRuns::GetWeights(l, NetEngine::Weights);
    else
      std::memcpy(NetEngine::Weights, kept[l], sizeof(Weights));
    finished(context, at + l);
    std::memcpy(NetEngine::Weights, saved, sizeof saved);
  }
}

}  // namespace

bool Chosen(size_t count, size_t slots) {
  if (!LaneRuns::Available() || count == 0) return false;
  if (const char* forced = std::getenv("KELVARON_SWEEP_LANES")) {
    if (std::strcmp(forced, "1") == 0) return true;
    if (std::strcmp(forced, "0") == 0) return false;
  }
  // What a pass of 16 runs in lanes costs against a pass of one run, on a
  // network of C connections (measured, whole runs, bench/sweep_runs.py):
  // layered networks of at most 8 hidden and 8 output cells, whose kernel
  // is made for their counts, about 1.5 + C / 48 (2-2-1 1.9, 3-3-3 1.7,
  // 48-1-1 2.9, 8-8-8 4.2); other layered networks about 2 + C / 180
  // (25-24-1 5.4); any other connections about 3 + C / 16, at most 12.
  // Runs in processes of their own share the processors: F runs on J
  // processors take about F / J times one run (at least one) and, with
  // all processors computing (and each run short, its process started and
  // ended with it), about 2.5 times as long again.
  int connections = 0;
  for (int i = 1; i <= NetGlobals::CellCount; ++i) {
    for (int j = i + 1; j <= NetGlobals::CellCount; ++j) connections += NetEngine::Connected[i][j];
  }
  const int hidden = NetGlobals::CellCount - NetGlobals::InputCount - NetGlobals::OutputCount;
  const bool layered = LaneRuns::Layered();
  const double pass = layered && hidden <= 8 && NetGlobals::OutputCount <= 8
                          ? 1.5 + connections / 48.0
                      : layered ? 2.0 + connections / 180.0
                                : std::min(12.0, 3.0 + connections / 16.0);
  const double groups = static_cast<double>((count + Lanes - 1) / Lanes);
  const double lanes = groups * pass;
  const double shared = static_cast<double>(count) / static_cast<double>(slots);
  const double processes = slots > 1 ? std::max(1.0, shared) * 2.5 : shared;
  return lanes < processes;
}

void Run(uint16_t from, uint16_t to, uint16_t passes, long target,
         const std::vector<Fixed>& factors, std::vector<Outcome>& outcomes,
         void (*finished)(void* context, size_t k), void* context) {
  static Patterns patterns;
  patterns.count = 0;
  for (uint32_t p = from; p <= to && patterns.count < MaxPatterns; ++p) {
    Runs::SplitPattern(PatternStore::Pattern(static_cast<uint16_t>(p)),
                       patterns.inputs[patterns.count], patterns.targets[patterns.count]);
    ++patterns.count;
  }
  outcomes.assign(factors.size(), Outcome{});
  const uint16_t size = Runs::RangeSize(from, to);
  for (size_t at = 0; at < factors.size(); at += Lanes) {
    const int lanes = static_cast<int>(std::min<size_t>(Lanes, factors.size() - at));
    RunGroup(patterns, size, passes, target, factors, at, lanes, outcomes, finished, context);
  }
  LaneRuns::Reset();
}

}  // namespace SweepLanes
