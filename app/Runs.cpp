#include "app/Runs.h"

#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdlib>
#include <cstring>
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
  AddRowDeviations(d, &run.targets[0][0], &seen[0][0], MaxCells, run.count,
                   NetGlobals::OutputCount);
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

#if defined(__SSE2__)

namespace {

// Differences summed in the lanes of a vector: the low and the high 16
// bits of their squares in four 32-bit sums each, every sum less 65536 for
// each vector added (what the signed pair sums take away), and the largest
// magnitudes in eight unsigned 16-bit lanes.
struct LaneSums {
  __m128i low = _mm_setzero_si128();
  __m128i high = _mm_setzero_si128();
  __m128i largest = _mm_setzero_si128();
  int vectors = 0;
};

// At most this many rows (so at most as many vectors) go into one
// LaneSums: the 32-bit sums stay within -65536 x 8000 .. 65534 x 8000,
// and so does the sum of the four of them divided by four.
constexpr int MostRows = 8000;

// Adds the differences t - o of the 16-bit lanes that `keep` has all ones in.
[[gnu::always_inline]] inline void AddLanes(LaneSums& sums, __m128i t, __m128i o, __m128i keep) {
  // max - min is |t - o| in 0 .. 65535: exact as an unsigned 16-bit lane.
  const __m128i size = _mm_and_si128(_mm_sub_epi16(_mm_max_epi16(t, o), _mm_min_epi16(t, o)), keep);
  sums.largest = _mm_add_epi16(sums.largest, _mm_subs_epu16(size, sums.largest));
  // The square below 2^32 as its low and high 16 bits, each turned into a
  // signed lane (less 32768) and summed in pairs.
  const __m128i flip = _mm_set1_epi16(static_cast<int16_t>(0x8000));
  const __m128i ones = _mm_set1_epi16(1);
  const __m128i low = _mm_xor_si128(_mm_mullo_epi16(size, size), flip);
  const __m128i high = _mm_xor_si128(_mm_mulhi_epu16(size, size), flip);
  sums.low = _mm_add_epi32(sums.low, _mm_madd_epi16(low, ones));
  sums.high = _mm_add_epi32(sums.high, _mm_madd_epi16(high, ones));
  ++sums.vectors;
}

// The four 32-bit lanes of v summed (the sum fits 32 bits).
int64_t LaneTotal(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(v);
}

// The sum of the squares that went into `sums`.
int64_t SquareTotal(const LaneSums& sums) {
  const int64_t taken = int64_t{sums.vectors} * 4 * 65536;
  return LaneTotal(sums.low) + taken + (LaneTotal(sums.high) + taken) * 65536;
}

__m128i LoadWord(const Fixed* p) {
  int32_t word;
  std::memcpy(&word, p, sizeof word);
  return _mm_cvtsi32_si128(word);
}

// The first Lane entries of 8 / Lane rows at stride, side by side in one
// vector.
template <int Lane>
[[gnu::always_inline]] inline __m128i LoadRows(const Fixed* row, int stride) {
  if constexpr (Lane == 8) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
  } else if constexpr (Lane == 4) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + stride)));
  } else if constexpr (Lane == 2) {
    return _mm_unpacklo_epi64(
        _mm_unpacklo_epi32(LoadWord(row), LoadWord(row + stride)),
        _mm_unpacklo_epi32(LoadWord(row + 2 * stride), LoadWord(row + 3 * stride)));
  } else {
    __m128i v = _mm_cvtsi32_si128(static_cast<uint16_t>(row[0]));
    v = _mm_insert_epi16(v, row[stride], 1);
    v = _mm_insert_epi16(v, row[2 * stride], 2);
    v = _mm_insert_epi16(v, row[3 * stride], 3);
    v = _mm_insert_epi16(v, row[4 * stride], 4);
    v = _mm_insert_epi16(v, row[5 * stride], 5);
    v = _mm_insert_epi16(v, row[6 * stride], 6);
    return _mm_insert_epi16(v, row[7 * stride], 7);
  }
}

// The largest of eight unsigned 16-bit lanes.
int32_t LargestLane(__m128i v) {
  // Unsigned order as signed order with the top bit turned over.
  const __m128i flip = _mm_set1_epi16(static_cast<int16_t>(0x8000));
  v = _mm_xor_si128(v, flip);
  v = _mm_max_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_max_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  v = _mm_max_epi16(v, _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return (_mm_cvtsi128_si32(v) & 0xFFFF) ^ 0x8000;
}

// The differences summed in `sums` (`values` of them) added to d.
void AddSums(Deviations& d, const LaneSums& sums, uint32_t values) {
  const int32_t largest = LargestLane(sums.largest);
  d.squares += SquareTotal(sums);
  d.largest = largest > d.largest ? largest : d.largest;
  d.values += values;
}

// AddRowDeviations with the rows' entries Lane at a time (Lane >= width).
template <int Lane>
[[gnu::noinline]] void AddRowsInLanes(Deviations& d, const Fixed* targets, const Fixed* outputs,
                                      int stride, int rows, uint16_t width) {
  constexpr int Group = 8 / Lane;  // rows in one vector
  // Lane j holds entry j % Lane of row j / Lane of a group.
  const __m128i entry = _mm_setr_epi16(0 % Lane, 1 % Lane, 2 % Lane, 3 % Lane, 4 % Lane, 5 % Lane,
                                       6 % Lane, 7 % Lane);
  const __m128i row = _mm_setr_epi16(0 / Lane, 1 / Lane, 2 / Lane, 3 / Lane, 4 / Lane, 5 / Lane,
                                     6 / Lane, 7 / Lane);
  const __m128i keep = _mm_cmpgt_epi16(_mm_set1_epi16(static_cast<int16_t>(width)), entry);
  LaneSums sums;
  int r = 0;
  for (; r + Group <= rows; r += Group) {
    const long at = static_cast<long>(r) * stride;
    AddLanes(sums, LoadRows<Lane>(targets + at, stride), LoadRows<Lane>(outputs + at, stride),
             keep);
  }
  if (r < rows && rows >= Group) {
    // The last group of rows, those counted already left out.
    const int last = rows - Group;
    const long at = static_cast<long>(last) * stride;
    const __m128i fresh = _mm_cmpgt_epi16(row, _mm_set1_epi16(static_cast<int16_t>(r - last - 1)));
    AddLanes(sums, LoadRows<Lane>(targets + at, stride), LoadRows<Lane>(outputs + at, stride),
             _mm_and_si128(keep, fresh));
  } else if (r < rows) {
    // Fewer rows than a group: the lanes of the missing ones 0 against 0.
    alignas(16) Fixed t[8] = {}, o[8] = {};
    for (int g = 0; r + g < rows; ++g) {
      const long at = static_cast<long>(r + g) * stride;
      for (int k = 0; k < Lane; ++k) {
        t[g * Lane + k] = targets[at + k];
        o[g * Lane + k] = outputs[at + k];
      }
    }
    AddLanes(sums, _mm_load_si128(reinterpret_cast<const __m128i*>(t)),
             _mm_load_si128(reinterpret_cast<const __m128i*>(o)), keep);
  }
  AddSums(d, sums, static_cast<uint32_t>(rows) * width);
}

// AddRowDeviations of rows wider than a vector: each row in vectors of 8
// entries, the last of them ending at the row's end with the lanes that the
// one before has counted left out.
[[gnu::noinline]] void AddWideRows(Deviations& d, const Fixed* targets, const Fixed* outputs,
                                   int stride, int rows, uint16_t width) {
  const int whole = width / 8;
  const int rest = width % 8;  // the entries after the whole vectors
  const __m128i all = _mm_set1_epi16(-1);
  const __m128i lane = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
  const __m128i lastKeep = _mm_cmpgt_epi16(lane, _mm_set1_epi16(static_cast<int16_t>(7 - rest)));
  LaneSums sums;
  for (int r = 0; r < rows; ++r) {
    const Fixed* t = targets + static_cast<long>(r) * stride;
    const Fixed* o = outputs + static_cast<long>(r) * stride;
    for (int c = 0; c < whole; ++c)
      AddLanes(sums, LoadRows<8>(t + 8 * c, 0), LoadRows<8>(o + 8 * c, 0), all);
    if (rest != 0)
      AddLanes(sums, LoadRows<8>(t + width - 8, 0), LoadRows<8>(o + width - 8, 0), lastKeep);
  }
  AddSums(d, sums, static_cast<uint32_t>(rows) * width);
}

}  // namespace

void AddRowDeviations(Deviations& d, const Fixed* targets, const Fixed* outputs, int stride,
                      int rows, uint16_t width) {
  if (width == 0) return;
  // Rows of more than 8 entries take one vector for each 8 and one more.
  const int block = width > 8 ? MostRows / (width / 8 + 1) : MostRows;
  for (int first = 0; first < rows; first += block) {
    const int count = rows - first < block ? rows - first : block;
    const long at = static_cast<long>(first) * stride;
    if (width > 8) {
      AddWideRows(d, targets + at, outputs + at, stride, count, width);
    } else if (width == 1) {
      AddRowsInLanes<1>(d, targets + at, outputs + at, stride, count, width);
    } else if (width == 2) {
      AddRowsInLanes<2>(d, targets + at, outputs + at, stride, count, width);
    } else if (width <= 4) {
      AddRowsInLanes<4>(d, targets + at, outputs + at, stride, count, width);
    } else {
      AddRowsInLanes<8>(d, targets + at, outputs + at, stride, count, width);
    }
  }
}

#else

void AddRowDeviations(Deviations& d, const Fixed* targets, const Fixed* outputs, int stride,
                      int rows, uint16_t width) {
  for (int r = 0; r < rows; ++r) {
    const long at = static_cast<long>(r) * stride;
    AddDeviations(d, targets + at, outputs + at, width);
  }
}

#endif

int64_t MeanSquareHundredths(const Deviations& d) {
  if (d.values == 0) return 0;
  return (2 * d.squares + d.values) / (2 * static_cast<int64_t>(d.values));
}

MeanSquareDivision PrepareMeanSquare(uint32_t values) {
  MeanSquareDivision division;
  if (values == 0) return division;
  // With r = 2^64 / D rounded up (D = 2 x values >= 2), the high half of
  // n x r is n / D rounded down for every n <= (2^64 - 1) / D: it exceeds
  // n / D by less than n / 2^64 < 1 / D, and n / D lies at least 1 / D
  // below the next whole number.
  const uint64_t divisor = 2 * static_cast<uint64_t>(values);
  division.values = values;
  // (2^64 - 1) / D rounded down is 2^64 / D rounded up less one, whether D
  // divides 2^64 or not.
  division.reciprocal = UINT64_MAX / divisor + 1;
  division.largest = UINT64_MAX / divisor;
  return division;
}

int64_t MeanSquareHundredths(const Deviations& d, const MeanSquareDivision& division) {
  if (d.values == 0 || d.values != division.values || d.squares < 0) return MeanSquareHundredths(d);
  const unsigned __int128 dividend = 2 * static_cast<unsigned __int128>(d.squares) + d.values;
  if (dividend > division.largest) return MeanSquareHundredths(d);
  return static_cast<int64_t>((dividend * division.reciprocal) >> 64);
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
  RunPatterns run{};  // the entries beyond the counts read as 0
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
