// LaneKernels: the exact fixed-point products and sums of FastEngine formed
// 16 at a time in the 16-bit lanes of AVX2, on plain arrays.
//
// Every result is the one of FixedPoint's FixMul and 16-bit addition, to
// the bit. The kernels hold no state; the caller owns every array.
// REQUIRES for every kernel: the machine has AVX2 (FastEngine checks it)
// and the code runs on x86-64. Counts are at most 64. Where a kernel reads
// or writes "up to the next multiple of 16", the arrays must have room for
// it; lanes that are read beyond a count never change a result.
#pragma once

#include <cstdint>

#include "network/FixedPoint.h"

namespace LaneKernels {

constexpr int Lanes = 16;
constexpr int MaxCount = 64;

// Numbers prepared as the common factor of many products, one entry per
// number: the number a, trunc(a / 100), |a - 100 trunc(a / 100)|, the
// reciprocal floor(that remainder 2^16 / 100) and its ceiling, the sign of
// the remainder and the kind of product it makes (zero, unit, small, small
// negative, large). Entries 0..MaxCount + Lanes - 1 may be used.
struct Factors {
  static constexpr int Size = MaxCount + Lanes;
  alignas(32) Fixed value[Size];
  alignas(32) Fixed quotient[Size];
  alignas(32) Fixed remainder[Size];
  alignas(32) Fixed reciprocal[Size];
  alignas(32) Fixed reciprocalUp[Size];
  alignas(32) Fixed sign[Size];
  alignas(32) Fixed kind[Size];
};

// Prepares values[0..count-1] as the factors at..at+count-1 of factors;
// entries up to the next multiple of 16 beyond get the factors of whatever
// values holds there. REQUIRES: at + count rounded up to 16 <= Size.
void PrepareFactors(const Fixed* values, int count, Factors& factors, int at);

// outputs[t] := the 16-bit sum over the rows r = 0..rowCount-1 of
// FixMul(factor at + r, rows[r * rowStride + t]) for t = 0..count-1
// (count >= 1); no other entry of outputs changes, but outputs must have
// room up to the next multiple of 16. Reads the rows that far as well.
// trySmall: first try the form for factors of 0 .. 1.00 and weights of at
// most 6.55 in magnitude, which is given up for the full one when they are
// not. Returns whether that form gave the sums (FALSE without trySmall), so
// that the caller can stop trying it on rows of large weights (factors of
// 0 .. 1.00 then take the full products without a branch per row).
bool SumRowProducts(const Factors& factors, int at, int rowCount, const Fixed* rows, int rowStride,
                    int count, Fixed* outputs, bool trySmall = true);

// rows[r * rowStride + t] += FixMul(rate, FixMul(vector[t], factor at + r))
// for r = 0..rowCount-1, t = 0..count-1 (count >= 1); nothing else of the
// rows changes. Reads vector up to the next multiple of 16.
void AddRowUpdates(const Factors& factors, int at, int rowCount, Fixed* rows, int rowStride,
                   const Fixed* vector, int count, Fixed rate);

// sums[r] := the 16-bit sum of FixMul(vector[t], rows[r * rowStride + t])
// for t = 0..count-1 (count >= 1), for r = 0..rowCount-1; reads vector and
// the rows up to the next multiple of 16.
void SumPairRows(const Fixed* vector, int count, const Fixed* rows, int rowStride, int rowCount,
                 Fixed* sums);

// The three operations on one row with a mask (any network): mask[t] is -1 where
// the entry takes part and 0 elsewhere; t runs over 0..count-1 and the
// arrays are read (and sums and rows written, with no change where the
// mask is 0) up to the next multiple of 16.
// sums[t] += FixMul(a, weights[t]) where the mask is set.
void AddMaskedProducts(Fixed a, const Fixed* weights, const Fixed* mask, Fixed* sums, int count);
// The 16-bit sum of FixMul(deltas[t], weights[t]) where the mask is set.
Fixed SumMaskedPairProducts(const Fixed* deltas, const Fixed* weights, const Fixed* mask,
                            int count);
// weights[t] += FixMul(rate, FixMul(deltas[t], a)) where the mask is set.
void AddMaskedUpdates(Fixed a, Fixed rate, const Fixed* deltas, const Fixed* mask, Fixed* weights,
                      int count);

// outputs[t] := table[x[t]] for t = 0..count-1, x clamped to 0..300 first
// (the lookups of Transfer and TransferSlope); no other entry of outputs
// changes. REQUIRES: table has 301 entries; x is read up to the next
// multiple of 16.
void LookUp(const Fixed* table, const Fixed* x, Fixed* outputs, int count);

// LookUp, then PrepareFactors of the values looked up as the factors
// at..at+count-1, those formed from the values directly (the entries up to
// the next multiple of 16 beyond count get the factors of 0, or of the
// values of the lanes beyond). REQUIRES: as for LookUp and PrepareFactors.
void LookUpFactors(const Fixed* table, const Fixed* x, Fixed* outputs, int count, Factors& factors,
                   int at);

// outputs[t] := source[t] for t = 0..count-1, and 0 from count up to the
// next multiple of 16 (outputs must have room), in whole vectors, for
// kernels that read them as vectors; source is read below count only.
void CopyVector(const Fixed* source, int count, Fixed* outputs);

// outputs[t] := first[t * stride] for t = 0..count-1 (count >= 1), and 0
// from count up to the next multiple of 16 (outputs must have room).
void GatherColumn(const Fixed* first, int stride, int count, Fixed* outputs);

// A network of the standard topology as it lies in the weight matrix, with
// its counts and the transfer table: what the kernels of whole layered
// steps take.
struct LayeredMatrix {
  Fixed* weights = nullptr;  // the weight matrix: weights[i * stride + j] from cell i to cell j
  int stride = 0;
  int nIn = 0, nHid = 0, nOut = 0;
  int firstHidden = 0, firstOutput = 0;  // nIn + 1, nIn + nHid + 1
  const Fixed* valueTable = nullptr;     // the transfer table, 301 entries each
  const Fixed* slopeTable = nullptr;
};

// A network of the standard topology with 1..48 input cells and 1..16
// hidden and output cells, as LearnSmallLayered takes it.
struct SmallLayered : LayeredMatrix {
  // For LearnSmallLayeredStep. In: try the one-multiplication sums on the
  // input and hidden rows. Out: whether they gave the sums (as for
  // SumRowProducts).
  bool tryInputs = true, tryHidden = true;
  bool smallInputs = false, smallHidden = false;
  // When not null: receives the activations of the output cells of the
  // forward pass at 0..nOut-1 (room for 16 entries; those from nOut on
  // are overwritten with 0).
  Fixed* outputs = nullptr;
  // For LearnSmallLayered: the transfer table once more, entry x holding
  // its value at x in the low and its slope in the high 16 bits (301
  // entries).
  const int32_t* pairs = nullptr;
};

// One whole learning step of net on the pattern inputs[0..nIn-1],
// targets[0..nOut-1] with the factor rate, the weights changed in place in
// the matrix (rows pushed through the lanes as they lie there: the step of
// a single call, which would pay more for packing and writing back the
// weights than it saves), every number formed as the kernels above form
// it (the step of the plain loops, to the bit). sum := the 16-bit sum of
// FixMul(d, d) over the output deltas d. Returns FALSE when every output
// delta is 0, and then changes nothing. Reads inputs and targets below the
// counts only.
bool LearnSmallLayeredStep(SmallLayered& net, const Fixed* inputs, const Fixed* targets, Fixed rate,
                           Fixed& sum);

// What the steps of a series derived from the inputs of its patterns
// alone (the inputs prepared as the factors of their products, pattern k
// of a series in entry k), taken again by the next series while a
// pattern's inputs are the same: every pass of a learning run has the same
// patterns.
struct InputFactors {
  static constexpr int Patterns = 32, Bytes = 512;
  int inputs = 0;                                      // the input count the entries were made for
  uint32_t made = 0;                                   // bit k: entry k is made
  alignas(32) Fixed values[Patterns][MaxCount];        // the inputs of entry k, 0 from nIn on
  alignas(32) unsigned char factors[Patterns][Bytes];  // their factors
};

// The weights of a SmallLayered network packed into vectors: where the
// hidden (output) cells fill at most 8 or 4 lanes, two or four rows of
// weights share one vector (row r of a block in lanes (r % groups) *
// 16 / groups on), every lane outside the network 0. Also what the steps
// learned about the weights (after a block with a weight above 6.55 its
// one-multiplication products are not tried again for a while, nor after
// a hidden weight above 3.27 the products that fit in 16 bits), and the
// factors of the inputs of the last series.
struct SmallPacked {
  static constexpr int MaxInputVectors = 48;
  alignas(32) Fixed inputBlock[MaxInputVectors][Lanes];  // input rows into the hidden cells
  alignas(32) Fixed hiddenBlock[Lanes][Lanes];           // hidden rows into the output cells
  int inputGroups = 1, hiddenGroups = 1;                 // rows per vector: 1, 2 or 4
  int inputWait = 0, hiddenWait = 0, fittingWait = 0;
  InputFactors inputFactors;
};

// Packs the weights of net into packed (the waits stay).
void PackSmallLayered(const SmallLayered& net, SmallPacked& packed);

// Writes the weights of packed back into the matrix of net; no other entry
// of the matrix changes.
void UnpackSmallLayered(const SmallLayered& net, const SmallPacked& packed);

// count learning steps of net on the patterns k = 0..count-1 in turn, on
// the weights of packed (changed there, not in the matrix): pattern k's
// inputs at inputs + k * stride, its targets at targets + k * stride, each
// read in whole vectors up to the next multiple of 16 beyond the counts
// (what lies there does not matter); every number formed as the plain
// loops form it, to the bit. sums[k] := the 16-bit sum of FixMul(d, d)
// over the output deltas d of step k; unless outputs is null, outputs +
// k * stride receives the activations of the output cells of step k's
// forward pass in its first 16 entries (0 from nOut on). Returns whether
// any weight may have changed. REQUIRES: net.pairs is set.
bool LearnSmallLayered(const SmallLayered& net, SmallPacked& packed, const Fixed* inputs,
                       const Fixed* targets, int stride, int count, Fixed rate, Fixed* sums,
                       Fixed* outputs);

// The sum (in 32 bits) of the pattern errors FixDiv(FixAbs(sums[k]),
// outputs) over k = 0..count-1 (count >= 0), the 16-bit errors as they
// are. REQUIRES: 1 <= outputs <= 50; sums is read up to the next multiple
// of 16 (what lies beyond count does not count).
int32_t SumPatternErrors(const Fixed* sums, int count, int outputs);

// outputs[t] := FixMul(a[t], b[t]) for t = 0..count-1 (count a multiple
// of 16), formed 16 at a time as LearnSmallLayered forms the products of
// its rows and of its hidden deltas (a taking the place of the factors).
void MulLaneFactors(const Fixed* a, const Fixed* b, Fixed* outputs, int count);

// outputs[t] := FixMul(rate, FixMul(b[t], a[t])) for t = 0..count-1
// (count a multiple of 16), formed as LearnSmallLayered forms its weight
// changes (b taking the place of the deltas).
void MulLaneUpdates(const Fixed* a, Fixed rate, const Fixed* b, Fixed* outputs, int count);

// A network of the standard topology with 1..48 input cells, 1..3 hidden
// (or 4 hidden with at most 16 inputs or at most 4 outputs) and 1..32
// output cells, as LearnNarrowSeries takes it.
struct NarrowHidden : LayeredMatrix {
  static constexpr int MaxHidden = 4;
  static constexpr int MaxInputsOfMost = 16;  // with MaxHidden: the input cells at most, or
  static constexpr int MaxOutputsOfMost = 4;  // the output cells at most
  static constexpr int MaxOutputs = 32;
};

// count (>= 1) learning steps of net in turn, each on the weights the one
// before left, step k on the inputs at inputs + k * patternStride (nIn
// entries) and the targets at targets + k * patternStride (nOut entries)
// with the factor rate, every number formed as the plain loops form it (to
// the bit). The weights are read at the start and every change is written
// back at the end. sums[k] := the 16-bit sum of FixMul(d, d) over the output
// deltas d of step k. Unless outputs is null, outputs + k * patternStride
// receives the activations of the output cells in step k's forward pass
// (16 entries written, 32 for more than 16 outputs, 0 from nOut on). Unless
// kept is null, the factors of the inputs are taken from it where it holds
// them for the same inputs, and kept there for the next series.
// REQUIRES: patternStride >= 48; the inputs and targets of the last step
// are read below the counts only.
void LearnNarrowSeries(const NarrowHidden& net, InputFactors* kept, const Fixed* inputs,
                       const Fixed* targets, int patternStride, int count, Fixed rate, Fixed* sums,
                       Fixed* outputs);

// outputs[t] := FixMul(a[t], b[t]) for t = 0..count-1 (any count), formed
// as LearnNarrowSeries forms the products of the rows, the output deltas,
// their squares and the hidden deltas: in the lanes where a b fits in 16
// bits in the short form, elsewhere as any. (Its products of the inputs
// and the changes of the columns take the forms of LearnSmallLayered, see
// MulLaneFactors and MulLaneUpdates.)
void MulNarrowPairs(const Fixed* a, const Fixed* b, Fixed* outputs, int count);

// outputs[t] := FixMul(rate, FixMul(b[t], a)) for t = 0..count-1 (any
// count), formed as the changes of the rows of LearnNarrowSeries: in the
// lanes where both products fit in 16 bits in the short form, elsewhere as
// any.
void MulNarrowUpdate(Fixed a, Fixed rate, const Fixed* b, Fixed* outputs, int count);

// Up to 16 networks of the same connections and counts learning side by
// side, network l in lane l: weights[c * Lanes + l] is the weight of
// connection c in network l. The connections into cell j (2 <= j <= n) are
// c = into[j] .. into[j + 1] - 1, from the cells from[c]; the same ones by
// source, for the deltas: out of cell i (1 <= i <= n) the entries
// k = out[i] .. out[i + 1] - 1, connection outConnection[k] to cell
// outTarget[k]. needDelta[j]: some connection ends at cell j. The tables
// are the transfer table's two halves as 32-bit numbers (301 entries each).
struct LaneNetworks {
  Fixed* weights = nullptr;
  int n = 0, nIn = 0, nOut = 0;
  const uint16_t* into = nullptr;  // n + 2 entries
  const uint8_t* from = nullptr;
  const uint16_t* out = nullptr;  // n + 2 entries
  const uint16_t* outConnection = nullptr;
  const uint8_t* outTarget = nullptr;
  const bool* needDelta = nullptr;  // n + 1 entries
  const int32_t* valueTable = nullptr;
  const int32_t* slopeTable = nullptr;
};

// One learning step of every network on the same pattern inputs[0..nIn-1],
// targets[0..nOut-1], network l with the factor rates[l] (16 entries), the
// weights changed in place, every number of each lane formed as the plain
// loops form it. sums[l] := the 16-bit sum of FixMul(d, d) over the output
// deltas d of network l (16 entries). Unless outputs is null,
// outputs[k * Lanes + l] := the activation of output k (0-based) of network
// l in the step's forward pass.
void LearnLanes(const LaneNetworks& net, const Fixed* inputs, const Fixed* targets,
                const Fixed* rates, Fixed* sums, Fixed* outputs = nullptr);

// Up to 16 networks of the standard layered topology (every input cell to
// every hidden cell, every hidden cell to every output cell, nothing else)
// side by side, network l in lane l, the weights of each layer as
// contiguous vectors by source and target (cells counted from 0 in their
// layer): input i to hidden h at inWeights[(i * nHid + h) * Lanes + l],
// hidden h to output o at outWeights[(h * nOut + o) * Lanes + l].
// table[x] holds the transfer table's value at x in its low 16 bits and
// its slope in the high 16 bits (301 entries).
struct LayeredLanes {
  Fixed* inWeights = nullptr;
  Fixed* outWeights = nullptr;
  int nIn = 0, nHid = 0, nOut = 0;  // each at least 1, together at most 50
  const int32_t* table = nullptr;
  // Whether every slope of the transfer table is 0..99: table's high 16
  // bits then hold SlopeUp(slope) in place of the slope.
  bool slopeUp = false;
  // Hints, read and written by each step, that change no result: whether
  // the weights out of the input cells, and (bit h) those out of hidden
  // cell h, had one too large for the one-multiplication products in the
  // last step.
  bool largeInputWeights = false;
  uint64_t largeHiddenRows = 0;
};

// LearnLanes for networks of that topology: the same step of every lane,
// the same results to the bit.
void LearnLayeredLanes(LayeredLanes& net, const Fixed* inputs, const Fixed* targets,
                       const Fixed* rates, Fixed* sums, Fixed* outputs = nullptr);

// ceil(slope 2^16 / 100) as 16 unsigned bits, for slopes of 0..99: a slope
// in the table of LayeredLanes with slopeUp.
Fixed SlopeUp(Fixed slope);

// outputs[k] := FixMul(x[k], slopes[k]) for k = 0..count-1, formed from
// SlopeUp(slopes[k]) as LearnLayeredLanes forms the deltas with slopeUp:
// in the short form (REQUIRES then |x[k]| <= 6.55) or in the one for any
// x. REQUIRES: 0 <= slopes[k] <= 99.
void MulLaneSlopes(const Fixed* x, const Fixed* slopes, Fixed* outputs, int count, bool shortForm);

// outputs[k] := FixMul(rates[k], x[k]) for k = 0..count-1, formed as
// LearnLayeredLanes forms the factor's product in its weight changes.
// REQUIRES: |rates[k]| <= 9.99, |x[k]| <= 6.55.
void MulLaneRates(const Fixed* x, const Fixed* rates, Fixed* outputs, int count);

// The inputs and targets of one pattern prepared for the layered lanes:
// bit i of unit, positive (0.01 .. 0.99), negative (-0.99 .. -0.01) and
// large (any other but 0) is set where input i is of that kind; up, down
// and magnitude: ceil and floor of |input| 2^16 / 100 and |input| itself,
// for the small ones; unitBound: every |input| is at most 1.00;
// positiveSmall and negativeSmall: the inputs of those two kinds in order,
// positiveCount and negativeCount of them, each with where its row of
// weights begins in inWeights (input i at i * nHid * 16) and the three
// numbers of its own.
struct LayeredPattern {
  struct SmallInput {
    uint16_t row;
    Fixed up, down, magnitude;
  };
  uint64_t unit = 0, positive = 0, negative = 0, large = 0;
  bool unitBound = true;
  int positiveCount = 0, negativeCount = 0;
  SmallInput positiveSmall[MaxCount];
  SmallInput negativeSmall[MaxCount];
  alignas(32) Fixed value[MaxCount];
  alignas(32) Fixed up[MaxCount];
  alignas(32) Fixed down[MaxCount];
  alignas(32) Fixed magnitude[MaxCount];
  Fixed targets[MaxCount];
};

// pattern := inputs[0..nIn-1] and targets[0..nOut-1] prepared for a
// network of nHid hidden cells. REQUIRES: 1 <= nIn, nHid <= 50,
// 0 <= nOut <= 50.
void PrepareLayeredPattern(const Fixed* inputs, int nIn, int nHid, const Fixed* targets, int nOut,
                           LayeredPattern& pattern);

// The steps of LearnLayeredLanes on patterns[0..count-1] in order, lane l
// with the factor rates[l]: errors[l] += lane l's pattern error of each
// step (FixDiv(FixAbs(sum), nOut) of its sum of squared output deltas,
// 16 entries); unless squares is null, the deviations of each step's
// outputs from its targets added to squares and largest as
// AddLaneDeviations adds them. REQUIRES: the patterns prepared for net's
// counts.
void LearnLayeredLanesSeries(LayeredLanes& net, const LayeredPattern* patterns, int count,
                             const Fixed* rates, int32_t* errors, uint64_t* squares,
                             int32_t* largest);

// errors[l] := FixDiv(FixAbs(sums[l]), count) for the 16 lanes (the
// pattern errors of LearnLanes's sums). REQUIRES: 1 <= count <= 50.
void LaneErrors(const Fixed* sums, Fixed count, Fixed* errors);

// For each of the 16 lanes l: squares[l] += the sum of the squares of
// targets[k] - outputs[k * Lanes + l] over k = 0..count-1, largest[l] :=
// the largest of largest[l] and their magnitudes (the deviations of Runs,
// lane by lane).
void AddLaneDeviations(const Fixed* targets, int count, const Fixed* outputs, uint64_t* squares,
                       int32_t* largest);

// Prepares the one number value as the factor at `at` (written entry by
// entry, for numbers that scalar code has just formed).
void PrepareFactor(Fixed value, Factors& factors, int at);

// outputs[t] := FixMul(a, b[t]) for t = 0..count-1, any count.
void MulVector(Fixed a, const Fixed* b, Fixed* outputs, int count);

// outputs[t] := FixMul(a[t], b[t]) for t = 0..count-1, any count.
void MulPairs(const Fixed* a, const Fixed* b, Fixed* outputs, int count);

// The same for count >= 1, reading a and b up to the next multiple of 16;
// no entry beyond count changes, but outputs must have room that far.
void MulPairsPadded(const Fixed* a, const Fixed* b, Fixed* outputs, int count);

// deltas[t] := FixMul(targets[t] - activations[t], slopes[t]) for
// t = 0..count-1 (count >= 1), the difference in 16 bits; reads the three
// arrays up to the next multiple of 16; no entry of deltas beyond count
// changes, but deltas must have room that far.
void OutputDeltas(const Fixed* targets, const Fixed* activations, const Fixed* slopes,
                  Fixed* deltas, int count);

// A network of the standard topology with 1..48 cells in each layer, its
// weights in a layout of the lanes' own for a series of learning steps
// (LearnWide): the rows of the input cells, hidden cell t at lane t; the
// weights into the output cells either by output cell (columns: output k
// in outputBlock[k], hidden cell t at lane t) or by hidden cell (rows:
// hidden cell t in outputBlock[t], output k at lane k). Every lane beyond
// the counts holds 0. The largest magnitudes of the two blocks are kept
// with them (unsigned: |-32768| is 32768).
constexpr int WideMaxCells = 48;
struct Wide {
  int nIn = 0, nHid = 0, nOut = 0;
  bool columns = true;
  // The transfer table, entry x: its value in the low and its slope in the
  // high 16 bits (301 entries).
  const int32_t* table = nullptr;
  uint16_t inputMost = 0, outputMost = 0;
  // What LearnWide derives from its factor, kept from step to step with
  // the factor it was made for (LearnWide sets them).
  bool rateMade = false;
  Fixed madeRate = 0, still = 0, upRate = 0;
  // Whether LearnWide may have changed the input rows, the output block,
  // since LoadWide or StoreWideChanged (LearnWide sets them).
  bool inputsChanged = false, outputsChanged = false;
  alignas(32) Fixed inputRows[WideMaxCells][MaxCount];
  alignas(32) Fixed outputBlock[WideMaxCells][MaxCount];
};

// Takes the weights of the standard network from the matrix weights
// (weights[i * stride + j] from cell i to cell j; hidden cells from
// firstHidden, output cells from firstOutput) into wide, whose counts and
// form are set. StoreWide writes them back; nothing else of the matrix
// changes. REQUIRES: the counts (1..48 each), columns and table of wide
// are set; the matrix has its entries up to the next multiple of 16 beyond
// every input row's hidden cells (the standard matrix of 51 x 51 has).
void LoadWide(Wide& wide, const Fixed* weights, int stride, int firstHidden, int firstOutput);
void StoreWide(const Wide& wide, Fixed* weights, int stride, int firstHidden, int firstOutput);

// Whether the matrix holds the weights of wide, every one of them (the
// same matrix and REQUIRES as LoadWide, and its entries up to the next
// multiple of 16 beyond every hidden row's output cells; wide was loaded
// for these counts). When it does, the largest magnitudes kept in wide stay
// bounds of the largest (and are made exact again where they have grown
// above 6.55).
bool WideHolds(Wide& wide, const Fixed* weights, int stride, int firstHidden, int firstOutput);

// StoreWide of the blocks that LearnWide may have changed since the matrix
// last held wide (after LoadWide, or after StoreWideChanged), whose flags
// it then clears: the matrix holds wide again. REQUIRES: the matrix held
// wide then, and nothing changed it since.
void StoreWideChanged(Wide& wide, Fixed* weights, int stride, int firstHidden, int firstOutput);

// One whole learning step of wide on the pattern inputs[0..nIn-1],
// targets[0..nOut-1] with the factor rate, the weights changed in wide,
// every number the one of the plain loops to the bit. sum := the 16-bit
// sum of FixMul(d, d) over the output deltas d. Unless outputs is null,
// outputs[0..nOut-1] := the activations of the output cells in the forward
// pass (outputs must have room for 48 entries; those from nOut on may be
// overwritten). Reads inputs and targets up to the next multiple of 16
// beyond the counts (what lies there does not count).
void LearnWide(Wide& wide, const Fixed* inputs, const Fixed* targets, Fixed rate, Fixed& sum,
               Fixed* outputs);

// LearnWide on the patterns inputs + k * stride, targets + k * stride for
// k = 0..count-1 in turn, sums[k] := the sum of the step on pattern k, the
// outputs of that step (unless outputs is null) at outputs + k * stride.
// Every pattern is read in whole vectors as LearnWide reads it.
void LearnWideSeries(Wide& wide, const Fixed* inputs, const Fixed* targets, int stride, int count,
                     Fixed rate, Fixed* sums, Fixed* outputs);

// One step of LearnWide with the weights where the matrix holds them (as
// LoadWide reads them), changed there; what wide's blocks and largest
// magnitudes hold is neither read nor changed (the counts, the table and
// what LearnWide derives from its factor are). REQUIRES: the columns form
// with one output cell and 17..48 hidden cells; the matrix as for
// WideHolds, and its rows up to the next multiple of four beyond the input
// cells; inputs and targets as for LearnWide.
void LearnWideInPlace(Wide& wide, Fixed* weights, int stride, int firstHidden, int firstOutput,
                      const Fixed* inputs, const Fixed* targets, Fixed rate, Fixed& sum,
                      Fixed* outputs);

// Whether a[k] == b[k] and c[k] == d[k] for k = 0..TableSize - 1 of the
// transfer table (for the comparison of two tables with a kept copy).
bool SameTables(const Fixed* a, const Fixed* b, const Fixed* c, const Fixed* d);

// outputs[t] := FixMul(a[t], b[t]) and updates[t] := FixMul(rate,
// FixMul(b[t], a[t])) for t = 0..count-1 (count a multiple of 16), formed by
// the code of LearnWide's products of two vectors and its weight changes
// (for checking that code over every pair of operands).
void MulWide(const Fixed* a, const Fixed* b, Fixed rate, Fixed* outputs, Fixed* updates, int count);

}  // namespace LaneKernels
