// Hundredths: typed hundredths as the single-precision numbers that convert
// back to them.
#include "base/Hundredths.h"

#include <cmath>

namespace Hundredths {

int32_t Truncated(Real x) {
  const Real y = x * 100.0f;  // single precision, as the network converts
  return static_cast<int32_t>(std::trunc(y));
}

Real ToReal(int32_t n) {
  if (n > Limit) n = Limit;
  if (n < -Limit) n = -Limit;
  // The division rounds to the nearest number; when that lies below n / 100
  // in magnitude far enough for the product to fall short of n, the next
  // numbers away from zero are taken until the product reaches n (a few
  // steps at most: one step moves the product by far less than 1).
  Real r = static_cast<Real>(n) / 100.0f;
  const Real away = n < 0 ? -INFINITY : INFINITY;
  while (Truncated(r) != n) {
    r = std::nextafter(r, away);
  }
  return r;
}

Real FromDigits(int units, int tenths, int hundredths) {
  Real v = static_cast<Real>(units);
  v = v + static_cast<Real>(tenths) / 10.0f;
  v = v + static_cast<Real>(hundredths) / 100.0f;
  const int32_t n = units * 100 + tenths * 10 + hundredths;
  return Truncated(v) == n ? v : ToReal(n);
}

}  // namespace Hundredths
