// Typed hundredths reach the network as exactly those hundredths.
#include "base/Hundredths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "network/FixedPoint.h"

namespace {

uint32_t Bits(float x) {
  uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

TEST(Hundredths, EveryValueOfTheRangeConvertsBackExactly) {
  for (int32_t n = -Hundredths::Limit; n <= Hundredths::Limit; ++n) {
    const float r = Hundredths::ToReal(n);
    ASSERT_EQ(FixedPoint::RealToFixed(r), n) << n;
    ASSERT_EQ(Hundredths::Truncated(r), n) << n;
    // Nearest to n / 100 among the numbers that convert back: the rounded
    // quotient itself, or else the next one toward zero converts to less.
    if (r != static_cast<float>(n) / 100.0f) {
      const float closer = std::nextafter(r, 0.0f);
      ASSERT_NE(FixedPoint::RealToFixed(closer), n) << n;
    }
  }
}

TEST(Hundredths, EveryDdTextConvertsBackAndKeepsTheBitsOfASumThatDid) {
  int changed = 0;
  for (int u = 0; u <= 9; ++u) {
    for (int t = 0; t <= 9; ++t) {
      for (int h = 0; h <= 9; ++h) {
        const int n = u * 100 + t * 10 + h;
        float sum = static_cast<float>(u);
        sum = sum + static_cast<float>(t) / 10.0f;
        sum = sum + static_cast<float>(h) / 100.0f;
        const float v = Hundredths::FromDigits(u, t, h);
        ASSERT_EQ(FixedPoint::RealToFixed(v), n) << n;
        if (FixedPoint::RealToFixed(sum) == n) {
          ASSERT_EQ(Bits(v), Bits(sum)) << n;
        } else {
          ++changed;
        }
      }
    }
  }
  // The mended values, for the record: the plain sum lost a hundredth here.
  EXPECT_GT(changed, 0);
}

TEST(Hundredths, KnownLossesArriveExactly) {
  struct Case {
    int u, t, h;
  };
  for (const Case c : {Case{0, 5, 3}, Case{0, 2, 9}, Case{1, 1, 3}}) {
    const int n = c.u * 100 + c.t * 10 + c.h;
    EXPECT_EQ(FixedPoint::RealToFixed(Hundredths::FromDigits(c.u, c.t, c.h)), n);
  }
  float sum = 0.0f + 5 / 10.0f;
  sum = sum + 3 / 100.0f;
  EXPECT_EQ(FixedPoint::RealToFixed(sum), 52);  // what the plain sum gave
}

}  // namespace
