// kelvaron-cli sweep: every factor's row is what learn gives for that
// factor, the runs in parallel equal the runs one after the other, --until
// ends a run at the first pass that reaches it, and no file changes.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "network/LaneRuns.h"
#include "tests/cli/CliSupport.h"

using namespace CliSupport;

namespace {

// The row sweep gives for a factor whose run ended with learn's curve line
// "pass,error,mse,maxdev": the factor, the pass and error, the pass where
// --until was reached, mse and maxdev, the pass where --within held.
std::string SweepRow(const std::string& rate, const std::string& learnLine,
                     const std::string& until = "", const std::string& within = "") {
  const size_t a = learnLine.find(',');
  const size_t b = learnLine.find(',', a + 1);
  return rate + "," + learnLine.substr(0, b) + "," + until + "," + learnLine.substr(b + 1) + "," +
         within;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t a = 0, b; (b = text.find('\n', a)) != std::string::npos; a = b + 1)
    lines.push_back(text.substr(a, b - a));
  return lines;
}

// The text of a file under /proc, empty when it cannot be read (the
// process may have ended meanwhile).
std::string ProcText(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return text;
  char buffer[512];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  close(fd);
  return text;
}

// The processes whose parent is `parent`, with their state letter (R, S,
// T for held, ...).
std::vector<std::pair<pid_t, char>> ChildrenOf(pid_t parent) {
  std::vector<std::pair<pid_t, char>> children;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return children;
  while (const dirent* e = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    const std::string stat = ProcText("/proc/" + std::string(e->d_name) + "/stat");
    // "pid (name) state ppid ...": the name may hold blanks, not ") ".
    const size_t close = stat.rfind(") ");
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + close + 2, "%c %d", &state, &ppid) == 2 && ppid == parent)
      children.emplace_back(pid, state);
  }
  closedir(proc);
  return children;
}

void Pause(long microseconds) {
  const timespec t{0, microseconds * 1000};
  nanosleep(&t, nullptr);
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
  // kelvaron-cli sweep with these arguments in a process of its own, its
  // table into `out`; the caller waits for it.
  pid_t StartSweep(const std::vector<std::string>& extra, const std::string& out) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid != 0) return pid;
    Main::Reset();
    Cli::Out = std::fopen(out.c_str(), "w");
    Cli::Err = std::fopen("/dev/null", "w");
    std::vector<std::string> all = {"kelvaron-cli", "sweep", base, "--table", table};
    all.insert(all.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int code = Cli::Run(static_cast<int>(all.size()), argv.data());
    std::fclose(Cli::Out);
    _exit(code);
  }
  // Stops the sweep `pid` (SIGSTOP) at a moment when one of its runs is
  // held, and gives its runs then; SIGCONT lets it go on. Empty when the
  // sweep ended first.
  std::vector<std::pair<pid_t, char>> StopWhileHeld(pid_t pid) {
    for (int k = 0; k < 5000; ++k) {
      kill(pid, SIGSTOP);
      int status = 0;
      if (waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status)) return {};
      const std::vector<std::pair<pid_t, char>> children = ChildrenOf(pid);
      for (const auto& child : children)
        if (child.second == 'T') return children;
      kill(pid, SIGCONT);
      Pause(1000);  // time for the sweep to hold and start runs
    }
    return {};
  }
  // Kills the held one among `children`, the runs of the stopped sweep
  // `pid` as StopWhileHeld gives them, lets the sweep go on and waits until
  // it exits; `code` is its exit code.
  void KillHeldAndWait(pid_t pid, const std::vector<std::pair<pid_t, char>>& children, int& code) {
    pid_t held = 0;
    for (const auto& child : children)
      if (child.second == 'T') held = child.first;
    ASSERT_GT(held, 0) << "no run was held";
    kill(held, SIGKILL);
    kill(pid, SIGCONT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    code = WEXITSTATUS(status);
  }
  std::string base, table;
};

// A short slice, so that the tests' short runs take turns many times; the
// runs in processes of their own, which is what these tests are about
// (with one or two processors the sweep would take lanes for this network).
class CliSweepSharingTest : public CliSweepTest {
 protected:
  void SetUp() override {
    CliSweepTest::SetUp();
    setenv("KELVARON_SWEEP_SLICE_US", "100", 1);
    setenv("KELVARON_SWEEP_LANES", "0", 1);
  }
  void TearDown() override {
    unsetenv("KELVARON_SWEEP_LANES");
    unsetenv("KELVARON_SWEEP_SLICE_US");
    CliSweepTest::TearDown();
  }
};

TEST_F(CliSweepTest, EachRowIsWhatLearnGivesAndNothingChanges) {
  const Files before = Snapshot(dir);
  Result sweep = Sweep({"--rates", "0.30:0.90:0.30", "--passes", "40"});
  ASSERT_EQ(sweep.code, 0) << sweep.err;
  EXPECT_EQ(Changes(before, Snapshot(dir)), "");
  const std::vector<std::string> rows = Lines(sweep.out);
  ASSERT_EQ(rows.size(), 4u) << sweep.out;
  EXPECT_EQ(rows[0], "rate,passes,error,until,mse,maxdev,within");
  const char* rates[] = {"0.30", "0.60", "0.90"};
  for (int k = 0; k < 3; ++k) {
    const std::vector<std::string> curve = LearnCurve(rates[k], "40");
    ASSERT_EQ(curve.size(), 41u);
    // "40,E" of the curve: the factor, 40 passes, E, nothing reached.
    EXPECT_EQ(rows[k + 1], SweepRow(rates[k], curve.back())) << rates[k];
  }
  // One run at a time gives the same table.
  Result serial = Sweep({"--rates", "0.30:0.90:0.30", "--passes", "40", "--jobs", "1"});
  ASSERT_EQ(serial.code, 0) << serial.err;
  EXPECT_EQ(serial.out, sweep.out);
  EXPECT_EQ(Changes(before, Snapshot(dir)), "");
}

TEST_F(CliSweepTest, EachPairOfSeedAndRateIsNewWithThatSeedThenLearn) {
  const Files before = Snapshot(dir);
  // The rows of new --seed N --weights W followed by learn, for every pair.
  std::vector<std::string> expected = {"rate,seed,passes,error,until,mse,maxdev,within"};
  for (const char* rate : {"0.30", "0.90"})
    for (int seed = 2; seed <= 4; ++seed) {
      const std::string fresh = Path("s" + std::to_string(seed));
      ASSERT_EQ(
          RunCli({"new", fresh, "--inputs", "2", "--hidden", "2", "--outputs", "1", "--names",
                  "a,b,y", "--seed", std::to_string(seed), "--weights", "-0.50:0.50", "--force"})
              .code,
          0);
      WriteFile(fresh + ".WRK", Get("net.WRK"));
      Result r =
          RunCli({"learn", fresh, "--passes", "40", "--rate", rate, "--table", table, "--dry-run"});
      ASSERT_EQ(r.code, 0) << r.err;
      const std::string last = Lines(r.out).back();
      const std::string row = SweepRow(rate, last);
      expected.push_back(row.substr(0, 5) + std::to_string(seed) + "," + row.substr(5));
      std::filesystem::remove(fresh + ".CFG");
      std::filesystem::remove(fresh + ".WRK");
    }
  // In lanes and in processes alike.
  for (const char* lanes : {"1", "0"}) {
    SCOPED_TRACE(std::string("KELVARON_SWEEP_LANES=") + lanes);
    setenv("KELVARON_SWEEP_LANES", lanes, 1);
    Result r = Sweep({"--rates", "0.30:0.90:0.60", "--passes", "40", "--seeds", "2:4", "--weights",
                      "-0.50:0.50"});
    unsetenv("KELVARON_SWEEP_LANES");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Lines(r.out), expected);
  }
  EXPECT_EQ(Changes(before, Snapshot(dir)), "");
  // --weights only with --seeds; seeds as new takes them.
  for (const std::vector<std::string>& wrong : {std::vector<std::string>{"--weights", "-0.50:0.50"},
                                                {"--seeds", "3:2"},
                                                {"--seeds", "0:10000"},
                                                {"--seeds", "1:2", "--weights", "1:1"}}) {
    SCOPED_TRACE(wrong[0] + " " + wrong[1]);
    std::vector<std::string> args = {"--rates", "0.30:0.30:0.01", "--passes", "1"};
    args.insert(args.end(), wrong.begin(), wrong.end());
    EXPECT_EQ(Sweep(args).code, 1);
  }
}

TEST_F(CliSweepTest, UntilEndsARunAtTheFirstPassThatReachesIt) {
  // The error learn shows after its first pass, and the pass where the curve
  // first comes down to the lowest error it shows.
  const std::vector<std::string> curve = LearnCurve("2.00", "300");
  ASSERT_EQ(curve.size(), 301u);
  auto errorOf = [](const std::string& line) {
    const size_t a = line.find(',') + 1;
    return line.substr(a, line.find(',', a) - a);
  };
  std::string lowest = errorOf(curve[1]);
  for (size_t k = 1; k < curve.size(); ++k) {
    const std::string e = errorOf(curve[k]);
    if (std::stod(e) < std::stod(lowest)) lowest = e;
  }
  size_t first = 1;
  while (errorOf(curve[first]) != lowest) ++first;
  Result r = Sweep({"--rates", "2.00:2.00:0.01", "--passes", "300", "--until", lowest});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<std::string> rows = Lines(r.out);
  ASSERT_EQ(rows.size(), 2u) << r.out;
  EXPECT_EQ(rows[1], SweepRow("2.00", curve[first], std::to_string(first)));
  EXPECT_GT(first, 1u) << "the curve should come down";
  // Not reached within the passes: all of them run, the until column empty.
  Result never = Sweep(
      {"--rates", "2.00:2.00:0.01", "--passes", std::to_string(first - 1), "--until", lowest});
  ASSERT_EQ(never.code, 0) << never.err;
  ASSERT_EQ(Lines(never.out).size(), 2u) << never.out;
  EXPECT_EQ(Lines(never.out)[1], SweepRow("2.00", curve[first - 1]));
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

namespace {

TEST_F(CliSweepSharingTest, RunsThatTakeTurnsGiveWhatLearnGives) {
  // 40 factors: more than most machines have processors.
  std::vector<std::string> expected = {"rate,passes,error,until,mse,maxdev,within"};
  for (int h = 5; h <= 200; h += 5) {
    char rate[8];
    std::snprintf(rate, sizeof rate, "%d.%02d", h / 100, h % 100);
    expected.push_back(SweepRow(rate, LearnCurve(rate, "5000").back()));
  }
  // One, two or all processors compute at once, the others held and
  // resumed slice by slice.
  for (const std::vector<std::string>& jobs :
       {std::vector<std::string>{"--jobs", "1"}, {"--jobs", "2"}, {}}) {
    SCOPED_TRACE(jobs.empty() ? "all processors" : "--jobs " + jobs[1]);
    std::vector<std::string> args = {"--rates", "0.05:2.00:0.05", "--passes", "5000"};
    args.insert(args.end(), jobs.begin(), jobs.end());
    Result r = Sweep(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Lines(r.out), expected);
  }
}

TEST_F(CliSweepSharingTest, AHeldRunThatIsKilledGivesAnEmptyRowAndTheOthersGoOn) {
  const std::string out = Path("table.csv");
  const pid_t sweep =
      StartSweep({"--rates", "0.10:1.20:0.10", "--passes", "65535", "--jobs", "1"}, out);
  ASSERT_GT(sweep, 0);
  const std::vector<std::pair<pid_t, char>> children = StopWhileHeld(sweep);
  ASSERT_FALSE(children.empty()) << "no run was held";
  int code = -1;
  ASSERT_NO_FATAL_FAILURE(KillHeldAndWait(sweep, children, code));
  EXPECT_EQ(code, 2);
  const std::vector<std::string> rows = Lines(ReadFile(out));
  ASSERT_EQ(rows.size(), 13u);
  int empty = 0;
  for (size_t k = 1; k < rows.size(); ++k) {
    const std::string rate = rows[k].substr(0, 4);
    if (rows[k] == rate + ",,,,,,") {
      ++empty;
      continue;
    }
    EXPECT_EQ(rows[k], SweepRow(rate, LearnCurve(rate, "65535").back()));
  }
  EXPECT_EQ(empty, 1) << ReadFile(out);
}

TEST_F(CliSweepSharingTest, AKilledGroupOfLanesGivesEmptyRowsForAllItsRunsAndTheOthersGoOn) {
  if (!LaneRuns::Available()) GTEST_SKIP() << "no AVX2 on this machine";
  // The four patterns five times over: a group of lanes computes long
  // enough (some 40 ms) to be seen with the other two held.
  std::vector<FileBytes::Pattern> patterns;
  for (int k = 0; k < 5; ++k) {
    patterns.push_back({{0.0f, 0.0f, 0.0f}, ""});
    patterns.push_back({{0.0f, 1.0f, 1.0f}, ""});
    patterns.push_back({{1.0f, 0.0f, 1.0f}, ""});
    patterns.push_back({{1.0f, 1.0f, 0.0f}, ""});
  }
  Put("net.WRK", FileBytes::WorkFile(2, 1, patterns));
  // 40 factors in three groups of lanes (14, 13, 13), each in a process
  // of its own, one computing at a time.
  const std::vector<std::string> args = {"--rates", "0.05:2.00:0.05", "--passes", "65535"};
  setenv("KELVARON_SWEEP_LANES", "1", 1);
  Result whole = Sweep(args);
  ASSERT_EQ(whole.code, 0) << whole.err;
  const std::vector<std::string> expected = Lines(whole.out);
  ASSERT_EQ(expected.size(), 41u);
  setenv("KELVARON_SWEEP_LANES", "2", 1);
  std::vector<std::string> all = args;
  all.insert(all.end(), {"--jobs", "1"});
  const std::string out = Path("table.csv");
  const pid_t sweep = StartSweep(all, out);
  ASSERT_GT(sweep, 0);
  const std::vector<std::pair<pid_t, char>> children = StopWhileHeld(sweep);
  ASSERT_FALSE(children.empty()) << "no group was held";
  EXPECT_EQ(children.size(), 3u);
  int code = -1;
  ASSERT_NO_FATAL_FAILURE(KillHeldAndWait(sweep, children, code));
  EXPECT_EQ(code, 2);
  const std::vector<std::string> rows = Lines(ReadFile(out));
  ASSERT_EQ(rows.size(), 41u);
  EXPECT_EQ(rows[0], expected[0]);
  // The killed group's runs, one after the other, have empty rows.
  size_t first = 0, empty = 0;
  for (size_t k = 1; k < rows.size(); ++k) {
    const std::string rate = rows[k].substr(0, 4);
    if (rows[k] == rate + ",,,,,,") {
      if (empty++ == 0) first = k;
      continue;
    }
    EXPECT_EQ(rows[k], expected[k]);
  }
  EXPECT_TRUE(empty == 13 || empty == 14) << ReadFile(out);
  EXPECT_TRUE(first == 1 || first == 15 || first == 28) << ReadFile(out);
}

// SIGQUIT is taken as SIGTERM is (its core dump is not wanted here); so
// are both with groups of lanes in processes of their own.
TEST_F(CliSweepSharingTest, SigtermEndsEveryRunHeldOrNot) {
  const rlimit noCore = {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  for (int sig : {SIGTERM, SIGQUIT, -SIGTERM, -SIGQUIT}) {
    SCOPED_TRACE(sig);
    if (sig < 0 && !LaneRuns::Available()) continue;
    setenv("KELVARON_SWEEP_LANES", sig < 0 ? "2" : "0", 1);
    sig = sig < 0 ? -sig : sig;
    const pid_t sweep = StartSweep(
        {"--rates", "0.01:9.99:0.01", "--passes", "65535", "--jobs", "2"}, Path("table.csv"));
    ASSERT_GT(sweep, 0);
    const std::vector<std::pair<pid_t, char>> children = StopWhileHeld(sweep);
    ASSERT_FALSE(children.empty()) << "no run was held";
    kill(sweep, sig);
    kill(sweep, SIGCONT);
    int status = 0;
    ASSERT_EQ(waitpid(sweep, &status, 0), sweep);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    // Each run has ended and been reaped: no such process any more.
    for (const auto& child : children) {
      errno = 0;
      EXPECT_TRUE(kill(child.first, 0) == -1 && errno == ESRCH) << "run " << child.first << " left";
    }
  }
}

}  // namespace

namespace {

// Every process whose parent is this one ends and is reaped within the
// deadline (runs orphaned by a killed sweep come here, this process being
// their subreaper); those left are killed, reaped and returned.
std::vector<std::pair<pid_t, char>> ReapAll(long long deadlineMicroseconds) {
  for (long long waited = 0; waited < deadlineMicroseconds; waited += 10000) {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    if (ChildrenOf(getpid()).empty()) return {};
    Pause(10000);
  }
  const std::vector<std::pair<pid_t, char>> left = ChildrenOf(getpid());
  for (const auto& child : left) kill(child.first, SIGKILL);
  for (const auto& child : left) waitpid(child.first, nullptr, 0);
  return left;
}

TEST_F(CliSweepSharingTest, ASweepKilledAtAnyMomentLeavesNoRunAndItsOutputEnds) {
  // Short runs that start, take turns and end all the time: the sweep is
  // killed while it starts a run, holds one, resumes one or reaps one.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  std::mt19937 random(19);
  int left = 0, hung = 0;
  for (int trial = 0; trial < 100; ++trial) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::fflush(nullptr);
    const pid_t sweep = fork();
    ASSERT_GE(sweep, 0);
    if (sweep == 0) {
      // kelvaron-cli sweep ... | cat: its table into the pipe.
      close(fds[0]);
      Main::Reset();
      Cli::Out = fdopen(fds[1], "w");
      Cli::Err = std::fopen("/dev/null", "w");
      std::vector<std::string> all = {
          "kelvaron-cli",   "sweep",    base, "--table", table, "--rates",
          "0.01:9.99:0.01", "--passes", "30", "--jobs",  "1"};
      std::vector<char*> argv;
      for (std::string& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      _exit(Cli::Run(static_cast<int>(all.size()), argv.data()));
    }
    close(fds[1]);
    Pause(std::uniform_int_distribution<long>(0, 30000)(random));
    kill(sweep, SIGKILL);
    ASSERT_EQ(waitpid(sweep, nullptr, 0), sweep);
    // The reader of the pipe sees its end once no run holds it open.
    bool ended = false;
    for (int k = 0; k < 2000 && !ended; ++k) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 1) == 1) {
        char buffer[4096];
        ended = read(fds[0], buffer, sizeof buffer) <= 0;
      }
    }
    const std::vector<std::pair<pid_t, char>> runs = ReapAll(1000000);
    close(fds[0]);
    if (!runs.empty()) ++left;
    if (!ended) ++hung;
    for (const auto& run : runs)
      ADD_FAILURE() << "trial " << trial << ": run " << run.first << " left in state "
                    << run.second;
    if (left + hung >= 3) break;  // the fault is shown; each such trial waits seconds
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  EXPECT_EQ(left, 0) << "trials that left runs behind";
  EXPECT_EQ(hung, 0) << "trials whose output did not end";
}

}  // namespace
