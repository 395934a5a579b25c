// DenseLanes: whole learning steps of tiny networks of the standard topology
// (at most 8 hidden and 4 output cells, a few inputs) with every product of
// a layer in the 16-bit lanes of one or two AVX2 vectors, the weights kept in
// registers for a whole series of steps.
//
// Every result is the one of the plain loops (FixMul and 16-bit addition),
// to the bit. The products are formed with one multiplication each, which
// is exact only for operands of small magnitude; a step whose numbers leave
// those ranges is not taken (the caller takes it with other code).
// REQUIRES for every operation but Takes and Reset: the machine has AVX2
// (FastEngine checks it) and the code runs on x86-64.
#pragma once

#include <cstdint>

#include "network/FixedPoint.h"

namespace DenseLanes {

// A network of the standard topology: input cells 1..nIn, hidden cells
// nIn + 1 .. nIn + nHid, output cells after them.
struct Network {
  Fixed* weights = nullptr;  // weights[i * stride + j] from cell i to cell j
  int stride = 0;
  int nIn = 0, nHid = 0, nOut = 0;
  const Fixed* valueTable = nullptr;  // the transfer table, 301 entries each
  const Fixed* slopeTable = nullptr;
};

// Whether LearnSeries takes networks of these counts.
bool Takes(int nIn, int nHid, int nOut);

// Learns patterns 0, 1, ... of a series in turn, as long as the numbers of
// each step lie in the ranges of its products: pattern k's inputs at
// inputs + k * stride, its targets at targets + k * stride (each row is
// read up to 48 entries, but only the inputs and targets count); the
// activations of the output cells of step k's forward pass go to
// outputs + k * stride (8 entries written, those from nOut on anything),
// the 16-bit sum of the squared output deltas of step k to sums[k].
// Returns the number of steps taken (0..count); the weights of net hold
// their changes, and nothing of a step not taken has changed. Takes none
// when the factor or the table are outside the ranges of the products.
// REQUIRES: Takes(net's counts); stride >= 48.
int LearnSeries(const Network& net, const Fixed* inputs, const Fixed* targets, int stride,
                int count, Fixed rate, Fixed* sums, Fixed* outputs);

// Whether LearnSeriesNarrow takes networks of these counts (at most 7
// hidden and 4 output cells, at most 48 input lanes: the inputs times the
// hidden cells rounded up to a power of two).
bool TakesNarrow(int nIn, int nHid, int nOut);

// LearnSeries for networks of few hidden cells, with the same results and
// the same contract, by other code (the output layer in scalars); it also
// takes no step whose output deltas lie outside -0.99 .. 1.00, and none
// when the factor is -1.00. REQUIRES: TakesNarrow(net's counts); stride >= 48.
int LearnSeriesNarrow(const Network& net, const Fixed* inputs, const Fixed* targets, int stride,
                      int count, Fixed rate, Fixed* sums, Fixed* outputs);

// Whether LearnSeriesOutputs takes networks of these counts: 3 to 16
// outputs, at least twice as many as inputs, at most 3 inputs and 7 hidden
// cells, fewer than 32 connections.
bool TakesOutputs(int nIn, int nHid, int nOut);

// LearnSeries for networks of many output weights, with the same results
// and the same contract, by other code (the input and hidden layers in
// scalars); it also takes no step whose inputs or output deltas lie outside
// -0.99 .. 1.00, and none when the factor is -1.00; the activations of the
// output cells written are nOut. REQUIRES: TakesOutputs(net's counts);
// stride >= 48.
int LearnSeriesOutputs(const Network& net, const Fixed* inputs, const Fixed* targets, int stride,
                       int count, Fixed rate, Fixed* sums, Fixed* outputs);

// outputs[t] := FixMul(a, b[t]) for t = 0..count-1, formed by the code of
// the products of LearnSeries with a as the prepared factor: MulSmall as
// the small products (REQUIRES: |b[t]| <= 655), MulWide as those of the
// weights. REQUIRES: |a| <= 100.
void MulSmall(Fixed a, const Fixed* b, Fixed* outputs, int count);
void MulWide(Fixed a, const Fixed* b, Fixed* outputs, int count);

// outputs[t] := FixMul(a, b[t]) for t = 0..count-1, formed as the scalar
// products of LearnSeriesNarrow: with a prepared (prepareA) or b[t].
// REQUIRES: a in -0.99 .. 1.00.
void MulScalar(Fixed a, const Fixed* b, Fixed* outputs, int count, bool prepareA);

// Forgets the table prepared from the transfer table.
void Reset();

}  // namespace DenseLanes
