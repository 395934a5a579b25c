#include "network/RandomGen.h"

#include <bit>
#include <cassert>
#include <cfloat>
#include <cstdint>

// Every step below is one IEEE single-precision operation, rounded to
// single precision before the next one.
static_assert(FLT_EVAL_METHOD == 0, "float arithmetic must not use wider intermediates");

namespace RandomGen {

Real Seed = 0.0f;

namespace {

const Real SeedOffset = std::bit_cast<Real>(uint32_t{0x3E10FDAB});  // about 0.14159267

// Integer part of a non-negative x (always below 65536 here).
uint16_t Trunc(Real x) {
  assert(x >= 0.0f && x < 65536.0f);
  return static_cast<uint16_t>(static_cast<uint32_t>(x));
}

// The exact Real of n.
Real Float(uint16_t n) { return static_cast<Real>(n); }

// x - FLOAT(TRUNC(x)) for x >= 0.
Real Frac(Real x) {
  const Real whole = Float(Trunc(x));
  const Real f = x - whole;
  return f;
}

uint16_t Twice(uint16_t n) { return static_cast<uint16_t>(2u * n); }

void Stir(uint16_t& n, Real& t) {
  const Real a = Float(Twice(n)) * t;
  const Real b = t * t;
  const Real fa = Frac(a);
  t = b + fa;
  const uint16_t square = static_cast<uint16_t>(static_cast<uint32_t>(n) * n);  // low 16 bits
  n = static_cast<uint16_t>(square + Trunc(t) + Trunc(a));
  t = Frac(t);
}

}  // namespace

Real Random() {
  Real t = Seed + SeedOffset;
  uint16_t n = static_cast<uint16_t>(Trunc(t) + 3u);
  t = Frac(t);
  Stir(n, t);
  Stir(n, t);
  const Real s = t * t;
  const Real product = Float(Twice(n)) * t;
  const Real r = Frac(product);
  const Real sum = s + r;
  Seed = Frac(sum);
  return Seed;
}

void Reset() { Seed = 0.0f; }

}  // namespace RandomGen
