// kelvaron-cli runs that meet on one base: many at once, and runs killed at
// any moment. Runs at once never lose an update: eight `learn` runs started
// together end in exactly the file that the successful runs give one after
// the other (with two learning factors, in some order of them). A run
// killed by a signal at a random moment, or stopped dead before any one of
// its calls to the file layer (as a power cut or SIGKILL would), leaves each
// base file either as it was or as the run's complete result; SIGTERM,
// SIGINT, SIGHUP and SIGQUIT remove the run's temporary file and end with
// 128 + the signal and the old file, or, once the file is being replaced,
// wait and end with 0 and the new one; a temporary file that a stopped run left is removed by the
// next run on that base (or the next save of the same output), and nothing
// else is. A run that waits
// for another names the process it waits for (and whether it is stopped);
// --wait bounds the wait, after which the run ends with 2 and nothing
// changed; import reads all of its input before it takes the lock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/Cli.h"
#include "app/Main.h"
#include "files/BaseLock.h"
#include "files/FileSys.h"
#include "tests/cli/CliSupport.h"
#include "tests/files/FilesTestSupport.h"

extern char** environ;

using namespace CliSupport;

namespace {

const std::string Binary = std::string(KELVARON_BINARY_DIR) + "/kelvaron-cli";

// Starts the binary with these arguments, standard output thrown away,
// standard error into the file `errPath` (thrown away by default) and, when
// `in` is a descriptor, standard input from it. Returns the process id, or
// -1.
pid_t Spawn(const std::vector<std::string>& args, int in = -1,
            const std::string& errPath = "/dev/null") {
  std::vector<std::string> all = {Binary};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = -1;
  if (posix_spawn(&pid, Binary.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Starts the binary with standard error, and with `outToo` standard output
// too, a pipe whose reader is gone (standard output else thrown away), with
// SIGPIPE as a fresh program finds it. Returns the process id, or -1.
pid_t SpawnWithoutReader(const std::vector<std::string>& args, bool outToo) {
  std::vector<std::string> all = {Binary};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return -1;
  close(fds[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (outToo)
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  if (posix_spawn(&pid, Binary.c_str(), &actions, &attributes, argv.data(), environ) != 0) pid = -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  return pid;
}

int WaitFor(pid_t pid) {
  int status = -1;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// A 2-2-1 network for XOR and its four patterns.
std::string XorConfig() {
  return FileBytes::LayeredConfigFile(2, 2, 1, {"a", "b", "y"}, {53, 46, 42, 13, 68, 61});
}
std::string XorWork() {
  return FileBytes::WorkFile(
      2, 1, {{{0, 0, 0}, "0 0"}, {{0, 1, 1}, "0 1"}, {{1, 0, 1}, "1 0"}, {{1, 1, 0}, "1 1"}});
}

// The largest network: 20-10-20 with 20 patterns (a save of 4409 bytes).
std::string BigConfig() {
  std::vector<std::string> names;
  for (int k = 1; k <= 40; ++k) names.push_back("z" + std::to_string(k));
  std::vector<int16_t> weights;
  for (int k = 0; k < 20 * 10 + 10 * 20; ++k) weights.push_back(static_cast<int16_t>(k % 97 - 48));
  return FileBytes::LayeredConfigFile(20, 10, 20, names, weights);
}
std::string BigWork() {
  std::vector<FileBytes::Pattern> patterns;
  for (int p = 0; p < 20; ++p) {
    FileBytes::Pattern t;
    for (int v = 0; v < 40; ++v) t.values.push_back(static_cast<float>((p + v) % 3) * 0.5f);
    t.comment = "Muster " + std::to_string(p + 1);
    patterns.push_back(t);
  }
  return FileBytes::WorkFile(20, 20, patterns);
}

class CliConcurrencyTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    if (access(Binary.c_str(), X_OK) != 0) GTEST_SKIP() << "kelvaron-cli not built";
    Put("STANDARD.FKT", LearningTable());
    table = Path("STANDARD.FKT");
    base = Path("net");
  }

  std::vector<std::string> LearnArgs(const std::string& rate, const std::string& passes = "5") {
    return {"learn", base, "--passes", passes, "--rate", rate, "--table", table};
  }

  // The configuration file that one in-process learning run makes of cfg.
  std::string LearnedFrom(const std::string& cfg, const std::string& rate,
                          const std::string& passes = "5") {
    const std::string keep = Get("net.CFG");
    Put("net.CFG", cfg);
    const Result r = RunCli(LearnArgs(rate, passes));
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string learned = Get("net.CFG");
    Put("net.CFG", keep);
    return learned;
  }

  // The names in the folder besides the table and the base's two files.
  std::vector<std::string> Strays() const {
    std::vector<std::string> strays;
    for (const std::string& n : FilesTest::Entries(dir))
      if (n != "STANDARD.FKT" && n != "net.CFG" && n != "net.WRK") strays.push_back(n);
    return strays;
  }

  std::string table, base;
};

// A name in the form of a temporary file of a save of BASE.CFG or BASE.WRK
// (".net.CFG.kvtmp-<inode>-<8 random>" or ".net.CFG.kvnew-<8 random>").
bool IsTempOfBase(const std::string& n) {
  for (const std::string stem : {".net.CFG.", ".net.WRK."}) {
    if (n.compare(0, stem.size(), stem) != 0) continue;
    const std::string rest = n.substr(stem.size());
    const size_t dash = rest.rfind('-');
    if (dash == std::string::npos || rest.size() - dash - 1 != 8) continue;
    if (rest.rfind("kvnew-", 0) == 0 && dash == 5) return true;
    if (rest.rfind("kvtmp-", 0) == 0 && dash > 6) return true;
  }
  return false;
}

TEST_F(CliConcurrencyTest, EightLearnRunsAtOnceEndInTheSequenceOfTheirResults) {
  Put("net.CFG", XorConfig());
  Put("net.WRK", XorWork());
  const std::string start = Get("net.CFG");
  // After k runs one after the other.
  std::vector<std::string> after = {start};
  for (int k = 1; k <= 8; ++k) after.push_back(LearnedFrom(after.back(), "0.50"));
  for (int k = 1; k <= 8; ++k) ASSERT_NE(after[k], after[k - 1]) << "every run must change it";

  for (int round = 0; round < 6; ++round) {
    Put("net.CFG", start);
    std::vector<pid_t> pids;
    for (int k = 0; k < 8; ++k) pids.push_back(Spawn(LearnArgs("0.50")));
    int succeeded = 0;
    for (pid_t pid : pids) {
      ASSERT_GT(pid, 0);
      const int status = WaitFor(pid);
      ASSERT_TRUE(WIFEXITED(status)) << status;
      if (WEXITSTATUS(status) == 0) ++succeeded;
    }
    // Each run waits for the one before it: all of them succeed.
    EXPECT_EQ(succeeded, 8) << "round " << round;
    EXPECT_EQ(Get("net.CFG"), after[succeeded]) << "round " << round << ": an update was lost";
    EXPECT_EQ(Strays(), std::vector<std::string>{}) << "round " << round;
  }
}

// With two learning factors the order matters; the final file is the
// result of the eight runs in some order.
TEST_F(CliConcurrencyTest, RunsWithDifferentFactorsEndInOneOrderOfThem) {
  Put("net.CFG", XorConfig());
  Put("net.WRK", XorWork());
  const std::string start = Get("net.CFG");
  // Every file that four runs with 0.50 and four with 0.20 can give, in any
  // order.
  std::set<std::string> finals;
  std::map<std::string, std::string> memo;  // (file, rate) -> learned
  auto learn = [&](const std::string& cfg, const std::string& rate) {
    const std::string key = rate + cfg;
    auto it = memo.find(key);
    if (it != memo.end()) return it->second;
    return memo[key] = LearnedFrom(cfg, rate);
  };
  std::function<void(const std::string&, int, int)> walk = [&](const std::string& cfg, int a,
                                                               int b) {
    if (a == 0 && b == 0) {
      finals.insert(cfg);
      return;
    }
    if (a > 0) walk(learn(cfg, "0.50"), a - 1, b);
    if (b > 0) walk(learn(cfg, "0.20"), a, b - 1);
  };
  walk(start, 4, 4);
  ASSERT_GT(finals.size(), 1u) << "the order must matter for this test to mean something";

  for (int round = 0; round < 4; ++round) {
    Put("net.CFG", start);
    std::vector<pid_t> pids;
    for (int k = 0; k < 8; ++k) pids.push_back(Spawn(LearnArgs(k % 2 ? "0.20" : "0.50")));
    for (pid_t pid : pids) {
      const int status = WaitFor(pid);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(finals.count(Get("net.CFG")), 1u) << "round " << round << ": not one order of runs";
  }
}

// Real signals at random moments of a run on the largest network (learning,
// then saving 4409 bytes with its flushes).
TEST_F(CliConcurrencyTest, ARunKilledAtARandomMomentLeavesTheOldFileOrTheWholeNewOne) {
  Put("net.CFG", BigConfig());
  Put("net.WRK", BigWork());
  std::mt19937 random(20261222);
  const int signals[] = {SIGKILL, SIGTERM, SIGINT, SIGHUP, SIGQUIT};
  int kept = 0, replaced = 0, strays = 0;
  // How long a whole run takes and how long it learns before it saves: the
  // signals fall on the end of the learning and on the save.
  auto timed = [&](std::vector<std::string> args) {
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitFor(Spawn(args)), 0);
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 t0)
        .count();
  };
  std::vector<std::string> dry = LearnArgs("0.30", "200");
  dry.push_back("--dry-run");
  long learnUs = 0, runUs = 0;
  for (int k = 0; k < 3; ++k) {
    learnUs += timed(dry) / 3;
    runUs += timed(LearnArgs("0.30", "200")) / 3;
  }
  const std::string start = BigConfig();
  const std::string next = LearnedFrom(start, "0.30", "200");
  ASSERT_NE(next, start);
  const long fromUs = learnUs * 8 / 10;
  const long spanUs = std::max(runUs * 2 - fromUs, 1L);
  for (int round = 0; round < 60; ++round) {
    // Each round from the same file: the old file, or the one new result.
    Put("net.CFG", start);
    const int sig = signals[round % 5];
    const pid_t pid = Spawn(LearnArgs("0.30", "200"));
    ASSERT_GT(pid, 0);
    // Odd rounds aim at the end of the learning and the save; even rounds
    // anywhere from the start to twice a whole run, so that some signals come
    // in time and some too late however the machine's load changes the pace.
    const long delayUs = round % 2 ? fromUs + static_cast<long>(random() % spanUs)
                                   : static_cast<long>(random() % (2 * runUs + 1));
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
    kill(pid, sig);
    const int status = WaitFor(pid);
    const std::string what = "round " + std::to_string(round) + ", signal " + std::to_string(sig);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      // It ended before the signal came.
    } else if (sig == SIGKILL) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << what;
    } else {
      // 128 + the signal from the program's handler, or the signal itself
      // when it came before the program had started.
      EXPECT_TRUE((WIFEXITED(status) && WEXITSTATUS(status) == 128 + sig) ||
                  (WIFSIGNALED(status) && WTERMSIG(status) == sig))
          << what << ": " << status;
    }
    const std::string now = Get("net.CFG");
    if (now == start) {
      ++kept;
    } else {
      EXPECT_EQ(now, next) << what << ": neither the old file nor the new one";
      ++replaced;
    }
    // The exit status names the state of the file: 0 for the new one, the
    // signal for the old one (SIGKILL can tell nothing).
    const bool succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (succeeded) {
      EXPECT_EQ(now, next) << what;
    } else if (sig != SIGKILL) {
      EXPECT_EQ(now, start) << what << ": stopped by the signal, yet replaced";
    }
    for (const std::string& n : Strays()) {
      // Only a run killed outright may leave its temporary file.
      EXPECT_TRUE(sig == SIGKILL && IsTempOfBase(n)) << what << ": left " << n;
      ++strays;
    }
    // The next run removes whatever a killed one left.
    if (!Strays().empty()) {
      ASSERT_EQ(WaitFor(Spawn(LearnArgs("0.30", "200"))), 0);
      EXPECT_EQ(Strays(), std::vector<std::string>{}) << what;
    }
  }
  std::printf(
      "[ kill ] 60 signals, half of them %ld..%ld us into runs of %ld us (learning %ld us): old "
      "file "
      "kept %d, new file whole %d, temporary files left by SIGKILL %d\n",
      fromUs, fromUs + spanUs, runUs, learnUs, kept, replaced, strays);
  EXPECT_GT(kept, 0);
  EXPECT_GT(replaced, 0);
}

// A file layer that stops the program dead before its N-th call: what a
// SIGKILL or a power cut at that moment leaves (nothing after it happens;
// what was written before stays, as the run flushes each file before it
// replaces the old one). With `named`, every save has a named temporary
// file from the start, as on file systems without unnamed ones.
struct StopAt {
  static inline long n = 0;
  static inline long calls = 0;
  static inline bool named = false;
  static void Tick() {
    if (++calls == n) _exit(99);
  }
  static FileSys::Backend Make() {
    static FileSys::Backend b;
    b = FileSys::PosixBackend();
    static const FileSys::Backend real = FileSys::PosixBackend();
    b.openExisting = [](const std::string& name, bool* w) {
      Tick();
      return real.openExisting(name, w);
    };
    b.checkSave = [](const std::string& name, std::string* t) {
      Tick();
      return real.checkSave(name, t);
    };
    b.createTemp = [](const std::string& t, bool nm, std::string* tn) {
      Tick();
      return real.createTemp(t, nm || named, tn);
    };
    b.nameTemp = [](FileSys::Handle h, const std::string& t, std::string* tn) {
      Tick();
      return real.nameTemp(h, t, tn);
    };
    b.adoptMode = [](FileSys::Handle h, const std::string& m) {
      Tick();
      real.adoptMode(h, m);
    };
    b.read = [](FileSys::Handle h, void* buf, size_t k) {
      Tick();
      return real.read(h, buf, k);
    };
    b.write = [](FileSys::Handle h, const void* buf, size_t k) {
      Tick();
      return real.write(h, buf, k);
    };
    b.sync = [](FileSys::Handle h) {
      Tick();
      return real.sync(h);
    };
    b.syncFolder = [](const std::string& name) {
      Tick();
      return real.syncFolder(name);
    };
    b.close = [](FileSys::Handle h) {
      Tick();
      return real.close(h);
    };
    b.replace = [](const std::string& from, const std::string& to) {
      Tick();
      return real.replace(from, to);
    };
    b.lockBase = [](const std::string& cfg, bool wait, bool* busy) {
      Tick();
      return real.lockBase(cfg, wait, busy);
    };
    b.remove = [](const std::string& name) {
      Tick();
      return real.remove(name);
    };
    return b;
  }
};

TEST_F(CliConcurrencyTest, ARunStoppedBeforeAnyCallOfTheFileLayerLeavesOldOrNew) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> outputs;  // the files the command replaces
  };
  const std::string csv = Path("in.csv");
  const std::string errors = Path("errors.csv");
  WriteFile(csv, "a,b,y,comment\n1,0,1,eins\n0,0,0,null\n");
  const std::vector<Case> cases = {
      {"learn", LearnArgs("0.50"), {"net.CFG"}},
      {"learn --errors",
       {"learn", base, "--passes", "30", "--rate", "0.50", "--table", table, "--errors", errors},
       {"net.CFG", "errors.csv"}},
      {"work", {"work", base, "--table", table}, {"net.WRK"}},
      {"import", {"import", base, "--csv", csv}, {"net.WRK"}},
  };
  for (const Case& c : cases) {
    for (bool named : {false, true}) {
      const std::string what0 = std::string(c.name) + (named ? ", named temporary files" : "");
      // Old and new content of every file the command replaces.
      Put("net.CFG", XorConfig());
      Put("net.WRK", XorWork());
      WriteFile(errors, "old errors\n");
      std::map<std::string, std::string> before, after;
      for (const std::string& o : c.outputs) before[o] = Get(o);
      ASSERT_EQ(RunCli(c.args).code, 0) << what0;
      for (const std::string& o : c.outputs) after[o] = Get(o);
      for (const std::string& o : c.outputs) ASSERT_NE(before[o], after[o]) << what0 << " " << o;

      int old = 0, whole = 0, mixed = 0;
      for (long n = 1;; ++n) {
        Put("net.CFG", XorConfig());
        Put("net.WRK", XorWork());
        WriteFile(errors, "old errors\n");
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
          Main::Reset();
          std::FILE* null = std::fopen("/dev/null", "w");
          Cli::Out = null;
          Cli::Err = null;
          StopAt::n = n;
          StopAt::calls = 0;
          StopAt::named = named;
          static FileSys::Backend b = StopAt::Make();
          FileSys::SetBackend(b);
          std::vector<std::string> all = {"kelvaron-cli"};
          all.insert(all.end(), c.args.begin(), c.args.end());
          std::vector<char*> argv;
          for (std::string& a : all) argv.push_back(a.data());
          argv.push_back(nullptr);
          const int code = Cli::Run(static_cast<int>(all.size()), argv.data());
          _exit(code);
        }
        const int status = WaitFor(pid);
        ASSERT_TRUE(WIFEXITED(status));
        const int code = WEXITSTATUS(status);
        const std::string what = what0 + ", stopped before call " + std::to_string(n);
        int newFiles = 0;
        for (const std::string& o : c.outputs) {
          const std::string now = Get(o);
          EXPECT_TRUE(now == before[o] || now == after[o]) << what << ": " << o << " is a mix";
          newFiles += now == after[o];
        }
        if (code != 99) {
          // The run ended before the N-th call: the whole result is there.
          EXPECT_EQ(code, 0) << what;
          EXPECT_EQ(newFiles, static_cast<int>(c.outputs.size())) << what;
          EXPECT_EQ(Strays(), (std::vector<std::string>{"errors.csv", "in.csv"})) << what;
          break;
        }
        ++(newFiles == 0 ? old : newFiles == static_cast<int>(c.outputs.size()) ? whole : mixed);
        // What a stopped run may leave are temporary files of its saves;
        // the next lock of the base removes those of the base's files.
        for (const std::string& s : Strays()) {
          if (s == "errors.csv" || s == "in.csv") continue;
          EXPECT_TRUE(IsTempOfBase(s) || s.rfind(".errors.csv.", 0) == 0) << what << ": " << s;
        }
        BaseLock::Holder lock;
        ASSERT_EQ(BaseLock::Acquire(lock.lock, base, false), BaseLock::Outcome::Held);
        for (const std::string& s : Strays()) EXPECT_FALSE(IsTempOfBase(s)) << what << ": " << s;
        FilesTest::RemoveTree(dir);
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        Put("STANDARD.FKT", LearningTable());
        WriteFile(csv, "a,b,y,comment\n1,0,1,eins\n0,0,0,null\n");
        ASSERT_LT(n, 100000) << what;
        if (HasFailure()) return;
      }
      std::printf("[ stop ] %s: old files %d, new files %d, new CFG beside the old error file %d\n",
                  what0.c_str(), old, whole, mixed);
    }
  }
}

// What a save of `target` killed after writing leaves: its named temporary
// file, made by a child process that ends without closing it (with a pipe
// `hold`, the child keeps it open, as a save in progress, until the pipe is
// closed, 30 s at most). Returns the child's process id; the name is read
// from the folder by the caller.
pid_t LeaveTemp(const std::string& target, const int* hold = nullptr) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  std::string name;
  const FileSys::Backend& real = FileSys::PosixBackend();
  const FileSys::Handle h = real.createTemp(target, true, &name);
  if (h == FileSys::NoHandle || real.write(h, "half a save", 11) != 11) _exit(1);
  if (hold != nullptr) {
    close(hold[1]);
    pollfd p = {hold[0], POLLIN, 0};
    poll(&p, 1, 30000);
  }
  _exit(0);
}

// A leftover of a killed save is removed by the next run on the base only
// when it is provably one (its marked name states its inode, it has one
// name, it is ours, and no live save holds its lock); copies of files, a
// user's backups under names like those of temporary files, a leftover
// with a second name and the file of a save still in progress in another
// program all stay.
TEST_F(CliConcurrencyTest, TheNextRunRemovesOnlyWhatKilledSavesProvablyLeft) {
  Put("net.CFG", XorConfig());
  Put("net.WRK", XorWork());
  auto tempsNow = [&]() {
    std::set<std::string> names;
    for (const std::string& n : Strays())
      if (IsTempOfBase(n)) names.insert(n);
    return names;
  };
  // Two real leftovers, one of each file of the base.
  for (const char* file : {"net.CFG", "net.WRK"}) ASSERT_EQ(WaitFor(LeaveTemp(Path(file))), 0);
  const std::set<std::string> leftovers = tempsNow();
  ASSERT_EQ(leftovers.size(), 2u);
  // A third one that a user moved away and replaced by a copy under its
  // name (as a restored backup would): the same name and bytes, another
  // inode.
  ASSERT_EQ(WaitFor(LeaveTemp(Path("net.CFG"))), 0);
  std::string restored;
  for (const std::string& n : tempsNow())
    if (leftovers.count(n) == 0) restored = n;
  ASSERT_FALSE(restored.empty());
  const std::string copied = Get(restored);
  ASSERT_EQ(rename(Path(restored).c_str(), Path("moved away").c_str()), 0);
  Put(restored, copied);
  // A fourth one with a second name.
  ASSERT_EQ(WaitFor(LeaveTemp(Path("net.WRK"))), 0);
  std::string linked;
  for (const std::string& n : tempsNow())
    if (leftovers.count(n) == 0 && n != restored) linked = n;
  ASSERT_EQ(link(Path(linked).c_str(), Path("net.WRK.kept").c_str()), 0);
  // A fifth one of a save in progress in another program.
  int hold[2];
  ASSERT_EQ(pipe(hold), 0);
  const pid_t holder = LeaveTemp(Path("net.CFG"), hold);
  std::string inProgress;
  for (int k = 0; k < 500 && inProgress.empty(); ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    for (const std::string& n : tempsNow())
      if (leftovers.count(n) == 0 && n != restored && n != linked && Get(n) == "half a save")
        inProgress = n;
  }
  ASSERT_FALSE(inProgress.empty());
  // Files of the user named like temporary files, old and new forms.
  const std::vector<std::string> others = {".net.CFG.backup",         ".net.CFG.abc123",
                                           ".net.WRK.Zz9xY1",         ".net.CFG.kvtmp-1-abcdefgh",
                                           ".net.CFG.kvnew-abcdefgh", "net.CFG.kvtmp-1-abcdefgh",
                                           ".other.CFG.abc123",       ".net.cfg.abc123"};
  for (const std::string& n : others) Put(n, "someone else's");
  Put(".net.WRK.kvnew-abcd1234", "");  // empty: what a save killed on creating it leaves
  ASSERT_EQ(mkdir(Path(".net.CFG.kvtmp-2-dir12345").c_str(), 0700), 0);

  Result r = RunCli(LearnArgs("0.50"));
  ASSERT_EQ(r.code, 0) << r.err;
  for (const std::string& n : leftovers) EXPECT_FALSE(FileSys::NameTaken(Path(n))) << n;
  EXPECT_FALSE(FileSys::NameTaken(Path(".net.WRK.kvnew-abcd1234")));
  EXPECT_EQ(Get(restored), copied) << "a copy under a leftover's name stays";
  EXPECT_TRUE(FileSys::NameTaken(Path(linked))) << "a leftover with a second name stays";
  EXPECT_EQ(Get(inProgress), "half a save") << "the save in progress elsewhere stays";
  for (const std::string& n : others) EXPECT_EQ(Get(n), "someone else's") << n;
  EXPECT_TRUE(FileSys::NameTaken(Path(".net.CFG.kvtmp-2-dir12345")));

  // Once the other program has ended, its file is a leftover like the rest.
  close(hold[1]);
  EXPECT_EQ(WaitFor(holder), 0);
  close(hold[0]);
  r = RunCli(LearnArgs("0.50"));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(FileSys::NameTaken(Path(inProgress)));
}

// A run that waits for the lock says so on standard error, and a signal
// ends the wait cleanly.
TEST_F(CliConcurrencyTest, ARunWaitingForTheLockCanBeEndedBySigterm) {
  Put("net.CFG", XorConfig());
  Put("net.WRK", XorWork());
  const std::string start = Get("net.CFG");
  BaseLock::Holder other;
  ASSERT_EQ(BaseLock::Acquire(other.lock, base, false), BaseLock::Outcome::Held);
  const pid_t pid = Spawn(LearnArgs("0.50"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the run must wait for the lock";
  kill(pid, SIGTERM);
  status = WaitFor(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 143) << status;
  EXPECT_EQ(Get("net.CFG"), start);
  EXPECT_EQ(Strays(), std::vector<std::string>{});
}

// A reader of standard output or error that went away ends a run as a
// signal would (128 + SIGPIPE, every file as it was) while the run has not
// begun replacing its files; once it has, the run ends with the exit code
// of what is in place, its messages lost.
TEST_F(CliConcurrencyTest, AClosedPipeEndsARunOnlyBeforeItsFilesAreReplaced) {
  Put("in.csv", "a,b,y,comment\n0,1,1,eins\n1,1,0,zwei\n");
  std::filesystem::create_directory(Path("out"));
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool outToo;
    bool replaced;
  };
  const Case cases[] = {
      {"learn", {"learn", base, "--passes", "5", "--rate", "0.5", "--table", table}, false, true},
      {"learn --errors",
       {"learn", base, "--passes", "5", "--rate", "0.5", "--table", table, "--errors",
        Path("e.csv")},
       false,
       true},
      {"work", {"work", base, "--table", table}, false, true},
      {"import", {"import", base, "--csv", Path("in.csv")}, false, true},
      {"new", {"new", base, "--inputs", "2", "--hidden", "3", "--force"}, false, true},
      {"code", {"code", base, "--name", "n", "-o", Path("out"), "--table", table}, false, true},
      {"learn, curve on standard output",
       {"learn", base, "--passes", "5", "--rate", "0.5", "--table", table},
       true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put("net.CFG", XorConfig());
    Put("net.WRK", XorWork());
    std::filesystem::remove(Path("out/n.h"));
    std::filesystem::remove(Path("out/n.c"));
    const auto before = Snapshot(dir);
    const int status = WaitFor(SpawnWithoutReader(c.args, c.outToo));
    if (c.replaced) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_NE(Changes(before, Snapshot(dir)), "");
    } else {
      EXPECT_TRUE((WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGPIPE) ||
                  (WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE))
          << status;
      EXPECT_EQ(Changes(before, Snapshot(dir)), "");
    }
    for (const std::string& n : FilesTest::Entries(dir)) EXPECT_FALSE(IsTempOfBase(n)) << n;
  }
}

// Two code runs that write the same pair take turns: one that finds the
// pair being written waits (and says so) until the other is done, so the
// header of one never ends beside the source of the other. The lock of the
// pair is that of its source, or of its folder while there is none.
TEST_F(CliConcurrencyTest, ACodeRunWaitsWhileAnotherWritesTheSamePair) {
  Put("net.CFG", XorConfig());
  std::filesystem::create_directory(Path("out"));
  const std::string cPath = Path("out/xor.c");
  struct Case {
    const char* what;
    bool pairThere;
  };
  for (const Case& c : {Case{"a new pair", false}, Case{"a pair replaced", true}}) {
    SCOPED_TRACE(c.what);
    if (c.pairThere) {
      Put("out/xor.h", "old header");
      Put("out/xor.c", "old source");
    }
    FileSys::Handle other = FileSys::NoHandle;
    ASSERT_EQ(FileSys::LockBase(cPath, false, &other), FileSys::LockResult::Held);
    const std::string errPath = Path("code.err");
    const pid_t pid =
        Spawn({"code", base, "--name", "xor", "-o", Path("out"), "--table", table, "--force"}, -1,
              errPath);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the run must wait for the pair";
    EXPECT_EQ(Get("out/xor.h"), c.pairThere ? "old header" : "");
    EXPECT_EQ(Get("out/xor.c"), c.pairThere ? "old source" : "");
    FileSys::UnlockBase(other);
    status = WaitFor(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(Get("code.err")
                  .find(cPath + " wird gerade von einem anderen Lauf geschrieben; "
                                "warte, bis er fertig ist ..."),
              std::string::npos)
        << Get("code.err");
    EXPECT_NE(Get("out/xor.h").find("xor_work"), std::string::npos);
    EXPECT_NE(Get("out/xor.c").find("xor_work"), std::string::npos);
  }
}

}  // namespace

namespace {

// A process that takes the lock of `base` and stops itself (as Ctrl-Z or
// SIGSTOP would leave a run); it is stopped when this returns.
pid_t StoppedHolder(const std::string& base) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    BaseLock::Lock lock;
    if (BaseLock::Acquire(lock, base, false) != BaseLock::Outcome::Held) _exit(1);
    raise(SIGSTOP);
    _exit(0);
  }
  int status = 0;
  while (waitpid(pid, &status, WUNTRACED) < 0 && errno == EINTR) {
  }
  EXPECT_TRUE(WIFSTOPPED(status)) << status;
  return pid;
}

TEST_F(CliConcurrencyTest, ABoundedWaitForAStoppedHolderNamesItAndChangesNothing) {
  Put("net.CFG", XorConfig());
  Put("net.WRK", XorWork());
  Put("in.csv", "a,b,y,comment\n0,1,1,x\n");
  const pid_t holder = StoppedHolder(base);
  const std::string named = "(Prozess " + std::to_string(holder) + ", angehalten)";
  const auto before = Snapshot(dir);
  struct Case {
    std::vector<std::string> args;
    const char* wait;
  };
  const Case cases[] = {
      {LearnArgs("0.50"), "0.3"},
      {{"work", base, "--table", table}, "0.2"},
      {{"import", base, "--csv", Path("in.csv")}, "0.2"},
      {{"new", base, "--force"}, "0"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--wait", c.wait});
    SCOPED_TRACE(args[0] + " --wait " + c.wait);
    const auto start = std::chrono::steady_clock::now();
    const Result r = RunCli(args);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find(std::string("net ist nach ") + c.wait +
                         " Sekunden noch von einem anderen Lauf gesperrt " + named +
                         "; es wird nichts geschrieben"),
              std::string::npos)
        << r.err;
    EXPECT_GE(took, std::atof(c.wait));
    EXPECT_LT(took, std::atof(c.wait) + 5);
    EXPECT_EQ(Snapshot(dir), before);
  }
  // A wait without end says whom it waits for.
  const std::string errPath = Path("err.txt");
  const int devNull = ::open("/dev/null", O_RDONLY);
  const pid_t waiting = Spawn(LearnArgs("0.50"), devNull, errPath);
  ::close(devNull);
  for (int i = 0; i < 200 && Get("err.txt").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_NE(Get("err.txt").find("net wird gerade von einem anderen Lauf benutzt " + named +
                                "; warte, bis er fertig ist ..."),
            std::string::npos)
      << Get("err.txt");
  int status = 0;
  EXPECT_EQ(waitpid(waiting, &status, WNOHANG), 0) << "the run must wait for the lock";
  // Once the holder is gone, the waiting run and a bounded one go ahead.
  kill(holder, SIGKILL);
  WaitFor(holder);
  status = WaitFor(waiting);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::vector<std::string> again = LearnArgs("0.50");
  again.insert(again.end(), {"--wait", "5"});
  EXPECT_EQ(RunCli(again).code, 0);
}

TEST_F(CliConcurrencyTest, ImportReadsItsInputBeforeItLocksTheBase) {
  Put("net.CFG", XorConfig());
  Put("net.WRK", XorWork());
  int feed[2];
  ASSERT_EQ(pipe2(feed, O_CLOEXEC), 0);
  const pid_t import = Spawn({"import", base, "--csv", "-"}, feed[0], Path("err.txt"));
  ::close(feed[0]);
  ASSERT_GT(import, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // While import waits for its input, another run has the base.
  std::vector<std::string> learn = LearnArgs("0.50");
  learn.insert(learn.end(), {"--wait", "2"});
  const Result r = RunCli(learn);
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string learned = Get("net.CFG");
  const std::string csv = "a,b,y,comment\n0,1,1,getippt\n";
  ASSERT_EQ(::write(feed[1], csv.data(), csv.size()), static_cast<ssize_t>(csv.size()));
  ::close(feed[1]);
  const int status = WaitFor(import);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << Get("err.txt");
  EXPECT_EQ(Get("net.CFG"), learned);
  EXPECT_NE(Get("net.WRK").find("getippt"), std::string::npos);
}

}  // namespace
