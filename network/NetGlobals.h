// NetGlobals: the network's dimensions and cell names, read by every
// subsystem.
//
// Invariants required by the network operations: CellCount <= MaxCells and
// InputCount + OutputCount <= CellCount.
#pragma once

#include <cstdint>

constexpr uint16_t MaxCells = 50;
constexpr int CellNameLength = 40;

// A cell name: 40 characters, NUL-terminated when shorter, no NUL when full.
using CellName = char[CellNameLength];

namespace NetGlobals {

extern uint16_t CellCount;  // inputs + hidden + outputs
extern uint16_t InputCount;
extern uint16_t OutputCount;
// Positions 1..InputCount name the input cells, InputCount+1 ..
// InputCount+OutputCount the output cells; index 0 is unused.
extern CellName CellNames[MaxCells + 1];

// CellCount - InputCount - OutputCount.
uint16_t HiddenCount();

// Whether a new network of these counts may be set up, by the rule of the
// configuration dialog: at most MaxCells cells in all (the sum formed
// without wrapping), and at least one input and one output cell, without
// which no learning or working run makes sense. A network without hidden
// cells is allowed (it has no connections).
enum class CountCheck { Fits, TooManyCells, NoInputOrOutput };
CountCheck CheckCounts(uint32_t inputs, uint32_t hidden, uint32_t outputs);

// Back to the start-up state: counts 0, names empty.
void Reset();

}  // namespace NetGlobals
