// Real: the floating-point number of the system, an IEEE-754 single-precision
// number (4 bytes, least significant first, in every file). It is used where
// values enter or leave the network; everything inside it is Fixed.
#pragma once

using Real = float;

static_assert(sizeof(Real) == 4, "Real must be a 4-byte single-precision number");
