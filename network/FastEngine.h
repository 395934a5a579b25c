// FastEngine: propagation and backpropagation learning on the network of
// NetEngine, with results identical to the bit to NetEngine's plain loops
// over the 50 x 50 matrices, only faster.
//
// The engine keeps no weights between calls: it reads them from
// NetEngine::Weights during each call and has written every change back
// when it returns, so direct changes between calls are seen and every
// caller sees the new weights after every step. From NetEngine::Connected it derives the connected
// targets of every source cell; it compares the matrix and the counts with
// what it derived from before every call (but LearnPrepared), so direct
// writes into the matrix are noticed as well. Only entries with i < j and i, j <= CellCount count,
// as in the plain loops; entries of unconnected pairs are never changed.
//
// On a machine with AVX2 the fixed-point products of larger networks are
// formed 16 at a time (LaneKernels); otherwise, for small networks, or when told so, plain
// integer code is used. Every path gives the same results.
//
// Vectors are 0-based as in NetEngine (cell c at position c - 1).
// REQUIRES for the computations: the counts of NetGlobals satisfy their
// invariants and the transfer table is loaded (else the program ends, as
// with the plain loops).
#pragma once

#include "network/FixedPoint.h"

namespace FastEngine {

// The same as NetEngine's forward pass: Activation and NetInput of every
// cell (all 50 positions written).
void Propagate(const Fixed* inputs, Fixed* activation, Fixed* netInput);

// The same as NetEngine's deltas, pattern error and weight change after a
// completed forward pass.
void BackPropagate(const Fixed* targets, const Fixed* activation, const Fixed* netInput, Fixed rate,
                   Fixed& error);

// One learning step: Propagate, then BackPropagate, with vectors of its own.
void Learn(const Fixed* inputs, const Fixed* targets, Fixed rate, Fixed& error);

// Prepares the steps of a learning run: derives the connected targets of
// every cell from Connected and the counts once, for LearnPrepared.
void Prepare();

// One learning step as Learn, on the connections as the last Prepare found
// them: Connected is not compared again (a change of the counts is still
// noticed and prepares anew). LearnPreparedOutputs is the same step, and
// outputs[k] receives the activation of output cell k + 1 in its forward
// pass (before the weights change). REQUIRES: nothing changed Connected
// since Prepare; Learn is the step for callers that do; outputs has room
// for MaxCells entries (entries from OutputCount on may be overwritten).
void LearnPrepared(const Fixed* inputs, const Fixed* targets, Fixed rate, Fixed& error);
void LearnPreparedOutputs(const Fixed* inputs, const Fixed* targets, Fixed rate, Fixed& error,
                          Fixed* outputs);

// LearnPreparedOutputs on count patterns in turn: pattern k's inputs at
// inputs + k * stride, its targets at targets + k * stride, the activations
// of its output cells to outputs + k * stride; errorSum receives the sum of
// the count pattern errors. The same REQUIRES, stride >= MaxCells.
void LearnPreparedSeries(const Fixed* inputs, const Fixed* targets, int stride, int count,
                         Fixed rate, int32_t& errorSum, Fixed* outputs);

// outputs[k] := FixMul(a, b[k]) for k = 0..count-1, formed by the same code
// as the products of the computations (for checking that code against
// FixedPoint::FixMul over every pair of operands).
void MulVector(Fixed a, const Fixed* b, Fixed* outputs, int count);

// outputs[k] := FixMul(a[k], b[k]) for k = 0..count-1, formed by the same
// code as the products of two vectors in the computations.
void MulPairs(const Fixed* a, const Fixed* b, Fixed* outputs, int count);

// outputs[k] := FixMul(a, b[k]) for k = 0..count-1, formed by the same
// code as the products of the rows of the forward pass.
void MulRow(Fixed a, const Fixed* b, Fixed* outputs, int count);

// outputs[k] := FixMul(rate, FixMul(b[k], a)) for k = 0..count-1, formed by
// the same code as the weight change.
void MulUpdate(Fixed a, Fixed rate, const Fixed* b, Fixed* outputs, int count);

// outputs[k] := FixMul(a, b[k]) for k = 0..count-1, formed by the same
// code as the products of the hidden deltas (a in the place of every
// output delta).
void MulDeltas(Fixed a, const Fixed* b, Fixed* outputs, int count);

// outputs[k] := FixMul(a[k], b[k]) for k = 0..count-1, formed by the same
// code as the products of the packed rows of small layered networks (a in
// the place of the factors of the rows and of the output deltas).
void MulPackedRows(const Fixed* a, const Fixed* b, Fixed* outputs, int count);

// outputs[k] := FixMul(rate, FixMul(b[k], a[k])) for k = 0..count-1,
// formed by the same code as the weight change of the packed rows.
void MulPackedUpdates(const Fixed* a, Fixed rate, const Fixed* b, Fixed* outputs, int count);

// outputs[k] := FixMul(a, b[k]) for k = 0..count-1, formed by the code of
// the series of small networks with b[k] as the prepared factor: in the
// short form when shortForm (REQUIRES: a or every b[k] in -99 .. 100),
// else in the form that saturates and wraps.
void MulPrepared(Fixed a, const Fixed* b, Fixed* outputs, int count, bool shortForm);

// outputs[k] := FixMul(d[k], d[k]) for k = 0..count-1, formed by the code
// of the squared output deltas of the series of small networks in their
// short form. REQUIRES: every d[k] in -99 .. 100.
void SquaresPrepared(const Fixed* d, Fixed* outputs, int count);

// The pattern error of a step from the sum of the squares of its output
// deltas, FixDiv(FixAbs(sum), outputs) (0 for no outputs), formed by the
// same code as the errors of the computations. REQUIRES: 0 <= outputs <=
// MaxCells.
Fixed PatternErrorOf(Fixed sum, int outputs);

enum class Units { Plain, Avx2 };

// The units the computations use: Avx2 when the machine has it, unless
// UseUnits chose Plain.
Units UnitsInUse();

// Chooses the units (tests, benchmarks). Avx2 is taken only when the
// machine has it. Returns the units now in use.
Units UseUnits(Units units);

// Forgets everything derived from the matrix and goes back to the best
// units of the machine.
void Reset();

}  // namespace FastEngine
