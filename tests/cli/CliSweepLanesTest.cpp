// kelvaron-cli sweep with its runs side by side in lanes: each row is what
// learn gives for its factor, as with a process per run, for a group of 16
// and a group begun, with --until ending runs of one group at different
// passes; more runs than one group holds give the same table and picture
// in processes, in the lanes of one process and in groups of lanes in
// processes of their own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "network/LaneRuns.h"
#include "tests/cli/CliSupport.h"

using namespace CliSupport;

namespace {

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t a = 0;
  for (size_t b; (b = line.find(',', a)) != std::string::npos; a = b + 1)
    fields.push_back(line.substr(a, b - a));
  fields.push_back(line.substr(a));
  return fields;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t a = 0, b; (b = text.find('\n', a)) != std::string::npos; a = b + 1)
    lines.push_back(text.substr(a, b - a));
  return lines;
}

// A 3-3-2 network with small signed weights and six patterns.
class CliSweepLanesTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    if (!LaneRuns::Available()) GTEST_SKIP() << "no AVX2 on this machine";
    Put("net.CFG", FileBytes::LayeredConfigFile(
                       3, 3, 2, {"a", "b", "c", "h1", "h2", "h3", "y", "z"},
                       {12, -31, 45, -7, 22, 9, 38, -44, 5, 17, -26, 33, 41, -8, -19, 27}));
    Put("net.WRK", FileBytes::WorkFile(3, 2,
                                       {{{0.0f, 0.5f, 1.0f, 0.2f, 0.8f}, ""},
                                        {{1.0f, 0.0f, 0.3f, 0.9f, 0.1f}, ""},
                                        {{0.4f, 0.9f, 0.0f, 0.5f, 0.5f}, ""},
                                        {{0.7f, 0.2f, 0.6f, 0.1f, 0.9f}, ""},
                                        {{0.0f, 0.0f, 0.0f, 0.3f, 0.3f}, ""},
                                        {{1.0f, 1.0f, 1.0f, 0.8f, 0.6f}, ""}}));
    Put("STANDARD.FKT", LearningTable());
    base = Path("net");
    table = Path("STANDARD.FKT");
  }
  void TearDown() override {
    unsetenv("KELVARON_SWEEP_LANES");
    TempDirTest::TearDown();
  }
  Result Sweep(const char* lanes, const std::vector<std::string>& extra) {
    setenv("KELVARON_SWEEP_LANES", lanes, 1);
    std::vector<std::string> a = {"sweep", base, "--table", table};
    a.insert(a.end(), extra.begin(), extra.end());
    Result r = RunCli(a);
    unsetenv("KELVARON_SWEEP_LANES");
    return r;
  }
  std::string base, table;
};

TEST_F(CliSweepLanesTest, EachRowIsWhatLearnGivesForItsFactor) {
  struct Case {
    const char* rates;
    const char* passes;
    size_t rows;
    std::vector<std::string> extra;
  };
  // One factor, a whole group of 16, a group and a begun one, factors
  // beyond 1.00, test patterns worked after the runs.
  const Case cases[] = {{"0.50:0.50:0.01", "30", 1, {}},
                        {"0.05:0.80:0.05", "30", 16, {}},
                        {"0.05:1.00:0.05", "25", 20, {"--test", "2:5"}},
                        {"1.50:9.99:0.50", "12", 17, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rates);
    const Files before = Snapshot(dir);
    std::vector<std::string> args = {"--rates", c.rates, "--passes", c.passes};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    Result lanes = Sweep("1", args);
    ASSERT_EQ(lanes.code, 0) << lanes.err;
    EXPECT_EQ(Changes(before, Snapshot(dir)), "");
    const std::vector<std::string> rows = Lines(lanes.out);
    ASSERT_EQ(rows.size(), c.rows + 1) << lanes.out;
    for (size_t k = 1; k < rows.size(); k += 3) {
      // rate,passes,error,until,mse,maxdev,...: learn's last line is
      // pass,error,mse,maxdev.
      const std::vector<std::string> row = Fields(rows[k]);
      Result learn = RunCli(
          {"learn", base, "--passes", c.passes, "--rate", row[0], "--table", table, "--dry-run"});
      ASSERT_EQ(learn.code, 0) << learn.err;
      const std::vector<std::string> last = Fields(Lines(learn.out).back());
      ASSERT_EQ(last.size(), 4u) << learn.out;
      EXPECT_EQ(row[1] + "," + row[2] + "," + row[3] + "," + row[4] + "," + row[5],
                last[0] + "," + last[1] + ",," + last[2] + "," + last[3]);
    }
    Result processes = Sweep("0", args);
    ASSERT_EQ(processes.code, 0) << processes.err;
    EXPECT_EQ(lanes.out, processes.out);
  }
}

TEST_F(CliSweepLanesTest, UntilEndsEachRunOfAGroupAtItsOwnPass) {
  // The target: the last error of the middle factor's whole run.
  Result whole = Sweep("0", {"--rates", "0.10:2.00:0.10", "--passes", "200"});
  ASSERT_EQ(whole.code, 0) << whole.err;
  const std::vector<std::string> rows = Lines(whole.out);
  ASSERT_EQ(rows.size(), 21u) << whole.out;
  const std::string target = Fields(rows[10])[2];
  // The test patterns worked with the weights each run left where it ended.
  const std::vector<std::string> args = {"--rates", "0.10:2.00:0.10", "--passes", "200",
                                         "--until", target,           "--test",   "1:6"};
  Result processes = Sweep("0", args);
  ASSERT_EQ(processes.code, 0) << processes.err;
  Result lanes = Sweep("1", args);
  ASSERT_EQ(lanes.code, 0) << lanes.err;
  EXPECT_EQ(lanes.out, processes.out);
  // The runs of the group end at different passes.
  std::vector<std::string> reached;
  for (const std::string& row : Lines(lanes.out)) {
    const std::string until = Fields(row)[3];
    if (!until.empty() && until != "until") reached.push_back(until);
  }
  ASSERT_GE(reached.size(), 2u) << lanes.out;
  EXPECT_NE(reached.front(), reached.back()) << lanes.out;
}

TEST_F(CliSweepLanesTest, ManyRunsGiveTheSameOutputsEveryWay) {
  // The target of --until: the last error of a middle factor's whole run.
  Result whole = Sweep("0", {"--rates", "0.05:2.00:0.05", "--passes", "60"});
  ASSERT_EQ(whole.code, 0) << whole.err;
  ASSERT_EQ(Lines(whole.out).size(), 41u) << whole.out;
  const std::string target = Fields(Lines(whole.out)[20])[2];
  struct Case {
    const char* name;
    size_t rows;
    std::vector<std::string> args;
  };
  // 40 factors (three groups of lanes), 40 factors of two seeds (five
  // groups, one of them with runs of both seeds), 33 factors (three
  // groups) whose runs end at their own passes.
  const Case cases[] = {
      {"40 factors", 40, {"--rates", "0.05:2.00:0.05", "--passes", "25", "--test", "2:5"}},
      {"40 factors, 2 seeds",
       80,
       {"--rates", "0.05:2.00:0.05", "--passes", "25", "--seeds", "3:4", "--weights",
        "-0.50:0.50"}},
      {"until",
       33,
       {"--rates", "0.20:1.80:0.05", "--passes", "60", "--until", target, "--test", "1:6"}},
  };
  // Lanes in several processes with all processors and with two, where
  // the groups take turns.
  const std::vector<std::pair<const char*, std::vector<std::string>>> ways = {
      {"1", {}}, {"2", {}}, {"2", {"--jobs", "2"}}, {"2", {"--jobs", "1"}}};
  setenv("KELVARON_SWEEP_SLICE_US", "100", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--svg", Path("runs.svg")});
    Result processes = Sweep("0", args);
    ASSERT_EQ(processes.code, 0) << processes.err;
    ASSERT_EQ(Lines(processes.out).size(), c.rows + 1) << processes.out;
    const std::string picture = Get("runs.svg");
    ASSERT_NE(picture, "");
    for (const auto& way : ways) {
      SCOPED_TRACE(std::string("KELVARON_SWEEP_LANES=") + way.first +
                   (way.second.empty() ? "" : " --jobs " + way.second[1]));
      std::remove(Path("runs.svg").c_str());
      std::vector<std::string> all = args;
      all.insert(all.end(), way.second.begin(), way.second.end());
      Result r = Sweep(way.first, all);
      ASSERT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(r.out, processes.out);
      EXPECT_EQ(r.err, processes.err);
      EXPECT_TRUE(Get("runs.svg") == picture) << "the pictures differ";
    }
  }
  unsetenv("KELVARON_SWEEP_SLICE_US");
  // The runs of the until case end at different passes.
  Result until = Sweep("2", {"--rates", "0.20:1.80:0.05", "--passes", "60", "--until", target});
  std::set<std::string> reached;
  for (const std::string& row : Lines(until.out)) reached.insert(Fields(row)[3]);
  EXPECT_GE(reached.size(), 4u) << until.out;  // the header, empty and two passes at least
}

}  // namespace
