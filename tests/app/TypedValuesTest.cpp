// Values typed in hundredths reach the network as exactly those hundredths.
#include <gtest/gtest.h>

#include <string>

#include "app/Main.h"
#include "network/FixedPoint.h"
#include "tests/app/ProgramFixture.h"

namespace {

using namespace progtest;

class TypedValuesTest : public ProgramTest {
 protected:
  // A 2-2-1 network with the four XOR patterns under the base name NET.
  void WriteXor() {
    WriteNet221("NET", {53, 46, 42, 13, 68, 61});
    WriteBytes(
        "NET.WRK",
        FileBytes::WorkFile(
            2, 1, {{{0, 0, 0}, "00"}, {{0, 1, 1}, "01"}, {{1, 0, 1}, "10"}, {{1, 1, 0}, "11"}}));
  }

  // Runs "Parameter" (the rate typed unless empty, 40 passes over patterns
  // 1..4), "Lernen", saves the configuration and leaves; returns the saved
  // configuration file.
  Bytes LearnAndSave(const std::string& rateTyped) {
    WriteXor();
    std::string keys = "P";
    if (!rateTyped.empty()) keys += "L" + rateTyped + Enter;
    for (const char* value : {"40", "1", "4"}) keys += Down + Enter + Back + value + Enter;
    keys += Esc + "L" + " " + "SJ" + " " + "BJ";
    Type(keys);
    EXPECT_EQ(Run({"NET"}), 0) << Dump();
    return ReadBytes("NET.CFG");
  }
};

TEST_F(TypedValuesTest, RateTypedAs053LearnsExactlyAs53Hundredths) {
  // The plain sum of the digits, 0 + 5/10 + 3/100, lies below 0.53 and used
  // to arrive as 52 hundredths.
  const Bytes typed = LearnAndSave("0.53");

  Restart();
  Main::LearnFactor = 53;
  const Bytes at53 = LearnAndSave("");

  Restart();
  Main::LearnFactor = 52;
  const Bytes at52 = LearnAndSave("");

  EXPECT_EQ(typed, at53);
  EXPECT_NE(typed, at52);
}

TEST_F(TypedValuesTest, EveryRateTypedInTheFormArrivesAsTyped) {
  for (int n = 0; n <= 999; ++n) {
    const std::string text = {static_cast<char>('0' + n / 100), '.',
                              static_cast<char>('0' + n / 10 % 10),
                              static_cast<char>('0' + n % 10)};
    Restart();
    WriteXor();
    Type("PL" + text + Enter + Esc + "BJ");
    ASSERT_EQ(Run({"NET"}), 0) << Dump();
    // Main::Reset runs only at the next Restart, so the factor can be read.
    ASSERT_EQ(Main::LearnFactor, n) << text;
  }
}

TEST_F(TypedValuesTest, ConfirmingTheShownRateKeepsIt) {
  // The form shows the factor as d.dd; Enter or Esc on it keeps every
  // hundredth (0.53 shown from 53 hundredths used to come back as 52).
  for (const std::string& key : {Enter, Esc}) {
    for (int n : {29, 53, 57, 58, 113, 999}) {
      Restart();
      WriteXor();
      Main::LearnFactor = static_cast<Fixed>(n);
      Type("PL" + key + Esc + "BJ");
      ASSERT_EQ(Run({"NET"}), 0) << Dump();
      ASSERT_EQ(Main::LearnFactor, n);
    }
  }
}

}  // namespace
