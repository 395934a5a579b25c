// LaneRuns: up to 16 learning runs of the one network side by side, one in
// each 16-bit lane of AVX2, for runs that take the same steps on the same
// patterns and differ only in the learning factor or the first weights.
// Each lane's weights and errors are those of NetEngine's steps with its
// own factor from its own first weights, to the bit.
//
// The lanes keep their weights between steps; NetEngine::Weights is read
// only by Start and never written. The connections and counts are those of
// NetEngine and NetGlobals when Start ran.
// REQUIRES for every operation but Available and Reset: Available(), and
// Start since the last Reset.
#pragma once

#include <cstdint>

#include "network/FixedPoint.h"
#include "network/NetGlobals.h"

namespace LaneRuns {

constexpr int Lanes = 16;

// Whether the machine can run the lanes (AVX2 on x86-64).
bool Available();

// Whether the connections of NetEngine::Connected are those of the
// standard layered topology with at least one cell in each layer: Start
// would then take the dense kernel made for it (faster than the one for
// any connections). REQUIRES: the counts satisfy their invariants.
bool Layered();

// Takes the connections of NetEngine::Connected (i < j <= CellCount), the
// counts and the transfer table, and gives every lane NetEngine::Weights as
// its first weights. REQUIRES: the counts satisfy their invariants and the
// table is loaded. Forgets the patterns of SetPatterns.
void Start();

// Lane `lane`'s weights := those of `weights` (laid out as
// NetEngine::Weights), for lanes that start from other first weights.
// REQUIRES: 0 <= lane < Lanes.
void SetWeights(int lane, const Fixed (*weights)[MaxCells + 1]);

// One learning step of every lane on the same pattern (inputs and targets
// as NetEngine::Learn takes them), lane l with the factor rates[l];
// errors[l] := lane l's pattern error. rates and errors have Lanes entries;
// lanes that nobody reads may compute with any factor. Unless outputs is
// null, outputs[k * Lanes + l] := the activation of output cell k + 1 of
// lane l in the step's forward pass (OutputCount x Lanes entries).
void Learn(const Fixed* inputs, const Fixed* targets, const Fixed* rates, Fixed* errors,
           Fixed* outputs = nullptr);

// For every lane l: squares[l] += the sum of the squares of the
// differences targets[k] - outputs[k * Lanes + l] over the output cells
// (k = 0..OutputCount-1), largest[l] := the largest of largest[l] and
// their magnitudes (Lanes entries each; outputs as Learn gives them).
void AddDeviations(const Fixed* targets, const Fixed* outputs, uint64_t* squares, int32_t* largest);

// The most patterns SetPatterns takes.
constexpr int MaxPassPatterns = 20;

// The patterns of LearnPass: inputs[k] and targets[k] (as Learn takes
// them) for k = 0..count-1, copied. REQUIRES: 0 <= count <= MaxPassPatterns.
void SetPatterns(const Fixed (*inputs)[MaxCells], const Fixed (*targets)[MaxCells], int count);

// One pass: Learn on every pattern of SetPatterns in order, every lane l
// with the factor rates[l]; errors[l] += lane l's pattern error of every
// step (Lanes entries). Unless squares is null, AddDeviations of every
// step's outputs into squares and largest. Each lane's weights and errors
// are those of the steps one by one.
void LearnPass(const Fixed* rates, int32_t* errors, uint64_t* squares = nullptr,
               int32_t* largest = nullptr);

// Keep remembers the weights of every lane; Restore puts the lanes back to
// the weights Keep last remembered. REQUIRES for Restore: Keep since Start.
void Keep();
void Restore();

// Writes lane `lane`'s weights of the connected pairs into `weights`
// (laid out as NetEngine::Weights); the other entries stay as they are.
// REQUIRES: 0 <= lane < Lanes.
void GetWeights(int lane, Fixed (*weights)[MaxCells + 1]);

// Forgets the lanes.
void Reset();

}  // namespace LaneRuns
