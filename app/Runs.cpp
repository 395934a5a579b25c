#include "app/Runs.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "files/FileSys.h"
#include "files/PatternStore.h"
#include "network/FixedPoint.h"
#include "network/NetEngine.h"
#include "network/NetGlobals.h"
#include "network/TransferTable.h"

namespace Runs {

namespace {

const char* const TableFileName = "STANDARD.FKT";

// The longest path the program forms: a file name's length.
constexpr size_t PathLimit = FileNameLength;

#ifndef KELVARON_BIN_TO_DATA
#define KELVARON_BIN_TO_DATA "../share/kelvaron"
#endif

// The patterns of a learning range as the engine takes them, converted
// once per run: learning changes no pattern.
struct RunPatterns {
  uint16_t count = 0;
  Fixed inputs[MaxPatterns][MaxCells];
  Fixed targets[MaxPatterns][MaxCells];
};

// Converts the patterns from..to (at most MaxPatterns of them) and prepares
// the engine's steps on the connections, which no run changes.
void PrepareRun(uint16_t from, uint16_t to, RunPatterns& run) {
  run.count = 0;
  for (uint32_t p = from; p <= to && run.count < MaxPatterns; ++p) {
    SplitPattern(PatternStore::Pattern(static_cast<uint16_t>(p)), run.inputs[run.count],
                 run.targets[run.count]);
    ++run.count;
  }
  if (run.count > 0) NetEngine::PrepareLearning();
}

// The prepared patterns learnt once, in order; returns the error sum (kept
// wide). `hooks.patternStarts` sees each pattern's count first.
int32_t LearnRange(const RunPatterns& run, Fixed factor, const LearnHooks& hooks) {
  int32_t sum = 0;
  if (hooks.patternStarts == nullptr) {
    static Fixed unread[MaxPatterns][MaxCells];
    NetEngine::LearnPreparedSeries(&run.inputs[0][0], &run.targets[0][0], MaxCells, run.count,
                                   factor, sum, &unread[0][0]);
    return sum;
  }
  for (uint16_t k = 0; k < run.count; ++k) {
    hooks.patternStarts(hooks.context, k + 1);
    Fixed error = 0;
    NetEngine::LearnPrepared(run.inputs[k], run.targets[k], factor, error);
    sum += error;
  }
  return sum;
}

// AddDeviations of every pattern of the run with its outputs, for a few
// outputs: one plain loop over all of them, the sums in registers (the
// vector code the compiler makes of AddDeviations starts up for every
// pattern and then takes these few one by one).
constexpr uint16_t FewOutputs = 8;

[[gnu::optimize("no-tree-vectorize")]] void AddFewDeviations(Deviations& d, const RunPatterns& run,
                                                             const Fixed (*outputs)[MaxCells],
                                                             uint16_t count) {
  uint64_t squares = 0;
  int32_t largest = d.largest;
  const int patterns = run.count, n = count;
  for (int p = 0; p < patterns; ++p) {
    const Fixed* target = run.targets[p];
    const Fixed* output = outputs[p];
    for (int k = 0; k < n; ++k) {
      const int32_t diff = static_cast<int32_t>(target[k]) - output[k];
      // diff * diff < 2^32: a 64-bit product of the signed difference.
      squares += static_cast<uint64_t>(static_cast<int64_t>(diff) * diff);
      const int32_t size = diff < 0 ? -diff : diff;
      largest = size > largest ? size : largest;
    }
  }
  d.squares += static_cast<int64_t>(squares);
  d.largest = largest;
  d.values += static_cast<uint32_t>(count) * run.count;
}

// The same, the outputs of each step's forward pass counted into d once
// the pass is over (the steps only store them).
int32_t LearnRangeMeasured(const RunPatterns& run, Fixed factor, const LearnHooks& hooks,
                           Deviations& d) {
  int32_t sum = 0;
  static Fixed seen[MaxPatterns][MaxCells];
  if (hooks.patternStarts == nullptr) {
    NetEngine::LearnPreparedSeries(&run.inputs[0][0], &run.targets[0][0], MaxCells, run.count,
                                   factor, sum, &seen[0][0]);
  }
  for (uint16_t k = 0; k < run.count && hooks.patternStarts != nullptr; ++k) {
    hooks.patternStarts(hooks.context, k + 1);
    Fixed error = 0;
    NetEngine::LearnPreparedOutputs(run.inputs[k], run.targets[k], factor, error, seen[k]);
    sum += error;
  }
  const uint16_t outputs = NetGlobals::OutputCount;
  if (outputs <= FewOutputs) {
    AddFewDeviations(d, run, seen, outputs);
  } else {
    for (uint16_t k = 0; k < run.count; ++k) AddDeviations(d, run.targets[k], seen[k], outputs);
  }
  return sum;
}

}  // namespace

// ---- patterns ---------------------------------------------------------------

void SplitPattern(const PatternRecord& pattern, Fixed* inputs, Fixed* targets) {
  const uint16_t in = NetGlobals::InputCount;
  const uint16_t out = NetGlobals::OutputCount;
  for (uint16_t i = 0; i < in && i < MaxCells; ++i) {
    inputs[i] = FixedPoint::RealToFixed(pattern.values[i + 1]);
  }
  for (uint16_t k = 0; k < out && in + k + 1 <= MaxCells; ++k) {
    targets[k] = FixedPoint::RealToFixed(pattern.values[in + k + 1]);
  }
}

void StoreOutputs(const Fixed* outputs, PatternRecord& pattern) {
  const uint16_t in = NetGlobals::InputCount;
  const uint16_t out = NetGlobals::OutputCount;
  for (uint16_t k = 0; k < out && in + k + 1 <= MaxCells; ++k) {
    pattern.values[in + k + 1] = FixedPoint::FixedToReal(outputs[k]);
  }
}

// ---- learning -----------------------------------------------------------------

Fixed AverageError(int32_t errorSum, uint16_t count) {
  if (count == 0) return 0;
  const int32_t divisor = static_cast<int32_t>(count) * 100;
  int32_t average;
  if (errorSum < 327) {
    average = errorSum * 100 / divisor;
  } else if (errorSum <= 3275) {
    average = errorSum * 10 / divisor * 10;
  } else {
    average = errorSum / divisor * 100;
  }
  return static_cast<Fixed>(average);
}

void AddDeviations(Deviations& d, const Fixed* targets, const Fixed* outputs, uint16_t count) {
  // A difference of two Fixed lies within -65535 .. 65535: its square
  // fits 32 bits unsigned.
  uint64_t squares = 0;
  int32_t largest = d.largest;
  for (uint16_t k = 0; k < count; ++k) {
    const int32_t diff = static_cast<int32_t>(targets[k]) - outputs[k];
    const int32_t size = diff < 0 ? -diff : diff;
    squares += static_cast<uint32_t>(size) * static_cast<uint32_t>(size);
    largest = size > largest ? size : largest;
  }
  d.squares += static_cast<int64_t>(squares);
  d.largest = largest;
  d.values += count;
}

int64_t MeanSquareHundredths(const Deviations& d) {
  if (d.values == 0) return 0;
  return (2 * d.squares + d.values) / (2 * static_cast<int64_t>(d.values));
}

RangeCheck CheckRange(uint16_t from, uint16_t to) {
  RangeCheck check;
  int32_t sum = 0;
  for (uint32_t p = from; p <= to; ++p) {
    Fixed inputs[MaxCells] = {}, targets[MaxCells] = {};
    CellVector activation, netInput;
    SplitPattern(PatternStore::Pattern(static_cast<uint16_t>(p)), inputs, targets);
    NetEngine::Propagate(inputs, activation, netInput);
    // Rate 0: the step's deltas and error, no weight changes.
    Fixed error = 0;
    NetEngine::BackPropagate(targets, activation, netInput, 0, error);
    sum += error;
    const uint16_t first = static_cast<uint16_t>(NetGlobals::CellCount - NetGlobals::OutputCount);
    AddDeviations(check.deviations, targets, activation + first, NetGlobals::OutputCount);
  }
  check.error = AverageError(sum, RangeSize(from, to));
  return check;
}

bool BoundLearnRange(uint16_t& from, uint16_t& to) {
  if (from > to) std::swap(from, to);
  if (from < 1) from = 1;
  if (to > PatternStore::PatternCount) to = PatternStore::PatternCount;
  return from <= to;
}

uint16_t RangeSize(uint16_t from, uint16_t to) {
  if (from > to) return 0;
  return static_cast<uint16_t>(to - from + 1);
}

Fixed LearnPass(uint16_t from, uint16_t to, Fixed factor) {
  return LearnPasses(from, to, 1, factor, LearnHooks{});
}

Fixed LearnPasses(uint16_t from, uint16_t to, uint16_t passes, Fixed factor,
                  const LearnHooks& hooks) {
  const uint16_t patterns = RangeSize(from, to);
  RunPatterns run;
  if (passes > 0) PrepareRun(from, to, run);
  Fixed average = 0;
  for (uint32_t pass = 1; pass <= passes; ++pass) {
    const uint16_t number = static_cast<uint16_t>(pass);
    if (hooks.passStarts != nullptr) hooks.passStarts(hooks.context, number);
    if (hooks.passDeviations != nullptr) {
      Deviations d;
      average = AverageError(LearnRangeMeasured(run, factor, hooks, d), patterns);
      hooks.passDeviations(hooks.context, number, d);
    } else {
      average = AverageError(LearnRange(run, factor, hooks), patterns);
    }
    if (hooks.passEnds != nullptr) hooks.passEnds(hooks.context, number, average);
    if (hooks.stop != nullptr && *hooks.stop) break;
  }
  return average;
}

// ---- working ------------------------------------------------------------------

void BoundWorkRange(uint16_t& from, uint16_t& to) {
  if (from > to) std::swap(from, to);
  if (from < 1) from = 1;
  if (to > PatternStore::PatternCount) to = PatternStore::PatternCount;
}

void WorkPattern(uint16_t p) {
  Fixed inputs[MaxCells] = {};
  Fixed outputs[MaxCells] = {};
  PatternRecord& pattern = PatternStore::Pattern(p);
  SplitPattern(pattern, inputs, outputs);
  NetEngine::Work(inputs, outputs);
  StoreOutputs(outputs, pattern);
}

void WorkPatterns(uint16_t from, uint16_t to, void (*patternDone)(void* context, uint16_t count),
                  void* context) {
  uint16_t count = 0;
  for (uint32_t p = from; p <= to && p >= 1; ++p) {
    WorkPattern(static_cast<uint16_t>(p));
    ++count;
    if (patternDone != nullptr) patternDone(context, count);
  }
}

// ---- the transfer-function table ------------------------------------------------

std::string InstalledTablePath() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  const std::string program(buf, static_cast<size_t>(n));
  const size_t slash = program.rfind('/');
  if (slash == std::string::npos) return std::string();
  const std::filesystem::path path =
      program.substr(0, slash + 1) + KELVARON_BIN_TO_DATA + "/" + TableFileName;
  return path.lexically_normal().string();
}

std::string TablePath() {
  const char* dir = std::getenv("KELVADIR");
  if (dir == nullptr && !FileSys::Exists(TableFileName)) {
    const std::string installed = InstalledTablePath();
    if (!installed.empty() && FileSys::Exists(installed)) return installed;
  }
  std::string path = dir != nullptr ? std::string(dir).substr(0, PathLimit) : std::string();
  if (!path.empty() && path.back() != '/') path += '/';
  path += TableFileName;
  return path.substr(0, PathLimit);
}

bool LoadTable(const std::string& path) {
  FileSys::File f;
  if (!FileSys::OpenExisting(f, path)) {
    FileSys::Close(f);
    return false;
  }
  TransferTable::LoadTransferTable(f);
  FileSys::Close(f);
  return true;
}

}  // namespace Runs
