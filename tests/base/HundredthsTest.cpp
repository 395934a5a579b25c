// Typed hundredths reach the network as exactly those hundredths.
#include "base/Hundredths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "network/FixedPoint.h"

namespace {

// Checks that hundredths keep their exact number on the way through float, text and the network's
// fixed-point form. ToReal and FromDigits must give floats that RealToFixed turns back into the
// same number; Parse, ParseField, Text and Shown are held to the same hundredths. Where converting
// back is not proof enough, Bits copies out the float's 32 bits and the tests compare those.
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
      // The neighbour one step nearer to zero must already miss n; otherwise ToReal went further
      // from the quotient than needed. Zero does not get here, as its quotient is exact.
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
        // Builds the plain sum digit by digit in float, to compare it with FromDigits.
        float sum = static_cast<float>(u);
        sum = sum + static_cast<float>(t) / 10.0f;
        sum = sum + static_cast<float>(h) / 100.0f;
        const float v = Hundredths::FromDigits(u, t, h);
        ASSERT_EQ(FixedPoint::RealToFixed(v), n) << n;
        // Where the plain sum already converts back correctly, FromDigits must return the very
        // same bits; only the other values may differ. For the digits 0, 5, 3 the sum gives 52 and
        // not 53, so that one counts as changed.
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
  // The digits stand for 53, 29 and 113 hundredths.
  for (const Case c : {Case{0, 5, 3}, Case{0, 2, 9}, Case{1, 1, 3}}) {
    const int n = c.u * 100 + c.t * 10 + c.h;
    EXPECT_EQ(FixedPoint::RealToFixed(Hundredths::FromDigits(c.u, c.t, c.h)), n);
  }
  float sum = 0.0f + 5 / 10.0f;
  sum = sum + 3 / 100.0f;
  EXPECT_EQ(FixedPoint::RealToFixed(sum), 52);  // what the plain sum gave
}

TEST(Hundredths, PlainDecimalsOfAtMostTwoPlacesGiveTheirHundredths) {
  const struct {
    const char* text;
    bool ok;
    int32_t n;
  } cases[] = {
      {"0.53", true, 53}, {"-0.53", true, -53}, {"12", true, 1200},    {".5", true, 50},
      {"3.", true, 300},  {"-0", true, 0},      {"326", true, 32600},  {"-326.00", true, -32600},
      {"0.07", true, 7},  {"326.01", false, 0}, {"1000000", false, 0}, {"0.525", false, 0},
      {"5e-1", false, 0}, {"", false, 0},       {"-", false, 0},       {".", false, 0},
      {" 1", false, 0},   {"1 ", false, 0},     {"+1", false, 0},      {"1,5", false, 0},
      {"--1", false, 0},  {"1.2.3", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // 4711 marks the output, so the check below shows that a refused text leaves n untouched. The
    // range ends at 326.00: "326" gives 32600, while "326.01" is refused.
    int32_t n = 4711;
    ASSERT_EQ(Hundredths::Parse(c.text, n), c.ok);
    EXPECT_EQ(n, c.ok ? c.n : 4711);
  }
}

TEST(Hundredths, FieldTextsAreOneDigitAndUpToTwoDecimals) {
  const struct {
    const char* text;
    bool ok;
    int32_t n;
  } cases[] = {
      {"0", true, 0},     {"7", true, 700},    {"7.", true, 700}, {"0.5", true, 50},
      {"0.53", true, 53}, {"9.99", true, 999}, {"10", false, 0},  {".5", false, 0},
      {"-0.5", false, 0}, {"0.531", false, 0}, {"0,5", false, 0}, {"", false, 0},
      {"1.5 ", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // 12.5 cannot be typed into a field with one digit before the point, so finding it again
    // proves that nothing was written.
    Real value = 12.5f;
    ASSERT_EQ(Hundredths::ParseField(c.text, value), c.ok);
    if (!c.ok) {
      EXPECT_EQ(value, 12.5f);
      continue;
    }
    // Takes the expected number apart again: 53 gives the digits 0, 5 and 3.
    EXPECT_EQ(Bits(value), Bits(Hundredths::FromDigits(c.n / 100, c.n / 10 % 10, c.n % 10)));
  }
}

TEST(Hundredths, TextHasTwoPlacesOrTheFewestThatKeepTheValue) {
  // -7 checks that the sign survives although the whole part is 0, and 1010 that only the last
  // zero is dropped: "10.10" becomes "10.1".
  const struct {
    int64_t n;
    const char* two;
    const char* shortest;
  } cases[] = {
      {0, "0.00", "0"},
      {50, "0.50", "0.5"},
      {53, "0.53", "0.53"},
      {-25, "-0.25", "-0.25"},
      {-7, "-0.07", "-0.07"},
      {32600, "326.00", "326"},
      {-32600, "-326.00", "-326"},
      {1000, "10.00", "10"},
      {1010, "10.10", "10.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(Hundredths::Text(c.n), c.two);
    EXPECT_EQ(Hundredths::Text(c.n, true), c.shortest);
    // The shortest text must parse back to the same number, so dropping zeros loses nothing.
    int32_t back = 0;
    ASSERT_TRUE(Hundredths::Parse(Hundredths::Text(c.n, true), back));
    EXPECT_EQ(back, c.n);
  }
}

// Other values are cut toward zero and not rounded: 0.999 shows as 99, and -0.004 as 0. The float
// for 0.59 lies just below it and still shows as 59. Shown also works beyond the typed range, as
// 400.0 gives 40000.
TEST(Hundredths, ShownHundredthsAreTheFieldsEvenForValuesJustBelow) {
  const struct {
    float x;
    int64_t shown;
  } cases[] = {
      {0.53f, 53},   {0.59f, 59},         {0.999f, 99},    {-0.999f, -99}, {-1.25f, -125},
      {0.004f, 0},   {-0.004f, 0},        {-0.0f, 0},      {1e-40f, 0},    {326.0f, 32600},
      {12.5f, 1250}, {-0.58999997f, -59}, {400.0f, 40000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(Hundredths::Shown(c.x), c.shown);
  }
  // What a working run writes (FixedToReal) shows as the network's hundredths.
  for (int16_t n = -32600; n <= 32600; ++n) {
    ASSERT_EQ(Hundredths::Shown(FixedPoint::FixedToReal(n)), n) << n;
    ASSERT_EQ(Hundredths::Shown(Hundredths::ToReal(n)), n) << n;
  }
}

}  // namespace
