#include "app/CliSweep.h"

#include <errno.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "app/Runs.h"
#include "app/SweepLanes.h"
#include "base/Hundredths.h"
#include "files/PatternStore.h"
#include "files/SweepSvg.h"
#include "network/NetEngine.h"
#include "network/NetGlobals.h"
#include "network/NetSetup.h"
#include "network/RandomGen.h"

namespace Cli {

namespace {

const char* const SweepHelp =
    "Aufruf: kelvaron-cli sweep BASE --rates A:B:SCHRITT --passes N\n"
    "                          [--from A --to B] [--until E] [--within D]\n"
    "                          [--test A:B] [--seeds A:B [--weights X:Y]]\n"
    "                          [--jobs J] [--table DATEI] [--svg DATEI.svg]\n"
    "\n"
    "Derselbe Lernlauf wie bei learn, von denselben Anfangsgewichten aus, fuer\n"
    "jeden Lernfaktor von A bis B im Abstand SCHRITT, auf bis zu J Prozessoren\n"
    "zugleich. Wo es schneller ist, rechnen bis zu 16 Laeufe nebeneinander in\n"
    "einem Prozess, bei mehr Laeufen auf mehreren Prozessoren mehrere solche\n"
    "Prozesse zugleich. Jedes Ergebnis ist bitgenau das von kelvaron-cli\n"
    "learn mit diesem Lernfaktor. Keine Datei wird geaendert, ausser dem Bild\n"
    "von --svg.\n"
    "\n"
    "  --rates A:B:SCHRITT  Lernfaktoren wie bei learn (0.00 .. 9.99), A <= B,\n"
    "                 SCHRITT mindestens 0.01, z. B. 0.10:1.00:0.10\n"
    "  --passes N     Lernwiederholungen je Lernfaktor, 0 .. 65535\n"
    "  --from A       erstes Muster (Vorgabe 1)\n"
    "  --to B         letztes Muster (Vorgabe: das letzte der Arbeitsdatei)\n"
    "  --until E      ein Lauf endet nach dem ersten Durchgang, dessen\n"
    "                 durchschnittlicher Fehler (wie angezeigt) hoechstens E ist\n"
    "                 (wie bei learn --until)\n"
    "  --within D     ein Lauf endet nach dem ersten Durchgang, nach dem jede\n"
    "                 Ausgabe der Lernmuster hoechstens D vom Sollwert liegt\n"
    "                 (wie bei learn --within)\n"
    "  --test A:B     nach dem letzten Durchgang die Muster A bis B arbeiten,\n"
    "                 ohne etwas zu aendern: drei Spalten mehr (wie bei learn)\n"
    "  --seeds A:B    jeder Lauf nicht von den Gewichten aus BASE.CFG, sondern\n"
    "                 von den Anfangsgewichten, die new --seed N mit den\n"
    "                 Zellenzahlen von BASE.CFG gibt, fuer jedes N von A bis B\n"
    "                 (0 .. 9999) und jeden Lernfaktor: jedes Paar eine Zeile\n"
    "                 mit der Spalte seed nach rate, bitgenau new --seed N\n"
    "                 (--weights X:Y) und dann learn\n"
    "  --weights X:Y  (nur mit --seeds) die Anfangsgewichte wie bei new\n"
    "                 --weights, z. B. -0.50:0.50 (Vorgabe 0.00:0.99)\n"
    "  --jobs J       hoechstens J Laeufe (oder Prozesse mit Laeufen\n"
    "                 nebeneinander) rechnen zugleich (Vorgabe und\n"
    "                 Obergrenze: die Zahl der Prozessoren); die uebrigen\n"
    "                 warten und wechseln sich alle 10 ms mit ihnen ab, so\n"
    "                 dass alle Laeufe gleich schnell vorankommen\n"
    "  --table DATEI  Transfertabelle (Vorgabe wie bei learn)\n"
    "  --svg DATEI    dazu ein Bild (SVG): ueber den Lernfaktoren die Kurven\n"
    "                 von error und mse des letzten Durchgangs; mit --seeds eine\n"
    "                 Farbtafel, eine Zelle je Paar aus Lernfaktor und Seed,\n"
    "                 gefaerbt nach mse des letzten Durchgangs (gruen das\n"
    "                 kleinste, rot das groesste), mit Skala; nicht \"-\"\n"
    "\n"
    "Ausgabe: CSV mit der Kopfzeile \"rate,passes,error,until,mse,maxdev,within\"\n"
    "(mit --test dazu \"test_error,test_mse,test_maxdev\") und einer Zeile je\n"
    "Lernfaktor: der Lernfaktor, die gelaufenen Durchgaenge, der Fehler des\n"
    "letzten Durchgangs, der Durchgang, in dem --until erreicht wurde (leer,\n"
    "wenn nicht), mse und maxdev des letzten Durchgangs (wie bei learn) und\n"
    "der Durchgang, nach dem --within galt (leer, wenn nicht). Ist die\n"
    "Standardausgabe ein Terminal, folgt der beste Lernfaktor (mit --seeds\n"
    "das beste Paar); ist die Standardfehlerausgabe eines, zeigt sie den\n"
    "Fortschritt. Hinterlaesst ein Lauf ein Gewicht nahe der Grenze der\n"
    "Rechnung, warnt sweep (wie learn).\n"
    "\n"
    "Rueckgabewert: 0 Erfolg, 1 falscher Aufruf, 2 eine Datei fehlt oder ist\n"
    "nicht lesbar, oder ein Lauf konnte nicht zu Ende gerechnet werden.\n";

const OptionRule SweepOptions[] = {{"--rates", true}, {"--passes", true},  {"--from", true},
                                   {"--to", true},    {"--until", true},   {"--jobs", true},
                                   {"--table", true}, {"--within", true},  {"--test", true},
                                   {"--seeds", true}, {"--weights", true}, {"--svg", true}};

// What one factor's run gave; passed from a child through a pipe.
struct Outcome {
  uint16_t passes = 0;   // passes run
  Fixed last = 0;        // average error of the last pass run
  uint16_t reached = 0;  // pass at which --until was reached, 0 when not
  uint16_t within = 0;   // pass after which --within held, 0 when not
  int64_t mse = 0;       // of the last pass run, hundredths
  int32_t maxdev = 0;    // of the last pass run, hundredths
  Fixed testError = 0;   // --test: the test patterns after the last pass
  int64_t testMse = 0;
  int32_t testMaxdev = 0;
  // The weight of largest magnitude the run left, and its connection (0, 0
  // when there is none).
  Fixed largest = 0;
  uint16_t largestFrom = 0, largestTo = 0;
};

struct Sweep {
  uint16_t from = 1, to = 0, passes = 0;
  // --until as learn takes it: the largest shown error (in hundredths) that
  // ends a run; negative without --until.
  long target = -1;
  // --within as learn takes it, negative without.
  long within = -1;
  // --test A:B, testFrom 0 without.
  uint16_t testFrom = 0, testTo = 0;
  // --seeds: each run from the first weights of its seed, as new makes
  // them with these first weights; else from the weights of BASE.CFG.
  bool seeded = false;
  NetSetup::FirstWeights weights;
};

// One run of the sweep: its factor and, with --seeds, its seed.
struct Job {
  Fixed factor = 0;
  uint16_t seed = 0;
};

// The first weights of the job's seed in place of those loaded (with
// --seeds; else nothing changes): the network new --seed makes with the
// counts of BASE.CFG.
void SetUpJob(const Sweep& sweep, const Job& job) {
  if (!sweep.seeded) return;
  RandomGen::Reset();
  NetSetup::NewNetwork(NetGlobals::InputCount, NetGlobals::HiddenCount(), NetGlobals::OutputCount,
                       job.seed, sweep.weights);
}

// The hooks' view of a running factor.
struct Watch {
  const Sweep* sweep = nullptr;
  Outcome outcome;
  bool stop = false;
};

void PassDeviations(void* context, uint16_t, const Runs::Deviations& d) {
  Watch& watch = *static_cast<Watch*>(context);
  watch.outcome.mse = Runs::MeanSquareHundredths(d);
  watch.outcome.maxdev = d.largest;
}

void PassEnds(void* context, uint16_t pass, Fixed average) {
  Watch& watch = *static_cast<Watch*>(context);
  watch.outcome.passes = pass;
  watch.outcome.last = average;
  const long shown = average < 0 ? -static_cast<long>(average) : average;  // as ErrorText
  if (watch.sweep->target >= 0 && shown <= watch.sweep->target) {
    watch.outcome.reached = pass;
    watch.stop = true;
  }
  if (watch.sweep->within >= 0 &&
      Runs::CheckRange(watch.sweep->from, watch.sweep->to).deviations.largest <=
          watch.sweep->within) {
    watch.outcome.within = pass;
    watch.stop = true;
  }
}

// What the outcome of a run takes from the weights it left: the test
// patterns worked with them, their largest weight.
void FinishRun(const Sweep& sweep, Outcome& o) {
  if (sweep.testFrom > 0) {
    const Runs::RangeCheck check = Runs::CheckRange(sweep.testFrom, sweep.testTo);
    o.testError = check.error;
    o.testMse = Runs::MeanSquareHundredths(check.deviations);
    o.testMaxdev = check.deviations.largest;
  }
  LargestWeight(o.largestFrom, o.largestTo, o.largest);
}

// The run of one job on the network as it is now, from its seed's weights
// with --seeds (it changes the weights).
Outcome RunJob(const Sweep& sweep, const Job& job) {
  SetUpJob(sweep, job);
  const Fixed factor = job.factor;
  Watch watch;
  watch.sweep = &sweep;
  Runs::LearnHooks hooks;
  hooks.context = &watch;
  hooks.passEnds = PassEnds;
  hooks.passDeviations = PassDeviations;
  hooks.stop = &watch.stop;
  Runs::LearnPasses(sweep.from, sweep.to, sweep.passes, factor, hooks);
  FinishRun(sweep, watch.outcome);
  return watch.outcome;
}

// The runs of a sweep as they are started: tasks of one run each (a
// process per run), or of a group of up to 16 runs side by side in lanes.
struct Plan {
  bool lanes = false;
  size_t jobs = 0;
  // With lanes, task t is the jobs order[starts[t] .. starts[t + 1] - 1];
  // else both are empty and task t is job t.
  std::vector<size_t> order;
  std::vector<size_t> starts;
  size_t Tasks() const { return lanes ? starts.size() - 1 : jobs; }
  size_t Size(size_t t) const { return lanes ? starts[t + 1] - starts[t] : 1; }
  size_t Job(size_t t, size_t i) const { return lanes ? order[starts[t] + i] : t; }
};

// A task for every job.
Plan OneEach(size_t jobs) {
  Plan plan;
  plan.jobs = jobs;
  return plan;
}

// The jobs in groups for the lanes: ordered by seed (the factors of one
// seed together, so that a group needs few seeds' first weights), cut into
// the groups of SweepLanes::GroupSizes.
Plan InGroups(const std::vector<Job>& jobs) {
  Plan plan;
  plan.lanes = true;
  plan.jobs = jobs.size();
  for (size_t k = 0; k < jobs.size(); ++k) plan.order.push_back(k);
  std::stable_sort(plan.order.begin(), plan.order.end(),
                   [&jobs](size_t a, size_t b) { return jobs[a].seed < jobs[b].seed; });
  plan.starts.push_back(0);
  for (const size_t size : SweepLanes::GroupSizes(jobs.size()))
    plan.starts.push_back(plan.starts.back() + size);
  return plan;
}

// The runs of task t of the plan side by side in lanes (SweepLanes; no
// --within), each from the weights as loaded or, with --seeds, from its
// seed's first weights; out[i] := the outcome of the task's i-th job. With
// --seeds the network is left with a seed's weights.
void RunGroup(const Sweep& sweep, const std::vector<Job>& jobs, const Plan& plan, size_t t,
              Outcome* out) {
  struct Group {
    const Sweep* sweep;
    const std::vector<Job>* jobs;
    const Plan* plan;
    size_t t;
    Outcome* out;
    std::vector<SweepLanes::Outcome> runs;
    long seed;                                  // with --seeds, the seed of `weights`
    Fixed weights[MaxCells + 1][MaxCells + 1];  // its first weights
  };
  static Group group;
  group = Group{&sweep, &jobs, &plan, t, out, {}, -1, {}};
  std::vector<Fixed> factors;
  for (size_t i = 0; i < plan.Size(t); ++i) factors.push_back(jobs[plan.Job(t, i)].factor);
  if (sweep.seeded) {
    // The connections of a new network with the counts loaded, and the
    // first seed's weights.
    const Job& job = jobs[plan.Job(t, 0)];
    SetUpJob(sweep, job);
    std::memcpy(group.weights, NetEngine::Weights, sizeof group.weights);
    group.seed = job.seed;
  }
  auto finished = [](void* context, size_t i) {
    Group& g = *static_cast<Group*>(context);
    const SweepLanes::Outcome& run = g.runs[i];
    Outcome& o = g.out[i];
    o = Outcome{};
    o.passes = run.passes;
    o.last = run.last;
    o.reached = run.reached;
    o.mse = Runs::MeanSquareHundredths(run.deviations);
    o.maxdev = run.deviations.largest;
    FinishRun(*g.sweep, o);
  };
  // Each seed's first weights made once for the group (its jobs are in
  // the order of their seeds).
  auto first = [](void* context, size_t i) {
    Group& g = *static_cast<Group*>(context);
    const Job& job = (*g.jobs)[g.plan->Job(g.t, i)];
    if (job.seed != g.seed) {
      SetUpJob(*g.sweep, job);
      std::memcpy(g.weights, NetEngine::Weights, sizeof g.weights);
      g.seed = job.seed;
    } else {
      std::memcpy(NetEngine::Weights, g.weights, sizeof g.weights);
    }
  };
  SweepLanes::Run(sweep.from, sweep.to, sweep.passes, sweep.target, factors, group.runs, finished,
                  &group, sweep.seeded ? +first : nullptr);
}

// Task t of the plan in this process, the network put back afterwards:
// out[i] := the outcome of the task's i-th job.
void RunTaskHere(const Sweep& sweep, const std::vector<Job>& jobs, const Plan& plan, size_t t,
                 Outcome* out) {
  static Fixed saved[MaxCells + 1][MaxCells + 1];
  static bool connected[MaxCells + 1][MaxCells + 1];
  std::memcpy(saved, NetEngine::Weights, sizeof saved);
  std::memcpy(connected, NetEngine::Connected, sizeof connected);
  if (plan.lanes)
    RunGroup(sweep, jobs, plan, t, out);
  else
    out[0] = RunJob(sweep, jobs[plan.Job(t, 0)]);
  std::memcpy(NetEngine::Weights, saved, sizeof saved);
  std::memcpy(NetEngine::Connected, connected, sizeof connected);
}

// The processors this process may run on, by number; empty when the
// system does not tell.
std::vector<int> ProcessorList() {
  std::vector<int> list;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return list;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) list.push_back(cpu);
  return list;
}

// How many processors this process may run on.
size_t Processors(const std::vector<int>& list) {
  if (!list.empty()) return list.size();
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<size_t>(online) : 1;
}

// The slice of processor time after which the runs that compute hand over
// to the runs that wait: 10 ms. Long against what a hand-over costs (a
// SIGSTOP and a SIGCONT of a few microseconds each, a child's small
// working set warmed again), so well under 1 % goes to it; short against
// a run (a few tenths of a second on a large network), so that runs which
// share the processors end within a slice or two of each other. The
// environment variable KELVARON_SWEEP_SLICE_US (microseconds, 100 ..
// 1000000) sets another slice: the tests' runs are far shorter than 10 ms.
long SliceMicroseconds() {
  const long standard = 10000;
  const char* text = std::getenv("KELVARON_SWEEP_SLICE_US");
  if (text == nullptr) return standard;
  char* end = nullptr;
  errno = 0;
  const long us = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || us < 100 || us > 1000000) return standard;
  return us;
}

long long NowMicroseconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// The signal (SIGINT, SIGTERM, SIGHUP or SIGQUIT) that came while children
// were alive, 0 when none.
volatile sig_atomic_t Ending = 0;

extern "C" void NoteEnding(int signal) { Ending = signal; }

const int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// While a sweep's children are alive, the signals that end the program are
// taken only while the parent waits, so that it ends every child first,
// held ones too (a held child would sleep through anything but SIGKILL);
// and SIGCHLD is at its default, so that every child is reaped here.
class SignalScope {
 public:
  void Enter() {
    Ending = 0;
    sigset_t ending;
    sigemptyset(&ending);
    for (size_t k = 0; k < std::size(EndingSignals); ++k) {
      sigaction(EndingSignals[k], nullptr, &old_[k]);
      sigaddset(&ending, EndingSignals[k]);
      // A signal the caller ignores (nohup) stays ignored.
      if (old_[k].sa_handler == SIG_IGN) continue;
      struct sigaction act {};
      act.sa_handler = NoteEnding;
      sigemptyset(&act.sa_mask);
      sigaction(EndingSignals[k], &act, nullptr);
    }
    struct sigaction child {};
    child.sa_handler = SIG_DFL;
    sigemptyset(&child.sa_mask);
    sigaction(SIGCHLD, &child, &oldChild_);
    sigprocmask(SIG_BLOCK, &ending, &oldMask_);
    waitMask_ = oldMask_;
    for (int s : EndingSignals) sigdelset(&waitMask_, s);
  }
  // The caller's handlers and mask again (in the parent when no child is
  // alive, in a child before its run).
  void Leave() {
    for (size_t k = 0; k < std::size(EndingSignals); ++k)
      sigaction(EndingSignals[k], &old_[k], nullptr);
    sigaction(SIGCHLD, &oldChild_, nullptr);
    sigprocmask(SIG_SETMASK, &oldMask_, nullptr);
  }
  // The mask while waiting: the ending signals come through.
  const sigset_t* WaitMask() const { return &waitMask_; }

 private:
  struct sigaction old_[std::size(EndingSignals)]{};
  struct sigaction oldChild_ {};
  sigset_t oldMask_{}, waitMask_{};
};

struct Child {
  pid_t pid = -1;
  int fd = -1;       // the reading end of its pipe
  size_t index = 0;  // its task
  bool held = false;
  int slot = -1;  // the processor it is bound to, -1 none
};

// The children alive, as a ring, and which of them compute: `slots` at a
// time, a window on the ring that moves on by `slots` every slice, so that
// each alive child gets the same share of processor time.
//
// When the children that compute are as many as the processors, each of
// them is bound to a processor of its own, and every slice they all move
// on to other processors: when all of them compute, the processors are
// far from equally fast (some share their core or their caches with
// others, or another program runs there; a run can take twice as long on
// one as on another), and a child that stayed on a slow one would end long after the
// others. So each child computes on each processor in turn and all of them
// advance at the processors' average pace. Left to itself, the kernel
// moves none of them, and often wakes a resumed child where another one
// still computes.
class Share {
 public:
  Share(size_t slots, const std::vector<int>& processors)
      : slots_(slots),
        processors_(processors.size() == slots && slots > 1 ? processors : std::vector<int>()) {}
  std::vector<Child>& Alive() { return alive_; }
  bool Holding() const { return alive_.size() > slots_; }
  // TRUE when the children take turns or move from processor to processor
  // every slice.
  bool Turning() const { return Holding() || (!processors_.empty() && alive_.size() > 1); }
  // The next slice.
  void Rotate() {
    if (Holding()) first_ = (first_ + slots_) % alive_.size();
    ++turn_;
  }
  // Holds every child outside the window, again on every call (a SIGCONT
  // to the whole process group, as with Ctrl-Z and fg, wakes them all),
  // and lets every child inside it compute.
  void Apply() {
    for (size_t k = 0; k < alive_.size(); ++k)
      if (!InWindow(k)) {
        kill(alive_[k].pid, SIGSTOP);
        alive_[k].held = true;
      }
    if (!processors_.empty()) Bind();
    for (size_t k = 0; k < alive_.size(); ++k)
      if (InWindow(k) && alive_[k].held) {
        kill(alive_[k].pid, SIGCONT);
        alive_[k].held = false;
      }
  }
  // A new child at place k of the ring (the window stays where it is).
  void Insert(size_t k, const Child& child) {
    k = std::min(k, alive_.size());
    alive_.insert(alive_.begin() + static_cast<long>(k), child);
    if (k < first_) ++first_;
  }
  // Takes the child at place k out of the ring; it runs on to its end.
  Child Remove(size_t k) {
    const Child child = alive_[k];
    alive_.erase(alive_.begin() + static_cast<long>(k));
    if (k < first_) --first_;
    if (first_ >= alive_.size()) first_ = 0;
    kill(child.pid, SIGCONT);
    return child;
  }

 private:
  bool InWindow(size_t k) const {
    const size_t n = alive_.size();
    return n <= slots_ || (k + n - first_) % n < slots_;
  }
  // The place of child k in the window, 0 .. slots - 1.
  size_t Place(size_t k) const {
    const size_t n = alive_.size();
    return n <= slots_ ? k : (k + n - first_) % n;
  }
  // Every child of the window on a processor of its own, this slice's.
  void Bind() {
    for (size_t k = 0; k < alive_.size(); ++k) {
      if (!InWindow(k)) continue;
      const size_t slot = (Place(k) + turn_) % processors_.size();
      Child& child = alive_[k];
      if (child.slot == static_cast<int>(slot)) continue;
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(processors_[slot], &set);
      sched_setaffinity(child.pid, sizeof set, &set);
      child.slot = static_cast<int>(slot);
    }
  }
  std::vector<Child> alive_;
  size_t slots_;
  std::vector<int> processors_;  // to bind to, empty when the children are not bound
  size_t first_ = 0;             // the first child of the window
  size_t turn_ = 0;              // the slices so far
};

// Reads the `count` outcomes a child wrote; FALSE when it did not write
// all of them.
bool ReadOutcomes(int fd, Outcome* outcomes, size_t count) {
  char* p = reinterpret_cast<char*>(outcomes);
  const size_t size = count * sizeof(Outcome);
  size_t got = 0;
  while (got < size) {
    const ssize_t n = read(fd, p + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// The child's part: the runs of task t, their outcomes into the pipe in
// the task's order.
[[noreturn]] void RunChild(const Sweep& sweep, const std::vector<Job>& jobs, const Plan& plan,
                           size_t t, int fd) {
  std::vector<Outcome> outcomes(plan.Size(t));
  if (plan.lanes)
    RunGroup(sweep, jobs, plan, t, outcomes.data());
  else
    outcomes[0] = RunJob(sweep, jobs[plan.Job(t, 0)]);
  const char* p = reinterpret_cast<const char*>(outcomes.data());
  const size_t size = outcomes.size() * sizeof(Outcome);
  size_t put = 0;
  while (put < size) {
    const ssize_t n = write(fd, p + put, size - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) _exit(1);
    put += static_cast<size_t>(n);
  }
  _exit(0);
}

// Shows "k von M" on a terminal's standard error.
void ShowProgress(bool on, size_t done, size_t total) {
  if (!on) return;
  std::fprintf(Err, "\rsweep: %zu von %zu %s fertig", done, total,
               total == 1 ? "Lernfaktor" : "Lernfaktoren");
  std::fflush(Err);
}

void ClearProgressLine(bool on) {
  if (!on) return;
  std::fputs("\r\033[K", Err);
  std::fflush(Err);
}

// Every job in the lanes of this process, the groups of InGroups one after
// the other, the progress after each; afterwards the network is as loaded.
void RunInLanes(const Sweep& sweep, const std::vector<Job>& jobs, std::vector<Outcome>& outcomes,
                std::vector<bool>& ok) {
  const Plan plan = InGroups(jobs);
  const bool progress = isatty(fileno(Err)) != 0;
  outcomes.assign(jobs.size(), Outcome{});
  std::vector<Outcome> out;
  size_t done = 0;
  ShowProgress(progress, done, jobs.size());
  for (size_t t = 0; t < plan.Tasks(); ++t) {
    out.assign(plan.Size(t), Outcome{});
    RunTaskHere(sweep, jobs, plan, t, out.data());
    for (size_t i = 0; i < out.size(); ++i) outcomes[plan.Job(t, i)] = out[i];
    done += out.size();
    ShowProgress(progress, done, jobs.size());
  }
  ClearProgressLine(progress);
  ok.assign(jobs.size(), true);
}

// Runs every task of the plan (a job, or a group of jobs in lanes), each in
// a child process from the state loaded now: at most `slots` compute at
// once, up to four times as many are alive, and when more are alive than
// may compute, they take turns slice by slice; with `processors` as many
// as `slots`, each computing child is bound to one of them and moves on
// every slice. ok[k] tells whether job k's run came to its end: the runs
// of a child that failed did not.
class Runner {
 public:
  Runner(const Sweep& sweep, const std::vector<Job>& jobs, const Plan& plan, size_t slots,
         const std::vector<int>& processors, std::vector<Outcome>& outcomes, std::vector<bool>& ok)
      : sweep_(sweep),
        jobs_(jobs),
        plan_(plan),
        outcomes_(outcomes),
        ok_(ok),
        share_(slots, processors),
        alive_(share_.Alive()),
        progress_(isatty(fileno(Err)) != 0),
        aliveMax_(std::min(plan.Tasks(), 4 * slots)),
        slice_(SliceMicroseconds()),
        parent_(getpid()) {
    outcomes_.assign(jobs_.size(), Outcome{});
    ok_.assign(jobs_.size(), false);
  }

  // Takes over the signals that end the program and starts the first
  // children.
  void Begin() {
    // Nothing buffered may be written twice by the children.
    std::fflush(Out);
    std::fflush(Err);
    ShowProgress(progress_, 0, jobs_.size());
    signals_.Enter();
    Fill(0);
    share_.Apply();
  }

  // Waits for the children, slice by slice, until none is alive or a
  // signal came.
  void Wait() {
    long long turn = NowMicroseconds() + slice_;
    std::vector<pollfd> polls;
    std::vector<pid_t> ready;
    while (!alive_.empty()) {
      polls.clear();
      for (const Child& child : alive_) polls.push_back(pollfd{child.fd, POLLIN, 0});
      timespec wait{};
      const timespec* timeout = nullptr;
      if (share_.Turning()) {
        const long long left = std::max(0LL, turn - NowMicroseconds());
        wait.tv_sec = static_cast<time_t>(left / 1000000);
        wait.tv_nsec = static_cast<long>(left % 1000000) * 1000;
        timeout = &wait;
      }
      const int n = ppoll(polls.data(), polls.size(), timeout, signals_.WaitMask());
      if (Ending != 0) break;
      if (n < 0 && errno != EINTR) {
        // No wait to be had (out of memory): a slice's sleep instead.
        const timespec pause{static_cast<time_t>(slice_ / 1000000),
                             static_cast<long>(slice_ % 1000000) * 1000};
        nanosleep(&pause, nullptr);
      }
      ready.clear();
      if (n > 0)
        for (size_t k = 0; k < polls.size(); ++k)
          if (polls[k].revents != 0) ready.push_back(alive_[k].pid);
      for (const pid_t pid : ready)
        for (size_t k = 0; k < alive_.size(); ++k)
          if (alive_[k].pid == pid) {
            Finish(k);
            break;
          }
      const long long now = NowMicroseconds();
      if (now >= turn || !share_.Turning()) {
        share_.Rotate();
        turn = now + slice_;
      }
      share_.Apply();
    }
  }

  // Gives the signals back. FALSE when SIGINT, SIGTERM or SIGHUP ended
  // the sweep: every child is ended first, none left, and the signal is
  // raised again.
  bool End() {
    const int signal = Ending;
    if (signal != 0) {
      // Ended from outside: every child ends with the sweep.
      for (const Child& child : alive_) kill(child.pid, SIGKILL);
      for (const Child& child : alive_) {
        while (waitpid(child.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        close(child.fd);
      }
      alive_.clear();
    }
    ClearProgressLine(progress_);
    signals_.Leave();
    if (signal != 0) {
      raise(signal);  // the program ends as the signal says
      return false;
    }
    return true;
  }

 private:
  // The next task's child at place k of the ring; FALSE when no process
  // can be had.
  bool Start(size_t k) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t pid = fork();
    if (pid < 0) {
      close(fds[0]);
      close(fds[1]);
      return false;
    }
    if (pid == 0) {
      // Never outlive the parent, held or not: the kernel kills this child
      // when the parent ends, and a parent that ended before this line
      // shows as another parent. Only then does the child say it is ready;
      // the parent holds no child before that, since a child held before
      // it is tied to the parent's life would outlive a SIGKILL of the
      // parent, stopped for ever and keeping the parent's outputs open.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent_) _exit(1);
      const char ready = 'r';
      if (write(fds[1], &ready, 1) != 1) _exit(1);
      signals_.Leave();
      close(fds[0]);
      for (const Child& other : alive_) close(other.fd);
      RunChild(sweep_, jobs_, plan_, next_, fds[1]);
    }
    close(fds[1]);
    char ready = 0;
    ssize_t got;
    while ((got = read(fds[0], &ready, 1)) < 0 && errno == EINTR) {
    }
    if (got != 1) {
      // The child ended before it was ready: no process to be had.
      close(fds[0]);
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      return false;
    }
    share_.Insert(k, Child{pid, fds[0], next_, false});
    ++next_;
    return true;
  }

  // Children up to the bound, from place k of the ring on; when no
  // process can be had and none is alive, the task runs here.
  void Fill(size_t k) {
    while (alive_.size() < aliveMax_ && next_ < plan_.Tasks()) {
      if (Start(k)) {
        ++k;
        continue;
      }
      if (!alive_.empty()) break;  // again when a child has ended
      signals_.Leave();
      got_.assign(plan_.Size(next_), Outcome{});
      RunTaskHere(sweep_, jobs_, plan_, next_, got_.data());
      signals_.Enter();
      Take(next_, true);
      ++next_;
    }
  }

  // The outcomes of task t in got_, when its runs came to their end.
  void Take(size_t t, bool ran) {
    if (ran)
      for (size_t i = 0; i < plan_.Size(t); ++i) {
        outcomes_[plan_.Job(t, i)] = got_[i];
        ok_[plan_.Job(t, i)] = true;
      }
    done_ += plan_.Size(t);
    ShowProgress(progress_, done_, jobs_.size());
  }

  // The child at place k has written its outcomes or ended.
  void Finish(size_t k) {
    const Child child = share_.Remove(k);
    got_.assign(plan_.Size(child.index), Outcome{});
    const bool read = ReadOutcomes(child.fd, got_.data(), got_.size());
    close(child.fd);
    int status = 0;
    pid_t got;
    while ((got = waitpid(child.pid, &status, 0)) < 0 && errno == EINTR) {
    }
    Take(child.index, got == child.pid && read && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    Fill(k);
  }

  const Sweep& sweep_;
  const std::vector<Job>& jobs_;
  const Plan& plan_;
  std::vector<Outcome> got_;  // the outcomes of the task that ended last
  std::vector<Outcome>& outcomes_;
  std::vector<bool>& ok_;
  Share share_;
  std::vector<Child>& alive_;
  SignalScope signals_;
  const bool progress_;
  const size_t aliveMax_;
  const long long slice_;
  const pid_t parent_;
  size_t next_ = 0, done_ = 0;
};

// Every task of the plan in child processes (Runner). FALSE when SIGINT,
// SIGTERM or SIGHUP ended the sweep (every child ended, none left).
bool RunAll(const Sweep& sweep, const std::vector<Job>& jobs, const Plan& plan, size_t slots,
            const std::vector<int>& processors, std::vector<Outcome>& outcomes,
            std::vector<bool>& ok) {
  Runner runner(sweep, jobs, plan, std::min(slots, plan.Tasks()), processors, outcomes, ok);
  runner.Begin();
  runner.Wait();
  return runner.End();
}

// A factor "A" of --rates as learn takes it. FALSE when it is none.
bool ParseRatePart(const std::string& text, Fixed& factor) {
  return ParseLearnFactor(text, factor);
}

// What sweep was asked for, beside the runs' own settings.
struct SweepRequest {
  std::string base;
  Sweep sweep;
  Fixed first = 0, last = 0, step = 0;  // --rates A:B:STEP
  uint16_t from = 1, to = 0;
  bool fromGiven = false, toGiven = false;
  size_t slots = 1;  // runs that compute at once
  std::vector<int> processors;
  uint16_t firstSeed = 0, lastSeed = 0;  // --seeds A:B (0:0 without)
  const std::string* svg = nullptr;      // --svg FILE, nullptr without
};

// The options of sweep into request; ExitOk, or the code after a usage
// message.
int ParseSweep(const Arguments& args, SweepRequest& request) {
  int code = ExitOk;
  if (!CheckBase(args, "sweep", request.base, code)) return code;
  const std::string* ratesText = FindOption(args, "--rates");
  const std::string* passesText = FindOption(args, "--passes");
  if (ratesText == nullptr) return Usage("sweep", "--rates A:B:SCHRITT fehlt");
  if (passesText == nullptr) return Usage("sweep", "--passes N fehlt");
  Sweep& sweep = request.sweep;
  if (!ParseCardinal(*passesText, sweep.passes))
    return Usage("sweep", "--passes braucht eine Zahl 0 .. 65535, nicht " + Quoted(*passesText));

  // A:B:STEP, each a learning factor as learn takes it.
  const std::string& rates = *ratesText;
  const size_t colon1 = rates.find(':');
  const size_t colon2 = colon1 == std::string::npos ? colon1 : rates.find(':', colon1 + 1);
  if (colon2 == std::string::npos || rates.find(':', colon2 + 1) != std::string::npos ||
      !ParseRatePart(rates.substr(0, colon1), request.first) ||
      !ParseRatePart(rates.substr(colon1 + 1, colon2 - colon1 - 1), request.last) ||
      !ParseRatePart(rates.substr(colon2 + 1), request.step))
    return Usage("sweep",
                 "--rates braucht A:B:SCHRITT mit drei Lernfaktoren 0.00 .. 9.99 (d, d.d oder "
                 "d.dd), nicht " +
                     Quoted(rates));
  if (request.first > request.last)
    return Usage("sweep", "--rates: A ist groesser als B in " + Quoted(rates));
  if (request.step <= 0) return Usage("sweep", "--rates: SCHRITT muss mindestens 0.01 sein");

  if (!ParseRange(args, "sweep", request.from, request.to, request.fromGiven, request.toGiven,
                  code))
    return code;
  if (const std::string* text = FindOption(args, "--until"))
    if (!ParseHundredthsBound(*text, sweep.target))
      return Usage("sweep", "--until braucht einen Fehler 0 oder groesser, nicht " + Quoted(*text));
  if (const std::string* text = FindOption(args, "--within"))
    if (!ParseHundredthsBound(*text, sweep.within))
      return Usage("sweep",
                   "--within braucht eine Abweichung 0 oder groesser, nicht " + Quoted(*text));
  if (const std::string* text = FindOption(args, "--test"))
    if (!ParseSpan(*text, sweep.testFrom, sweep.testTo) || sweep.testFrom < 1)
      return Usage("sweep",
                   "--test braucht A:B mit Musternummern 1 <= A <= B, nicht " + Quoted(*text));
  if (const std::string* text = FindOption(args, "--seeds")) {
    if (!ParseSpan(*text, request.firstSeed, request.lastSeed) || request.lastSeed > MaxSeed)
      return Usage("sweep", "--seeds braucht A:B mit 0 <= A <= B <= " + std::to_string(MaxSeed) +
                                ", nicht " + Quoted(*text));
    sweep.seeded = true;
  }
  if (const std::string* text = FindOption(args, "--weights")) {
    if (!sweep.seeded)
      return Usage("sweep", "--weights gilt fuer die Anfangsgewichte von --seeds A:B");
    if (!ParseFirstWeights(*text, sweep.weights))
      return Usage("sweep", "--weights braucht A:B mit A < B, beide in -9.99 .. 9.99, nicht " +
                                Quoted(*text));
  }

  if ((request.svg = FindOption(args, "--svg")) != nullptr) {
    if (request.svg->empty()) return Usage("sweep", "--svg: Dateiname fehlt");
    if (IsStandardStream(*request.svg))
      return Usage("sweep", "--svg -: auf der Standardausgabe steht schon die Tabelle");
    const std::string& base = request.base;
    if ((code = CheckOutput(*request.svg, "--svg",
                            {base + ".CFG", base + ".WRK", TablePath(args)})) != ExitOk)
      return code;
  }

  // As many runs compute at once as there are processors (or fewer, by
  // --jobs); the other alive runs take turns with them, so that the
  // processors are shared evenly: left to the kernel, 16 runs on 15
  // processors leave two runs on one processor for long stretches, and
  // those two take twice as long.
  request.processors = ProcessorList();
  request.slots = Processors(request.processors);
  if (const std::string* jobsText = FindOption(args, "--jobs")) {
    uint16_t j = 0;
    if (!ParseCardinal(*jobsText, j) || j < 1)
      return Usage("sweep", "--jobs braucht eine Zahl 1 .. 65535, nicht " + Quoted(*jobsText));
    request.slots = std::min(request.slots, static_cast<size_t>(j));
  }
  return ExitOk;
}

// Loads the table, the network and the patterns and bounds the range as
// learn bounds it; ExitOk, or the code after a message.
int LoadForSweep(const Arguments& args, SweepRequest& request) {
  int code = ExitOk;
  const std::string& base = request.base;
  if ((code = LoadTable(args, "sweep")) != ExitOk) return code;
  if ((code = LoadConfig(base)) != ExitOk) return code;
  bool present = false;
  if ((code = LoadWork(base, true, present)) != ExitOk) return code;
  if ((code = RequirePatterns(base)) != ExitOk) return code;
  Sweep& sweep = request.sweep;
  sweep.from = request.from;
  sweep.to = request.toGiven ? request.to : PatternStore::PatternCount;
  const uint16_t askedFrom = sweep.from, askedTo = sweep.to;
  if (!Runs::BoundLearnRange(sweep.from, sweep.to))
    return FileError("Arbeitsdatei " + Quoted(base + ".WRK") + " enthaelt keine Muster");
  if ((request.fromGiven || request.toGiven) &&
      (sweep.from != std::min(askedFrom, askedTo) || sweep.to != std::max(askedFrom, askedTo)))
    Message("Hinweis: Lernbereich auf die Muster " + std::to_string(sweep.from) + " bis " +
            std::to_string(sweep.to) + " begrenzt");
  if (sweep.testFrom > 0 && sweep.testTo > PatternStore::PatternCount)
    return Usage("sweep", "--test " + std::to_string(sweep.testFrom) + ":" +
                              std::to_string(sweep.testTo) + ": die Arbeitsdatei hat nur " +
                              std::to_string(PatternStore::PatternCount) + " Muster");
  return ExitOk;
}

// The CSV header of the table.
std::string TableHeader(const Sweep& sweep) {
  return std::string("rate,") + (sweep.seeded ? "seed," : "") +
         "passes,error,until,mse,maxdev,within" +
         (sweep.testFrom > 0 ? ",test_error,test_mse,test_maxdev" : "") + "\n";
}

// The run a row stands for, as messages name it.
std::string RunLabel(const Sweep& sweep, const std::string& rate, const Job& job) {
  return "der Lauf mit dem Lernfaktor " + rate +
         (sweep.seeded ? " und --seed " + std::to_string(job.seed) : std::string());
}

// The row of a run that came to its end; of one that did not, its rate
// and seed alone.
std::string TableRow(const Sweep& sweep, const std::string& rate, const Job& job, const Outcome& o,
                     bool ran) {
  std::string row = rate + (sweep.seeded ? "," + std::to_string(job.seed) : std::string());
  if (!ran) return row + (sweep.testFrom > 0 ? ",,,,,,,,,\n" : ",,,,,,\n");
  auto pass = [](uint16_t p) { return p > 0 ? std::to_string(p) : std::string(); };
  const bool any = o.passes > 0;
  row += "," + std::to_string(o.passes) + "," + (any ? ErrorText(o.last) : std::string()) + "," +
         pass(o.reached) + "," + (any ? Hundredths::Text(o.mse) : std::string()) + "," +
         (any ? Hundredths::Text(o.maxdev) : std::string()) + "," + pass(o.within);
  if (sweep.testFrom > 0)
    row += "," + ErrorText(o.testError) + "," + Hundredths::Text(o.testMse) + "," +
           Hundredths::Text(o.testMaxdev);
  return row + "\n";
}

// The best run: the earliest to reach --within, then --until, else the
// lowest last error; ties go to the earlier row. `count` when none ran.
size_t BestRun(const std::vector<Outcome>& outcomes, const std::vector<bool>& ok) {
  auto shown = [](Fixed e) { return e < 0 ? -static_cast<int>(e) : static_cast<int>(e); };
  size_t best = outcomes.size();
  for (size_t k = 0; k < outcomes.size(); ++k) {
    const Outcome& o = outcomes[k];
    if (!ok[k] || o.passes == 0) continue;
    if (best == outcomes.size()) {
      best = k;
      continue;
    }
    const Outcome& b = outcomes[best];
    if (o.within != b.within) {
      if (o.within > 0 && (b.within == 0 || o.within < b.within)) best = k;
      continue;
    }
    const bool earlier = o.reached > 0 && (b.reached == 0 || o.reached < b.reached);
    const bool sameReach = o.reached == b.reached;
    if (earlier || (sameReach && shown(o.last) < shown(b.last))) best = k;
  }
  return best;
}

// The table on Out, the best run on a terminal, a warning for every run
// that left a weight near the limit. ExitOk when every run came to its end.
int WriteTable(const Sweep& sweep, const std::vector<std::string>& names,
               const std::vector<Job>& jobs, const std::vector<Outcome>& outcomes,
               const std::vector<bool>& ok) {
  std::string table = TableHeader(sweep);
  bool allOk = true;
  for (size_t k = 0; k < jobs.size(); ++k) {
    const std::string label = RunLabel(sweep, names[k], jobs[k]);
    table += TableRow(sweep, names[k], jobs[k], outcomes[k], ok[k]);
    if (!ok[k]) {
      allOk = false;
      Message(label + " kam nicht zu Ende");
      continue;
    }
    const Outcome& o = outcomes[k];
    if (o.largestFrom > 0 && NearLimit(o.largest))
      Message("Warnung: " + label +
              " hinterlaesst Gewichte nahe der Grenze der Rechnung (326.00), das groesste " +
              Hundredths::Text(o.largest) + " von Zelle " + std::to_string(o.largestFrom) +
              " nach Zelle " + std::to_string(o.largestTo));
  }
  std::fputs(table.c_str(), Out);
  const size_t best = BestRun(outcomes, ok);
  if (isatty(fileno(Out)) != 0 && best < jobs.size()) {
    const Outcome& b = outcomes[best];
    const std::string which = sweep.seeded ? "Bestes Paar: Lernfaktor " + names[best] +
                                                 ", --seed " + std::to_string(jobs[best].seed)
                                           : "Bester Lernfaktor: " + names[best];
    std::fprintf(Out, "%s (Fehler %s %s %u %s, mse %s, maxdev %s)\n", which.c_str(),
                 ErrorText(b.last).c_str(),
                 b.reached > 0 || b.within > 0 ? "erreicht nach" : "nach",
                 static_cast<unsigned>(b.passes), b.passes == 1 ? "Durchgang" : "Durchgaengen",
                 Hundredths::Text(b.mse).c_str(), Hundredths::Text(b.maxdev).c_str());
  }
  if (OutputFailed()) return FileError("die Standardausgabe kann nicht geschrieben werden");
  return allOk ? ExitOk : ExitFile;
}

// The picture of the table (SweepSvg) saved to path: ExitOk, or ExitFile
// after a message.
int WritePicture(const SweepRequest& request, const std::vector<std::string>& names,
                 const std::vector<Job>& jobs, const std::vector<Outcome>& outcomes,
                 const std::vector<bool>& ok) {
  SweepSvg::Outcome picture;
  picture.seeded = request.sweep.seeded;
  picture.title = "Lernlaeufe von " + request.base +
                  (picture.seeded ? ": mse je Lernfaktor und Seed" : ": Fehler je Lernfaktor");
  for (size_t k = 0; k < jobs.size(); ++k) {
    SweepSvg::Run run;
    run.rate = std::strtod(names[k].c_str(), nullptr);
    run.seed = jobs[k].seed;
    run.ran = ok[k] && outcomes[k].passes > 0;
    run.error = std::strtod(ErrorText(outcomes[k].last).c_str(), nullptr);
    run.mse = static_cast<double>(outcomes[k].mse) / 100;
    picture.runs.push_back(run);
  }
  const std::string& path = *request.svg;
  if (!SaveText(path, SweepSvg::Draw(picture)))
    return FileError(FileLabel("Bilddatei", path, false) + " kann nicht geschrieben werden" +
                     Because());
  Message("Bild der Lernlaeufe nach " + path + " geschrieben");
  return ExitOk;
}

// How the jobs are run (SweepLanes::Choose), judged on the network they
// run on: with --seeds one that new makes with the counts loaded (the
// first seed's connections, the seed's weights not needed); afterwards the
// network is as loaded.
SweepLanes::Way ChooseWay(const Sweep& sweep, const std::vector<Job>& jobs, size_t slots,
                          size_t processors) {
  int most = 0;  // the largest factor in magnitude
  for (const Job& job : jobs) most = std::max(most, job.factor < 0 ? -job.factor : +job.factor);
  const Fixed largest = static_cast<Fixed>(std::min(most, 32767));
  if (!sweep.seeded) return SweepLanes::Choose(jobs.size(), slots, processors, largest);
  static Fixed saved[MaxCells + 1][MaxCells + 1];
  static bool connected[MaxCells + 1][MaxCells + 1];
  std::memcpy(saved, NetEngine::Weights, sizeof saved);
  std::memcpy(connected, NetEngine::Connected, sizeof connected);
  Job first = jobs.front();
  first.seed = 0;
  SetUpJob(sweep, first);
  const SweepLanes::Way way = SweepLanes::Choose(jobs.size(), slots, processors, largest);
  std::memcpy(NetEngine::Weights, saved, sizeof saved);
  std::memcpy(NetEngine::Connected, connected, sizeof connected);
  return way;
}

int RunSweep(const Arguments& args) {
  SweepRequest request;
  int code = ParseSweep(args, request);
  if (code != ExitOk) return code;
  if ((code = LoadForSweep(args, request)) != ExitOk) return code;

  // Each factor as learn would take its text; with --seeds every pair of a
  // factor and a seed, the seeds of one factor one after the other.
  std::vector<std::string> names;
  std::vector<Job> jobs;
  for (int h = request.first; h <= request.last; h += request.step) {
    Job job;
    const std::string name = Hundredths::Text(h);
    ParseLearnFactor(name, job.factor);
    for (uint32_t seed = request.firstSeed; seed <= request.lastSeed; ++seed) {
      job.seed = static_cast<uint16_t>(seed);
      names.push_back(name);
      jobs.push_back(job);
    }
  }
  const size_t slots = std::min(request.slots, jobs.size());

  std::vector<Outcome> outcomes;
  std::vector<bool> ok;
  const SweepLanes::Way way = request.sweep.within < 0 ? ChooseWay(request.sweep, jobs, slots,
                                                                   Processors(request.processors))
                                                       : SweepLanes::Way::Processes;
  if (way == SweepLanes::Way::Lanes) {
    RunInLanes(request.sweep, jobs, outcomes, ok);
  } else if (!RunAll(request.sweep, jobs,
                     way == SweepLanes::Way::LaneGroups ? InGroups(jobs) : OneEach(jobs.size()),
                     slots, request.processors, outcomes, ok)) {
    Message("durch ein Signal abgebrochen, keine Ergebnisse");
    return ExitFile;
  }
  code = WriteTable(request.sweep, names, jobs, outcomes, ok);
  // The picture also of a table with runs that came to no end: their
  // cells stay empty.
  if (request.svg != nullptr) {
    const int pictureCode = WritePicture(request, names, jobs, outcomes, ok);
    if (code == ExitOk) code = pictureCode;
  }
  return code;
}

}  // namespace

const Command SweepCommand = {
    "sweep",      "sweep BASE --rates A:B:S", "Lernlaeufe fuer mehrere Lernfaktoren zugleich",
    SweepOptions, std::size(SweepOptions),    SweepHelp,
    RunSweep};

}  // namespace Cli
