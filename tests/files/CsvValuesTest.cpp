// The numbers of a CSV pattern file: what a text stands for, and the text
// that stands for a value.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/Hundredths.h"
#include "files/Csv.h"
#include "network/FixedPoint.h"

namespace {

// Every decimal of two places within the network's range arrives as
// exactly its hundredths; where the nearest float already does, with the
// nearest float's bits.
TEST(CsvValuesTest, EveryTwoPlaceDecimalArrivesAsItsHundredths) {
  int moved = 0;
  for (int32_t n = -Hundredths::Limit; n <= Hundredths::Limit; ++n) {
    char text[16];
    std::snprintf(text, sizeof text, "%s%d.%02d", n < 0 ? "-" : "", std::abs(n) / 100,
                  std::abs(n) % 100);
    Real value = 0;
    ASSERT_TRUE(Csv::ParseValue(text, value)) << text;
    ASSERT_EQ(FixedPoint::RealToFixed(value), n) << text;
    float nearest = 0;
    const std::string t = text;
    std::from_chars(t.data(), t.data() + t.size(), nearest);
    if (FixedPoint::RealToFixed(nearest) == n) {
      ASSERT_EQ(std::bit_cast<uint32_t>(value), std::bit_cast<uint32_t>(nearest)) << text;
    } else {
      ++moved;
    }
    // Its text for export, and that of the value a working run writes for
    // those hundredths, read back to the same bits.
    for (const Real v : {value, FixedPoint::FixedToReal(static_cast<Fixed>(n))}) {
      const std::string exported = Csv::ExactValueText(v);
      Real back = 0;
      ASSERT_TRUE(Csv::ParseValue(exported, back)) << exported;
      ASSERT_EQ(std::bit_cast<uint32_t>(back), std::bit_cast<uint32_t>(v)) << exported;
      ASSERT_EQ(exported.find('e'), std::string::npos) << exported;
    }
  }
  EXPECT_GT(moved, 0);  // the fault this guards against is real
}

struct TextCase {
  const char* text;
  bool number;
  float value;  // when the exact float is known
  int hundredths;
};

TEST(CsvValuesTest, TextsAndWhatTheyStandFor) {
  const TextCase cases[] = {
      {"0.5", true, 0.5f, 50},     {" +0.53 ", true, 0, 53},    {".5", true, 0.5f, 50},
      {"3.", true, 3.0f, 300},     {"-0.07", true, 0, -7},      {"326", true, 326.0f, 32600},
      {"0.525", true, 0.525f, 52}, {"5.3e-1", true, 0.53f, 52}, {"-0", true, -0.0f, 0},
      {"1e-7", true, 1e-7f, 0},    {"400", true, 400.0f, 0},    {"nan", false, 0, 0},
      {"inf", false, 0, 0},        {"1e99", true, INFINITY, 0}, {"", false, 0, 0},
      {"1.2.3", false, 0, 0},      {"1e-46", true, 0.0f, 0},    {"-1e39", true, -INFINITY, 0},
      {"12.5e-47", true, 0.0f, 0},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.text);
    Real value = 12.5f;
    ASSERT_EQ(Csv::ParseValue(c.text, value), c.number);
    if (!c.number) {
      EXPECT_EQ(value, 12.5f);  // unchanged
      continue;
    }
    if (c.value != 0 || std::signbit(c.value)) {
      EXPECT_EQ(std::bit_cast<uint32_t>(value), std::bit_cast<uint32_t>(c.value));
    }
    if (Csv::Representable(value)) {
      EXPECT_EQ(FixedPoint::RealToFixed(value), c.hundredths);
    }
  }
  EXPECT_FALSE(Csv::Representable(326.01f));
  EXPECT_FALSE(Csv::Representable(-400.0f));
  EXPECT_TRUE(Csv::Representable(-326.0f));
}

TEST(CsvValuesTest, ExportTextOfAValueThatReadsAsOtherHundredthsKeepsItsBits) {
  float nearest = 0;
  const std::string t = "0.53";
  std::from_chars(t.data(), t.data() + t.size(), nearest);
  ASSERT_EQ(FixedPoint::RealToFixed(nearest), 52);
  EXPECT_EQ(Csv::ValueText(nearest), "0.53");
  const std::string text = Csv::ExactValueText(nearest);
  EXPECT_EQ(text, "0.530");
  EXPECT_EQ(Csv::ExactValueText(0.5f), "0.5");
  EXPECT_EQ(Csv::ExactValueText(Hundredths::ToReal(53)), "0.53");  // as typed
  EXPECT_EQ(Csv::ExactValueText(-0.0f), "-0");
  EXPECT_EQ(Csv::ExactValueText(1.0f / 3.0f), "0.33333334");
  EXPECT_EQ(Csv::ExactValueText(1e-7f), "1e-07");
}

}  // namespace
