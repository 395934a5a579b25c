// What a safe save of the largest configuration file (50 cells, 4409 bytes)
// costs, and how much of it the flushes to disk are: the same save through
// the real file layer and through one whose two flushes (the file, then its
// folder) do nothing. Beside them the two looks the full-screen program adds
// to every save: the stamp of the file and the lock of its base.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "bench/BenchSetup.h"
#include "files/BaseLock.h"
#include "files/ConfigFile.h"
#include "files/FileSys.h"

namespace {

// The folder the files are saved in: KELVARON_BENCH_DIR, else a fresh one
// under /tmp (the disk that folder is on decides what a flush costs).
const std::string& Folder() {
  static const std::string folder = [] {
    if (const char* d = std::getenv("KELVARON_BENCH_DIR")) return std::string(d);
    char tmpl[] = "/tmp/kelvaron-save-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) std::abort();
    return std::string(tmpl);
  }();
  return folder;
}

void SetUp50Cells() { benchsetup::SetUpNetwork(20, 10, 20); }

void SaveOnce(benchmark::State& state, const std::string& path) {
  FileSys::File f;
  if (!FileSys::OpenForSave(f, path)) {
    state.SkipWithError("cannot save");
    return;
  }
  FileResult result = FileShortWrite;
  ConfigFile::WriteConfigFile(f, result);
  if (result != FileDone || !FileSys::Close(f)) state.SkipWithError("save failed");
}

FileSys::Backend NoFlush;

void SafeSave(benchmark::State& state) {
  SetUp50Cells();
  const std::string path = Folder() + "/KelvaSTD.CFG";
  for (auto _ : state) SaveOnce(state, path);
}

void SafeSaveWithoutFlush(benchmark::State& state) {
  SetUp50Cells();
  NoFlush = FileSys::PosixBackend();
  NoFlush.sync = [](FileSys::Handle) { return true; };
  NoFlush.syncFolder = [](const std::string&) { return true; };
  FileSys::SetBackend(NoFlush);
  const std::string path = Folder() + "/KelvaSTD.CFG";
  for (auto _ : state) SaveOnce(state, path);
  FileSys::Reset();
}

void StampOfTheFile(benchmark::State& state) {
  SetUp50Cells();
  const std::string path = Folder() + "/KelvaSTD.CFG";
  SaveOnce(state, path);
  for (auto _ : state) benchmark::DoNotOptimize(FileSys::StampOf(path));
}

void LockOfTheBase(benchmark::State& state) {
  SetUp50Cells();
  const std::string base = Folder() + "/KelvaSTD";
  SaveOnce(state, base + ".CFG");
  for (auto _ : state) {
    BaseLock::Lock lock;
    if (BaseLock::Acquire(lock, base, false) != BaseLock::Outcome::Held)
      state.SkipWithError("lock not held");
    BaseLock::Release(lock);
  }
}

}  // namespace

BENCHMARK(SafeSave)->Unit(benchmark::kMicrosecond);
BENCHMARK(SafeSaveWithoutFlush)->Unit(benchmark::kMicrosecond);
BENCHMARK(StampOfTheFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(LockOfTheBase)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
