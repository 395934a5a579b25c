// Hundredths: typed hundredths as the single-precision numbers that convert
// back to them.
#include "base/Hundredths.h"

#include <cmath>
#include <string>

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

bool Parse(const std::string& text, int32_t& n) {
  size_t i = 0;
  const bool negative = i < text.size() && text[i] == '-';
  if (negative) ++i;
  int64_t units = 0;
  size_t digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
    units = units * 10 + (text[i] - '0');
    if (units > Limit) return false;
  }
  int64_t places = 0;
  size_t decimals = 0;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++decimals) {
      if (decimals == 2) return false;
      places = places * 10 + (text[i] - '0');
    }
  }
  if (i != text.size() || digits + decimals == 0) return false;
  if (decimals == 1) places *= 10;
  const int64_t value = units * 100 + places;
  if (value > Limit) return false;
  n = static_cast<int32_t>(negative ? -value : value);
  return true;
}

bool ParseField(const std::string& text, Real& value) {
  // One units digit, then the point and up to two decimals.
  if (text.empty() || text.size() > 4 || text[0] < '0' || text[0] > '9') return false;
  if (text.size() > 1 && text[1] != '.') return false;
  int32_t n = 0;
  if (!Parse(text, n)) return false;
  value = FromDigits(n / 100, n / 10 % 10, n % 10);
  return true;
}

std::string Text(int64_t n, bool shortest) {
  const int64_t a = n < 0 ? -n : n;
  std::string text = (n < 0 ? "-" : "") + std::to_string(a / 100) + "." +
                     static_cast<char>('0' + a % 100 / 10) + static_cast<char>('0' + a % 10);
  if (shortest) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

int64_t Shown(Real x) {
  const double y = static_cast<double>(x) * 100.0;  // exact
  // The nearest hundredths when x stands for them: the Real nearest to
  // them (what FixedToReal gives), or one the network reads as them (what
  // a typed value gives).
  const int64_t nearest = std::llround(y);
  if (static_cast<Real>(nearest) / 100.0f == x) return nearest;
  if (std::fabs(x) <= 326.0f && Truncated(x) == nearest) return nearest;
  // Else the hundredths below, as the d.dd field counts them.
  return static_cast<int64_t>(std::trunc(y + (y < 0 ? -0.001 : 0.001)));
}

}  // namespace Hundredths
