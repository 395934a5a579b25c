// learning_run: the two halves of the display measurement
// (bench/display_overhead.sh).
//
//   learning_run files DIR [IN HIDDEN OUT [centred]]
//       writes DIR/STANDARD.FKT (the shipped table), DIR/BENCH.CFG (25-24-1
//       or the sizes given, the first weights the program gives it, or with
//       "centred" those less 0.50: a network that learns) and DIR/BENCH.WRK
//       (the 20 patterns of the benchmarks)
//   learning_run time DIR PASSES RUNS
//       loads those files as the program does and times RUNS learning runs
//       (Main::LearningRun, PASSES passes over patterns 1..20, factor 0.50)
//       one after the other on the test back end; prints one line per run:
//       "run K: T ms", then "median: T ms"
//   learning_run pairs DIR PASSES PAIRS FILE
//       on a terminal: PAIRS + 1 times a learning run on the test back end,
//       then one on the terminal back end (TermConsole, as in the program),
//       in this one process and binary; the first pair warms up. Writes
//       "pair K: T ms test, U ms terminal" lines to FILE (the screen belongs
//       to the runs). Type PAIRS + 1 keys ahead: each terminal run ends by
//       waiting for one.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchSetup.h"
#include "files/ConfigFile.h"
#include "screen/platform/TermConsole.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "Aufruf: learning_run files DIR [EINGABE VERDECKT AUSGABE [centred]]\n"
               "        learning_run time DIR DURCHGAENGE LAEUFE\n"
               "        learning_run pairs DIR DURCHGAENGE PAARE DATEI\n");
  return 1;
}

bool Save(const std::string& path, void (*write)(FileSys::File&, FileResult&)) {
  FileSys::File f;
  if (!FileSys::OpenForSave(f, path)) return false;
  FileResult result = FileDone;
  write(f, result);
  return FileSys::Close(f) && result == FileDone;
}

bool Load(const std::string& path, void (*read)(FileSys::File&, FileResult&)) {
  FileSys::File f;
  if (!FileSys::OpenExisting(f, path)) return false;
  FileResult result = FileDone;
  read(f, result);
  FileSys::Close(f);
  return result == FileDone;
}

int WriteFiles(const std::string& dir, int nIn, int nHid, int nOut,
               benchsetup::Start start = benchsetup::Start::Fresh) {
  benchsetup::SetUpNetwork(nIn, nHid, nOut, start);
  if (!TransferFile::WriteLogisticTable(dir + "/STANDARD.FKT", benchsetup::ShippedShape()) ||
      !Save(dir + "/BENCH.CFG", ConfigFile::WriteConfigFile) ||
      !Save(dir + "/BENCH.WRK", PatternStore::WriteWorkFile)) {
    std::fprintf(stderr, "learning_run: Dateien in %s nicht geschrieben\n", dir.c_str());
    return 2;
  }
  return 0;
}

double Now() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Loads the table and the files of dir and sets the learning parameters.
bool LoadRun(const std::string& dir, int passes) {
  Main::Reset();
  TestConsole::Start();
  Screen::InitScreen();
  FileSys::File table;
  if (!FileSys::OpenExisting(table, dir + "/STANDARD.FKT") ||
      (TransferTable::LoadTransferTable(table), !FileSys::Close(table)) ||
      !Load(dir + "/BENCH.CFG", ConfigFile::ReadConfigFile) ||
      !Load(dir + "/BENCH.WRK", PatternStore::ReadWorkFile)) {
    std::fprintf(stderr, "learning_run: Dateien in %s nicht lesbar\n", dir.c_str());
    return false;
  }
  Main::LearnFactor = benchsetup::Rate;
  Main::LearnRepetitions = static_cast<uint16_t>(passes);
  Main::LearnFrom = 1;
  Main::LearnTo = benchsetup::Patterns;
  return true;
}

int TimeRuns(const std::string& dir, int passes, int runs) {
  if (!LoadRun(dir, passes)) return 2;
  std::vector<double> ms;
  for (int r = 1; r <= runs; ++r) {
    TestConsole::Type(" ");  // the key that closes the window after the run
    const double start = Now();
    Main::LearningRun();
    ms.push_back((Now() - start) * 1e3);
    std::printf("run %d: %.3f ms\n", r, ms.back());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("median: %.3f ms\n", ms[ms.size() / 2]);
  return 0;
}

// One learning run on whatever back end is installed.
double TimedRun() {
  const double start = Now();
  Main::LearningRun();
  return (Now() - start) * 1e3;
}

int PairRuns(const std::string& dir, int passes, int pairs, const std::string& file) {
  if (!LoadRun(dir, passes)) return 2;
  FILE* out = std::fopen(file.c_str(), "w");
  if (out == nullptr) return 2;
  for (int k = 0; k <= pairs; ++k) {  // pair 0 warms up and is not written
    TestConsole::Start();
    TestConsole::Type(" ");
    const double test = TimedRun();
    // The run waits for a key at its end: the caller has typed one key for
    // every terminal run ahead, and nothing else reads the terminal.
    if (!TermConsole::Start()) return 2;
    const double terminal = TimedRun();
    TermConsole::Stop();
    if (k > 0) std::fprintf(out, "pair %d: %.3f ms test, %.3f ms terminal\n", k, test, terminal);
  }
  std::fclose(out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "files") == 0) return WriteFiles(argv[2], 25, 24, 1);
  if ((argc == 6 || argc == 7) && std::strcmp(argv[1], "files") == 0) {
    const int nIn = std::atoi(argv[3]);
    const int nHid = std::atoi(argv[4]);
    const int nOut = std::atoi(argv[5]);
    if (nIn < 1 || nHid < 1 || nOut < 1 || nIn + nHid + nOut > MaxCells) return Usage();
    if (argc == 7 && std::strcmp(argv[6], "centred") != 0) return Usage();
    return WriteFiles(argv[2], nIn, nHid, nOut,
                      argc == 7 ? benchsetup::Start::Centred : benchsetup::Start::Fresh);
  }
  if (argc == 5 && std::strcmp(argv[1], "time") == 0) {
    const int passes = std::atoi(argv[3]);
    const int runs = std::atoi(argv[4]);
    if (passes < 1 || passes > 65535 || runs < 1) return Usage();
    return TimeRuns(argv[2], passes, runs);
  }
  if (argc == 6 && std::strcmp(argv[1], "pairs") == 0) {
    const int passes = std::atoi(argv[3]);
    const int pairs = std::atoi(argv[4]);
    if (passes < 1 || passes > 65535 || pairs < 1) return Usage();
    return PairRuns(argv[2], passes, pairs, argv[5]);
  }
  return Usage();
}
