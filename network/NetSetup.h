// NetSetup: a new network as the configuration dialog sets it up: the
// counts, the standard connections and one random first weight per
// connection, drawn from the one stream of RandomGen.
#pragma once

#include <cstdint>

#include "network/FixedPoint.h"

namespace NetSetup {

// The first weights: each draw r of [0, 1) becomes low + TRUNC(r x (high -
// low + 1)) hundredths (single precision), so every value of low..high can
// come. The default 0..99 is RealToFixed(r), the dialog's weights.
struct FirstWeights {
  Fixed low = 0, high = 99;
};

// The numbers of the stream one set-up of a network with these counts
// draws: one per connected pair of the whole 50 x 50 matrix.
uint32_t DrawsFor(uint16_t inputs, uint16_t hidden, uint16_t outputs);

// Sets the counts of NetGlobals, the standard connections, and draws the
// first weights: before them, `skip` networks' worth of numbers are drawn
// and dropped, so skip N gives the weights the (N+1)-th network set up
// with these counts from this point of the stream would get. Cell names
// are not touched. REQUIRES: the counts fit (NetGlobals::CheckCounts),
// low <= high.
void NewNetwork(uint16_t inputs, uint16_t hidden, uint16_t outputs, uint32_t skip,
                const FirstWeights& weights);

}  // namespace NetSetup
