// Main: the program's spine. Start-up, the main menu loop and the end; the
// learning parameters and their form; the learning and working runs; saving,
// renaming and switching files.
//
// The pieces of the runs that do not touch the screen (SplitPattern,
// LearnPattern, LearnPass, WorkPattern, StoreOutputs, BoundLearnRange,
// BoundWorkRange) are shared with the command-line companion, so both give
// results identical to the bit.
#pragma once

#include <cstdint>

#include "files/FileSys.h"
#include "files/PatternStore.h"
#include "network/FixedPoint.h"

namespace Main {

// ---- program state -------------------------------------------------------
extern FileName BaseFileName;
extern bool CfgSaved;
extern bool WrkSaved;
extern bool NewFileChosen;
extern bool QuitConfirmed;
extern uint16_t MainMenuChoice;
extern uint16_t MainMenuWindow;

// ---- learning parameters (in memory only) --------------------------------
extern Fixed LearnFactor;
extern uint16_t LearnRepetitions;
extern uint16_t LearnFrom;
extern uint16_t LearnTo;
extern uint16_t WorkFrom;
extern uint16_t WorkTo;

// Runs the whole program on the installed Console back end: arguments as
// given to main() (argv[0] is the program). Ends through Console::Terminate
// with the exit code; never returns normally.
[[noreturn]] void RunProgram(int argc, char** argv);

// The base name taken from a command tail: leading blanks skipped; a name in
// double quotes or apostrophes runs to the matching quote; otherwise to the
// next blank or "/". At most 80 characters; empty when there is none.
void TakeBaseName(const char* commandTail, FileName& baseName);

// Writes the internal-error report for `code` (1..4) and ends the program
// with that exit code.
[[noreturn]] void FatalError(int code);

// ---- runs --------------------------------------------------------------
// Input and target vectors of a pattern (RealToFixed of its values).
void SplitPattern(const PatternRecord& pattern, Fixed* inputs, Fixed* targets);
// One learning step on pattern p; returns its pattern error.
Fixed LearnPattern(uint16_t p, Fixed factor);
// Exchanges LearnFrom and LearnTo when the first is greater, then bounds
// both to 1..PatternCount (stored back). Returns FALSE when the range is
// empty (no patterns).
bool BoundLearnRange();
// The average error of a pass as the learning run shows it: the pattern
// errors' sum (kept wide) divided by count x 100 with the digit rule of
// FixDiv, so the result equals FixDiv(sum, count * 100) wherever the sum
// fits 16 bits (0 .. 32767). 0 when count is 0.
Fixed AverageError(int32_t errorSum, uint16_t count);
// One pass over the patterns from..to (REQUIRES 1 <= from <= to <=
// PatternCount): learns each in order and returns the average error as the
// learning run shows it (sum kept wide, then FixDiv by count x 100).
Fixed LearnPass(uint16_t from, uint16_t to, Fixed factor);
// Exchanges WorkFrom and WorkTo when the first is greater, raises WorkFrom to
// at least 1 and lowers WorkTo to at most PatternCount (stored back).
void BoundWorkRange();
// Propagates pattern p and stores the outputs into it.
void WorkPattern(uint16_t p);
// values[InputCount + k + 1] := FixedToReal(outputs[k]) for each output.
void StoreOutputs(const Fixed* outputs, PatternRecord& pattern);

// ---- screens of the main menu ---------------------------------------------
void LoadOrCreateFiles();
void ParameterForm();
void LearningRun();
void WorkingRun();
void SaveConfiguration(const char* baseName, bool& saved);
void SaveWorkFile(const char* baseName, bool& saved);
void AskSaveUnsaved();
void RenameFiles();
void ChooseNewFile(bool& newFileChosen);

// Back to the state before the program started (tests); resets the modules
// below as well.
void Reset();

}  // namespace Main
