// FixedPoint: the number type of everything inside the network.
//
// A Fixed is a signed 16-bit integer n standing for n/100 (-327.68 ..
// 327.67). Real is an IEEE single-precision number. FixAdd, FixSub and FixAbs
// wrap around on 16-bit overflow (two's complement); FixMul saturates at
// 32767 above and wraps below -32768; FixDiv wraps where its 16-bit
// intermediates overflow. No operation has state.
#pragma once

#include <cstdint>

#include "base/Real.h"

using Fixed = int16_t;

namespace FixedPoint {

// x clamped to +-326.0, times 100 in single precision, truncated toward 0.
// A NaN gives 0.
Fixed RealToFixed(Real x);

// The Real n / 100.
Real FixedToReal(Fixed n);

// 16-bit sum and difference (a - b), wrapping.
Fixed FixAdd(Fixed a, Fixed b);
Fixed FixSub(Fixed a, Fixed b);

// a * b / 100 truncated toward zero; above 32767 gives 32767.
Fixed FixMul(Fixed a, Fixed b);

// a * 100 / b with 16-bit intermediates (digits are dropped for dividends
// from 327 and from 3276). REQUIRES: a >= 0, b >= 1.
Fixed FixDiv(Fixed a, Fixed b);

// Magnitude of a (wraps for -32768).
Fixed FixAbs(Fixed a);

}  // namespace FixedPoint
