// SweepLanes: the learning runs of a sweep side by side in the lanes of
// LaneRuns, up to 16 in one pass over the patterns, for the networks on
// which that is faster than a process per run.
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

// Whether `count` runs of the network as loaded are faster in lanes, one
// group of 16 after the other in this process, than in processes of their
// own on `slots` processors. The environment variable KELVARON_SWEEP_LANES
// decides instead when set: "1" lanes wherever the machine has them, "0"
// never (tests).
bool Chosen(size_t count, size_t slots);

// The learning run of every factor from the weights as loaded, as
// Runs::LearnPasses runs it (`passes` passes over the patterns from..to),
// each run ending after the first pass whose error as shown is at most
// `target` (no such end when target < 0). outcomes[k] is factors[k]'s.
// After each run, finished(context, k) is called with NetEngine::Weights
// holding the weights that run left (null: not called); afterwards
// NetEngine::Weights is as before. REQUIRES: LaneRuns::Available(); the
// range bounded (Runs::BoundLearnRange), the table loaded.
void Run(uint16_t from, uint16_t to, uint16_t passes, long target,
         const std::vector<Fixed>& factors, std::vector<Outcome>& outcomes,
         void (*finished)(void* context, size_t k) = nullptr, void* context = nullptr);

}  // namespace SweepLanes
