#include "network/FixedPoint.h"

#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstdint>

// Every single-precision step must be rounded to single precision.
static_assert(FLT_EVAL_METHOD == 0, "float arithmetic must not use wider intermediates");

namespace FixedPoint {

Fixed RealToFixed(Real x) {
  // A NaN has no meaningful value; it becomes 0 instead of an undefined
  // conversion.
  if (std::isnan(x)) return 0;
  if (std::fabs(x) > 326.0f) x = (x >= 0.0f) ? 326.0f : -326.0f;
  const Real y = x * 100.0f;
  // |y| <= 32600: the conversion truncates toward zero and always fits.
  return static_cast<Fixed>(static_cast<int32_t>(y));
}

Real FixedToReal(Fixed n) {
  const Real v = static_cast<Real>(n);
  const Real q = v / 100.0f;
  return q;
}

Fixed FixAdd(Fixed a, Fixed b) {
  return static_cast<Fixed>(static_cast<int32_t>(a) + static_cast<int32_t>(b));
}

Fixed FixSub(Fixed a, Fixed b) {
  return static_cast<Fixed>(static_cast<int32_t>(a) - static_cast<int32_t>(b));
}

Fixed FixMul(Fixed a, Fixed b) {
  const int32_t p = static_cast<int32_t>(a) * static_cast<int32_t>(b);  // |p| <= 2^30
  const int32_t q = p / 100;                                            // truncates toward zero
  if (q > 32767) return 32767;
  return static_cast<Fixed>(q);  // below -32768: two's-complement wrap
}

Fixed FixDiv(Fixed a, Fixed b) {
  assert(b >= 1);
  if (a < 327) {
    const Fixed scaled = static_cast<Fixed>(a * 100);
    return static_cast<Fixed>(scaled / b);
  }
  if (a <= 3275) {
    const Fixed scaled = static_cast<Fixed>(a * 10);
    const Fixed q = static_cast<Fixed>(scaled / b);
    return static_cast<Fixed>(q * 10);
  }
  const Fixed q = static_cast<Fixed>(a / b);
  return static_cast<Fixed>(q * 100);
}

Fixed FixAbs(Fixed a) { return a >= 0 ? a : static_cast<Fixed>(-static_cast<int32_t>(a)); }

}  // namespace FixedPoint
