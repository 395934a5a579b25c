// PatternStore: the training patterns of the current work file (at most 20),
// and the work file (".WRK") that holds them.
//
// Patterns are numbered 1..PatternCount without gaps; other modules reach a
// pattern only by its number and never keep a reference across InsertPattern,
// DeletePattern, ClearPatterns or ReadWorkFile.
#pragma once

#include <cstdint>

#include "files/BlockIO.h"
#include "files/FileSys.h"
#include "network/FixedPoint.h"
#include "network/NetGlobals.h"

constexpr uint16_t MaxPatterns = 20;
constexpr int CommentLength = 80;

struct PatternRecord {
  // values[1..InputCount]: inputs; values[InputCount+1 .. InputCount+
  // OutputCount]: outputs; index 0 unused.
  Real values[MaxCells + 1];
  // NUL-terminated when shorter than 80 characters, no NUL when full.
  char comment[CommentLength];
};

namespace PatternStore {

// Number of patterns, 0..20.
extern uint16_t PatternCount;

// The record of pattern k, in place. REQUIRES: 1 <= k <= PatternCount.
PatternRecord& Pattern(uint16_t k);

// A blank pattern: all 50 values 0.0, empty comment.
PatternRecord BlankPattern();

// Inserts a copy of record as pattern `position` (the patterns from there
// move up), appends it when position > PatternCount, makes it pattern 1 in
// an empty store; a full store stays unchanged. REQUIRES: position >= 1.
void InsertPattern(const PatternRecord& record, uint16_t position);

// Removes pattern `position` (the later ones move down); ignored when
// position > PatternCount.
void DeletePattern(uint16_t position);

// Leaves exactly one pattern, blanked (also on an empty store).
void ClearPatterns();

// Replaces the pattern set and InputCount/OutputCount with the contents of
// the open file, taken from its beginning in one read. result 1 for a short file or one the store
// or the loaded network cannot hold (more than 20 patterns, InputCount + OutputCount above 50 or
// above CellCount); the store is then left empty and the counts as they were. Else result 0.
void ReadWorkFile(FileSys::File& f, FileResult& result);

// Replaces the file's contents with the pattern set (from the beginning,
// cutting the file to length 0 first, then one write of the whole
// contents). result 0 or 2.
void WriteWorkFile(FileSys::File& f, FileResult& result);

// Releases every record: PatternCount 0 (start-up state).
void Reset();

}  // namespace PatternStore
