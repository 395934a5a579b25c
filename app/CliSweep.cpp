#include "app/CliSweep.h"

#include <errno.h>
#include <sched.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "app/Runs.h"
#include "files/PatternStore.h"
#include "network/NetEngine.h"

namespace Cli {

namespace {

const char* const SweepHelp =
    "Aufruf: kelvaron-cli sweep BASE --rates A:B:SCHRITT --passes N\n"
    "                          [--from A --to B] [--until E] [--jobs J]\n"
    "                          [--table DATEI]\n"
    "\n"
    "Derselbe Lernlauf wie bei learn, von denselben Anfangsgewichten aus, fuer\n"
    "jeden Lernfaktor von A bis B im Abstand SCHRITT, auf bis zu J Prozessoren\n"
    "zugleich. Jedes Ergebnis ist bitgenau das von kelvaron-cli learn mit\n"
    "diesem Lernfaktor. Keine Datei wird geaendert.\n"
    "\n"
    "  --rates A:B:SCHRITT  Lernfaktoren wie bei learn (0.00 .. 9.99), A <= B,\n"
    "                 SCHRITT mindestens 0.01, z. B. 0.10:1.00:0.10\n"
    "  --passes N     Lernwiederholungen je Lernfaktor, 0 .. 65535\n"
    "  --from A       erstes Muster (Vorgabe 1)\n"
    "  --to B         letztes Muster (Vorgabe: das letzte der Arbeitsdatei)\n"
    "  --until E      ein Lauf endet nach dem ersten Durchgang, dessen\n"
    "                 durchschnittlicher Fehler (wie angezeigt) hoechstens E ist\n"
    "                 (wie bei learn --until)\n"
    "  --jobs J       hoechstens J Laeufe zugleich (Vorgabe: alle Prozessoren,\n"
    "                 die sich die Laeufe aller Lernfaktoren teilen)\n"
    "  --table DATEI  Transfertabelle (Vorgabe wie bei learn)\n"
    "\n"
    "Ausgabe: CSV mit der Kopfzeile \"rate,passes,error,until\" und einer Zeile\n"
    "je Lernfaktor: der Lernfaktor, die gelaufenen Durchgaenge, der Fehler des\n"
    "letzten Durchgangs und der Durchgang, in dem --until erreicht wurde (leer,\n"
    "wenn nicht). Ist die Standardausgabe ein Terminal, folgt der beste\n"
    "Lernfaktor; ist die Standardfehlerausgabe eines, zeigt sie den Fortschritt.\n"
    "\n"
    "Rueckgabewert: 0 Erfolg, 1 falscher Aufruf, 2 eine Datei fehlt oder ist\n"
    "nicht lesbar, oder ein Lauf konnte nicht zu Ende gerechnet werden.\n";

const OptionRule SweepOptions[] = {{"--rates", true}, {"--passes", true}, {"--from", true},
                                   {"--to", true},    {"--until", true},  {"--jobs", true},
                                   {"--table", true}};

// What one factor's run gave; passed from a child through a pipe.
struct Outcome {
  uint16_t passes = 0;   // passes run
  Fixed last = 0;        // average error of the last pass run
  uint16_t reached = 0;  // pass at which --until was reached, 0 when not
};

struct Sweep {
  uint16_t from = 1, to = 0, passes = 0;
  // --until as learn takes it: the largest shown error (in hundredths) that
  // ends a run; negative without --until.
  long target = -1;
};

// The hooks' view of a running factor.
struct Watch {
  const Sweep* sweep = nullptr;
  Outcome outcome;
  bool stop = false;
};

void PassEnds(void* context, uint16_t pass, Fixed average) {
  Watch& watch = *static_cast<Watch*>(context);
  watch.outcome.passes = pass;
  watch.outcome.last = average;
  const long shown = average < 0 ? -static_cast<long>(average) : average;  // as ErrorText
  if (watch.sweep->target >= 0 && shown <= watch.sweep->target) {
    watch.outcome.reached = pass;
    watch.stop = true;
  }
}

// The run of one factor on the network as it is now (it changes the weights).
Outcome RunFactor(const Sweep& sweep, Fixed factor) {
  Watch watch;
  watch.sweep = &sweep;
  Runs::LearnHooks hooks;
  hooks.context = &watch;
  hooks.passEnds = PassEnds;
  hooks.stop = &watch.stop;
  Runs::LearnPasses(sweep.from, sweep.to, sweep.passes, factor, hooks);
  return watch.outcome;
}

// The run of one factor in this process, the weights put back afterwards
// (when no process can be started).
Outcome RunFactorHere(const Sweep& sweep, Fixed factor) {
  static Fixed saved[MaxCells + 1][MaxCells + 1];
  std::memcpy(saved, NetEngine::Weights, sizeof saved);
  const Outcome outcome = RunFactor(sweep, factor);
  std::memcpy(NetEngine::Weights, saved, sizeof saved);
  return outcome;
}

// The processors this process may run on.
int Processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

struct Child {
  pid_t pid = -1;
  int fd = -1;
  size_t index = 0;
};

// Reads the outcome a child wrote; FALSE when it did not write all of it.
bool ReadOutcome(int fd, Outcome& outcome) {
  char* p = reinterpret_cast<char*>(&outcome);
  size_t got = 0;
  while (got < sizeof outcome) {
    const ssize_t n = read(fd, p + got, sizeof outcome - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// Shows "k von M" on a terminal's standard error.
void ShowProgress(bool on, size_t done, size_t total) {
  if (!on) return;
  std::fprintf(Err, "\rsweep: %zu von %zu Lernfaktoren fertig", done, total);
  std::fflush(Err);
}

void ClearProgressLine(bool on) {
  if (!on) return;
  std::fputs("\r\033[K", Err);
  std::fflush(Err);
}

// Runs every factor, up to `jobs` at once, each in a child process from the
// state loaded now. ok[k] tells whether factor k's run came to its end.
void RunAll(const Sweep& sweep, const std::vector<Fixed>& factors, int jobs,
            std::vector<Outcome>& outcomes, std::vector<bool>& ok) {
  const bool progress = isatty(fileno(Err)) != 0;
  outcomes.assign(factors.size(), Outcome{});
  ok.assign(factors.size(), false);
  std::vector<Child> running;
  size_t next = 0, done = 0;
  // Nothing buffered may be written twice by the children.
  std::fflush(Out);
  std::fflush(Err);
  ShowProgress(progress, 0, factors.size());
  while (done < factors.size()) {
    while (static_cast<int>(running.size()) < jobs && next < factors.size()) {
      int fds[2];
      pid_t pid = -1;
      if (pipe(fds) == 0) {
        pid = fork();
        if (pid < 0) {
          close(fds[0]);
          close(fds[1]);
        }
      }
      if (pid == 0) {
        close(fds[0]);
        const Outcome outcome = RunFactor(sweep, factors[next]);
        const char* p = reinterpret_cast<const char*>(&outcome);
        size_t put = 0;
        while (put < sizeof outcome) {
          const ssize_t n = write(fds[1], p + put, sizeof outcome - put);
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) _exit(1);
          put += static_cast<size_t>(n);
        }
        _exit(0);
      }
      if (pid < 0) {
        if (!running.empty()) break;  // wait for a child, then try again
        // No process to be had: this factor here, the weights kept.
        outcomes[next] = RunFactorHere(sweep, factors[next]);
        ok[next] = true;
        ++next;
        ShowProgress(progress, ++done, factors.size());
        continue;
      }
      close(fds[1]);
      running.push_back(Child{pid, fds[0], next});
      ++next;
    }
    if (running.empty()) continue;
    int status = 0;
    const pid_t pid = waitpid(-1, &status, 0);
    if (pid < 0) {
      if (errno == EINTR) continue;
      // No child left to wait for: the running ones count as failed.
      for (const Child& child : running) close(child.fd);
      done += running.size();
      running.clear();
      continue;
    }
    for (size_t k = 0; k < running.size(); ++k) {
      if (running[k].pid != pid) continue;
      const Child child = running[k];
      running.erase(running.begin() + static_cast<long>(k));
      Outcome outcome;
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && ReadOutcome(child.fd, outcome)) {
        outcomes[child.index] = outcome;
        ok[child.index] = true;
      }
      close(child.fd);
      ShowProgress(progress, ++done, factors.size());
      break;
    }
  }
  ClearProgressLine(progress);
}

// A factor "A" of --rates as learn takes it. FALSE when it is none.
bool ParseRatePart(const std::string& text, Fixed& factor) {
  return ParseLearnFactor(text, factor);
}

int RunSweep(const Arguments& args) {
  std::string base;
  int code = ExitOk;
  if (!CheckBase(args, "sweep", base, code)) return code;
  const std::string* ratesText = FindOption(args, "--rates");
  const std::string* passesText = FindOption(args, "--passes");
  if (ratesText == nullptr) return Usage("sweep", "--rates A:B:SCHRITT fehlt");
  if (passesText == nullptr) return Usage("sweep", "--passes N fehlt");

  Sweep sweep;
  if (!ParseCardinal(*passesText, sweep.passes))
    return Usage("sweep", "--passes braucht eine Zahl 0 .. 65535, nicht " + Quoted(*passesText));

  // A:B:STEP, each a learning factor as learn takes it.
  const std::string& rates = *ratesText;
  const size_t colon1 = rates.find(':');
  const size_t colon2 = colon1 == std::string::npos ? colon1 : rates.find(':', colon1 + 1);
  Fixed first = 0, last = 0, step = 0;
  if (colon2 == std::string::npos || rates.find(':', colon2 + 1) != std::string::npos ||
      !ParseRatePart(rates.substr(0, colon1), first) ||
      !ParseRatePart(rates.substr(colon1 + 1, colon2 - colon1 - 1), last) ||
      !ParseRatePart(rates.substr(colon2 + 1), step))
    return Usage("sweep",
                 "--rates braucht A:B:SCHRITT mit drei Lernfaktoren 0.00 .. 9.99 (d, d.d oder "
                 "d.dd), nicht " +
                     Quoted(rates));
  if (first > last) return Usage("sweep", "--rates: A ist groesser als B in " + Quoted(rates));
  if (step <= 0) return Usage("sweep", "--rates: SCHRITT muss mindestens 0.01 sein");

  uint16_t from = 1, to = 0;
  bool fromGiven = false, toGiven = false;
  if (!ParseRange(args, "sweep", from, to, fromGiven, toGiven, code)) return code;

  if (const std::string* untilText = FindOption(args, "--until")) {
    double until = 0;
    if (!ParseNumber(*untilText, until) || until < 0)
      return Usage("sweep",
                   "--until braucht einen Fehler 0 oder groesser, nicht " + Quoted(*untilText));
    // The error as shown has two decimals: E counts to the hundredth.
    sweep.target = until >= 1e6 ? 100000000L : static_cast<long>(std::floor(until * 100 + 1e-6));
  }

  // All processors by default: every factor's run at once (at most four
  // for each processor), so that the processors share the runs evenly; in
  // rounds of one run per processor a few left-over factors would run alone
  // and double the time.
  int jobs = 4 * Processors();
  if (const std::string* jobsText = FindOption(args, "--jobs")) {
    uint16_t j = 0;
    if (!ParseCardinal(*jobsText, j) || j < 1)
      return Usage("sweep", "--jobs braucht eine Zahl 1 .. 65535, nicht " + Quoted(*jobsText));
    jobs = j;
  }

  if ((code = LoadTable(args)) != ExitOk) return code;
  if ((code = LoadConfig(base)) != ExitOk) return code;
  bool present = false;
  if ((code = LoadWork(base, true, present)) != ExitOk) return code;
  if ((code = RequirePatterns(base)) != ExitOk) return code;

  // The range bounded as learn bounds it.
  sweep.from = from;
  sweep.to = toGiven ? to : PatternStore::PatternCount;
  const uint16_t askedFrom = sweep.from, askedTo = sweep.to;
  if (!Runs::BoundLearnRange(sweep.from, sweep.to))
    return FileError("Arbeitsdatei " + Quoted(base + ".WRK") + " enthaelt keine Muster");
  if ((fromGiven || toGiven) &&
      (sweep.from != std::min(askedFrom, askedTo) || sweep.to != std::max(askedFrom, askedTo)))
    Message("Hinweis: Lernbereich auf die Muster " + std::to_string(sweep.from) + " bis " +
            std::to_string(sweep.to) + " begrenzt");

  // Each factor as learn would take its text.
  std::vector<std::string> names;
  std::vector<Fixed> factors;
  for (int h = first; h <= last; h += step) {
    Fixed factor = 0;
    names.push_back(HundredthsText(h));
    ParseLearnFactor(names.back(), factor);
    factors.push_back(factor);
  }
  if (jobs > static_cast<int>(factors.size())) jobs = static_cast<int>(factors.size());

  std::vector<Outcome> outcomes;
  std::vector<bool> ok;
  RunAll(sweep, factors, jobs, outcomes, ok);

  std::string table = "rate,passes,error,until\n";
  bool allOk = true;
  size_t best = factors.size();
  for (size_t k = 0; k < factors.size(); ++k) {
    if (!ok[k]) {
      allOk = false;
      Message("der Lauf mit dem Lernfaktor " + names[k] + " kam nicht zu Ende");
      table += names[k] + ",,,\n";
      continue;
    }
    const Outcome& o = outcomes[k];
    table += names[k] + "," + std::to_string(o.passes) + "," +
             (o.passes > 0 ? ErrorText(o.last) : std::string()) + "," +
             (o.reached > 0 ? std::to_string(o.reached) : std::string()) + "\n";
    if (o.passes == 0) continue;
    // The best: the earliest to reach --until, else the lowest last error;
    // ties go to the smaller factor.
    auto shown = [](Fixed e) { return e < 0 ? -static_cast<int>(e) : static_cast<int>(e); };
    if (best == factors.size()) {
      best = k;
      continue;
    }
    const Outcome& b = outcomes[best];
    const bool earlier = o.reached > 0 && (b.reached == 0 || o.reached < b.reached);
    const bool sameReach = o.reached == b.reached;
    if (earlier || (sameReach && shown(o.last) < shown(b.last))) best = k;
  }
  std::fputs(table.c_str(), Out);
  if (isatty(fileno(Out)) != 0 && best < factors.size()) {
    const Outcome& b = outcomes[best];
    std::fprintf(Out, "Bester Lernfaktor: %s (Fehler %s %s %u Durchgaengen)\n", names[best].c_str(),
                 ErrorText(b.last).c_str(), b.reached > 0 ? "erreicht nach" : "nach",
                 static_cast<unsigned>(b.passes));
  }
  if (OutputFailed()) return FileError("die Standardausgabe kann nicht geschrieben werden");
  return allOk ? ExitOk : ExitFile;
}

}  // namespace

const Command SweepCommand = {
    "sweep",      "sweep BASE --rates A:B:S", "Lernlaeufe fuer mehrere Lernfaktoren zugleich",
    SweepOptions, std::size(SweepOptions),    SweepHelp,
    RunSweep};

}  // namespace Cli
