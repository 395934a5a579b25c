// NetEngine: the connection and weight matrices of the one network, their
// blocks of the configuration file, and the computation: propagation,
// backpropagation learning and random initial weights.
//
// Cells are numbered 1..CellCount in layer order (inputs, hidden, outputs).
// Matrices are indexed [i][j] with 1-based source cell i and target cell j
// (index 0 unused). Vectors (CellVector, input, target and output vectors)
// are 0-based: cell c at position c - 1.
// REQUIRES for every operation: the counts of NetGlobals satisfy their
// invariants; for the computations, the transfer table is loaded.
#pragma once

#include <cstdint>

#include "files/BlockIO.h"
#include "files/FileSys.h"
#include "network/FixedPoint.h"
#include "network/NetGlobals.h"

using CellVector = Fixed[MaxCells];

namespace NetEngine {

extern bool Connected[MaxCells + 1][MaxCells + 1];
extern Fixed Weights[MaxCells + 1][MaxCells + 1];

// Sets Connected to the standard topology for the current counts (every
// input to every hidden cell, every hidden cell to every j above the hidden
// block up to 50). Weights are not touched.
void InitConnections();

// Connection block: CellCount x CellCount bytes, row by row; a byte is TRUE
// when its lowest bit is set. Every entry is attempted; failed tells whether
// any transfer was short (an entry whose byte is missing keeps its value).
// On an open file or on a file held in memory (BlockIO's buffers; the
// configuration file's reader and writer use these).
void ReadConnections(FileSys::File& f, bool& failed);
void WriteConnections(FileSys::File& f, bool& failed);
void ReadConnections(BlockIO::InBuffer& in, bool& failed);
void WriteConnections(BlockIO::OutBuffer& out, bool& failed);

// Weight block: 2 bytes per connected pair inside 1..CellCount, i outer, j
// inner. Every entry is attempted; on a short read the network becomes the
// standard topology with fresh random weights and failed stays TRUE.
void ReadWeights(FileSys::File& f, bool& failed);
void WriteWeights(FileSys::File& f, bool& failed);
void ReadWeights(BlockIO::InBuffer& in, bool& failed);
void WriteWeights(BlockIO::OutBuffer& out, bool& failed);

// Gives every connected pair of the whole 50 x 50 matrix the weight
// RealToFixed(Random()), i outer, j inner.
void RandomizeWeights();

// Sets all 50 positions of v to value.
void FillVector(Fixed* v, Fixed value);

// Forward pass: Activation and NetInput of every cell for the inputs
// (position k - 1 holds input cell k).
void Propagate(const Fixed* inputs, Fixed* activation, Fixed* netInput);

// Forward pass; outputs[k - 1] receives the activation of output cell k.
// Positions from OutputCount on are not touched. The network is unchanged.
void Work(const Fixed* inputs, Fixed* outputs);

// One backpropagation step on one pattern: Propagate, then BackPropagate.
// error receives the pattern error.
void Learn(const Fixed* inputs, const Fixed* targets, Fixed rate, Fixed& error);

// The steps of a learning run, which changes no connection: PrepareLearning
// once before the first step, then LearnPrepared for every step, with the
// results of Learn to the bit. The connections are looked at only by
// PrepareLearning. REQUIRES for LearnPrepared: Connected unchanged since
// PrepareLearning (callers that change it between steps use Learn).
// LearnPreparedOutputs is LearnPrepared that also gives the activations of
// the output cells of the step's forward pass (outputs[k] for output cell
// k + 1; room for MaxCells entries, those from OutputCount on may be
// overwritten).
void PrepareLearning();
void LearnPrepared(const Fixed* inputs, const Fixed* targets, Fixed rate, Fixed& error);
void LearnPreparedOutputs(const Fixed* inputs, const Fixed* targets, Fixed rate, Fixed& error,
                          Fixed* outputs);
// LearnPreparedOutputs on count patterns in turn, pattern k at
// inputs + k * stride, targets + k * stride and outputs + k * stride
// (stride >= MaxCells); errorSum receives the sum of their pattern errors.
void LearnPreparedSeries(const Fixed* inputs, const Fixed* targets, int stride, int count,
                         Fixed rate, int32_t& errorSum, Fixed* outputs);

// Deltas, pattern error and weight change after a completed forward pass.
void BackPropagate(const Fixed* targets, const Fixed* activation, const Fixed* netInput, Fixed rate,
                   Fixed& error);

// The same three operations as plain loops over the 50 x 50 matrices: the
// forward pass takes every cell j and within it every source i below it; the
// deltas every cell j from the last hidden one down and within it every
// target k above it; the weight change every source i and within it every
// target j above it. Propagate, Learn and BackPropagate give the same
// results to the bit, only faster; these loops are their measure in tests
// and benchmarks.
void ReferencePropagate(const Fixed* inputs, Fixed* activation, Fixed* netInput);
void ReferenceLearn(const Fixed* inputs, const Fixed* targets, Fixed rate, Fixed& error);
void ReferenceBackPropagate(const Fixed* targets, const Fixed* activation, const Fixed* netInput,
                            Fixed rate, Fixed& error);

// Back to the start-up state: Connected all FALSE, Weights all 0.
void Reset();

}  // namespace NetEngine
