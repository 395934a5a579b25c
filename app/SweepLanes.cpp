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

static_assert(MaxPatterns <= LaneRuns::MaxPassPatterns);

struct Patterns {
  uint16_t count = 0;
  Fixed inputs[MaxPatterns][MaxCells];
  Fixed targets[MaxPatterns][MaxCells];
};

// factors[at .. at + lanes - 1] side by side.
void RunGroup(const Patterns& patterns, uint16_t size, uint16_t passes, long target,
              const std::vector<Fixed>& factors, size_t at, int lanes,
              std::vector<Outcome>& outcomes, void (*finished)(void*, size_t), void* context,
              void (*first)(void*, size_t)) {
  Fixed rates[Lanes] = {};
  bool running[Lanes] = {};
  for (int l = 0; l < lanes; ++l) {
    rates[l] = factors[at + l];
    running[l] = true;
  }
  LaneRuns::Start();
  if (first != nullptr) {
    static Weights loaded;
    std::memcpy(loaded, NetEngine::Weights, sizeof loaded);
    for (int l = 0; l < lanes; ++l) {
      first(context, at + l);
      LaneRuns::SetWeights(l, NetEngine::Weights);
    }
    std::memcpy(NetEngine::Weights, loaded, sizeof loaded);
  }
  const uint16_t nOut = NetGlobals::OutputCount;
  static Weights kept[Lanes];
  LaneRuns::SetPatterns(patterns.inputs, patterns.targets, patterns.count);
  int left = lanes;
  for (uint32_t pass = 1; pass <= passes && left > 0; ++pass) {
    // Every lane's sum of errors and its deviations (as
    // Runs::AddDeviations adds them). Only the last pass's deviations are
    // kept, and those of the pass in which a lane reaches the target: other
    // passes go without them, and a pass in which a lane reaches it runs
    // again from the weights before it, with them.
    int32_t sums[Lanes] = {};
    uint64_t squares[Lanes] = {};
    int32_t largest[Lanes] = {};
    const bool last = pass == passes;
    if (last) {
      LaneRuns::LearnPass(rates, sums, squares, largest);
    } else {
      // Without a target only the last pass's outcomes are kept.
      if (target < 0) {
        LaneRuns::LearnPass(rates, sums);
        continue;
      }
      LaneRuns::Keep();
      LaneRuns::LearnPass(rates, sums);
      bool reaching = false;
      for (int l = 0; l < lanes; ++l) {
        const Fixed error = Runs::AverageError(sums[l], size);
        const long shown = error < 0 ? -static_cast<long>(error) : error;  // as shown
        reaching = reaching || (running[l] && shown <= target);
      }
      if (reaching) {
        LaneRuns::Restore();
        std::memset(sums, 0, sizeof sums);
        LaneRuns::LearnPass(rates, sums, squares, largest);
      }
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

// What a pass of 16 runs in lanes costs against a pass of one run, on the
// network as loaded, for factors of at most `largest` in magnitude
// (measured, whole runs with factors up to 0.80, bench/sweep_runs.py
// --group-cost): layered networks of at most 8 hidden and 8 output cells,
// whose kernel is made for their counts, about 1.7 + H O / 33 + I H / 100
// for I inputs, H hidden and O outputs (2-2-1 2.0, 3-3-3 1.9 .. 2.0,
// 5-2-1 1.6 .. 1.9, 48-1-1 2.0 .. 2.9, 4-4-4 2.0 .. 2.6, 8-3-8 2.4 .. 2.9,
// 30-8-1 3.8 .. 4.6, 2-8-8 3.0 .. 4.4, 8-8-8 3.3 .. 4.8: the lanes' work
// grows with every product, the one-run engine's less on narrow layers);
// other layered networks about 6 + C / 150 for C connections (5-20-5 4.8,
// 10-30-10 6.8, 16-16-16 8.5, 1-48-1 9.6, 25-24-1 10.8 .. 12.4); any other
// connections about 3 + C / 16, at most 12. Factors of 1.00 .. 9.99 cost
// the layered kernel one more product per weight change (about a tenth
// more), beyond 9.99 the full products (about twice). A group of fewer
// runs costs about as much: every step computes all 16 lanes.
double GroupCost(Fixed largest) {
  int connections = 0;
  for (int i = 1; i <= NetGlobals::CellCount; ++i) {
    for (int j = i + 1; j <= NetGlobals::CellCount; ++j) connections += NetEngine::Connected[i][j];
  }
  const double inputs = NetGlobals::InputCount, outputs = NetGlobals::OutputCount;
  const int hidden = NetGlobals::CellCount - NetGlobals::InputCount - NetGlobals::OutputCount;
  const bool layered = LaneRuns::Layered();
  const double factors = largest > 999 ? 2.0 : largest > 99 ? 1.1 : 1.0;
  if (layered && hidden <= 8 && outputs <= 8)
    return factors * (1.7 + hidden * outputs / 33.0 + inputs * hidden / 100.0);
  if (layered) return factors * (6.0 + connections / 150.0);
  return std::min(12.0, 3.0 + connections / 16.0);
}

// What `tasks` processes of equal work cost, at most `slots` of them
// computing at once on a machine of `processors`, against one of them
// alone: they share the slots (tasks / slots, at least one), and each
// computes the slower the more processors compute at once (shared caches
// and memory, a lower clock, other programs) and the shorter it is against
// its start: about 1 + 2.5 (B - 1) / (P - 1) for B of P processors busy,
// 3.5 with all of them (measured, bench/sweep_runs.py --many, runs of 6 to
// 20 ms: 4 runs 1.0 .. 1.6 times one run, 8 runs 1.5 .. 2.5, 16 runs 2.5
// .. 4.7, most often 3 .. 4, on this machine shared with other programs;
// 3 or 4 groups of lanes 1.0 .. 1.45 times one group alone).
double SharedCost(size_t tasks, size_t slots, size_t processors) {
  const double shared = static_cast<double>(tasks) / static_cast<double>(slots);
  const size_t busy = std::min({tasks, slots, processors});
  const double slowdown = processors > 1 ? 1.0 + 2.5 * static_cast<double>(busy - 1) /
                                                     static_cast<double>(processors - 1)
                                         : 1.0;
  return std::max(1.0, shared) * slowdown;
}

}  // namespace

Way Choose(size_t count, size_t slots, size_t processors, Fixed largest) {
  if (!LaneRuns::Available() || count == 0) return Way::Processes;
  if (const char* forced = std::getenv("KELVARON_SWEEP_LANES")) {
    if (std::strcmp(forced, "0") == 0) return Way::Processes;
    if (std::strcmp(forced, "1") == 0) return Way::Lanes;
    if (std::strcmp(forced, "2") == 0) return Way::LaneGroups;
  }
  slots = std::max<size_t>(1, slots);
  processors = std::max(slots, processors);
  // A group of lanes costs GroupCost() times one run whether it computes
  // alone or beside other groups (as SharedCost slows them); the groups one
  // after the other in this process pay no process start and no slowdown.
  const double group = GroupCost(largest);
  const size_t groups = GroupSizes(count).size();
  const double lanes = static_cast<double>(groups) * group;
  const double processes = SharedCost(count, slots, processors);
  const double laneGroups =
      groups > 1 && slots > 1 ? SharedCost(groups, slots, processors) * group : lanes;
  if (laneGroups < lanes && laneGroups < processes) return Way::LaneGroups;
  return lanes < processes ? Way::Lanes : Way::Processes;
}

std::vector<size_t> GroupSizes(size_t count) {
  const size_t groups = (count + Lanes - 1) / Lanes;
  std::vector<size_t> sizes;
  for (size_t g = 0; g < groups; ++g)
    sizes.push_back(count / groups + (g < count % groups ? 1 : 0));
  return sizes;
}

void Run(uint16_t from, uint16_t to, uint16_t passes, long target,
         const std::vector<Fixed>& factors, std::vector<Outcome>& outcomes,
         void (*finished)(void* context, size_t k), void* context,
         void (*first)(void* context, size_t k)) {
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
    RunGroup(patterns, size, passes, target, factors, at, lanes, outcomes, finished, context,
             first);
  }
  LaneRuns::Reset();
}

}  // namespace SweepLanes
