/*
 * Checks the 16-bit fixed-point arithmetic, in which 100 stands for 1.00, against tables of exact
 * results. Most rows sit where a rule changes: at the clamp, where a fraction is cut off, where a
 * product saturates and where a value wraps modulo 65536. The functions are called with plain
 * values and share no state, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "network/FixedPoint.h"

using namespace FixedPoint;

namespace {

struct RealCase {
  float x;
  Fixed expected;
};

// The clamp to ±326.0 keeps the scaled value within 16 bits and also catches the infinities.
// Truncation goes toward zero: -0.257 gives -25, where rounding down would give -26.
TEST(FixedPoint, RealToFixedClampsScalesInSinglePrecisionAndTruncates) {
  const RealCase cases[] = {
      {0.5f, 50},
      {0.999f, 99},
      {-0.257f, -25},
      {-0.009f, 0},
      {326.0f, 32600},
      {400.0f, 32600},
      {-1000.0f, -32600},
      {-326.0f, -32600},
      {326.01f, 32600},
      {325.999f, 32599},
      {0.0f, 0},
      {-0.0f, 0},
      {1.0f, 100},
      {-1.25f, -125},
      // x * 100 rounded to single precision before the truncation (in
      // wider arithmetic these would come out one lower in magnitude).
      {0.01f, 1},
      {0.29f, 29},
      {-325.99f, -32599},
      {std::numeric_limits<float>::infinity(), 32600},
      {-std::numeric_limits<float>::infinity(), -32600},
  };
  for (const RealCase& c : cases) {
    EXPECT_EQ(RealToFixed(c.x), c.expected) << "x = " << c.x;
  }
}

// NaN compares false with both limits, so a clamp made of comparisons need not stop it, and C++
// leaves its conversion to an integer undefined.
TEST(FixedPoint, RealToFixedOfNaNIsZero) {
  EXPECT_EQ(RealToFixed(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(FixedPoint, FixedToRealIsTheSinglePrecisionQuotient) {
  EXPECT_EQ(FixedToReal(-125), -1.25f);
  EXPECT_EQ(FixedToReal(50), 0.5f);
  EXPECT_EQ(std::bit_cast<uint32_t>(FixedToReal(1)), std::bit_cast<uint32_t>(0.01f));
  EXPECT_EQ(FixedToReal(-32768), -327.68f);
}

// For a division a is the dividend and b the divisor.
struct BinaryCase {
  Fixed a, b, expected;
};

// The quotient by 100 is limited to 32767 at the top but has no limit at the bottom: -32768 * 101
// / 100 is -33095, which comes back as -33095 + 65536 = 32441.
TEST(FixedPoint, FixMulTruncatesTowardZeroAndSaturatesOnlyAbove) {
  const BinaryCase cases[] = {
      {50, 50, 25},
      {-150, 33, -49},  // -49.5 truncated toward zero
      {33, -150, -49},
      {5, 10000, 500},        // exact product does not fit 16 bits, result does
      {20000, 20000, 32767},  // saturates
      {-32768, -32768, 32767},
      {32767, 100, 32767},
      {32767, 101, 32767},
      {-32768, 100, -32768},
      {-32768, 101, 32441},    // -33095 wraps
      {-20000, 20000, -2304},  // -4000000 wraps
      {-1, 99, 0},
      {-100, -100, 100},
      {0, 12345, 0},
      {0, -32768, 0},
      {12345, 0, 0},
  };
  for (const BinaryCase& c : cases) {
    EXPECT_EQ(FixMul(c.a, c.b), c.expected) << c.a << " * " << c.b;
  }
}

// The larger the dividend, the more of the scaling waits until after the division, at the cost of
// digits: 1000 / 300 gives 10000 / 300 = 33, then 330 instead of 333.
TEST(FixedPoint, FixDivDropsDigitsByDividendRange) {
  const BinaryCase cases[] = {
      {250, 300, 83},     // a below 327: (a * 100) / b
      {1000, 300, 330},   // 327..3275: ((a * 10) / b) * 10
      {5000, 300, 1600},  // 3276 and more: (a / b) * 100
      {0, 1, 0},
      {0, 50, 0},
      {0, 32767, 0},
      {326, 1, 32600},
      {326, 100, 326},
      {327, 100, 320},
      {3275, 100, 3270},
      {3276, 100, 3200},
      {3300, 100, 3300},
      {3300, 1, 2320},  // 330000 wraps in the last 16-bit step
      {3275, 1, -180},  // 327500 wraps
      {327, 1, 32700},
      {33, 1, 3300},
      {2500, 100, 2500},
      {2500, 1, -12144},
      {5000, 2, -12144},
      {32767, 32767, 100},
      {-328, 1, 32736},  // negative dividend below -327: a
                         // * 100 wraps
      {-100, 3, -3333},
  };
  for (const BinaryCase& c : cases) {
    EXPECT_EQ(FixDiv(c.a, c.b), c.expected) << c.a << " / " << c.b;
  }
}

// Unlike FixMul these never saturate. 32768 does not exist in 16 bits, so both 0 - (-32768) and
// the magnitude of -32768 come out as -32768.
TEST(FixedPoint, AddSubAbsWrapAround) {
  EXPECT_EQ(FixAdd(100, 23), 123);
  EXPECT_EQ(FixAdd(32767, 1), -32768);
  EXPECT_EQ(FixAdd(-32768, -1), 32767);
  EXPECT_EQ(FixSub(100, 23), 77);
  EXPECT_EQ(FixSub(23, 100), -77);
  EXPECT_EQ(FixSub(-32768, 1), 32767);
  EXPECT_EQ(FixSub(0, -32768), -32768);
  EXPECT_EQ(FixAbs(-5), 5);
  EXPECT_EQ(FixAbs(5), 5);
  EXPECT_EQ(FixAbs(0), 0);
  EXPECT_EQ(FixAbs(-32767), 32767);
  EXPECT_EQ(FixAbs(-32768), -32768);
}

}  // namespace
