// kelvaron-cli sweep: every factor's row is what learn gives for that
// factor, the runs in parallel equal the runs one after the other, --until
// ends a run at the first pass that reaches it, and no file changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/CliSupport.h"

using namespace CliSupport;

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t a = 0, b; (b = text.find('\n', a)) != std::string::npos; a = b + 1)
    lines.push_back(text.substr(a, b - a));
  return lines;
}

// A 2-2-1 network with four patterns that learns visibly under the table.
class CliSweepTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    Put("net.CFG",
        FileBytes::LayeredConfigFile(2, 2, 1, {"a", "b", "y"}, {53, 46, 42, 13, 68, 61}));
    Put("net.WRK", FileBytes::WorkFile(2, 1,
                                       {{{0.0f, 0.0f, 0.0f}, ""},
                                        {{0.0f, 1.0f, 1.0f}, ""},
                                        {{1.0f, 0.0f, 1.0f}, ""},
                                        {{1.0f, 1.0f, 0.0f}, ""}}));
    Put("STANDARD.FKT", LearningTable());
    base = Path("net");
    table = Path("STANDARD.FKT");
  }
  Result Sweep(const std::vector<std::string>& extra) {
    std::vector<std::string> a = {"sweep", base, "--table", table};
    a.insert(a.end(), extra.begin(), extra.end());
    return RunCli(a);
  }
  // The last line of learn's curve for the factor, without saving.
  std::vector<std::string> LearnCurve(const std::string& rate, const std::string& passes) {
    Result r =
        RunCli({"learn", base, "--passes", passes, "--rate", rate, "--table", table, "--dry-run"});
    EXPECT_EQ(r.code, 0) << r.err;
    return Lines(r.out);
  }
  std::string base, table;
};

TEST_F(CliSweepTest, EachRowIsWhatLearnGivesAndNothingChanges) {
  const Files before = Snapshot(dir);
  Result sweep = Sweep({"--rates", "0.30:0.90:0.30", "--passes", "40"});
  ASSERT_EQ(sweep.code, 0) << sweep.err;
  EXPECT_EQ(Changes(before, Snapshot(dir)), "");
  const std::vector<std::string> rows = Lines(sweep.out);
  ASSERT_EQ(rows.size(), 4u) << sweep.out;
  EXPECT_EQ(rows[0], "rate,passes,error,until");
  const char* rates[] = {"0.30", "0.60", "0.90"};
  for (int k = 0; k < 3; ++k) {
    const std::vector<std::string> curve = LearnCurve(rates[k], "40");
    ASSERT_EQ(curve.size(), 41u);
    // "40,E" of the curve: the factor, 40 passes, E, nothing reached.
    EXPECT_EQ(rows[k + 1], std::string(rates[k]) + "," + curve.back() + ",") << rates[k];
  }
  // One run at a time gives the same table.
  Result serial = Sweep({"--rates", "0.30:0.90:0.30", "--passes", "40", "--jobs", "1"});
  ASSERT_EQ(serial.code, 0) << serial.err;
  EXPECT_EQ(serial.out, sweep.out);
  EXPECT_EQ(Changes(before, Snapshot(dir)), "");
}

TEST_F(CliSweepTest, UntilEndsARunAtTheFirstPassThatReachesIt) {
  // The error learn shows after its first pass, and the pass where the curve
  // first comes down to the lowest error it shows.
  const std::vector<std::string> curve = LearnCurve("2.00", "300");
  ASSERT_EQ(curve.size(), 301u);
  std::string lowest = curve[1].substr(curve[1].find(',') + 1);
  for (size_t k = 1; k < curve.size(); ++k) {
    const std::string e = curve[k].substr(curve[k].find(',') + 1);
    if (std::stod(e) < std::stod(lowest)) lowest = e;
  }
  size_t first = 1;
  while (curve[first].substr(curve[first].find(',') + 1) != lowest) ++first;
  Result r = Sweep({"--rates", "2.00:2.00:0.01", "--passes", "300", "--until", lowest});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<std::string> rows = Lines(r.out);
  ASSERT_EQ(rows.size(), 2u) << r.out;
  EXPECT_EQ(rows[1], "2.00," + std::to_string(first) + "," + lowest + "," + std::to_string(first));
  EXPECT_GT(first, 1u) << "the curve should come down";
  // Not reached within the passes: all of them run, the until column empty.
  Result never = Sweep(
      {"--rates", "2.00:2.00:0.01", "--passes", std::to_string(first - 1), "--until", lowest});
  ASSERT_EQ(never.code, 0) << never.err;
  ASSERT_EQ(Lines(never.out).size(), 2u) << never.out;
  EXPECT_EQ(Lines(never.out)[1], "2.00," + curve[first - 1] + ",");
}

TEST_F(CliSweepTest, RefusesWrongArgumentsAndTouchesNothing) {
  const Files before = Snapshot(dir);
  const std::vector<std::vector<std::string>> wrong = {
      {"--passes", "5"},
      {"--rates", "0.10:0.50:0.10"},
      {"--rates", "0.10:0.50", "--passes", "5"},
      {"--rates", "0.10:0.50:0.10:0.20", "--passes", "5"},
      {"--rates", "0.50:0.10:0.10", "--passes", "5"},
      {"--rates", "0.10:0.50:0.00", "--passes", "5"},
      {"--rates", "0.10:x:0.10", "--passes", "5"},
      {"--rates", "0.10:0.50:0.10", "--passes", "-1"},
      {"--rates", "0.10:0.50:0.10", "--passes", "5", "--jobs", "0"},
      {"--rates", "0.10:0.50:0.10", "--passes", "5", "--until", "-1"},
      {"--rates", "0.10:0.50:0.10", "--passes", "5", "--until", "x"},
  };
  for (const auto& args : wrong) {
    Result r = Sweep(args);
    std::string call;
    for (const std::string& a : args) call += a + " ";
    EXPECT_EQ(r.code, 1) << call;
    EXPECT_EQ(r.out, "") << call;
    EXPECT_NE(r.err.find("sweep --help"), std::string::npos) << call << r.err;
  }
  Result missing = RunCli(
      {"sweep", Path("none"), "--rates", "0.10:0.20:0.10", "--passes", "1", "--table", table});
  EXPECT_EQ(missing.code, 2);
  EXPECT_EQ(Changes(before, Snapshot(dir)), "");
}

}  // namespace
