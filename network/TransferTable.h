// TransferTable: the sampled transfer function and its derivative, loaded
// once from "STANDARD.FKT".
//
// Entry k of either table belongs to the net input k/100 (0.00 .. 3.00).
#pragma once

#include <cstdint>

#include "files/FileSys.h"
#include "network/FixedPoint.h"

namespace TransferTable {

constexpr int TableSize = 301;

extern Fixed ValueTable[TableSize];
extern Fixed SlopeTable[TableSize];
extern bool TableLoaded;

// Fills both tables from the open file, taken from its start in one read, and marks the
// table loaded whatever the reads delivered. A table whose values stop early
// is filled up with its last value; an entry whose 4 bytes cannot all be
// read keeps its former value (and so passes it on to the entries after it).
void LoadTransferTable(FileSys::File& f);

// Transfer-function value for the net input x: entry 0 for x <= 0, entry
// 300 for x > 300, else entry x. Ends the program (exit code 70) if no
// table is loaded: a programming error.
Fixed Transfer(Fixed x);

// Derivative value for the net input x, clamped the same way.
Fixed TransferSlope(Fixed x);

// Back to the unloaded state (tables 0).
void Reset();

}  // namespace TransferTable
