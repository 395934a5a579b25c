// learning_run: the two halves of the display measurement
// (bench/display_overhead.sh).
//
//   learning_run files DIR
//       writes DIR/STANDARD.FKT (the shipped table), DIR/BENCH.CFG (25-24-1,
//       the first weights the program gives it) and DIR/BENCH.WRK (the 20
//       patterns of the benchmarks)
//   learning_run time DIR PASSES RUNS
//       loads those files as the program does and times RUNS learning runs
//       (Main::LearningRun, PASSES passes over patterns 1..20, factor 0.50)
//       one after the other on the test back end; prints one line per run:
//       "run K: T ms", then "median: T ms"
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchSetup.h"
#include "files/ConfigFile.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "Aufruf: learning_run files DIR\n"
               "        learning_run time DIR DURCHGAENGE LAEUFE\n");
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

int WriteFiles(const std::string& dir) {
  benchsetup::SetUpNetwork(25, 24, 1);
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

int TimeRuns(const std::string& dir, int passes, int runs) {
  Main::Reset();
  TestConsole::Start();
  Screen::InitScreen();
  FileSys::File table;
  if (!FileSys::OpenExisting(table, dir + "/STANDARD.FKT")) return 2;
  TransferTable::LoadTransferTable(table);
  FileSys::Close(table);
  if (!Load(dir + "/BENCH.CFG", ConfigFile::ReadConfigFile) ||
      !Load(dir + "/BENCH.WRK", PatternStore::ReadWorkFile)) {
    std::fprintf(stderr, "learning_run: Dateien in %s nicht lesbar\n", dir.c_str());
    return 2;
  }
  Main::LearnFactor = benchsetup::Rate;
  Main::LearnRepetitions = static_cast<uint16_t>(passes);
  Main::LearnFrom = 1;
  Main::LearnTo = benchsetup::Patterns;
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

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "files") == 0) return WriteFiles(argv[2]);
  if (argc == 5 && std::strcmp(argv[1], "time") == 0) {
    const int passes = std::atoi(argv[3]);
    const int runs = std::atoi(argv[4]);
    if (passes < 1 || passes > 65535 || runs < 1) return Usage();
    return TimeRuns(argv[2], passes, runs);
  }
  return Usage();
}
