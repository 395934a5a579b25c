// RandomGen: the deterministic stream of pseudo-random Reals in [0, 1).
//
// Every program start yields the same stream; all arithmetic is IEEE single
// precision.
#pragma once

#include "network/FixedPoint.h"

namespace RandomGen {

// The last number returned; 0.0 at start-up.
extern Real Seed;

// The next number of the stream; advances Seed.
Real Random();

// Seed := 0.0 (start-up state).
void Reset();

}  // namespace RandomGen
