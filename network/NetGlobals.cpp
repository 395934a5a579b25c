/*
 * Holds the network's counts and cell names as plain globals that NetSetup writes directly, so no
 * invariant is enforced here; CheckCounts judges proposed counts without storing them.
 */
#include "network/NetGlobals.h"

#include <cstring>

namespace NetGlobals {

uint16_t CellCount = 0;
uint16_t InputCount = 0;
uint16_t OutputCount = 0;
CellName CellNames[MaxCells + 1] = {};

uint16_t HiddenCount() { return static_cast<uint16_t>(CellCount - InputCount - OutputCount); }

CountCheck CheckCounts(uint32_t inputs, uint32_t hidden, uint32_t outputs) {
  // The total is tested first, so 51, 0, 0 gives TooManyCells, not NoInputOrOutput.
  if (uint64_t{inputs} + hidden + outputs > MaxCells) return CountCheck::TooManyCells;
  if (inputs == 0 || outputs == 0) return CountCheck::NoInputOrOutput;
  return CountCheck::Fits;
}

void Reset() {
  CellCount = 0;
  InputCount = 0;
  OutputCount = 0;
  std::memset(CellNames, 0, sizeof CellNames);
}

}  // namespace NetGlobals
