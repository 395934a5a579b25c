// The monkey: the whole program on the scripted console, fed long random key
// sequences (every key code, extended keys with their scan codes, digits,
// letters, the menu hot keys, J and N, Escape, Enter) from many seeds. A
// run that ends normally is started again on the same folder with the keys
// that are left, as a user would. Each seed runs in a child process with a
// watchdog, so a crash, a sanitizer report or a loop that no longer reads
// keys is caught and named by its seed. After every run each file in the
// folder must be one the program writes (.CFG or .WRK, no temporary file)
// and read back with result 0.
//
// KELVARON_MONKEY_SEEDS and KELVARON_MONKEY_KEYS change the amount;
// KELVARON_MONKEY_SEED=n runs only seed n, in this process (for debugging).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/hardening/HardeningSupport.h"

namespace hard {
namespace {

int EnvNumber(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}

// A random key sequence of about `count` keys. The slash is left out (also
// as a scan code, which the line editor takes as a character): typed into a
// file name it would let the monkey write outside its folder.
std::string MonkeyKeys(unsigned seed, int count) {
  std::mt19937 rng(seed * 2654435761u + 12345u);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const std::string hot = "EPLASDNBepla";
  const uint8_t scans[] = {0x48, 0x50, 0x4B, 0x4D, 0x49, 0x51, 0x47, 0x4F, 0x52, 0x53,
                           0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44};
  std::string keys;
  while (static_cast<int>(keys.size()) < count) {
    const int r = pick(100);
    if (r < 22) {
      keys += hot[static_cast<size_t>(pick(static_cast<int>(hot.size())))];
    } else if (r < 36) {
      keys += '\r';
    } else if (r < 45) {
      keys += '\x1b';
    } else if (r < 57) {
      keys += '\0';
      keys += static_cast<char>(scans[pick(sizeof scans)]);
    } else if (r < 59) {
      int scan = pick(256);  // any scan code
      if (scan == '/') scan = 0x2E;
      keys += '\0';
      keys += static_cast<char>(scan);
    } else if (r < 66) {
      keys += "JNjn"[pick(4)];
    } else if (r < 75) {
      keys += static_cast<char>('0' + pick(10));
    } else if (r < 82) {
      keys += static_cast<char>(pick(2) ? 'a' + pick(26) : 'A' + pick(26));
    } else if (r < 86) {
      keys += '\b';
    } else if (r < 89) {
      keys += " .-"[pick(3)];
    } else {
      int c = 1 + pick(255);  // every other code
      if (c == '/') c = '\\';
      keys += static_cast<char>(c);
    }
  }
  return keys;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Every file in the current folder is the table or a file the program
// writes, and reads back whole. Counts the files read.
std::string CheckFolder(int& filesRead) {
  for (const std::string& name : Entries(".")) {
    if (name == "STANDARD.FKT") continue;
    if (!EndsWith(name, ".CFG") && !EndsWith(name, ".WRK")) return "stray file \"" + name + "\"";
  }
  for (const std::string& name : Entries(".")) {
    if (EndsWith(name, ".CFG")) {
      NetGlobals::Reset();
      NetEngine::Reset();
      if (ReadConfig(name) != FileDone) return "unreadable configuration file \"" + name + "\"";
      ++filesRead;
      const std::string work = name.substr(0, name.size() - 4) + ".WRK";
      if (Exists(work)) {
        PatternStore::Reset();
        if (ReadWork(work) != FileDone)
          return "work file \"" + work + "\" does not fit its network";
        ++filesRead;
      }
    } else if (EndsWith(name, ".WRK") && !Exists(name.substr(0, name.size() - 4) + ".CFG")) {
      NetGlobals::Reset();
      NetGlobals::CellCount = MaxCells;
      PatternStore::Reset();
      if (ReadWork(name) != FileDone) return "unreadable work file \"" + name + "\"";
      ++filesRead;
    }
  }
  return "";
}

// Texts of the screens and questions the monkey should reach.
const std::vector<std::string> Places = {"Durchschnittlicher Fehler",
                                         "Davon bearbeitet",
                                         "Lernwiederholungen",
                                         "Lernfaktor",
                                         "EditorMenue",
                                         "Uebersicht. Weiter mit ESC",
                                         "Muster loeschen ?",
                                         "Muster einfuegen",
                                         "Netzwerk-Konfiguration",
                                         "Namen der Eingabezellen",
                                         "Abspeichern",
                                         "nicht gesichert. Sichern",
                                         "DateiNamen aendern",
                                         "Bitte den Namen der neuen Datei",
                                         "FEHLER beim",
                                         "Kelvaron verlassen",
                                         "Noch einmal versuchen"};

struct SeedResult {
  unsigned reached = 0;  // bit k: Places[k] was seen
  long keys = 0;         // keys read by the program
  int runs = 0;          // program runs
  int files = 0;         // files read back
  int rescues = 0;       // termination hooks called at the end
  std::string problem;
};

// One seed in the current process, in a fresh folder below the current one.
SeedResult RunSeed(unsigned seed, int keyCount) {
  SeedResult res;
  const std::string folder = "seed" + std::to_string(seed);
  RemoveTree(folder);
  mkdir(folder.c_str(), 0700);
  if (chdir(folder.c_str()) != 0) {
    res.problem = "no folder";
    return res;
  }
  // Most seeds start on the example; some without a work file, some with a
  // base name that has no files yet (the configuration dialog), some on the
  // largest network with 20 patterns.
  const unsigned variant = seed % 6;
  if (variant == 5) {
    WriteBigExample("KelvaSTD");
  } else {
    WriteExample("KelvaSTD", variant != 1);
  }
  std::vector<std::string> args;
  if (variant == 0) args = {"Neu"};

  const std::string keys = MonkeyKeys(seed, keyCount);
  size_t pos = 0;
  while (pos < keys.size() && res.problem.empty()) {
    Main::Reset();
    // One key at a time; every 16th key the screen is looked at to see
    // which parts of the program the monkey reached.
    StartDriven([&]() -> std::string {
      if (pos >= keys.size()) {
        // The keys are used up while the program waits: end it as a
        // termination signal would, rescue included.
        if (Console::TerminationHook != nullptr) {
          const int err = dup(STDERR_FILENO);
          if (std::freopen("/dev/null", "w", stderr) != nullptr) {
            Console::TerminationHook(SIGTERM);
            std::fflush(stderr);
          }
          dup2(err, STDERR_FILENO);
          close(err);
          ++res.rescues;
        }
        return "";
      }
      if (pos % 16 == 0) {
        const std::string screen = TestConsole::Dump();
        for (size_t k = 0; k < Places.size(); ++k) {
          if (screen.find(Places[k]) != std::string::npos) res.reached |= 1u << k;
        }
      }
      return std::string(1, keys[pos++]);
    });
    // Every third seed saves on a failing disk: one write of each run, or
    // every write from one on, fails (a save is one write, so the failing
    // one is among the first three saves).
    if (seed % 3 == 2) {
      FaultFiles::FaultPlan plan;
      plan.failOp = FaultFiles::FaultOp::Write;
      plan.failKind = pos % 2 ? FaultFiles::FaultKind::Enospc : FaultFiles::FaultKind::Short;
      plan.failAt = 1 + static_cast<long>((seed * 7 + pos) % 3);
      plan.persistent = (seed / 3) % 2 == 1;
      FaultFiles::SetFaults(plan);
    }
    std::string message;
    const int code = RunProgram(args, &message);
    FaultFiles::SetFaults({});
    res.keys += KeysRead();
    ++res.runs;
    args.clear();
    // On a failing disk unsaved work may be lost, which the exit code says.
    const bool lostOnFailingDisk = code == Main::ExitWriteFailed && seed % 3 == 2;
    if (code != -1 && code != 0 && !lostOnFailingDisk) {
      res.problem = "exit code " + std::to_string(code) + " after key " + std::to_string(pos) +
                    " (" + message + ")\n" + TestConsole::Dump();
      break;
    }
    const std::string folderProblem = CheckFolder(res.files);
    if (!folderProblem.empty()) {
      res.problem = folderProblem + " after key " + std::to_string(pos);
      break;
    }
    if (code == -1 || KeysRead() == 0) break;
  }
  Main::Reset();
  if (chdir("..") != 0) res.problem = "chdir";
  RemoveTree(folder);
  return res;
}

TEST(MonkeyTest, RandomKeysNeverCrashHangOrLeaveAnUnreadableFile) {
  TempCwd cwd;
  ASSERT_FALSE(cwd.dir.empty());
  const int seeds = EnvNumber("KELVARON_MONKEY_SEEDS", 300);
  const int keyCount = EnvNumber("KELVARON_MONKEY_KEYS", 3000);
  const int only = EnvNumber("KELVARON_MONKEY_SEED", -1);
  if (only >= 0) {
    const SeedResult r = RunSeed(static_cast<unsigned>(only), keyCount);
    EXPECT_EQ(r.problem, "") << "seed " << only;
    std::printf("[ monkey ] seed %d: %ld keys, %d runs, %d files read back\n", only, r.keys, r.runs,
                r.files);
    return;
  }

  long keys = 0;
  int runs = 0, files = 0, rescues = 0;
  std::vector<int> seen(Places.size(), 0);
  double slowest = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int seed = 0; seed < seeds; ++seed) {
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    std::fflush(nullptr);
    const auto seedStart = std::chrono::steady_clock::now();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipefd[0]);
      alarm(30);  // a run that stops reading keys ends here
      const SeedResult r = RunSeed(static_cast<unsigned>(seed), keyCount);
      const std::string line = std::to_string(r.keys) + " " + std::to_string(r.runs) + " " +
                               std::to_string(r.files) + " " + std::to_string(r.rescues) + " " +
                               std::to_string(r.reached) + " " + r.problem;
      if (write(pipefd[1], line.data(), line.size()) < 0) _exit(3);
      close(pipefd[1]);
      _exit(r.problem.empty() ? 0 : 1);
    }
    close(pipefd[1]);
    std::string line;
    char buf[4096];
    for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;)
      line.append(buf, static_cast<size_t>(n));
    close(pipefd[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - seedStart).count();
    slowest = std::max(slowest, took);
    if (WIFSIGNALED(status)) {
      ADD_FAILURE() << "seed " << seed << ": killed by signal " << WTERMSIG(status)
                    << (WTERMSIG(status) == SIGALRM ? " (no end within 30 s: endless loop?)" : "")
                    << "; replay with KELVARON_MONKEY_SEED=" << seed;
      continue;
    }
    long k = 0;
    int r = 0, f = 0, resc = 0;
    unsigned places = 0;
    char problem[4096] = {};
    std::sscanf(line.c_str(), "%ld %d %d %d %u %4095[^\x01]", &k, &r, &f, &resc, &places, problem);
    rescues += resc;
    for (size_t p = 0; p < Places.size(); ++p) seen[p] += (places >> p) & 1u;
    keys += k;
    runs += r;
    files += f;
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "seed " << seed << ": " << problem << "\nreplay with KELVARON_MONKEY_SEED=" << seed;
  }
  const double total =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "[ monkey ] %d seeds, %ld keys read, %d program runs, %d files read back, "
      "%d rescues, %.1f s (slowest seed %.2f s)\n",
      seeds, keys, runs, files, rescues, total, slowest);
  std::printf("[ monkey ] seeds that reached:");
  for (size_t p = 0; p < Places.size(); ++p) std::printf(" \"%s\" %d", Places[p].c_str(), seen[p]);
  std::printf("\n");
  EXPECT_GT(keys, static_cast<long>(seeds) * keyCount / 2)
      << "the program read too few of the keys";
}

}  // namespace
}  // namespace hard
