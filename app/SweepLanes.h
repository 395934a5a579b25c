// SweepLanes: the learning runs of a sweep side by side in the lanes of
// LaneRuns, up to 16 in one pass over the patterns, for the networks on
// which that is faster than a process per run; and the choice among a
// process per run, groups of lanes one after the other in one process, and
// groups of lanes each in a process of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/Runs.h"
#include "network/FixedPoint.h"

namespace SweepLanes {

// What one factor's run gave.
struct Outcome {
  uint16_t passes = 0;   // passes run
  Fixed last = 0;        // average error of the last pass run
  uint16_t reached = 0;  // pass at which the target was reached, 0 when not
  // The differences of the outputs of the last pass's learning steps from
  // their targets (as Runs::LearnHooks::passDeviations sees them).
  Runs::Deviations deviations;
};

// How the runs of a sweep are run.
enum class Way {
  Processes,   // each run in a process of its own
  Lanes,       // groups of up to 16 side by side in lanes, one after the other, in this process
  LaneGroups,  // such groups, each in a process of its own, several at once
};

// The way `count` runs of the network as loaded, of factors of at most
// `largest` in magnitude, are expected to take the least time when at most
// `slots` processes compute at once on a machine of `processors` (each run
// the same number of passes). The environment
// variable KELVARON_SWEEP_LANES decides instead when set (tests): "0"
// processes, "1" lanes in this process, "2" groups of lanes in processes;
// the last two only where the machine has lanes.
Way Choose(size_t count, size_t slots, size_t processors, Fixed largest);

// The sizes of the groups in which `count` runs go through the lanes: as
// few groups as hold them, as equal in size as may be, larger ones first.
// Empty when count is 0.
std::vector<size_t> GroupSizes(size_t count);

// The learning run of every factor from the weights as loaded (or those
// first(context, k) leaves in NetEngine::Weights for run k, when first is
// not null), as Runs::LearnPasses runs it (`passes` passes over the
// patterns from..to), each run ending after the first pass whose error as
// shown is at most `target` (no such end when target < 0), in groups of
// 16 one after the other. outcomes[k] is factors[k]'s. After each run,
// finished(context, k) is called with NetEngine::Weights holding the
// weights that run left (null: not called); afterwards NetEngine::Weights
// is as before. REQUIRES: LaneRuns::Available(); the range bounded
// (Runs::BoundLearnRange), the table loaded; first leaves the connections
// and counts as they are.
void Run(uint16_t from, uint16_t to, uint16_t passes, long target,
         const std::vector<Fixed>& factors, std::vector<Outcome>& outcomes,
         void (*finished)(void* context, size_t k) = nullptr, void* context = nullptr,
         void (*first)(void* context, size_t k) = nullptr);

}  // namespace SweepLanes
