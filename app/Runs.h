// Runs: the steps of the learning and working runs that do not touch the
// screen. The full-screen program's "Lernen" and "Arbeiten" and the
// command-line companion both run them, so both give results identical to
// the bit; each caller shows the progress through hooks of its own.
//
// A learning run goes through LearnPasses, which owns the loop over passes
// and patterns: whatever stays the same during a run belongs there, once per
// run.
#pragma once

#include <cstdint>
#include <string>

#include "files/PatternStore.h"
#include "network/FixedPoint.h"

namespace Runs {

// ---- patterns ---------------------------------------------------------------

// Input and target vectors of a pattern: inputs[i] := RealToFixed(values[i +
// 1]) for the InputCount inputs, targets[k] := RealToFixed(values[InputCount
// + k + 1]) for the OutputCount outputs. Entries beyond are not set.
// REQUIRES: both vectors hold MaxCells entries.
void SplitPattern(const PatternRecord& pattern, Fixed* inputs, Fixed* targets);

// values[InputCount + k + 1] := FixedToReal(outputs[k]) for each output;
// inputs and comment stay as they are.
void StoreOutputs(const Fixed* outputs, PatternRecord& pattern);

// ---- learning -----------------------------------------------------------------

// The average error of a pass as the learning run shows it: the pattern
// errors' sum (kept wide) divided by count x 100 with the digit rule of
// FixDiv, so the result equals FixDiv(sum, count * 100) wherever the sum
// fits 16 bits (0 .. 32767). 0 when count is 0.
Fixed AverageError(int32_t errorSum, uint16_t count);

// Exchanges from and to when the first is greater, then bounds both to
// 1..PatternCount (stored back). Returns FALSE when the range is empty (no
// patterns).
bool BoundLearnRange(uint16_t& from, uint16_t& to);

// Number of patterns in from..to, 0 for an empty range (from > to).
uint16_t RangeSize(uint16_t from, uint16_t to);

// How far a set of outputs lies from its targets: every difference
// target - output counted in hundredths, over patterns and output cells.
struct Deviations {
  int64_t squares = 0;  // the sum of the squared differences (hundredths squared)
  uint32_t values = 0;  // the differences counted
  int32_t largest = 0;  // the largest magnitude of a difference (hundredths)
};

// Adds the differences targets[k] - outputs[k], k = 0..count-1.
void AddDeviations(Deviations& d, const Fixed* targets, const Fixed* outputs, uint16_t count);

// AddDeviations of `rows` rows in turn, row r's targets at targets + r *
// stride and its outputs at outputs + r * stride, `width` differences each
// (the outputs of a pass's learning steps as they are stored).
// REQUIRES: rows >= 0; every row has room for at least RowDeviationsWidth
// entries and for width entries (those from width on are read, not
// counted).
constexpr uint16_t RowDeviationsWidth = 8;
void AddRowDeviations(Deviations& d, const Fixed* targets, const Fixed* outputs, int stride,
                      int rows, uint16_t width);

// 100 x the mean of the squared differences (target - output in units),
// in hundredths: squares / values, rounded to the nearest hundredth with
// halves upward; 0 when nothing was counted.
int64_t MeanSquareHundredths(const Deviations& d);

// MeanSquareHundredths for the passes of a run, which all count the same
// number of differences: the division by them prepared once.
struct MeanSquareDivision {
  uint32_t values = 0;      // the count it was prepared for
  uint64_t reciprocal = 0;  // 2^64 / (2 x values), rounded up
  uint64_t largest = 0;     // the largest dividend it gives exactly
};
MeanSquareDivision PrepareMeanSquare(uint32_t values);

// MeanSquareHundredths(d), with the prepared division where it applies.
int64_t MeanSquareHundredths(const Deviations& d, const MeanSquareDivision& division);

// What a working run of patterns gives against their targets, changing
// nothing: `error` the learning window's measure of them (each pattern's
// error as the learning step computes it from the deltas, their average as
// AverageError takes it), `deviations` the differences of the outputs.
struct RangeCheck {
  Fixed error = 0;
  Deviations deviations;
};

// The patterns from..to worked with the weights as they are, nothing
// changed. REQUIRES: 1 <= from <= to <= PatternCount.
RangeCheck CheckRange(uint16_t from, uint16_t to);

// What a caller sees of a learning run while it goes. Each hook may be
// null; `context` is handed to every hook unchanged.
struct LearnHooks {
  void* context = nullptr;
  // Before the patterns of pass `pass` (1 .. passes).
  void (*passStarts)(void* context, uint16_t pass) = nullptr;
  // Before the count-th pattern of the pass (1 .. RangeSize) is learnt.
  void (*patternStarts)(void* context, uint16_t count) = nullptr;
  // After pass `pass`, with its average error (AverageError).
  void (*passEnds)(void* context, uint16_t pass, Fixed average) = nullptr;
  // When not null: after pass `pass`, before passEnds, the differences of
  // the outputs of that pass's learning steps (each pattern's forward pass
  // in its step) from their targets.
  void (*passDeviations)(void* context, uint16_t pass, const Deviations& d) = nullptr;
  // When not null, looked at after each pass (after passEnds): TRUE ends
  // the run after that pass.
  const bool* stop = nullptr;
};

// One pass over the patterns from..to: learns each in order with the factor
// and returns the average error. An empty range (from > to) learns nothing
// and gives 0. REQUIRES: to <= PatternCount when from <= to, from >= 1.
Fixed LearnPass(uint16_t from, uint16_t to, Fixed factor);

// A whole learning run: `passes` passes over from..to (as LearnPass), the
// hooks called as each pass and pattern begins and as each pass ends.
// Returns the average error of the last pass run (0 when passes is 0). The
// patterns are converted and the engine's steps prepared once per run, with
// the results of learning pattern by pattern to the bit.
// REQUIRES: as LearnPass; the hooks change neither the patterns nor the
// connections.
Fixed LearnPasses(uint16_t from, uint16_t to, uint16_t passes, Fixed factor,
                  const LearnHooks& hooks);

// ---- working ------------------------------------------------------------------

// Exchanges from and to when the first is greater, raises from to at least
// 1 and lowers to to at most PatternCount (stored back). The range may stay
// empty (from > to).
void BoundWorkRange(uint16_t& from, uint16_t& to);

// Propagates pattern p and stores the outputs into it.
// REQUIRES: 1 <= p <= PatternCount.
void WorkPattern(uint16_t p);

// Works the patterns from..to in order; after each, `patternDone` (may be
// null) gets `context` and the number worked so far. An empty range works
// nothing. REQUIRES: to <= PatternCount when from <= to, from >= 1.
void WorkPatterns(uint16_t from, uint16_t to, void (*patternDone)(void* context, uint16_t count),
                  void* context);

// ---- the transfer-function table ------------------------------------------------

// The path of "STANDARD.FKT" in the folder KELVADIR names: its value (at
// most FileNameLength characters, empty when unset) in front, with a "/"
// between unless the value is empty or ends in one ("/opt/kv" and
// "/opt/kv/" both give "/opt/kv/STANDARD.FKT"); the whole cut to
// FileNameLength characters. When KELVADIR is not set and
// the current folder has no "STANDARD.FKT", the installed table
// (InstalledTablePath) if it exists.
std::string TablePath();

// Where an installed program finds the installed table: the data folder of
// the installation, relative to the running program's own folder
// (bin/../share/kelvaron/STANDARD.FKT for the usual layout). Empty when the
// program's folder cannot be found.
std::string InstalledTablePath();

// Opens the file at path, loads the transfer-function table from it and
// closes it. FALSE (table untouched) when the file cannot be opened.
bool LoadTable(const std::string& path);

}  // namespace Runs
